#include "StaticServer.h"

#include <sys/socket.h>

#include <httplib.h>

#include <cctype>
#include <chrono>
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
}  // namespace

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
    for (const auto& part : parts) {
        p /= part;
        // A link could lead anywhere; nothing behind one is served.
        auto st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) return {404, {}};
    }
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return {404, {}};
    // Whatever its case: on a file system that ignores case any spelling reaches it.
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".key") return {403, {}};
    return {200, p};
}

StaticServer::StaticServer() = default;
StaticServer::~StaticServer() { Stop(); }

std::string StaticServer::Domain() const {
    std::string host = _host.find(':') != std::string::npos ? "[" + _host + "]" : _host;
    return host + ":" + std::to_string(_port);
}

plat::Status StaticServer::Start(const fs::path& root, const StaticServerOptions& options) {
    Stop();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return plat::Status::Fail("the folder " + root.string() + " does not exist");
    fs::path base = fs::canonical(root, ec);
    if (ec) return plat::Status::Fail("cannot open the folder " + root.string() + ": " + ec.message());

    _server = std::make_unique<httplib::Server>();
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, with which a
    // second server on a busy port starts anyway and the kernel splits the requests.
    _server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    _server->set_tcp_nodelay(true);
    _server->set_keep_alive_max_count(1000);  // reconnecting every few files costs more than the files
    _server->set_keep_alive_timeout(options.keepAliveSeconds);
    // The library's hook takes ownership of the pool it is handed.
    int threads = options.threads < 1 ? 1 : options.threads;
    _server->new_task_queue = [threads] { return std::make_unique<httplib::ThreadPool>(threads).release(); };
    if (options.requestLog) {
        _server->set_logger([log = options.requestLog](const httplib::Request& req, const httplib::Response& res) {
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
        auto in = std::make_shared<std::ifstream>(r.file, std::ios::binary);
        if (!*in) return refuse(500, "cannot read the file\n");
        std::string head(kKeySniffBytes, '\0');
        in->read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(in->gcount()));
        if (HoldsPrivateKey(head)) return refuse(403, "private keys are never served\n");
        in->clear();
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static thread_local std::vector<char> buf(1 << 16);
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     size_t n = std::min(length, buf.size());
                                     in->read(buf.data(), static_cast<std::streamsize>(n));
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                 });
    });

    _host = options.host;
    _port = options.port == 0 ? _server->bind_to_any_port(_host)
                              : (_server->bind_to_port(_host, options.port) ? options.port : -1);
    if (_port <= 0) {
        _server.reset();
        int asked = options.port;
        _port = 0;
        if (asked == 0) return plat::Status::Fail("cannot listen on " + _host + " (not an address of this machine?)");
        return plat::Status::Fail("cannot listen on " + _host + ":" + std::to_string(asked) +
                                  ": the port is in use (another server runs there) or the address is not of this "
                                  "machine; stop the other server or pick another --port");
    }
    _thread = std::thread([s = _server.get()] { s->listen_after_bind(); });
    // Bounded wait until the listener runs, so the first request finds it.
    for (int i = 0; i < 500 && !_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {};
}

void StaticServer::Stop() {
    if (!_server) return;
    _server->stop();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}

}  // namespace qelapp
