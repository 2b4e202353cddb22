#include "support/TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>

namespace qeltest {

bool MakeCert(const std::filesystem::path& certFile, const std::filesystem::path& keyFile, const char* san) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x) {
        // Both free functions accept null, so it does not matter which allocation failed.
        EVP_PKEY_free(key);
        X509_free(x);
        return false;
    }
    // The field holds the version less one: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600 * 24);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    bool ok = true;
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, san}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) {
            ok = false;
            break;
        }
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields set above.
    ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
    FILE* c = ok ? std::fopen(certFile.c_str(), "wb") : nullptr;
    FILE* k = ok ? std::fopen(keyFile.c_str(), "wb") : nullptr;
    ok = ok && c && k && PEM_write_X509(c, x) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

TlsServer::TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::function<void(httplib::SSLServer&)>& routes)
    : _server(cert.c_str(), key.c_str()) {
    // Routes are registered before listening starts, so no request can arrive ahead of its
    // handler.
    routes(_server);
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // Waits until the server runs, for ten seconds at most; after that the constructor returns all
    // the same.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server.is_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsServer::~TlsServer() {
    _server.stop();
    _thread.join();
}

}  // namespace qeltest
