#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/core/Result.h"

namespace plat {

// The download cache of one package: verified bundles in "bundles/", transfers in
// progress in "tmp/", and a journal "verified.idx" of what was checked (name, size,
// SHA-256, file size and mtime) so that a start with a complete cache checks files
// by metadata instead of re-hashing them. Thread-safe.
//
// The journal only grows by appended lines (the last line of a name wins); it is
// rewritten when it holds far more lines than live entries. Appended lines reach the
// disk in batches (fdatasync at most every kSyncEvery, and when the index closes): a
// line lost in a crash only costs one re-hash of that file at the next Open.
class CacheIndex {
public:
    explicit CacheIndex(std::filesystem::path root);
    ~CacheIndex();

    // Creates the folders, keeps the partial files of interrupted transfers (to be
    // continued) and removes anything else in "tmp/", loads the journal (a torn last
    // line is cut off), checks each entry's file by size and mtime once, and indexes
    // bundle files that a crash left renamed but unrecorded (hashing only those).
    // Main use: off the main thread (it touches every cached file's metadata).
    Status Open();

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path BundlePath(const std::string& name) const { return _root / "bundles" / name; }
    std::filesystem::path TempPath(const std::string& name) const { return _root / "tmp" / (name + ".part"); }

    // True when the index holds `name` with this size and hash: checked against the
    // file at Open or recorded since. No file-system access (a file changed behind the
    // index's back is caught by the hash check of every load).
    bool IsVerified(const std::string& name, int64_t size, const std::string& sha256) const;
    // Records a verified file already in place.
    Status Record(const std::string& name, int64_t size, const std::string& sha256);
    void Forget(const std::string& name);
    std::map<std::string, std::pair<int64_t, std::string>> Entries() const;
    // Lines in the journal file (live entries plus superseded ones), for tests.
    size_t JournalLines() const;

    static constexpr auto kSyncEvery = std::chrono::milliseconds(250);

private:
    struct Entry {
        int64_t size = 0;
        std::string sha256;
        int64_t mtimeNs = 0;
    };
    static std::string Line(const std::string& name, const Entry& e);
    int64_t MtimeNs(const std::string& name, int64_t* sizeOut) const;
    Status Append(const std::string& line);
    void CloseJournal();

    std::filesystem::path _root;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Entry> _entries;
    int _bundlesFd = -1;  // "bundles/", for stats relative to it
    int _journalFd = -1;  // appended to
    size_t _journalLines = 0;
    bool _unsynced = false;
    std::chrono::steady_clock::time_point _lastSync{};
};

}  // namespace plat
