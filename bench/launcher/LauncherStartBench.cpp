// Time from process start to the game's take-over ("game_entry" running), with a
// complete cache and with a 200 MiB package to download, each beside
// `curl --parallel --parallel-max 10` fetching the same files from the same
// loopback server in the same run; peak memory (max RSS) of both.
// Leaves out: a real HTTP server (the test CDN serves, from a temporary folder), the
// peer that hashes what it fetched, and alternation (each run of ours is followed
// by curl's). Max RSS comes from wait4, which carries this process's peak into the
// child: small figures read high. bench/compare.py is the honest comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/assets/package/Package.h"
#include "support/TestCdn.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct RunResult {
    double seconds = -1;  // to the marker (or to the exit without a marker)
    double maxRssMiB = 0;
    int exitCode = -1;
};

// Runs `argv`; the time is taken when `marker` appears on stderr (empty: at exit).
RunResult Run(std::vector<std::string> argv, const std::string& marker) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC)) return {};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(err[1], 2);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    ::close(err[1]);
    RunResult r;
    std::string seen;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        if (!marker.empty() && r.seconds < 0) {
            seen.append(buf, size_t(n));
            if (seen.find(marker) != std::string::npos)
                r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    ::close(err[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (marker.empty()) r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssMiB = double(ru.ru_maxrss) / 1024.0;
    return r;
}

// A server root with the sample package plus `extraMiB` of incompressible data in
// 10 MiB assets, signed with a key of this run; resources with its public key.
struct Setup {
    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
    fs::path res, data;

    explicit Setup(int extraMiB) {
        auto keys = plat::Ed25519::GenerateKeyPair();
        if (!keys) throw std::runtime_error(keys.error());
        fs::path in = tmp.path() / "in";
        fs::copy(QEL_SAMPLE_INPUT, in, fs::copy_options::recursive);
        std::mt19937_64 rng(7);
        for (int i = 0; i < extraMiB / 10; ++i) {
            std::string bytes(10u << 20, '\0');
            for (size_t k = 0; k + 8 <= bytes.size(); k += 8) {
                uint64_t v = rng();
                std::memcpy(&bytes[k], &v, 8);
            }
            fs::create_directories(in / "Blobs");
            std::ofstream(in / "Blobs" / ("blob" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
        }
        plat::PackageBuildOptions o;
        o.input = in;
        o.outRoot = tmp.path() / "cdn" / "patch";
        o.platform = "android";
        o.version = QEL_SAMPLE_RES_VERSION;
        o.privateKeyPem = keys->privateKeyPem;
        o.grouping = plat::BundleGrouping::File;
        o.objectAssets = {"game_entry"};
        if (auto b = plat::BuildPackage(o); !b) throw std::runtime_error(b.error());
        fs::create_directories(tmp.path() / "cdn" / "cfg");
        fs::copy_file(fs::path(QEL_SAMPLE_CDN) / "cfg" / "server-cfg-qel.json",
                      tmp.path() / "cdn" / "cfg" / "server-cfg-qel.json");
        res = tmp.path() / "res";
        fs::copy(QEL_RESOURCE_DIR, res, fs::copy_options::recursive);
        std::ofstream(res / "Keys" / "package.pub", std::ios::trunc) << keys->publicKeyPem;
        data = tmp.path() / "data";
        if (!cdn.Start()) throw std::runtime_error(cdn.LastError());
        cdn.ServeDirectory(tmp.path() / "cdn");
    }

    std::vector<std::string> Launcher() const {
        return {QEL_LAUNCHER_EXE, "--config", cdn.BaseUrl() + "/cfg/server-cfg-qel.json", "--cdn",
                cdn.Host() + ":" + std::to_string(cdn.Port()), "--data-dir", data.string(), "--resources",
                res.string(), "--language", "en", "--platform", "android"};
    }
    // curl for the files the launcher asked for (log entries from `from` on).
    std::vector<std::string> Curl(size_t from) const {
        std::vector<std::string> a{"curl", "--parallel", "--parallel-max", "10", "-s", "--fail"};
        auto log = cdn.RequestLog();
        fs::path out = tmp.path() / "curl";
        fs::remove_all(out);
        fs::create_directories(out);
        for (size_t i = from; i < log.size(); ++i) {
            std::string path = log[i].substr(0, log[i].find('?'));
            a.push_back(cdn.BaseUrl() + path);
            a.push_back("-o");
            a.push_back((out / std::to_string(i)).string());
        }
        return a;
    }
};

constexpr const char* kTakeOver = "[game] the game has taken over";

void Report(benchmark::State& state, const std::vector<RunResult>& app, const std::vector<RunResult>& curl,
            const char* what) {
    double a = 0, c = 0, am = 0, cm = 0;
    for (auto& r : app) a += r.seconds, am = std::max(am, r.maxRssMiB);
    for (auto& r : curl) c += r.seconds, cm = std::max(cm, r.maxRssMiB);
    a /= double(app.size());
    c /= double(curl.size());
    state.counters["launcher_s"] = a;
    state.counters["curl_s"] = c;
    state.counters["time_ratio"] = a / c;
    state.counters["launcher_MiB"] = am;
    state.counters["curl_MiB"] = cm;
    state.counters["memory_ratio"] = am / cm;
    std::printf("%s: launcher %.3f s vs curl %.3f s (ratio %.2f); peak memory launcher %.1f MiB vs curl %.1f MiB "
                "(ratio %.2f)\n",
                what, a, c, a / c, am, cm, am / cm);
}

void BM_StartWithCompleteCache(benchmark::State& state) {
    Setup s(0);
    auto warm = Run(s.Launcher(), kTakeOver);  // fills the cache
    if (warm.exitCode != 0) {
        state.SkipWithError("the first start failed");
        return;
    }
    std::vector<RunResult> app, curl;
    for (auto _ : state) {
        size_t from = s.cdn.RequestLog().size();
        auto r = Run(s.Launcher(), kTakeOver);
        if (r.exitCode != 0 || r.seconds < 0) {
            state.SkipWithError("the cached start failed");
            return;
        }
        auto c = Run(s.Curl(from), "");
        state.SetIterationTime(r.seconds);
        app.push_back(r);
        curl.push_back(c);
    }
    Report(state, app, curl, "complete cache");
}

void BM_StartDownloading200MiB(benchmark::State& state) {
    Setup s(200);
    std::vector<RunResult> app, curl;
    for (auto _ : state) {
        fs::remove_all(s.data);
        size_t from = s.cdn.RequestLog().size();
        auto r = Run(s.Launcher(), kTakeOver);
        if (r.exitCode != 0 || r.seconds < 0) {
            state.SkipWithError("the start with a download failed");
            return;
        }
        auto c = Run(s.Curl(from), "");
        state.SetIterationTime(r.seconds);
        app.push_back(r);
        curl.push_back(c);
    }
    Report(state, app, curl, "200 MiB download");
}

BENCHMARK(BM_StartWithCompleteCache)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartDownloading200MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
