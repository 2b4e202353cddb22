/*
 * Gives the update tests a simulated device and server that share one temporary folder: "cdn" is
 * served over HTTP, "persist" is the device's data and "res" holds the app's own resources. A test
 * publishes bundles, calls Match to set the version the device should fetch, then StartLaunch, and
 * steps the engine until the launch ends or the recorder has seen a given message. The recorder
 * turns patch events into strings, so a whole run can be compared with a list. NewProcess replaces
 * the in-memory objects but keeps the folder, which lets a second launch find what the first one
 * cached.
 */
#pragma once
// The resource update against a real package (signed manifest, zip bundles) served
// by the loopback test CDN, with the real version manager, asset manager, event bus
// and, where a test installs it, the simulated platform SDK.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher_core/SDKHelper.h"
#include "patch/AppResMgr.h"
#include "patch/PatchOperation.h"
#include "patch/events/PatchEventDefine.h"
#include "patch/events/UserEventDefine.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/package/Package.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/messaging/EventBus.h"
#include "platform/net/WebRequest.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"
#include "version/GameVerMgr.h"
#include "support/GameVerMgrTestAccess.h"
#include "support/Globals.h"
#include "support/PackagePublisher.h"

namespace patchtest {

namespace fs = std::filesystem;
using Step = qel::DefPatchStep;
using Bundles = qeltest::BundleContents;  // bundle -> asset -> bytes

// One pair is made at the first call and kept for the whole test run. PublishPackage signs with
// its private half and SetUp installs its public half, so both must come from here or the
// signatures would not match.
inline const plat::Ed25519KeyPair& Keys() {
    static plat::Ed25519KeyPair keys = [] {
        auto k = plat::Ed25519::GenerateKeyPair();
        EXPECT_TRUE(k) << k.error();
        return k ? k.value() : plat::Ed25519KeyPair{};
    }();
    return keys;
}

// Bytes that do not compress, so sizes on the wire are what the test says.
inline std::string Pseudo(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // An xorshift state of zero would stay zero, so seed + 1 keeps seed 0 usable. The same n and
    // seed give the same bytes each time, which lets a test call Pseudo again to get the expected
    // content.
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
    }
    return s;
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are handed to the
    // file before the function returns.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes package "MainPkg" version `v` into `dir` as the resource server serves it:
// the version file, the manifest, its signature and the zip bundles.
inline void PublishPackage(const fs::path& dir, const std::string& v, const Bundles& bundles) {
    auto st = qeltest::PublishPackage(dir, "MainPkg", v, qeltest::TextBundles(bundles), Keys().privateKeyPem);
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(st) << st.error();
}

// What the start panel would see, in order: "step N" and the failure messages.
class Recorder {
public:
    Recorder() {
        using P = qel::PatchEventDefine;
        _group.AddListener<P::PatchStepsChange>([this](auto& m) {
            auto* s = static_cast<P::PatchStepsChange*>(m.get());
            events.push_back("step " + std::to_string(int(s->PatchStep)));
            steps.push_back(int(s->PatchStep));
            // Read while the message is being delivered: a look after the launch could not tell
            // whether the version was set before this step or after it.
            if (s->PatchStep == Step::StartGame) resVerAtStartGame = Launcher::GameVerMgr::Inst().ResVer;
        });
        _group.AddListener<P::InitializeFailed>([this](auto&) { events.push_back("InitializeFailed"); });
        _group.AddListener<P::PackageVersionRequestFailed>(
            [this](auto&) { events.push_back("PackageVersionRequestFailed"); });
        _group.AddListener<P::PackageManifestUpdateFailed>(
            [this](auto&) { events.push_back("PackageManifestUpdateFailed"); });
        _group.AddListener<P::WebFileDownloadFailed>([this](auto& m) {
            auto* f = static_cast<P::WebFileDownloadFailed*>(m.get());
            events.push_back("WebFileDownloadFailed " + f->FileName);
            downloadErrors.push_back(f->Error);
        });
        // Progress goes to its own list and not into events, because the number of these messages
        // varies and would upset exact comparisons of events.
        _group.AddListener<P::DownloadUpdate>([this](auto& m) {
            updates.push_back(*static_cast<P::DownloadUpdate*>(m.get()));
        });
    }
    // Lets a test look at a retry alone. resVerAtStartGame is not cleared and keeps its value
    // until the next StartGame step.
    void Clear() {
        events.clear();
        steps.clear();
        updates.clear();
        downloadErrors.clear();
    }
    // Compares whole strings, so a failed download must be asked for with its file name, as in
    // "WebFileDownloadFailed code.bundle".
    bool Saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

    std::vector<std::string> events;
    std::vector<int> steps;
    std::vector<qel::PatchEventDefine::DownloadUpdate> updates;
    std::vector<std::string> downloadErrors;
    std::string resVerAtStartGame;

private:
    // Declared last, so it is destroyed before the lists its listeners write to. The listeners
    // hold this, so a Recorder must stay at one address.
    plat::EventListenerGroup _group;
};

class PatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        qeltest::ResetGlobals();
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        plat::Application::SetPersistentDataPath(Dir() / "persist");
        plat::Resources::SetRoot(Dir() / "res");
        plat::Settings::Open(Dir() / "persist");
        WriteBytes(Dir() / "res" / "Keys" / "package.pub", Keys().publicKeyPem);
        // If this fails, gtest skips the test body but still runs TearDown, where the pointers not
        // yet set are null and their resets do nothing.
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(Dir() / "cdn");
        engine = std::make_unique<plat::Engine>();
        launcher = engine->CreateObject("Launcher");
        mgr = launcher->AddComponent<qel::AppResMgr>();
        host = launcher->AddComponent<plat::Component>();
        recorder = std::make_unique<Recorder>();
    }
    void TearDown() override {
        recorder.reset();
        plat::AssetSystem::Destroy();
        // The scope was built on a reference to the engine, so it has to go first.
        sdkScope.reset();
        engine.reset();
        cdn.Stop();
        qeltest::ResetGlobals();
    }

    // The app starts again on the same device: same data folder and CDN, a new
    // engine, event bus, asset manager and version manager.
    void NewProcess() {
        // Same order as TearDown, but the CDN with its request counts, the log and the chosen
        // platform stay. The version manager starts empty, so a test calls Match again before
        // launching.
        recorder.reset();
        plat::AssetSystem::Destroy();
        sdkScope.reset();
        engine.reset();
        plat::EventBus::ResetForTests();
        Launcher::GameVerMgr::ResetInstance();
        engine = std::make_unique<plat::Engine>();
        launcher = engine->CreateObject("Launcher");
        mgr = launcher->AddComponent<qel::AppResMgr>();
        host = launcher->AddComponent<plat::Component>();
        recorder = std::make_unique<Recorder>();
        // The SDK object outlives the engine and only its scope is rebuilt, so CallsOf adds up
        // over restarts.
        if (sdk) {
            sdkScope = std::make_unique<plat::JavaBridge::Scope>(*engine, sdk);
        }
    }

    fs::path Dir() const { return tmp.path(); }
    fs::path CacheRoot() const { return Dir() / "persist" / "Packages" / "MainPkg"; }
    fs::path CachedBundle(const std::string& name) const { return CacheRoot() / "bundles" / name; }
    std::string PatchUrl() const { return cdn.BaseUrl() + "/patch"; }
    std::string Folder(const std::string& v) const { return "/patch/android/" + v + "/"; }

    // The version configuration as the version check matched it.
    void Match(const std::string& resVer, const std::string& patchUrl = {}, bool hfClose = false) {
        plat::Json entry = {{"appRange", "1.0-9.0"}, {"download", "dl"},     {"patch", patchUrl.empty() ? PatchUrl() : patchUrl},
                            {"resVer", resVer},      {"serverList", "sl"}, {"sdk", "s"},
                            {"noticeUrl", "n"}};
        if (hfClose) entry["hfClose"] = "1";
        plat::Json doc = plat::Json::object();
        // The entry is filed under the platform name of this moment, so a test that changes the
        // platform does it before calling Match.
        doc[Launcher::GameVerMgr::Inst().GetPlatformName()] = plat::Json::array({entry});
        // App version 1.2 lies within the entry's range 1.0-9.0, so the entry applies.
        Launcher::GameVerMgr::Inst().ReadAppConfigText(R"({"urlServer":"http://{cdnDomain}/c.json","appVer":"1.2"})");
        Launcher::GameVerMgrTestAccess::Parse(Launcher::GameVerMgr::Inst(), doc.dump());
        ASSERT_EQ(Launcher::GameVerMgr::Inst().PatchResVer(), resVer);
    }

    // Publishes `bundles` as version `v` under `folder` ("android", "ios", ...).
    void Publish(const std::string& v, const Bundles& bundles, const std::string& folder = "android") {
        PublishTo(Dir() / "cdn" / "patch" / folder / v, v, bundles);
    }
    // The same layout in any folder (the app's built-in copy: res/Packages/MainPkg).
    void PublishTo(const fs::path& dir, const std::string& v, const Bundles& bundles) {
        PublishPackage(dir, v, bundles);
    }
    std::string BundleBytes(const std::string& v, const std::string& name, const std::string& folder = "android") {
        auto r = plat::ReadFile(Dir() / "cdn" / "patch" / folder / v / name);
        // An unreadable file gives an empty string, not a failure.
        return r ? *r : std::string();
    }

    void UseSdk() {
        auto sdk = plat::SimulatedPlatformSdk::FromJson(R"({"QWSDKType":"Google"})");
        ASSERT_TRUE(sdk) << sdk.error();
        // Kept in the member, which the local of the same name hides, so that NewProcess can
        // install it again.
        this->sdk = sdk.value();
        sdkScope = std::make_unique<plat::JavaBridge::Scope>(*engine, this->sdk);
        qel::SDKHelper::CurrentSDKType = qel::TargetSDKType::Google;
    }

    // The routine runs up to its first wait inside this call, so "step 0" is recorded before any
    // frame is stepped.
    plat::RoutineHandle StartLaunch() { return launch = host->StartRoutine(mgr->Launch()); }

    // Frames with real network I/O between them, bounded.
    bool StepUntil(const std::function<bool()>& done) {
        return qeltest::StepUntil(*engine, done, {.pause = std::chrono::microseconds(300)});
    }
    // Until the recorder saw `event` (bounded).
    bool StepUntilEvent(const std::string& event) {
        return StepUntil([&] { return recorder->Saw(event); });
    }
    // Steps frames, so it is not a plain query. It returns false if the bound is reached first, as
    // when the launch waits for the user to retry.
    bool LaunchDone() { return StepUntil([&] { return launch.IsDone(); }); }

    // Counts since the CDN started, restarts included: four failed tries and one good retry give
    // 5. Folder is fixed to android, so other platforms need their own path.
    int BundleRequests(const std::string& v, const std::string& name) const {
        return cdn.RequestCount(Folder(v) + name);
    }

    // Declared first and so destroyed last: the folder outlasts the CDN and engine that use it.
    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
    std::unique_ptr<plat::Engine> engine;
    // These three raw pointers belong to the current engine; NewProcess replaces them, so a copy
    // taken earlier must not be used after it.
    plat::SceneObject* launcher = nullptr;
    qel::AppResMgr* mgr = nullptr;
    plat::Component* host = nullptr;
    std::unique_ptr<Recorder> recorder;
    std::shared_ptr<plat::SimulatedPlatformSdk> sdk;
    std::unique_ptr<plat::JavaBridge::Scope> sdkScope;
    plat::RoutineHandle launch;
    plat::LogCapture log;
};

// The parentheses of the call keep the commas of the list from splitting the arguments of an
// EXPECT_EQ.
inline std::vector<int> Steps(std::initializer_list<int> s) { return std::vector<int>(s); }

}  // namespace patchtest
