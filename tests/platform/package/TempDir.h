/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction; copying is barred, so one object owns each folder.
 */
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// A fresh folder per test, removed afterwards; safe under parallel runs.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qelpkg-test-XXXXXX").string();
        // mkdtemp overwrites the X letters in place, so it needs this writable buffer.
        _path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& rel) const { return _path / rel; }

private:
    std::filesystem::path _path;
};
