#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::u32string Utf8ToU32(std::string_view s);
std::string U32ToUtf8(std::u32string_view s);

// True when the text holds an Arabic letter (digits and Arabic punctuation
// do not count).
bool IsArabicLetter(char32_t c);
bool IsRightToLeftText(std::u32string_view text);
bool IsRightToLeftText(std::string_view utf8);

// Moves each run of percent signs that follows a number to stand in front of it.
std::string ApplyTurkishPercentRule(std::string_view text);

// Bidi controls and the byte order mark: they steer the order and draw nothing.
bool IsBidiControl(char32_t c);

// A stretch of one line that reads in one direction: [start, start + length) of
// the logical text.
struct BidiRun {
    size_t start = 0, length = 0;
    bool rightToLeft = false;
};
// The directional runs of one line in visual order (left to right), by the bidi
// algorithm with the given base direction.
std::vector<BidiRun> VisualRuns(std::u32string_view logical, bool rightToLeft);
// The characters of one line in visual order, left to right, bidi controls left
// out. The characters are not shaped; combining marks of a right-to-left run stand
// before their base letter, as the bidi algorithm orders them.
std::u32string VisualOrder(std::u32string_view logical, bool rightToLeft);

}  // namespace plat
