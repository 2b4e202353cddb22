#include "platform/core/Json.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string>

namespace plat {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for a number token, as JSON writes numbers, whose value lies beyond the doubles'
// range. The parser refuses those as a whole document; a tiny one it reads as zero.
bool BeyondDoubleRange(std::string_view tok) {
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? and nothing else, so that no text the
    // parser would refuse for another reason slips through.
    size_t i = 0, n = tok.size();
    if (i < n && tok[i] == '-') ++i;
    if (i >= n || !IsDigit(tok[i])) return false;
    long place = 0;  // power of ten of the first significant digit
    bool found = false;
    if (tok[i] == '0') {
        ++i;
    } else {
        found = true;
        place = -1;
        for (; i < n && IsDigit(tok[i]); ++i) ++place;
    }
    if (i < n && tok[i] == '.') {
        ++i;
        if (i >= n || !IsDigit(tok[i])) return false;
        for (long k = 1; i < n && IsDigit(tok[i]); ++i, ++k)
            if (!found && tok[i] != '0') {
                found = true;
                place = -k;
            }
    }
    long exponent = 0;
    if (i < n && (tok[i] == 'e' || tok[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (tok[i] == '+' || tok[i] == '-')) negative = tok[i++] == '-';
        if (i >= n || !IsDigit(tok[i])) return false;
        for (; i < n && IsDigit(tok[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (tok[i] - '0');
        if (negative) exponent = -exponent;
    }
    if (i != n || !found) return false;  // more than one number, or zero
    if (place + exponent < 308) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(tok.data(), tok.data() + n, value);
    return ec == std::errc::result_out_of_range && end == tok.data() + n;
}

// Copies `text` with every number beyond the doubles' range written as the largest
// double of its sign. False when there was none (the text failed for another reason).
bool ClampHugeNumbers(std::string_view text, std::string& out) {
    static const std::string largest = fmt::format("{}", std::numeric_limits<double>::max());
    bool changed = false;
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {  // a string, escapes included, is copied as it is
            size_t j = i + 1;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, text.size());
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '-' || IsDigit(c)) {
            size_t j = i;
            while (j < text.size() && (IsDigit(text[j]) || text[j] == '-' || text[j] == '+' || text[j] == '.' ||
                                       text[j] == 'e' || text[j] == 'E'))
                ++j;
            std::string_view tok = text.substr(i, j - i);
            if (BeyondDoubleRange(tok)) {
                if (c == '-') out += '-';
                out += largest;
                changed = true;
            } else {
                out.append(tok);
            }
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return changed;
}

}  // namespace

Result<Json> ReadJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& first) {
        std::string clamped;
        if (!ClampHugeNumbers(text, clamped)) return Result<Json>::Fail(first.what());
        try {
            return Json::parse(clamped);
        } catch (const Json::exception& e) {
            return Result<Json>::Fail(e.what());
        }
    }
}

std::optional<Json> ParseJson(std::string_view text) {
    auto read = ReadJson(text);
    if (!read) return std::nullopt;
    return std::move(read.value());
}

}  // namespace plat
