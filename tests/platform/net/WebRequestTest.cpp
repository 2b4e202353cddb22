/*
 * Tests WebRequest end to end against a loopback server that can be told to misbehave. Requests
 * run on an HTTP thread, while completion and callbacks reach the caller through a pump, so nearly
 * every test sends, then steps the engine until the request is done, then looks at result, body,
 * hash and files. The tests go from single downloads and resuming, through errors, limits, aborts
 * and destruction, to groups that queue many requests and finally the shutdown of the thread. What
 * the server counted serves as a second witness beside the client's own report.
 */
#include "platform/net/WebRequest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "platform/core/Text.h"
#include "platform/engine/Engine.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"

using namespace plat;
using qeltest::Fault;
using qeltest::TestCdn;
using R = WebRequest::Result;

namespace {

// Hashes the whole data in one call, as a reference for the hash that a request computes. The
// buffer is sized for the largest digest, and `n` receives the length actually written, 32 bytes
// for SHA-256.
std::string Sha256Hex(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    return plat::HexLower(d, n);
}

// The same seed gives the same bytes in each run, so a failure can be repeated; different seeds
// keep bodies apart when many are compared.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty body also
// fails when there is no file.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale is a static setting shared by all requests. It is set both here and in
        // TearDown, so a test that shortens time-outs leaves nothing behind, even if it ends
        // early.
        WebRequests::SetTimeoutScale(1);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
    }
    void TearDown() override { WebRequests::SetTimeoutScale(1); }

    // Real network I/O: frames of 5 ms until done, bounded.
    bool StepUntilDone(const std::function<bool()>& done, double maxSeconds = 30) {
        return qeltest::StepUntil(engine, done,
                                  {.frameSeconds = 0.005,
                                   .pause = std::chrono::milliseconds(1),
                                   .limit = std::chrono::milliseconds(int64_t(maxSeconds * 1000))});
    }
    // Tells whether the request finished in time and leaves the judgement to the caller, who
    // usually asserts on it before reading the outcome.
    bool Finish(WebRequest& r, double maxSeconds = 30) {
        return StepUntilDone([&] { return r.IsDone(); }, maxSeconds);
    }
    // For paths on the test server. It returns the request even when it did not finish, with a
    // failure recorded, since an ASSERT is not possible in a function with a return value.
    std::shared_ptr<WebRequest> Fetch(const std::string& path, WebRequestOptions o = {}) {
        auto r = WebRequest::Get(cdn.BaseUrl() + path, std::move(o));
        r->Send();
        EXPECT_TRUE(Finish(*r)) << "request did not finish: " << path;
        return r;
    }

    Engine engine;
    TestCdn cdn;
    qeltest::TempDir tmp;
};

TEST_F(WebRequestTest, MemoryBodyArrivesInAPumpWithHashAndCallback) {
    cdn.SetFile("/ver/version.txt", "hello");
    WebRequestOptions o;
    o.computeSha256 = true;
    auto r = WebRequest::Get(cdn.BaseUrl() + "/ver/version.txt?t=638712345", o);
    int calls = 0;
    // The callback refers to `r` by reference. A copy of the pointer kept inside the request's own
    // callback would make the request own itself.
    r->OnDone([&](WebRequest& w) {
        ++calls;
        EXPECT_EQ(&w, r.get());
        EXPECT_TRUE(w.IsDone());
    });
    r->Send();
    EXPECT_FALSE(r->IsDone());  // only a pump publishes completion
    ASSERT_TRUE(Finish(*r));
    EXPECT_EQ(r->result(), R::Success) << r->error();
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "hello");
    EXPECT_EQ(r->sha256Hex(), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    EXPECT_EQ(r->downloadedBytes(), 5);
    EXPECT_EQ(r->contentLength(), 5);
    // Taken out once; the rest of the outcome stays.
    EXPECT_EQ(r->TakeText(), "hello");
    EXPECT_EQ(r->text(), "");
    EXPECT_EQ(r->TakeText(), "");
    EXPECT_EQ(r->responseCode(), 200);
    // One more frame after completion, to show that the callback is not delivered a second time.
    engine.Step(0.01);
    EXPECT_EQ(calls, 1);
    // Matched without the query, logged with it.
    EXPECT_EQ(cdn.RequestCount("/ver/version.txt"), 1);
    EXPECT_EQ(cdn.RequestLog(), std::vector<std::string>{"/ver/version.txt?t=638712345"});
    // A callback added after delivery still runs.
    bool late = false;
    // Nothing is stepped between this line and the check: with the outcome already delivered,
    // OnDone calls the function itself before it returns.
    r->OnDone([&](WebRequest&) { late = true; });
    EXPECT_TRUE(late);
}

TEST_F(WebRequestTest, LargeFileStreamsToDiskWithHash) {
    auto served = tmp.path() / "www";
    std::filesystem::create_directories(served / "bundles");
    // 50 MiB, which is 52428800 bytes and stays below the limit of 64 MiB set further down, so the
    // limit is in force but does not cut the body.
    std::string data = RandomBytes(50u << 20, 7);
    {
        std::ofstream(served / "bundles" / "big.bin", std::ios::binary) << data;
    }
    cdn.ServeDirectory(served);
    WebRequestOptions o;
    o.downloadTo = tmp.path() / "big.part";
    o.computeSha256 = true;
    o.maxBodyBytes = 64LL << 20;
    auto r = Fetch("/bundles/big.bin", o);
    ASSERT_EQ(r->result(), R::Success) << r->error();
    EXPECT_TRUE(r->text().empty());
    EXPECT_EQ(r->sha256Hex(), Sha256Hex(data));
    EXPECT_EQ(r->downloadedBytes(), int64_t(data.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 50 MiB of binary data.
    EXPECT_TRUE(ReadFile(o.downloadTo) == data);
}

TEST_F(WebRequestTest, ResumedDownloadContinuesTheFileOnDiskAndHashesAllOfIt) {
    // 3 MiB: the bytes already on disk are hashed in more than one chunk.
    std::string data = RandomBytes(3u << 20, 21);
    cdn.SetFile("/f.bin", data);
    const int64_t size = int64_t(data.size());
    // What is asked for and where the body really continues are two things. With the size of
    // 3145728 bytes, two thirds on disk ask for byte 2097152 and append there. A server that
    // ignores the range is asked for the half but sends everything, so the file is written from 0.
    // A file that already fills the limit leaves no room to continue, and the request starts at 0
    // as well.
    struct Case {
        const char* name;
        int64_t onDisk;     // bytes of the file already there (-1: no file)
        bool serverRanges;  // false: the server ignores Range and answers 200
        int64_t maxBody;    // 0: the file's size
        int64_t asked;      // the first byte asked for
        int64_t resumed;    // where the body was appended
    } cases[] = {
        {"no file yet", -1, true, 0, 0, 0},
        {"two thirds on disk", 2 * size / 3, true, 0, 2 * size / 3, 2 * size / 3},
        {"one byte on disk", 1, true, 0, 1, 1},
        {"server ignores the range", size / 2, false, 0, size / 2, 0},
        {"file already as long as the limit", size, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = tmp.path() / "f.part";
        std::filesystem::remove(target);
        if (c.onDisk >= 0) {
            // The bytes on disk are the true beginning of the body. As the hash covers the whole
            // file, a wrong prefix would end in a different hash even if the rest arrived
            // correctly.
            std::string prefix = data.substr(0, size_t(std::min(c.onDisk, size)));
            prefix.resize(size_t(c.onDisk), 'x');
            std::ofstream(target, std::ios::binary) << prefix;
        }
        cdn.SetFault("/f.bin", Fault{.ignoreRange = !c.serverRanges});
        // The server's list grows over all rounds, so a round is judged by the one entry it adds.
        size_t before = cdn.RangeStarts("/f.bin").size();
        WebRequestOptions o;
        o.downloadTo = target;
        o.computeSha256 = true;
        o.resume = true;
        o.maxBodyBytes = c.maxBody ? c.maxBody : size;
        auto r = Fetch("/f.bin", o);
        ASSERT_EQ(r->result(), R::Success) << r->error();
        auto asked = cdn.RangeStarts("/f.bin");
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back(), c.asked);
        EXPECT_EQ(r->resumedFrom(), c.resumed);
        // Both numbers describe the whole file and not just the part sent this time: with two
        // thirds already on disk they are still the full size.
        EXPECT_EQ(r->downloadedBytes(), size);
        EXPECT_EQ(r->contentLength(), size);
        EXPECT_EQ(r->sha256Hex(), Sha256Hex(data));
        EXPECT_TRUE(ReadFile(target) == data);
    }
}

TEST_F(WebRequestTest, ResumableDownloadKeepsWhatACutConnectionDeliveredAndOnlyThat) {
    std::string data = RandomBytes(400000, 23);
    cdn.SetFile("/f.bin", data);
    auto target = tmp.path() / "f.part";
    WebRequestOptions o;
    o.downloadTo = target;
    o.computeSha256 = true;
    o.resume = true;
    o.maxBodyBytes = int64_t(data.size());
    // Cut twice on the connection: each attempt continues where the last one ended.
    cdn.SetFault("/f.bin", Fault{.truncateAfterBytes = 150000, .times = 2});
    for (int64_t expect : {int64_t(150000), int64_t(300000)}) {
        auto r = Fetch("/f.bin", o);
        EXPECT_EQ(r->result(), R::ConnectionError) << r->error();
        // The request failed, yet its bytes stay because `resume` is set; without that option a
        // failed download removes its file.
        EXPECT_EQ(std::filesystem::file_size(target), uint64_t(expect));
    }
    auto r = Fetch("/f.bin", o);
    ASSERT_EQ(r->result(), R::Success) << r->error();
    EXPECT_EQ(cdn.RangeStarts("/f.bin"), (std::vector<int64_t>{0, 150000, 300000}));
    EXPECT_EQ(r->sha256Hex(), Sha256Hex(data));
    EXPECT_TRUE(ReadFile(target) == data);
    // An error status wrote nothing to the file: it stays for the next attempt. A stale
    // file longer than the body (416) is removed, and the next attempt starts over.
    std::ofstream(target, std::ios::binary) << data.substr(0, 1000);
    cdn.SetFault("/f.bin", Fault{.status = 500});
    EXPECT_EQ(Fetch("/f.bin", o)->result(), R::ProtocolError);
    EXPECT_EQ(std::filesystem::file_size(target), 1000u);
    cdn.ClearFaults();
    ASSERT_EQ(Fetch("/f.bin", o)->result(), R::Success);
    EXPECT_EQ(cdn.RangeStarts("/f.bin").back(), 1000);
    EXPECT_TRUE(ReadFile(target) == data);
    std::ofstream(target, std::ios::binary) << data << "stale";
    // The file is now 400005 bytes long. The old limit of 400000 would make it count as full and
    // start it over from 0, so the limit is raised to let the request ask for a range that begins
    // behind the end of the body.
    o.maxBodyBytes = 1 << 20;
    auto stale = Fetch("/f.bin", o);
    EXPECT_EQ(stale->result(), R::ProtocolError) << stale->error();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Fetch("/f.bin", o)->result(), R::Success);
    EXPECT_TRUE(ReadFile(target) == data);
}

// Only one regular file of ours is continued; a name shared with an outside file, or
// a link, loses the name and the body goes to a new file from byte 0.
TEST_F(WebRequestTest, ResumeNeverWritesThroughALinkOrASharedFile) {
    std::string data = RandomBytes(200000, 29);
    cdn.SetFile("/f.bin", data);
    const auto outside = tmp.path() / "outside.bin";
    const auto target = tmp.path() / "f.part";
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path& outside, const std::filesystem::path& target);
    } cases[] = {
        {"hard link", [](auto& out, auto& t) { std::filesystem::create_hard_link(out, t); }},
        {"symbolic link", [](auto& out, auto& t) { std::filesystem::create_symlink(out, t); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not the file it leads to, so the outside file can be
        // prepared again for the next round.
        std::filesystem::remove(target);
        // A true prefix of the body, so that continuing it would even give a correct download.
        // Only the look at the outside file can then tell that it was written through.
        const std::string prefix = data.substr(0, 5000);
        std::ofstream(outside, std::ios::binary | std::ios::trunc) << prefix;
        c.make(outside, target);
        size_t before = cdn.RangeStarts("/f.bin").size();
        WebRequestOptions o;
        o.downloadTo = target;
        o.resume = true;
        o.maxBodyBytes = int64_t(data.size());
        auto r = Fetch("/f.bin", o);
        ASSERT_EQ(r->result(), R::Success) << r->error();
        EXPECT_TRUE(ReadFile(outside) == prefix) << "written through the download file";
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        // One name left means that the download is a new file and no longer shares its content
        // with the outside one.
        EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
        EXPECT_TRUE(ReadFile(target) == data);
        auto starts = cdn.RangeStarts("/f.bin");
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back(), 0);
    }
}

TEST_F(WebRequestTest, CorruptedBodyIsDeliveredWithADifferentHash) {
    std::string data = RandomBytes(100000, 3);
    cdn.SetFile("/f.bin", data);
    // The length stays right, so nothing in the transfer gives the change away and the request
    // succeeds. Only the hash differs from the expected one, and it must be that of the bytes that
    // arrived, as the last check shows.
    cdn.SetFault("/f.bin", Fault{.corruptByteAt = 5000});
    WebRequestOptions o;
    o.computeSha256 = true;
    auto r = Fetch("/f.bin", o);
    ASSERT_EQ(r->result(), R::Success) << r->error();
    EXPECT_EQ(r->text().size(), data.size());
    EXPECT_NE(r->text(), data);
    EXPECT_NE(r->sha256Hex(), Sha256Hex(data));
    EXPECT_EQ(r->sha256Hex(), Sha256Hex(r->text()));
}

TEST_F(WebRequestTest, ErrorStatusIsAProtocolErrorNamingCodeAndUrl) {
    cdn.SetFile("/ok", "x");
    for (int status : {400, 403, 404, 500, 503}) {
        SCOPED_TRACE(status);
        cdn.SetFault("/ok", Fault{.status = status});
        auto r = Fetch("/ok");
        EXPECT_EQ(r->result(), R::ProtocolError);
        EXPECT_EQ(r->responseCode(), status);
        EXPECT_EQ(r->error(), fmt::format("HTTP {0} from {1}/ok", status, cdn.BaseUrl()));
    }
    // No fault is set for this path: the server has no such file and answers 404 by itself, which
    // must read just like a 404 from a fault.
    auto missing = Fetch("/nothing/here");
    EXPECT_EQ(missing->result(), R::ProtocolError);
    EXPECT_EQ(missing->error(), "HTTP 404 from " + cdn.BaseUrl() + "/nothing/here");
}

// Without `resume` a partial file has no use. The second case matters most, since by then 70000 of
// the 200000 bytes were delivered.
TEST_F(WebRequestTest, DownloadThatFailsLeavesNoFile) {
    std::string data = RandomBytes(200000, 5);
    cdn.SetFile("/f.bin", data);
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"status", Fault{.status = 500}},
        {"truncated", Fault{.truncateAfterBytes = 70000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdn.SetFault("/f.bin", c.fault);
        WebRequestOptions o;
        o.downloadTo = tmp.path() / "f.part";
        auto r = Fetch("/f.bin", o);
        EXPECT_NE(r->result(), R::Success);
        EXPECT_FALSE(std::filesystem::exists(o.downloadTo));
    }
}

TEST_F(WebRequestTest, DownloadThatCannotBeWrittenIsADataProcessingError) {
    cdn.SetFile("/f.bin", RandomBytes(3u << 20, 9));
    struct Case {
        const char* name;
        std::filesystem::path target;
        const char* errorPart;
    } cases[] = {
        {"missing folder", tmp.path() / "no" / "such" / "f.part", "Could not create"},
        {"disk full", "/dev/full", "Could not write"},
    };
    bool devFullRan = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Not every system has this device, so the case is skipped where it does not exist, and
        // the flag remembers whether it ran.
        if (c.target == "/dev/full") {
            if (!std::filesystem::exists(c.target)) continue;
            devFullRan = true;
        }
        WebRequestOptions o;
        o.downloadTo = c.target;
        auto r = Fetch("/f.bin", o);
        EXPECT_EQ(r->result(), R::DataProcessingError) << r->error();
        EXPECT_NE(r->error().find(c.errorPart), std::string::npos) << r->error();
        EXPECT_NE(r->error().find(c.target.string()), std::string::npos) << r->error();
    }
    // A failed download removes only regular files, never a device it was pointed at.
    if (devFullRan) {
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}

struct FaultCase {
    const char* name;
    Fault fault;
    // Adjusts the options for a row. It may be empty and is checked before it is called, as an
    // empty std::function throws when called.
    std::function<void(WebRequestOptions&)> tune;
    R expected;
    const char* errorPart;  // empty: no error text expected
    bool bodyIntact;        // on success: the announced body, byte for byte
};

TEST_F(WebRequestTest, FaultsEndAsTheRightKindWithAnActionableError) {
    std::string data = RandomBytes(100000, 11);
    cdn.SetFile("/f.bin", data);
    // The rows come in pairs around a threshold: a delay of 0.2 s under a time-out of 5 s, and one
    // of 10 s over a time-out of 0.3 s. Limits are tested with and without an announced length,
    // since without one the excess shows only while the bytes arrive. Bytes beyond the announced
    // length do not count as an error, and the body must end where it was announced.
    const FaultCase cases[] = {
        {"short delay within time-out", Fault{.delaySeconds = 0.2}, [](auto& o) { o.timeoutSeconds = 5; },
         R::Success, "", true},
        {"delay past time-out", Fault{.delaySeconds = 10}, [](auto& o) { o.timeoutSeconds = 0.3; },
         R::ConnectionError, "timed out", false},
        {"stall mid-body", Fault{.stallAfterBytes = 30000, .stallSeconds = 10},
         [](auto& o) { o.stallSeconds = 0.3; }, R::ConnectionError, "stalled", false},
        {"slow trickle above the stall floor", Fault{.trickleBytesPerSecond = 400000},
         [](auto& o) {
             // 100000 bytes at 400000 a second take about a quarter of a second, longer than this
             // window. The request therefore lives long enough to be judged, and passes because
             // its rate is far above the floor of 1000.
             o.stallSeconds = 0.2;
             o.stallBytesPerSecond = 1000;
         },
         R::Success, "", true},
        {"truncated", Fault{.truncateAfterBytes = 40000}, nullptr, R::ConnectionError, "closed before", false},
        {"more bytes than announced", Fault{.extraBytes = 50000}, nullptr, R::Success, "", true},
        {"announced body over the limit", Fault{}, [](auto& o) { o.maxBodyBytes = 1000; },
         R::DataProcessingError, "limit of 1000 bytes", false},
        {"unannounced body over the limit", Fault{.noContentLength = true},
         [](auto& o) { o.maxBodyBytes = 1000; }, R::DataProcessingError, "limit of 1000 bytes", false},
        {"unannounced body within the limit", Fault{.noContentLength = true}, nullptr, R::Success, "", true},
        {"reset", Fault{.resetConnection = true}, nullptr, R::ConnectionError, "reset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fault of the round before, so the row with a plain Fault{} gets an ordinary
        // answer.
        cdn.SetFault("/f.bin", c.fault);
        WebRequestOptions o;
        if (c.tune) c.tune(o);
        auto r = Fetch("/f.bin", o);
        EXPECT_EQ(r->result(), c.expected) << WebRequestResultName(r->result()) << ": " << r->error();
        if (*c.errorPart) {
            EXPECT_NE(r->error().find(c.errorPart), std::string::npos) << r->error();
            // A body that was cut off is not handed out in part; a caller who forgets to look at
            // the result sees an empty text.
            EXPECT_TRUE(r->text().empty());
        }
        if (c.bodyIntact) {
            EXPECT_TRUE(r->text() == data) << "body of " << r->text().size() << " bytes";
        }
        EXPECT_LE(r->downloadedBytes(), o.maxBodyBytes);
        // The flag must be set in exactly those rows whose expected error speaks of the limit, so
        // it is derived from that text and needs no column of its own.
        EXPECT_EQ(r->bodyOverLimit(), std::string(c.errorPart).find("limit of") != std::string::npos);
    }
}

TEST_F(WebRequestTest, RefusedConnectionNamesTheAddress) {
    std::string url = qeltest::RefusingUrl();
    auto r = WebRequest::Get(url + "/v.txt");
    r->Send();
    ASSERT_TRUE(Finish(*r));
    EXPECT_EQ(r->result(), R::ConnectionError);
    EXPECT_NE(r->error().find(url.substr(7)), std::string::npos) << r->error();
    EXPECT_NE(r->error().find("Check"), std::string::npos) << r->error();
}

// A bad address is reported like any other failure: Send does not throw, and the request becomes
// done with an error. Schemes other than HTTP and HTTPS belong here too, so a file URL does not
// read a local file.
TEST_F(WebRequestTest, MalformedUrlFailsAsState) {
    for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        SCOPED_TRACE(url);
        auto r = WebRequest::Get(url);
        r->Send();
        ASSERT_TRUE(Finish(*r));
        EXPECT_EQ(r->result(), R::ConnectionError);
        EXPECT_FALSE(r->error().empty());
    }
}

TEST_F(WebRequestTest, TimeoutScaleShortensAWaitOnANeverAnsweringServer) {
    cdn.SetFault("/v.txt", Fault{.neverAnswer = true});
    WebRequests::SetTimeoutScale(0.05);
    WebRequestOptions o;
    o.timeoutSeconds = 10;  // the version check's constant; 0.5 s once scaled
    auto start = std::chrono::steady_clock::now();
    auto r = WebRequest::Get(cdn.BaseUrl() + "/v.txt", o);
    r->Send();
    // The bound lies between the two possible times: 10 * 0.05 = 0.5 s with the scale applied and
    // 10 s without it, so finishing within 8 s proves the scale.
    ASSERT_TRUE(Finish(*r, 8)) << "the scaled time-out did not apply";
    EXPECT_EQ(r->result(), R::ConnectionError);
    EXPECT_NE(r->error().find("timed out"), std::string::npos) << r->error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // A request that timed out is not sent again on its own.
    EXPECT_EQ(cdn.RequestCount("/v.txt"), 1);
}

TEST_F(WebRequestTest, ManyParallelRequestsAllComplete) {
    constexpr int kCount = 24;
    std::vector<std::string> bodies;
    for (int i = 0; i < kCount; ++i) {
        // Each body has its own length and seed, so an answer delivered to the wrong request fails
        // on its hash.
        bodies.push_back(RandomBytes(300000 + size_t(i) * 1000, unsigned(i)));
        cdn.SetFile(fmt::format("/p/{0}.bin", i), bodies.back());
    }
    cdn.SetDefaultFault(Fault{.delaySeconds = 0.1});  // keeps them all open at once
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < kCount; ++i) {
        WebRequestOptions o;
        o.computeSha256 = true;
        // Odd requests go to disk and even ones stay in memory, so both kinds of transfer run side
        // by side.
        if (i % 2) o.downloadTo = tmp.path() / fmt::format("{0}.bin", i);
        reqs.push_back(WebRequest::Get(fmt::format("{0}/p/{1}.bin", cdn.BaseUrl(), i), o));
        reqs.back()->Send();
    }
    // Counted straight after sending, before any frame ran: a request is active from Send on, not
    // from its first byte.
    EXPECT_EQ(WebRequests::ActiveCount(), kCount);
    ASSERT_TRUE(StepUntilDone([&] {
        return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->IsDone(); });
    }));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reqs[i]->result(), R::Success) << reqs[i]->error();
        EXPECT_EQ(reqs[i]->sha256Hex(), Sha256Hex(bodies[i]));
        if (i % 2) {
            EXPECT_TRUE(ReadFile(tmp.path() / fmt::format("{0}.bin", i)) == bodies[i]);
        }
    }
    EXPECT_EQ(WebRequests::ActiveCount(), 0);
    EXPECT_EQ(cdn.TotalRequests(), kCount);
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndCallsBackOnce) {
    cdn.SetFault("/slow", Fault{.neverAnswer = true});
    auto r = WebRequest::Get(cdn.BaseUrl() + "/slow");
    int calls = 0;
    R seen = R::InProgress;
    r->OnDone([&](WebRequest& w) {
        ++calls;
        seen = w.result();
    });
    r->Send();
    // Some frames first, so that the abort meets a request that had time to start.
    engine.StepFrames(3, 0.01);
    r->Abort();
    // The result of an abort is visible at once, with no frame in between.
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->result(), R::Aborted);
    // The callback and the end of the transfer may come later than the result, so both are waited
    // for. The frames that follow would reveal a second call.
    ASSERT_TRUE(StepUntilDone([&] { return calls > 0 && WebRequests::ActiveCount() == 0; }));
    engine.StepFrames(3, 0.01);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, R::Aborted);
    r->Abort();  // twice is harmless
    EXPECT_EQ(r->result(), R::Aborted);

    // Aborted before it was ever sent.
    auto unsent = WebRequest::Get(cdn.BaseUrl() + "/slow");
    bool called = false;
    unsent->OnDone([&](WebRequest&) { called = true; });
    unsent->Abort();
    // Sending after an abort must not bring the request back to life; it stays aborted and its
    // callback still runs.
    unsent->Send();
    engine.Step(0.01);
    EXPECT_TRUE(called);
    EXPECT_EQ(unsent->result(), R::Aborted);
}

TEST_F(WebRequestTest, DestroyingARequestInFlightIsSafe) {
    cdn.SetFile("/big", RandomBytes(4u << 20, 1));
    cdn.SetFault("/big", Fault{.trickleBytesPerSecond = 1 << 20});
    cdn.SetFault("/hang", Fault{.neverAnswer = true});
    bool called = false;
    // Two states of a transfer are covered: one whose body is trickling in while it is written and
    // hashed, and one still waiting for an answer.
    for (const char* path : {"/big", "/hang"}) {
        WebRequestOptions o;
        o.downloadTo = tmp.path() / "x.part";
        o.computeSha256 = true;
        auto r = WebRequest::Get(cdn.BaseUrl() + path, o);
        r->OnDone([&](WebRequest&) { called = true; });
        r->Send();
        engine.StepFrames(5, 0.01);
        // This was the only pointer to the request, so it is destroyed here while its transfer is
        // running. The HTTP thread must then end the transfer without touching it.
        r.reset();
    }
    // With no request left to ask, the count of active transfers is the only sign that the thread
    // has let go.
    ASSERT_TRUE(StepUntilDone([] { return WebRequests::ActiveCount() == 0; }));
    engine.StepFrames(3, 0.01);
    EXPECT_FALSE(called);
}

TEST_F(WebRequestTest, RequestsSurviveAnEngineBeingReplaced) {
    cdn.SetFile("/a", "A");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The fixture's own engine lives on but is not stepped here. Each round completes only if
        // the requests find their way to the newest engine after the last one was destroyed.
        auto other = std::make_unique<Engine>();
        auto r = WebRequest::Get(cdn.BaseUrl() + "/a");
        r->Send();
        qeltest::StepUntil(*other, [&] { return r->IsDone(); },
                           {.frameSeconds = 0.005, .pause = std::chrono::milliseconds(1), .limit = std::chrono::seconds(20)});
        ASSERT_TRUE(r->IsDone()) << "no pump on the new engine";
        EXPECT_EQ(r->text(), "A");
    }
}

// Every frame and idle pass runs every pump: one per request would make each frame
// cost as much as the requests sent so far.
TEST_F(WebRequestTest, RequestsOfOneEngineShareOnePump) {
    cdn.SetFile("/a", "A");
    // Taken before the first request, as an engine may have pumps of its own. The first four
    // requests add one, and the next four must leave the number as it is.
    const size_t before = engine.PumpCount();
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            reqs.push_back(WebRequest::Get(cdn.BaseUrl() + "/a"));
            reqs.back()->Send();
        }
        ASSERT_TRUE(StepUntilDone([&] {
            return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->IsDone(); });
        }));
        EXPECT_EQ(engine.PumpCount(), before + 1) << "round " << round;
    }
}

TEST(WebRequestHosts, OtherLoopbackAddressesWork) {
    Engine engine;
    for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(host);
        TestCdn cdn(host);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        EXPECT_EQ(cdn.BaseUrl(), fmt::format("http://{0}:{1}", host, cdn.Port()));
        cdn.SetFile("/v", host);
        auto r = WebRequest::Get(cdn.BaseUrl() + "/v");
        r->Send();
        // The engine above is not stepped in this test. Calling Pump directly must be enough to
        // publish completion.
        qeltest::WaitUntil(
            [&] {
                WebRequests::Pump();  // without an engine pump works too
                return r->IsDone();
            },
            std::chrono::seconds(20));
        EXPECT_EQ(r->result(), R::Success) << r->error();
        EXPECT_EQ(r->text(), host);
    }
}

}  // namespace

namespace {

size_t FilesIn(const std::filesystem::path& dir) {
    size_t n = 0;
    std::error_code ec;
    // The error_code overload yields an empty range for a folder that cannot be opened, so the
    // count is 0 and nothing is thrown. Entries are counted at the top level only.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir, ec)) ++n;
    return n;
}

// Polls state that the HTTP thread changes without any pump; bounded.
bool PollUntil(const std::function<bool()>& done) { return qeltest::WaitUntil(done); }

}  // namespace

TEST_F(WebRequestTest, GroupRunsItsQueueOnTheHttpThreadWithinItsLimit) {
    constexpr int kCount = 60;
    std::vector<std::string> bodies;
    for (int i = 0; i < kCount; ++i) {
        bodies.push_back(RandomBytes(20000 + size_t(i), unsigned(i)));
        cdn.SetFile(fmt::format("/g/{0}.bin", i), bodies.back());
    }
    // Answers that came at once might end before the next transfer starts, and the lower bound on
    // the peak below would then fail by chance.
    cdn.SetDefaultFault(Fault{.delaySeconds = 0.01});  // transfers overlap
    auto group = WebRequestGroup::Create(3);
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < kCount; ++i) {
        WebRequestOptions o;
        o.computeSha256 = true;
        o.downloadTo = tmp.path() / fmt::format("{0}.bin", i);
        o.group = group;
        reqs.push_back(WebRequest::Get(fmt::format("{0}/g/{1}.bin", cdn.BaseUrl(), i), o));
        reqs.back()->Send();
    }
    // No frame runs: the queue drains by itself.
    ASSERT_TRUE(PollUntil([] { return WebRequests::ActiveCount() == 0; }));
    // All 60 transfers are over by now, files included, yet each still reads as unfinished. The
    // single step below publishes them together.
    for (auto& r : reqs) EXPECT_FALSE(r->IsDone()) << "completion waits for the pump";
    engine.Step(0.01);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(reqs[i]->IsDone());
        ASSERT_EQ(reqs[i]->result(), R::Success) << reqs[i]->error();
        EXPECT_EQ(reqs[i]->sha256Hex(), Sha256Hex(bodies[i]));
        EXPECT_TRUE(ReadFile(tmp.path() / fmt::format("{0}.bin", i)) == bodies[i]);
    }
    EXPECT_LE(group->PeakRunning(), 3);
    // The upper bound alone would also hold if the transfers ran one after another, so a lower
    // bound shows that the slots were used in parallel.
    EXPECT_GE(group->PeakRunning(), 2) << "transfers ran side by side";
    EXPECT_EQ(group->Running(), 0);
    EXPECT_EQ(cdn.TotalRequests(), kCount);
}

// The hook gets the byte count and the hash, and its answer decides: an empty string accepts the
// file, any other text becomes the error of the request.
TEST_F(WebRequestTest, FinishFileRunsOffTheMainThreadAndDecidesTheOutcome) {
    std::string data = RandomBytes(300000, 31);
    cdn.SetFile("/f.bin", data);
    const auto mainThread = std::this_thread::get_id();
    struct Case {
        const char* name;
        std::string verdict;  // what finishFile answers
    } cases[] = {{"accepted and moved", ""}, {"refused", "the file is not the one expected"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto part = tmp.path() / "f.part", final = tmp.path() / "f.bin";
        std::filesystem::remove(final);
        // Atomic because another thread sets it. The plain variables below are read only after
        // Fetch has seen the request done, which comes after the hook.
        std::atomic<bool> offMain{false};
        int64_t seenBytes = -1;
        std::string seenSha;
        WebRequestOptions o;
        o.downloadTo = part;
        o.computeSha256 = true;
        o.finishFile = [&](int64_t bytes, const std::string& sha) {
            offMain = std::this_thread::get_id() != mainThread;
            seenBytes = bytes;
            seenSha = sha;
            // The hook may move the file away itself. The part file is gone in both cases, moved
            // here when accepted and removed by the request when refused.
            if (c.verdict.empty()) std::filesystem::rename(part, final);
            return c.verdict;
        };
        auto r = Fetch("/f.bin", o);
        EXPECT_TRUE(offMain);
        EXPECT_EQ(seenBytes, int64_t(data.size()));
        EXPECT_EQ(seenSha, Sha256Hex(data));
        EXPECT_FALSE(std::filesystem::exists(part));
        if (c.verdict.empty()) {
            EXPECT_EQ(r->result(), R::Success) << r->error();
            EXPECT_TRUE(ReadFile(final) == data);
        } else {
            EXPECT_EQ(r->result(), R::DataProcessingError);
            EXPECT_EQ(r->error(), c.verdict);
        }
    }
}

TEST_F(WebRequestTest, GroupSlotIsHeldUntilTheFileIsFinished) {
    // Finishing is slow: the next transfers must wait for it, so that no more bodies
    // than the limit are held at once.
    constexpr int kCount = 6, kLimit = 2;
    for (int i = 0; i < kCount; ++i) cdn.SetFile(fmt::format("/s/{0}.bin", i), RandomBytes(10000, unsigned(i)));
    auto group = WebRequestGroup::Create(kLimit);
    std::atomic<int> finished{0}, worst{0};
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < kCount; ++i) {
        WebRequestOptions o;
        o.downloadTo = tmp.path() / fmt::format("{0}.bin", i);
        o.group = group;
        o.finishFile = [&](int64_t, const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            // Requests that reached the server minus files already finished gives the transfers
            // holding a slot, this one included. With four seen and two finished that is 2, within
            // the limit. If a slot were given up before the hook ran, more requests would arrive
            // during the sleep and the number would exceed 2.
            int started = cdn.TotalRequests() - finished;
            // Keeps the largest value seen even if hooks overlap. A failed exchange loads the
            // current maximum into `w`, and the loop ends once `started` is no longer above it.
            for (int w = worst; started > w && !worst.compare_exchange_weak(w, started);) {
            }
            // Raised only after the measurement, so the file being finished still counts as
            // holding its slot.
            ++finished;
            return std::string();
        };
        reqs.push_back(WebRequest::Get(fmt::format("{0}/s/{1}.bin", cdn.BaseUrl(), i), o));
        reqs.back()->Send();
    }
    ASSERT_TRUE(StepUntilDone([&] {
        return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->IsDone(); });
    }));
    for (auto& r : reqs) EXPECT_EQ(r->result(), R::Success) << r->error();
    EXPECT_LE(worst, kLimit) << "transfers started while finished ones were still being finished";
}

TEST_F(WebRequestTest, QueuedRequestsHoldNoFileAndMayBeAbortedOrDestroyed) {
    cdn.SetFault("/hang", Fault{.neverAnswer = true});
    cdn.SetFile("/ok", "fine");
    auto group = WebRequestGroup::Create(2);
    std::vector<std::shared_ptr<WebRequest>> reqs;
    std::vector<int> calls(20, 0);
    for (int i = 0; i < 20; ++i) {
        WebRequestOptions o;
        o.downloadTo = tmp.path() / fmt::format("{0}.part", i);
        o.group = group;
        // The first three hang; the rest would succeed once they get a slot.
        reqs.push_back(WebRequest::Get(cdn.BaseUrl() + (i < 3 ? "/hang" : "/ok"), o));
        reqs.back()->OnDone([&calls, i](WebRequest&) { ++calls[size_t(i)]; });
        reqs.back()->Send();
    }
    // Entries can become null further down, so the pointer is checked before it is asked.
    auto started = [&] { return std::count_if(reqs.begin(), reqs.end(), [](auto& r) { return r && r->HasStarted(); }); };
    // With two slots the first two hanging requests take both and keep them, so requests 2 to 19
    // stay in the queue for the checks that follow.
    ASSERT_TRUE(PollUntil([&] { return started() == 2; }));
    EXPECT_LE(FilesIn(tmp.path()), 2u) << "a waiting request opens no file";

    // Queued: one aborted, one destroyed. Neither takes a slot nor reaches the server.
    reqs[10]->Abort();
    reqs[11].reset();
    // The request was never started, so its callback does not depend on any transfer; stepping the
    // engine is enough to deliver it.
    ASSERT_TRUE(StepUntilDone([&] { return calls[10] > 0; }));
    EXPECT_EQ(calls[10], 1);
    EXPECT_EQ(reqs[10]->result(), R::Aborted);
    EXPECT_FALSE(reqs[2]->HasStarted()) << "the slots are still taken";
    EXPECT_EQ(cdn.RequestCount("/ok"), 0);

    // A running one aborted frees its slot for the next in line (another hanging one).
    reqs[0]->Abort();
    // Polled without a frame: the freed slot passes to the next in line on the HTTP thread. That
    // is request 2, which hangs as well and so keeps request 3 waiting.
    ASSERT_TRUE(PollUntil([&] { return reqs[2]->HasStarted(); }));
    EXPECT_FALSE(reqs[3]->HasStarted());
    // Freeing both hanging slots lets the rest run to the end.
    reqs[1]->Abort();
    reqs[2]->Abort();
    ASSERT_TRUE(StepUntilDone([&] {
        // The destroyed entry is null and counts as done; otherwise this wait could not end.
        return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return !r || r->IsDone(); });
    }));
    for (int i = 3; i < 20; ++i) {
        if (i == 10 || i == 11) continue;
        EXPECT_EQ(reqs[size_t(i)]->result(), R::Success) << i << ": " << reqs[size_t(i)]->error();
    }
    // Of the 20 requests three went to /hang, and the two aborted or destroyed in the queue did
    // not reach the server, which leaves 15.
    EXPECT_EQ(cdn.RequestCount("/ok"), 20 - 3 - 2);
    EXPECT_EQ(calls[11], 0) << "a destroyed request calls nobody back";
    // None of these five may leave a file, whether it was running when aborted or only waiting.
    for (int i : {0, 1, 2, 10, 11})
        EXPECT_FALSE(std::filesystem::exists(tmp.path() / fmt::format("{0}.part", i))) << i;

    // Destroying a whole queue at once is safe too.
    for (int i = 0; i < 30; ++i) {
        WebRequestOptions o;
        o.group = group;
        // The temporary pointer dies at the end of the statement, so each request is destroyed
        // right after it was sent.
        WebRequest::Get(cdn.BaseUrl() + "/hang", o)->Send();
    }
    ASSERT_TRUE(StepUntilDone([] { return WebRequests::ActiveCount() == 0; }));
    EXPECT_EQ(group->Running(), 0);
}

namespace {
// Adds nothing to the fixture but its own suite name, under which the test runs and can be
// selected apart from the others.
class ShutdownTest : public WebRequestTest {};
}  // namespace

// At program end the host shuts the HTTP thread down: requests still in flight end
// as aborted (nobody waits for ever), their partial files go, and a later request
// starts a new thread.
TEST_F(ShutdownTest, EndsRequestsInFlightAndALaterRequestStillWorks) {
    auto dir = qeltest::TempDir();
    cdn.SetFile("/ok", "fine");
    cdn.SetFile("/slow", RandomBytes(1 << 20, 3));
    Fault stall;
    // The answer stops after 4 KiB of a 1 MiB body for longer than the test takes, so the shutdown
    // meets a transfer that has delivered something and cannot end by itself.
    stall.stallAfterBytes = 4096;
    stall.stallSeconds = 30;
    cdn.SetFault("/slow", stall);
    auto ok = WebRequest::Get(cdn.BaseUrl() + "/ok");
    ok->Send();
    ASSERT_TRUE(StepUntilDone([&] { return ok->IsDone(); }));
    ASSERT_TRUE(ok->Succeeded());

    WebRequestOptions o;
    o.downloadTo = dir.path() / "slow.part";
    auto slow = WebRequest::Get(cdn.BaseUrl() + "/slow", o);
    bool called = false;
    slow->OnDone([&](WebRequest&) { called = true; });
    slow->Send();
    // Progress can be read before the request is done. Waiting for the first bytes makes sure that
    // there is a partial transfer to clean up.
    ASSERT_TRUE(StepUntilDone([&] { return slow->downloadedBytes() > 0; }));
    WebRequests::Shutdown();
    // No frame runs between the shutdown and these checks: the outcome is set by the time Shutdown
    // returns, unlike an ordinary completion, which waits for a pump.
    EXPECT_TRUE(slow->IsDone());
    EXPECT_EQ(slow->result(), R::Aborted);
    EXPECT_NE(slow->error().find("shut down"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(o.downloadTo));
    EXPECT_EQ(WebRequests::ActiveCount(), 0);
    engine.Step(0.005);  // a pump after the shutdown does nothing
    // The request ends as aborted, but its callback is not delivered, neither by the shutdown nor
    // by the step after it.
    EXPECT_FALSE(called);

    auto again = WebRequest::Get(cdn.BaseUrl() + "/ok");
    again->Send();
    ASSERT_TRUE(StepUntilDone([&] { return again->IsDone(); }));
    EXPECT_TRUE(again->Succeeded());
    EXPECT_EQ(again->text(), "fine");
}
