// A real TLS server on loopback with a certificate made here: a peer that cannot
// be verified, or whose name does not match, must be refused.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/net/WebRequest.h"
#include "support/TestCdn.h"

using namespace plat;

namespace {

// Self-signed certificate for CN=localhost with the given subject-alt-name.
bool MakeCert(const std::filesystem::path& certFile, const std::filesystem::path& keyFile, const char* san) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x) return false;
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
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, san}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) return false;
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    bool ok = X509_sign(x, key, EVP_sha256()) > 0;
    FILE* c = std::fopen(certFile.c_str(), "wb");
    FILE* k = std::fopen(keyFile.c_str(), "wb");
    ok = ok && c && k && PEM_write_X509(c, x) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

struct TlsServer {
    explicit TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
        : server(cert.c_str(), key.c_str()) {
        server.Get("/v", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
        server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(redirectTo); });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer() {
        server.stop();
        thread.join();
    }
    httplib::SSLServer server;
    int port = 0;
    std::string redirectTo;
    std::thread thread;
};

std::shared_ptr<WebRequest> FetchOnce(Engine& engine, const std::string& url) {
    WebRequestOptions o;
    o.headers = {"Connection: close"};  // lets the server stop without waiting out a kept-alive connection
    auto r = WebRequest::Get(url, o);
    r->Send();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!r->IsDone() && std::chrono::steady_clock::now() < end) {
        engine.Step(0.005);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(r->IsDone());
    return r;
}

TEST(Https, UnverifiablePeersAreRefused) {
    Engine engine;
    qeltest::TempDir tmp;
    struct Case {
        const char* name;
        const char* san;
        bool trustIt;  // the certificate is the CA file
        const char* host;
        bool succeeds;
    } cases[] = {
        {"self-signed, not trusted", "IP:127.0.0.1", false, "127.0.0.1", false},
        {"trusted, name does not match", "DNS:example.test", true, "127.0.0.1", false},
        {"trusted and matching", "IP:127.0.0.1", true, "127.0.0.1", true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cert = tmp.path() / fmt::format("cert{0}.pem", i);
        auto key = tmp.path() / fmt::format("key{0}.pem", i++);
        ASSERT_TRUE(MakeCert(cert, key, c.san));
        TlsServer tls(cert, key);
        ASSERT_TRUE(tls.server.is_running());
        // An empty CA file trusts nothing; the system bundle would not hold our certificate either.
        auto emptyCa = tmp.path() / "none.pem";
        std::ofstream(emptyCa).flush();
        WebRequests::SetCaFile(c.trustIt ? cert : emptyCa);
        auto r = FetchOnce(engine, fmt::format("https://{0}:{1}/v", c.host, tls.port));
        if (c.succeeds) {
            EXPECT_EQ(r->result(), WebRequest::Result::Success) << r->error();
            EXPECT_EQ(r->text(), "secure");
        } else {
            EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError);
            EXPECT_NE(r->error().find("certificate"), std::string::npos) << r->error();
            EXPECT_TRUE(r->text().empty());
        }
    }
    WebRequests::SetCaFile({});
}

TEST(Https, SecureRequestIsNotRedirectedToPlainHttp) {
    Engine engine;
    qeltest::TempDir tmp;
    qeltest::TestCdn plain;
    ASSERT_TRUE(plain.Start()) << plain.LastError();
    plain.SetFile("/v", "plain");
    auto cert = tmp.path() / "cert.pem";
    auto key = tmp.path() / "key.pem";
    ASSERT_TRUE(MakeCert(cert, key, "IP:127.0.0.1"));
    TlsServer tls(cert, key);
    tls.redirectTo = plain.BaseUrl() + "/v";
    WebRequests::SetCaFile(cert);
    auto r = FetchOnce(engine, fmt::format("https://127.0.0.1:{0}/moved", tls.port));
    WebRequests::SetCaFile({});
    EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError) << r->error();
    EXPECT_NE(r->error().find("http://127.0.0.1"), std::string::npos) << r->error();  // names the refused target
    EXPECT_TRUE(r->text().empty());
    EXPECT_EQ(plain.TotalRequests(), 0);
}

}  // namespace
