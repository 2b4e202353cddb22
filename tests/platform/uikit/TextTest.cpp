/*
 * Checks the text helpers straight on strings, with no toolkit fixture or root. One table of
 * sample texts feeds two tests: the first compares direction and the percent rule with the
 * expected columns, the second uses the left-to-right rows to show that reordering leaves them
 * alone. The remaining tests take code points directly, so that screen order, run bounds and the
 * handling of bad bytes can be stated exactly.
 */
#include <gtest/gtest.h>

#include "platform/uikit/Text.h"

namespace {

using plat::ApplyTurkishPercentRule;
using plat::IsRightToLeftText;
using plat::VisualOrder;
using plat::Utf8ToU32;

struct TextCase {
    const char* label;
    const char* text;
    // Used twice: as the expected direction, and to pick the rows whose visual order must equal
    // the logical one.
    bool rtl;
    const char* turkish;  // after the percent rule
};

// Digits and punctuation of the Arabic blocks do not make a text right-to-left by themselves; a
// letter does, also one from the supplement or the presentation forms.
const TextCase kTexts[] = {
    {"latin", "Hello world", false, "Hello world"},
    {"arabic", "مرحبا", true, "مرحبا"},
    {"mixed", "تحميل 12 MB من Start", true, "تحميل 12 MB من Start"},
    {"arabic-indic digits only", "١٢٣٤٥", false, "١٢٣٤٥"},
    {"extended arabic-indic digits", "۱۲۳", false, "۱۲۳"},
    {"arabic punctuation only", "٪٫٬", false, "٪٫٬"},
    {"arabic supplement letter", "\u0750", true, "\u0750"},
    {"presentation form", "\uFEFB", true, "\uFEFB"},
    {"chinese", "正在更新资源", false, "正在更新资源"},
    {"percent", "50%", false, "%50"},
    {"percent with comma", "12,5%", false, "%12,5"},
    {"double percent", "3.5%%", false, "%%3.5"},
    {"percent after space", "100 %", false, "100 %"},
    {"percent after a word", "Yükleme%", false, "Yükleme%"},
    {"no percent", "İndiriliyor 12,5", false, "İndiriliyor 12,5"},
    {"two numbers", "1% ve 20%", false, "%1 ve %20"},
    {"percent inside arabic", "تحميل 50%", true, "تحميل %50"},
};

TEST(TextTable, DirectionAndPercentRule) {
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsRightToLeftText(std::string_view(c.text)), c.rtl);
        EXPECT_EQ(ApplyTurkishPercentRule(c.text), c.turkish);
    }
}

TEST(TextTable, LeftToRightTextsKeepTheirOrder) {
    for (const auto& c : kTexts) {
        if (c.rtl) continue;
        SCOPED_TRACE(c.label);
        std::u32string logical = Utf8ToU32(c.text);
        EXPECT_EQ(VisualOrder(logical, false), logical);
    }
}

TEST(VisualOrder, ReordersByTheBidiAlgorithm) {
    // Base right-to-left unless said; the result reads left to right on screen.
    struct Case {
        const char* label;
        std::u32string text;
        bool rtl;
        std::u32string visual;
    };
    const Case cases[] = {
        {"arabic word, letters unshaped", U"\u0628\u0627\u062A", true, U"\u062A\u0627\u0628"},
        {"trailing latin word at the left", U"\u0645\u0646 Start", true, U"Start \u0646\u0645"},
        {"trailing number at the left", U"\u062A\u062D 125", true, U"125 \u062D\u062A"},
        {"number and word are separate runs", U"\u0645\u0646 12 MB", true, U"MB 12 \u0646\u0645"},
        {"a mark stands before its letter", U"\u0627\u0300", true, U"\u0300\u0627"},
        {"arabic inside latin", U"go \u0628\u0627 now", false, U"go \u0627\u0628 now"},
        {"bidi controls are left out", U"a\u200Fb\u202Bc\u202C", false, U"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(VisualOrder(c.text, c.rtl), c.visual);
    }
}

TEST(VisualOrder, RunsCoverTheLineOnceInScreenOrder) {
    std::u32string text = U"\u0645\u0646 12 MB \u0628";
    auto runs = plat::VisualRuns(text, true);
    size_t covered = 0;
    for (auto& r : runs) covered += r.length;
    EXPECT_EQ(covered, text.size());
    // Stops the test here on too few runs, since front() on an empty list would be undefined.
    ASSERT_GE(runs.size(), 2u);
    // The last letter is read last, so it shows first (leftmost), in a right-to-left run.
    EXPECT_TRUE(runs.front().rightToLeft);
    // The text has 10 code points and its last letter is at index 9, so the leftmost run must end
    // at 10.
    EXPECT_EQ(runs.front().start + runs.front().length, text.size());
}

TEST(Utf8, RoundTripAndBadBytes) {
    const char* samples[] = {"abc", "مرحبا", "正在", "\xF0\x9F\x98\x80"};
    for (auto* s : samples) EXPECT_EQ(plat::U32ToUtf8(Utf8ToU32(s)), s);
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would become part of the escape.
    EXPECT_EQ(Utf8ToU32("a\xFF" "b"), U"a\uFFFD" "b");
    EXPECT_EQ(Utf8ToU32("\xE6\xAD"), U"\uFFFD");  // cut short
}

}  // namespace
