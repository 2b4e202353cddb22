// The patch operation and the resource launch: play modes, the user-message table,
// the operation's end, the task form of the launch, and launching twice.
#include "PatchFixture.h"
#include "patch/FsmInitializePackage.h"

namespace qel {
struct PatchOperationTestAccess {
    static plat::Status Handle(PatchOperation& op, std::shared_ptr<plat::EventMessage> m) {
        return op.OnHandleEventMessage(m);
    }
};
}  // namespace qel

namespace patchtest {
namespace {

using P = qel::PatchEventDefine;
using U = qel::UserEventDefine;

Bundles SmallPackage() {
    return {{"code.bundle", {{"Qel.Common.dll", std::string(4000, 'c')}}},
            {"entry.bundle", {{"game_entry", "{\"name\":\"game_entry\"}"}}}};
}

class PatchOperationTest : public PatchTest {
protected:
    // Fresh device, "code.bundle" failing on every attempt: the machine waits in the
    // download node with a manifest in place.
    void WaitInFailedDownload() {
        NewProcess();
        fs::remove_all(CacheRoot());
        Match("1.0.1");
        StartLaunch();
        ASSERT_TRUE(StepUntilEvent("WebFileDownloadFailed code.bundle"));
        recorder->Clear();
    }
};

TEST_F(PatchOperationTest, EachUserMessageEntersItsNode) {
    Publish("1.0.1", SmallPackage());
    qeltest::Fault fault;
    fault.status = 500;
    cdn.SetFault(Folder("1.0.1") + "code.bundle", fault);
    struct Case {
        const char* message;
        std::function<void()> send;
        std::vector<int> firstSteps;  // sent inside the send
    } cases[] = {
        {"UserTryInitialize", [] { U::UserTryInitialize::SendEventMessage(); }, {0}},
        {"UserTryRequestPackageVersion", [] { U::UserTryRequestPackageVersion::SendEventMessage(); }, {1}},
        {"UserTryUpdatePackageManifest", [] { U::UserTryUpdatePackageManifest::SendEventMessage(); }, {2}},
        // A new downloader for what is missing, then the download node.
        {"UserTryDownloadWebFiles", [] { U::UserTryDownloadWebFiles::SendEventMessage(); }, {3, 4}},
        // The download node; its downloader has failed for good, so a new one is made.
        {"UserBeginDownloadWebFiles", [] { U::UserBeginDownloadWebFiles::SendEventMessage(); }, {4, 3, 4}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        WaitInFailedDownload();
        c.send();
        EXPECT_EQ(recorder->steps, c.firstSteps);
        // Whatever node it entered, the update goes on from there to the same failure.
        ASSERT_TRUE(StepUntilEvent("WebFileDownloadFailed code.bundle")) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->steps.back(), 4);
    }
}

TEST_F(PatchOperationTest, OtherMessagesAreNotImplementedAndChangeNothing) {
    Match("1.0.1");  // nothing published: the machine waits after a failed version request
    StartLaunch();
    ASSERT_TRUE(StepUntilEvent("PackageVersionRequestFailed"));
    auto op = mgr->Operation();
    std::string node = op->Machine().CurrentNodeName();
    recorder->Clear();

    auto st = qel::PatchOperationTestAccess::Handle(*op, std::make_shared<P::InitializeFailed>());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "qel::PatchEventDefine::InitializeFailed");
    auto errors = log.Messages(plat::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("PatchOperation: not implemented: qel::PatchEventDefine::InitializeFailed", 0), 0u);
    EXPECT_EQ(op->Machine().CurrentNodeName(), node);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Processing);
}

// Before this start's manifest step a downloader cannot know what is missing: on a
// fresh device, on one holding a stored manifest and with a package built into the
// app, a download asked for after a failed version request stays where it is
// instead of finishing the update at an old version.
TEST_F(PatchOperationTest, DownloadBeforeThisStartsManifestStaysInItsNode) {
    const fs::path builtin = Dir() / "res" / "Packages" / "MainPkg";
    struct Device {
        const char* what;
        std::function<void()> prepare;  // leaves the next process to start
    } devices[] = {
        {"fresh device", [] {}},
        {"device holding 1.0.1",
         [&] {
             Publish("1.0.1", SmallPackage());
             Match("1.0.1");
             StartLaunch();
             ASSERT_TRUE(LaunchDone());
             ASSERT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.1");
         }},
        {"package built into the app", [&] { PublishTo(builtin, "0.9.0", SmallPackage()); }},
    };
    struct Message {
        const char* what;
        std::function<void()> send;
        std::vector<int> steps;
        const char* node;
    } messages[] = {
        {"UserBeginDownloadWebFiles", [] { U::UserBeginDownloadWebFiles::SendEventMessage(); }, {4},
         "qel::FsmDownloadPackageFiles"},
        {"UserTryDownloadWebFiles", [] { U::UserTryDownloadWebFiles::SendEventMessage(); }, {3},
         "qel::FsmCreateDownloader"},
    };
    for (auto& d : devices)
        for (auto& m : messages) {
            SCOPED_TRACE(std::string(d.what) + ", " + m.what);
            fs::remove_all(CacheRoot());
            fs::remove_all(builtin);
            fs::remove_all(Dir() / "cdn" / "patch");
            NewProcess();
            d.prepare();
            NewProcess();
            Match("1.0.2");  // not published yet: the version request fails
            StartLaunch();
            ASSERT_TRUE(StepUntilEvent("PackageVersionRequestFailed"));
            auto op = mgr->Operation();
            recorder->Clear();
            log.Clear();

            m.send();
            engine->StepFrames(5, 1.0 / 30);
            EXPECT_EQ(recorder->steps, m.steps);
            EXPECT_EQ(op->Machine().CurrentNodeName(), m.node);
            EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Processing);
            EXPECT_FALSE(launch.IsDone());
            EXPECT_NE(Launcher::GameVerMgr::Inst().ResVer, "1.0.1");
            EXPECT_NE(Launcher::GameVerMgr::Inst().ResVer, "0.9.0");
            auto errors = log.Messages(plat::LogType::Error);
            EXPECT_EQ(errors.size(), 1u);
            if (!errors.empty()) {
                EXPECT_NE(errors[0].find("has no manifest of this start yet"), std::string::npos) << errors[0];
            }

            // The user's retry of the version request still completes the update.
            Publish("1.0.2", SmallPackage());
            U::UserTryRequestPackageVersion::SendEventMessage();
            EXPECT_TRUE(LaunchDone());
            EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Succeed);
            EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.2");
        }
}

TEST_F(PatchOperationTest, UserMessagesAfterTheEndChangeNothing) {
    Publish("1.0.1", SmallPackage());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());
    auto op = mgr->Operation();
    ASSERT_EQ(op->Status(), plat::AssetOperationStatus::Succeed);
    recorder->Clear();
    int requests = cdn.TotalRequests();

    U::UserTryDownloadWebFiles::SendEventMessage();
    U::UserTryInitialize::SendEventMessage();
    engine->StepFrames(5, 1.0 / 30);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Succeed);
    EXPECT_EQ(op->Steps(), qel::PatchOperation::ESteps::Done);
    EXPECT_EQ(cdn.TotalRequests(), requests);
}

// The play mode follows the matched entry's "hfClose"; offline, the app's own copy
// of the package is used and nothing is asked of the server.
TEST_F(PatchOperationTest, PlayModeFollowsHfClose) {
    PublishTo(Dir() / "res" / "Packages" / "MainPkg", "0.9.0", SmallPackage());
    struct Case {
        bool hfClose;
        plat::AssetPlayMode mode;
        std::vector<int> steps;
        std::string resVer;
    } cases[] = {
        {true, plat::AssetPlayMode::Offline, {0, 1, 2, 3, 7}, "0.9.0"},
        {false, plat::AssetPlayMode::Host, {0, 1, 2, 3, 4, 5, 6, 7}, "1.0.1"},
    };
    Publish("1.0.1", {{"more.bundle", {{"x", "y"}}}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.hfClose);
        NewProcess();
        Match("1.0.1", {}, c.hfClose);
        int requests = cdn.TotalRequests();
        StartLaunch();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(mgr->playMode, c.mode);
        auto* mode = mgr->Operation()->Machine().Blackboard<plat::AssetPlayMode>("PlayMode");
        ASSERT_TRUE(mode);
        EXPECT_EQ(*mode, c.mode);
        EXPECT_EQ(recorder->steps, c.steps);
        EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, c.resVer);
        if (c.hfClose) {
            EXPECT_EQ(cdn.TotalRequests(), requests);
        }
    }
}

TEST_F(PatchOperationTest, ASecondLaunchInOneProcessStopsAtTheEventBus) {
    Publish("1.0.1", SmallPackage());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());
    auto first = mgr->Operation();
    recorder->Clear();

    StartLaunch();
    EXPECT_TRUE(launch.IsDone());
    EXPECT_FALSE(mgr->loaded);
    EXPECT_EQ(mgr->Operation(), first);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "EventBus is initialized !"));

    // The task form fails the same way.
    mgr->playMode = plat::AssetPlayMode::Host;
    auto task = mgr->LaunchByTask();
    ASSERT_TRUE(task->IsDone());
    EXPECT_TRUE(task->IsFailed());
    EXPECT_NE(task->Error().find("event bus is already initialised"), std::string::npos) << task->Error();
}

TEST_F(PatchOperationTest, LaunchByTaskInEditorSimulateLeavesTheEventBusAndResVerAlone) {
    fs::create_directories(Dir() / "res" / "Simulate" / "MainPkg");
    WriteBytes(Dir() / "res" / "Simulate" / "MainPkg" / "game_entry", "{\"name\":\"game_entry\"}");
    Match("1.0.1");
    mgr->playMode = plat::AssetPlayMode::EditorSimulate;
    auto task = mgr->LaunchByTask();
    EXPECT_EQ(recorder->steps, Steps({0}));
    ASSERT_TRUE(StepUntil([&] { return mgr->Operation()->IsDone(); }));
    // The task completes on a later frame than the operation.
    EXPECT_FALSE(task->IsDone());
    engine->Step(1.0 / 30);
    ASSERT_TRUE(task->IsDone());
    EXPECT_TRUE(task->IsSucceeded()) << task->Error();
    EXPECT_TRUE(mgr->loaded);
    EXPECT_FALSE(plat::EventBus::IsInitialized());
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 7}));
    EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "0.0.0.0");
    EXPECT_EQ(cdn.TotalRequests(), 0);

    // A routine can wait on it.
    bool after = false;
    host->StartRoutine([](std::shared_ptr<qel::ResLaunchTask> t, bool* out) -> plat::Routine {
        co_await t;
        *out = true;
    }(task, &after));
    EXPECT_TRUE(after);
}

TEST_F(PatchOperationTest, LaunchByTaskFailsWhenItsManagerGoesMidway) {
    Match("1.0.1");
    qeltest::Fault hang;
    hang.neverAnswer = true;
    cdn.SetDefaultFault(hang);
    auto task = mgr->LaunchByTask();
    engine->StepFrames(3, 1.0 / 30);
    EXPECT_FALSE(task->IsDone());
    engine->Destroy(launcher);
    engine->StepFrames(3, 1.0 / 30);
    EXPECT_EQ(qel::AppResMgr::Inst(), nullptr);
    ASSERT_TRUE(task->IsDone());
    EXPECT_TRUE(task->IsFailed());
    EXPECT_NE(task->Error().find("AppResMgr"), std::string::npos);
    cdn.Stop();
}

TEST_F(PatchOperationTest, NodesWithoutAnAppResMgrSayWhatIsMissing) {
    engine->Destroy(launcher);
    engine->Step(1.0 / 30);
    Match("1.0.1");
    plat::EventBus::Initialize();
    plat::AssetSystem::Initialize();
    auto op = std::make_shared<qel::PatchOperation>("MainPkg", plat::AssetPlayMode::Host);
    plat::AssetSystem::StartOperation(op);
    EXPECT_EQ(recorder->steps, Steps({0}));
    EXPECT_TRUE(log.Contains(plat::LogType::Error,
                             "FsmInitializePackage: there is no AppResMgr to run the patch step on; the launcher "
                             "scene must hold one AppResMgr component"));
}

TEST_F(PatchOperationTest, NoBridgeCallWithoutAnSdkType) {
    UseSdk();
    qel::SDKHelper::CurrentSDKType = qel::TargetSDKType::None;
    Publish("1.0.1", SmallPackage());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(sdk->Calls().empty()) << sdk->Transcript();
}

TEST(WebDecryptionTest, UnscramblesACopyAndLoadsTheBundle) {
    plat::BundleWriter w;
    ASSERT_TRUE(w.Add("a.txt", "hello"));
    auto zip = w.ToBytes();
    ASSERT_TRUE(zip);
    std::string served = *zip;
    for (char& c : served) c = char(uint8_t(c) ^ qel::FsmInitializePackage::WebDecryption::KEY);
    const std::string before = served;

    qel::FsmInitializePackage::WebDecryption d;
    auto r = d.LoadBundle({"a.bundle", plat::Sha256Hex(served), &served});
    ASSERT_TRUE(r.bundle);
    ASSERT_TRUE(r.bundle->Entry("a.txt"));
    EXPECT_EQ(*r.bundle->Entry("a.txt"), "hello");
    EXPECT_EQ(served, before);  // the manager's bytes are not changed

    // Bytes that were not scrambled with this key load nothing, and say so.
    plat::LogCapture log;
    auto bad = d.LoadBundle({"b.bundle", plat::Sha256Hex(*zip), &*zip});
    EXPECT_FALSE(bad.bundle);
    EXPECT_EQ(log.Count(plat::LogType::Error), 1);
}

}  // namespace
}  // namespace patchtest
