// A real TLS server on loopback with a certificate made here: a peer that cannot
// be verified, or whose name does not match, must be refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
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

// Sends one GET and steps the engine until it is done, since completion is published by a pump and
// not by Send. A test helper that returns a value cannot use ASSERT, so a request that runs past
// the 20 seconds only records a failed expectation here, and the caller still gets the request and
// reports on its state.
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

// The cases keep the two checks of a peer apart. In the first the name matches and only the trust
// is lacking; in the second the certificate is trusted and only the name is wrong; in the third
// both hold. A failing case therefore points at one check, and the passing one proves that the
// refusals do not come from a server that cannot be reached at all.
TEST(Https, UnverifiablePeersAreRefused) {
    Engine engine;
    qeltest::TempDir tmp;
    struct Case {
        const char* name;
        // Subject alternative name put into the certificate. The URL holds a literal address, so
        // only an "IP:" entry with that address matches; a "DNS:" entry does not.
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
        // Both paths of a round carry the same number because the increment sits in the second
        // statement: round 0 writes cert0.pem and key0.pem, round 1 cert1.pem and key1.pem.
        auto cert = tmp.path() / fmt::format("cert{0}.pem", i);
        auto key = tmp.path() / fmt::format("key{0}.pem", i++);
        ASSERT_TRUE(MakeCert(cert, key, c.san));
        // Built inside the loop body, so each round has its own server with its own certificate
        // and port, and the server is destroyed before the next round starts.
        TlsServer tls(cert, key, [](httplib::SSLServer& s) {
            s.Get("/v", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
        });
        ASSERT_TRUE(tls.Running());
        // An empty CA file trusts nothing; the system bundle would not hold our certificate either.
        auto emptyCa = tmp.path() / "none.pem";
        // The temporary stream creates the file and closes it at the end of the statement, so an
        // empty file is really on disk when its path is handed over below.
        std::ofstream(emptyCa).flush();
        // The CA file is a static setting and not an option of the request, so it has to be in
        // place before FetchOnce sends anything.
        WebRequests::SetCaFile(c.trustIt ? cert : emptyCa);
        auto r = FetchOnce(engine, fmt::format("https://{0}:{1}/v", c.host, tls.Port()));
        if (c.succeeds) {
            EXPECT_EQ(r->result(), WebRequest::Result::Success) << r->error();
            EXPECT_EQ(r->text(), "secure");
        } else {
            EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError);
            EXPECT_NE(r->error().find("certificate"), std::string::npos) << r->error();
            // The error has to name the CA file in force, so the expression picks the same path
            // that was given to SetCaFile above. The inner parentheses make the choice between two
            // paths happen before the conversion to a string.
            EXPECT_NE(r->error().find("the CA file " + (c.trustIt ? cert : emptyCa).string()), std::string::npos)
                << r->error();
            EXPECT_TRUE(r->text().empty());
        }
    }
    // Puts the static setting back to an empty path; otherwise tests that run later in this
    // process would keep pointing into a temporary directory of this one.
    WebRequests::SetCaFile({});
}

// Two servers take part: the secure one answers /moved with a redirect to the plain one. The
// refusal is then checked from both ends, by the error on the client and by the request count of
// the plain server.
TEST(Https, SecureRequestIsNotRedirectedToPlainHttp) {
    Engine engine;
    qeltest::TempDir tmp;
    qeltest::TestCdn plain;
    ASSERT_TRUE(plain.Start()) << plain.LastError();
    plain.SetFile("/v", "plain");
    auto cert = tmp.path() / "cert.pem";
    auto key = tmp.path() / "key.pem";
    ASSERT_TRUE(MakeCert(cert, key, "IP:127.0.0.1"));
    // The handler holds this string by reference, so it is declared before the server: locals are
    // destroyed in reverse order, and the server is gone before the string is.
    std::string target = plain.BaseUrl() + "/v";
    TlsServer tls(cert, key, [&target](httplib::SSLServer& s) {
        s.Get("/moved", [&target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    });
    // With the certificate trusted and its name matching, the handshake succeeds, so the failure
    // expected below can only come from the redirect.
    WebRequests::SetCaFile(cert);
    auto r = FetchOnce(engine, fmt::format("https://127.0.0.1:{0}/moved", tls.Port()));
    WebRequests::SetCaFile({});
    EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError) << r->error();
    EXPECT_NE(r->error().find("http://127.0.0.1"), std::string::npos) << r->error();  // names the refused target
    EXPECT_TRUE(r->text().empty());
    // A refusal after the fact would not be enough: the plain server must not have seen a request
    // at all.
    EXPECT_EQ(plain.TotalRequests(), 0);
}

// The CA file is read once at the start: a file with no certificate, or one whose
// certificate is not whole (bad base64, a cut or damaged DER frame), is refused with
// the number of the bad one; a good bundle passes, text between blocks and all.
TEST(Https, CaFileCheckRefusesDamagedCertificates) {
    qeltest::TempDir tmp;
    auto certFile = tmp.path() / "cert.pem";
    auto keyFile = tmp.path() / "key.pem";
    ASSERT_TRUE(MakeCert(certFile, keyFile, "IP:127.0.0.1"));
    std::string goodPem;
    {
        std::ifstream in(certFile);
        std::stringstream ss;
        ss << in.rdbuf();
        goodPem = ss.str();
    }
    // The certificate's DER bytes, to damage them precisely.
    std::string der;
    {
        BIO* bio = BIO_new_mem_buf(goodPem.data(), int(goodPem.size()));
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_NE(x, nullptr);
        // With a null pointer i2d_X509 allocates the buffer itself and stores its address here.
        // The bytes are copied into `der` before the buffer goes back through OPENSSL_free.
        unsigned char* out = nullptr;
        int n = i2d_X509(x, &out);
        X509_free(x);
        ASSERT_GT(n, 0);
        der.assign(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
    }
    // These checks pin the offsets used by the damage below. Byte 0 is the SEQUENCE tag, 0x82 in
    // byte 1 says that two length bytes follow at 2 and 3, and so the content starts at 4. A
    // certificate small enough for a shorter length form would shift everything.
    ASSERT_EQ(uint8_t(der[0]), 0x30);
    ASSERT_EQ(uint8_t(der[1]), 0x82) << "a two-byte length";
    ASSERT_EQ(uint8_t(der[4]), 0x30) << "the signed part";
    // Offset of the first element inside the signed part, whose tag is at 4 and whose length
    // starts at 5. With the high bit set, the low seven bits count the length bytes that follow:
    // 0x82 gives 6 + 2 = 8, while a short length gives 6.
    const size_t version = 6 + (uint8_t(der[5]) & 0x80 ? uint8_t(der[5]) & 0x7f : 0);
    ASSERT_EQ(uint8_t(der[version]), 0xA0) << "the version field first inside it";
    auto pem = [](const std::string& bytes) {
        // Base64 takes four characters for each started group of three bytes, and EVP_EncodeBlock
        // adds a terminating zero, hence the extra one. Four bytes need 4 * 2 + 1 = 9; the call
        // returns 8, and the resize below drops the zero.
        std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        b64.resize(size_t(n));
        std::string out = "-----BEGIN CERTIFICATE-----\n";
        for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
        return out + "-----END CERTIFICATE-----\n";
    };
    // Applies the change to a copy, so the damage of one case does not reach the next.
    auto derWith = [&der](const std::function<void(std::string&)>& change) {
        std::string d = der;
        change(d);
        return d;
    };
    // The same frame with the signature `extra` bytes longer, so that the base64 can
    // end in a group of any size (the check reads frames, not signatures).
    auto longerSignature = [&der](size_t extra) {
        auto next = [&der](size_t at) {  // the element after the one at `at`
            // A length byte below 0x80 is the length itself and n stays 0. Otherwise it counts the
            // bytes that hold the length, most significant first: 82 01 0A gives n = 2 and len =
            // 266, so the next element starts at `at` + 270.
            const size_t n = uint8_t(der[at + 1]) & 0x80 ? uint8_t(der[at + 1]) & 0x7f : 0;
            size_t len = n ? 0 : uint8_t(der[at + 1]);
            for (size_t i = 0; i < n; ++i) len = (len << 8) | uint8_t(der[at + 2 + i]);
            return at + 2 + n + len;
        };
        // A certificate holds three elements: the signed part at 4, the algorithm and the
        // signature. Two steps therefore land on the last one.
        const size_t signature = next(next(4));
        std::string d = der;
        // Gives up with an empty string when the element is not a BIT STRING, or when the new
        // length would reach 0x80 and need another length byte. The search below passes over an
        // empty string, as its size leaves no remainder of 1.
        if (uint8_t(d[signature]) != 0x03 || uint8_t(d[signature + 1]) + extra >= 0x80) return std::string();
        d[signature + 1] = char(uint8_t(d[signature + 1]) + extra);
        // The outer frame must grow by the same amount or it would no longer match its content. A
        // length of 0x01FF with one extra byte becomes 0x0200, stored as 02 and 00.
        const size_t outer = (uint8_t(d[2]) << 8 | uint8_t(d[3])) + extra;
        d[2] = char(outer >> 8);
        d[3] = char(outer & 0xff);
        return d + std::string(extra, '\x5a');
    };
    std::string padded;
    // Three sizes in a row cover every remainder by 3, and a remainder of 1 is the one whose
    // base64 ends in "==". With 401 bytes, extra 0 and 1 give remainders 2 and 0, and extra 2
    // gives 403 with remainder 1.
    for (size_t extra = 0; extra < 3 && padded.empty(); ++extra)
        if (auto d = longerSignature(extra); d.size() % 3 == 1) padded = pem(d);
    ASSERT_NE(padded.find("=="), std::string::npos);
    std::string unpadded = padded;
    unpadded.erase(unpadded.find("=="), 2);
    const std::string good = pem(der);
    // The base64 lines between the two marker lines, including the last newline, so that a case
    // can append an end line directly.
    const std::string body = good.substr(good.find('\n') + 1, good.find("-----END") - good.find('\n') - 1);
    struct Case {
        const char* name;
        std::string text;
        const char* says;  // nullptr: accepted
    };
    // The damage comes at two levels: the PEM text (no block, a foreign character, cut lines, no
    // end line) and the DER frame rebuilt into well-formed PEM (tags, lengths, bytes too many or
    // too few). In "a length inside the signed part" the version field claims two bytes of its
    // neighbour, while the outer length still fits.
    const Case cases[] = {
        {"one certificate", goodPem, nullptr},
        {"a bundle with text between the blocks", "# root one\n" + goodPem + "\nroot two:\n" + good + "\n", nullptr},
        {"an empty file", "", "no PEM certificate"},
        {"a key only", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n", "no PEM certificate"},
        {"a longer signature, padded", padded, nullptr},
        {"the same without its padding", unpadded, "certificate 1 in it is damaged"},
        {"not a sequence", pem(derWith([](std::string& d) { d[0] = 0x31; })), "certificate 1 in it is damaged"},
        {"base64 of a text", "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n",
         "certificate 1 in it is damaged"},
        {"a character that is not base64", "-----BEGIN CERTIFICATE-----\n*" + body.substr(1) + "-----END CERTIFICATE-----\n",
         "certificate 1 in it is damaged"},
        {"lines cut from the end", "-----BEGIN CERTIFICATE-----\n" + body.substr(0, 128) + "\n-----END CERTIFICATE-----\n",
         "certificate 1 in it is damaged"},
        {"no end line", "-----BEGIN CERTIFICATE-----\n" + body, "certificate 1 in it is damaged"},
        {"the outer length one too long", pem(derWith([](std::string& d) { d[3] = char(uint8_t(d[3]) + 1); })),
         "certificate 1 in it is damaged"},
        {"bytes after the certificate", pem(derWith([](std::string& d) { d += std::string("\x05\x00", 2); })),
         "certificate 1 in it is damaged"},
        {"the signed part's tag changed", pem(derWith([](std::string& d) { d[4] = 0x31 ^ 0x20; })),
         "certificate 1 in it is damaged"},
        {"a length inside the signed part", pem(derWith([version](std::string& d) { d[version + 1] = char(uint8_t(d[version + 1]) + 2); })),
         "certificate 1 in it is damaged"},
        {"the signature cut short", pem(derWith([](std::string& d) { d.resize(d.size() - 10); })),
         "certificate 1 in it is damaged"},
        {"the second one damaged", good + pem(derWith([](std::string& d) { d.resize(d.size() - 1); })),
         "certificate 2 in it is damaged"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = tmp.path() / fmt::format("ca{0}.pem", i++);
        // Binary mode keeps the text byte for byte, and the temporary stream closes the file at
        // the end of the statement, before the check opens it.
        std::ofstream(file, std::ios::binary) << c.text;
        auto st = WebRequests::CheckCaFile(file);
        if (!c.says) {
            EXPECT_TRUE(st) << st.error();
        } else {
            ASSERT_FALSE(st);
            EXPECT_NE(st.error().find(c.says), std::string::npos) << st.error();
        }
    }
    EXPECT_FALSE(WebRequests::CheckCaFile(tmp.path() / "missing.pem"));
}

}  // namespace
