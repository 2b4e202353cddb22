/*
 * Runs the bundle downloader against a local server that counts requests and can be told to
 * misbehave, then checks the cache folder, the callbacks and the requests the server saw. The
 * usual path is Build for a version, Updated for a package at that version,
 * CreateResourceDownloader to work out what is missing, then BeginDownload and Wait. Finished
 * bundles lie in the cache's "bundles" folder and unfinished ones in "tmp" as ".part" files, which
 * a later downloader continues. Restart drops what the asset system holds in memory, so what
 * follows must rely on those files. One test kills a second process in mid-download, and
 * CrashChild is the code that process runs.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "AssetTestSupport.h"
#include "platform/assets/CacheIndex.h"
#include "platform/assets/package/Crypto.h"
#include "platform/core/Log.h"
#include "support/StepUntil.h"

using namespace plat;
using namespace assettest;

namespace {

// Assets spread over top-level folders so that the package has several bundles.
std::map<std::string, std::string> SomeAssets(int folders, size_t bytesEach, unsigned seed = 1) {
    // The content depends on both the seed and the folder number: seed 1 gives folder 2 the number
    // 102, seed 2 gives it 202. The same path therefore gets other bytes under another seed, while
    // equal arguments repeat the same assets.
    std::map<std::string, std::string> a;
    for (int i = 0; i < folders; ++i)
        a["f" + std::to_string(i) + "/data.bin"] = Pseudo(bytesEach, seed * 100 + unsigned(i));
    return a;
}

// The helpers take their expectations from the built manifest and the files on disk, not from what
// the downloader says about itself.
struct DownloadFixture : PackageFixture {
    // Names come in the manifest's order, which the tests rely on when they compare it with the
    // order in which files begin. The manifest is kept in a local because the loop walks a
    // reference into it.
    std::vector<std::string> BundleNames(const std::string& v) {
        std::vector<std::string> out;
        auto m = Manifest(v);
        for (auto& b : m["bundles"]) out.push_back(b["name"].get<std::string>());
        return out;
    }
    std::string BundlePath(const std::string& v, const std::string& bundle) const {
        return "/android/" + v + "/" + bundle;
    }
    fs::path CacheDir() const { return Dir() / "persist" / "Packages" / package; }
    // Hashes the files themselves, so a bundle that is missing or has the right size but wrong
    // bytes gives false. Files the manifest does not name are not looked at; a test that cares
    // about leftovers must check for them itself.
    bool CacheHoldsExactly(const std::string& v) {
        auto m = Manifest(v);
        for (auto& b : m["bundles"]) {
            auto sha = Sha256File(CacheDir() / "bundles" / b["name"].get<std::string>());
            if (!sha || *sha != b["sha256"].get<std::string>()) return false;
        }
        return true;
    }
    // With the error code, a folder that does not exist gives an empty iteration and a count of 0
    // instead of an exception.
    size_t TempFileCount() const {
        size_t n = 0;
        std::error_code ec;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(CacheDir() / "tmp", ec)) ++n;
        return n;
    }
    // Stands for a new start of the program within one process. The cache folder is left as it is,
    // and tests get their package again afterwards instead of using the one from before.
    void Restart() {
        AssetSystem::Destroy();
        AssetSystem::Initialize();
    }
};

TEST_F(DownloadFixture, FreshDownloadFetchesEveryBundleOnceAndReportsProgress) {
    Build("1.0.0", SomeAssets(5, 40'000));
    auto p = Updated("1.0.0");
    auto names = BundleNames("1.0.0");
    ASSERT_GE(names.size(), 2u);
    // The first number limits the transfers running at once, the second is how many more attempts
    // a failing file gets after its first.
    auto d = p->CreateResourceDownloader(10, 3);
    // Added up from the manifest, so the downloader's totals are checked against an independent
    // sum.
    int64_t total = 0;
    auto manifest = Manifest("1.0.0");
    for (auto& b : manifest["bundles"]) total += b["size"].get<int64_t>();
    EXPECT_EQ(d->TotalDownloadCount(), int(names.size()));
    EXPECT_EQ(d->TotalDownloadBytes(), total);
    std::vector<DownloadUpdateData> updates;
    std::vector<std::string> begun;
    bool finished = false;
    d->DownloadUpdateCallback = [&](const DownloadUpdateData& u) { updates.push_back(u); };
    d->DownloadFileBeginCallback = [&](const DownloadFileData& f) {
        EXPECT_EQ(f.packageName, package);
        EXPECT_GT(f.fileSize, 0);
        begun.push_back(f.fileName);
    };
    d->DownloadErrorCallback = [&](const DownloadErrorData& e) { ADD_FAILURE() << e.fileName << ": " << e.errorInfo; };
    d->DownloadFinishCallback = [&](bool ok) { finished = ok; };
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    EXPECT_TRUE(finished);
    EXPECT_EQ(begun.size(), names.size());
    // Must stop the test when empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().currentDownloadCount, int(names.size()));
    EXPECT_EQ(updates.back().currentDownloadBytes, total);
    EXPECT_EQ(updates.back().totalDownloadBytes, total);
    // Starts at 1 since each entry is compared with the one before it. Equal neighbours are
    // allowed; only a step back fails.
    for (size_t i = 1; i < updates.size(); ++i)
        EXPECT_GE(updates[i].currentDownloadBytes, updates[i - 1].currentDownloadBytes);
    for (auto& n : names) EXPECT_EQ(cdn.RequestCount(BundlePath("1.0.0", n)), 1) << n;
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(DownloadFixture, LaterStartsFetchOnlyWhatIsMissingOrChanged) {
    Build("1.0.0", SomeAssets(4, 30'000));
    {
        auto p = Updated("1.0.0");
        auto d = p->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        ASSERT_TRUE(Wait(d));
        ASSERT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    }
    auto names = BundleNames("1.0.0");
    // Complete cache: nothing to fetch.
    Restart();
    EXPECT_EQ(Updated("1.0.0")->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    // One bundle gone, one changed on disk (same size): both fetched again.
    fs::remove(CacheDir() / "bundles" / names[0]);
    {
        auto path = CacheDir() / "bundles" / names[1];
        std::string bytes = *ReadFile(path);
        // Flipping one bit keeps the file's size, so only its content can show that it changed.
        bytes[bytes.size() / 2] ^= 1;
        WriteBytes(path, bytes);
    }
    // The file was altered behind the running system's back; the new start has to notice that from
    // the disk.
    Restart();
    auto p = Updated("1.0.0");
    auto d = p->CreateResourceDownloader(10, 3);
    // One for the removed bundle and one for the altered bundle; the other bundles must still
    // count as present.
    EXPECT_EQ(d->TotalDownloadCount(), 2);
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    // A new version with one asset changed fetches that asset's bundle only.
    auto assets = SomeAssets(4, 30'000);
    // The other folders keep the content numbers 100, 101 and 103 of version 1.0.0, so their
    // bundles are already in the cache under the new manifest. Only f2 differs, and it keeps its
    // length.
    assets["f2/data.bin"] = Pseudo(30'000, 999);
    Build("1.0.1", assets);
    cdn.SetFile("/android/1.0.1/MainPkg.version", "1.0.1");
    Restart();
    auto p2 = InitHost("1.0.1");
    auto m = p2->UpdatePackageManifestAsync("1.0.1", 60);
    ASSERT_TRUE(Wait(m));
    ASSERT_EQ(m->Status(), AssetOperationStatus::Succeed) << m->Error();
    EXPECT_EQ(p2->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 1);
}

TEST_F(DownloadFixture, FailingFileIsRetriedThenReportedAndNeverLandsInTheCache) {
    Build("1.0.0", SomeAssets(3, 50'000));
    auto names = BundleNames("1.0.0");
    WebRequests::SetTimeoutScale(0.01);  // stalls end after 0.3 s
    // One way for the first bundle's transfer to go wrong, and what must be left afterwards.
    struct Case {
        const char* name;
        qeltest::Fault fault;
        bool recovers;
        std::string reasonHas;
        int64_t appendBytes = 0;  // serve a body this much longer than the signed size
        bool keepsPart = false;   // cut on the connection: what arrived is kept to be continued
    };
    // The faults fall into two kinds. A transfer cut, stalled or too slow leaves good bytes worth
    // continuing, so its part is kept; a wrong hash, an overlong body or an error status leaves
    // nothing. The last row fails twice only and so stays within the allowed attempts.
    std::vector<Case> cases = {
        {"corrupted byte", qeltest::Fault{.corruptByteAt = 100}, false, "SHA-256"},
        {"body longer than the manifest size", qeltest::Fault{}, false, "", 5000},
        {"longer body without a length", qeltest::Fault{.noContentLength = true}, false, "", 5000},
        {"truncated", qeltest::Fault{.truncateAfterBytes = 1000}, false, "", 0, true},
        {"server error", qeltest::Fault{.status = 503}, false, "503"},
        {"stall", qeltest::Fault{.stallAfterBytes = 2000, .stallSeconds = 30}, false, "", 0, true},
        {"trickle under the low-speed limit", qeltest::Fault{.trickleBytesPerSecond = 200}, false, "bytes/s", 0, true},
        {"two failures then good", qeltest::Fault{.status = 500, .times = 2}, true, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // The last case's aborted transfers end on the HTTP thread, keeping what they had.
        ASSERT_TRUE(qeltest::WaitUntil([] { return WebRequests::ActiveCount() == 0; }, std::chrono::seconds(10)));
        // Comes after the wait, as a transfer still ending could write its part into the emptied
        // folder and falsify the next case's kept size.
        fs::remove_all(CacheDir());
        cdn.ClearFaults();
        cdn.SetFault(BundlePath("1.0.0", names[0]), c.fault);
        // Takes back the longer body an earlier case may have set, so that the server answers with
        // the built bundle again.
        cdn.RemoveFile(BundlePath("1.0.0", names[0]));
        if (c.appendBytes)
            cdn.SetFile(BundlePath("1.0.0", names[0]),
                        *ReadFile(VersionDir("1.0.0") / names[0]) + std::string(size_t(c.appendBytes), 'x'));
        // The server's count runs on through all cases, so the attempts of this case are a
        // difference.
        int before = cdn.RequestCount(BundlePath("1.0.0", names[0]));
        auto p = Updated("1.0.0");
        auto d = p->CreateResourceDownloader(10, 3);
        std::vector<DownloadErrorData> errors;
        d->DownloadErrorCallback = [&](const DownloadErrorData& e) { errors.push_back(e); };
        d->BeginDownload();
        ASSERT_TRUE(Wait(d));
        int attempts = cdn.RequestCount(BundlePath("1.0.0", names[0])) - before;
        // Two answers with status 500 and a good third one make 3 attempts. Failures that a later
        // attempt makes good are not passed to the error callback.
        if (c.recovers) {
            EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
            EXPECT_EQ(attempts, 3);
            EXPECT_TRUE(errors.empty());
            EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
            continue;
        }
        EXPECT_EQ(d->Status(), AssetOperationStatus::Failed);
        EXPECT_EQ(attempts, 4) << "one try and three more";
        // Four failed attempts give one report, not four. It is an ASSERT because errors[0] is
        // read next.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].fileName, names[0]);
        EXPECT_EQ(errors[0].packageName, package);
        EXPECT_NE(errors[0].errorInfo.find(names[0]), std::string::npos) << errors[0].errorInfo;
        EXPECT_NE(errors[0].errorInfo.find(c.reasonHas), std::string::npos) << errors[0].errorInfo;
        EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / names[0]));
        const fs::path part = CacheDir() / "tmp" / (names[0] + ".part");
        // Asked for only when the file exists, since this form of file_size throws for a missing
        // file.
        int64_t kept = fs::exists(part) ? int64_t(fs::file_size(part)) : 0;
        EXPECT_EQ(kept > 0, c.keepsPart);
        // The retry the user asks for fetches what is still missing, continuing what was kept.
        cdn.ClearFaults();
        cdn.RemoveFile(BundlePath("1.0.0", names[0]));
        auto again = p->CreateResourceDownloader(10, 3);
        // Not exactly 1: other bundles may have been unfinished when the first one failed and
        // ended the download.
        EXPECT_GE(again->TotalDownloadCount(), 1);
        again->BeginDownload();
        ASSERT_TRUE(Wait(again));
        EXPECT_EQ(again->Status(), AssetOperationStatus::Succeed) << again->Error();
        EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
        // The last request must begin at the first byte not yet held: at the part's size where one
        // was kept, or at 0 where nothing was.
        EXPECT_EQ(cdn.RangeStarts(BundlePath("1.0.0", names[0])).back(), kept);
    }
}

// The network goes away mid-download and stays away for the file's further attempts:
// what arrived is kept, the user's retry asks only for the rest (counted at the
// server), the progress never goes back, and each file that failed for good says so
// in one line.
TEST_F(DownloadFixture, NetworkDropKeepsWhatArrivedAndTheRetryFetchesOnlyTheRest) {
    Build("1.0.0", SomeAssets(3, 300'000));
    auto names = BundleNames("1.0.0");
    auto p = Updated("1.0.0");
    constexpr int64_t kCut = 100'000;
    // Faults are used up in order. The first request for a file delivers 100,000 bytes and breaks
    // off, the second gets a 502, and those after it end without a byte until ClearFaults. With
    // one try and three more, a file meets 1 cut, 1 error and 2 empty answers before it fails for
    // good.
    for (auto& n : names)
        cdn.SetFaults(BundlePath("1.0.0", n),
                      {qeltest::Fault{.truncateAfterBytes = kCut, .times = 1}, qeltest::Fault{.status = 502, .times = 1},
                       qeltest::Fault{.truncateAfterBytes = 0, .times = -1}});
    // Created before the download begins so that it sees the warnings logged while it runs.
    LogCapture log;
    std::vector<int64_t> shown;
    auto d = p->CreateResourceDownloader(10, 3);
    d->DownloadUpdateCallback = [&](const DownloadUpdateData& u) { shown.push_back(u.currentDownloadBytes); };
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    ASSERT_EQ(d->Status(), AssetOperationStatus::Failed);
    auto warnings = log.Messages(LogType::Warning);
    // All the files are failing, yet a single line is expected: the first one to run out of
    // attempts ends the download, and attempts that are still to be repeated log no warning.
    EXPECT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_TRUE(!warnings.empty() && warnings.back().find("failed for good") != std::string::npos);
    // The transfers aborted with the failure end on the HTTP thread, writing what they
    // had: wait for that. Each file keeps what reached it (one whose first answer had
    // not come when the download failed keeps nothing).
    ASSERT_TRUE(qeltest::WaitUntil([] { return WebRequests::ActiveCount() == 0; }, std::chrono::seconds(10)));
    std::map<std::string, int64_t> kept, servedBefore;
    for (auto& n : names) {
        std::error_code ec;
        // On failure this form returns a huge value instead of throwing, so the next line looks at
        // the error code before using the size.
        auto size = fs::file_size(CacheDir() / "tmp" / (n + ".part"), ec);
        kept[n] = ec ? 0 : int64_t(size);
        // Only the first answer carried data, so a part can hold nothing or exactly 100,000 bytes;
        // any other size would mean lost or doubled bytes.
        EXPECT_TRUE(kept[n] == 0 || kept[n] == kCut) << n << ": " << kept[n];
        servedBefore[n] = cdn.BytesServed(BundlePath("1.0.0", n));
    }
    // Without this check the loop above would also pass if no file had kept anything.
    EXPECT_EQ(kept[names[0]], kCut);

    cdn.ClearFaults();
    auto again = p->CreateResourceDownloader(10, 3);
    // Appends to the same list as the first downloader, so the order check at the end also covers
    // the step from one to the other.
    again->DownloadUpdateCallback = [&](const DownloadUpdateData& u) { shown.push_back(u.currentDownloadBytes); };
    again->BeginDownload();
    ASSERT_TRUE(Wait(again));
    ASSERT_EQ(again->Status(), AssetOperationStatus::Succeed) << again->Error();
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    for (auto& n : names) {
        SCOPED_TRACE(n);
        const int64_t size = int64_t(fs::file_size(VersionDir("1.0.0") / n));
        // Measured in bytes the server sent. A bundle of 300,400 bytes with 100,000 kept must cost
        // 200,400 more; fetching it whole would show up here even though the cached file came out
        // right.
        EXPECT_EQ(cdn.BytesServed(BundlePath("1.0.0", n)) - servedBefore[n], size - kept[n]) << "only what was missing";
        EXPECT_EQ(cdn.RangeStarts(BundlePath("1.0.0", n)).back(), kept[n]);
    }
    // Across both downloaders: the bytes kept count at once and never go back.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    EXPECT_EQ(again->CurrentDownloadBytes(), again->TotalDownloadBytes());
}

// Serves a folder and counts requests in flight at the server.
struct CountingServer {
    httplib::Server server;
    std::thread thread;
    // Atomic because the handlers run on the server's own threads while the test reads and resets
    // the peak.
    std::atomic<int> inFlight{0}, peak{0};
    int port = 0;
    explicit CountingServer(fs::path root) {
        // The pattern captures everything after the first slash, which is then looked up as a path
        // below root. The handler holds a pointer to this object, so the object must stay in place
        // while the server runs.
        server.Get(R"(/(.+))", [this, root](const httplib::Request& req, httplib::Response& res) {
            int now = ++inFlight;
            // Raises peak to now without losing a higher value set by another handler. A failed
            // exchange loads the current peak into p and the condition is tested again: if
            // handlers with 3 and 4 race from a peak of 2 and the 4 wins, the other sees p = 4 and
            // stops.
            for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
            }
            // Hold the answer a little so that transfers overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            std::string rel = req.matches[1];
            if (rel.find("..") != std::string::npos) res.status = 403;
            else if (auto bytes = ReadFile(root / rel)) res.set_content(*bytes, "application/octet-stream");
            else res.status = 404;
            // The count covers the time spent in this handler, including the pause above; the
            // server sends the body after the handler returns.
            --inFlight;
        });
        server.set_keep_alive_max_count(1);  // idle keep-alive connections would hold workers
        // Binding here and listening on the thread makes the port known before the thread starts.
        port = server.bind_to_any_port("127.0.0.1");
        // Started after the handler and port are set. The wait that follows matters to the
        // destructor as well: stop() has an effect only on a running server, and without it the
        // join would never return.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~CountingServer() {
        // Stopping makes the listening call return, which lets the join finish. The thread must be
        // joined before its member is destroyed, or the program would terminate.
        server.stop();
        thread.join();
    }
};

TEST_F(DownloadFixture, TransfersInFlightNeverExceedTheLimitCountedAtTheServer) {
    Build("1.0.0", SomeAssets(24, 4'000));
    CountingServer server(CdnRoot());
    std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/android/1.0.0";
    for (int limit : {1, 3, 10}) {
        SCOPED_TRACE(limit);
        Restart();
        // Empties the cache so that each limit has the full set of bundles to fetch.
        fs::remove_all(CacheDir());
        auto p = InitHost(std::make_shared<Remote>(base, base));
        auto m = p->UpdatePackageManifestAsync("1.0.0", 60);
        ASSERT_TRUE(Wait(m));
        // Reset after the manifest update so that the peak reflects bundle transfers under this
        // limit only.
        server.peak = 0;
        auto d = p->CreateResourceDownloader(limit, 3);
        ASSERT_EQ(d->TotalDownloadCount(), int(BundleNames("1.0.0").size()));
        d->BeginDownload();
        ASSERT_TRUE(Wait(d));
        EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
        EXPECT_LE(server.peak.load(), limit);
        EXPECT_LE(d->PeakConcurrency(), limit);
        // A limit of 1 rules out any overlap. For 3 and 10 only two at once are demanded, since
        // how many really meet depends on timing.
        if (limit > 1) {
            EXPECT_GE(server.peak.load(), 2) << "transfers ran side by side";
        }
    }
}

TEST_F(DownloadFixture, ManySmallFilesFinishInAFewFramesNotOneRoundPerFrame) {
    constexpr int kFiles = 200, kLimit = 10;
    Build("1.0.0", SomeAssets(kFiles, 2'000));
    auto p = Updated("1.0.0");
    auto names = BundleNames("1.0.0");
    auto d = p->CreateResourceDownloader(kLimit, 3);
    ASSERT_EQ(d->TotalDownloadCount(), int(names.size()));
    std::vector<std::string> begun;
    int finishes = 0;
    d->DownloadFileBeginCallback = [&](const DownloadFileData& f) { begun.push_back(f.fileName); };
    // A failed finish adds 100, so the expected total of 1 can only come from exactly one call
    // that reported success.
    d->DownloadFinishCallback = [&](bool ok) { finishes += ok ? 1 : 100; };
    d->BeginDownload();
    // The transfers run while no frame does: a file's end starts the next one.
    qeltest::WaitUntil([] { return WebRequests::ActiveCount() == 0; });  // real network I/O, bounded
    // The result of the wait is not looked at, so this line is what stops the test if transfers
    // are still running.
    ASSERT_EQ(WebRequests::ActiveCount(), 0);
    int frames = 0;
    while (!d->IsDone() && frames < 1000) {
        engine->Step(1.0 / 60);
        ++frames;
    }
    ASSERT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    // Ten files per frame would take 200 / 10 = 20 frames. Since the transfers were over before
    // the first step, the frames only have to deliver the results.
    EXPECT_LE(frames, 3) << "one round of " << kLimit << " per frame would need " << kFiles / kLimit;
    EXPECT_EQ(finishes, 1);
    // Comparing whole lists catches a file that is missing, repeated or out of order.
    EXPECT_EQ(begun, names) << "every file begins once, in the manifest's order";
    EXPECT_EQ(d->CurrentDownloadCount(), int(names.size()));
    EXPECT_LE(d->PeakConcurrency(), kLimit);
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(DownloadFixture, LongQueueIsHandedToTheHttpThreadAsTransfersEndNotAllAtOnce) {
    constexpr int kFiles = 700, kLimit = 4;
    Build("1.0.0", SomeAssets(kFiles, 64));
    auto p = Updated("1.0.0");
    auto d = p->CreateResourceDownloader(kLimit, 3);
    ASSERT_EQ(d->TotalDownloadCount(), kFiles);
    int begun = 0;
    d->DownloadFileBeginCallback = [&](const DownloadFileData&) { ++begun; };
    d->BeginDownload();
    // Sampled straight after the start, since handing everything over at once would show here
    // before any frame has run.
    int most = WebRequests::ActiveCount();
    // Bounded by wall time, not frames: on a loaded machine 20,000 quick frames pass
    // before 700 transfers do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!d->IsDone() && std::chrono::steady_clock::now() < deadline) {
        engine->Step(1.0 / 60);
        most = std::max(most, WebRequests::ActiveCount());
    }
    ASSERT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    // The bound is 350 of 700. It leaves room for a queue somewhat deeper than the 4 running
    // transfers but fails if the whole list is handed over.
    EXPECT_LT(most, kFiles / 2) << "requests handed over at once";
    EXPECT_EQ(begun, kFiles);
    EXPECT_EQ(d->CurrentDownloadCount(), kFiles);
    EXPECT_LE(d->PeakConcurrency(), kLimit);
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
}

TEST_F(DownloadFixture, StartAtTheStoredVersionUsesTheStoredManifestOnceItsSignaturePassesAgain) {
    Build("1.0.0", SomeAssets(2, 5'000));
    const std::string manifest = "/android/1.0.0/MainPkg_1.0.0.json", sig = manifest + ".sig";
    // Counts the manifest and its signature together, so each check below shows whether either was
    // asked for again.
    auto fetched = [&] { return std::pair{cdn.RequestCount(manifest), cdn.RequestCount(sig)}; };
    {
        auto d = Updated("1.0.0")->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        ASSERT_TRUE(Wait(d));
    }
    ASSERT_EQ(fetched(), std::pair(1, 1));
    // A start at the same version: nothing but the version file is asked.
    Restart();
    auto p = Updated("1.0.0");
    EXPECT_EQ(fetched(), std::pair(1, 1));
    EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    // The stored copy damaged after initialisation: this start keeps the manifest it
    // verified when it began; the next start finds the signature failing and downloads.
    Restart();
    p = InitHost("1.0.0");
    std::string bytes = *ReadFile(CacheDir() / "active.json");
    // The key with its quotes is 6 characters long, so in text such as "size":5120 offset 8 is the
    // second digit. Flipping its lowest bit turns the 1 into a 0: the file keeps its length, but
    // the signature no longer fits the bytes.
    bytes[bytes.find("\"size\"") + 8] ^= 1;
    WriteBytes(CacheDir() / "active.json", bytes);
    auto m = p->UpdatePackageManifestAsync("1.0.0", 60);
    ASSERT_TRUE(Wait(m));
    EXPECT_EQ(m->Status(), AssetOperationStatus::Succeed) << m->Error();
    EXPECT_EQ(fetched(), std::pair(1, 1));
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    Restart();
    p = Updated("1.0.0");
    // One more request for each than before: the damaged copy was rejected and both files were
    // fetched anew.
    EXPECT_EQ(fetched(), std::pair(2, 2));
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    // Another version is downloaded.
    Build("1.0.1", SomeAssets(2, 5'000, 2));
    Restart();
    Updated("1.0.1");
    EXPECT_EQ(cdn.RequestCount("/android/1.0.1/MainPkg_1.0.1.json"), 1);
    EXPECT_EQ(cdn.RequestCount("/android/1.0.1/MainPkg_1.0.1.json.sig"), 1);
}

// The compact index beside the stored manifest: a start reads it in place of the
// JSON, yet only for the exact bytes it was made from, whose signature still passes.
TEST_F(DownloadFixture, StoredManifestIndexIsUsedOnlyForTheBytesItWasMadeFromAndIsRemadeWhenUnusable) {
    Build("1.0.0", SomeAssets(3, 5'000));
    const std::string manifest = "/android/1.0.0/MainPkg_1.0.0.json";
    {
        auto d = Updated("1.0.0")->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        ASSERT_TRUE(Wait(d));
        ASSERT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    }
    const fs::path index = CacheDir() / "active.idx";
    ASSERT_TRUE(fs::exists(index));
    // Kept for two uses: the cases build their damaged versions from it, and after each case the
    // index must equal it byte for byte. That also means every case starts from a sound store.
    const std::string good = *ReadFile(index);
    auto names = BundleNames("1.0.0");
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool manifestDownloaded;  // the stored manifest could not be used
    };
    const Case cases[] = {
        {"no index (a data folder of an older build)", [&] { fs::remove(index); }, false},
        {"index cut short", [&] { WriteBytes(index, good.substr(0, good.size() / 2)); }, false},
        {"one byte of the index changed", [&] {
             // The changed byte sits in the first bundle's name, so the index still has its usual
             // shape and only its own hash gives the change away.
             std::string b = good;
             b[b.find(names[0])] ^= 1;
             WriteBytes(index, b);
         }, false},
        {"a bundle named as a path, with the index's own hash made to match", [&] {
             // The last 65 characters are the index's own hash, 64 hex digits and a line end. They
             // are cut off and computed again over the altered body, so the hash passes and the
             // bundle name itself has to be refused.
             std::string body = good.substr(0, good.size() - 65);
             body.replace(body.find(names[0]), names[0].size(), "../" + names[0]);
             WriteBytes(index, body + Sha256Hex(body) + "\n");
         }, false},
        {"the manifest changed under a matching index", [&] {
             // Here the index is untouched and sound in itself; it must still not be used, because
             // the manifest beside it is no longer the one it was made from.
             std::string b = *ReadFile(CacheDir() / "active.json");
             b[b.find("\"size\"") + 8] ^= 1;
             WriteBytes(CacheDir() / "active.json", b);
         }, true},
        {"the signature changed", [&] {
             std::string b = *ReadFile(CacheDir() / "active.json.sig");
             b[b.size() / 2] ^= 1;
             WriteBytes(CacheDir() / "active.json.sig", b);
         }, true},
        {"other signed bytes under the old index (a crash between the stored files' writes)", [&] {
             // A trailing space leaves the JSON's meaning the same, and the new signature is
             // valid.
             std::string b = *ReadFile(CacheDir() / "active.json") + " ";
             auto signature = Ed25519::Sign(key.privateKeyPem, b);
             ASSERT_TRUE(signature) << signature.error();
             WriteBytes(CacheDir() / "active.json", b);
             WriteBytes(CacheDir() / "active.json.sig", *signature);
         }, true},  // its hash is not the one the version file names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The damage is done before the restart, so the new start is the first to read it.
        c.damage();
        int before = cdn.RequestCount(manifest);
        Restart();
        auto p = Updated("1.0.0");
        EXPECT_EQ(cdn.RequestCount(manifest) - before, c.manifestDownloaded ? 1 : 0);
        ASSERT_NE(p->ActiveManifest(), nullptr);
        EXPECT_EQ(p->ActiveManifest()->bundles.size(), names.size());
        EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
        // Whatever happened, the index beside the stored manifest is sound again.
        EXPECT_EQ(*ReadFile(index), good);
        // Shows that a manifest taken from the index is complete enough to find and load an asset,
        // not just to count bundles.
        auto load = p->LoadAssetAsync("f1/data.bin", AssetType::Text);
        ASSERT_TRUE(Wait(load));
        EXPECT_EQ(load->Status(), AssetOperationStatus::Succeed) << load->Error();
    }
}

TEST_F(DownloadFixture, ClearCacheModeOneRemovesOnlyBundlesTheManifestNoLongerUses) {
    Build("1.0.0", SomeAssets(3, 10'000));
    auto p = Updated("1.0.0");
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    // Placed by hand after the download, so the manifest does not name it.
    WriteBytes(CacheDir() / "bundles" / "retired.bundle", "old bytes");
    auto c = p->ClearCacheFilesAsync(1);
    bool called = false;
    c->OnCompleted([&](AssetOperation& op) { called = op.Status() == AssetOperationStatus::Succeed; });
    ASSERT_TRUE(Wait(c));
    EXPECT_TRUE(called) << c->Error();
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / "retired.bundle"));
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
}

TEST_F(DownloadFixture, PartialFileThatFailsTheHashIsFetchedAgainFromTheStart) {
    // A single asset, large enough that half of its bundle is a real partial file.
    Build("1.0.0", SomeAssets(1, 300'000));
    auto name = BundleNames("1.0.0").front();
    auto path = BundlePath("1.0.0", name);
    auto p = Updated("1.0.0");
    // What an interrupted transfer left, with one byte damaged on disk.
    auto served = *ReadFile(VersionDir("1.0.0") / name);
    std::string prefix = served.substr(0, served.size() / 2);
    prefix[100] ^= 1;
    // Written under the name the downloader uses for this bundle's unfinished transfer, so it is
    // taken for something to continue.
    WriteBytes(CacheDir() / "tmp" / (name + ".part"), prefix);
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    // The first request continues after the prefix. The joined file then fails its hash, the part
    // is dropped and the second request starts at 0. For a served file of 300,400 bytes the starts
    // are 150,200 and 0.
    EXPECT_EQ(cdn.RangeStarts(path), (std::vector<int64_t>{int64_t(prefix.size()), 0}));
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    EXPECT_EQ(TempFileCount(), 0u);
}

// The child half of the crash test: downloads until it is killed.
TEST(CrashChild, DownloadsUntilKilled) {
    // Set only by the parent test, so an ordinary run of all tests skips this one.
    const char* spec = std::getenv("QEL_ASSETS_CRASH_CHILD");
    if (!spec) GTEST_SKIP() << "runs only as the child of the crash test";
    std::string s = spec;
    // The text is "data folder|resource folder|address". For "/p|/r|u" the bars are at 2 and 5,
    // giving "/p", then 5 - 2 - 1 = 2 characters from 3, "/r", and the rest from 6, "u". Neither
    // folder may contain a bar.
    auto a = s.find('|'), b = s.find('|', a + 1);
    Engine engine;
    Application::SetPersistentDataPath(s.substr(0, a));
    Resources::SetRoot(s.substr(a + 1, b - a - 1));
    std::string url = s.substr(b + 1);
    AssetSystem::Initialize();
    auto p = AssetSystem::GetOrCreatePackage("MainPkg");
    auto init = p->InitializeAsync(InitializeParameters::Host(std::make_shared<Remote>(url, url)));
    qeltest::StepUntil(engine, [&] { return init->IsDone(); }, {.frameSeconds = 0.001});
    auto m = p->UpdatePackageManifestAsync("1.0.0", 60);
    qeltest::StepUntil(engine, [&] { return m->IsDone(); }, {.frameSeconds = 0.001});
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    qeltest::StepUntil(engine, [&] { return d->IsDone(); }, {.frameSeconds = 0.001});
}

TEST_F(DownloadFixture, KilledMidDownloadThenRestartedFetchesOnlyWhatIsMissingAndServesNoTornFile) {
    auto assets = SomeAssets(4, 20'000);
    assets["big/data.bin"] = Pseudo(6 << 20, 77);
    Build("1.0.0", assets);
    std::string bigBundle;
    auto manifest = Manifest("1.0.0");
    for (auto& b : manifest["bundles"])
        if (b["size"].get<int64_t>() > (1 << 20)) bigBundle = b["name"].get<std::string>();
    ASSERT_FALSE(bigBundle.empty());
    // About 6 MiB at 1 MiB per second takes some six seconds, which leaves ample time to catch the
    // child after its first 100,000 bytes.
    cdn.SetFault(BundlePath("1.0.0", bigBundle), qeltest::Fault{.trickleBytesPerSecond = 1 << 20});

    std::string spec = (Dir() / "persist").string() + "|" + ResRoot().string() + "|" + VersionUrl("1.0.0");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // A forked child has only the thread that called fork, so it does not go on with the test but
    // replaces itself with a fresh run of the same program.
    if (child == 0) {
        // Set in the child alone; the parent's own CrashChild test stays skipped.
        setenv("QEL_ASSETS_CRASH_CHILD", spec.c_str(), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl("/proc/self/exe", "assets_tests", "--gtest_filter=CrashChild.DownloadsUntilKilled", (char*)nullptr);
        // Reached only if the program could not be started. Leaving this way runs no exit handlers
        // or destructors on the child's copy of the fixture.
        _exit(127);
    }
    // Kill it once the small bundles are in place and the big one is part-way.
    auto partial = CacheDir() / "tmp" / (bigBundle + ".part");
    const bool midway = qeltest::WaitUntil(  // polling another process
        [&] {
            // The file belongs to another process and may vanish between the two calls. A failed
            // file_size returns a huge number that would pass the comparison, hence the final look
            // at the error code.
            std::error_code ec;
            return fs::exists(partial, ec) && fs::file_size(partial, ec) > 100'000 && !ec;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10));
    // Killed and reaped before the wait's result is checked, so a failed wait leaves no child
    // behind.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(midway) << "the child never got part-way through the big bundle";
    // Proves that the signal ended the child, and not a finished download or a failed start.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / bigBundle));
    // Read after the child is gone, so nothing can still add to the file.
    const auto kept = int64_t(fs::file_size(partial));

    cdn.ClearFaults();
    int bigBefore = cdn.RequestCount(BundlePath("1.0.0", bigBundle));
    // A file that belongs to no transfer; the next start has to remove it while leaving the
    // partial file alone.
    WriteBytes(CacheDir() / "tmp" / "stray.tmp", "not a transfer");
    auto p = Updated("1.0.0");
    EXPECT_EQ(TempFileCount(), 1u) << "only the killed transfer's partial file is kept at start";
    EXPECT_EQ(int64_t(fs::file_size(partial)), kept);
    // Tried before any new download, while the big bundle exists only as a partial file.
    auto load = p->LoadAssetAsync("big/data.bin", AssetType::Text);
    ASSERT_TRUE(Wait(load));
    EXPECT_EQ(load->Status(), AssetOperationStatus::Failed) << "the torn file is never served";
    auto d = p->CreateResourceDownloader(10, 3);
    EXPECT_GE(d->TotalDownloadCount(), 1);
    EXPECT_LT(d->TotalDownloadCount(), int(BundleNames("1.0.0").size())) << "finished bundles are kept";
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
    // One request is enough only if the continued file passes its hash; a damaged part would need
    // a second one from the start.
    EXPECT_EQ(cdn.RequestCount(BundlePath("1.0.0", bigBundle)) - bigBefore, 1);
    EXPECT_EQ(cdn.RangeStarts(BundlePath("1.0.0", bigBundle)).back(), kept) << "continued where the kill left it";
    EXPECT_TRUE(CacheHoldsExactly("1.0.0"));
    auto again = p->LoadAssetAsync("big/data.bin", AssetType::Text);
    ASSERT_TRUE(Wait(again));
    ASSERT_EQ(again->Status(), AssetOperationStatus::Succeed) << again->Error();
    // Compares the whole content, so a wrong join between the kept bytes and the continued ones
    // would show.
    EXPECT_EQ(again->GetTextAsset()->Bytes(), assets["big/data.bin"]);
}

}  // namespace
