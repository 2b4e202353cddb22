#pragma once
#include <string>
#include <string_view>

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

// Bidi reordering (base direction from IsRightToLeftText) and Arabic joining;
// the result is in visual order, left to right, one line.
std::u32string ShapeLine(std::u32string_view logical, bool rightToLeft);

}  // namespace plat
