#include <fstream>

#include "platform/engine/Resources.h"
#include "VersionFixture.h"

using Launcher::GameVerMgr;
using plat::LogType;

namespace {

class AppConfigTest : public vertest::VersionTest {};

TEST_F(AppConfigTest, ReadsFieldsByKindAndPresence) {
    struct Case {
        const char* json;
        std::string appVer, appTag, urlServer;
        bool isLite;
        std::vector<std::string> domains;
    } cases[] = {
        {R"({"urlServer":"http://{cdnDomain}/c.json","appVer":"1.2.3","appTag":"p","cdnDomains":["a.com"]})",
         "1.2.3", "p", "http://{cdnDomain}/c.json", false, {"a.com"}},
        {R"({"urlServer":"u","appVer":"1.0","isLite":false})", "1.0", "-", "u", true, {}},
        {R"({"urlServer":"u","appVer":"1.0","isLite":null})", "1.0", "-", "u", true, {}},
        {R"({"urlServer":"u","appVer":"1.0","appTag":5})", "1.0", "", "u", false, {}},
        {R"({"urlServer":7,"appVer":1.5})", "", "-", "", false, {}},
        {R"({"urlServer":"u","appVer":"1.0","cdnDomains":["","a",3,null,"b"]})", "1.0", "-", "u", false, {"a", "b"}},
        {R"({"urlServer":"u","appVer":"1.0","cdnDomains":"a"})", "1.0", "-", "u", false, {}},
    };
    for (const auto& c : cases) {
        GameVerMgr::ResetInstance();
        Mgr().ReadAppConfigText(c.json);
        EXPECT_EQ(Mgr().AppVer(), c.appVer) << c.json;
        EXPECT_EQ(Mgr().AppTag(), c.appTag) << c.json;
        EXPECT_EQ(Mgr().urlServer(), c.urlServer) << c.json;
        EXPECT_EQ(Mgr().IsLite(), c.isLite) << c.json;
        EXPECT_EQ(Mgr().GetLocalCdnDomains(), c.domains) << c.json;
    }
    EXPECT_EQ(log.Count(LogType::Error), 0);
}

TEST_F(AppConfigTest, BadDocumentsLogOneLineAndChangeNothing) {
    struct Case {
        const char* json;
        const char* line;
    } cases[] = {
        {"", "解析appConfig失败."},
        {"not json", "解析appConfig失败."},
        {R"(["urlServer"])", "解析appConfig失败."},
        {R"({"appVer":"1.0","isLite":true})", "appConfig没有urlServer字段."},
        {R"({"urlServer":"u","isLite":true,"cdnDomains":["a"]})", "appConfig没有appVer字段."},
    };
    for (const auto& c : cases) {
        GameVerMgr::ResetInstance();
        log.Clear();
        Mgr().ReadAppConfigText(c.json);
        EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{c.line}) << c.json;
        EXPECT_FALSE(Mgr().IsLite()) << c.json;
        EXPECT_EQ(Mgr().AppVer(), "") << c.json;
        EXPECT_EQ(Mgr().AppTag(), "") << c.json;
        EXPECT_TRUE(Mgr().GetLocalCdnDomains().empty()) << c.json;
    }
}

TEST_F(AppConfigTest, ReadsTheBuiltInResourceAndReportsItsAbsence) {
    auto res = dir / "res";
    std::filesystem::create_directories(res);
    plat::Resources::SetRoot(res);
    Mgr().ReadAppConfig();
    EXPECT_TRUE(log.Contains(LogType::Error, "解析appConfig失败."));
    std::ofstream(res / "appConfig.json") << R"({"urlServer":"http://{cdnDomain}/x","appVer":"2.0"})";
    Mgr().ReadAppConfig();
    EXPECT_EQ(Mgr().AppVer(), "2.0");
    EXPECT_EQ(Mgr().urlServer(), "http://{cdnDomain}/x");
}

TEST_F(AppConfigTest, IsProductionByTag) {
    struct Case {
        const char* tag;
        bool prod;
    } cases[] = {{"p", true},  {"prod", true}, {"preprod", true}, {"pa", true}, {"xprodx", true},
                 {"P", false}, {"PROD", false}, {"x", false},     {"pxx", false}, {"", false}};
    for (const auto& c : cases) {
        GameVerMgr::ResetInstance();
        Mgr().ReadAppConfigText(std::string(R"({"urlServer":"u","appVer":"1.0","appTag":")") + c.tag + "\"}");
        EXPECT_EQ(Mgr().IsProduction(), c.prod) << c.tag;
    }
    GameVerMgr::ResetInstance();
    Mgr().ReadAppConfigText(R"({"urlServer":"u","appVer":"1.0","appTag":null})");
    EXPECT_FALSE(Mgr().IsProduction());
}

TEST_F(AppConfigTest, TestMarkFromFileOrExactSetting) {
    EXPECT_FALSE(Mgr().IsMarkTest());
    struct Case {
        const char* value;
        bool mark;
    } cases[] = {{"1", true}, {"1 ", false}, {"0", false}, {"", false}, {"true", false}, {"01", false}};
    for (const auto& c : cases) {
        plat::Settings::SetString("ZEV_TEST_MARK", c.value);
        EXPECT_EQ(Mgr().IsMarkTest(), c.mark) << '"' << c.value << '"';
    }
    plat::Settings::SetString("ZEV_TEST_MARK", "0");
    std::ofstream(dir / "test_mark.dat") << "";
    EXPECT_TRUE(Mgr().IsMarkTest());
}

TEST_F(AppConfigTest, PlatformNames) {
    struct Case {
        plat::RuntimePlatform p;
        const char* name;
    } cases[] = {{plat::RuntimePlatform::OSXPlayer, "macOS"},
                 {plat::RuntimePlatform::WindowsPlayer, "Windows"},
                 {plat::RuntimePlatform::IPhonePlayer, "iOS"},
                 {plat::RuntimePlatform::Android, "Android"},
                 {plat::RuntimePlatform::WebGLPlayer, "Unknown Platform"},
                 {plat::RuntimePlatform::LinuxPlayer, "Unknown Platform"}};
    for (const auto& c : cases) {
        plat::Application::SetPlatform(c.p);
        EXPECT_EQ(Mgr().GetPlatformName(), c.name);
    }
}

TEST_F(AppConfigTest, InitialValues) {
    EXPECT_EQ(Mgr().PatchResVer(), "0.0.0");
    EXPECT_EQ(Mgr().ResVer, "0.0.0.0");
    EXPECT_EQ(Mgr().CheckErrorType(), Launcher::CheckErrorType::None);
    EXPECT_EQ(Mgr().GetCurServerTag(), "");
    EXPECT_FALSE(Mgr().GetCfgValue("patch").has_value());
    EXPECT_EQ(Mgr().GetCurCdnDomainName(), "");
    EXPECT_EQ(Mgr().GetAppDownloadUrl(), "");
}

}  // namespace
