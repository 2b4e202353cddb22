// The host's loopback CDN: serves one folder over HTTP on 127.0.0.1 with an
// ephemeral port, on a thread that this object owns.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/Result.h"

namespace httplib {
class Server;
}

namespace qelhost {

class EmbeddedCdn {
public:
    EmbeddedCdn();
    ~EmbeddedCdn();  // stops the server and joins its thread
    EmbeddedCdn(const EmbeddedCdn&) = delete;
    EmbeddedCdn& operator=(const EmbeddedCdn&) = delete;

    // GET /a/b answers root/a/b (a regular file inside the root); the query is ignored.
    plat::Status Start(const std::filesystem::path& root);
    void Stop();
    int Port() const { return _port; }
    std::string Domain() const { return "127.0.0.1:" + std::to_string(_port); }

private:
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
};

}  // namespace qelhost
