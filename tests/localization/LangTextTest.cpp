/*
 * Pins the text rules AppLanguageMgr builds on: how numbered placeholders are filled, which region
 * code means which device language, and that the text keys equal their own names. The checks use
 * free functions, static members and constants only, so they need no settings, resources or SDK
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "localization/AppLanguageMgr.h"
#include "localization/LangText.h"

using namespace qel;

// Each argument replaces every occurrence of its own number, one argument after the other. For
// "[$1]" with "$2" and "two", the first step gives "[$2]" and the second "[two]". Placeholders
// without an argument and arguments without a placeholder are both left aside.
TEST(FillPlaceholders, ReplacesInOrderAndLeavesTheRest) {
    struct Case {
        const char* text;
        // The stored type decides the text form: -7L becomes "-7", 2.5 becomes "2.5", and true
        // becomes "True" with a capital.
        AnyList args;
        const char* want;
    } cases[] = {
        {"$1 files, $2", {12, std::string("3.5MB")}, "12 files, 3.5MB"},
        {"only $1", {12, std::string("3.5MB")}, "only 12"},
        {"third $3 alone", {12, std::string("3.5MB")}, "third $3 alone"},
        {"$1 and $1 again", {std::string("x")}, "x and x again"},
        {"no placeholder", {1, 2}, "no placeholder"},
        {"$2 before $1", {"a", "b"}, "b before a"},
        // An argument's own text is filled by a later argument, as the steps run in order.
        {"[$1]", {std::string("$2"), std::string("two")}, "[two]"},
        // "$1" does not eat the start of "$10".
        {"$10|$1", {std::string("one")}, "$10|one"},
        {"$1", {-7L}, "-7"},
        {"$1", {1234567890123LL}, "1234567890123"},
        {"$1", {2.5}, "2.5"},
        {"$1", {true}, "True"},
        {"$", {1}, "$"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FillPlaceholders(c.text, c.args), c.want);
    }
}

// An argument that cannot be turned into text does not stop the filling: $1 stays and $2 still
// becomes 5. The output parameter holds the position of the first such argument, counted from 1,
// or 0 if there is none.
TEST(FillPlaceholders, AnArgumentWithoutTextFormLeavesItsPlaceholder) {
    struct Opaque {};
    // Starts at a value the function does not report in these cases, so the first check proves
    // that it was written.
    int bad = -1;
    EXPECT_EQ(FillPlaceholders("$1/$2", {Opaque{}, 5}, &bad), "$1/5");
    EXPECT_EQ(bad, 1);
    // An empty std::any has no text form either. With two of them the first is reported, so the
    // result is 1 and not 2.
    EXPECT_EQ(FillPlaceholders("$1/$2", {std::any{}, std::any{}}, &bad), "$1/$2");
    EXPECT_EQ(bad, 1);
    // A call without bad arguments writes 0, so a 1 from an earlier call does not linger.
    FillPlaceholders("$1", {1}, &bad);
    EXPECT_EQ(bad, 0);
}

// Only exact codes match; everything else gives Unknown, even "ar " with a trailing space. Plain
// "zh" counts as Simplified.
TEST(RegionLanguage, CodesMapExactly) {
    using DL = plat::DeviceLanguage;
    struct Case {
        const char* code;
        DL want;
    } cases[] = {
        {"zh-Hant", DL::ChineseTraditional}, {"zh-HK", DL::ChineseTraditional}, {"zh-TW", DL::ChineseTraditional},
        {"zh-Hans", DL::ChineseSimplified},  {"zh-CN", DL::ChineseSimplified},  {"zh", DL::ChineseSimplified},
        {"ar", DL::Arabic},     {"bg", DL::Bulgarian}, {"cs", DL::Czech},      {"da", DL::Danish},
        {"nl", DL::Dutch},      {"en", DL::English},   {"et", DL::Estonian},   {"fi", DL::Finnish},
        {"fr", DL::French},     {"de", DL::German},    {"el", DL::Greek},      {"he", DL::Hebrew},
        {"hu", DL::Hungarian},  {"id", DL::Indonesian}, {"it", DL::Italian},   {"ja", DL::Japanese},
        {"ko", DL::Korean},     {"lv", DL::Latvian},   {"lt", DL::Lithuanian}, {"no", DL::Norwegian},
        {"pl", DL::Polish},     {"pt", DL::Portuguese}, {"ro", DL::Romanian},  {"ru", DL::Russian},
        {"sk", DL::Slovak},     {"sl", DL::Slovenian}, {"es", DL::Spanish},    {"sv", DL::Swedish},
        {"th", DL::Thai},       {"tr", DL::Turkish},   {"uk", DL::Ukrainian},  {"vi", DL::Vietnamese},
        {"hi", DL::Hindi},
        // Case-sensitive, no region parts beyond the Chinese ones, never Chinese 6.
        {"EN", DL::Unknown}, {"en-US", DL::Unknown}, {"pt-BR", DL::Unknown}, {"zh-cn", DL::Unknown},
        {"", DL::Unknown}, {"ar ", DL::Unknown}, {"xx", DL::Unknown},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(AppLanguageMgr::MapRegionLanguage(c.code), c.want);
    }
}

// A failed lookup shows the key on screen, so the constants have to remain readable names.
TEST(DefAppLang, EveryKeyIsItsOwnName) {
    struct Case {
        const char* value;
        const char* name;
    } cases[] = {
        {DefAppLang::FailedInitPackage, "FailedInitPackage"},
        {DefAppLang::StepInitPackage, "StepInitPackage"},
        {DefAppLang::StepRequestPackageVersion, "StepRequestPackageVersion"},
        {DefAppLang::StepUpdatePackageManifest, "StepUpdatePackageManifest"},
        {DefAppLang::StepCreateDownloader, "StepCreateDownloader"},
        {DefAppLang::StepDownloadPackageFiles, "StepDownloadPackageFiles"},
        {DefAppLang::StepDownloadPackageOver, "StepDownloadPackageOver"},
        {DefAppLang::StepClearCacheBundle, "StepClearCacheBundle"},
        {DefAppLang::StepStartGame, "StepStartGame"},
        {DefAppLang::NewDownloadTips, "NewDownloadTips"},
        {DefAppLang::FailedPackageVersionRequest, "FailedPackageVersionRequest"},
        {DefAppLang::FailedPackageManifestUpdate, "FailedPackageManifestUpdate"},
        {DefAppLang::FailedDownloadFile, "FailedDownloadFile"},
        {DefAppLang::OK, "OK"},
        {DefAppLang::Reconnect, "Reconnect"},
        {DefAppLang::UpdateApp, "UpdateApp"},
        {DefAppLang::NetworkRetry, "NetworkRetry"},
    };
    // Checked first because the loop indexes All by the number of cases and would read past its
    // end if All were shorter. A key added to All needs a row here as well.
    ASSERT_EQ(std::size(DefAppLang::All), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(cases[i].value, cases[i].name);
        // Compares characters, not pointers, and also fixes the order of All.
        EXPECT_STREQ(DefAppLang::All[i], cases[i].name);
    }
}
