#include <gtest/gtest.h>

#include "platform/uikit/Text.h"

namespace {

using plat::ApplyTurkishPercentRule;
using plat::IsRightToLeftText;
using plat::ShapeLine;
using plat::Utf8ToU32;

bool HasPresentationForms(const std::u32string& s) {
    for (char32_t c : s)
        if ((c >= 0xFE70 && c <= 0xFEFC) || (c >= 0xFB50 && c <= 0xFDFF)) return true;
    return false;
}
bool HasBaseArabic(const std::u32string& s) {
    for (char32_t c : s)
        if (c >= 0x0621 && c <= 0x064A) return true;
    return false;
}

struct TextCase {
    const char* label;
    const char* text;
    bool rtl;
    const char* turkish;  // after the percent rule
};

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

TEST(TextTable, ShapingJoinsArabicAndKeepsOtherScripts) {
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.label);
        std::u32string logical = Utf8ToU32(c.text);
        std::u32string vis = ShapeLine(logical, c.rtl);
        if (c.rtl && HasBaseArabic(logical)) {
            // Contextual forms replace the base letters.
            EXPECT_TRUE(HasPresentationForms(vis));
            EXPECT_FALSE(HasBaseArabic(vis));
        }
        if (!c.rtl) {
            EXPECT_EQ(vis, logical);  // left-to-right texts pass through
        }
    }
}

TEST(TextShaping, ArabicWordReadsRightToLeftWithJoinedForms) {
    // ب ا ب: beh (initial), alef (final), beh (isolated, alef does not join left).
    std::u32string vis = ShapeLine(U"\u0628\u0627\u0628", true);
    ASSERT_EQ(vis.size(), 3u);
    // Visual order is left to right: the last logical letter comes first.
    EXPECT_EQ(vis[0], U'\uFE8F');  // beh isolated
    EXPECT_EQ(vis[1], U'\uFE8E');  // alef final
    EXPECT_EQ(vis[2], U'\uFE91');  // beh initial
}

TEST(TextShaping, LamAlefBecomesOneLigature) {
    std::u32string vis = ShapeLine(U"\u0644\u0627", true);
    ASSERT_EQ(vis.size(), 1u);
    EXPECT_EQ(vis[0], U'\uFEFB');
}

TEST(TextShaping, LatinAndDigitsInsideArabicKeepTheirOrder) {
    // Base right-to-left: a trailing Latin word or number sits at the visual left,
    // each in its own reading order.
    struct Case {
        const char* text;
        std::u32string visualStart;
    };
    const Case cases[] = {
        {"من Start", U"Start "},
        {"تحميل 125", U"125 "},
        {"من 12 MB", U"MB 12 "},  // the number and the word are separate runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::u32string vis = ShapeLine(Utf8ToU32(c.text), true);
        EXPECT_EQ(vis.substr(0, c.visualStart.size()), c.visualStart);
    }
}

TEST(Utf8, RoundTripAndBadBytes) {
    const char* samples[] = {"abc", "مرحبا", "正在", "\xF0\x9F\x98\x80"};
    for (auto* s : samples) EXPECT_EQ(plat::U32ToUtf8(Utf8ToU32(s)), s);
    EXPECT_EQ(Utf8ToU32("a\xFF" "b"), U"a\uFFFD" "b");
    EXPECT_EQ(Utf8ToU32("\xE6\xAD"), U"\uFFFD");  // cut short
}

}  // namespace
