/*
 * Tests the loopback server that the other network tests rely on, mostly by real requests through
 * WebRequest. The fixture starts a server and lays out a small directory tree with one file placed
 * outside the served root; Fetch then steps the engine until the answer is there. The tests cover
 * which source answers a path, how long a fault lasts, and which paths are refused. SafeJoin,
 * which maps a request path to a file, is also tested directly, as are a failed start and a stop
 * with a connection still open.
 */
#include "support/TestCdn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/net/WebRequest.h"
#include "support/StepUntil.h"

using namespace plat;
using qeltest::Fault;
using qeltest::TestCdn;

namespace {

class TestCdnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        www = tmp.path() / "www";
        std::filesystem::create_directories(www / "a");
        std::ofstream(www / "a" / "b.txt") << "from disk";
        // Lies beside the served root, one level up, so a path that escapes shows itself by this
        // word in the body.
        std::ofstream(tmp.path() / "secret.txt") << "secret";
    }
    std::shared_ptr<WebRequest> Fetch(const std::string& path) {
        auto r = WebRequest::Get(cdn.BaseUrl() + path);
        r->Send();
        qeltest::StepUntil(engine, [&] { return r->IsDone(); },
                           {.frameSeconds = 0.005, .pause = std::chrono::milliseconds(1), .limit = std::chrono::seconds(20)});
        EXPECT_TRUE(r->IsDone());
        return r;
    }

    Engine engine;
    TestCdn cdn;
    qeltest::TempDir tmp;
    std::filesystem::path www;
};

TEST_F(TestCdnTest, ServesDirectoryAndMemoryFilesMemoryFirst) {
    cdn.ServeDirectory(www);
    EXPECT_EQ(Fetch("/a/b.txt?t=1")->text(), "from disk");
    cdn.SetFile("/a/b.txt", "from memory");
    EXPECT_EQ(Fetch("/a/b.txt")->text(), "from memory");
    cdn.RemoveFile("/a/b.txt");
    EXPECT_EQ(Fetch("/a/b.txt")->text(), "from disk");
    // Counting ignores the query, so the first request with ?t=1 is among the three; the log below
    // keeps it.
    EXPECT_EQ(cdn.RequestCount("/a/b.txt"), 3);
    EXPECT_EQ(cdn.RequestLog(), (std::vector<std::string>{"/a/b.txt?t=1", "/a/b.txt", "/a/b.txt"}));
}

TEST_F(TestCdnTest, FaultAppliesToTheNextNRequestsOnly) {
    cdn.SetFile("/v", "ok");
    // The first two requests use the fault up, and the third is answered from the file again.
    cdn.SetFault("/v", Fault{.status = 503, .times = 2});
    EXPECT_EQ(Fetch("/v")->responseCode(), 503);
    EXPECT_EQ(Fetch("/v")->responseCode(), 503);
    EXPECT_EQ(Fetch("/v")->text(), "ok");
    cdn.SetDefaultFault(Fault{.status = 500});
    EXPECT_EQ(Fetch("/v")->responseCode(), 500);
    cdn.ClearFaults();
    EXPECT_EQ(Fetch("/v")->text(), "ok");
}

TEST_F(TestCdnTest, ServePathNeverLeavesTheRoot) {
    cdn.ServeDirectory(www);
    // This link inside the root leads back out of it. Its request path holds no "..", so checking
    // the text of the path alone would let it through.
    std::filesystem::create_directory_symlink(tmp.path(), www / "link");
    for (const char* path : {"/%2e%2e/secret.txt", "/..%2fsecret.txt", "/a/%2E%2E/%2e%2e/secret.txt",
                             "/link/secret.txt", "/a/b.txt%00.png"}) {
        SCOPED_TRACE(path);
        auto r = Fetch(path);
        EXPECT_EQ(r->responseCode(), 404);
        EXPECT_EQ(r->text().find("secret"), std::string::npos);
    }
}

// Escapes are decoded before the path is judged: "/x%2f%2e%2e%2f%2e%2e/y" becomes "/x/../../y",
// which climbs one level above the root. A rejected path comes back as an empty one, whether it
// climbs out, holds a zero byte or a backslash, or has a broken escape.
TEST(SafeJoin, MapsOnlyPathsInsideTheRoot) {
    qeltest::TempDir tmp;
    auto root = tmp.path() / "r";
    std::filesystem::create_directories(root / "x");
    struct Case {
        const char* path;
        const char* expected;  // relative to the root; nullptr = rejected
    } cases[] = {
        {"/x/y.bin", "x/y.bin"},     {"/x/./y.bin", "x/y.bin"},  {"//etc/passwd", "etc/passwd"},
        {"/x%2Fy.bin", "x/y.bin"},   {"/a%20b", "a b"},          {"/../y", nullptr},
        {"/x/../../y", nullptr},     {"/%2e%2e/y", nullptr},     {"/x%2f%2e%2e%2f%2e%2e/y", nullptr},
        {"/x%00y", nullptr},         {"/x\\..\\y", nullptr},     {"/bad%zz", nullptr},
        {"/bad%2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = qeltest::SafeJoin(root, c.path);
        if (c.expected)
            EXPECT_EQ(got, root / c.expected);
        else
            EXPECT_TRUE(got.empty()) << got;
    }
}

TEST(TestCdnStart, BadAddressFailsWithAReason) {
    TestCdn cdn("300.1.1.1");
    EXPECT_FALSE(cdn.Start());
    EXPECT_NE(cdn.LastError().find("300.1.1.1"), std::string::npos);
}

TEST(TestCdnStop, StopReleasesHangingConnections) {
    Engine engine;
    TestCdn cdn;
    ASSERT_TRUE(cdn.Start());
    cdn.SetDefaultFault(Fault{.neverAnswer = true});
    auto r = WebRequest::Get(cdn.BaseUrl() + "/x");
    r->Send();
    // Stop must meet a connection that is really hanging, so the test first waits until the server
    // has counted the request.
    qeltest::WaitUntil([&] { return cdn.TotalRequests() > 0; }, std::chrono::seconds(20));
    cdn.Stop();  // returns although the connection never got an answer
    // The client learns of the closed connection on its own side, and the result becomes visible
    // only once the engine is stepped.
    qeltest::StepUntil(engine, [&] { return r->IsDone(); },
                       {.frameSeconds = 0.005, .pause = std::chrono::milliseconds(1), .limit = std::chrono::seconds(20)});
    EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError) << r->error();
}

}  // namespace
