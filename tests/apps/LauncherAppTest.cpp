// The real qel-launcher as a child process against the loopback test CDN serving
// the sample package built by qelpkg at build time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "platform/render/Image.h"
#include "support/TestCdn.h"
#include "support/TestTls.h"

namespace fs = std::filesystem;
using apptest::ChildProcess;

namespace {

constexpr double kRunSeconds = 120;  // bound for one start of the app

// A file that cannot be opened reads as an empty string, so the tests that flip a byte in a bundle
// assert its size before they index into it.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The file is rewritten in place under the same name and its parent folder must exist. The write
// also gives it a new modification time, which the disk-rot test has to undo.
void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test works on its own copy of the sample CDN, so it may damage files freely, and on a data
// folder that does not exist until the app or the test makes it. The app is another process: what
// can be checked is its two output streams, its exit code, the files it leaves and the CDN's
// request log.
class LauncherApp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(QEL_SAMPLE_CDN, Cdn(), fs::copy_options::recursive);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(Cdn());
    }

    fs::path Cdn() const { return tmp.path() / "cdn"; }
    fs::path Data() const { return tmp.path() / "data"; }
    // The folder layout under Cdn() is also the URL layout, so a file here is requested as
    // /patch/android/<version>/<name>.
    fs::path Version() const { return Cdn() / "patch" / "android" / QEL_SAMPLE_RES_VERSION; }
    std::string ConfigPath() const { return "/cfg/server-cfg-qel.json"; }

    // English unless a test names its language (the texts checked below are English).
    std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> a{"--config", configUrl.empty() ? cdn.BaseUrl() + ConfigPath() : configUrl,
                                   "--cdn", cdn.Host() + ":" + std::to_string(cdn.Port()),
                                   "--data-dir", Data().string(), "--platform", "android"};
        // The default is added only when the extra arguments name no language, so the option is
        // never passed twice: Args({"--language", "ar"}) holds ar and no en.
        if (std::find(extra.begin(), extra.end(), "--language") == extra.end()) a.insert(a.end(), {"--language", "en"});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // The call returns while the app is still running; the test follows it with Wait or
    // WaitForOutput. Faults, files and environment variables the app should meet from the
    // beginning must be in place before this.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> extra = {}) {
        auto p = std::make_unique<ChildProcess>(QEL_LAUNCHER_EXE, Args(std::move(extra)));
        EXPECT_TRUE(p->Started());
        return p;
    }
    // Requests for bundle files (the downloads), counted from the CDN's log.
    int BundleRequests() const {
        auto log = cdn.RequestLog();
        // This counts requests, not files: a bundle fetched twice or resumed counts twice. An
        // unchanged number between two starts therefore proves that nothing was fetched again.
        return int(std::count_if(log.begin(), log.end(), [](const std::string& r) {
            return r.find(".bundle") != std::string::npos;
        }));
    }
    int PatchRequests() const {
        auto log = cdn.RequestLog();
        // The prefix covers the version file and the manifest as well as the bundles, so zero
        // means the resource update never began.
        return int(std::count_if(log.begin(), log.end(), [](const std::string& r) { return r.rfind("/patch/", 0) == 0; }));
    }
    // Bundle files in the data folder's cache whose name is `name`.
    int CachedFiles(const std::string& name) const {
        int n = 0;
        std::error_code ec;
        // A data folder that was never made counts as no files. Names are compared whole, so an
        // unfinished download ending in .part is not counted as a cached bundle.
        if (!fs::exists(Data())) return 0;
        for (auto& e : fs::recursive_directory_iterator(Data(), ec))
            if (e.is_regular_file() && e.path().filename() == name) ++n;
        return n;
    }

    // The four module bundles arrive slowly, each spread over `seconds` whatever its
    // size (a module is 5 KiB in an optimised build and far more with debug information).
    void TrickleModules(double seconds = 60) {
        // The faults apply to requests that come after this call, so it belongs before Start. The
        // rest of the package still arrives at full speed.
        qeltest::Fault slow;
        slow.trickleOverSeconds = seconds;
        for (const char* m : {"Qel.Common.dll", "Qel.Config.dll", "Qel.Framework.dll", "Qel.Logic.dll"})
            cdn.SetFault("/patch/android/" QEL_SAMPLE_RES_VERSION "/" + std::string(m) + ".bundle", slow);
    }

    // The tests take this line on stderr as the proof that the game's own code ran, and its
    // absence as the proof that it did not.
    static constexpr const char* TakeOver = "[game] the game has taken over";

    // Declared before the CDN and so destroyed after it: the folder outlives the server that reads
    // from it.
    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
    std::string configUrl;  // empty: the test CDN's
};

TEST_F(LauncherApp, FirstStartDownloadsEverythingAndTheSecondNothing) {
    auto first = Start();
    int rc = first->Wait(kRunSeconds);
    ASSERT_EQ(rc, 0) << first->Transcript();
    EXPECT_NE(first->Stderr().find(TakeOver), std::string::npos) << first->Transcript();
    // The game reads the launcher's own state: same process, same managers.
    EXPECT_NE(first->Stderr().find("app 1.0.0, resources " QEL_SAMPLE_RES_VERSION), std::string::npos);
    for (const char* m : {"Qel.Common.dll", "Qel.Config.dll", "Qel.Framework.dll", "Qel.Logic.dll"})
        EXPECT_NE(first->Stderr().find(std::string("code module ") + m + " loaded"), std::string::npos) << m;
    EXPECT_NE(first->Stdout().find("step: Downloading resources"), std::string::npos) << first->Transcript();
    int downloads = BundleRequests();
    // The four code modules are among these six; the progress test below expects the same total in
    // its "/6".
    EXPECT_EQ(downloads, 6);

    auto second = Start();
    rc = second->Wait(kRunSeconds);
    ASSERT_EQ(rc, 0) << second->Transcript();
    EXPECT_NE(second->Stderr().find(TakeOver), std::string::npos);
    // Both starts share the fixture's data folder, so the count must stay where the first start
    // left it.
    EXPECT_EQ(BundleRequests(), downloads) << "the second start fetched bundles again";
}

TEST_F(LauncherApp, ServerDownThenUpConfirmedOnStdin) {
    qeltest::Fault down;
    // The server is reachable but answers with an error, unlike the reset connection in the next
    // test.
    down.status = 503;
    cdn.SetFault(ConfigPath(), down);
    auto app = Start();
    // The box must be seen before the fault is cleared. Otherwise the first check could still
    // succeed and the confirmation would go untested.
    ASSERT_TRUE(app->WaitForOutput("Connection timed out.", kRunSeconds)) << app->Transcript();
    EXPECT_EQ(PatchRequests(), 0);
    cdn.ClearFaults();
    // An empty line is the confirmation; the same process then runs the check again and goes on to
    // the game.
    app->WriteStdin("\n");
    int rc = app->Wait(kRunSeconds);
    ASSERT_EQ(rc, 0) << app->Transcript();
    EXPECT_NE(app->Stderr().find(TakeOver), std::string::npos);
}

TEST_F(LauncherApp, NoNetworkBoxWithAnSdkThenServerUpAndConfirm) {
    // The SDK's domain list never arrives: after its third failure the check ends
    // with no network and the launcher's own retry box opens.
    auto script = tmp.path() / "sdk.json";
    WriteAll(script, R"({"QWSDKType": "Google", "GetGameDomains": [{"fail": "sdk busy"}]})");
    qeltest::Fault down;
    down.resetConnection = true;
    cdn.SetFault(ConfigPath(), down);
    auto app = Start({"--sdk-script", script.string()});
    // This text differs from the box of the previous test, so it shows which of the two boxes
    // opened.
    ASSERT_TRUE(app->WaitForOutput("Unable to connect.", kRunSeconds)) << app->Transcript();
    EXPECT_NE(app->Stderr().find("无网络，启动游戏失败"), std::string::npos) << app->Transcript();
    cdn.ClearFaults();
    app->WriteStdin("\n");
    int rc = app->Wait(kRunSeconds);
    ASSERT_EQ(rc, 0) << app->Transcript();
    EXPECT_NE(app->Stderr().find(TakeOver), std::string::npos);
}

TEST_F(LauncherApp, AutoConfirmGivesUpAfterItsRetries) {
    qeltest::Fault down;
    down.status = 503;
    cdn.SetFault(ConfigPath(), down);
    // One retry means two attempts: the first and the one confirmed automatically. The second
    // failure finds no retries left and the app ends.
    auto app = Start({"--auto-confirm", "--retries", "1"});
    int rc = app->Wait(kRunSeconds);
    EXPECT_EQ(rc, 9) << app->Transcript();
    EXPECT_NE(app->Stdout().find("no retries left"), std::string::npos) << app->Transcript();
    EXPECT_NE(app->Stderr().find("could not be fetched after 1 retries: the configuration server answered HTTP 503"),
              std::string::npos)
        << app->Transcript();
    EXPECT_EQ(PatchRequests(), 0);
}

TEST_F(LauncherApp, StdinClosedWhileABoxWaitsEndsWithTheBoxsCode) {
    qeltest::Fault down;
    down.status = 503;
    cdn.SetFault(ConfigPath(), down);
    auto app = Start();
    // With stdin at its end nobody can answer the box. The app has to end with the code of the
    // failure behind the box, 9 as in the test above, and not wait for ever.
    app->CloseStdin();
    int rc = app->Wait(kRunSeconds);
    EXPECT_EQ(rc, 9) << app->Transcript();
    EXPECT_NE(app->Stderr().find("pass --auto-confirm"), std::string::npos);
}

TEST_F(LauncherApp, VersionMatchingNoEntryShowsUpdateAppAndDownloadsNothing) {
    auto cfg = ReadAll(Cdn() / "cfg" / "server-cfg-qel.json");
    // Every occurrence is replaced, whatever the number of entries; "1.0.0-1.9.9" is 11 characters
    // long. The new text does not contain the old, so the loop ends. App version 1.0.0 then lies
    // in no range.
    for (size_t p; (p = cfg.find("1.0.0-1.9.9")) != std::string::npos;) cfg.replace(p, 11, "2.0.0-2.9.9");
    // A file set by hand is served in place of the one at the same path in the served folder.
    cdn.SetFile(ConfigPath(), cfg);
    auto app = Start();
    int rc = app->Wait(kRunSeconds);
    EXPECT_EQ(rc, 4) << app->Transcript();
    EXPECT_NE(app->Stdout().find("A new version is available."), std::string::npos) << app->Transcript();
    EXPECT_NE(app->Stderr().find("检测版本错误，启动游戏失败"), std::string::npos);
    EXPECT_NE(app->Stderr().find("https://www.example.com/qel/download/android"), std::string::npos);
    EXPECT_EQ(PatchRequests(), 0);
}

TEST_F(LauncherApp, UnparsableConfigurationEndsWithItsCodeAndSaysWhy) {
    auto cfg = ReadAll(Cdn() / "cfg" / "server-cfg-qel.json");
    auto noResVer = cfg;
    // The 18 characters are "resVer" in quotes (8), colon and space (2), "1.0.0" in quotes (7) and
    // the comma (1). Taking the comma along keeps the JSON valid, so the complaint is about the
    // field and not the syntax. Only the first match goes, hence "entry 0" below. If the sample no
    // longer held this exact text, replace would throw.
    noResVer.replace(noResVer.find("\"resVer\": \"1.0.0\","), 18, "");
    const std::pair<std::string, const char*> cases[] = {
        {"<html>maintenance</html>", "cannot be used: it is not a JSON object"},
        {noResVer, "cannot be used: entry 0 of \"Android\" has no \"resVer\""},
    };
    for (const auto& [body, says] : cases) {
        SCOPED_TRACE(says);
        cdn.SetFile(ConfigPath(), body);
        auto app = Start();
        EXPECT_EQ(app->Wait(kRunSeconds), 5) << app->Transcript();
        EXPECT_NE(app->Stderr().find("解析配置失败"), std::string::npos);
        EXPECT_NE(app->Stderr().find(std::string("qel-launcher: the server's version configuration ") + says),
                  std::string::npos)
            << app->Transcript();
        EXPECT_EQ(PatchRequests(), 0);
    }
}

TEST_F(LauncherApp, TamperedBundleFailsAndNothingIsLoadedFromIt) {
    auto bundle = Version() / "Qel.Logic.dll.bundle";
    auto bytes = ReadAll(bundle);
    ASSERT_GT(bytes.size(), 100u);
    // The size stays the same and the signed manifest is untouched, so it is the content check
    // that has to notice.
    bytes[bytes.size() / 2] ^= 0x5a;
    WriteAll(bundle, bytes);
    auto app = Start({"--auto-confirm", "--retries", "1"});
    int rc = app->Wait(kRunSeconds);
    EXPECT_EQ(rc, 6) << app->Transcript();
    EXPECT_NE(app->Stdout().find("Couldn't download:"), std::string::npos) << app->Transcript();
    EXPECT_EQ(app->Stderr().find("code module Qel.Logic.dll loaded"), std::string::npos);
    // One bad module stops the whole update: the game must not start with the remaining ones.
    EXPECT_EQ(app->Stderr().find(TakeOver), std::string::npos);
    EXPECT_EQ(CachedFiles("Qel.Logic.dll.bundle"), 0) << "a bundle that failed its check reached the cache";
}

// Disk rot on a cached module: same size and file time, so only the hash check at
// load sees it. The start must end with "game did not start" (not wait for ever), and
// the next start must fetch the dropped bundle again and enter the game.
TEST_F(LauncherApp, DamagedCachedModuleEndsWithSevenAndTheNextStartFetchesItAgain) {
    auto first = Start();
    ASSERT_EQ(first->Wait(kRunSeconds), 0) << first->Transcript();
    int downloads = BundleRequests();

    auto bundle = Data() / "Packages" / "MainPkg" / "bundles" / "Qel.Logic.dll.bundle";
    auto bytes = ReadAll(bundle);
    ASSERT_GT(bytes.size(), 1000u);
    // Taken before the write, which would set a new time. With size and time as before, the
    // start-up's cheap check sees nothing wrong and the damage is met only when the module is
    // loaded.
    auto mtime = fs::last_write_time(bundle);
    bytes[1000] ^= 0xff;
    WriteAll(bundle, bytes);
    fs::last_write_time(bundle, mtime);

    auto damaged = Start();
    int rc = damaged->Wait(60);
    ASSERT_EQ(rc, 7) << damaged->Transcript();
    EXPECT_EQ(BundleRequests(), downloads) << "the metadata check passed, so nothing was fetched";
    // The failure is followed through its stages: the module is refused, so the type Game.Entry is
    // unknown, so game_entry cannot be instantiated, and the app ends with 7.
    std::string err = damaged->Stderr();
    // The documented line as it is, the cause on the next line.
    const std::string line = "[error] load dll filePath:Qel.Logic.dll, error:Failed\n";
    auto at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    auto after = err.substr(at + line.size());
    EXPECT_EQ(after.rfind("[warning] cause: ", 0), 0u) << err;
    // Only the text up to the next newline is searched, so the same words further down in the log
    // would not count.
    EXPECT_NE(after.substr(0, after.find('\n')).find("does not match the signed manifest"), std::string::npos) << err;
    EXPECT_NE(err.find("component type Game.Entry"), std::string::npos) << err;
    EXPECT_NE(err.find("instantiate game_entry fail"), std::string::npos) << err;
    EXPECT_EQ(err.find(TakeOver), std::string::npos);
    EXPECT_EQ(CachedFiles("Qel.Logic.dll.bundle"), 0) << "the damaged file stayed in the cache";

    auto next = Start();
    ASSERT_EQ(next->Wait(kRunSeconds), 0) << next->Transcript();
    // The damaged file was dropped from the cache during the failed start, so this start finds
    // exactly one bundle absent: 6 requests become 7.
    EXPECT_EQ(BundleRequests(), downloads + 1) << "only the dropped bundle is fetched again";
    EXPECT_NE(next->Stderr().find("code module Qel.Logic.dll loaded"), std::string::npos) << next->Transcript();
    EXPECT_NE(next->Stderr().find(TakeOver), std::string::npos);
}

TEST_F(LauncherApp, KilledMidDownloadTheNextStartCompletes) {
    TrickleModules();  // so the download is under way when the app dies
    auto app = Start();
    ASSERT_TRUE(app->WaitForOutput("step: Downloading resources", kRunSeconds)) << app->Transcript();
    // The wait for the requests is bounded by 30 s and the modules take 60 s to arrive, so the
    // kill comes while they are still incomplete.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (BundleRequests() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // bytes flowing on every trickled file
    app->Kill(SIGKILL);
    // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(app->Wait(kRunSeconds), 128 + SIGKILL);
    EXPECT_EQ(app->Stderr().find(TakeOver), std::string::npos) << "the download ended before the kill";

    cdn.ClearFaults();
    auto next = Start();
    int rc = next->Wait(kRunSeconds);
    ASSERT_EQ(rc, 0) << next->Transcript();
    EXPECT_NE(next->Stderr().find(TakeOver), std::string::npos);
    for (const char* m : {"Qel.Common.dll", "Qel.Logic.dll"})
        EXPECT_NE(next->Stderr().find(std::string("code module ") + m + " loaded"), std::string::npos) << m;
    // The trickled bundles continue from the bytes the killed process had written.
    int continued = 0;
    for (const char* m : {"Qel.Common.dll", "Qel.Config.dll", "Qel.Framework.dll", "Qel.Logic.dll"}) {
        auto starts = cdn.RangeStarts("/patch/android/" QEL_SAMPLE_RES_VERSION "/" + std::string(m) + ".bundle");
        // A resumed bundle was asked for at least twice, first from byte 0 and last from a later
        // one; starts of 0 and then 25 would count, 0 and 0 would not.
        if (starts.size() >= 2 && starts.front() == 0 && starts.back() > 0) ++continued;
    }
    // One is enough, because how much had reached the disk at the kill depends on timing. A 5 KiB
    // module spread over 60 s brings some 85 bytes a second, so a part file may still be empty and
    // start over.
    EXPECT_GE(continued, 1) << next->Transcript();
}

// A part file that is also a name of a file outside the data folder is never written
// through: the bundle starts over in a new file of its own, the outside file stays.
TEST_F(LauncherApp, APartFileHardLinkedToAnOutsideFileIsNotResumedInto) {
    const std::string bundle = "Qel.Logic.dll.bundle";
    const fs::path outside = tmp.path() / "outside.bin";
    // Because these are the bundle's true first 1000 bytes, resuming would look right and the
    // finished bundle would even pass its hash check. Only the link count gives the file away.
    const std::string outsideBytes = ReadAll(Version() / bundle).substr(0, 1000);  // a plausible prefix
    WriteAll(outside, outsideBytes);
    const fs::path part = Data() / "Packages" / "MainPkg" / "tmp" / (bundle + ".part");
    fs::create_directories(part.parent_path());
    // Both names now stand for one file with a link count of 2, so bytes appended through the part
    // name would show up in the outside file.
    fs::create_hard_link(outside, part);

    auto app = Start();
    ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
    EXPECT_NE(app->Stderr().find(TakeOver), std::string::npos);
    EXPECT_TRUE(ReadAll(outside) == outsideBytes) << "the outside file was written through the part file";
    // The count is back to 1: the part name was separated from the outside file, not just left
    // unused.
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    // Exactly one request and from byte 0: the 1000 bytes found in the part file were not taken as
    // a start.
    EXPECT_EQ(cdn.RangeStarts("/patch/android/" QEL_SAMPLE_RES_VERSION "/" + bundle), std::vector<int64_t>{0});
}

// Two starts on one data folder: the second waits a little, then ends with its own
// code without touching the folder; the lock dies with its holder, however it dies.
TEST_F(LauncherApp, SecondStartOnABusyDataFolderEndsWithEightAndTheLockDiesWithItsHolder) {
    TrickleModules();  // the first start is still downloading when the second comes
    auto first = Start();
    ASSERT_TRUE(first->WaitForOutput("step: Downloading resources", kRunSeconds)) << first->Transcript();
    // By the time the download step shows, the first start has its configuration, so any further
    // request for it could only come from the second.
    int configRequests = cdn.RequestCount(ConfigPath());

    auto second = Start();
    int rc = second->Wait(kRunSeconds);
    EXPECT_EQ(rc, 8) << second->Transcript();
    EXPECT_NE(second->Stderr().find("is in use by another qel-launcher (process "), std::string::npos)
        << second->Transcript();
    EXPECT_EQ(second->Stdout().find("step:"), std::string::npos) << "the second start began an update";
    EXPECT_EQ(second->Stderr().find("free space"), std::string::npos) << second->Transcript();
    EXPECT_EQ(cdn.RequestCount(ConfigPath()), configRequests) << "the second start asked the server";
    // This keeps the test honest: had the first start already finished, the lock would have been
    // free and the checks above would say nothing about a busy folder.
    EXPECT_EQ(first->Stderr().find(TakeOver), std::string::npos) << "the first start ended too early to tell";

    first->Kill(SIGKILL);
    EXPECT_EQ(first->Wait(kRunSeconds), 128 + SIGKILL);
    cdn.ClearFaults();
    // The killed process had no chance to tidy up. The kernel drops a flock when the last
    // descriptor of its open file closes, so the lock file left on disk does not block this start.
    auto third = Start();
    ASSERT_EQ(third->Wait(kRunSeconds), 0) << third->Transcript();
    EXPECT_NE(third->Stderr().find(TakeOver), std::string::npos);
}

// A lock let go within the short wait lets the start go on.
TEST_F(LauncherApp, StartWaitsBrieflyForTheDataFolderToBeFree) {
    fs::create_directories(Data());
    // O_CLOEXEC is essential. A flock belongs to the open file, so a child that inherited this
    // descriptor would hold the lock too, and closing it here would not free the folder. The
    // folder is made by hand because the app has not run yet.
    int fd = ::open((Data() / "qel-launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once if the lock is taken, where a plain LOCK_EX would hang.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto app = Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The app prints its data folder line only once it has the lock, so the line's absence after
    // half a second shows it is still waiting.
    EXPECT_EQ(app->Stdout().find("data folder:"), std::string::npos) << "the start did not wait for the lock";
    ::close(fd);
    ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
    EXPECT_NE(app->Stderr().find(TakeOver), std::string::npos);
}

// The configuration on HTTPS with a private authority: refused unless the authority
// is trusted through --ca-file or the environment; a variable naming no file is an error.
TEST_F(LauncherApp, HttpsConfigurationTrustsTheCaFileOfTheOptionOrTheEnvironment) {
    auto cert = tmp.path() / "ca.pem", key = tmp.path() / "ca.key";
    ASSERT_TRUE(qeltest::MakeCert(cert, key, "IP:127.0.0.1"));
    // Only the configuration is fetched through this server; --cdn still names the plain test CDN.
    qeltest::TlsServer tls(cert, key, [this](httplib::SSLServer& s) { s.set_mount_point("/", Cdn().string()); });
    ASSERT_TRUE(tls.Running());
    configUrl = "https://127.0.0.1:" + std::to_string(tls.Port()) + ConfigPath();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* envVar;  // set to envValue for the run (nullptr: none)
        std::string envValue;
        int exitCode;
        const char* says;  // on stdout for 0, else on stderr
    };
    // Three results are told apart: 0 when the authority is trusted, 3 when the connection fails
    // because it is not, and 2 when the option or the variable names no file, which is treated as
    // a bad argument. The first row allows no retries so that it ends by itself.
    const Case cases[] = {
        {"not trusted", {"--auto-confirm", "--retries", "0"}, nullptr, "", 3, "the system's CA certificates"},
        {"--ca-file", {"--ca-file", cert.string()}, nullptr, "", 0, "(--ca-file)"},
        {"SSL_CERT_FILE", {}, "SSL_CERT_FILE", cert.string(), 0, "(SSL_CERT_FILE)"},
        {"CURL_CA_BUNDLE", {}, "CURL_CA_BUNDLE", cert.string(), 0, "(CURL_CA_BUNDLE)"},
        {"SSL_CERT_FILE naming no file", {}, "SSL_CERT_FILE", (tmp.path() / "none.pem").string(), 2, "SSL_CERT_FILE"},
        {"--ca-file naming no file", {"--ca-file", (tmp.path() / "none.pem").string()}, nullptr, "", 2, "--ca-file"},
    };
    // The app inherits the test's environment, so variables set on the machine running the tests
    // could make the untrusted case pass or fail by accident.
    for (const char* var : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) ::unsetenv(var);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child gets its copy of the environment when it starts, so the variable is set before
        // Start and taken away after the run, before the next row.
        if (c.envVar) ::setenv(c.envVar, c.envValue.c_str(), 1);
        auto app = Start(c.args);
        int rc = app->Wait(kRunSeconds);
        if (c.envVar) ::unsetenv(c.envVar);
        EXPECT_EQ(rc, c.exitCode) << app->Transcript();
        EXPECT_NE((rc == 0 ? app->Stdout() : app->Stderr()).find(c.says), std::string::npos) << app->Transcript();
        if (rc == 0) {
            EXPECT_NE(app->Stderr().find(TakeOver), std::string::npos);
        }
    }
}

// Each box keeps its text; beside it the one line that says what really failed, and
// the exit code says the same.
TEST_F(LauncherApp, BesideEachBoxTheRealCauseAndACodeThatSaysIt) {
    const std::string versionFile = "/patch/android/" QEL_SAMPLE_RES_VERSION "/MainPkg.version";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int code;
        const char* box;    // on stdout
        const char* cause;  // on the "cause: " line
    };
    // Code 9 means the configuration server answered with an error, 3 that it could not be
    // reached, 6 that the resource update failed. The first three rows show the same box text, so
    // only the cause line and the code tell them apart.
    const Case cases[] = {
        {"configuration missing", [&] { cdn.SetFault(ConfigPath(), qeltest::Fault{.status = 404}); }, 9,
         "Connection timed out.", "answered HTTP 404 for http://"},
        {"connection refused", [&] { configUrl = qeltest::RefusingUrl() + ConfigPath(); }, 3, "Connection timed out.",
         "Could not connect to 127.0.0.1:"},
        {"unknown host", [&] { configUrl = "http://no-such-host.invalid" + ConfigPath(); }, 3, "Connection timed out.",
         "Could not resolve host no-such-host.invalid"},
        {"version not published", [&] { cdn.SetFault(versionFile, qeltest::Fault{.status = 404}); }, 6,
         "Couldn't check the resource version.", "does not have the file"},
        {"manifest of another key",
         [&] {
             // The manifest stays whole and only its signature is changed, so the refusal must
             // come from the signature check.
             auto sig = Version() / ("MainPkg_" QEL_SAMPLE_RES_VERSION ".json.sig");
             auto bytes = ReadAll(sig);
             bytes[3] ^= 1;
             WriteAll(sig, bytes);
         },
         6, "Couldn't update the resource list.", "signature"},
        {"bundle damaged on the CDN",
         [&] { cdn.SetFault("/patch/android/" QEL_SAMPLE_RES_VERSION "/Qel.Logic.dll.bundle",
                            qeltest::Fault{.corruptByteAt = 100}); },
         6, "Couldn't download:", "SHA-256 differs from the signed manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a row can change is put back before the next one arranges its fault: the
        // faults, the URL and the files. The arranging comes after the fresh copy, which would
        // otherwise undo the edited signature. The data folder is carried over, but no row before
        // the last gets as far as a bundle, so that one still has to download.
        cdn.ClearFaults();
        configUrl.clear();
        fs::remove_all(Cdn());
        fs::copy(QEL_SAMPLE_CDN, Cdn(), fs::copy_options::recursive);
        c.arrange();
        auto app = Start({"--auto-confirm", "--retries", "0"});
        EXPECT_EQ(app->Wait(kRunSeconds), c.code) << app->Transcript();
        const std::string out = app->Stdout();
        auto box = out.find(c.box);
        // The search starts at the box, so the line found belongs to it and not to something
        // printed earlier. The leading newline makes sure that the cause stands on a line of its
        // own.
        auto cause = out.find("\ncause: ", box == std::string::npos ? 0 : box);
        ASSERT_NE(box, std::string::npos) << app->Transcript();
        ASSERT_NE(cause, std::string::npos) << app->Transcript();
        // The +1 steps over that newline. In "box\ncause: x\n" the match is at 3 and the next
        // newline at 12, so 12 - 3 - 1 = 8 characters are cut out: "cause: x".
        std::string line = out.substr(cause + 1, out.find('\n', cause + 1) - cause - 1);
        EXPECT_NE(line.find(c.cause), std::string::npos) << line;
        EXPECT_EQ(line.find("check your network"), std::string::npos) << line;
        // The last words name the same cause.
        EXPECT_NE(app->Stderr().find(c.cause), std::string::npos) << app->Transcript();
    }
}

// Beside the download line: the speed and the time left, while bytes flow.
TEST_F(LauncherApp, ProgressShowsSpeedAndTimeLeftWhileDownloading) {
    // Three seconds leave time for progress lines with a measured speed, yet let the run finish on
    // its own, unlike the default of 60.
    TrickleModules(3);
    auto app = Start();
    ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
    std::smatch m;
    const std::string out = app->Stdout();
    // A matching line would be "progress: [##--] 50% 3/6[0.1MB/0.2MB]  1.5 KB/s, 2 s left". The
    // two spaces before the speed are part of the pattern.
    EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(progress: \[[#-]+\] [0-9]+% [0-9]+/6\[[0-9.]+MB/[0-9.]+MB\]  )"
                                                      R"([0-9.]+ [KM]?B/s, [0-9]+ s left)")))
        << out;
}

TEST_F(LauncherApp, ADataFolderThatCannotBeWrittenEndsWithOne) {
    // /proc/self exists, but no file can be created in it even by root. A folder closed by
    // permission bits would not stop a test run as root.
    std::vector<std::string> args{"--config", cdn.BaseUrl() + ConfigPath(), "--data-dir", "/proc/self"};
    ChildProcess app(QEL_LAUNCHER_EXE, args);
    EXPECT_EQ(app.Wait(kRunSeconds), 1) << app.Transcript();
    EXPECT_NE(app.Stderr().find("the data folder /proc/self cannot be written"), std::string::npos)
        << app.Transcript();
    // The folder is checked before anything goes over the network.
    EXPECT_EQ(cdn.TotalRequests(), 0);
}

// A data folder is made when missing, but only its last level: a mistyped path
// ends with 1 naming it, and nothing is made or fetched.
TEST_F(LauncherApp, OnlyTheLastLevelOfAMissingDataFolderIsMade) {
    const fs::path typo = tmp.path() / "no-such-parent" / "data";
    ChildProcess bad(QEL_LAUNCHER_EXE, {"--config", cdn.BaseUrl() + ConfigPath(), "--data-dir", typo.string()});
    EXPECT_EQ(bad.Wait(kRunSeconds), 1) << bad.Transcript();
    EXPECT_NE(bad.Stderr().find("the data folder " + typo.string() + " does not exist and neither does the folder " +
                                (tmp.path() / "no-such-parent").string()),
              std::string::npos)
        << bad.Transcript();
    EXPECT_FALSE(fs::exists(tmp.path() / "no-such-parent"));
    EXPECT_EQ(cdn.TotalRequests(), 0);

    const fs::path fresh = tmp.path() / "fresh";
    // The trailing slash is deliberate: the parent of "fresh/" as a path is "fresh" itself, so an
    // app that looked for the parent without dropping the slash would refuse a valid folder.
    ChildProcess good(QEL_LAUNCHER_EXE, {"--config", cdn.BaseUrl() + ConfigPath(), "--cdn",
                                         cdn.Host() + ":" + std::to_string(cdn.Port()), "--data-dir",
                                         fresh.string() + "/", "--language", "en"});
    EXPECT_EQ(good.Wait(kRunSeconds), 0) << good.Transcript();
    EXPECT_TRUE(fs::is_directory(fresh / "Packages")) << good.Transcript();
}

// The device language is read at a data folder's first start; a later --language
// for another one is answered once with the language kept and how to change it.
TEST_F(LauncherApp, ALanguageOtherThanTheKeptOneIsAnsweredOnce) {
    struct Case {
        const char* language;
        bool says;  // that the kept one (Arabic) is used
    };
    // The order of the rows matters, since they share one data folder: the first run fixes Arabic,
    // the next two ask for something else and are told, and the last asks for the kept language
    // again and must hear nothing.
    const Case cases[] = {{"ar", false}, {"en", true}, {"tr", true}, {"ar", false}};
    const std::string line = "language: this data folder keeps the language of its first start (ar)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto app = Start({"--language", c.language});
        ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
        const std::string out = app->Stdout();
        // The second search is made only after a first hit. With npos, adding 1 would wrap to 0
        // and search from the beginning again.
        size_t at = out.find(line), again = at == std::string::npos ? at : out.find(line, at + 1);
        EXPECT_EQ(at != std::string::npos, c.says) << app->Transcript();
        EXPECT_EQ(again, std::string::npos) << app->Transcript();
        if (c.says) {
            EXPECT_NE(out.find("--language " + std::string(c.language) + " is not used; to start in another language "
                               "pass a new --data-dir"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("\"GAME_LANG_ID_V2\" from " + (Data() / "settings.json").string()), std::string::npos)
                << out;
        }
        // Checked in every row: whatever was asked for, the language kept at the first start
        // reaches the game.
        EXPECT_NE(app->Stderr().find("language 12"), std::string::npos) << "the game runs in Arabic\n"
                                                                        << app->Transcript();
    }
}

// A missing font of the language is said once in a run, and only when a text is drawn.
TEST_F(LauncherApp, AMissingFontIsSaidOnceAndOnlyWhenATextIsDrawn) {
    const std::string warning = "font \"ADLaMDisplay-Regular\" not found";
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
        return n;
    };
    // Without a screenshot no text is drawn, so the absent font is never needed and must not be
    // mentioned.
    auto plain = Start();
    ASSERT_EQ(plain->Wait(kRunSeconds), 0) << plain->Transcript();
    EXPECT_EQ(count(plain->Transcript()), 0u) << plain->Transcript();
    const fs::path png = tmp.path() / "step.png";
    // This start finds an up-to-date data folder and downloads nothing, but step 7 is still shown,
    // so the picture is taken. Drawing it uses the font, and the warning must still come only
    // once.
    auto picture = Start({"--screenshot", png.string(), "--screenshot-step", "7"});
    ASSERT_EQ(picture->Wait(kRunSeconds), 0) << picture->Transcript();
    EXPECT_EQ(count(picture->Transcript()), 1u) << picture->Transcript();
}

// Without its start panel the app runs no check behind an empty screen: it stops and says why.
TEST_F(LauncherApp, AMissingStartPanelEndsWithOneAndSaysWhy) {
    fs::path res = tmp.path() / "res";
    // The panel is removed from a copy, because the other tests read the original resource folder.
    fs::copy(QEL_RESOURCE_DIR, res, fs::copy_options::recursive);
    fs::remove(res / "UI" / "Start.json");
    auto app = Start({"--resources", res.string()});
    EXPECT_EQ(app->Wait(kRunSeconds), 1) << app->Transcript();
    EXPECT_NE(app->Stderr().find("the start panel cannot open, so the start-up stops: "), std::string::npos)
        << app->Transcript();
    EXPECT_NE(app->Stderr().find("the app's built-in UI package \"Start\" is missing or damaged"), std::string::npos)
        << app->Transcript();
    EXPECT_EQ(cdn.TotalRequests(), 0);
}

// Start panels in three languages; the pictures stay in the build tree to be looked at.
TEST_F(LauncherApp, StartPanelPicturesPerLanguage) {
    struct Case {
        const char* language;
        const char* stepText;
    };
    const Case cases[] = {{"en", "step: "}, {"ar", "step: "}, {"tr", "step: "}};
    std::map<std::string, plat::Image> pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        fs::path png = fs::path(QEL_TEST_OUTPUT_DIR) / (std::string("start-panel-") + c.language + ".png");
        // The output folder outlives the test run, so a picture left from before could otherwise
        // pass for a new one.
        fs::remove(png);
        // Two things depend on an empty data folder: it would keep the first language for the
        // later rows, and step 4 comes only when there is something to download.
        fs::remove_all(Data());
        auto app = Start({"--language", c.language, "--screenshot", png.string(), "--screenshot-step", "4"});
        ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
        EXPECT_NE(app->Stdout().find("screenshot at step 4"), std::string::npos) << app->Transcript();
        auto image = plat::ReadPng(png.string());
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->Width(), 720);
        EXPECT_EQ(image->Height(), 1280);
        pictures.emplace(c.language, std::move(*image));
    }
    // Each language draws its own texts (and Arabic its mirrored layout).
    EXPECT_NE(pictures.at("ar").Pixels(), pictures.at("en").Pixels());
    EXPECT_NE(pictures.at("tr").Pixels(), pictures.at("en").Pixels());
    EXPECT_NE(pictures.at("ar").Pixels(), pictures.at("tr").Pixels());
}

// On the embedded CDN the whole update takes a few frames, several steps in one: the
// picture of step N is still of step N, so the eight pictures differ as their texts do.
TEST(LauncherAppPictures, EachStepsPictureShowsThatStep) {
    qeltest::TempDir tmp;
    std::vector<plat::Image> pictures;
    for (int step = 0; step <= 7; ++step) {
        SCOPED_TRACE(step);
        const fs::path png = tmp.path() / ("step" + std::to_string(step) + ".png");
        // No server and no data folder are given, so the app uses its embedded CDN. Steps 4 to 6
        // are expected here too, so each run must begin without the bundles of the one before.
        ChildProcess app(QEL_LAUNCHER_EXE, {"--language", "en", "--screenshot", png.string(), "--screenshot-step",
                                            std::to_string(step)});
        ASSERT_EQ(app.Wait(kRunSeconds), 0) << app.Transcript();
        EXPECT_NE(app.Stdout().find("screenshot at step " + std::to_string(step) + ": "), std::string::npos)
            << app.Transcript();
        auto image = plat::ReadPng(png.string());
        ASSERT_TRUE(image) << image.error();
        pictures.push_back(std::move(*image));
    }
    // Each picture is compared with all later ones, 28 pairs for eight steps, so a repeated
    // picture is found even when the two steps are far apart.
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_NE(pictures[a].Pixels(), pictures[b].Pixels()) << "steps " << a << " and " << b << " look alike";
}

// A start on an up-to-date data folder downloads nothing: steps 4 to 6 never come.
TEST_F(LauncherApp, AStepNeverReachedIsSaidAndNoPictureWritten) {
    // This run fills the data folder, which is what makes the second one skip the download steps.
    auto first = Start();
    ASSERT_EQ(first->Wait(kRunSeconds), 0) << first->Transcript();
    const fs::path png = tmp.path() / "step4.png";
    auto second = Start({"--screenshot", png.string(), "--screenshot-step", "4"});
    ASSERT_EQ(second->Wait(kRunSeconds), 0) << second->Transcript();
    // An unreached step is no failure of the start: the exit code stays 0, and the message lists
    // the steps that did come so that the user can choose one.
    EXPECT_NE(second->Stdout().find("screenshot: the update never reached step 4 (steps shown: 0, 1, 2, 3, 7), so no "
                                    "picture was written to " + png.string()),
              std::string::npos)
        << second->Transcript();
    EXPECT_FALSE(fs::exists(png));
}

TEST(LauncherAppArguments, BadArgumentsEndWithCodeTwoAndSayWhy) {
    qeltest::TempDir tmp;
    const std::string damaged = (tmp.path() / "damaged.pem").string();
    // The frame lines are correct, so the file passes as PEM and is refused only when the
    // certificate inside is read. That sets it apart from the two --ca-file rows whose files hold
    // no certificate frame.
    WriteAll(damaged, "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each row must be refused while the arguments are read, so no CDN is needed here. Ports 0 and
    // 70000 fall outside the range on either side, and the second key row names a file that exists
    // but holds no key, which needs another message than a path that leads nowhere.
    const Case cases[] = {
        {{"--platform", "symbian"}, "--platform"},
        {{"--cdn", "http://cdn.example.com/x"}, "--cdn must be a host"},
        {{"--cdn", "127.0.0.1:0"}, "port 1 to 65535"},
        {{"--cdn", "127.0.0.1:70000"}, "port 1 to 65535"},
        {{"--cdn", "127.0.0.1:9:9"}, "--cdn must be a host"},
        {{"--cdn", "cdn..example.com"}, "--cdn must be a host"},
        {{"--cdn", "-cdn.example.com"}, "--cdn must be a host"},
        {{"--cdn", "cdn_1.example.com"}, "--cdn must be a host"},
        {{"--public-key", "/nonexistent/package.pub"}, "--public-key"},
        {{"--public-key", QEL_SAMPLE_CDN "/cfg/server-cfg-qel.json"}, "not a PEM public key"},
        {{"--config", "ftp://cfg.example.com/x.json"}, "--config must be an http"},
        {{"--language", "klingon"}, "unknown language"},
        {{"--retries", "-1"}, "--retries"},
        {{"--no-such-option"}, "no-such-option"},
        {{"--sdk-script", "/nonexistent/sdk.json"}, "--sdk-script"},
        // Read at the start, not at the first HTTPS connection.
        {{"--ca-file", QEL_SAMPLE_CDN "/cfg/server-cfg-qel.json"}, "is not a certificate file: it holds no PEM"},
        {{"--ca-file", QEL_RESOURCE_DIR "/Keys/package.pub"}, "is not a certificate file: it holds no PEM"},
        {{"--ca-file", damaged}, "is not a certificate file: certificate 1 in it is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildProcess app(QEL_LAUNCHER_EXE, c.args);
        EXPECT_EQ(app.Wait(kRunSeconds), 2) << app.Transcript();
        // The code is the same for all rows, so only the text shows that the app objected to the
        // intended argument and not to something else.
        EXPECT_NE(app.Stderr().find(c.says), std::string::npos) << app.Transcript();
    }
}

TEST(LauncherAppArguments, VersionAnswers) {
    ChildProcess app(QEL_LAUNCHER_EXE, {"--version"});
    ASSERT_EQ(app.Wait(kRunSeconds), 0) << app.Transcript();
    // The output has to begin with the program name; the version after it is left open, so a new
    // release does not break the test.
    EXPECT_EQ(app.Stdout().rfind("qel-launcher ", 0), 0u) << app.Stdout();
}

TEST(LauncherAppArguments, HelpNamesEveryOption) {
    ChildProcess app(QEL_LAUNCHER_EXE, {"--help"});
    ASSERT_EQ(app.Wait(kRunSeconds), 0);
    // The help text is searched for just these names, so a new option has to be added to this list
    // by hand.
    for (const char* o : {"--screenshot", "--screenshot-step", "--platform", "--language", "--sdk-script", "--config",
                          "--cdn", "--data-dir", "--resources", "--public-key", "--auto-confirm", "--retries",
                          "--ca-file", "--version"})
        EXPECT_NE(app.Stdout().find(o), std::string::npos) << o;
}

}  // namespace
