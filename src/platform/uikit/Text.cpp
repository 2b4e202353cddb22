#include "platform/uikit/Text.h"

#include <fribidi.h>

#include <vector>

namespace plat {

std::u32string Utf8ToU32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out.push_back(U'\uFFFD'); ++i; continue; }
        if (i + n > s.size()) { out.push_back(U'\uFFFD'); break; }
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

std::string U32ToUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c < 0x80) out += char(c);
        else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool IsArabicLetter(char32_t c) {
    if (c >= 0x0600 && c <= 0x06FF) return !(c >= 0x0660 && c <= 0x066D) && !(c >= 0x06F0 && c <= 0x06F9);
    return (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool IsRightToLeftText(std::u32string_view text) {
    for (char32_t c : text)
        if (IsArabicLetter(c)) return true;
    return false;
}

bool IsRightToLeftText(std::string_view utf8) { return IsRightToLeftText(Utf8ToU32(utf8)); }

std::string ApplyTurkishPercentRule(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            out += text[i++];
            continue;
        }
        // A number: a digit, then digits, commas and points.
        size_t start = i;
        while (i < text.size() && (isDigit(text[i]) || text[i] == ',' || text[i] == '.')) ++i;
        size_t pct = i;
        while (pct < text.size() && text[pct] == '%') ++pct;
        if (pct > i) out.append(pct - i, '%');
        out.append(text.substr(start, i - start));
        i = pct;
    }
    return out;
}

std::u32string ShapeLine(std::u32string_view logical, bool rightToLeft) {
    if (logical.empty()) return {};
    std::vector<FriBidiChar> in(logical.begin(), logical.end());
    std::vector<FriBidiChar> vis(in.size() + 1, 0);
    FriBidiParType base = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // log2vis resolves levels, joins Arabic letters into presentation forms
    // (ligatures included) and reorders the line to visual order.
    if (!fribidi_log2vis(in.data(), FriBidiStrIndex(in.size()), &base, vis.data(), nullptr, nullptr, nullptr))
        return std::u32string(logical);
    std::u32string out;
    out.reserve(in.size());
    for (size_t k = 0; k < in.size(); ++k) {
        char32_t c = vis[k];
        // Ligatures leave a filler behind; bidi marks have no glyph.
        if (c == 0xFEFF || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069))
            continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace plat
