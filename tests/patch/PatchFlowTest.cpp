// The update of "MainPkg" end to end: the eight nodes against a signed package on the
// loopback CDN, as a fresh device, a device that has the package, an update to the
// next version, and the retries the start panel's boxes lead to.
#include <algorithm>
#include <cctype>

#include "PatchFixture.h"

namespace patchtest {
namespace {

using P = qel::PatchEventDefine;
using U = qel::UserEventDefine;

Bundles ThreeBundles() {
    return {{"code.bundle", {{"Qel.Common.dll", Pseudo(120'000, 1)}}},
            {"config.bundle", {{"Qel.Config.dll", Pseudo(80'000, 2)}}},
            {"entry.bundle", {{"game_entry", "{\"name\":\"game_entry\"}"}}}};
}

class PatchFlowTest : public PatchTest {};

TEST_F(PatchFlowTest, FreshDeviceDownloadsEveryFileThroughAllEightSteps) {
    UseSdk();
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");

    StartLaunch();
    // The first node has announced itself before the launch first gave up control.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"step 0"});
    EXPECT_FALSE(mgr->loaded);
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);

    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(recorder->events.size(), 8u) << ::testing::PrintToString(recorder->events);
    EXPECT_TRUE(mgr->loaded);
    EXPECT_EQ(mgr->playMode, plat::AssetPlayMode::Host);
    EXPECT_EQ(mgr->Operation()->Status(), plat::AssetOperationStatus::Succeed);
    EXPECT_EQ(mgr->Operation()->Steps(), qel::PatchOperation::ESteps::Done);
    // The version is recorded before the last step reaches its listeners.
    EXPECT_EQ(recorder->resVerAtStartGame, "1.0.1");
    EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.1");
    ASSERT_EQ(plat::AssetSystem::GetDefaultPackage(), plat::AssetSystem::GetPackage("MainPkg"));

    for (auto& name : {"code.bundle", "config.bundle", "entry.bundle"}) {
        EXPECT_EQ(BundleRequests("1.0.1", name), 1) << name;
        EXPECT_EQ(plat::ReadFile(CachedBundle(name)).value(), BundleBytes("1.0.1", name)) << name;
    }
    // The version file is asked for with a time mark, so no cache answers it.
    auto requests = cdn.RequestLog();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].rfind(Folder("1.0.1") + "MainPkg.version?t=", 0), 0u) << requests[0];

    // Progress: the last record has every file and byte.
    ASSERT_FALSE(recorder->updates.empty());
    auto& last = recorder->updates.back();
    EXPECT_EQ(last.TotalDownloadCount, 3);
    EXPECT_EQ(last.CurrentDownloadCount, 3);
    EXPECT_EQ(last.CurrentDownloadSizeBytes, last.TotalDownloadSizeBytes);
    int64_t total = 0;
    for (auto& name : {"code.bundle", "config.bundle", "entry.bundle"}) total += BundleBytes("1.0.1", name).size();
    EXPECT_EQ(last.TotalDownloadSizeBytes, total);

    // The SDK hears of the download once, with its time in whole milliseconds.
    ASSERT_EQ(sdk->CallsOf("UpdateGameBegin").size(), 1u);
    auto ends = sdk->CallsOf("UpdateGameE");
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_EQ(ends[0].args.size(), 1u);
    const std::string& ms = ends[0].args[0];
    EXPECT_FALSE(ms.empty());
    EXPECT_TRUE(std::all_of(ms.begin(), ms.end(), [](char c) { return std::isdigit((unsigned char)c); })) << ms;

    // The package serves its assets as the default package.
    auto handle = plat::AssetSystem::LoadAssetAsync("Qel.Config.dll", plat::AssetType::Text);
    ASSERT_TRUE(StepUntil([&] { return handle->IsDone(); }));
    ASSERT_EQ(handle->Status(), plat::AssetOperationStatus::Succeed) << handle->Error();
    EXPECT_EQ(handle->GetTextAsset()->Bytes(), Pseudo(80'000, 2));
}

TEST_F(PatchFlowTest, DeviceThatHasThePackageSendsSteps0To3Then7AndFetchesNoBundle) {
    UseSdk();
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());
    int requestsBefore = cdn.TotalRequests();
    auto cached = fs::last_write_time(CachedBundle("code.bundle"));

    NewProcess();
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 7}));
    EXPECT_EQ(recorder->resVerAtStartGame, "1.0.1");
    // Only the version file was asked for: the stored manifest is of that version.
    EXPECT_EQ(cdn.TotalRequests() - requestsBefore, 1);
    for (auto& name : {"code.bundle", "config.bundle", "entry.bundle"}) EXPECT_EQ(BundleRequests("1.0.1", name), 1);
    EXPECT_EQ(fs::last_write_time(CachedBundle("code.bundle")), cached);
    EXPECT_EQ(sdk->CallsOf("UpdateGameBegin").size(), 1u);  // the first run's only
    EXPECT_EQ(sdk->CallsOf("UpdateGameE").size(), 1u);
}

TEST_F(PatchFlowTest, UpdateToTheNextVersionFetchesOnlyChangedBundlesAndClearsTheOldOnes) {
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());

    Bundles next = ThreeBundles();
    next["config.bundle"] = {{"Qel.Config.dll", Pseudo(90'000, 7)}};  // changed
    next.erase("entry.bundle");                                        // gone
    next["entry2.bundle"] = {{"game_entry", "{\"name\":\"game_entry\",\"v\":2}"}};  // new
    Publish("1.0.2", next);

    NewProcess();
    Match("1.0.2");
    StartLaunch();
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.2");

    EXPECT_EQ(BundleRequests("1.0.2", "code.bundle"), 0);  // same bytes: kept
    EXPECT_EQ(BundleRequests("1.0.2", "config.bundle"), 1);
    EXPECT_EQ(BundleRequests("1.0.2", "entry2.bundle"), 1);
    ASSERT_FALSE(recorder->updates.empty());
    EXPECT_EQ(recorder->updates.back().TotalDownloadCount, 2);

    EXPECT_TRUE(fs::exists(CachedBundle("code.bundle")));
    EXPECT_EQ(plat::ReadFile(CachedBundle("config.bundle")).value(), BundleBytes("1.0.2", "config.bundle"));
    EXPECT_TRUE(fs::exists(CachedBundle("entry2.bundle")));
    EXPECT_FALSE(fs::exists(CachedBundle("entry.bundle")));  // cleared in mode 1
}

// A version built again in place keeps its name: the version file's manifest hash
// tells a device holding the earlier build to fetch the new manifest and what changed.
TEST_F(PatchFlowTest, VersionRebuiltInPlaceHealsAtTheNextStartFetchingOnlyWhatChanged) {
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone());

    Bundles rebuilt = ThreeBundles();
    rebuilt["config.bundle"] = {{"Qel.Config.dll", Pseudo(80'000, 9)}};  // changed
    rebuilt["extra.bundle"] = {{"Qel.Extra.dll", Pseudo(5'000, 3)}};     // the first build lacked it
    Publish("1.0.1", rebuilt);
    const std::string manifest = Folder("1.0.1") + "MainPkg_1.0.1.json";
    ASSERT_EQ(cdn.RequestCount(manifest), 1);

    NewProcess();
    Match("1.0.1");
    StartLaunch();
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.1");
    EXPECT_EQ(cdn.RequestCount(manifest), 2);
    EXPECT_EQ(BundleRequests("1.0.1", "code.bundle"), 1);  // unchanged: kept
    EXPECT_EQ(BundleRequests("1.0.1", "entry.bundle"), 1);
    EXPECT_EQ(BundleRequests("1.0.1", "config.bundle"), 2);
    EXPECT_EQ(BundleRequests("1.0.1", "extra.bundle"), 1);
    auto handle = plat::AssetSystem::LoadAssetAsync("Qel.Config.dll", plat::AssetType::Text);
    ASSERT_TRUE(StepUntil([&] { return handle->IsDone(); }));
    ASSERT_EQ(handle->Status(), plat::AssetOperationStatus::Succeed) << handle->Error();
    EXPECT_EQ(handle->GetTextAsset()->Bytes(), Pseudo(80'000, 9));

    // Healed, the next start is up to date again: the version file alone is asked for.
    // So it is with a one-line version file of an older build, which names no hash.
    for (bool oneLine : {false, true}) {
        SCOPED_TRACE(oneLine);
        if (oneLine) WriteBytes(Dir() / "cdn" / "patch" / "android" / "1.0.1" / "MainPkg.version", "1.0.1\n");
        int before = cdn.TotalRequests();
        NewProcess();
        Match("1.0.1");
        StartLaunch();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 7}));
        EXPECT_EQ(cdn.TotalRequests() - before, 1);
    }
}

// The server may roll a version back; the device says so, once, from and to.
TEST_F(PatchFlowTest, ARollbackIsSaidInOneLineFromAndTo) {
    Publish("1.0.0", ThreeBundles());
    Bundles next = ThreeBundles();
    next["config.bundle"] = {{"Qel.Config.dll", Pseudo(80'000, 8)}};
    Publish("1.0.1", next);
    struct Case {
        const char* resVer;
        int lines;  // naming the rollback
    } cases[] = {{"1.0.0", 0}, {"1.0.1", 0}, {"1.0.1", 0}, {"1.0.0", 1}, {"1.0.1", 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.resVer);
        NewProcess();
        log.Clear();
        Match(c.resVer);
        StartLaunch();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, c.resVer);
        int lines = 0;
        for (auto& l : log.Lines())
            if (l.message.find("goes back") != std::string::npos) {
                ++lines;
                EXPECT_EQ(l.type, plat::LogType::Warning);
                EXPECT_NE(l.message.find("from 1.0.1 to 1.0.0"), std::string::npos) << l.message;
            }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(PatchFlowTest, FailedDownloadRetriedFromTheBoxFetchesOnlyWhatIsMissing) {
    UseSdk();
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    // The other two finish while this one fails slowly on every attempt.
    qeltest::Fault fault;
    fault.status = 500;
    fault.delaySeconds = 0.05;
    cdn.SetFault(Folder("1.0.1") + "config.bundle", fault);

    StartLaunch();
    ASSERT_TRUE(StepUntilEvent("WebFileDownloadFailed config.bundle"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"step 0", "step 1", "step 2", "step 3", "step 4",
                                                           "WebFileDownloadFailed config.bundle"}));
    EXPECT_EQ(BundleRequests("1.0.1", "config.bundle"), 4);  // one try and three more
    ASSERT_EQ(recorder->downloadErrors.size(), 1u);
    EXPECT_NE(recorder->downloadErrors[0].find("config.bundle"), std::string::npos) << recorder->downloadErrors[0];
    EXPECT_NE(recorder->downloadErrors[0].find("500"), std::string::npos) << recorder->downloadErrors[0];
    // The machine waits in the download node; the launch waits with it.
    engine->StepFrames(10, 1.0 / 30);
    EXPECT_FALSE(launch.IsDone());
    EXPECT_EQ(recorder->events.size(), 6u);
    EXPECT_FALSE(fs::exists(CachedBundle("config.bundle")));
    EXPECT_EQ(sdk->CallsOf("UpdateGameE").size(), 0u);

    cdn.ClearFaults();
    recorder->Clear();
    U::UserTryDownloadWebFiles::SendEventMessage();
    // A new downloader first, then the download node again.
    EXPECT_EQ(recorder->steps, Steps({3, 4}));
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({3, 4, 5, 6, 7}));
    EXPECT_EQ(BundleRequests("1.0.1", "config.bundle"), 5);
    EXPECT_EQ(BundleRequests("1.0.1", "code.bundle"), 1);
    EXPECT_EQ(BundleRequests("1.0.1", "entry.bundle"), 1);
    ASSERT_FALSE(recorder->updates.empty());
    EXPECT_EQ(recorder->updates.back().TotalDownloadCount, 1);
    EXPECT_EQ(sdk->CallsOf("UpdateGameBegin").size(), 2u);  // every attempt
    EXPECT_EQ(sdk->CallsOf("UpdateGameE").size(), 1u);      // the one that succeeded
}

TEST_F(PatchFlowTest, VersionFileAnswering500IsRetriedByTheUser) {
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    qeltest::Fault fault;
    fault.status = 500;
    fault.times = 1;  // the one address: the fallback is the same, so it is not asked again
    cdn.SetFault(Folder("1.0.1") + "MainPkg.version", fault);

    StartLaunch();
    ASSERT_TRUE(StepUntilEvent("PackageVersionRequestFailed"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"step 0", "step 1", "PackageVersionRequestFailed"}));
    auto warnings = log.Messages(plat::LogType::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().find("HTTP 500"), std::string::npos) << warnings.back();
    EXPECT_NE(warnings.back().find("MainPkg.version"), std::string::npos) << warnings.back();

    recorder->Clear();
    U::UserTryRequestPackageVersion::SendEventMessage();
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({1, 2, 3, 4, 5, 6, 7}));
}

// A bundle that arrives damaged in any way is never cached, the user gets the box,
// the reason is logged, and the retry (once the server is fixed) completes.
TEST_F(PatchFlowTest, DamagedBundlesAreRejectedAndTheCacheStaysUsable) {
    Publish("1.0.1", ThreeBundles());
    const std::string good = BundleBytes("1.0.1", "code.bundle");
    struct Case {
        const char* name;
        qeltest::Fault fault;
        std::string body;    // served instead of the file when not empty
        const char* reason;  // in the error the box and the log carry
    };
    auto f = [](auto set) {
        qeltest::Fault x;
        set(x);
        return x;
    };
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x20;
    Case cases[] = {
        {"tampered byte", {}, tampered, "SHA-256"},
        {"longer than the manifest says", {}, good + "trailing", "code.bundle"},
        {"shorter than the manifest says", {}, good.substr(0, good.size() - 10), "bytes where the signed manifest says"},
        {"connection reset mid-file", f([](auto& x) { x.truncateAfterBytes = 5000; }), "", "code.bundle"},
        {"reset before answering", f([](auto& x) { x.resetConnection = true; }), "", "code.bundle"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        fs::remove_all(CacheRoot());
        cdn.ClearFaults();
        Match("1.0.1");
        const std::string path = Folder("1.0.1") + "code.bundle";
        if (c.body.empty()) cdn.SetFault(path, c.fault);
        else cdn.SetFile(path, c.body);
        int before = BundleRequests("1.0.1", "code.bundle");
        log.Clear();

        StartLaunch();
        ASSERT_TRUE(StepUntilEvent("WebFileDownloadFailed code.bundle"));
        // One try and three more; the HTTP client itself re-sends once on a connection
        // that was reset before any answer.
        int attempts = BundleRequests("1.0.1", "code.bundle") - before;
        if (c.fault.resetConnection) EXPECT_GE(attempts, 4);
        else EXPECT_EQ(attempts, 4);
        ASSERT_EQ(recorder->downloadErrors.size(), 1u);
        EXPECT_NE(recorder->downloadErrors[0].find(c.reason), std::string::npos) << recorder->downloadErrors[0];
        auto warnings = log.Messages(plat::LogType::Warning);
        // Each failed attempt is logged with the file and what was wrong with it.
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](auto& w) {
            return w.find("code.bundle") != std::string::npos && w.find(c.reason) != std::string::npos;
        })) << ::testing::PrintToString(warnings);
        EXPECT_FALSE(fs::exists(CachedBundle("code.bundle")));
        // A refused file is removed on the HTTP thread: wait for that, not for a fixed
        // time. Bytes cut off on the connection are kept for the retry to continue.
        if (c.fault.truncateAfterBytes < 0) {
            EXPECT_TRUE(qeltest::WaitUntil([&] { return fs::is_empty(CacheRoot() / "tmp"); }, std::chrono::seconds(5)))
                << "a refused transfer was left behind";
        } else {
            EXPECT_EQ(fs::file_size(CacheRoot() / "tmp" / "code.bundle.part"), 4u * 5000u);
        }

        cdn.ClearFaults();
        cdn.RemoveFile(path);
        U::UserTryDownloadWebFiles::SendEventMessage();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->steps.back(), 7);
        EXPECT_EQ(plat::ReadFile(CachedBundle("code.bundle")).value(), good);
        if (c.fault.truncateAfterBytes >= 0) {
            EXPECT_EQ(cdn.RangeStarts(path).back(), 4 * 5000);
        }
    }
}

// Bad answers before the download: each reaches the user as its failure message,
// the warning says why, and the user's retry completes once the server is right.
TEST_F(PatchFlowTest, BadServerAnswersGiveTheirFailureAndRetryCompletes) {
    struct Case {
        const char* name;
        std::string file;       // replaced on the server
        std::string body;       // with this
        std::string failure;    // message the user gets
        std::string reason;     // in the warning
        std::function<void()> retry;
        std::vector<int> stepsAfterRetry;
    };
    Publish("1.0.1", ThreeBundles());
    std::string manifest = BundleBytes("1.0.1", "MainPkg_1.0.1.json");
    std::string forged = manifest;
    forged.replace(forged.find("entry.bundle"), 12, "entrx.bundle");
    Case cases[] = {
        {"garbage for the version", "MainPkg.version", "<html>oops</html>", "PackageVersionRequestFailed",
         "not a valid version", [] { U::UserTryRequestPackageVersion::SendEventMessage(); },
         {1, 2, 3, 4, 5, 6, 7}},
        {"manifest whose signature fails", "MainPkg_1.0.1.json", forged, "PackageManifestUpdateFailed", "signature",
         [] { U::UserTryUpdatePackageManifest::SendEventMessage(); }, {2, 3, 4, 5, 6, 7}},
        {"signature of another manifest", "MainPkg_1.0.1.json.sig", std::string(64, 'x'),
         "PackageManifestUpdateFailed", "signature", [] { U::UserTryUpdatePackageManifest::SendEventMessage(); },
         {2, 3, 4, 5, 6, 7}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        fs::remove_all(CacheRoot());
        Match("1.0.1");
        cdn.SetFile(Folder("1.0.1") + c.file, c.body);
        log.Clear();

        StartLaunch();
        ASSERT_TRUE(StepUntilEvent(c.failure)) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->events.back(), c.failure);
        auto warnings = log.Messages(plat::LogType::Warning);
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().find(c.reason), std::string::npos) << warnings.back();
        EXPECT_FALSE(fs::exists(CachedBundle("code.bundle")));

        cdn.RemoveFile(Folder("1.0.1") + c.file);
        recorder->Clear();
        c.retry();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->steps, c.stepsAfterRetry);
    }
}

TEST_F(PatchFlowTest, FailedManifestUpdateRetriesTheSameVersionWithoutANewVersionRequest) {
    Publish("1.0.1", ThreeBundles());
    Match("1.0.1");
    qeltest::Fault fault;
    fault.status = 503;
    fault.times = 1;
    cdn.SetFault(Folder("1.0.1") + "MainPkg_1.0.1.json", fault);
    StartLaunch();
    ASSERT_TRUE(StepUntilEvent("PackageManifestUpdateFailed"));
    int versionRequests = cdn.RequestCount(Folder("1.0.1") + "MainPkg.version");

    recorder->Clear();
    U::UserTryUpdatePackageManifest::SendEventMessage();
    ASSERT_TRUE(LaunchDone());
    EXPECT_EQ(recorder->steps, Steps({2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cdn.RequestCount(Folder("1.0.1") + "MainPkg.version"), versionRequests);
}

TEST_F(PatchFlowTest, DiskWriteFailuresReachTheUserAndTheCacheRecovers) {
    Publish("1.0.1", ThreeBundles());

    // A file where the package's cache folder should be: the initialisation fails.
    {
        NewProcess();
        Match("1.0.1");
        WriteBytes(CacheRoot(), "not a folder");
        StartLaunch();
        ASSERT_TRUE(StepUntilEvent("InitializeFailed"));
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"step 0", "InitializeFailed"}));
        auto warnings = log.Messages(plat::LogType::Warning);
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().find(CacheRoot().string()), std::string::npos) << warnings.back();

        fs::remove(CacheRoot());
        recorder->Clear();
        U::UserTryInitialize::SendEventMessage();
        EXPECT_EQ(recorder->steps, Steps({0}));  // entered again at once
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    }

    // A file where the transfer folder should be: every download fails to write.
    {
        Publish("1.0.2", {{"more.bundle", {{"x", Pseudo(3000, 9)}}}});
        NewProcess();
        Match("1.0.2");
        StartLaunch();
        // Once the package is initialised, the transfer folder becomes a file.
        ASSERT_TRUE(StepUntil([&] { return recorder->Saw("step 2"); }));
        fs::remove_all(CacheRoot() / "tmp");
        WriteBytes(CacheRoot() / "tmp", "not a folder");
        ASSERT_TRUE(StepUntilEvent("WebFileDownloadFailed more.bundle"));
        ASSERT_EQ(recorder->downloadErrors.size(), 1u);
        EXPECT_NE(recorder->downloadErrors[0].find("more.bundle"), std::string::npos);

        fs::remove(CacheRoot() / "tmp");
        fs::create_directories(CacheRoot() / "tmp");
        U::UserTryDownloadWebFiles::SendEventMessage();
        ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(plat::ReadFile(CachedBundle("more.bundle")).value(), BundleBytes("1.0.2", "more.bundle"));
        EXPECT_FALSE(fs::exists(CachedBundle("code.bundle")));  // no longer used: cleared
    }
}

TEST_F(PatchFlowTest, AtMostTenFilesDownloadAtOnce) {
    Bundles many;
    for (int i = 0; i < 25; ++i) many["b" + std::to_string(100 + i) + ".bundle"] = {{"a" + std::to_string(i), Pseudo(2000, i)}};
    Publish("1.0.1", many);
    Match("1.0.1");
    qeltest::Fault slow;
    slow.delaySeconds = 0.1;
    cdn.SetDefaultFault(slow);
    StartLaunch();
    ASSERT_TRUE(StepUntil([&] { return recorder->Saw("step 4"); }));
    auto* slot = mgr->Operation()->Machine().Blackboard<std::shared_ptr<plat::ResourceDownloaderOperation>>("Downloader");
    ASSERT_TRUE(slot && *slot);
    auto downloader = *slot;
    ASSERT_TRUE(LaunchDone());
    EXPECT_EQ(downloader->PeakConcurrency(), 10);
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(PatchFlowTest, FileAddressesArePatchUrlPlatformFolderVersionAndName) {
    struct Case {
        plat::RuntimePlatform platform;
        std::string patchSuffix;  // appended to the CDN's base URL
        std::string expectedPrefix;
    } cases[] = {
        {plat::RuntimePlatform::Android, "/patch", "/patch/android/2.3.4/"},
        {plat::RuntimePlatform::IPhonePlayer, "/patch", "/patch/ios/2.3.4/"},
        {plat::RuntimePlatform::WebGLPlayer, "/patch", "/patch/webgl/2.3.4/"},
        {plat::RuntimePlatform::WindowsPlayer, "/patch", "/patch/pc/2.3.4/"},
        {plat::RuntimePlatform::LinuxPlayer, "/patch", "/patch/pc/2.3.4/"},
        // No separator is removed: a patch URL ending in "/" gives "//".
        {plat::RuntimePlatform::Android, "/patch/", "/patch//android/2.3.4/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expectedPrefix + " " + plat::RuntimePlatformName(c.platform));
        NewProcess();
        plat::Application::SetPlatform(c.platform);
        Match("2.3.4", cdn.BaseUrl() + c.patchSuffix);
        int before = int(cdn.RequestLog().size());
        StartLaunch();
        ASSERT_TRUE(StepUntilEvent("PackageVersionRequestFailed"));  // nothing is published
        auto logLines = cdn.RequestLog();
        ASSERT_EQ(int(logLines.size()) - before, 1);  // main and fallback are the same address, asked once
        for (int i = before; i < int(logLines.size()); ++i)
            EXPECT_EQ(logLines[i].rfind(c.expectedPrefix + "MainPkg.version?t=", 0), 0u) << logLines[i];
    }
}

TEST_F(PatchFlowTest, IPhoneDeviceUpdatesFromTheIosFolder) {
    plat::Application::SetPlatform(plat::RuntimePlatform::IPhonePlayer);
    Publish("2.3.4", ThreeBundles(), "ios");
    Match("2.3.4");
    StartLaunch();
    ASSERT_TRUE(LaunchDone()) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->steps, Steps({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cdn.RequestCount("/patch/ios/2.3.4/code.bundle"), 1);
}

}  // namespace
}  // namespace patchtest
