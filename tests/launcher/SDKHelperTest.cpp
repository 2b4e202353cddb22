/*
 * Tests the choice of the platform SDK at launch and the domain request made through it, with a
 * simulated SDK scripted in JSON behind the Java bridge. InitSDKHelper reads the type field and
 * creates the helper and ads objects. A domain request goes out over the bridge, and its answer
 * comes back as a message to the object named SDKHelper, which hands it to GameVerMgr. That
 * singleton holds the request state, which the tests read between frames.
 */
#include <optional>

#include "LauncherFixture.h"
#include "ads/CAdvertisedManager.h"
#include "launcher_core/AppLoger.h"
#include "launcher_core/DefLauncher.h"
#include "launcher_core/SDKHelper.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Log.h"
#include "support/StepUntil.h"
#include "version/GameVerMgr.h"
#include "support/Globals.h"

using namespace plat;
using qel::SDKHelper;
using qel::TargetSDKType;

namespace {
class SDKHelperTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
    }
    // Installs a scripted SDK (nothing for no Java layer at all).
    void Install(const std::optional<std::string>& script) {
        if (!script) return;
        auto r = SimulatedPlatformSdk::FromJson(*script);
        if (!r) return;  // a malformed script leaves the bridge unavailable, as the host does
        sdk = r.value();
        // The bridge is reachable only for as long as this scope lives, so the fixture keeps it as
        // a member.
        scope = std::make_unique<JavaBridge::Scope>(engine, sdk);
    }
    void TearDown() override {
        // Releases the bridge before the base teardown, while the engine it was built with still
        // exists.
        scope.reset();
        LauncherFixture::TearDown();
    }
    std::shared_ptr<SimulatedPlatformSdk> sdk;
    std::unique_ptr<JavaBridge::Scope> scope;
};
}  // namespace

TEST_F(SDKHelperTest, TypeReadDecidesTheSdkAndTheAdsManagerIsAlwaysCreated) {
    struct Case {
        const char* name;
        std::optional<std::string> script;
        // All Info messages in order; the comparison is exact, so one extra message fails the row.
        std::vector<std::string> infoLines;
        // There are two ways to None. A field that cannot be read, or holds null, gives None
        // without a warning. Text that matches no type name gives None with one: "google" fails on
        // its case, and "1" is not taken as an enum value.
        TargetSDKType type;
        bool warns;
    } cases[] = {
        {"no Java layer", std::nullopt,
         {"Get SDKType error use def:None", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, false},
        {"class missing", R"({"QWSDKType":"Google","missingClasses":["zuvSDKBridge.QELSDKConfig"]})",
         {"Get SDKType error use def:None", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, false},
        {"field missing", R"({})",
         {"Get SDKType error use def:None", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, false},
        {"malformed script", R"({"QWSDKType":)",
         {"Get SDKType error use def:None", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, false},
        {"Google", R"({"QWSDKType":"Google"})",
         {"Init Get SDKType：Google", "sdk初始化 目标平台Google", "AD INIT"}, TargetSDKType::Google, false},
        {"IOS", R"({"QWSDKType":"IOS"})",
         {"Init Get SDKType：IOS", "sdk初始化 目标平台IOS", "AD INIT"}, TargetSDKType::IOS, false},
        {"HM", R"({"QWSDKType":"HM"})", {"Init Get SDKType：HM", "sdk初始化 目标平台HM", "AD INIT"}, TargetSDKType::HM, false},
        {"no text", R"({"QWSDKType":null})",
         {"Init Get SDKType：", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, false},
        {"other case", R"({"QWSDKType":"google"})",
         {"Init Get SDKType：google", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, true},
        {"a number", R"({"QWSDKType":"1"})",
         {"Init Get SDKType：1", "sdk初始化 目标平台None", "AD INIT"}, TargetSDKType::None, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's bridge has to go first, because Install adds none for a malformed
        // script and the old SDK would still answer.
        scope.reset();
        sdk.reset();
        Install(c.script);
        // Created after Install, so it records the messages of InitSDKHelper without those of the
        // setup.
        LogCapture log;
        SDKHelper::InitSDKHelper();
        EXPECT_EQ(log.Messages(LogType::Info), c.infoLines);
        EXPECT_EQ(log.Count(LogType::Warning) > 0, c.warns);
        EXPECT_EQ(SDKHelper::CurrentSDKType, c.type);
        EXPECT_EQ(SDKHelper::GetCurrentSDKType(), c.type);
        bool present = c.type != TargetSDKType::None;
        EXPECT_EQ(SDKHelper::IsUseTamoSDK(), present);
        EXPECT_EQ(SDKHelper::IsUseTAMOAndroidSDK(), present);
        auto* helper = engine.Find("SDKHelper");
        ASSERT_NE(helper, nullptr);
        EXPECT_EQ(SDKHelper::Instance(), helper->GetComponent<SDKHelper>());
        // Looked up in every row, as the ads manager must exist even when the type is None.
        auto* ads = engine.Find("CAdvertisedManager");
        ASSERT_NE(ads, nullptr);
        EXPECT_EQ(qel::CAdvertisedManager::instance(), ads->GetComponent<qel::CAdvertisedManager>());
        // Both objects are found by name, so they are removed before the next row creates new
        // ones.
        engine.Destroy(helper);
        engine.Destroy(ads);
        engine.Step(0.03);
    }
}

TEST_F(SDKHelperTest, GetGameDomainsCallsTheSdkOnlyWithAnSdkType) {
    // An answer is scripted although the type is null, so the empty call list below shows that the
    // call was held back and not merely left unanswered.
    Install(R"({"QWSDKType":null,"GetGameDomains":[{"domains":["a.example"]}]})");
    SDKHelper::InitSDKHelper();
    ASSERT_EQ(SDKHelper::CurrentSDKType, TargetSDKType::None);
    SDKHelper::Instance()->GetGameDomains();
    engine.StepFrames(3, 0.03);
    EXPECT_TRUE(sdk->CallsOf("GetGameDomains").empty());
    EXPECT_EQ(Launcher::GameVerMgr::Inst().GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::None);
}

TEST_F(SDKHelperTest, DomainAnswersReachTheVersionManagerThroughSendMessage) {
    // The answers serve the calls in order: the first fails, the second arrives two frames late.
    // Its empty string and the number 5 are dropped, which leaves two domains.
    Install(R"({"QWSDKType":"Google","GetGameDomains":[
        {"fail":"busy"},{"domains":["a.example","",5,"b.example"],"afterFrames":2}]})");
    SDKHelper::InitSDKHelper();
    auto& ver = Launcher::GameVerMgr::Inst();
    auto* host = engine.CreateObject("host")->AddComponent<Component>();
    auto round = host->StartRoutine(ver.RequestGameDomainsFromSDK(true));
    // No frame has run yet, so starting the routine must itself send the request and set this
    // state.
    EXPECT_EQ(ver.GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::Request);
    engine.Step(0.1);  // the failure answer
    EXPECT_EQ(ver.GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::RespFail);
    ASSERT_TRUE(qeltest::StepUntil(engine, [&] { return round.IsDone(); }, {.frameSeconds = 0.1}));
    EXPECT_EQ(ver.GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::RespSuccess);
    EXPECT_EQ(ver.GetGameDomainsSDK(), (std::vector<std::string>{"a.example", "b.example"}));
    // One call for the failed answer and one for the retry, both within the same round.
    EXPECT_EQ(sdk->CallsOf("GetGameDomains").size(), 2u);

    // The failure callback sets RespFail whatever its text.
    for (std::string text : {"", "anything"}) {
        // Reports a success first, so that a RespFail left from before cannot satisfy the check
        // below.
        Launcher::GameVerMgr::Inst().OnSDKRespGameDomainsSuccess("[]");
        EXPECT_TRUE(engine.SendMessage("SDKHelper", "OnReceiveDomainsDataFailed", text));
        EXPECT_EQ(ver.GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::RespFail);
    }
}

TEST_F(SDKHelperTest, ACallThatCannotReachTheSdkCountsAsAFailedAnswer) {
    // Only the class that takes the calls is missing. The type can still be read as Google, so the
    // request is really attempted and fails at the bridge.
    Install(R"({"QWSDKType":"Google","missingClasses":["zuvSDKBridge.ZuvGameSDKBridgeLogic"]})");
    SDKHelper::InitSDKHelper();
    ASSERT_EQ(SDKHelper::CurrentSDKType, TargetSDKType::Google);
    auto& ver = Launcher::GameVerMgr::Inst();
    LogCapture log;
    auto* host = engine.CreateObject("host")->AddComponent<Component>();
    auto round = host->StartRoutine(ver.RequestGameDomainsFromSDK(true));
    // Without an answer the round would wait for ever; now it retries and ends.
    ASSERT_TRUE(qeltest::StepUntil(engine, [&] { return round.IsDone(); }, {.frameSeconds = 0.1}));
    EXPECT_EQ(ver.GetReqGameDomainsState(), Launcher::GameVerMgr::ReqGameDomainsState::RoundFail);
    // The exact count covers the whole round, so a change to the number of retries or to their
    // logging shows up here.
    EXPECT_EQ(log.Count(LogType::Error), 3);
}

// Uses no fixture, since neither class needs an engine or stored settings here.
TEST(SmallLauncherClassesTest, LogWrapperAndPackageName) {
    // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(qel::DefLauncher::MainPkgName, "MainPkg");
    LogCapture log;
    // The non-ASCII part shows that the text passes through the wrapper unchanged, and the
    // one-element list that it is logged once.
    qel::AppLoger::LogNormal("hello 启动");
    EXPECT_EQ(log.Messages(LogType::Info), std::vector<std::string>{"hello 启动"});
}
