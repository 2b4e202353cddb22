/*
 * Serves HTTP over raw IPv4 sockets: an accept thread gives each connection a thread of its own,
 * which reads request heads and answers them in turn until the connection ends. Each request is
 * logged and counted, and its fault and body source are picked, in one step under _mutex; the
 * sending then runs without that lock. Files and faults can therefore change while the server
 * runs, and a response under way keeps the fault and in-memory body it started with. Stop() has to
 * wake threads blocked in poll, in a timed wait or on a socket before it can join them.
 */
#include "support/TestCdn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/core/Text.h"

namespace qeltest {

namespace {

constexpr size_t kChunk = 256 * 1024;

bool SendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
        // without it SIGPIPE could end the whole test process. send() may take only part of the
        // data, hence the loop.
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 416: return "Range Not Satisfiable";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoded path, or false when the encoding is broken.
bool Decode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            // Two digits must follow the sign: "%41" becomes "A", while a string ending in "%4" is
            // refused.
            if (i + 2 >= in.size()) return false;
            int a = HexVal(in[i + 1]), b = HexVal(in[i + 2]);
            if (a < 0 || b < 0) return false;
            out.push_back(char(a * 16 + b));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return true;
}

std::string PathOfTarget(std::string target) {
    // Absolute form ("http://host/p") as a proxy-style client may send it.
    if (auto p = target.find("://"); p != std::string::npos && target.front() != '/') {
        auto slash = target.find('/', p + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
    return target;
}

// Key of the per-path maps: "a.txt?v=2" becomes "/a.txt". Nothing is percent-decoded here, but
// HandleOne looks up the decoded path, so a file requested as "/a%20b" must be registered as "/a
// b".
std::string NormalKey(std::string urlPath) {
    if (auto q = urlPath.find('?'); q != std::string::npos) urlPath.resize(q);
    if (urlPath.empty() || urlPath.front() != '/') urlPath.insert(urlPath.begin(), '/');
    return urlPath;
}

}  // namespace

// Decodes before splitting, so "%2e%2e" and "%2f" are judged as the dots and slashes they stand
// for. Empty and "." segments are dropped, and any ".." is refused even if the result would stay
// below the root. The target need not exist; an empty root gives an empty path.
std::filesystem::path SafeJoin(const std::filesystem::path& root, const std::string& urlPath) {
    std::string decoded;
    if (root.empty() || !Decode(urlPath, decoded)) return {};
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return {};
    std::filesystem::path out = root;
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string seg = decoded.substr(start, end - start);
        start = end + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") return {};
        out /= seg;
    }
    // A symbolic link inside the root may still point out of it.
    std::error_code ec;
    auto canonRoot = std::filesystem::weakly_canonical(root, ec);
    if (ec) return {};
    auto canon = std::filesystem::weakly_canonical(out, ec);
    if (ec) return {};
    auto r = canonRoot.native(), c = canon.native();
    // The character after the prefix must be a slash: with root "/srv/cdn", "/srv/cdn-old/a"
    // shares the prefix but is refused. The r.back() test covers a root that itself ends in a
    // slash, such as "/".
    if (c != r && !(c.size() > r.size() && c.compare(0, r.size(), r) == 0 && (r.back() == '/' || c[r.size()] == '/')))
        return {};
    return out;
}

TestCdn::TestCdn(std::string host) : _host(std::move(host)) {}

TestCdn::~TestCdn() { Stop(); }

// A non-negative _listenFd marks the server as running, so a second call changes nothing. Clients
// can connect as soon as this returns true, because the kernel queues connections from listen()
// on. A start after Stop() asks for a new port, while files, faults and counters are kept.
bool TestCdn::Start() {
    if (_listenFd >= 0) return true;
    _stopping = false;
    auto fail = [&](std::string why) {
        std::lock_guard lock(_mutex);
        _lastError = why + ": " + std::strerror(errno);
        if (_listenFd >= 0) ::close(_listenFd);
        _listenFd = -1;
        return false;
    };
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0) return fail("socket");
    int one = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    if (::inet_pton(AF_INET, _host.c_str(), &addr.sin_addr) != 1) {
        // inet_pton does not set errno for malformed text, and fail() builds its message from
        // errno.
        errno = EINVAL;
        return fail("bad IPv4 address '" + _host + "'");
    }
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind " + _host);
    if (::listen(_listenFd, 256) != 0) return fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // The pipe must exist before the thread starts, since AcceptLoop polls it from its first pass.
    if (::pipe2(_wakePipe, O_CLOEXEC) != 0) return fail("pipe");
    _acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread is joined before the connections are collected, so none can be added
// afterwards. Calling this on a stopped server does nothing, which lets the destructor call it
// unconditionally.
void TestCdn::Stop() {
    if (_listenFd < 0) return;
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so that a thread in WaitFor cannot test the flag, miss the
        // notification and then sleep on.
        _stopping = true;
    }
    _stopCv.notify_all();
    char b = 1;
    [[maybe_unused]] auto w = ::write(_wakePipe[1], &b, 1);
    if (_acceptThread.joinable()) _acceptThread.join();
    ::close(_listenFd);
    _listenFd = -1;
    ::close(_wakePipe[0]);
    ::close(_wakePipe[1]);
    _wakePipe[0] = _wakePipe[1] = -1;
    std::vector<std::unique_ptr<Conn>> conns;
    {
        std::lock_guard lock(_mutex);
        // Shutdown makes a blocked recv or send return, but leaves closing to the thread that uses
        // the descriptor. Serve closes it and sets fd to -1 under this same mutex, so a number
        // already reused elsewhere is never shut down here.
        for (auto& c : _conns)
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        conns.swap(_conns);
    }
    // Joined without the mutex, because Serve needs it to finish.
    for (auto& c : conns)
        if (c->thread.joinable()) c->thread.join();
}

std::string TestCdn::BaseUrl() const { return "http://" + _host + ":" + std::to_string(_port); }
std::string TestCdn::Host() const { return _host; }
int TestCdn::Port() const { return _port; }

void TestCdn::ServeDirectory(std::filesystem::path root) {
    std::lock_guard lock(_mutex);
    _root = std::move(root);
}

void TestCdn::SetFile(std::string urlPath, std::string body) {
    auto p = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(_mutex);
    // A response being sent holds its own reference to the old body, so replacing or removing a
    // file does not disturb it.
    _files[NormalKey(std::move(urlPath))] = std::move(p);
}

void TestCdn::RemoveFile(std::string urlPath) {
    std::lock_guard lock(_mutex);
    _files.erase(NormalKey(std::move(urlPath)));
}

void TestCdn::SetFault(std::string urlPath, Fault f) {
    std::lock_guard lock(_mutex);
    // Replaces the whole list for the path, including faults not used up yet.
    _faults[NormalKey(std::move(urlPath))] = {FaultSlot{f, f.times}};
}

void TestCdn::SetFaults(std::string urlPath, std::vector<Fault> faults) {
    std::lock_guard lock(_mutex);
    auto& slots = _faults[NormalKey(std::move(urlPath))];
    slots.clear();
    for (auto& f : faults) slots.push_back(FaultSlot{f, f.times});
}

int64_t TestCdn::BytesServed(std::string urlPath) const {
    std::lock_guard lock(_mutex);
    auto it = _served.find(NormalKey(std::move(urlPath)));
    return it == _served.end() ? 0 : it->second;
}

void TestCdn::ClearFaults() {
    std::lock_guard lock(_mutex);
    _faults.clear();
    _hasDefault = false;
}

void TestCdn::SetDefaultFault(Fault f) {
    std::lock_guard lock(_mutex);
    // The default fault has one counter for all paths: with times = 2 it is spent after two
    // requests, whichever paths they ask for.
    _hasDefault = true;
    _defaultFault = FaultSlot{f, f.times};
}

int TestCdn::RequestCount(std::string urlPath) const {
    std::lock_guard lock(_mutex);
    auto it = _counts.find(NormalKey(std::move(urlPath)));
    return it == _counts.end() ? 0 : it->second;
}

std::vector<int64_t> TestCdn::RangeStarts(std::string urlPath) const {
    std::lock_guard lock(_mutex);
    auto it = _ranges.find(NormalKey(std::move(urlPath)));
    return it == _ranges.end() ? std::vector<int64_t>{} : it->second;
}

int TestCdn::TotalRequests() const {
    std::lock_guard lock(_mutex);
    return int(_log.size());
}

std::vector<std::string> TestCdn::RequestLog() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::string TestCdn::LastError() const {
    std::lock_guard lock(_mutex);
    return _lastError;
}

// Picks the first slot with uses left and spends one. With a 503 for 2 requests followed by a
// truncation for 1, requests 1 and 2 get the 503, request 3 is truncated, and request 4 falls
// through to the default fault or a normal answer. A negative count is never spent, so slots
// behind it are not reached.
bool TestCdn::TakeFault(const std::string& path, Fault& out) {
    // Caller holds _mutex.
    auto use = [&](FaultSlot& slot) {
        if (slot.left == 0) return false;
        if (slot.left > 0) --slot.left;
        out = slot.fault;
        return true;
    };
    if (auto it = _faults.find(path); it != _faults.end()) {
        for (auto& slot : it->second)
            if (use(slot)) return true;
    }
    if (_hasDefault && use(_defaultFault)) return true;
    return false;
}

// Returns true once the full time has passed and false as soon as the server stops; a negative
// time waits for the stop alone. The caller must not hold _mutex, which is taken here and released
// while sleeping.
bool TestCdn::WaitFor(double seconds) {
    std::unique_lock lock(_mutex);
    if (seconds < 0) {
        _stopCv.wait(lock, [&] { return _stopping.load(); });
        return false;
    }
    return !_stopCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _stopping.load(); });
}

void TestCdn::AcceptLoop() {
    while (!_stopping) {
        pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakePipe[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The byte from Stop() is never read; the pipe being readable is the whole signal.
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Without this, small writes such as trickled pieces could be held back and merged, which
        // would blur the timing of the faults.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(_mutex);
        // Reap finished connections so that long runs do not pile threads up.
        for (auto it = _conns.begin(); it != _conns.end();) {
            // Joining under _mutex cannot deadlock: Serve sets `done` while holding the mutex and
            // does not take it again afterwards.
            if ((*it)->done) {
                (*it)->thread.join();
                it = _conns.erase(it);
            } else {
                ++it;
            }
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        Conn* raw = c.get();
        if (_stopping) {
            ::close(fd);
            break;
        }
        // The thread gets a raw pointer, which stays valid because the vector owns each Conn
        // through a unique_ptr and drops it only after a join. Serve first locks _mutex, so it
        // waits until the Conn has been stored.
        c->thread = std::thread([this, raw] { Serve(raw); });
        _conns.push_back(std::move(c));
    }
}

void TestCdn::Serve(Conn* c) {
    int fd;
    {
        std::lock_guard lock(_mutex);
        fd = c->fd;
    }
    std::string buf;
    bool keep = true;
    while (keep && !_stopping) {
        size_t pos;
        // Reads until the blank line that ends a head. Bytes beyond it stay in buf for the next
        // round, so requests sent back to back are answered in order. A head still unfinished past
        // 64 KiB ends the connection without an answer.
        while ((pos = buf.find("\r\n\r\n")) == std::string::npos) {
            if (buf.size() > 64 * 1024) {
                keep = false;
                break;
            }
            char tmp[8192];
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                keep = false;
                break;
            }
            buf.append(tmp, size_t(n));
        }
        if (!keep) break;
        std::string head = buf.substr(0, pos + 4);
        buf.erase(0, pos + 4);
        keep = HandleOne(fd, head);
    }
    std::lock_guard lock(_mutex);
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
    c->done = true;
}

// Answers one request and returns whether the connection may carry another; on false, Serve closes
// it.
bool TestCdn::HandleOne(int fd, const std::string& head) {
    std::istringstream in(head);
    std::string method, target, version;
    in >> method >> target >> version;
    bool keepAlive = version != "HTTP/1.0";
    int64_t rangeStart = 0;  // "Range: bytes=N-" or "bytes=N-M" (the end is not honoured)
    {
        std::string line;
        // Skips the rest of the request line, since the extractions above stop before its line
        // end.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::string l = plat::Lower(line);
            if (l.rfind("connection:", 0) == 0) {
                if (l.find("close") != std::string::npos) keepAlive = false;
                if (l.find("keep-alive") != std::string::npos) keepAlive = true;
            }
            if (l.rfind("range:", 0) == 0) {
                auto eq = l.find("bytes=");
                if (eq != std::string::npos) rangeStart = std::strtoll(l.c_str() + eq + 6, nullptr, 10);
            }
        }
    }
    std::string rawPath = PathOfTarget(target);
    std::string path;
    // A path with broken encoding is still counted, under its raw text.
    if (!Decode(rawPath, path)) path = rawPath;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

    Fault f;
    bool hasFault;
    std::shared_ptr<const std::string> mem;
    std::filesystem::path root;
    {
        // Recorded before any fault acts, so requests that are reset or never answered count too.
        std::lock_guard lock(_mutex);
        _log.push_back(target);
        ++_counts[path];
        _ranges[path].push_back(rangeStart);
        hasFault = TakeFault(path, f);
        if (auto it = _files.find(path); it != _files.end()) mem = it->second;
        root = _root;
    }
    if (!hasFault) f = Fault{};

    // Only the socket option is set here; the reset goes out when Serve closes the descriptor.
    if (f.resetConnection) {
        linger lg{1, 0};  // close with RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        return false;
    }
    if (f.neverAnswer) {
        WaitFor(-1);
        return false;
    }
    // The delay comes before the status check, so the two combine into, for example, a slow 503.
    if (f.delaySeconds > 0 && !WaitFor(f.delaySeconds)) return false;

    auto simple = [&](int status, const std::string& text) {
        std::string r = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                        (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        // A HEAD answer announces the length of the text but leaves the text out.
        if (method != "HEAD") r += text;
        return SendAll(fd, r) && keepAlive;
    };
    if (f.status != 0) return simple(f.status, "status " + std::to_string(f.status) + " for " + path + "\n");
    if (method != "GET" && method != "HEAD") return simple(405, "only GET and HEAD\n");

    // The body: in memory, or a regular file under the root read in chunks.
    int fileFd = -1;
    int64_t size = 0;
    if (mem) {
        size = int64_t(mem->size());
    } else {
        // Takes the raw path because SafeJoin decodes it; decoding twice would turn "%2541" into
        // "A" instead of "%41".
        auto p = SafeJoin(root, rawPath);
        if (p.empty()) return simple(404, "not found: " + path + "\n");
        fileFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Size and type are read from the open descriptor, so they describe the file that is sent.
        // A directory can be opened for reading too, and the regular-file test turns it into a
        // 404.
        if (fileFd < 0 || ::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fileFd >= 0) ::close(fileFd);
            return simple(404, "not found: " + path + "\n");
        }
        size = st.st_size;
    }
    // Closes the file on each return from here on.
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fileFd};

    if (f.ignoreRange) rangeStart = 0;
    // For a file of 100 bytes, "bytes=100-" gets a 416 and "bytes=99-" gets the last byte. A start
    // of 0 passes even for an empty file, which is answered with 200 and no body.
    if (rangeStart > 0 && rangeStart >= size) {
        std::string r = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                        "\r\nContent-Length: 0\r\n" + (keepAlive ? "\r\n" : "Connection: close\r\n\r\n");
        return SendAll(fd, r) && keepAlive;
    }
    // Offsets below are of the file; faults count from the first byte sent.
    const int64_t begin = rangeStart;
    // The connection must close whenever the announced length is missing or differs from what is
    // sent, or the client could not tell where the next response begins. With size 1000 and begin
    // 400, truncating after 599 bytes closes, while 600 is the whole remainder and does not.
    bool closeAfter = !keepAlive || f.noContentLength || f.extraBytes > 0 ||
                      (f.truncateAfterBytes >= 0 && f.truncateAfterBytes < size - begin);
    // With size 1000 and begin 400 the range is "400-999/1000" and the length 600. A range
    // starting at 0 is answered with a plain 200.
    std::string h = begin > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(begin) + "-" +
                                    std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n"
                              : std::string("HTTP/1.1 200 OK\r\n");
    h += "Content-Type: application/octet-stream\r\n";
    if (!f.noContentLength) h += "Content-Length: " + std::to_string(size - begin) + "\r\n";
    h += closeAfter ? "Connection: close\r\n\r\n" : "\r\n";
    if (!SendAll(fd, h)) return false;
    if (method == "HEAD") return !closeAfter;

    int64_t limit = size;
    if (f.truncateAfterBytes >= 0) limit = std::min(limit, begin + f.truncateAfterBytes);
    bool stallPending = f.stallAfterBytes >= 0 && f.stallSeconds > 0;
    // Overrides trickleBytesPerSecond, in this request's copy of the fault only. 1000 bytes over 4
    // seconds give 250 a second; 3 bytes over 10 seconds would round to 0, which means no trickle,
    // so the rate is at least 1.
    if (f.trickleOverSeconds > 0)
        f.trickleBytesPerSecond = std::max<int64_t>(1, int64_t(double(limit - begin) / f.trickleOverSeconds));
    std::vector<char> chunk(kChunk);
    int64_t off = begin;
    while (true) {
        // Tested before the end of the body, so a stall placed exactly at the last byte still
        // happens. The clipping of `piece` below makes the sending pause exactly at the requested
        // count.
        if (stallPending && off - begin >= f.stallAfterBytes) {
            stallPending = false;
            if (!WaitFor(f.stallSeconds)) return false;
        }
        if (off >= limit) break;
        int64_t piece = std::min<int64_t>(int64_t(kChunk), limit - off);
        if (stallPending) piece = std::min(piece, begin + f.stallAfterBytes - off);
        // Each piece is about a twentieth of a second's worth: at 250 bytes a second, 12 bytes and
        // then a wait of 0.048 seconds.
        if (f.trickleBytesPerSecond > 0) piece = std::min(piece, std::max<int64_t>(1, f.trickleBytesPerSecond / 20));
        if (mem) {
            std::memcpy(chunk.data(), mem->data() + off, size_t(piece));
        } else {
            ssize_t got = ::pread(fileFd, chunk.data(), size_t(piece), off);
            // The file ended early or could not be read, so the announced length cannot be met and
            // the connection is dropped.
            if (got <= 0) return false;
            piece = got;
        }
        // The position is an offset in the file, not in the bytes sent: with corruptByteAt 100, a
        // request resuming at 400 gets its bytes unaltered. The change is made in the chunk, so
        // the stored body stays intact.
        if (f.corruptByteAt >= off && f.corruptByteAt < off + piece) chunk[size_t(f.corruptByteAt - off)] ^= 0x5a;
        if (!SendAll(fd, chunk.data(), size_t(piece))) return false;
        {
            std::lock_guard lock(_mutex);
            // Counts bytes the socket accepted, which the client need not have read; headers and
            // the extra bytes below are left out.
            _served[path] += piece;
        }
        off += piece;
        if (f.trickleBytesPerSecond > 0 && !WaitFor(double(piece) / double(f.trickleBytesPerSecond))) return false;
    }
    if (f.extraBytes > 0) {
        std::string extra(size_t(f.extraBytes), 'x');
        SendAll(fd, extra);
    }
    return !closeAfter;
}

// Connecting to a TCP port that is bound but not listening is refused at once. Each successful
// call binds another free port and keeps its descriptor open.
std::string RefusingUrl(std::string host) {
    static std::mutex m;
    static std::vector<int> held;  // kept bound for the process, never listening
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    int port = 9;  // discard; only used if binding fails
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        std::lock_guard lock(m);
        held.push_back(fd);
    } else if (fd >= 0) {
        ::close(fd);
    }
    return "http://" + host + ":" + std::to_string(port);
}

}  // namespace qeltest
