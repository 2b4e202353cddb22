/*
 * Runs AppLanguageMgr through its start: Init picks a language, stores a fresh choice, reports it
 * to the SDK, loads the text table and sets the UI toolkit's font and Turkish flag. The fixture
 * supplies an empty settings folder, the sample tables, an English system language and a
 * non-production tag, and each test changes what it needs before it calls Init, because the choice
 * is made there. Settings, Resources, Application, SDKHelper and UIConfig are reached through
 * static members, so a value set in one loop pass is still there in the next unless the test
 * replaces it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher_core/SDKHelper.h"
#include "localization/AppLanguageMgr.h"
#include "localization/LocalizationHost.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/uikit/UIConfig.h"
#include "version/GameVerMgr.h"
#include "support/Globals.h"
#include "support/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;
using DL = plat::DeviceLanguage;

namespace {

// A fresh settings store, the sample texts, no SDK and a non-production build.
struct LanguageFixture : ::testing::Test {
    // Declared before dir, whose initialiser calls tmp.path(); members are built in the order they
    // are declared.
    qeltest::TempDir tmp;
    const fs::path dir = tmp.path();
    plat::Engine engine;
    // Built from engine and declared after it, so the scope is also destroyed before the engine.
    std::unique_ptr<plat::JavaBridge::Scope> bridge;
    std::shared_ptr<plat::SimulatedPlatformSdk> sdk;

    // The reset comes first so that nothing an earlier test left in the globals is mixed with the
    // values set below it.
    LanguageFixture() {
        qeltest::ResetGlobals();
        fs::create_directories(dir / "data");
        plat::Settings::Open(dir / "data");
        plat::Resources::SetRoot(QEL_SAMPLE_RESOURCES);
        plat::Application::SetSystemLanguage(DL::English);
        SetTag("d");
    }
    // The bridge scope ends first, while the engine and the SDK it was built from are still alive
    // as members. Only then are the globals reset for the next test.
    ~LanguageFixture() override {
        bridge.reset();
        qeltest::ResetGlobals();
    }
    // Replaces the version manager's instance, so the new tag is not mixed with an earlier
    // configuration. The tag is spliced into the JSON text as it stands, so it must hold no quotes
    // or backslashes. In this file "p" makes a production build and "d" does not.
    static void SetTag(const std::string& tag) {
        Launcher::GameVerMgr::ResetInstance();
        Launcher::GameVerMgr::Inst().ReadAppConfigText(
            R"({"urlServer":"http://127.0.0.1/{cdnDomain}","appVer":"1.0.0","appTag":")" + tag +
            R"(","cdnDomains":["127.0.0.1"],"isLite":false})");
    }
    void UseSdk(const std::string& regionCode) {
        plat::Json script = {{"QWSDKType", "1"}};
        if (regionCode != "<none>") script["GetSDKRegionLanguage"] = regionCode;
        // Ends the old scope before a new one is built. With the assignment below alone, the new
        // scope would be constructed while the old one still existed.
        bridge.reset();
        auto made = plat::SimulatedPlatformSdk::FromJson(script.dump());
        ASSERT_TRUE(made.ok()) << made.error();
        sdk = made.value();
        bridge = std::make_unique<plat::JavaBridge::Scope>(engine, sdk);
        // The bridge alone does not bring the SDK into play: with the type at None, Init neither
        // asks it for a region nor tells it the language.
        SDKHelper::CurrentSDKType = TargetSDKType::Google;
    }
    // Gives the first argument of each SetLanguage call in call order, "" for a call without
    // arguments, and an empty list when there is no SDK.
    std::vector<std::string> SetLanguageCalls() const {
        std::vector<std::string> out;
        if (!sdk) return out;
        for (auto& c : sdk->CallsOf("SetLanguage")) out.push_back(c.args.empty() ? "" : c.args[0]);
        return out;
    }
    bool StoreFileExists() const { return fs::exists(dir / "data" / plat::Settings::FileName); }
    // The id as a later run would read it back.
    int SavedIdOnDisk() const {
        // Opening the folder again drops what is only in memory, so the value read comes from the
        // file; -1 means the key is not there. Although the method is const, it replaces the
        // settings the whole process uses.
        plat::Settings::Open(dir / "data");
        return plat::Settings::GetInt(AppLanguageMgr::SaveKeyLang, -1);
    }
};

}  // namespace

// Pins the order of the choice. A saved id of 1, 3, 12 or 13 wins; otherwise the SDK's region
// decides when an SDK is in use, and the device language counts only without one. Whatever is not
// supported ends as English. Production turns a freshly chosen Chinese into English but leaves a
// saved Chinese alone.
TEST_F(LanguageFixture, ChoiceFromSavedIdDeviceAndSdk) {
    // Means that no id is stored at all. It has to differ from 0, which the table uses as a stored
    // value that is not a language.
    const int none = -1;
    struct Case {
        const char* name;
        int saved;
        DL device;
        const char* region;  // nullptr: no SDK; "<none>": SDK without an answer
        bool production;
        int want;
        bool written;  // chosen afresh, so saved at once
    } cases[] = {
        {"saved Arabic wins over an English device", 12, DL::English, nullptr, false, DefLanguageId::Arabic, false},
        {"saved Chinese stays in production", 1, DL::English, nullptr, true, DefLanguageId::ChineseSimplified, false},
        {"saved Turkish wins over the SDK", 13, DL::Arabic, "ar", false, DefLanguageId::Turkish, false},
        {"saved id outside the four is overwritten", 2, DL::English, nullptr, false, DefLanguageId::English, true},
        {"saved 0 is not a language", 0, DL::Arabic, nullptr, false, DefLanguageId::Arabic, true},
        {"device Chinese", none, DL::Chinese, nullptr, false, DefLanguageId::ChineseSimplified, true},
        {"device Simplified Chinese", none, DL::ChineseSimplified, nullptr, false, DefLanguageId::ChineseSimplified,
         true},
        {"device Chinese in production", none, DL::Chinese, nullptr, true, DefLanguageId::English, true},
        {"device Traditional Chinese", none, DL::ChineseTraditional, nullptr, false, DefLanguageId::English, true},
        {"device Arabic", none, DL::Arabic, nullptr, false, DefLanguageId::Arabic, true},
        {"device Turkish", none, DL::Turkish, nullptr, true, DefLanguageId::Turkish, true},
        {"device French falls back to English", none, DL::French, nullptr, false, DefLanguageId::English, true},
        {"SDK tr beats an Arabic device", none, DL::Arabic, "tr", false, DefLanguageId::Turkish, true},
        {"SDK zh-TW", none, DL::Chinese, "zh-TW", false, DefLanguageId::English, true},
        {"SDK zh-CN", none, DL::English, "zh-CN", false, DefLanguageId::ChineseSimplified, true},
        {"SDK zh-CN in production", none, DL::English, "zh-CN", true, DefLanguageId::English, true},
        {"SDK EN in upper case", none, DL::Arabic, "EN", false, DefLanguageId::English, true},
        {"SDK ar", none, DL::English, "ar", false, DefLanguageId::Arabic, true},
        {"SDK empty code ignores the device", none, DL::Turkish, "", false, DefLanguageId::English, true},
        {"SDK without an answer", none, DL::Turkish, "<none>", false, DefLanguageId::English, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file a previous case may have written, so that the file check after Init
        // speaks of this case alone. Opening the new folder also drops the id held in memory.
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data");
        plat::Settings::Open(dir / "data");
        bridge.reset();
        sdk.reset();
        SDKHelper::CurrentSDKType = TargetSDKType::None;
        // Init is the only step that can write the file, so the file's existence tells a fresh
        // choice from a kept one. Saved 12 is kept and leaves no file; saved 2 is replaced by
        // English, and the file appears.
        if (c.saved != none) plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, c.saved);  // in memory only
        plat::Application::SetSystemLanguage(c.device);
        SetTag(c.production ? "p" : "d");
        // Only nullptr skips the SDK. An empty code still goes through it, which is why that case
        // gives English on a Turkish device.
        if (c.region) UseSdk(c.region);

        AppLanguageMgr mgr;
        mgr.Init();
        EXPECT_EQ(mgr.CurrentLanguageID(), c.want);
        EXPECT_EQ(StoreFileExists(), c.written);
        // A kept id was never written out, so reading the store again would give -1 instead of the
        // wanted id.
        if (c.written) {
            EXPECT_EQ(SavedIdOnDisk(), c.want);
        }
    }
}

// Init reports the language in the SDK's own spelling, such as "zh_CN" with an underscore,
// although the region codes it receives use a hyphen.
TEST_F(LanguageFixture, TheSdkIsToldTheShortNameOnlyWhenInUse) {
    struct Case {
        int saved;
        const char* shortName;
    } cases[] = {{1, "zh_CN"}, {3, "en"}, {12, "ar"}, {13, "tr"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.shortName);
        // A new SDK for each case starts with an empty call list, so the comparison below also
        // proves that exactly one call was made. Its region "en" must not matter, because a saved
        // id wins.
        UseSdk("en");
        plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, c.saved);
        AppLanguageMgr mgr;
        mgr.Init();
        EXPECT_EQ(SetLanguageCalls(), std::vector<std::string>{c.shortName});
    }
    // Chosen from the SDK's region: the same code goes back.
    plat::Settings::DeleteKey(AppLanguageMgr::SaveKeyLang);
    // The loop left id 13 in the settings. Without the key being deleted above, Turkish would win
    // over this region.
    UseSdk("ar");
    AppLanguageMgr mgr;
    mgr.Init();
    EXPECT_EQ(SetLanguageCalls(), std::vector<std::string>{"ar"});
    // The region is asked for once per Init; a saved id would have made the question needless.
    EXPECT_EQ(sdk->CallsOf("GetSDKRegionLanguage").size(), 1u);

    // No SDK: the bridge is not touched at all.
    bridge.reset();
    // Keeps hold of the same SDK object, so a call made by the next Init would raise its count
    // above the two already recorded.
    auto quiet = sdk;
    SDKHelper::CurrentSDKType = TargetSDKType::None;
    plat::Settings::DeleteKey(AppLanguageMgr::SaveKeyLang);
    AppLanguageMgr other;
    other.Init();
    EXPECT_EQ(quiet->Calls().size(), 2u);  // the region question and SetLanguage of the run above
}

TEST_F(LanguageFixture, LangFillsArgumentsOfTheCurrentTable) {
    plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, DefLanguageId::English);
    AppLanguageMgr mgr;
    mgr.Init();
    ASSERT_TRUE(mgr.HasTextTable());
    EXPECT_EQ(mgr.Lang("OK"), "OK");
    // 12 goes to $1 and "3.5MB" to $2. The checks look for the parts and not the whole sentence,
    // so the sample wording can change without breaking the test.
    const std::string tips = mgr.Lang(DefAppLang::NewDownloadTips, {12, std::string("3.5MB")});
    EXPECT_NE(tips.find("12"), std::string::npos);
    EXPECT_NE(tips.find("3.5MB"), std::string::npos);
    EXPECT_EQ(tips.find('$'), std::string::npos);
    // The text has a place for $1 only, so the surplus 99 is dropped and does not show up in the
    // result.
    const std::string file = mgr.Lang(DefAppLang::FailedDownloadFile, {std::string("a/b.bundle"), 99});
    EXPECT_NE(file.find("a/b.bundle"), std::string::npos);
    EXPECT_EQ(file.find("99"), std::string::npos);
    // No arguments: the text as written, placeholders included.
    EXPECT_NE(mgr.Lang(DefAppLang::NewDownloadTips).find("$1"), std::string::npos);
}

TEST_F(LanguageFixture, EverySampleTableHoldsEveryKeyWithItsPlaceholders) {
    for (int id : {DefLanguageId::ChineseSimplified, DefLanguageId::English, DefLanguageId::Arabic,
                   DefLanguageId::Turkish}) {
        SCOPED_TRACE(id);
        plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, id);
        // Opened before Init, so errors from loading the table are counted together with those
        // from the lookups.
        plat::LogCapture log;
        AppLanguageMgr mgr;
        mgr.Init();
        ASSERT_TRUE(mgr.HasTextTable());
        for (const char* key : DefAppLang::All) {
            SCOPED_TRACE(key);
            const std::string text = mgr.Lang(key);
            EXPECT_FALSE(text.empty());
            // A failed lookup returns the key, so a text equal to its key points to a missing
            // entry. English is left out because its text may rightly equal the key, as "OK" does;
            // there the error count below catches a gap.
            if (id != DefLanguageId::English) {
                EXPECT_NE(text, key);
            }
        }
        EXPECT_EQ(log.Count(plat::LogType::Error), 0);
        const std::string tips = mgr.Lang(DefAppLang::NewDownloadTips);
        EXPECT_NE(tips.find("$1"), std::string::npos);
        EXPECT_NE(tips.find("$2"), std::string::npos);
        EXPECT_NE(mgr.Lang(DefAppLang::FailedDownloadFile).find("$1"), std::string::npos);
    }
}

TEST_F(LanguageFixture, BadTablesFallBackToKeysWithOneErrorLine) {
    // Texts of our own in a resource folder of this test.
    fs::create_directories(dir / "res" / "AppLang");
    plat::Resources::SetRoot(dir / "res");
    // The temporary stream closes at the end of the statement, so the whole text is in the file
    // before Init reads it. Opening it this way also discards the earlier content.
    auto write = [&](const std::string& text) { std::ofstream(dir / "res" / "AppLang" / "app_lang_en.json") << text; };
    plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, DefLanguageId::English);

    // The second case does not parse. The array and the scalar are valid JSON but not objects, so
    // they hold no keys and must be refused as well.
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* errorPart;
    } cases[] = {
        {"missing", nullptr, "AppLang/app_lang_en"},
        {"not JSON", "{\"OK\": ", "AppLang/app_lang_en"},
        {"array", "[\"OK\"]", "AppLang/app_lang_en"},
        {"scalar", "\"OK\"", "AppLang/app_lang_en"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the "missing" case start without a file. Removing a file that does not exist is no
        // error, so the first pass works too.
        fs::remove(dir / "res" / "AppLang" / "app_lang_en.json");
        if (c.content) write(c.content);
        // Covers Init and both lookups, so one error in total means that the failed load is
        // reported once and that lookups without a table stay silent.
        plat::LogCapture log;
        AppLanguageMgr mgr;
        mgr.Init();
        EXPECT_FALSE(mgr.HasTextTable());
        EXPECT_EQ(mgr.Lang("OK"), "OK");
        EXPECT_EQ(mgr.Lang("NetworkRetry", {1}), "NetworkRetry");
        auto errors = log.Messages(plat::LogType::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << errors[0];
    }

    // A table that lacks a key or holds a non-string value: the key, one line per key.
    write(R"({"OK": "Fine", "UpdateApp": 5, "NetworkRetry": null, "Reconnect": ["x"]})");
    plat::LogCapture log;
    AppLanguageMgr mgr;
    mgr.Init();
    ASSERT_TRUE(mgr.HasTextTable());
    EXPECT_EQ(mgr.Lang("OK"), "Fine");
    // The first three keys exist with a number, a null and an array as value; the last one is
    // absent. Each is looked up twice, so eight lookups must give four error lines, in the order
    // of the first lookups.
    for (const char* key : {"UpdateApp", "NetworkRetry", "Reconnect", "StepStartGame"}) {
        EXPECT_EQ(mgr.Lang(key), key);
        EXPECT_EQ(mgr.Lang(key, {1}), key);
    }
    auto errors = log.Messages(plat::LogType::Error);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("\"UpdateApp\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[3].find("\"StepStartGame\""), std::string::npos) << errors[3];
}

TEST_F(LanguageFixture, NonStringArgumentsAreLoggedAndLeftAsPlaceholders) {
    fs::create_directories(dir / "res" / "AppLang");
    plat::Resources::SetRoot(dir / "res");
    std::ofstream(dir / "res" / "AppLang" / "app_lang_en.json") << R"j({"T": "$1 of $2 ($3)"})j";
    plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, DefLanguageId::English);
    AppLanguageMgr mgr;
    mgr.Init();
    struct Opaque {};
    plat::LogCapture log;
    // 3 fills $1. Opaque has no text form, so $2 stays and argument 2 is logged, counting from 1.
    // $3 has no argument at all, which is not an error and adds no line.
    EXPECT_EQ(mgr.Lang("T", {3, Opaque{}}), "3 of $2 ($3)");
    ASSERT_EQ(log.Count(plat::LogType::Error), 1);
    EXPECT_NE(log.Messages(plat::LogType::Error)[0].find("argument 2"), std::string::npos);
    // Three arguments fill the three placeholders, and the surplus 4 is ignored.
    EXPECT_EQ(mgr.Lang("T", {1.5f, 7u, std::string("x"), 4}), "1.5 of 7 (x)");
}

// Chinese shares its logo with Arabic, and Turkish with English, so a logo name does not identify
// the language; the flags and the font tell them apart.
TEST_F(LanguageFixture, LogoNamesAndFlagsPerLanguage) {
    struct Case {
        int id;
        const char* logo;
        bool arabic, turkish;
        const char* font;
    } cases[] = {
        {DefLanguageId::ChineseSimplified, "logo_Ara", false, false, "MicrosoftYaHei-Bold"},
        {DefLanguageId::English, "logo_En", false, false, "ADLaMDisplay-Regular"},
        {DefLanguageId::Arabic, "logo_Ara", true, false, "NotoNaskhArabicUI-Bold"},
        {DefLanguageId::Turkish, "logo_En", false, true, "Helvetica"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.logo);
        plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, c.id);
        AppLanguageMgr mgr;
        mgr.Init();
        EXPECT_EQ(mgr.GetCurrentLanguageLogoName(), c.logo);
        EXPECT_EQ(mgr.IsArabic(), c.arabic);
        EXPECT_EQ(mgr.IsTurkish(), c.turkish);
        EXPECT_NE(mgr.GetLogo(), nullptr);
        // The toolkit's Turkish setting is written on every Init, true or false.
        EXPECT_EQ(plat::UIConfig::turkishText, c.turkish);
        EXPECT_EQ(plat::UIConfig::defaultFont, c.font);
        // Leaves the opposite value behind, so the next Init passes only if it writes the flag
        // itself. After English it is true, and Init for Arabic has to bring it back to false.
        plat::UIConfig::turkishText = !c.turkish;
    }
    // Before Init: English, no table, the key itself.
    AppLanguageMgr fresh;
    EXPECT_EQ(fresh.CurrentLanguageID(), DefLanguageId::English);
    EXPECT_EQ(fresh.Lang("OK"), "OK");
}

// Built by hand because UseSdk cannot script a missing class. Both calls to the SDK fail here, yet
// Init still picks a language, saves it and loads its table.
TEST_F(LanguageFixture, AnSdkWithoutItsLogicClassCostsErrorLinesNotTheStart) {
    auto made = plat::SimulatedPlatformSdk::FromJson(
        R"({"QWSDKType": "1", "missingClasses": ["zuvSDKBridge.ZuvGameSDKBridgeLogic"]})");
    ASSERT_TRUE(made.ok()) << made.error();
    sdk = made.value();
    bridge = std::make_unique<plat::JavaBridge::Scope>(engine, sdk);
    SDKHelper::CurrentSDKType = TargetSDKType::Google;
    plat::Application::SetSystemLanguage(DL::Arabic);
    plat::LogCapture log;
    AppLanguageMgr mgr;
    mgr.Init();
    // No region answer: Unknown, so English; the device's Arabic is not consulted.
    EXPECT_EQ(mgr.CurrentLanguageID(), DefLanguageId::English);
    // The fallback is saved like any other fresh choice, so a later run finds English as its saved
    // id.
    EXPECT_EQ(SavedIdOnDisk(), DefLanguageId::English);
    auto errors = log.Messages(plat::LogType::Error);
    // One line for the region question and one for SetLanguage, in the order Init makes the calls.
    // The assert guards the two indexed reads below.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("GetSDKRegionLanguage"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("SetLanguage(en)"), std::string::npos) << errors[1];
    EXPECT_TRUE(mgr.HasTextTable());
}
