/*
 * Parses, lowers, hex-encodes and validates short byte strings, with no state kept between calls.
 * The integer parser and the domain check return false at the first rule broken.
 */
#include "platform/core/Text.h"

#include <cctype>
#include <cstdint>

namespace plat {

bool TryParseInt32(std::string_view s, int32_t& out) {
    size_t i = 0, n = s.size();
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Refuses empty text, blanks and a lone sign.
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        // The limit is one above INT32_MAX so that "-2147483648" gets through; the range test
        // after the sign refuses "2147483648". Stopping here also keeps v from overflowing on a
        // long run of digits.
        if (v > static_cast<long long>(INT32_MAX) + 1) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string HexLower(const unsigned char* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool IsCdnDomain(std::string_view d) {
    // 253 bytes of host plus a colon and five port digits.
    if (d.empty() || d.size() > 253 + 6) return false;
    const size_t colon = d.find(':');
    const std::string_view host = d.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    // With <=, a trailing dot gives one more round: "a." yields an empty label and is refused.
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!(IsAsciiAlnum(c) || c == '-')) return false;
        start = dot + 1;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = d.substr(colon + 1);
    // No leading zero means port 0 cannot pass. A second colon lands in this part and fails the
    // digit test.
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

}  // namespace plat
