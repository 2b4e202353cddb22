#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/Files.h"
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
//
// The cache never reaches outside itself: its root and folders are opened without
// following links (a link or a file in place of one fails, naming it), and every
// removal, rename and write inside goes through those handles; an entry inside
// that is a link is removed as a link, never followed.
class CacheIndex {
public:
    // `root` is the cache folder; the folders from `trustedBase` (the folder the
    // user chose, reached as given) down to `root` are the program's own and are
    // opened without following links. Empty: only `root` itself is checked.
    explicit CacheIndex(std::filesystem::path root, std::filesystem::path trustedBase = {});
    ~CacheIndex();

    // Creates the folders, keeps the partial files of interrupted transfers (to be
    // continued) and removes anything else in "tmp/", loads the journal (a torn last
    // line is cut off), checks each entry's file by size and mtime once (hashing again
    // one changed in place), and, unless the journal was closed cleanly, lists
    // "bundles/" for files that a crash left renamed but unrecorded (hashing only those).
    // Main use: off the main thread (it touches every cached file's metadata).
    Status Open();
    // Open in two steps: OpenRoot makes and opens the folders (ReadRootFile and
    // WriteRootFile work from then on, from any thread), LoadJournal does the rest, so
    // that root files can be read while the journal loads.
    Status OpenRoot();
    Status LoadJournal();

    // "tmp/" and "bundles/", opened again without following links (so that a folder
    // made anew since is used, and a link or file put in its place is refused); a
    // transfer writes into and is moved out of the handles it was given.
    struct Folders {
        std::shared_ptr<const UniqueFd> tmp, bundles;
    };
    Result<Folders> OpenFolders();
    // Moves the finished transfer of `name` from "tmp/" into "bundles/".
    static Status Promote(const Folders& folders, const std::string& name);
    // Remove a transfer's partial file, or a cached bundle (which is forgotten).
    void RemoveTemp(const std::string& name);
    void RemoveBundle(const std::string& name);
    // Removes (and forgets) every entry of "bundles/" not named in `keep`.
    Status RemoveBundlesExcept(const std::set<std::string>& keep);
    // Files directly in the root (the active manifest and its signature).
    Result<std::string> ReadRootFile(const std::string& name) const;
    Status WriteRootFile(const std::string& name, const std::string& content);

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
        int64_t mtimeNs = 0;
        std::array<char, 64> sha256{};  // lower-case hex, inline: no allocation per entry
        std::string_view Sha() const { return {sha256.data(), sha256.size()}; }
        void SetSha(std::string_view hex) { hex.copy(sha256.data(), sha256.size()); }
    };
    static std::string Line(const std::string& name, const Entry& e);
    Result<Folders> OpenFoldersLocked();
    std::shared_ptr<const UniqueFd> BundlesFolder() const;
    // Of a regular file in the folder (a link counts as missing); -1 when none.
    static int64_t MtimeNs(const UniqueFd* bundles, const std::string& name, int64_t* sizeOut);
    Status Append(const std::string& line);
    void CloseJournal();

    std::filesystem::path _root;
    std::filesystem::path _trustedBase;
    UniqueFd _rootFd;
    mutable std::mutex _mutex;
    Folders _folders;  // the last opened
    std::unordered_map<std::string, Entry> _entries;
    int _journalFd = -1;  // appended to
    size_t _journalLines = 0;
    bool _unsynced = false;
    bool _endsClosed = false;  // the journal file ends with its clean-close line
    std::chrono::steady_clock::time_point _lastSync{};
};

// Checks, changing nothing and following no link, the package caches under
// `packagesFolder` (<data folder>/Packages): it, each package folder in it and
// their "bundles/" and "tmp/" must be real folders wherever they exist. The
// failure names the first that is not.
Status CheckPackageFolders(const std::filesystem::path& packagesFolder);

}  // namespace plat
