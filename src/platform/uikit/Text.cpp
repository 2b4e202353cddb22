/*
 * Decodes text and puts lines into the order in which they are seen on screen. FriBidi gives each
 * character a level and a place, neighbouring places are joined into runs of one direction, and
 * VisualOrder reads those runs out character by character. The percent rule works on bytes, before
 * decoding, while the bidi functions work on code points. They take one line at a time, so the
 * caller splits the text first.
 */
#include "platform/uikit/Text.h"

#include <fribidi.h>

#include <algorithm>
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
        // A surrogate, a value beyond the range or a broken tail yields U+FFFD and moves on by one
        // byte, so a good character after it survives: bytes C3 41 give U+FFFD and then A.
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
    // Presentation forms count too, so text that is already shaped is still recognised; the last
    // range stops before U+FEFF, the byte order mark.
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
    // Working on bytes is enough, as no byte of a multi-byte UTF-8 character equals an ASCII digit
    // or sign.
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            out += text[i++];
            continue;
        }
        // A number: a digit, then digits, commas and points.
        size_t start = i;
        while (i < text.size() && (isDigit(text[i]) || text[i] == ',' || text[i] == '.')) ++i;
        // Only signs that touch the number move: "1,5%%" becomes "%%1,5", while "5 %" stays.
        // Points and commas behind the digits belong to the number, so "5.%" becomes "%5.".
        size_t pct = i;
        while (pct < text.size() && text[pct] == '%') ++pct;
        if (pct > i) out.append(pct - i, '%');
        out.append(text.substr(start, i - start));
        i = pct;
    }
    return out;
}

bool IsBidiControl(char32_t c) {
    return c == 0xFEFF || c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

namespace {
// Resolved levels (rules up to L1) and the visual-to-logical map of one line.
bool Reorder(std::u32string_view logical, bool rightToLeft, std::vector<FriBidiLevel>& levels,
             std::vector<FriBidiStrIndex>& map) {
    const auto n = FriBidiStrIndex(logical.size());
    std::vector<FriBidiChar> in(logical.begin(), logical.end());
    std::vector<FriBidiCharType> types(logical.size());
    std::vector<FriBidiBracketType> brackets(logical.size());
    levels.assign(logical.size(), 0);
    map.resize(logical.size());
    // FriBidi permutes the map it is handed, so it has to start as the identity.
    for (FriBidiStrIndex k = 0; k < n; ++k) map[size_t(k)] = k;
    fribidi_get_bidi_types(in.data(), n, types.data());
    fribidi_get_bracket_types(in.data(), n, types.data(), brackets.data());
    FriBidiParType base = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data())) return false;
    // No flags: marks stay where the algorithm puts them, the shaper places them.
    return fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(), nullptr, map.data()) != 0;
}
}  // namespace

namespace {
// Characters that can make part of a left-to-right line read the other way: the
// right-to-left scripts' blocks and the bidi controls. Without any, the line is
// one left-to-right run.
bool MayTurn(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || IsBidiControl(c);
}
}  // namespace

std::vector<BidiRun> VisualRuns(std::u32string_view logical, bool rightToLeft) {
    std::vector<BidiRun> runs;
    if (logical.empty()) return runs;
    // The shortcut needs a left-to-right base: with a right-to-left one even plain Latin text can
    // move, such as a full stop at its end.
    if (!rightToLeft && std::none_of(logical.begin(), logical.end(), MayTurn)) {
        runs.push_back({0, logical.size(), false});
        return runs;
    }
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiStrIndex> map;
    if (!Reorder(logical, rightToLeft, levels, map)) {
        runs.push_back({0, logical.size(), rightToLeft});
        return runs;
    }
    // Neighbours on screen that are neighbours in the text, at one level, read as one run.
    size_t v = 0;
    // With capitals for Arabic letters, "ab AB" has levels 0 0 0 1 1 and map 0 1 2 4 3, which
    // gives the runs {0, 3, false} and {3, 2, true}.
    while (v < map.size()) {
        const size_t first = size_t(map[v]);
        const FriBidiLevel level = levels[first];
        const bool rtl = (level & 1) != 0;
        size_t lo = first, hi = first, w = v + 1;
        // Inside a right-to-left run the text index falls from left to right. At lo 0, lo - 1
        // wraps to the largest size_t, which no index equals, so the run ends.
        while (w < map.size() && levels[size_t(map[w])] == level &&
               size_t(map[w]) == (rtl ? lo - 1 : hi + 1)) {
            lo = std::min(lo, size_t(map[w]));
            hi = std::max(hi, size_t(map[w]));
            ++w;
        }
        runs.push_back({lo, hi - lo + 1, rtl});
        v = w;
    }
    return runs;
}

std::u32string VisualOrder(std::u32string_view logical, bool rightToLeft) {
    std::u32string out;
    out.reserve(logical.size());
    for (const BidiRun& r : VisualRuns(logical, rightToLeft))
        for (size_t k = 0; k < r.length; ++k) {
            char32_t c = logical[r.rightToLeft ? r.start + r.length - 1 - k : r.start + k];
            // Controls are dropped only now, after they have done their work on the runs.
            if (!IsBidiControl(c)) out.push_back(c);
        }
    return out;
}

}  // namespace plat
