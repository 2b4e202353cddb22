#pragma once
// Whole files as bytes, for the app tests that plant and read back data-folder and CDN files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace apptest {

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the missing parent folders first.
inline void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace apptest
