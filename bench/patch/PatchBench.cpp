// The resource update end to end (AppResMgr::Launch: initialise, version, manifest,
// download 10 at a time with every progress message delivered, cache clearing) on a
// fresh device, against `curl --parallel --parallel-max 10` fetching and hashing the
// same files from the same loopback server; then the launch of a device that is
// already up to date. Data lives under /tmp and is removed at the end.
// Leaves out: the process start, the version check and the module load; frames are
// stepped at 60 fps without sleeping; curl's time includes a shell and its hashing
// is one serial pass. bench/compare.py measures the whole program.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "patch/AppResMgr.h"
#include "patch/events/PatchEventDefine.h"
#include "common/CurlPeer.h"
#include "common/SetUp.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/messaging/EventBus.h"
#include "support/TestCdn.h"
#include "version/GameVerMgr.h"
#include "support/GameVerMgrTestAccess.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

void FillPseudo(std::string& s, uint64_t seed) {
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&s[i], &x, 8);
    }
}

// `count` bundles of `size` bytes as version 1.0.0 under root/patch/android/1.0.0.
fs::path MakePackage(const fs::path& root, const plat::Ed25519KeyPair& key, int count, size_t size) {
    fs::path dir = root / "patch" / "android" / "1.0.0";
    fs::create_directories(dir);
    plat::PackageManifest m;
    m.package = "MainPkg";
    m.version = "1.0.0";
    std::string data(size, '\0');
    for (int i = 0; i < count; ++i) {
        FillPseudo(data, uint64_t(i) * 7 + size);
        char name[32];
        std::snprintf(name, sizeof name, "b%05d.bundle", i);
        std::ofstream(dir / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        m.bundles.push_back({name, int64_t(size), plat::Sha256Hex(data), {{std::string(name) + ".bin", plat::PackageAssetType::Text}}});
    }
    std::string text = m.Serialize();
    qelbench::WriteOrExit(dir / plat::ManifestFileName("MainPkg", "1.0.0"), text);
    qelbench::WriteOrExit(dir / plat::SignatureFileName("MainPkg", "1.0.0"), *plat::Ed25519::Sign(key.privateKeyPem, text));
    qelbench::WriteOrExit(dir / plat::VersionFileName("MainPkg"), "1.0.0\n");
    return dir;
}

struct Run {
    double seconds = 0;
    bool ok = false;
    int progressMessages = 0;
    std::vector<int> steps;
};

// One launch in a fresh engine, event bus and asset manager (the cache is kept).
Run Launch(const fs::path& work, const std::string& patchUrl) {
    Run r;
    plat::EventBus::ResetForTests();
    Launcher::GameVerMgr::ResetInstance();
    Launcher::GameVerMgr::Inst().ReadAppConfigText(R"({"urlServer":"u","appVer":"1.0.0"})");
    plat::Json doc = {{"Android", plat::Json::array({plat::Json{{"appRange", "1.0-9.0"}, {"download", "d"},
                                                                {"patch", patchUrl}, {"resVer", "1.0.0"},
                                                                {"serverList", "s"}, {"sdk", "s"},
                                                                {"noticeUrl", "n"}}})}};
    Launcher::GameVerMgrTestAccess::Parse(Launcher::GameVerMgr::Inst(), doc.dump());
    plat::Application::SetPersistentDataPath(work / "persist");
    {
        plat::Engine engine;
        auto* obj = engine.CreateObject("Launcher");
        auto* mgr = obj->AddComponent<qel::AppResMgr>();
        plat::EventListenerGroup listen;
        listen.AddListener<qel::PatchEventDefine::DownloadUpdate>([&](auto&) { ++r.progressMessages; });
        listen.AddListener<qel::PatchEventDefine::PatchStepsChange>([&](auto& m) {
            r.steps.push_back(int(static_cast<qel::PatchEventDefine::PatchStepsChange*>(m.get())->PatchStep));
        });
        auto t = Clock::now();
        auto h = obj->AddComponent<plat::Component>()->StartRoutine(mgr->Launch());
        while (!h.IsDone() && Seconds(t) < 300) engine.Step(1.0 / 60);
        r.seconds = Seconds(t);
        r.ok = h.IsDone() && mgr->loaded;
        plat::AssetSystem::Destroy();
    }
    return r;
}

double Curl(const fs::path& work, const std::string& url, const fs::path& dir, bool& ok) {
    auto c = qelbench::RunCurlParallel(work, url, dir);
    ok = c.ok;
    return c.seconds;
}

void Case(const char* label, const fs::path& work, const plat::Ed25519KeyPair& key, qeltest::TestCdn& cdn, int count,
          size_t size) {
    fs::remove_all(work / "cdn");
    fs::path dir = MakePackage(work / "cdn", key, count, size);
    cdn.ServeDirectory(work / "cdn");
    std::string patchUrl = cdn.BaseUrl() + "/patch";
    std::vector<double> ours, curl, again;
    bool allOk = true;
    Run last;
    for (int i = 0; i < 3; ++i) {
        bool cok = false;
        curl.push_back(Curl(work, patchUrl + "/android/1.0.0", dir, cok));
        fs::remove_all(work / "persist");
        last = Launch(work, patchUrl);
        ours.push_back(last.seconds);
        Run up = Launch(work, patchUrl);  // the same device, now complete
        again.push_back(up.seconds);
        allOk = allOk && cok && last.ok && up.ok && up.steps == std::vector<int>{0, 1, 2, 3, 7};
    }
    for (auto* v : {&ours, &curl, &again}) std::sort(v->begin(), v->end());
    double mib = double(count) * double(size) / 1048576.0;
    std::printf("%-16s update %.3f s (%.1f MiB/s, %d progress messages)  curl+hash %.3f s (%.1f MiB/s)  ratio %.2f"
                "  up-to-date launch %.1f ms%s\n",
                label, ours[1], mib / ours[1], last.progressMessages, curl[1], mib / curl[1], curl[1] / ours[1],
                again[1] * 1e3, allOk ? "" : "  (A RUN FAILED)");
    std::fflush(stdout);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/qel-patch-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path work = tmpl;
    plat::Application::Reset();
    plat::Application::SetPlatform(plat::RuntimePlatform::Android);
    plat::Resources::SetRoot(work / "res");
    auto key = *plat::Ed25519::GenerateKeyPair();
    fs::create_directories(work / "res" / "Keys");
    qelbench::WriteOrExit(work / "res" / "Keys" / "package.pub", key.publicKeyPem);
    qeltest::TestCdn cdn;
    if (!cdn.Start()) {
        std::fprintf(stderr, "test CDN: %s\n", cdn.LastError().c_str());
        return 1;
    }
    std::printf("ratio = curl time / our time (above 1: faster than curl)\n");
    Case("2000 x 64 KiB", work, key, cdn, 2000, 64 << 10);
    Case("40 x 5 MiB", work, key, cdn, 40, 5 << 20);
    cdn.Stop();
    fs::remove_all(work);
    return 0;
}
