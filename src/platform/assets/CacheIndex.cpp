#include "platform/assets/CacheIndex.h"

#include <sys/stat.h>

#include <sstream>
#include <system_error>

#include "platform/assets/ManifestCheck.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
constexpr const char* kJournal = "verified.idx";
constexpr const char* kMagic = "v1";

bool IsHex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

CacheIndex::CacheIndex(fs::path root) : _root(std::move(root)) {}
CacheIndex::~CacheIndex() = default;

int64_t CacheIndex::MtimeNs(const fs::path& p, int64_t* sizeOut) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (sizeOut) *sizeOut = st.st_size;
    return int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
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

    _entries.clear();
    if (auto text = ReadFile(_root / kJournal)) {
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof() && !text->empty() && text->back() != '\n') break;  // torn last line
            std::istringstream ls(line);
            std::string magic, sha, name;
            Entry e;
            if (!(ls >> magic >> sha >> e.size >> e.mtimeNs) || magic != kMagic || !IsHex64(sha)) continue;
            ls.get();
            std::getline(ls, name);
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
            e.sha256 = sha;
            _entries[name] = e;
        }
    }
    // Keep only entries whose file is unchanged; index renamed-but-unrecorded files.
    for (auto it = _entries.begin(); it != _entries.end();) {
        int64_t size = -1;
        int64_t mt = MtimeNs(BundlePath(it->first), &size);
        if (mt != it->second.mtimeNs || size != it->second.size)
            it = _entries.erase(it);
        else
            ++it;
    }
    for (auto& de : fs::directory_iterator(_root / "bundles", ec)) {
        std::string name = de.path().filename().string();
        if (_entries.count(name) || !de.is_regular_file(ec)) continue;
        auto sha = Sha256File(de.path());
        if (!sha) continue;
        Entry e;
        e.sha256 = *sha;
        e.mtimeNs = MtimeNs(de.path(), &e.size);
        if (e.mtimeNs >= 0) _entries[name] = e;
    }
    std::string out;
    for (auto& [name, e] : _entries) out += Line(name, e);
    if (auto st = WriteFileAtomic(_root / kJournal, out); !st)
        return Status::Fail(fmt::format("cannot write the cache index {}: {} — check free space and permissions",
                                        (_root / kJournal).string(), st.error()));
    _journal.close();
    _journal.open(_root / kJournal, std::ios::app | std::ios::binary);
    if (!_journal)
        return Status::Fail(fmt::format("cannot open the cache index {} — check permissions",
                                        (_root / kJournal).string()));
    return {};
}

bool CacheIndex::IsVerified(const std::string& name, int64_t size, const std::string& sha256) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(name);
    if (it == _entries.end() || it->second.size != size || it->second.sha256 != sha256) return false;
    int64_t diskSize = -1;
    return MtimeNs(BundlePath(name), &diskSize) == it->second.mtimeNs && diskSize == size;
}

Status CacheIndex::Record(const std::string& name, int64_t size, const std::string& sha256) {
    std::lock_guard lock(_mutex);
    Entry e;
    e.sha256 = sha256;
    int64_t diskSize = -1;
    e.mtimeNs = MtimeNs(BundlePath(name), &diskSize);
    if (e.mtimeNs < 0 || diskSize != size)
        return Status::Fail(fmt::format("cached file {} vanished or changed while it was recorded",
                                        BundlePath(name).string()));
    e.size = size;
    _entries[name] = e;
    if (_journal) {
        _journal << Line(name, e);
        _journal.flush();
    }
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

}  // namespace plat
