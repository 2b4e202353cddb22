#include "platform/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace plat {

namespace fs = std::filesystem;

namespace {

std::string Errno(int e) { return std::strerror(e); }

// 16 random hex digits: a temporary name nobody can plant a link at beforehand.
std::string RandomSuffix() {
    unsigned char b[8];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

bool WriteAll(int fd, std::string_view content, int& err) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (_fd >= 0) ::close(_fd);
        _fd = std::exchange(o._fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (_fd >= 0) ::close(_fd);
}

Result<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<std::string>::Fail("cannot open " + path.string() + ": " + Errno(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return Result<std::string>::Fail("cannot read " + path.string());
    return ss.str();
}

Result<UniqueFd> OpenFolderAt(int dirFd, const std::string& name, bool create, const fs::path& shown) {
    using R = Result<UniqueFd>;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return UniqueFd(fd);
        int e = errno;
        if (e == ENOENT && create && attempt == 0) {
            if (::mkdirat(dirFd, name.c_str(), 0755) == 0 || errno == EEXIST) continue;
            return R::Fail("cannot create the folder " + shown.string() + ": " + Errno(errno) +
                           " — check free space and permissions");
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                return R::Fail(shown.string() + " is a link, not a folder: it is not followed, so that nothing "
                               "outside the data folder is written or removed — remove the link (a real folder is "
                               "made in its place)");
            if (!S_ISDIR(st.st_mode))
                return R::Fail(shown.string() + " is not a folder — remove it (a folder is made in its place)");
        }
        return R::Fail("cannot open the folder " + shown.string() + ": " + Errno(e) + " — check permissions");
    }
    return R::Fail("cannot open the folder " + shown.string() + ": it keeps changing");
}

Result<UniqueFd> OpenFolderBelow(const fs::path& base, const fs::path& inside, bool create) {
    using R = Result<UniqueFd>;
    if (create && !base.empty()) {
        std::error_code ec;
        fs::create_directories(base, ec);
    }
    int fd = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return R::Fail("cannot open the folder " + base.string() + ": " + Errno(errno));
    UniqueFd cur(fd);
    fs::path shown = base;
    for (const auto& part : inside) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        shown /= part;
        if (name == ".." || name == "/")
            return R::Fail("the folder " + shown.string() + " leaves " + base.string());
        auto next = OpenFolderAt(cur.get(), name, create, shown);
        if (!next) return next;
        cur = std::move(*next);
    }
    return cur;
}

Result<std::string> ReadFileAt(int dirFd, const std::string& name, const fs::path& shown) {
    using R = Result<std::string>;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        return R::Fail("cannot open " + shown.string() + ": " +
                       (e == ELOOP ? std::string("it is a link, which is not followed") : Errno(e)));
    }
    UniqueFd f(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return R::Fail("cannot read " + shown.string() + ": not a regular file");
    // Read into place at its size (manifests are megabytes); a file that grew meanwhile
    // is read on to its end.
    std::string out(size_t(st.st_size), '\0');
    size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 64 * 1024);
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return R::Fail("cannot read " + shown.string() + ": " + Errno(errno));
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return out;
}

Status WriteFileAtomicAt(int dirFd, const std::string& name, std::string_view content, const fs::path& shown) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tmp = "." + name + ".tmp-" + RandomSuffix();
        fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    fs::path tmpShown = shown.parent_path() / tmp;
    if (fd < 0) return Status::Fail("cannot create " + tmpShown.string() + ": " + Errno(errno));
    int err = 0;
    const char* failed = nullptr;
    if (!WriteAll(fd, content, err)) {
        failed = "cannot write ";
    } else if (::fsync(fd) != 0) {
        failed = "cannot flush ";
        err = errno;
    }
    // A failed close still releases the descriptor.
    if (::close(fd) != 0 && !failed) {
        failed = "cannot flush ";
        err = errno;
    }
    if (failed) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return Status::Fail(failed + tmpShown.string() + ": " + Errno(err));
    }
    if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) {
        err = errno;
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return Status::Fail("cannot replace " + shown.string() + ": " + Errno(err));
    }
    // Make the rename itself durable.
    ::fsync(dirFd);
    return {};
}

Status WriteFileAtomic(const fs::path& path, std::string_view content) {
    fs::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return Status::Fail("cannot open the folder of " + path.string() + ": " + Errno(errno));
    UniqueFd d(dfd);
    return WriteFileAtomicAt(dfd, path.filename().string(), content, path);
}

Status RemoveAllAt(int dirFd, const std::string& name, const fs::path& shown) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return Status::Fail("cannot remove " + shown.string() + ": " + Errno(errno));
    // A folder: empty it through its own handle, never through a link.
    auto sub = OpenFolderAt(dirFd, name, false, shown);
    if (!sub) return Status::Fail(sub.error());
    // A description of its own: a shared one would share the reading position.
    int listFd = ::openat(sub->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return Status::Fail("cannot list " + shown.string() + ": " + Errno(errno));
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return Status::Fail("cannot list " + shown.string() + ": " + Errno(errno));
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    for (const auto& n : names)
        if (auto st = RemoveAllAt(sub->get(), n, shown / n); !st) return st;
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return Status::Fail("cannot remove " + shown.string() + ": " + Errno(errno));
    return {};
}

}  // namespace plat
