#include "EmbeddedCdn.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace qelhost {

namespace {

// The file under `root` that a URL path names; empty for anything that would leave
// the root (dot segments, encoded separators, links) or is not a regular file.
fs::path Resolve(const fs::path& root, const std::string& urlPath) {
    if (urlPath.empty() || urlPath[0] != '/') return {};
    fs::path p = root;
    size_t i = 1;
    while (i <= urlPath.size()) {
        size_t j = urlPath.find('/', i);
        if (j == std::string::npos) j = urlPath.size();
        std::string part = urlPath.substr(i, j - i);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
            part.find('\0') != std::string::npos || part.find('%') != std::string::npos)
            return {};
        p /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(p, ec))) return {};
        i = j + 1;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return {};
    return p;
}

}  // namespace

EmbeddedCdn::EmbeddedCdn() = default;
EmbeddedCdn::~EmbeddedCdn() { Stop(); }

plat::Status EmbeddedCdn::Start(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return plat::Status::Fail("the sample package folder " + root.string() +
                                  " does not exist; build the target qel_sample_package first");
    _server = std::make_unique<httplib::Server>();
    // An idle kept-alive connection holds a worker until this time-out, and stopping
    // waits for the workers: keep it short so the host ends promptly.
    _server->set_keep_alive_timeout(1);
    fs::path base = fs::canonical(root, ec);
    _server->Get(R"(/.*)", [base](const httplib::Request& req, httplib::Response& res) {
        fs::path file = Resolve(base, req.path);
        std::error_code e;
        auto size = file.empty() ? 0 : fs::file_size(file, e);
        auto in = file.empty() ? nullptr : std::make_shared<std::ifstream>(file, std::ios::binary);
        if (file.empty() || e || !*in) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                 });
    });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        _server.reset();
        return plat::Status::Fail("the embedded CDN cannot listen on 127.0.0.1 (no free port?)");
    }
    _thread = std::thread([s = _server.get()] { s->listen_after_bind(); });
    // Bounded wait until the listener runs, so the first request finds it.
    for (int i = 0; i < 500 && !_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {};
}

void EmbeddedCdn::Stop() {
    if (!_server) return;
    _server->stop();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}

}  // namespace qelhost
