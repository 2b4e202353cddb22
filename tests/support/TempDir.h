#pragma once
// A unique temporary folder for one test, removed with everything in it on
// destruction. Unique per object, so tests running in parallel never share one.
//
//   qeltest::TempDir tmp;
//   std::ofstream(tmp / "a.txt") << "x";
//
// Header only: tests of any layer use it without linking the test support library.
// When the system cannot make a folder, path() is empty and nothing is removed.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qeltest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
        if (char* p = ::mkdtemp(tmpl.data())) _path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!_path.empty()) std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& rel) const { return _path / rel; }

private:
    std::filesystem::path _path;
};

}  // namespace qeltest
