// The launcher's start-up in this process: the host's scene, the real version check,
// resource update and asset manager against a signed package on the loopback CDN.
// The packages here hold no loadable code (the program tests load the real game),
// so the module failures and the hand-over to "game_entry" are seen in full.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HostScene.h"
#include "launcher/GameLauncher.h"
#include "launcher_core/SDKHelper.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/package/Package.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/messaging/EventBus.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "version/GameVerMgr.h"
#include "support/Globals.h"

namespace fs = std::filesystem;
using qel::GameLauncher;

namespace {

// Truncation matters: SetUp uses this to put the test's own public key in place of whatever key
// came with the copied resources.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// One pair serves the whole process, made on the first call. Both halves must come from the same
// pair: the public one goes into the resources the launcher reads, the private one signs what
// Publish builds. If the generation fails the pair is empty and the later steps fail.
const plat::Ed25519KeyPair& Keys() {
    static plat::Ed25519KeyPair keys = [] {
        auto k = plat::Ed25519::GenerateKeyPair();
        return k ? k.value() : plat::Ed25519KeyPair{};
    }();
    return keys;
}

// The values here agree with the rest of the fixture: the launcher starts as appVer 1.0.0, which
// lies in 1.0.0-1.9.9, and resVer 1.0.0 is the version Publish builds. Change one and the others
// must follow.
constexpr const char* kServerCfg = R"({"Android": [{"appRange": "1.0.0-1.9.9", "download": "https://www.example.com/app",
  "patch": "http://{cdnDomain}/patch", "resVer": "1.0.0", "serverList": "", "sdk": "", "noticeUrl": ""}]})";

// A test publishes a package, sets its faults or settings, calls StartLauncher and then steps the
// engine; the launcher advances with those frames. The CDN is already running when the test body
// begins, so a fault must be set before the frames that are to meet it.
class GameLauncherStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform, the paths, the settings and the resource root are process-wide, so they
        // are reset first and then pointed at this test's own temporary folder. Otherwise a test
        // would start from what the one before it left.
        qeltest::ResetGlobals();
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        plat::Application::SetPersistentDataPath(tmp.path() / "data");
        plat::Settings::Open(tmp.path() / "data");
        fs::copy(QEL_SAMPLE_RESOURCES, Res(), fs::copy_options::recursive);
        Write(Res() / "Keys" / "package.pub", Keys().publicKeyPem);
        plat::Resources::SetRoot(Res());
        plat::Screen::SetSize(720, 1280);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        // This folder is filled later, by Publish, which writes under its patch subfolder. The
        // configuration does not come from the folder but is set by hand on the next line.
        cdn.ServeDirectory(tmp.path() / "cdn");
        cdn.SetFile("/cfg/server-cfg-qel.json", kServerCfg);
        engine = std::make_unique<plat::Engine>();
    }
    void TearDown() override {
        // The UI and the asset system go while the engine still exists. The SDK scope was built on
        // the engine, so it is released before it too.
        qel::AppUIMgr::Inst().DestroySelf();
        plat::AssetSystem::Destroy();
        sdk.reset();
        engine.reset();
        qeltest::ResetGlobals();
    }

    fs::path Res() const { return tmp.path() / "res"; }

    // Builds and publishes package version 1.0.0 from `assets` (name -> bytes).
    void Publish(const std::map<std::string, std::string>& assets, std::set<std::string> objects) {
        fs::path in = tmp.path() / "in";
        // Leftovers of an earlier call would otherwise be packed along with the new assets.
        fs::remove_all(in);
        for (auto& [name, bytes] : assets) Write(in / name, bytes);
        plat::PackageBuildOptions o;
        o.input = in;
        o.outRoot = tmp.path() / "cdn" / "patch";
        o.platform = "android";
        o.version = "1.0.0";
        o.privateKeyPem = Keys().privateKeyPem;
        o.grouping = plat::BundleGrouping::File;
        o.objectAssets = std::move(objects);
        o.replace = true;
        auto r = plat::BuildPackage(o);
        ASSERT_TRUE(r) << r.error();
    }

    void StartLauncher() {
        // The CDN's port is known only once it runs, so the configuration is put together here and
        // not kept as a constant.
        std::string cfg = R"({"urlServer": "http://{cdnDomain}/cfg/server-cfg-qel.json", "appVer": "1.0.0",
          "appTag": "p", "cdnDomains": [")" + cdn.Host() + ":" + std::to_string(cdn.Port()) + R"("]})";
        scene = qelhost::BuildLauncherScene(*engine, cfg);
    }

    // Frames of 1/30 s until `done`, bounded; real transfers get a moment between frames.
    bool StepUntil(const std::function<bool()>& done) {
        return qeltest::StepUntil(*engine, done, {.pause = std::chrono::milliseconds(1)});
    }
    // An outcome set while the stage is still CheckVersion does not count as the end: the
    // no-network box leaves the launcher in that state, and a confirm carries on from there.
    // Before the scene is built the launcher is null and the answer is false.
    bool Ended() const {
        return scene.launcher && scene.launcher->LastOutcome() != GameLauncher::Outcome::Running &&
               scene.launcher->CurrentStage() != GameLauncher::Stage::CheckVersion;
    }
    // Null while no message box is open; the tests wait on this and also use it to show that no
    // box came.
    plat::UIComponent* Box() const { return qel::AppUIMgr::Inst().GetUI(qel::AppUIName::MessageBox); }
    // The click handler runs inside FireClick, so its effects, such as a higher
    // StartupNetworkRuns, can be checked right after this call without a frame in between. A
    // failed assertion here leaves only this helper, not the test.
    void Confirm() {
        auto* b = Box();
        ASSERT_NE(b, nullptr);
        b->GetChild("btnConfirm")->AsButton()->FireClick();
    }

    // Exactly one error line names "game_entry": the launcher's, with `reason` on it.
    void ExpectOneEntryError(const std::string& reason) {
        // The search covers every error logged since the fixture was made, so a second line about
        // the same failure from another layer breaks the count.
        std::vector<std::string> lines;
        for (auto& m : log.Messages(plat::LogType::Error))
            if (m.find("game_entry") != std::string::npos) lines.push_back(m);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind("instantiate game_entry fail: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    }

    // It has no components, so it can be instantiated even when no code module was loaded.
    static constexpr const char* kEntry = R"({"name": "game_entry", "components": [], "children": []})";

    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
    std::unique_ptr<plat::Engine> engine;
    std::unique_ptr<plat::JavaBridge::Scope> sdk;
    qelhost::HostScene scene;
    plat::LogCapture log;
};

// The literal is split after \x7f because a hex escape takes as many hex digits as follow, and the
// E of ELF is one. The length 4 leaves out the terminator, so the broken module is 4 + 200 = 204
// bytes.
TEST_F(GameLauncherStart, EveryModuleFailureCostsOneErrorAndTheEntryStillComes) {
    // Common: not a shared object; Config: a shared object's magic on broken bytes
    // (the system loader refuses it); Framework and Logic: absent from the package.
    Publish({{"Qel.Common.dll", "not a shared object"},
             {"Qel.Config.dll", std::string("\x7f" "ELF", 4) + std::string(200, '\x01')},
             {"game_entry", kEntry}},
            {"game_entry"});
    StartLauncher();
    ASSERT_TRUE(StepUntil([&] { return Ended(); })) << "the start-up did not end";
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::GameEntered);
    EXPECT_EQ(scene.launcher->CurrentStage(), GameLauncher::Stage::Done);
    ASSERT_NE(scene.launcher->GameEntryObject(), nullptr);
    EXPECT_EQ(scene.launcher->GameEntryObject()->Name(), "game_entry");
    EXPECT_TRUE(scene.launcher->LoadedModules().empty());

    // The errors are checked by index, which fixes the load order as well: Common, Config,
    // Framework, Logic. The first two were delivered but rejected, the last two could not be
    // loaded from the package, and the two kinds have different wording.
    std::vector<std::string> dllErrors;
    for (auto& m : log.Messages(plat::LogType::Error))
        if (m.rfind("load dll", 0) == 0) dllErrors.push_back(m);
    ASSERT_EQ(dllErrors.size(), 4u);
    EXPECT_NE(dllErrors[0].find("load dll fail, module rejected: Qel.Common.dll"), std::string::npos) << dllErrors[0];
    EXPECT_NE(dllErrors[1].find("load dll fail, module rejected: Qel.Config.dll, code module Qel.Config.dll could "
                                "not be loaded"),
              std::string::npos)
        << dllErrors[1];
    // The line is exactly the documented one; the cause follows it on a line of its own.
    auto lines = log.Lines();
    for (int i : {2, 3}) {
        std::string dll = i == 2 ? "Qel.Framework.dll" : "Qel.Logic.dll";
        EXPECT_EQ(dllErrors[i], "load dll filePath:" + dll + ", error:Failed");
        // The whole message is compared, so the neighbour taken next is the line directly after
        // this very error. For i = 2 the line sought is "load dll filePath:Qel.Framework.dll,
        // error:Failed".
        auto at = std::find_if(lines.begin(), lines.end(), [&](const plat::LogLine& l) { return l.message == dllErrors[i]; });
        ASSERT_NE(at, lines.end());
        ASSERT_NE(at + 1, lines.end());
        EXPECT_EQ((at + 1)->type, plat::LogType::Warning);
        EXPECT_EQ((at + 1)->message.rfind("cause: ", 0), 0u) << (at + 1)->message;
        EXPECT_NE((at + 1)->message.find("asset " + dll + " is not in package"), std::string::npos) << (at + 1)->message;
    }
    // A clean check: nothing from the branch, no box.
    EXPECT_FALSE(log.Contains(plat::LogType::Warning, "无网络，启动游戏失败"));
    EXPECT_EQ(Box(), nullptr);
}

TEST_F(GameLauncherStart, FrameRateAfterStartUpIsTheDevicesChoice) {
    plat::Settings::SetString("targetFrameRate", "1");  // the game stored "high"
    Publish({{"game_entry", kEntry}}, {"game_entry"});
    StartLauncher();
    // A single frame has to be enough: all that is checked below must stand by the end of the
    // first step, long before the update is through.
    engine->Step(1.0 / 30);
    EXPECT_EQ(plat::Application::targetFrameRate(), 60);
    EXPECT_EQ(plat::Screen::sleepTimeout(), plat::Screen::NeverSleep);
    EXPECT_EQ(GameLauncher::Instance(), scene.launcher);
    EXPECT_TRUE(engine->Find("SDKHelper"));
    EXPECT_TRUE(engine->Find("InitCamera")) << "the start-up camera is active after the first frame";
}

// An entry that cannot be made is reported once, by the launcher, with the reason.
TEST_F(GameLauncherStart, AMissingEntryCostsOneErrorLine) {
    // The package itself is valid and signed, so the check and the update succeed and only the
    // last step, making the entry, can fail.
    Publish({{"GameData/readme.txt", "no entry here"}}, {});
    StartLauncher();
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::EntryFailed);
    ExpectOneEntryError("its load failed: ");
}

TEST_F(GameLauncherStart, AnEntryNamingAnUnregisteredTypeCostsOneErrorLine) {
    // The entry loads and parses, but no module in this package registers Game.Entry. The failed
    // attempt must leave no object behind, hence the null check below.
    Publish({{"game_entry", R"({"name": "game_entry", "components": [{"type": "Game.Entry"}]})"}}, {"game_entry"});
    StartLauncher();
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::EntryFailed);
    EXPECT_EQ(scene.launcher->GameEntryObject(), nullptr);
    ExpectOneEntryError("component type Game.Entry");
}

// Without its start panel the start-up stops at once: no check runs behind an empty screen.
TEST_F(GameLauncherStart, AStartPanelThatCannotOpenStopsTheStartUp) {
    Publish({{"game_entry", kEntry}}, {"game_entry"});
    // SetUp copied the resources into the temporary folder, so this removes only the test's copy.
    // It has to happen before the launcher opens its panel.
    fs::remove(Res() / "UI" / "Start.json");
    StartLauncher();
    // A fixed second of frames (30 of 1/30 s) and not a wait for the end: a check wrongly started
    // behind the empty screen gets time to reach the CDN and show in the request count.
    engine->StepFrames(30, 1.0 / 30);
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::StartPanelFailed);
    EXPECT_EQ(scene.launcher->StartupNetworkRuns(), 0);
    EXPECT_EQ(cdn.TotalRequests(), 0) << "the version check ran without a panel";
    bool said = false;
    for (auto& m : log.Messages(plat::LogType::Error))
        said |= m.rfind("the start panel cannot open, so the start-up stops: ", 0) == 0 &&
                m.find("\"Start\"") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(GameLauncherStart, NoNetworkBoxRunsTheNetworkHalfAgainOnConfirm) {
    std::shared_ptr<plat::SimulatedPlatformSdk> sim;
    {
        // One scripted answer is listed, yet at least three calls are expected below, and they all
        // fail: the single entry serves the repeated calls too.
        auto s = plat::SimulatedPlatformSdk::FromJson(R"({"QWSDKType": "Google", "GetGameDomains": [{"fail": "busy"}]})");
        ASSERT_TRUE(s) << s.error();
        sim = *s;
        // The bridge has to be up before the launcher starts, since the start-up asks the SDK for
        // its domains.
        sdk = std::make_unique<plat::JavaBridge::Scope>(*engine, sim);
    }
    Publish({{"game_entry", kEntry}}, {"game_entry"});
    qeltest::Fault down;
    down.status = 503;
    cdn.SetFault("/cfg/server-cfg-qel.json", down);
    StartLauncher();
    ASSERT_TRUE(StepUntil([&] { return Box() != nullptr && scene.launcher->LastOutcome() == GameLauncher::Outcome::NoNetwork; }))
        << "no retry box";
    EXPECT_TRUE(log.Contains(plat::LogType::Warning, "无网络，启动游戏失败"));
    EXPECT_EQ(scene.launcher->StartupNetworkRuns(), 1);
    // Kept as a baseline, because the number of calls in one round is only bounded from below; the
    // retry is then recognised by the count growing past it.
    size_t sdkRequests = sim->CallsOf("GetGameDomains").size();
    EXPECT_GE(sdkRequests, 3u);

    // Still down: a second no-network round opens a new box.
    Confirm();
    EXPECT_EQ(scene.launcher->StartupNetworkRuns(), 2);
    EXPECT_GT(sim->CallsOf("GetGameDomains").size(), sdkRequests) << "the retry asks the SDK for its domains again";
    ASSERT_TRUE(StepUntil([&] { return Box() != nullptr && scene.launcher->LastOutcome() == GameLauncher::Outcome::NoNetwork; }));

    // The faults go before the click, since the click itself starts the next round.
    cdn.ClearFaults();
    Confirm();
    EXPECT_EQ(scene.launcher->StartupNetworkRuns(), 3);
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::GameEntered);
}

TEST_F(GameLauncherStart, WithoutAnSdkNoDomainRequestIsMade) {
    std::shared_ptr<plat::SimulatedPlatformSdk> sim;
    {
        // The bridge exists, but the SDK type reads as none.
        auto s = plat::SimulatedPlatformSdk::FromJson(R"({"QWSDKType": "None"})");
        ASSERT_TRUE(s) << s.error();
        sim = *s;
        sdk = std::make_unique<plat::JavaBridge::Scope>(*engine, sim);
    }
    Publish({{"game_entry", kEntry}}, {"game_entry"});
    StartLauncher();
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_EQ(scene.launcher->LastOutcome(), GameLauncher::Outcome::GameEntered);
    // Read only after the start-up has ended, so a late request would be counted too. The
    // simulated SDK is attached and records its calls, so an empty list means nobody asked.
    EXPECT_TRUE(sim->CallsOf("GetGameDomains").empty());
}

}  // namespace
