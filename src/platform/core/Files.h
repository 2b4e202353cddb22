#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/Result.h"

namespace plat {

Result<std::string> ReadFile(const std::filesystem::path& path);

// Writes to a temporary file beside `path`, syncs it, then renames it over `path`,
// so that a crash leaves either the old or the new content, never a torn file. The
// temporary file has a random name and is created new (never opened through a link
// or over a file someone left there); `path` itself, when a link, is replaced by
// the file rather than written through. The folder of `path` is the caller's and
// may be reached through links.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content);

// An owned file descriptor; -1 when empty. Closed by the destructor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : _fd(std::exchange(o._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }

private:
    int _fd = -1;
};

// Folders that a program owns inside a folder it was given: each is opened without
// following a link, and the work inside goes through the handle, so that a link
// planted in place of a folder never leads reads, writes or removals elsewhere.
//
// Opens the folder `name` (one path component) inside the folder `dirFd`; with
// `create` it is made first when missing (mode 0755). Fails when `name` is a link,
// or anything but a folder, with a message naming `shown` (the path for messages).
Result<UniqueFd> OpenFolderAt(int dirFd, const std::string& name, bool create, const std::filesystem::path& shown);
// Opens `base` (the caller's folder, links allowed), then each component of the
// relative path `inside` as OpenFolderAt does; `inside` may be empty.
Result<UniqueFd> OpenFolderBelow(const std::filesystem::path& base, const std::filesystem::path& inside, bool create);

// Reads the file `name` in `dirFd`; a link there is not followed (fails).
Result<std::string> ReadFileAt(int dirFd, const std::string& name, const std::filesystem::path& shown);
// WriteFileAtomic for the file `name` in the folder `dirFd`; `shown` is its path
// for messages.
Status WriteFileAtomicAt(int dirFd, const std::string& name, std::string_view content,
                         const std::filesystem::path& shown);
// Removes the entry `name` in `dirFd`: a file or a link (the link itself, never
// what it points at), or a folder with everything in it, whose own entries are
// removed the same way. A missing entry is no failure.
Status RemoveAllAt(int dirFd, const std::string& name, const std::filesystem::path& shown);

}  // namespace plat
