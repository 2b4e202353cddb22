#include "platform/assets/CacheIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/assets/ManifestCheck.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
constexpr const char* kJournal = "verified.idx";
constexpr std::string_view kMagic = "v1";
// The journal is rewritten once it holds this many lines more than twice the live ones.
constexpr size_t kCompactSlack = 256;

bool IsHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Cuts the next space-separated field off `s`.
std::string_view Field(std::string_view& s) {
    size_t sp = s.find(' ');
    std::string_view f = s.substr(0, sp);
    s = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
    return f;
}

bool ToInt(std::string_view f, int64_t& out) {
    if (f.empty()) return false;
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
    return ec == std::errc() && p == f.data() + f.size();
}

int64_t StatNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec; }
}  // namespace

CacheIndex::CacheIndex(fs::path root) : _root(std::move(root)) {}
CacheIndex::~CacheIndex() {
    CloseJournal();
    if (_bundlesFd >= 0) ::close(_bundlesFd);
}

void CacheIndex::CloseJournal() {
    if (_journalFd < 0) return;
    if (_unsynced) ::fdatasync(_journalFd);
    ::close(_journalFd);
    _journalFd = -1;
    _unsynced = false;
}

int64_t CacheIndex::MtimeNs(const std::string& name, int64_t* sizeOut) const {
    struct stat st {};
    int rc = _bundlesFd >= 0 ? ::fstatat(_bundlesFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                             : ::lstat(BundlePath(name).c_str(), &st);
    if (rc != 0 || !S_ISREG(st.st_mode)) return -1;
    if (sizeOut) *sizeOut = st.st_size;
    return StatNs(st);
}

std::string CacheIndex::Line(const std::string& name, const Entry& e) {
    return fmt::format("{} {} {} {} {}\n", kMagic, e.sha256, e.size, e.mtimeNs, name);
}

Status CacheIndex::Open() {
    std::lock_guard lock(_mutex);
    std::error_code ec;
    for (const char* sub : {"bundles", "tmp"}) {
        fs::create_directories(_root / sub, ec);
        if (ec)
            return Status::Fail(fmt::format("cannot create the cache folder {}: {} — check free space and permissions",
                                            (_root / sub).string(), ec.message()));
    }
    // An interrupted transfer left at most a partial file here: never used as it is,
    // but kept for the next transfer of that file to continue. Anything else goes.
    for (auto& de : fs::directory_iterator(_root / "tmp", ec)) {
        auto name = de.path().filename().string();
        if (name.size() > 5 && name.ends_with(".part") && de.is_regular_file(ec) && !de.is_symlink(ec)) continue;
        fs::remove_all(de.path(), ec);
    }
    if (_bundlesFd >= 0) ::close(_bundlesFd);
    _bundlesFd = ::open((_root / "bundles").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_bundlesFd < 0)
        return Status::Fail(fmt::format("cannot open the cache folder {}: {} — check permissions",
                                        (_root / "bundles").string(), std::strerror(errno)));
    CloseJournal();

    _entries.clear();
    _journalLines = 0;
    const fs::path journal = _root / kJournal;
    std::string text;
    if (auto t = ReadFile(journal)) text = std::move(*t);
    // A torn last line (a crash mid-append) is cut off, so that the next append
    // starts a line of its own.
    size_t whole = text.rfind('\n');
    whole = whole == std::string::npos ? 0 : whole + 1;
    bool torn = whole != text.size();
    std::string_view rest(text.data(), whole);
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        ++_journalLines;
        std::string_view magic = Field(line), sha = Field(line);
        Entry e;
        if (magic != kMagic || !IsHex64(sha) || !ToInt(Field(line), e.size) || !ToInt(Field(line), e.mtimeNs))
            continue;
        std::string_view name = line;
        if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") continue;
        e.sha256 = std::string(sha);
        _entries.insert_or_assign(std::string(name), std::move(e));
    }
    // Keep only entries whose file is unchanged (one stat each); the journal keeps their
    // lines until it is compacted, and the next Open drops them again.
    for (auto it = _entries.begin(); it != _entries.end();) {
        int64_t size = -1;
        int64_t mt = MtimeNs(it->first, &size);
        if (mt != it->second.mtimeNs || size != it->second.size)
            it = _entries.erase(it);
        else
            ++it;
    }
    // Files that a crash left renamed but unrecorded are hashed and appended.
    std::string added;
    if (DIR* dir = ::fdopendir(::dup(_bundlesFd))) {
        while (struct dirent* de = ::readdir(dir)) {
            std::string name = de->d_name;
            if (name == "." || name == ".." || _entries.count(name)) continue;
            if (de->d_type != DT_REG && de->d_type != DT_UNKNOWN) continue;
            Entry e;
            e.mtimeNs = MtimeNs(name, &e.size);
            if (e.mtimeNs < 0) continue;
            auto sha = Sha256File(BundlePath(name));
            if (!sha) continue;
            e.sha256 = *sha;
            added += Line(name, e);
            ++_journalLines;
            _entries.insert_or_assign(std::move(name), std::move(e));
        }
        ::closedir(dir);
    }
    if (torn || _journalLines > 2 * _entries.size() + kCompactSlack) {
        std::string out;
        out.reserve(_entries.size() * 120);
        for (auto& [name, e] : _entries) out += Line(name, e);
        if (auto st = WriteFileAtomic(journal, out); !st)
            return Status::Fail(fmt::format("cannot write the cache index {}: {} — check free space and permissions",
                                            journal.string(), st.error()));
        _journalLines = _entries.size();
        added.clear();
    }
    _journalFd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (_journalFd < 0)
        return Status::Fail(fmt::format("cannot open the cache index {}: {} — check permissions", journal.string(),
                                        std::strerror(errno)));
    if (!added.empty()) {
        if (auto st = Append(added); !st) return st;
        ::fdatasync(_journalFd);
        _unsynced = false;
    }
    return {};
}

Status CacheIndex::Append(const std::string& line) {
    if (_journalFd < 0) return {};
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(_journalFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return Status::Fail(fmt::format("cannot append to the cache index {}: {} — check free space",
                                            (_root / kJournal).string(), std::strerror(n < 0 ? errno : ENOSPC)));
        p += n;
        left -= size_t(n);
    }
    _unsynced = true;
    return {};
}

bool CacheIndex::IsVerified(const std::string& name, int64_t size, const std::string& sha256) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(name);
    return it != _entries.end() && it->second.size == size && it->second.sha256 == sha256;
}

Status CacheIndex::Record(const std::string& name, int64_t size, const std::string& sha256) {
    Entry e;
    e.sha256 = sha256;
    int64_t diskSize = -1;
    e.mtimeNs = MtimeNs(name, &diskSize);
    if (e.mtimeNs < 0 || diskSize != size)
        return Status::Fail(fmt::format("cached file {} vanished or changed while it was recorded",
                                        BundlePath(name).string()));
    e.size = size;
    std::string line = Line(name, e);
    int syncFd = -1;
    {
        std::lock_guard lock(_mutex);
        _entries.insert_or_assign(name, std::move(e));
        if (auto st = Append(line); !st) Log::Warning(st.error());  // the file is sound; only its record may be lost
        ++_journalLines;
        auto now = std::chrono::steady_clock::now();
        if (_unsynced && now - _lastSync >= kSyncEvery) {
            syncFd = _journalFd;
            _unsynced = false;
            _lastSync = now;
        }
    }
    // Outside the lock: lookups on the main thread never wait for the disk. The
    // descriptor stays open until Open or the destructor, which no transfer overlaps.
    if (syncFd >= 0) ::fdatasync(syncFd);
    return {};
}

void CacheIndex::Forget(const std::string& name) {
    std::lock_guard lock(_mutex);
    _entries.erase(name);
}

std::map<std::string, std::pair<int64_t, std::string>> CacheIndex::Entries() const {
    std::lock_guard lock(_mutex);
    std::map<std::string, std::pair<int64_t, std::string>> out;
    for (auto& [n, e] : _entries) out[n] = {e.size, e.sha256};
    return out;
}

size_t CacheIndex::JournalLines() const {
    std::lock_guard lock(_mutex);
    return _journalLines;
}

}  // namespace plat
