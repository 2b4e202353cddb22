/*
 * Drives the settings store through real files in a temporary directory: typed values are set,
 * saved, reopened and read back, and damaged or interrupted files are put in its way. Settings is
 * used through static calls, so the open store is process-wide state, and each test of it starts
 * by opening its own fixture directory. Opening the same directory again stands in for a restart,
 * because it drops whatever was not saved. The last test calls WriteFileAtomic and ReadFile
 * directly, without going through Settings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Settings.h"
#include "support/TempDir.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {
struct SettingsFixture : ::testing::Test {
    qeltest::TempDir tmp;
    // Members are initialised in declaration order, so tmp must stay above dir.
    const fs::path dir = tmp.path();
    // The temporary stream closes at the end of the statement, so the text is on disk before Open
    // reads it.
    void WriteRaw(const std::string& text) { std::ofstream(dir / Settings::FileName) << text; }
};
}  // namespace

TEST_F(SettingsFixture, ValuesSurviveSaveAndReopen) {
    Settings::Open(dir);
    Settings::SetInt("GameGraphQualityV2", 2);
    Settings::SetFloat("BGM_AudioSound", 0.25f);
    Settings::SetString("ZevCdnDomain", "cdn.example.test");
    ASSERT_TRUE(Settings::Save());
    Settings::Open(dir);
    EXPECT_EQ(Settings::GetInt("GameGraphQualityV2", -1), 2);
    // The fallback differs from the stored value, so a lost entry cannot pass as a saved one.
    EXPECT_FLOAT_EQ(Settings::GetFloat("BGM_AudioSound", 1), 0.25f);
    EXPECT_EQ(Settings::GetString("ZevCdnDomain"), "cdn.example.test");
    EXPECT_TRUE(Settings::HasKey("ZevCdnDomain"));
    Settings::DeleteKey("ZevCdnDomain");
    EXPECT_FALSE(Settings::HasKey("ZevCdnDomain"));
}

TEST_F(SettingsFixture, UnsavedChangesAreNotOnDisk) {
    Settings::Open(dir);
    Settings::SetInt("a", 1);
    Settings::Open(dir);
    EXPECT_FALSE(Settings::HasKey("a"));
}

TEST_F(SettingsFixture, ATypeMismatchYieldsTheDefault) {
    Settings::Open(dir);
    Settings::SetString("k", "text");
    EXPECT_EQ(Settings::GetInt("k", 7), 7);
    EXPECT_FLOAT_EQ(Settings::GetFloat("k", 1.5f), 1.5f);
}

TEST_F(SettingsFixture, CorruptFilesAreKeptAsideWithOneWarning) {
    // Broken syntax, a wrong top-level type, an entry without its type wrapper, a value that
    // contradicts its type, and an empty file.
    const char* cases[] = {"{not json", "[1,2,3]", "{\"k\": 5}", "{\"k\": {\"int\": \"x\"}}", ""};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Clears the previous round's set-aside file and saved store; otherwise the count of
        // set-aside files would grow with each case.
        for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        WriteRaw(text);
        LogCapture log;
        Settings::Open(dir);
        EXPECT_EQ(log.Count(LogType::Warning), 1);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].message.find((dir / Settings::FileName).string()), std::string::npos);
        EXPECT_FALSE(Settings::HasKey("k"));
        EXPECT_FALSE(fs::exists(dir / Settings::FileName));
        int aside = 0;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) ++aside;
        EXPECT_EQ(aside, 1);
        Settings::SetInt("n", 1);
        EXPECT_TRUE(Settings::Save());
    }
}

TEST_F(SettingsFixture, AProcessKilledWhileSavingNeverLeavesATornFile) {
    // A child saves a large store in a loop; we kill it at random moments and check
    // that the file on disk is always a whole store, old or new.
    Settings::Open(dir);
    std::string big(20000, 'x');
    Settings::SetString("big", big);
    Settings::SetInt("gen", 0);
    ASSERT_TRUE(Settings::Save());
    // The kill comes about 2, 5, 8, 11 and 14 ms after the fork, to hit different points of a
    // save.
    for (int round = 0; round < 5; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves this loop only by being killed, so it never returns into the test
            // runner.
            for (int g = 1;; ++g) {
                Settings::SetInt("gen", g);
                Settings::Save();
            }
        }
        ::usleep(2000 + round * 3000);
        ::kill(pid, SIGKILL);
        // Reaping the child first guarantees that it has stopped writing when the parent reopens
        // the file.
        int status = 0;
        ::waitpid(pid, &status, 0);
        LogCapture log;
        Settings::Open(dir);
        EXPECT_EQ(log.Count(LogType::Warning), 0) << "round " << round;
        EXPECT_EQ(Settings::GetString("big"), big);
        // Which save came last is unknown, so any generation will do; -1 would mean the key is
        // gone.
        EXPECT_GE(Settings::GetInt("gen", -1), 0);
    }
}

TEST(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporary) {
    qeltest::TempDir tmp;
    const fs::path dir = tmp / "new";  // not there yet: the write makes it
    ASSERT_TRUE(WriteFileAtomic(dir / "a.txt", "one"));
    ASSERT_TRUE(WriteFileAtomic(dir / "a.txt", "two"));
    EXPECT_EQ(ReadFile(dir / "a.txt").value(), "two");
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
    EXPECT_EQ(n, 1);
    auto bad = WriteFileAtomic("/proc/definitely/not/here.txt", "x");
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
}
