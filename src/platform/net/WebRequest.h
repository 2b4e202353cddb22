// net: HTTP GET on libcurl. Transfers run on one HTTP thread owned by this module
// (one libcurl multi handle); their results reach the main thread when the frame
// loop pumps (WebRequests::Pump, installed as an engine pump on first use), so the
// main thread never blocks on I/O. HTTPS always verifies the peer and host name.
// May include core and engine.
//
//   auto request = plat::WebRequest::Get("https://cdn.example/cfg.json");
//   request->Send();                                   // the HTTP thread takes it; never blocks
//   co_await request;                                  // in a routine; then Succeeded(), text()
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Result.h"

namespace plat {

// Requests sharing a limit on how many run at once. Queued requests start on the
// HTTP thread as soon as a slot frees, so the pace of a long queue does not depend
// on the frame rate; completion still reaches the main thread in the pump. A slot is
// held until the body is in its file (not only off the network), so that no more
// than the limit's bodies are in memory at once. A queued
// request holds no connection and no file until its transfer starts, and its
// time-outs count from then, not from the wait.
class WebRequestGroup {
public:
    static std::shared_ptr<WebRequestGroup> Create(int maxConcurrent);
    int MaxConcurrent() const { return _max; }
    // Transfers of the group running now / at most at the same time so far.
    int Running() const { return _running.load(std::memory_order_relaxed); }
    int PeakRunning() const { return _peak.load(std::memory_order_relaxed); }

    explicit WebRequestGroup(int maxConcurrent) : _max(maxConcurrent < 1 ? 1 : maxConcurrent) {}

private:
    friend struct WebRequestGroupAccess;
    const int _max;
    std::atomic<int> _running{0};
    std::atomic<int> _peak{0};
};

class UniqueFd;  // platform/core/Files.h

struct WebRequestOptions {
    // Whole-transfer time-out (0 = none). Scaled by WebRequests::TimeoutScale().
    double timeoutSeconds = 60;
    // Connect time-out (0 = libcurl's default), scaled likewise.
    double connectTimeoutSeconds = 10;
    // A transfer that receives fewer than `stallBytesPerSecond` for `stallSeconds`
    // fails as stalled (0 = off), scaled likewise.
    double stallSeconds = 0;
    long stallBytesPerSecond = 1;
    // The body may not exceed this many bytes; a longer one is cut off and fails.
    int64_t maxBodyBytes = 64LL << 20;
    // When set, the body streams into this file (created or truncated) instead of memory.
    std::filesystem::path downloadTo;
    // With downloadTo: when set, the file is made, continued and removed in this open
    // folder under downloadTo's file name (downloadTo then only names it in messages),
    // so that the transfer stays in that folder whatever its path comes to point at.
    // The file itself is never reached through a link, with or without it.
    std::shared_ptr<const UniqueFd> downloadFolder;
    // When true, the SHA-256 of the body is computed while it streams.
    bool computeSha256 = false;
    // With downloadTo: a file already there (what a cut transfer left) is continued
    // with a Range request for the bytes after it, when it is shorter than
    // maxBodyBytes. A server that answers 206 with the matching range extends it; any
    // other answer (200: the range was ignored) writes the file from byte 0.
    // downloadedBytes(), contentLength() and the SHA-256 then count the whole file.
    // A transfer cut on the connection (reset, closed early, stalled, timed out),
    // answered with an error status other than 416, or ended by Shutdown or Abort keeps
    // what reached the file, so that the next one continues.
    // Only one regular file of this user with no other name is continued; anything
    // else at downloadTo (a link, a file also linked from elsewhere) loses the name
    // and the body goes to a new file from byte 0.
    bool resume = false;
    // With downloadTo: runs on an HTTP thread (never the main thread) once the
    // whole body is in the closed file, before the request is delivered, with the
    // file's byte count and SHA-256 (empty unless computeSha256). It returns an empty
    // text to accept the file (it may move it away), or a sentence saying why the file
    // is refused: the request then fails as DataProcessingError with that sentence and
    // the file is removed. It must not touch main-thread state.
    std::function<std::string(int64_t bytes, const std::string& sha256Hex)> finishFile;
    // Extra request headers ("Name: value"); none by default.
    std::vector<std::string> headers;
    // When set, the request waits in the group's queue (first come, first served)
    // until the group has a free slot.
    std::shared_ptr<WebRequestGroup> group;
    // With a group: wait ahead of the requests already queued (a retry goes first).
    bool queueAhead = false;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError, Aborted };

    static std::shared_ptr<WebRequest> Get(std::string url, WebRequestOptions options = {});

    // Starts the transfer (once). Completion is seen after a later pump.
    void Send();
    void Abort();

    bool IsDone() const;
    // True once the HTTP thread has taken the request up (its transfer began or it
    // failed before one could); safe to read at any time.
    bool HasStarted() const;
    Result result() const;
    bool Succeeded() const { return result() == Result::Success; }
    long responseCode() const;
    const std::string& url() const;
    // Body (memory mode only).
    const std::string& text() const;
    // Moves the body out once done (main thread): a body of megabytes needs no second
    // copy. text() is empty afterwards.
    std::string TakeText();
    // A sentence a user can act on: what failed, where, and why.
    const std::string& error() const;
    const std::string& sha256Hex() const;  // lowercase hex, when computeSha256
    int64_t downloadedBytes() const;       // safe to read at any time; with resume, of the whole file
    int64_t contentLength() const;         // -1 when unknown; with resume, of the whole file
    // First byte this transfer received (above 0 when it continued a file).
    int64_t resumedFrom() const;
    // True when the request failed because its body exceeded `maxBodyBytes`.
    bool bodyOverLimit() const;

    // Called on the main thread, inside a pump, when the request is done.
    void OnDone(std::function<void(WebRequest&)> callback);

    ~WebRequest();
    struct State;  // shared with the HTTP thread
    explicit WebRequest(std::shared_ptr<State> s);

private:
    std::shared_ptr<State> _s;
};

class WebRequests {
public:
    // Delivers finished transfers (done flags, callbacks). Installed as an engine
    // pump automatically; tests without an engine may call it directly.
    static void Pump();
    static int ActiveCount();
    // Ends the HTTP thread and closes its kept-alive connections (at program end,
    // so that servers see the connections go at once). A later request starts anew.
    static void Shutdown();
    // Multiplies every time-out (tests shorten waits without touching callers' constants).
    static void SetTimeoutScale(double scale);
    static double TimeoutScale();
    // CA bundle (PEM) that HTTPS trusts in place of the system's (empty = the system's);
    // applies to transfers that start afterwards.
    static void SetCaFile(std::filesystem::path caFile);
    // Reads `caFile` as SetCaFile's transfers will: fails, saying why, unless it is a
    // readable file of PEM certificates (at least one, each whole base64 of a well-formed
    // certificate frame; the TLS library decodes their keys when it first needs them).
    // Any thread.
    static Status CheckCaFile(const std::filesystem::path& caFile);
};

const char* WebRequestResultName(WebRequest::Result r);

// The bytes a download with `resume` to `file` would continue from: 0 when it would
// start over (no file, not one of ours, empty, or not shorter than maxBodyBytes).
// With `folder`, the file of that name in that open folder (as downloadFolder).
int64_t ResumableBytes(const std::filesystem::path& file, int64_t maxBodyBytes, const UniqueFd* folder = nullptr);

}  // namespace plat
