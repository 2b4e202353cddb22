// Shared by the fuzz targets: quiet logs and one scratch folder per process.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"

namespace qelfuzz {

// Log lines would cost more than the parsing; a handler that drops them keeps stderr for
// the sanitizers' reports.
inline void Quiet() {
    static const int id = plat::Log::AddHandler([](const plat::LogLine&) {});
    (void)id;
}

// A folder of this process under TMPDIR (scripts/fuzz.sh gives each run its own and
// removes it: a fuzzer that ends a run skips the exit handler below).
inline const std::filesystem::path& Scratch() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("qel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Scratch(), ec);
        });
        return d;
    }();
    return dir;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace qelfuzz
