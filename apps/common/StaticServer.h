// common: what the two programs (qel-launcher and qelpkg) share: a static file
// server over HTTP for a CDN folder, used by the launcher's embedded CDN and by
// `qelpkg serve`. May include the platform layer (core, assets/package).
//
// Threads: the server listens on a thread of its own; one gate thread holds every
// connection that has no complete request head yet (new ones, and kept-alive ones
// between requests) without a worker, and hands a connection to the pool of workers
// only once its whole head has arrived; a worker answers that one request and gives
// the connection back. So slow or idle clients hold no worker: a head that takes
// longer than `headSeconds`, or a connection idle longer than `keepAliveSeconds`, is
// closed. Start, Stop and the destructor are called from one thread. The request
// log callback runs on the workers.
//
//   qelapp::StaticServer server;
//   if (auto st = server.Start(cdnFolder, {}); !st) Fail(st.error());  // port 0: a free one
//   std::string domain = server.Domain();                              // "host:port"
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/Result.h"

namespace qelapp {
class GatedServer;
}

namespace qelapp {

// The file under `root` that a URL path names. Each part of the path must be a safe
// file name that does not start with "." (no dot segments, no hidden files, no
// separators or control characters), else 400; no part may be a symbolic link and
// the end must be a regular file, else 404; a private key ("*.key" in any case) is
// 403, and the server also refuses (403) any file whose content is a PEM private
// key. The query is not part of the path.
struct Resolved {
    int status = 404;            // 200 when `file` is set
    std::filesystem::path file;  // inside the root
};
Resolved ResolveUnderRoot(const std::filesystem::path& root, const std::string& urlPath);

struct StaticServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    // Workers: requests answered at the same time.
    int threads = 64;
    // Seconds a connection may stay without a request (idle kept-alive ones included).
    double keepAliveSeconds = 5;
    // Seconds from a request's first byte to the end of its head.
    double headSeconds = 5;
    // One line per answered request ("GET /path 200 1234 bytes from 127.0.0.1"), if set.
    std::function<void(const std::string& line)> requestLog;
};

class StaticServer {
public:
    StaticServer();
    ~StaticServer();  // stops the server and joins its thread
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // GET of a path answers the file under `root` (ResolveUnderRoot). Fails when the
    // folder is missing or the port is taken (a port in use by another server is
    // never shared with it).
    plat::Status Start(const std::filesystem::path& root, const StaticServerOptions& options);
    void Stop();
    int Port() const { return _port; }
    // "host:port", with brackets around an IPv6 host.
    std::string Domain() const;

private:
    std::unique_ptr<GatedServer> _server;
    std::thread _thread;
    std::string _host;
    int _port = 0;
};

}  // namespace qelapp
