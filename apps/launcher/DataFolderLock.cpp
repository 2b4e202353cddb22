/*
 * Guards a data folder with flock on a file inside it, polling until the lock is free or the time
 * is up. The holder writes its process id into the file, and a start that gives up reads it for
 * its message. The lock lives as long as the descriptor in _fd.
 */
#include "DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace qelhost {

DataFolderLock::~DataFolderLock() {
    if (_fd >= 0) ::close(_fd);
}

plat::Status DataFolderLock::Acquire(const std::filesystem::path& folder, double waitSeconds) {
    auto path = folder / FileName;
    // An object holds one lock: once held, a further call succeeds without looking at `folder`.
    if (_fd >= 0) return {};
    _heldElsewhere = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return plat::Status::Fail("cannot open the lock file " + path.string() + ": " + std::strerror(errno) +
                                  "; check the data folder's permissions");
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    // Tried at least once, even with no wait. With 0.12 s the tries come at about 0, 50, 100 and
    // 150 ms.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
            std::string holder;
            if (err == EWOULDBLOCK) {
                char buf[32] = {};
                ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
                std::string pid = n > 0 ? std::string(buf, size_t(n)) : std::string();
                while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
                bool digits = !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos;
                holder = digits ? " (process " + pid + ")" : "";
            }
            ::close(fd);
            if (err != EWOULDBLOCK)
                return plat::Status::Fail("cannot lock " + path.string() + ": " + std::strerror(err));
            _heldElsewhere = true;
            return plat::Status::Fail("the data folder " + folder.string() + " is in use by another qel-launcher" +
                                      holder + "; wait until it ends, or pass another --data-dir");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Who holds it, for the message of the next start that finds it taken.
    std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or "99" written over "12345" would leave the old tail behind.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // The lock holds without the note; the next start's message just lacks the id.
    }
    _fd = fd;
    return {};
}

}  // namespace qelhost
