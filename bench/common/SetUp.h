// Set-up steps of the benchmarks: a benchmark that goes on without its files would
// measure a failure, so a step that fails says what failed and ends the program.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/core/Files.h"

namespace qelbench {

inline void WriteOrExit(const std::filesystem::path& path, std::string_view content) {
    if (auto written = plat::WriteFileAtomic(path, content); !written) {
        std::fprintf(stderr, "benchmark set-up: %s\n", written.error().c_str());
        std::exit(1);
    }
}

}  // namespace qelbench
