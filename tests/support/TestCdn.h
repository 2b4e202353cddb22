// tests/support: the loopback test CDN with faults on demand, for every test that
// needs a real HTTP server. Raw sockets, so that each fault (reset, truncation,
// extra bytes, stalls) can be produced exactly on one port. Standard library and
// POSIX only; includes nothing from src/.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"  // TempDir, for the tests that serve a folder

namespace qeltest {

struct Fault {
    int status = 0;             // answer with this HTTP status (0 = normal)
    double delaySeconds = 0;    // wait before answering
    int64_t stallAfterBytes = -1;
    double stallSeconds = 0;           // send N bytes then stall
    int64_t truncateAfterBytes = -1;   // announce full length, send N bytes, close
    int64_t corruptByteAt = -1;        // flip one byte of the body
    bool resetConnection = false;      // accept then reset without answering
    bool neverAnswer = false;          // accept, read the request, never answer (until Stop)
    int64_t extraBytes = 0;            // send more bytes than Content-Length announces
    int64_t trickleBytesPerSecond = 0; // slow trickle
    double trickleOverSeconds = 0;     // trickle the body evenly over this long, whatever its size
    int times = -1;                    // apply to the next N requests (-1 = always)
    bool noContentLength = false;      // send the body without a length, closing after it
    bool ignoreRange = false;          // answer a Range request with the whole body (200)
};

class TestCdn {
public:
    explicit TestCdn(std::string host = "127.0.0.1");  // 127.0.0.2, 127.0.0.3 ... work on Linux loopback
    ~TestCdn();                                         // stops
    TestCdn(const TestCdn&) = delete;
    TestCdn& operator=(const TestCdn&) = delete;

    bool Start();  // ephemeral port; false with a reason in LastError()
    void Stop();
    std::string BaseUrl() const;  // "http://127.0.0.2:PORT"
    std::string Host() const;
    int Port() const;

    void ServeDirectory(std::filesystem::path root);      // GET /a/b -> root/a/b
    void SetFile(std::string urlPath, std::string body);  // in-memory, wins over the directory
    void RemoveFile(std::string urlPath);
    void SetFault(std::string urlPath, Fault f);
    // Faults taken in order, each for its `times` requests (the last may be -1: for ever).
    void SetFaults(std::string urlPath, std::vector<Fault> faults);

    void ClearFaults();
    void SetDefaultFault(Fault f);  // for every path

    int RequestCount(std::string urlPath) const;
    int TotalRequests() const;
    std::vector<std::string> RequestLog() const;  // paths with query, in order
    // First byte asked by each request of `urlPath`, in order (0 without a Range header).
    std::vector<int64_t> RangeStarts(std::string urlPath) const;
    // Body bytes sent for `urlPath`, over every request.
    int64_t BytesServed(std::string urlPath) const;
    std::string LastError() const;

private:
    struct Conn {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void AcceptLoop();
    void Serve(Conn* c);
    bool HandleOne(int fd, const std::string& head);
    bool TakeFault(const std::string& path, Fault& out);
    bool WaitFor(double seconds);  // false when stopping

    std::string _host;
    int _port = 0;
    int _listenFd = -1;
    int _wakePipe[2] = {-1, -1};
    std::thread _acceptThread;
    std::atomic<bool> _stopping{false};

    mutable std::mutex _mutex;
    std::condition_variable _stopCv;
    std::filesystem::path _root;
    std::map<std::string, std::shared_ptr<const std::string>> _files;
    struct FaultSlot {
        Fault fault;
        int left;
    };
    std::map<std::string, std::vector<FaultSlot>> _faults;  // in order; used-up ones stay with left == 0
    bool _hasDefault = false;
    FaultSlot _defaultFault{};
    std::map<std::string, int> _counts;
    std::map<std::string, std::vector<int64_t>> _ranges;
    std::map<std::string, int64_t> _served;

    std::vector<std::string> _log;
    std::string _lastError;
    std::vector<std::unique_ptr<Conn>> _conns;
};

// An address:port where nothing listens ("http://127.0.0.1:PORT"): the port stays
// bound (not listening) for the process, so nobody else takes it.
std::string RefusingUrl(std::string host = "127.0.0.1");

// Percent-decodes a URL path and maps it under `root`; empty when it would leave
// the root ("..", encoded dots, NUL) or through a symbolic link.
std::filesystem::path SafeJoin(const std::filesystem::path& root, const std::string& urlPath);

}  // namespace qeltest
