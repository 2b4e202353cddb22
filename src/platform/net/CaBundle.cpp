#include "platform/net/CaBundle.h"

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace plat {

namespace {
// Strict base64 as PEM holds it: line breaks allowed anywhere, padding only at the end.
bool DecodeBase64(std::string_view text, std::string& out) {
    // 0-63 a digit, 64 white space, 65 padding, 255 anything else.
    static const auto kValue = [] {
        std::array<uint8_t, 256> t{};
        t.fill(255);
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[uint8_t(digits[i])] = uint8_t(i);
        for (char ws : {'\n', '\r', ' ', '\t'}) t[uint8_t(ws)] = 64;
        t[uint8_t('=')] = 65;
        return t;
    }();
    out.clear();
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char ch : text) {
        const uint8_t v = kValue[uint8_t(ch)];
        if (v < 64) {
            if (pad) return false;  // data after padding
            acc = (acc << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(char((acc >> bits) & 0xff));
            }
        } else if (v == 65) {
            ++pad;
        } else if (v != 64) {
            return false;
        }
    }
    // Groups of four characters: a last group of 2 or 3 needs 2 or 1 padding characters
    // (4 or 2 bits left over); one of 1 cannot be (6 bits).
    const int need = bits == 4 ? 2 : bits == 2 ? 1 : 0;
    if (bits == 6 || pad != need) return false;
    return (acc & ((1u << bits) - 1)) == 0;  // unused bits are zero
}

// One DER element at `at` within `end`: its tag byte and where its content lies.
struct Der {
    uint8_t tag = 0;
    size_t content = 0, next = 0;
};
bool ReadDer(std::string_view b, size_t at, Der& d) {
    if (at + 2 > b.size()) return false;
    d.tag = uint8_t(b[at++]);
    if ((d.tag & 0x1f) == 0x1f) {  // high tag number: base-128 digits
        int digits = 0;
        while (true) {
            if (at >= b.size() || ++digits > 4) return false;
            if (!(uint8_t(b[at++]) & 0x80)) break;
        }
        if (at >= b.size()) return false;
    }
    size_t len = uint8_t(b[at++]);
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        if (n == 0 || n > 4 || at + n > b.size()) return false;  // indefinite lengths are not DER
        len = 0;
        for (size_t i = 0; i < n; ++i) len = (len << 8) | uint8_t(b[at++]);
    }
    if (len > b.size() - at) return false;
    d.content = at;
    d.next = at + len;
    return true;
}
// Every element of [from, to) is whole, and so is every element inside a constructed one.
bool WalkDer(std::string_view b, size_t from, size_t to, int depth) {
    if (depth > 32) return false;
    while (from < to) {
        Der d;
        if (!ReadDer(b.substr(0, to), from, d)) return false;
        if ((d.tag & 0x20) && !WalkDer(b, d.content, d.next, depth + 1)) return false;
        from = d.next;
    }
    return true;
}
// A certificate's frame: one SEQUENCE over all of it holding the signed part
// (SEQUENCE), the signature algorithm (SEQUENCE) and the signature (BIT STRING),
// every element inside well formed. Decoding the keys is left to the TLS library.
bool IsCertificateDer(std::string_view b) {
    Der cert;
    if (!ReadDer(b, 0, cert) || cert.tag != 0x30 || cert.next != b.size()) return false;
    const uint8_t parts[] = {0x30, 0x30, 0x03};
    size_t at = cert.content;
    for (uint8_t tag : parts) {
        Der d;
        if (at >= cert.next || !ReadDer(b.substr(0, cert.next), at, d) || d.tag != tag) return false;
        at = d.next;
    }
    return at == cert.next && WalkDer(b, cert.content, cert.next, 0);
}
}  // namespace

Status CheckCaBundle(std::string_view all) {
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int count = 0;
    std::string der;
    for (size_t at = all.find(kBegin), next; at != std::string_view::npos; at = next) {
        const size_t body = at + kBegin.size();
        const size_t stop = all.find(kEnd, body);
        next = all.find(kBegin, body);
        const bool whole = stop != std::string_view::npos && (next == std::string_view::npos || stop < next);
        if (!whole || !DecodeBase64(all.substr(body, stop - body), der) || !IsCertificateDer(der))
            return Status::Fail(fmt::format("certificate {} in it is damaged (it does not parse)", count + 1));
        ++count;
    }
    if (count == 0)
        return Status::Fail("it holds no PEM certificate (no \"" + std::string(kBegin) +
                            "\" block): give the file of the certificate authorities, not a key or another file");
    return {};
}

}  // namespace plat
