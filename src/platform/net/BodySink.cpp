/*
 * Carries a transfer's body from the HTTP thread to a file and a SHA-256 through a locked queue of
 * reusable chunks. NextChunk supplies a buffer, Queue and End hand it over, and a drainer loops
 * over TakeNext, Consume and Recycle until Done or Idle. The _draining flag admits one drainer at
 * a time, which is why the descriptor and the hash context are used without the lock. Close comes
 * next, then Digest for a good transfer or Abandon for a failed one.
 */
#include "platform/net/BodySink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/core/Text.h"
#include "platform/net/WebRequest.h"

namespace plat {

Chunk::Chunk(size_t capacity) {
    // Release makes the same comparison on _cap to choose between free and munmap, so the two
    // tests must change together.
    if (capacity < kChunk) {
        _p = static_cast<char*>(std::malloc(capacity));
    } else {
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _p = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    // On failure the capacity stays 0, which is how NextChunk notices that there is no memory.
    if (_p) _cap = capacity;
}

Chunk::Chunk(Chunk&& o) noexcept
    : _p(std::exchange(o._p, nullptr)), _cap(std::exchange(o._cap, 0)), _n(std::exchange(o._n, 0)) {}

Chunk& Chunk::operator=(Chunk&& o) noexcept {
    if (this != &o) {
        Release();
        _p = std::exchange(o._p, nullptr);
        _cap = std::exchange(o._cap, 0);
        _n = std::exchange(o._n, 0);
    }
    return *this;
}

size_t Chunk::Append(const char* p, size_t n) {
    // With 524000 of 524288 bytes used and 1000 offered, 288 are copied; the caller has to bring
    // the other 712 to the next chunk.
    size_t k = std::min(n, _cap - _n);
    std::memcpy(_p + _n, p, k);
    _n += k;
    return k;
}

void Chunk::Release() {
    if (_p && _cap < kChunk) std::free(_p);
    else if (_p) ::munmap(_p, _cap);
    _p = nullptr;
    _cap = _n = 0;
}

namespace {
constexpr size_t kMaxFreeChunks = 32;
std::mutex g_freeMutex;
std::vector<Chunk> g_free;
}  // namespace

Chunk TakeFreeChunk() {
    std::lock_guard lock(g_freeMutex);
    if (g_free.empty()) return Chunk();
    Chunk c = std::move(g_free.back());
    g_free.pop_back();
    c.clear();
    return c;
}

void GiveBackChunk(Chunk c) {
    // Smaller and moved-from chunks are not pooled: the parameter's destructor frees whatever they
    // hold. The same happens to a full-size one when the list is at its limit.
    if (c.capacity() != kChunk) return;
    std::lock_guard lock(g_freeMutex);
    if (g_free.size() < kMaxFreeChunks) g_free.push_back(std::move(c));
}

void TrimFreeChunks() {
    // Declared before the lock, so it is destroyed after the unlock and the unmapping does not
    // hold up other threads.
    std::vector<Chunk> drop;
    std::lock_guard lock(g_freeMutex);
    drop.swap(g_free);
}

void RemoveTornFile(const std::filesystem::path& file, const UniqueFd* folder) {
    if (folder) {
        struct stat st {};
        auto name = file.filename();
        // The name is looked up in the open folder itself, so renaming the folder's path does not
        // redirect the removal. A symbolic link is seen as a link and stays.
        if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder->get(), name.c_str(), 0);
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        std::filesystem::remove(file, ec);
}

BodySink::~BodySink() {
    if (_md) EVP_MD_CTX_free(_md);
    if (_fd >= 0) ::close(_fd);
}

void BodySink::StartHash() {
    _md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(_md, EVP_sha256(), nullptr);
}

bool BodySink::NextChunk(int64_t contentLength, int64_t downloaded) {
    {
        std::lock_guard lock(_qm);
        if (!_spare.empty()) {
            cur = std::move(_spare.back());
            _spare.pop_back();
            cur.clear();
            return true;
        }
    }
    // Sized to what is still to come: 10000 bytes left give 65536, 100000 give exactly 100000, and
    // an unknown length gives a full 524288. Only the full size can come from the shared free
    // list.
    size_t want = contentLength > 0
                      ? size_t(std::clamp<int64_t>(contentLength - downloaded, 64 * 1024, int64_t(kChunk)))
                      : kChunk;
    if (want == kChunk) cur = TakeFreeChunk();
    if (cur.capacity() == 0) cur = Chunk(want);
    return cur.capacity() > 0;
}

void BodySink::ReleaseChunks() {
    std::lock_guard lock(_qm);
    for (auto& c : _spare) GiveBackChunk(std::move(c));
    _spare.clear();
    _queue.clear();
    GiveBackChunk(std::move(cur));
    cur = Chunk();
}

bool BodySink::Queue() {
    std::lock_guard lock(_qm);
    _queue.push_back(std::move(cur));
    cur = Chunk();
    // Counted under the lock before a worker can take the chunk, so the decrement in Recycle
    // cannot come first.
    ++queued;
    if (_draining) return false;
    // Set here rather than when the worker starts, so a second Queue before that does not schedule
    // a second drainer.
    _draining = true;
    return true;
}

bool BodySink::End(CURLcode ended) {
    std::lock_guard lock(_qm);
    _ended = ended;  // a worker may be draining: it reads this under the same lock
    if (!cur.empty()) {
        _queue.push_back(std::move(cur));
        ++queued;
    }
    cur = Chunk();
    // TakeNext looks at this only when the queue is empty, so Done comes after the last chunk.
    _finishing = true;
    if (_draining) return false;
    _draining = true;
    return true;
}

bool BodySink::EndHere(CURLcode ended) {
    std::lock_guard lock(_qm);
    // An empty queue is not enough: a worker may still be writing the last chunk it took, and
    // _draining stays true until its next TakeNext.
    if (_draining || !_queue.empty()) return false;
    _ended = ended;
    return true;
}

BodySink::Next BodySink::TakeNext(Chunk& out, CURLcode& ended) {
    std::lock_guard lock(_qm);
    ended = _ended;
    if (_queue.empty()) {
        // Cleared under the same lock that found the queue empty. A chunk queued later therefore
        // sees false and schedules a new drain, so none is left behind.
        _draining = false;
        if (!_finishing) return Next::Idle;
        _finishing = false;
        return Next::Done;
    }
    out = std::move(_queue.front());
    _queue.pop_front();
    return Next::Chunk;
}

void BodySink::Consume(const Chunk& c, int64_t appendFrom) {
    // The drainer keeps calling after a failure, so that the remaining chunks still leave the
    // queue and are counted down.
    if (failed) return;
    // The file is opened by the first chunk. That must precede the hashing below, because
    // continuing a file first hashes the bytes it already holds. Without a file name only the hash
    // is fed.
    if (!file.empty() && ((_fd < 0 && !Open(appendFrom)) || !WriteAll(c.data(), c.size()))) {
        failed = true;
    } else if (_md) {
        EVP_DigestUpdate(_md, c.data(), c.size());
    }
}

size_t BodySink::Recycle(Chunk c) {
    std::lock_guard lock(_qm);
    // The chunk just written was still counted. From six queued and no new ones, the results run
    // 5, 4, 3, 2, and at 2 the drainer wakes the transfer's lane.
    size_t left = --queued;
    if (_spare.size() < kMaxSpareChunks) _spare.push_back(std::move(c));
    else GiveBackChunk(std::move(c));
    return left;
}

bool BodySink::Close(bool ok, int64_t appendFrom) {
    // No chunk reached Consume, so the file is created here, or its old bytes are hashed if it is
    // being continued.
    if (ok && !file.empty() && _fd < 0 && !Open(appendFrom)) {
        writeFailed = true;
        return false;
    }
    if (_fd < 0) return true;
    bool closed = ::close(_fd) == 0;
    // Reset even when close failed, so that Abandon and the destructor do not close a number that
    // may belong to another file by then.
    _fd = -1;
    if (closed || !ok) return true;
    writeFailed = true;
    writeErrno = errno;
    return false;
}

std::string BodySink::Digest() {
    if (!_md) return {};
    // A file's bytes were hashed as they were consumed; a memory body is hashed only now.
    // Finalising ends the context, so this is called once per sink.
    if (file.empty()) EVP_DigestUpdate(_md, body.data(), body.size());
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned dn = 0;
    EVP_DigestFinal_ex(_md, d, &dn);
    return HexLower(d, dn);
}

void BodySink::Abandon(bool keepFile) {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!keepFile && !file.empty()) RemoveTornFile(file, folder.get());
}

bool ResumableFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

int64_t ResumableBytes(const std::filesystem::path& file, int64_t maxBodyBytes, const UniqueFd* folder) {
    struct stat st {};
    int rc = folder ? ::fstatat(folder->get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW)
                    : ::lstat(file.c_str(), &st);
    // 0 means start from the beginning. With a limit of 1000 bytes, a file of 999 is continued,
    // while one of 1000 has no room for more and is not.
    if (rc != 0 || !ResumableFile(st) || st.st_size <= 0 || st.st_size >= maxBodyBytes) return 0;
    return st.st_size;
}

// Creates (or truncates) the download file. A link, or a file that another name also
// links to, only loses this name: it is never written through.
bool BodySink::Open(int64_t appendFrom) {
    if (appendFrom > 0) return Continue(appendFrom);
    // Mostly there is nothing at the name yet: a new file is safe as it is.
    _fd = OpenFile(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (_fd >= 0) return true;
    // Never written through a link planted at the name, nor into a file that another
    // name (outside the folder) also links to: such a name is removed first.
    struct stat st {};
    // Unlinking a link removes the link and not its target. Something else at the name, such as a
    // device, is neither removed nor replaced.
    if (StatFile(st) == 0 && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && !ResumableFile(st))) &&
        UnlinkFile() != 0) {
        createError = fmt::format("Could not replace {0} for the download of {1}: {2}. Check that the folder "
                                  "is writable.",
                                  file.string(), url, std::strerror(errno));
        return false;
    }
    // O_EXCL is gone because a plain file of this user may stand here and is truncated. O_NOFOLLOW
    // still refuses a link that appeared after the check above.
    _fd = OpenFile(O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (_fd >= 0) return true;
    createError = fmt::format("Could not create {0} for the download of {1}: {2}. Check that the folder "
                              "exists and is writable.",
                              file.string(), url, std::strerror(errno));
    return false;
}

// Opens the file to continue at `appendFrom`, hashing the bytes already there.
bool BodySink::Continue(int64_t appendFrom) {
    const char* why = nullptr;
    // Reading is needed for the hash and writing for the rest. There is no O_CREAT, so a file that
    // has vanished is an error instead of a new file with a gap at the front.
    _fd = OpenFile(O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    int64_t at = 0;
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the one written to, whatever happens
    // to the name.
    if (_fd >= 0 && (::fstat(_fd, &st) != 0 || !ResumableFile(st))) {
        // Changed since the transfer began: not one regular file of ours any more.
        ::close(_fd);
        _fd = -1;
        // Set after close, which may change errno; the message below is built from it.
        errno = EPERM;
    }
    if (_fd >= 0) {
        std::vector<char> buf(size_t(std::min<int64_t>(appendFrom, int64_t(kChunk))));
        // For 1300000 bytes the reads ask for 524288, 524288 and 251424. A short read only
        // advances `at` by what arrived.
        while (at < appendFrom) {
            size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), appendFrom - at));
            ssize_t k = ::pread(_fd, buf.data(), want, at);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                why = k == 0 ? "it became shorter" : std::strerror(errno);
                break;
            }
            if (_md) EVP_DigestUpdate(_md, buf.data(), size_t(k));
            at += k;
        }
        // Bytes past the agreed offset are cut off. pread does not move the file position, so it
        // is set here for the writes that follow.
        if (!why && (::ftruncate(_fd, at) != 0 || ::lseek(_fd, at, SEEK_SET) != at)) why = std::strerror(errno);
        if (!why) return true;
        ::close(_fd);
        _fd = -1;
    } else {
        why = std::strerror(errno);
    }
    createError = fmt::format("Could not continue {0} at byte {1} for the download of {2}: {3}. It is removed, "
                              "so that the next attempt starts over.",
                              file.string(), appendFrom, url, why);
    return false;
}

int BodySink::OpenFile(int flags, mode_t mode) {
    if (folder) return ::openat(folder->get(), file.filename().c_str(), flags, mode);
    return ::open(file.c_str(), flags, mode);
}

int BodySink::StatFile(struct stat& st) const {
    if (folder) return ::fstatat(folder->get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return ::lstat(file.c_str(), &st);
}

int BodySink::UnlinkFile() const {
    if (folder) return ::unlinkat(folder->get(), file.filename().c_str(), 0);
    return ::unlink(file.c_str());
}

bool BodySink::WriteAll(const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(_fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            writeErrno = k < 0 ? errno : ENOSPC;
            return false;
        }
        // A write may take only part of the data; the loop goes on with the rest.
        p += k;
        n -= size_t(k);
    }
    return true;
}

}  // namespace plat
