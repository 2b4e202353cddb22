#include "platform/assets/CacheIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/assets/ManifestCheck.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
constexpr const char* kJournal = "verified.idx";
constexpr std::string_view kMagic = "v1";
// The journal's last line after a clean close: every file renamed into "bundles/" since
// the folder was last listed has its line, so the next Open need not list it again.
// (Older builds skip the line as one they cannot read.)
constexpr std::string_view kClosed = "closed\n";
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

// The names in a folder (without "." and "..").
std::vector<std::string> Names(int dirFd) {
    std::vector<std::string> out;
    // A description of its own: a shared one would share the reading position.
    int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(std::move(n));
    }
    ::closedir(d);
    return out;
}

// Runs `stat(i)` for every i below n, over a few threads when n is large: a cache of
// tens of thousands of bundles costs as many path lookups, each a microsecond or two.
template <class F>
void StatAll(size_t n, const F& stat) {
    const size_t threads = n < 4096 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t chunk = (n + threads - 1) / std::max<size_t>(threads, 1);
    auto range = [&](size_t from) {
        for (size_t i = from; i < std::min(n, from + chunk); ++i) stat(i);
    };
    std::vector<std::thread> pool;
    size_t from = chunk;
    try {
        for (; from < n; from += chunk) pool.emplace_back(range, from);
    } catch (const std::system_error&) {
        for (; from < n; from += chunk) range(from);  // no thread to be had: this one does the rest
    }
    range(0);
    for (auto& t : pool) t.join();
}

bool IsRegularAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

CacheIndex::CacheIndex(fs::path root, fs::path trustedBase)
    : _root(std::move(root)), _trustedBase(std::move(trustedBase)) {}
CacheIndex::~CacheIndex() { CloseJournal(); }

void CacheIndex::CloseJournal() {
    if (_journalFd < 0) return;
    if (!_endsClosed && Append(std::string(kClosed))) _endsClosed = true;
    if (_unsynced) ::fdatasync(_journalFd);
    ::close(_journalFd);
    _journalFd = -1;
    _unsynced = false;
}

std::shared_ptr<const UniqueFd> CacheIndex::BundlesFolder() const {
    std::lock_guard lock(_mutex);
    return _folders.bundles;
}

int64_t CacheIndex::MtimeNs(const UniqueFd* bundles, const std::string& name, int64_t* sizeOut) {
    struct stat st {};
    if (!bundles || ::fstatat(bundles->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (sizeOut) *sizeOut = st.st_size;
    return StatNs(st);
}

std::string CacheIndex::Line(const std::string& name, const Entry& e) {
    return fmt::format("{} {} {} {} {}\n", kMagic, e.Sha(), e.size, e.mtimeNs, name);
}

Status CacheIndex::Open() {
    auto st = OpenRoot();
    return st ? LoadJournal() : st;
}

Status CacheIndex::OpenRoot() {
    std::lock_guard lock(_mutex);
    CloseJournal();
    fs::path base = _trustedBase.empty() ? _root.parent_path() : _trustedBase;
    auto root = OpenFolderBelow(base, _root.lexically_relative(base), true);
    if (!root) return Status::Fail("the package cache cannot be used: " + root.error());
    _rootFd = std::move(*root);
    if (auto f = OpenFoldersLocked(); !f) return Status::Fail(f.error());
    // An interrupted transfer left at most a partial file here: never used as it is,
    // but kept for the next transfer of that file to continue. Anything else goes; a
    // link goes as a link.
    for (const auto& name : Names(_folders.tmp->get())) {
        if (name.size() > 5 && name.ends_with(".part") && IsRegularAt(_folders.tmp->get(), name)) continue;
        if (auto st = RemoveAllAt(_folders.tmp->get(), name, _root / "tmp" / name); !st)
            Log::Warning("package cache: " + st.error());
    }
    return {};
}

Status CacheIndex::LoadJournal() {
    std::lock_guard lock(_mutex);
    if (!_rootFd.valid() || !_folders.bundles) return Status::Fail("the package cache " + _root.string() + " is not open");
    const UniqueFd* bundles = _folders.bundles.get();
    _entries.clear();
    _journalLines = 0;
    const fs::path journal = _root / kJournal;
    std::string text;
    if (auto t = ReadFileAt(_rootFd.get(), kJournal, journal)) text = std::move(*t);
    // A torn last line (a crash mid-append) is cut off, so that the next append
    // starts a line of its own.
    size_t whole = text.rfind('\n');
    whole = whole == std::string::npos ? 0 : whole + 1;
    bool torn = whole != text.size();
    const bool closed = !torn && std::string_view(text).ends_with(kClosed) &&
                        (text.size() == kClosed.size() || text[text.size() - kClosed.size() - 1] == '\n');
    std::string_view rest(text.data(), whole);
    _entries.reserve(whole / 100);  // a line is about 120 bytes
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
        e.SetSha(sha);
        _entries.insert_or_assign(std::string(name), std::move(e));
    }
    // Keep only entries whose file is unchanged (one stat each); the journal keeps the
    // lines of the others until it is compacted. A file changed in place is hashed again
    // as it is found.
    std::string added;
    auto index = [&](const std::string& name, Entry& e) {
        auto sha = Sha256File(BundlePath(name));
        if (!sha) return false;
        e.SetSha(*sha);
        added += Line(name, e);
        ++_journalLines;
        return true;
    };
    std::vector<std::pair<const std::string*, Entry*>> list;
    list.reserve(_entries.size());
    for (auto& [name, e] : _entries) list.emplace_back(&name, &e);
    std::vector<std::pair<int64_t, int64_t>> seen(list.size());  // mtime and size, -1 when gone
    StatAll(list.size(), [&](size_t i) {
        int64_t size = -1;
        seen[i] = {MtimeNs(bundles, *list[i].first, &size), size};
    });
    for (size_t i = 0; i < list.size(); ++i) {
        Entry& e = *list[i].second;
        auto [mt, size] = seen[i];
        if (mt == e.mtimeNs && size == e.size) continue;
        e.mtimeNs = mt;
        e.size = size;
        if (mt >= 0 && index(*list[i].first, e)) continue;
        const std::string name = *list[i].first;  // the key goes with its entry
        _entries.erase(name);
    }
    // Files that a crash left renamed but unrecorded are hashed and appended; after a
    // clean close there are none, and the folder is not listed.
    DIR* dir = closed ? nullptr : ::fdopendir(::openat(bundles->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        while (struct dirent* de = ::readdir(dir)) {
            std::string name = de->d_name;
            if (name == "." || name == ".." || _entries.count(name)) continue;
            if (de->d_type != DT_REG && de->d_type != DT_UNKNOWN) continue;
            Entry e;
            e.mtimeNs = MtimeNs(bundles, name, &e.size);
            if (e.mtimeNs < 0 || !index(name, e)) continue;
            _entries.insert_or_assign(std::move(name), std::move(e));
        }
        ::closedir(dir);
    }
    _endsClosed = closed && added.empty();
    if (torn || _journalLines > 2 * _entries.size() + kCompactSlack) {
        std::string out;
        out.reserve(_entries.size() * 120);
        for (auto& [name, e] : _entries) out += Line(name, e);
        if (auto st = WriteFileAtomicAt(_rootFd.get(), kJournal, out, journal); !st)
            return Status::Fail(fmt::format("cannot write the cache index {}: {} — check free space and permissions",
                                            journal.string(), st.error()));
        _journalLines = _entries.size();
        added.clear();
        _endsClosed = false;
    }
    _journalFd = ::openat(_rootFd.get(), kJournal, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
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
    return it != _entries.end() && it->second.size == size && it->second.Sha() == sha256;
}

Status CacheIndex::Record(const std::string& name, int64_t size, const std::string& sha256) {
    if (sha256.size() != 64) return Status::Fail("cannot record " + name + ": its SHA-256 is not 64 hex characters");
    Entry e;
    e.SetSha(sha256);
    int64_t diskSize = -1;
    e.mtimeNs = MtimeNs(BundlesFolder().get(), name, &diskSize);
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
        _endsClosed = false;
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

Result<CacheIndex::Folders> CacheIndex::OpenFolders() {
    std::lock_guard lock(_mutex);
    return OpenFoldersLocked();
}

Result<CacheIndex::Folders> CacheIndex::OpenFoldersLocked() {
    using R = Result<Folders>;
    if (!_rootFd.valid()) return R::Fail("the package cache " + _root.string() + " is not open");
    Folders f;
    for (auto [sub, fd] : {std::pair{"bundles", &f.bundles}, std::pair{"tmp", &f.tmp}}) {
        auto opened = OpenFolderAt(_rootFd.get(), sub, true, _root / sub);
        if (!opened) return R::Fail("the package cache cannot be used: " + opened.error());
        *fd = std::make_shared<const UniqueFd>(std::move(*opened));
    }
    _folders = f;
    return f;
}

Status CacheIndex::Promote(const Folders& folders, const std::string& name) {
    std::string part = name + ".part";
    if (!folders.tmp || !folders.bundles) return Status::Fail("the package cache is not open");
    if (::renameat(folders.tmp->get(), part.c_str(), folders.bundles->get(), name.c_str()) != 0)
        return Status::Fail(std::strerror(errno));
    return {};
}

void CacheIndex::RemoveTemp(const std::string& name) {
    std::lock_guard lock(_mutex);
    if (_folders.tmp) ::unlinkat(_folders.tmp->get(), (name + ".part").c_str(), 0);
}

void CacheIndex::RemoveBundle(const std::string& name) {
    std::lock_guard lock(_mutex);
    _entries.erase(name);
    if (_folders.bundles) ::unlinkat(_folders.bundles->get(), name.c_str(), 0);
}

Status CacheIndex::RemoveBundlesExcept(const std::set<std::string>& keep) {
    auto f = OpenFolders();
    if (!f) return Status::Fail(f.error());
    for (const auto& name : Names(f->bundles->get())) {
        if (keep.count(name)) continue;
        Forget(name);
        if (auto st = RemoveAllAt(f->bundles->get(), name, _root / "bundles" / name); !st) return st;
    }
    return {};
}

Result<std::string> CacheIndex::ReadRootFile(const std::string& name) const {
    if (!_rootFd.valid()) return Result<std::string>::Fail("the package cache is not open");
    return ReadFileAt(_rootFd.get(), name, _root / name);
}

Status CacheIndex::WriteRootFile(const std::string& name, const std::string& content) {
    if (!_rootFd.valid()) return Status::Fail("the package cache is not open");
    return WriteFileAtomicAt(_rootFd.get(), name, content, _root / name);
}

void CacheIndex::Forget(const std::string& name) {
    std::lock_guard lock(_mutex);
    _entries.erase(name);
}

std::map<std::string, std::pair<int64_t, std::string>> CacheIndex::Entries() const {
    std::lock_guard lock(_mutex);
    std::map<std::string, std::pair<int64_t, std::string>> out;
    for (auto& [n, e] : _entries) out[n] = {e.size, std::string(e.Sha())};
    return out;
}

size_t CacheIndex::JournalLines() const {
    std::lock_guard lock(_mutex);
    return _journalLines;
}

Status CheckPackageFolders(const fs::path& packagesFolder) {
    // Only where a folder exists: a missing one is made, as a folder, when used.
    auto exists = [](int dirFd, const std::string& name) {
        struct stat st {};
        return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    int base = ::open(packagesFolder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return {};
    UniqueFd baseFd(base);
    std::string top = packagesFolder.filename().string();
    if (!exists(baseFd.get(), top)) return {};
    auto packages = OpenFolderAt(baseFd.get(), top, false, packagesFolder);
    if (!packages) return Status::Fail(packages.error());
    for (const auto& name : Names(packages->get())) {
        struct stat st {};
        if (::fstatat(packages->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;  // a stray file is no package
        auto pkg = OpenFolderAt(packages->get(), name, false, packagesFolder / name);
        if (!pkg) return Status::Fail(pkg.error());
        for (const char* sub : {"bundles", "tmp"}) {
            if (!exists(pkg->get(), sub)) continue;
            if (auto f = OpenFolderAt(pkg->get(), sub, false, packagesFolder / name / sub); !f)
                return Status::Fail(f.error());
        }
    }
    return {};
}

}  // namespace plat
