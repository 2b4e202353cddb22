#pragma once
// HTTPS on loopback for tests: a self-signed certificate made here (it is its own
// authority, so a client trusts it by taking it as its CA file) and a TLS server on
// an ephemeral port.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace qeltest {

// A self-signed CA certificate for CN=localhost with the given subject-alt-name
// ("IP:127.0.0.1", "DNS:example.test"); PEM files. False when OpenSSL refused.
bool MakeCert(const std::filesystem::path& certFile, const std::filesystem::path& keyFile, const char* san);

// Serves what `routes` registers, on 127.0.0.1, until destroyed.
class TlsServer {
public:
    TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
              const std::function<void(httplib::SSLServer&)>& routes);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool Running() const { return _server.is_running(); }
    int Port() const { return _port; }

private:
    httplib::SSLServer _server;
    int _port = 0;
    std::thread _thread;
};

}  // namespace qeltest
