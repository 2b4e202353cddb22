/*
 * Drives the version check against a local test CDN and looks at the message box that results. A
 * test writes an app config that points at the CDN, starts CheckVer as a routine and steps frames
 * until a box appears or the routine ends. The box is then read and clicked through the UI
 * manager. The retry box closes and lets the check go on, while the update box outlives the
 * finished check.
 */
#include <chrono>
#include <thread>

#include "localization/AppLanguageMgr.h"
#include "platform/engine/Resources.h"
#include "platform/uikit/UIObject.h"
#include "platform/uikit/UIRoot.h"
#include "support/TestCdn.h"
#include "ui/AppMessageBoxView.h"
#include "ui/AppUIMgr.h"
#include "launcher/VersionBoxes.h"
#include "version/VersionFixture.h"
#include "support/Globals.h"

using Launcher::CheckErrorType;

namespace {

constexpr const char* CfgPath = "/cfg/server-cfg-qel.json";

// The check's boxes as the user sees them: the launcher's message box view over the
// sample UI package, its text from the English table, confirmed by a click.
class BoxesTest : public vertest::VersionTest {
protected:
    void SetUp() override {
        VersionTest::SetUp();
        // Resource root and language are set before the managers initialise, so both start from
        // the sample package and English.
        plat::Resources::SetRoot(QEL_SAMPLE_RESOURCES);
        plat::Application::SetSystemLanguage(plat::DeviceLanguage::English);
        qel::AppLanguageMgr::Inst().Init();
        EXPECT_TRUE(qel::AppUIMgr::Inst().Init().ok());
        Launcher::InstallVersionMessageBoxes();
    }
    void TearDown() override {
        // The UI manager is a singleton that outlives the fixture, so its boxes are removed here,
        // before the base teardown.
        qel::AppUIMgr::Inst().DestroySelf();
        VersionTest::TearDown();
    }
    qel::AppUIBase* Box() const { return qel::AppUIMgr::Inst().GetUI("MessageBox"); }
    std::string BoxText() const {
        // With no box, no such child or a child of another kind, a placeholder comes back, so a
        // comparison fails instead of following a null pointer.
        auto* t = Box() ? Box()->GetChild(qel::AppMessageBoxView::TextChild) : nullptr;
        return t && t->AsTextField() ? t->AsTextField()->Text() : "<none>";
    }
    // Needs an open box: Box() is used here without a null check.
    void ClickConfirm() {
        auto* b = Box()->GetChild(qel::AppMessageBoxView::ButtonChild);
        ASSERT_TRUE(b && b->AsButton());
        b->AsButton()->FireClick();
    }
    void Config(const std::string& domain, const std::string& appVer) {
        // The URL keeps the {cdnDomain} placeholder as literal text; the domain itself is passed
        // only in the cdnDomains list.
        plat::Json cfg = {{"urlServer", std::string("http://{cdnDomain}") + CfgPath}, {"appVer", appVer},
                          {"cdnDomains", {domain}}};
        Mgr().ReadAppConfigText(cfg.dump());
    }
};

// The range decides the outcome: version 1.5 lies inside 1.0-2.0 and passes, 3.0 lies outside and
// calls for an app update.
const std::string Doc = R"({"Unknown Platform":[{"appRange":"1.0-2.0","download":"https://store.example/app",)"
                        R"("patch":"p","resVer":"4.0.0","serverList":"s","sdk":"s","noticeUrl":"n"}]})";

TEST_F(BoxesTest, NetworkRetryBoxClosesOnConfirmAndTheCheckGoesOn) {
    qeltest::TestCdn cdn("127.0.0.2");
    ASSERT_TRUE(cdn.Start());
    cdn.SetFile(CfgPath, Doc);
    qeltest::Fault down;
    down.status = 502;
    cdn.SetDefaultFault(down);
    Config(cdn.BaseUrl().substr(7), "1.5");
    auto h = host->StartRoutine(Mgr().CheckVer());
    ASSERT_TRUE(StepUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(BoxText(), qel::AppLanguageMgr::Inst().Lang("NetworkRetry"));
    EXPECT_NE(BoxText(), "NetworkRetry");  // a real text from the table

    // The fault is lifted before the click, since confirming lets the check try again and a second
    // 502 would stop it once more.
    cdn.SetDefaultFault({});
    ClickConfirm();
    // No frame is stepped in between, so the click itself has to close the box.
    EXPECT_EQ(Box(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().PatchResVer(), "4.0.0");
}

TEST_F(BoxesTest, UpdateAppBoxStaysOpenAndOpensTheDownloadPageOnEveryConfirm) {
    qeltest::TestCdn cdn("127.0.0.2");
    ASSERT_TRUE(cdn.Start());
    cdn.SetFile(CfgPath, Doc);
    Config(cdn.BaseUrl().substr(7), "3.0");
    auto h = host->StartRoutine(Mgr().CheckVer());
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::CheckVersionFailed);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(BoxText(), qel::AppLanguageMgr::Inst().Lang("UpdateApp"));
    // Each click must record the link again, hence the two equal entries expected below.
    ClickConfirm();
    ClickConfirm();
    EXPECT_NE(Box(), nullptr);
    EXPECT_EQ(plat::Application::OpenedURLs(),
              (std::vector<std::string>{"https://store.example/app", "https://store.example/app"}));
}

}  // namespace
