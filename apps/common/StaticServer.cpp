/*
 * Serves the regular files of one folder over HTTP, with epoll deciding when a connection is worth
 * a worker. A socket travels from the library's accept loop to _admitted, to the gate's _held,
 * then with its head length to _ready, and from a worker back to _admitted while it stays open.
 * One of these places or one worker owns it at a time, and that owner closes it. ResolveUnderRoot
 * turns the request path into a file before anything is opened. Start binds before it launches the
 * accept thread, and Stop ends that thread before the gate and the workers.
 */
#include "StaticServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Files.h"

namespace fs = std::filesystem;

namespace qelapp {

namespace {
// A private key in PEM (what `qelpkg keygen` writes, or any other): never served,
// whatever the file is called.
bool HoldsPrivateKey(std::string_view bytes) { return bytes.find("PRIVATE KEY-----") != std::string_view::npos; }
constexpr size_t kKeySniffBytes = 4096;

// A plain socket as the library's stream; the request head, already read by the
// worker in one piece, is served first.
class HeadFirstStream : public httplib::Stream {
public:
    // Takes over the head but not the socket: the worker closes or returns `fd` after the stream
    // is done. Time-outs become whole milliseconds for poll, so 0.25 s is 250.
    HeadFirstStream(int fd, std::string head, double readSeconds, double writeSeconds)
        : _fd(fd), _head(std::move(head)), _readMs(int(readSeconds * 1000)), _writeMs(int(writeSeconds * 1000)) {}
    // Bytes left in _head count as readable without a poll: they are already out of the socket, so
    // polling for them would wait for nothing.
    bool is_readable() const override { return _at < _head.size() || Wait(POLLIN, _readMs); }
    bool is_writable() const override { return Wait(POLLOUT, _writeMs); }
    ssize_t read(char* ptr, size_t size) override {
        // One call never mixes head and socket bytes. The library gets a short read at the end of
        // the head and asks again for any body.
        if (_at < _head.size()) {
            size_t n = std::min(size, _head.size() - _at);
            std::memcpy(ptr, _head.data() + _at, n);
            _at += n;
            return ssize_t(n);
        }
        if (!Wait(POLLIN, _readMs)) return -1;
        return ::recv(_fd, ptr, size, 0);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!Wait(POLLOUT, _writeMs)) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole process.
        return ::send(_fd, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    socket_t socket() const override { return _fd; }

private:
    bool Wait(short what, int ms) const {
        pollfd p{_fd, what, 0};
        int r;
        // A signal restarts the wait with the full time-out.
        do r = ::poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        // POLLHUP alone still counts as ready, so bytes sent before the client hung up can be
        // read, and recv then reports the end with 0.
        return r > 0 && !(p.revents & (POLLERR | POLLNVAL));
    }
    void Address(bool local, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int r = local ? ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len)
                      : ::getpeername(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        // On failure `ip` and `port` keep the caller's values.
        if (r != 0) return;
        char buf[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
            port = ntohs(v6->sin6_port);
        }
        ip = buf;
    }
    int _fd;
    std::string _head;
    size_t _at = 0;
    int _readMs, _writeMs;
};

}  // namespace

// The library's server with a gate in front of its workers (see the header).
class GatedServer : public httplib::Server {
public:
    // The threads start in the constructor's body, when every member, including the mutex and the
    // condition variable declared after them, is already built.
    GatedServer(int workers, double idleSeconds, double headSeconds)
        : _idle(Seconds(idleSeconds)), _headLimit(Seconds(headSeconds)) {
        _epoll = ::epoll_create1(EPOLL_CLOEXEC);
        _wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = _wake;
        ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &ev);
        _gate = std::thread([this] { GateLoop(); });
        for (int i = 0; i < workers; ++i) _workers.emplace_back([this] { WorkerLoop(); });
    }
    // Joins the threads before the members they use are destroyed. After an explicit Shut this
    // call returns at once.
    ~GatedServer() override { Shut(); }

    // The library listens with a backlog of 5: a burst of connections (the launcher's
    // parallel downloads) would wait a second each for the kernel's retry.
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    // Ends the gate and the workers and closes every connection they hold.
    void Shut() {
        {
            std::lock_guard lock(_m);
            // A second call must stop here, or the descriptors below would be closed twice and
            // could by then belong to something else.
            if (_stopping) return;
            _stopping = true;
        }
        _cv.notify_all();
        // Spares the gate the rest of its epoll wait.
        Wake();
        if (_gate.joinable()) _gate.join();
        for (auto& w : _workers)
            if (w.joinable()) w.join();
        // With the gate and workers joined, nobody else touches these containers, so no lock is
        // needed. A socket sits in only one of them and is closed once. A worker that was still
        // answering has closed its own through Admit.
        for (auto& [fd, c] : _held) ::close(fd);
        _held.clear();
        for (auto& [fd, head] : _ready) ::close(fd);
        _ready.clear();
        for (auto& [fd, deadline] : _admitted) ::close(fd);
        _admitted.clear();
        ::close(_wake);
        ::close(_epoll);
    }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::duration Seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }
    // What the gate knows of one waiting connection. The deadline first limits idleness, then,
    // once `started` is set, the arrival of the head.
    struct Held {
        Clock::time_point deadline;
        bool started = false;  // bytes of a request have come
    };
    static constexpr size_t kMaxHead = 16 * 1024;

    // The library's accept loop hands over each new connection here (on its pool).
    bool process_and_close_socket(socket_t sock) override {
        // Despite the function's name the socket stays open: the gate owns it from here, and the
        // library's pool thread is free again.
        Admit(sock);
        return true;
    }
    // Entry for new connections and for those a worker has finished with. Takes ownership of `fd`
    // in both cases, and closes it when the server is stopping, since no gate would pick it up.
    void Admit(int fd) {
        {
            std::lock_guard lock(_m);
            if (_stopping) {
                ::close(fd);
                return;
            }
            // The idle time runs from the handover, not from when the gate gets to it.
            _admitted.emplace_back(fd, Clock::now() + _idle);
        }
        Wake();
    }
    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(_wake, &one, sizeof one);  // a full counter wakes as well
    }
    // Runs on the gate thread and invalidates iterators to this entry, so Look returns right after
    // calling it.
    void Drop(int fd) {
        ::epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        _held.erase(fd);
    }
    // Looks at what has arrived without taking it: a whole head goes to a worker.
    void Look(int fd) {
        // An event can name a socket that was handed over or dropped earlier in the same round;
        // the missing entry makes it a no-op.
        auto it = _held.find(fd);
        if (it == _held.end()) return;
        char buf[kMaxHead];
        // Because peeking leaves the bytes queued, each look sees the head from its first byte,
        // and a blank line split over two packets is still found.
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) return Drop(fd);  // closed by the client, or failed
        std::string_view seen(buf, size_t(n));
        size_t end = seen.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (size_t(n) == sizeof buf) return Drop(fd);  // a head this long is no request of ours
            // Set once per request, so a client that sends a byte now and then cannot push the
            // deadline further out.
            if (!it->second.started) {  // a head has its own time from its first byte
                it->second.started = true;
                it->second.deadline = Clock::now() + _headLimit;
            }
            return;
        }
        ::epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, nullptr);
        // The gate must let go of the socket before it is queued: from then on a worker may close
        // it or admit it again, and a late erase could hit the new entry.
        _held.erase(it);
        {
            std::lock_guard lock(_m);
            // The length includes the blank line: for "GET / HTTP/1.1" followed by it, `end` is 14
            // and the worker takes 18 bytes. A body or a further request stays in the socket.
            _ready.emplace_back(fd, end + 4);
        }
        _cv.notify_one();
    }
    void GateLoop() {
        epoll_event events[64];
        for (;;) {
            // The 100 ms limit makes the loop check deadlines even when no socket stirs, so an
            // overdue connection is closed about that much late at worst when the gate is idle.
            int n = ::epoll_wait(_epoll, events, 64, 100);
            std::vector<std::pair<int, Clock::time_point>> admitted;
            {
                std::lock_guard lock(_m);
                if (_stopping) return;
                // Swapping keeps the lock short; the system calls for the new sockets run without
                // it.
                admitted.swap(_admitted);
            }
            for (auto& [fd, deadline] : admitted) {
                _held[fd] = Held{deadline, false};
                epoll_event ev{};
                // Edge-triggered, because peeked bytes stay in the socket: a level-triggered entry
                // would report an incomplete head again and again and spin the loop.
                ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
                ev.data.fd = fd;
                if (::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
                    _held.erase(fd);
                    ::close(fd);
                    continue;
                }
                Look(fd);  // bytes may be there already
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == _wake) {
                    // Reading resets the counter to zero; left unread, the level-triggered eventfd
                    // would wake the loop without pause.
                    uint64_t v;
                    [[maybe_unused]] ssize_t r = ::read(_wake, &v, sizeof v);
                    continue;
                }
                Look(events[i].data.fd);
            }
            auto now = Clock::now();
            // Collected first, since Drop erases from _held and would break an iteration over it.
            std::vector<int> late;
            for (auto& [fd, h] : _held)
                if (h.deadline <= now) late.push_back(fd);
            for (int fd : late) Drop(fd);
        }
    }
    void WorkerLoop() {
        for (;;) {
            std::pair<int, size_t> job;
            {
                std::unique_lock lock(_m);
                _cv.wait(lock, [&] { return _stopping || !_ready.empty(); });
                // Checked before the queue, so jobs still waiting at shutdown go unanswered and
                // Shut closes them.
                if (_stopping) return;
                job = _ready.front();
                _ready.pop_front();
            }
            auto [fd, headLen] = job;
            std::string head(headLen, '\0');
            // The gate has seen all these bytes, so they can be taken without blocking. A shorter
            // result means the connection failed in between.
            ssize_t got = ::recv(fd, head.data(), head.size(), MSG_WAITALL | MSG_DONTWAIT);
            if (got != ssize_t(head.size())) {
                ::close(fd);
                continue;
            }
            HeadFirstStream strm(fd, std::move(head), double(read_timeout_sec_) + read_timeout_usec_ / 1e6,
                                 double(write_timeout_sec_) + write_timeout_usec_ / 1e6);
            bool closed = false;
            bool ok = process_request(strm, false, closed, nullptr);
            // The worker gives up the socket here either way and must not use `fd` afterwards.
            if (!ok || closed) ::close(fd);
            else Admit(fd);  // back to the gate until its next request
        }
    }

    const Clock::duration _idle, _headLimit;
    int _epoll = -1, _wake = -1;
    std::thread _gate;
    std::vector<std::thread> _workers;
    // Guards _stopping, _admitted and _ready. _held needs no lock, as only the gate uses it until
    // Shut has joined that thread.
    std::mutex _m;
    std::condition_variable _cv;
    bool _stopping = false;
    std::vector<std::pair<int, Clock::time_point>> _admitted;  // to the gate
    std::deque<std::pair<int, size_t>> _ready;                  // to the workers: socket, head length
    std::map<int, Held> _held;                                   // the gate's own
};


// Checks the text of the whole path before touching the disk. "/a/b" gives "a" at i = 1 and "b" at
// i = 3, then i = 5 ends the loop; `<=` lets "/" enter it and get its 404.
Resolved ResolveUnderRoot(const fs::path& root, const std::string& urlPath) {
    if (urlPath.empty() || urlPath[0] != '/') return {400, {}};
    std::vector<std::string> parts;
    for (size_t i = 1; i <= urlPath.size();) {
        size_t j = urlPath.find('/', i);
        if (j == std::string::npos) j = urlPath.size();
        std::string part = urlPath.substr(i, j - i);
        if (part.empty() && j == urlPath.size() && parts.empty()) return {404, {}};  // "/" itself
        if (!plat::IsSafeFileName(part) || part[0] == '.') return {400, {}};
        parts.push_back(std::move(part));
        i = j + 1;
    }
    fs::path p = root;
    std::error_code ec;
    // Each step down is tested, not just the last, as a linked folder midway would lead out too.
    // The root itself is not tested; Start passes it in canonical form.
    for (const auto& part : parts) {
        p /= part;
        // A link could lead anywhere; nothing behind one is served.
        auto st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) return {404, {}};
    }
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return {404, {}};
    // Whatever its case: on a file system that ignores case any spelling reaches it.
    std::string ext = p.extension().string();
    // The cast matters: tolower on a negative char is undefined.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".key") return {403, {}};
    return {200, p};
}

StaticServer::StaticServer() = default;
StaticServer::~StaticServer() { Stop(); }

std::string StaticServer::Domain() const {
    // Only an IPv6 address contains a colon: "::1" with port 8080 becomes "[::1]:8080".
    std::string host = _host.find(':') != std::string::npos ? "[" + _host + "]" : _host;
    return host + ":" + std::to_string(_port);
}

// Replaces a server that is already running. The handlers below copy what they need, since they
// outlive this call and its arguments.
plat::Status StaticServer::Start(const fs::path& root, const StaticServerOptions& options) {
    Stop();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return plat::Status::Fail("the folder " + root.string() + " does not exist");
    fs::path base = fs::canonical(root, ec);
    if (ec) return plat::Status::Fail("cannot open the folder " + root.string() + ": " + ec.message());

    // At least one worker, or complete heads would queue with nobody to answer them.
    int threads = options.threads < 1 ? 1 : options.threads;
    _server = std::make_unique<GatedServer>(threads, options.keepAliveSeconds, options.headSeconds);
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, with which a
    // second server on a busy port starts anyway and the kernel splits the requests.
    _server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    _server->set_tcp_nodelay(true);
    // The library's pool only hands new connections to the gate. Its hook takes
    // ownership of the pool it is handed.
    _server->new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(2).release(); };
    if (options.requestLog) {
        _server->set_logger([log = options.requestLog](const httplib::Request& req, const httplib::Response& res) {
            // The header comes first because a file sent through a content provider leaves
            // res.body empty.
            std::string bytes = res.get_header_value("Content-Length");
            if (bytes.empty()) bytes = std::to_string(res.body.size());
            log(req.method + " " + (req.target.empty() ? req.path : req.target) + " " + std::to_string(res.status) +
                " " + bytes + " bytes from " + req.remote_addr);
        });
    }
    _server->Get(R"(/.*)", [base](const httplib::Request& req, httplib::Response& res) {
        Resolved r = ResolveUnderRoot(base, req.path);
        auto refuse = [&res](int status, const char* text) {
            res.status = status;
            res.set_content(text, "text/plain");
        };
        if (r.status == 400) return refuse(400, "bad path\n");
        if (r.status == 403) return refuse(403, "private keys are never served\n");
        if (r.status != 200) return refuse(404, "not found\n");
        std::error_code e;
        auto size = fs::file_size(r.file, e);
        if (e) return refuse(404, "not found\n");
        if (size <= (1u << 20)) {  // small files in one piece: one write, no per-chunk calls
            auto bytes = plat::ReadFile(r.file);
            if (!bytes) return refuse(500, "cannot read the file\n");
            if (HoldsPrivateKey(*bytes)) return refuse(403, "private keys are never served\n");
            res.set_content(std::move(*bytes), "application/octet-stream");
            return;
        }
        // Shared, because the provider keeps using the stream after this handler has returned.
        auto in = std::make_shared<std::ifstream>(r.file, std::ios::binary);
        if (!*in) return refuse(500, "cannot read the file\n");
        std::string head(kKeySniffBytes, '\0');
        in->read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(in->gcount()));
        if (HoldsPrivateKey(head)) return refuse(403, "private keys are never served\n");
        // A read that met the end of the file leaves fail bits set, and later seeks and reads
        // would then fail.
        in->clear();
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static thread_local std::vector<char> buf(1 << 16);
                                     // Positions by the library's offset, as the key check above
                                     // has already moved the stream.
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     // At most 65536 bytes a call; the library calls again for the
                                     // rest. A file of 1100000 bytes takes 16 full pieces and one
                                     // of 51424.
                                     size_t n = std::min(length, buf.size());
                                     in->read(buf.data(), static_cast<std::streamsize>(n));
                                     // The file got shorter after its size was announced; false
                                     // aborts the response, where a retry would never progress.
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                 });
    });

    _host = options.host;
    _port = options.port == 0 ? _server->bind_to_any_port(_host)
                              : (_server->bind_to_port(_host, options.port) ? options.port : -1);
    if (_port <= 0) {
        // The gate and workers already run at this point; destroying the server joins them.
        _server.reset();
        int asked = options.port;
        _port = 0;
        if (asked == 0) return plat::Status::Fail("cannot listen on " + _host + " (not an address of this machine?)");
        return plat::Status::Fail("cannot listen on " + _host + ":" + std::to_string(asked) +
                                  ": the port is in use (another server runs there) or the address is not of this "
                                  "machine; stop the other server or pick another --port");
    }
    // Needs the bound socket, so it cannot come before the bind. A second listen call on it just
    // changes the backlog.
    _server->WidenBacklog();
    // The raw pointer stays valid because Stop joins this thread before it resets _server.
    _thread = std::thread([s = _server.get()] { s->listen_after_bind(); });
    // Bounded wait until the listener runs, so the first request finds it.
    for (int i = 0; i < 500 && !_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {};
}

// Harmless without a running server. The accept thread must end before Shut, as its pool could
// otherwise still admit sockets and write to the closed eventfd.
void StaticServer::Stop() {
    if (!_server) return;
    _server->stop();
    if (_thread.joinable()) _thread.join();
    _server->Shut();
    _server.reset();
}

}  // namespace qelapp
