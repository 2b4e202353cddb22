// net, inside the module: where one transfer's body goes. In memory mode the HTTP
// thread appends to `body`; with a file (or a hash) it fills chunks and queues them,
// and one sink worker at a time writes and hashes them in order. The last chunk (all
// of a small body) is written by the HTTP thread itself when no worker is on the
// sink. Only the sink creates, writes, closes and removes the file.
#pragma once
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Files.h"

namespace plat {

// Bodies going to a file or a hash travel in chunks of this size to the sink
// workers, so that disk writes and hashing of parallel transfers do not all run on
// the HTTP thread. A transfer pauses while this many chunks wait: with one chunk
// being filled and one spare, a transfer holds at most 4 MiB.
constexpr size_t kChunk = 512 * 1024;
constexpr size_t kMaxQueuedChunks = 6;
constexpr size_t kMaxSpareChunks = 1;

// A body chunk. A full-size one lives in a mapping of its own, so that its memory
// goes back to the system when it is dropped (large heap blocks may stay with the
// process); a smaller one (the whole of a small body) comes from the heap, which
// reuses it without a system call. Empty when the memory could not be had.
class Chunk {
public:
    Chunk() = default;
    explicit Chunk(size_t capacity);
    Chunk(Chunk&& o) noexcept;
    Chunk& operator=(Chunk&& o) noexcept;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() { Release(); }

    const char* data() const { return _p; }
    size_t size() const { return _n; }
    size_t capacity() const { return _cap; }
    bool empty() const { return _n == 0; }
    bool full() const { return _n == _cap; }
    void clear() { _n = 0; }
    // Copies what fits; returns the count.
    size_t Append(const char* p, size_t n);

private:
    void Release();
    char* _p = nullptr;
    size_t _cap = 0;
    size_t _n = 0;
};

// Full-size chunks that transfers gave back are kept for the next ones (fresh memory
// costs a page fault every 4 KiB), up to a few MiB; any thread. TrimFreeChunks lets
// them go (once transfers have stopped).
Chunk TakeFreeChunk();
void GiveBackChunk(Chunk c);
void TrimFreeChunks();

// Removes what a failed download left at `file`, so that nobody uses a torn file;
// only a regular file, never a device or anything else a caller pointed at.
// With `folder`, the file of that name in that open folder.
void RemoveTornFile(const std::filesystem::path& file, const UniqueFd* folder = nullptr);
// A kept download file may be continued only when it is one regular file of this
// user with no other name: appending to a file that is also linked from elsewhere
// would write outside the download's folder.
bool ResumableFile(const struct stat& st);

struct BodySink {
    BodySink() = default;
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;
    ~BodySink();

    // Set at creation.
    std::filesystem::path file;  // empty: the body stays in memory
    std::shared_ptr<const UniqueFd> folder;  // set: `file` is its file name in this folder
    std::string url;             // for messages
    void StartHash();
    bool Hashing() const { return _md != nullptr; }

    // HTTP thread: the memory body, and the chunk being filled.
    std::string body;
    Chunk cur;
    // Makes `cur` a fresh chunk (a spare one when there is); false when no memory.
    bool NextChunk(int64_t contentLength, int64_t downloaded);

    // The queue between the HTTP thread and the sink worker: Queue hands over `cur`,
    // End hands over what is left and how the transfer ended. Both return true when
    // the caller must schedule a drain (no worker is on it).
    bool Queue();
    bool End(CURLcode ended);
    // HTTP thread, in place of End: when no worker is on this sink (nothing queued,
    // none draining) it ends here and true is returned; the caller then consumes
    // `cur` itself and completes. False: nothing changed, End's way applies.
    bool EndHere(CURLcode ended);
    enum class Next { Chunk, Done, Idle };
    // Sink worker: the next chunk in order and how the transfer ended so far; Done
    // once it ended and nothing is left, Idle when the worker may leave.
    Next TakeNext(Chunk& out, CURLcode& ended);
    // Writes (to the file, created or continued at `appendFrom` with the first
    // bytes) and hashes a chunk; after a failure nothing more is written.
    void Consume(const Chunk& c, int64_t appendFrom);
    // Gives a written chunk back; returns how many are still queued.
    size_t Recycle(Chunk c);
    std::atomic<size_t> queued{0};
    std::atomic<bool> failed{false};  // a write of the sink failed

    // Whoever completes the transfer: closes the file; with `ok` an empty body still
    // leaves an (empty) file. False when creating or closing failed.
    bool Close(bool ok, int64_t appendFrom);
    // The SHA-256 of the body (hashed chunk by chunk, or the memory body now).
    std::string Digest();
    // Closes the file without a check and removes it unless it is kept.
    void Abandon(bool keepFile);
    // Gives the chunks back (when the transfer has ended, off the main thread, which
    // may hold the request long after).
    void ReleaseChunks();

    bool writeFailed = false;
    int writeErrno = 0;
    std::string createError;  // the file could not be created or continued

private:
    bool Open(int64_t appendFrom);
    bool Continue(int64_t appendFrom);
    bool WriteAll(const char* p, size_t n);
    int OpenFile(int flags, mode_t mode);
    int StatFile(struct stat& st) const;  // without following a link
    int UnlinkFile() const;

    int _fd = -1;
    EVP_MD_CTX* _md = nullptr;
    std::mutex _qm;
    std::deque<Chunk> _queue;
    std::vector<Chunk> _spare;
    bool _draining = false;
    bool _finishing = false;
    CURLcode _ended = CURLE_OK;
};

}  // namespace plat
