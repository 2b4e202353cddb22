// A real TLS server on loopback with a certificate made here: a peer that cannot
// be verified, or whose name does not match, must be refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/net/WebRequest.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"
#include "support/TestTls.h"

using namespace plat;
using qeltest::MakeCert;
using qeltest::TlsServer;

namespace {

std::shared_ptr<WebRequest> FetchOnce(Engine& engine, const std::string& url) {
    WebRequestOptions o;
    o.headers = {"Connection: close"};  // lets the server stop without waiting out a kept-alive connection
    auto r = WebRequest::Get(url, o);
    r->Send();
    qeltest::StepUntil(engine, [&] { return r->IsDone(); },
                       {.frameSeconds = 0.005, .pause = std::chrono::milliseconds(1), .limit = std::chrono::seconds(20)});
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
        TlsServer tls(cert, key, [](httplib::SSLServer& s) {
            s.Get("/v", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
        });
        ASSERT_TRUE(tls.Running());
        // An empty CA file trusts nothing; the system bundle would not hold our certificate either.
        auto emptyCa = tmp.path() / "none.pem";
        std::ofstream(emptyCa).flush();
        WebRequests::SetCaFile(c.trustIt ? cert : emptyCa);
        auto r = FetchOnce(engine, fmt::format("https://{0}:{1}/v", c.host, tls.Port()));
        if (c.succeeds) {
            EXPECT_EQ(r->result(), WebRequest::Result::Success) << r->error();
            EXPECT_EQ(r->text(), "secure");
        } else {
            EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError);
            EXPECT_NE(r->error().find("certificate"), std::string::npos) << r->error();
            EXPECT_NE(r->error().find("the CA file " + (c.trustIt ? cert : emptyCa).string()), std::string::npos)
                << r->error();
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
    std::string target = plain.BaseUrl() + "/v";
    TlsServer tls(cert, key, [&target](httplib::SSLServer& s) {
        s.Get("/moved", [&target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    });
    WebRequests::SetCaFile(cert);
    auto r = FetchOnce(engine, fmt::format("https://127.0.0.1:{0}/moved", tls.Port()));
    WebRequests::SetCaFile({});
    EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError) << r->error();
    EXPECT_NE(r->error().find("http://127.0.0.1"), std::string::npos) << r->error();  // names the refused target
    EXPECT_TRUE(r->text().empty());
    EXPECT_EQ(plain.TotalRequests(), 0);
}

}  // namespace
