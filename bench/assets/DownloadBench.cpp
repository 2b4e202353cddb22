// Downloader throughput against `curl --parallel --parallel-max 10` on the same
// loopback server and files, in one run: curl's transfer alone and with a SHA-256
// pass over what it wrote, ours (hashing included) in the host's real frame loop at
// 60 fps and with frames back to back. Also peak RSS while a 1 GiB package downloads
// and the cost of checking what is missing with 10,000 cached files.
// Data lives on /dev/shm when there is one (else /tmp) and is removed at the end.
// Leaves out: the process, the version check and the manifest (timed from after the
// manifest update); the disk (a tmpfs); the host's frame rate (60 fps or back to
// back, where the launcher runs at its own rate). curl's time includes a shell and
// its hashing is one serial pass. bench/compare.py measures what a user sees.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/CurlPeer.h"
#include "common/SetUp.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheIndex.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "support/TestCdn.h"

namespace fs = std::filesystem;
using namespace plat;
using Clock = std::chrono::steady_clock;

namespace {

struct Remote : IRemoteServices {
    std::string base;
    explicit Remote(std::string b) : base(std::move(b)) {}
    std::string GetMainUrl(const std::string& f) override { return base + "/" + f; }
    std::string GetFallbackUrl(const std::string& f) override { return base + "/" + f; }
};

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

long RssKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

void FillPseudo(std::string& s, uint64_t seed) {
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    auto* p = reinterpret_cast<uint64_t*>(s.data());
    for (size_t i = 0; i < s.size() / 8; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        p[i] = x;
    }
}

// Writes `count` files of `size` bytes as bundles of version 1.0.0, signed.
void MakePackage(const fs::path& root, const Ed25519KeyPair& key, int count, size_t size) {
    fs::path dir = root / "android" / "1.0.0";
    fs::create_directories(dir);
    PackageManifest m;
    m.package = "MainPkg";
    m.version = "1.0.0";
    std::string data(size, '\0');
    for (int i = 0; i < count; ++i) {
        FillPseudo(data, uint64_t(i) + size);
        char name[32];
        std::snprintf(name, sizeof name, "b%05d.bundle", i);
        std::ofstream(dir / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        m.bundles.push_back({name, int64_t(size), Sha256Hex(data), {{std::string(name) + ".bin", PackageAssetType::Text}}});
    }
    std::string text = m.Serialize();
    qelbench::WriteOrExit(dir / ManifestFileName("MainPkg", "1.0.0"), text);
    qelbench::WriteOrExit(dir / SignatureFileName("MainPkg", "1.0.0"), *Ed25519::Sign(key.privateKeyPem, text));
    qelbench::WriteOrExit(dir / VersionFileName("MainPkg"), "1.0.0\n");
}

bool Step(Engine& e, const std::shared_ptr<AssetOperation>& op) {
    while (!op->IsDone()) e.Step(1.0 / 60);
    return op->Status() == AssetOperationStatus::Succeed;
}

struct Run {
    double seconds = 0;
    double transferSeconds = 0;  // curl: without the hashing pass
    int64_t bytes = 0;
    bool ok = false;
    std::string error;
};

enum class Loop { BackToBack, Fps60 };

// Our downloader, fresh cache: init, manifest, download with 10 at a time.
Run Ours(const fs::path& work, const std::string& url, Loop loop = Loop::BackToBack) {
    Run r;
    fs::remove_all(work / "persist");
    Engine engine;
    Application::SetPersistentDataPath(work / "persist");
    AssetSystem::Initialize();
    auto p = AssetSystem::GetOrCreatePackage("MainPkg");
    auto init = p->InitializeAsync(InitializeParameters::Host(std::make_shared<Remote>(url)));
    auto m = (Step(engine, init), p->UpdatePackageManifestAsync("1.0.0", 60));
    if (!Step(engine, m)) {
        r.error = m->Error();
        AssetSystem::Destroy();
        return r;
    }
    auto d = p->CreateResourceDownloader(10, 3);
    r.bytes = d->TotalDownloadBytes();
    // Timed to the finish callback: the host's last frame still sleeps after it.
    auto t = Clock::now();
    auto end = t;
    d->DownloadFinishCallback = [&end](bool) { end = Clock::now(); };
    d->BeginDownload();
    if (loop == Loop::Fps60) {
        // The host's loop: each frame sleeps to its deadline.
        Application::SetTargetFrameRate(60);
        engine.Run([&] { return !d->IsDone(); });
    } else {
        while (!d->IsDone()) engine.Step(1.0 / 60);
    }
    r.ok = d->Status() == AssetOperationStatus::Succeed;
    r.seconds = std::chrono::duration<double>(end - t).count();
    r.error = d->Error();
    AssetSystem::Destroy();
    return r;
}

// curl with the same concurrency, then SHA-256 of every file it wrote.
Run Curl(const fs::path& work, const std::string& url, const fs::path& dir) {
    auto c = qelbench::RunCurlParallel(work, url, dir);
    Run r;
    r.ok = c.ok;
    r.transferSeconds = c.transferSeconds;
    r.seconds = c.seconds;
    r.bytes = c.bytes;
    return r;
}

void Compare(const char* label, const fs::path& work, const fs::path& pkgRoot, const std::string& url) {
    fs::path dir = pkgRoot / "android" / "1.0.0";
    // Five alternating rounds; the median of each is reported.
    constexpr int kRounds = 5;
    std::vector<Run> cs, fast, fps;
    for (int i = 0; i < kRounds; ++i) {
        cs.push_back(Curl(work, url, dir));
        fast.push_back(Ours(work, url, Loop::BackToBack));
        fps.push_back(Ours(work, url, Loop::Fps60));
    }
    auto median = [](std::vector<Run> v, double Run::*field) {
        std::sort(v.begin(), v.end(), [field](const Run& a, const Run& b) { return a.*field < b.*field; });
        return v[v.size() / 2];
    };
    Run cT = median(cs, &Run::transferSeconds), cH = median(cs, &Run::seconds);
    Run oF = median(fast, &Run::seconds), o60 = median(fps, &Run::seconds);
    auto rate = [](int64_t bytes, double s) { return double(bytes) / 1048576.0 / s; };
    double rT = rate(cT.bytes, cT.transferSeconds), rH = rate(cH.bytes, cH.seconds);
    std::printf("%s (median of %d rounds; ours includes hashing)\n", label, kRounds);
    std::printf("  curl transfer only      %8.1f MiB/s  %.3f s%s\n", rT, cT.transferSeconds, cT.ok ? "" : "  FAILED");
    std::printf("  curl transfer + hash    %8.1f MiB/s  %.3f s\n", rH, cH.seconds);
    for (auto [name, o] : {std::pair<const char*, Run*>{"ours, 60 fps loop", &o60}, {"ours, back to back", &oF}}) {
        double r = rate(o->bytes, o->seconds);
        std::printf("  %-22s  %8.1f MiB/s  %.3f s  ratio %.2f of curl transfer, %.2f of curl + hash%s\n", name, r,
                    o->seconds, r / rT, r / rH, o->ok ? "" : "  FAILED");
        if (!o->ok) std::printf("    ours failed: %s\n", o->error.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool skipBig = argc > 1 && std::string(argv[1]) == "--small";
    std::error_code ec;
    std::string tmpl = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm/qel-assets-bench-XXXXXX"
                           : "/tmp/qel-assets-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path work = tmpl.c_str();
    std::printf("data in %s\n", work.c_str());
    Application::Reset();
    Resources::SetRoot(work / "res");
    auto key = *Ed25519::GenerateKeyPair();
    fs::create_directories(work / "res" / "Keys");
    qelbench::WriteOrExit(work / "res" / "Keys" / "package.pub", key.publicKeyPem);

    qeltest::TestCdn cdn;
    if (!cdn.Start()) {
        std::fprintf(stderr, "test CDN: %s\n", cdn.LastError().c_str());
        return 1;
    }
    std::string url = cdn.BaseUrl() + "/android/1.0.0";

    // (a) 2,000 x 64 KiB
    MakePackage(work / "a", key, 2000, 64 << 10);
    cdn.ServeDirectory(work / "a");
    Compare("2000 x 64 KiB", work, work / "a", url);
    fs::remove_all(work / "a");

    // (b) 20 x 50 MiB, with peak RSS of our download (1000 MiB package).
    if (!skipBig) {
        MakePackage(work / "b", key, 20, 50 << 20);
        cdn.ServeDirectory(work / "b");
        std::ofstream("/proc/self/clear_refs") << "5";  // reset the peak-RSS mark
        long before = RssKb("VmRSS:");
        Compare("20 x 50 MiB", work, work / "b", url);
        std::printf("peak RSS during the 1000 MiB runs: %ld MiB (resident before: %ld MiB)\n",
                    RssKb("VmHWM:") / 1024, before / 1024);
        fs::remove_all(work / "b");
        fs::remove_all(work / "persist");
    }

    // What is missing, with 10,000 cached files (start with a complete cache).
    {
        MakePackage(work / "c", key, 10000, 1024);
        cdn.ServeDirectory(work / "c");
        Run first = Ours(work, url);  // fills the cache (kept)
        Engine engine;
        AssetSystem::Initialize();
        auto p = AssetSystem::GetOrCreatePackage("MainPkg");
        auto t0 = Clock::now();
        auto init = p->InitializeAsync(InitializeParameters::Host(std::make_shared<Remote>(url)));
        Step(engine, init);
        double tInit = Seconds(t0);
        // The cached manifest is active after init; time the missing-files check alone.
        auto t1 = Clock::now();
        auto d = p->CreateResourceDownloader(10, 3);
        double tCheck = Seconds(t1);
        auto t2 = Clock::now();
        int bad = 0;
        for (auto& de : fs::directory_iterator(p->CacheRoot() / "bundles")) bad += Sha256File(de.path()).ok() ? 0 : 1;
        double tHash = Seconds(t2);
        std::printf("10,000 cached files: fill %s; start (index load + stat) %.1f ms; missing check %.1f ms "
                    "(found %d missing); re-hashing all instead %.1f ms\n",
                    first.ok ? "ok" : first.error.c_str(), tInit * 1e3, tCheck * 1e3, d->TotalDownloadCount(),
                    tHash * 1e3);
        (void)bad;
        AssetSystem::Destroy();
    }
    cdn.Stop();
    fs::remove_all(work);
    return 0;
}
