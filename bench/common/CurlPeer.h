// The peer the download benchmarks compare against: curl fetching the same bundles
// with the same concurrency from the same server, then a SHA-256 pass over what it wrote.
// The time includes starting a shell; the hashing is one serial pass in this process.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/assets/package/Crypto.h"

namespace qelbench {

struct CurlRun {
    bool ok = false;
    double transferSeconds = 0;  // curl alone
    double seconds = 0;          // curl, then hashing every file
    int64_t bytes = 0;
};

// Fetches every "*.bundle" of `dir` from `url` + "/" + name into `work`/curl-out.
inline CurlRun RunCurlParallel(const std::filesystem::path& work, const std::string& url,
                               const std::filesystem::path& dir, int parallel = 10) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    CurlRun r;
    fs::path out = work / "curl-out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream cfg(work / "curl.cfg");
    std::vector<fs::path> files;
    for (auto& de : fs::directory_iterator(dir)) {
        auto n = de.path().filename().string();
        if (n.find(".bundle") == std::string::npos) continue;
        cfg << "url = \"" << url << "/" << n << "\"\noutput = \"" << (out / n).string() << "\"\n";
        files.push_back(out / n);
        r.bytes += int64_t(fs::file_size(de.path()));
    }
    cfg.close();
    std::string cmd = "curl --parallel --parallel-max " + std::to_string(parallel) + " -s --no-progress-meter -f -K '" +
                      (work / "curl.cfg").string() + "'";
    auto t = Clock::now();
    r.ok = std::system(cmd.c_str()) == 0;
    r.transferSeconds = std::chrono::duration<double>(Clock::now() - t).count();
    for (auto& f : files) r.ok = plat::Sha256File(f).ok() && r.ok;
    r.seconds = std::chrono::duration<double>(Clock::now() - t).count();
    fs::remove_all(out);
    return r;
}

}  // namespace qelbench
