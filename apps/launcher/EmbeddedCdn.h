// The host's loopback CDN: serves one folder over HTTP on 127.0.0.1 with an
// ephemeral port, on a thread that this object owns.
#pragma once
#include <filesystem>
#include <string>

#include "StaticServer.h"
#include "platform/core/Result.h"

namespace qelhost {

class EmbeddedCdn {
public:
    // GET /a/b answers root/a/b (a regular file inside the root); the query is ignored.
    plat::Status Start(const std::filesystem::path& root);
    void Stop() { _server.Stop(); }
    int Port() const { return _server.Port(); }
    std::string Domain() const { return _server.Domain(); }

private:
    qelapp::StaticServer _server;
};

}  // namespace qelhost
