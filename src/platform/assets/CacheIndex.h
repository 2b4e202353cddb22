#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/Result.h"

namespace plat {

// The download cache of one package: verified bundles in "bundles/", transfers in
// progress in "tmp/", and a journal "verified.idx" of what was checked (name, size,
// SHA-256, file size and mtime) so that a start with a complete cache checks files
// by metadata instead of re-hashing them. Thread-safe.
class CacheIndex {
public:
    explicit CacheIndex(std::filesystem::path root);
    ~CacheIndex();

    // Creates the folders, keeps the partial files of interrupted transfers (to be
    // continued) and removes anything else in "tmp/", loads and
    // compacts the journal (a torn last line is ignored), and indexes bundle files
    // that a crash left renamed but unrecorded (hashing only those).
    Status Open();

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path BundlePath(const std::string& name) const { return _root / "bundles" / name; }
    std::filesystem::path TempPath(const std::string& name) const { return _root / "tmp" / (name + ".part"); }

    // True when the journal says `name` was verified with this size and hash and the
    // file on disk still has the recorded size and mtime.
    bool IsVerified(const std::string& name, int64_t size, const std::string& sha256) const;
    // Records a verified file already in place.
    Status Record(const std::string& name, int64_t size, const std::string& sha256);
    void Forget(const std::string& name);
    std::map<std::string, std::pair<int64_t, std::string>> Entries() const;

private:
    struct Entry {
        int64_t size = 0;
        std::string sha256;
        int64_t mtimeNs = 0;
    };
    static std::string Line(const std::string& name, const Entry& e);
    static int64_t MtimeNs(const std::filesystem::path& p, int64_t* sizeOut);

    std::filesystem::path _root;
    mutable std::mutex _mutex;
    std::map<std::string, Entry> _entries;
    std::ofstream _journal;
};

}  // namespace plat
