#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/assets/CacheIndex.h"
#include "platform/assets/package/Crypto.h"
#include "platform/core/Files.h"
#include "support/TempDir.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// A cache folder with real bundle files; the index is opened and reopened as
// successive starts would.
struct CacheIndexFixture : ::testing::Test {
    qeltest::TempDir tmp;
    fs::path root = tmp / "cache";
    fs::path journal = root / "verified.idx";

    // Puts a bundle file in place and records it as the downloader does.
    void Put(CacheIndex& c, const std::string& name, const std::string& bytes) {
        std::ofstream(c.BundlePath(name), std::ios::binary) << bytes;
        ASSERT_TRUE(c.Record(name, int64_t(bytes.size()), Sha256Hex(bytes)));
    }
    static ino_t Inode(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Record lines of the journal (a clean close adds a line of its own).
    static size_t Lines(const fs::path& p) {
        auto t = ReadFile(p);
        size_t n = 0;
        for (size_t at = 0; t && at < t->size(); at = t->find('\n', at) + 1) {
            if (t->compare(at, 3, "v1 ") == 0) ++n;
            if (t->find('\n', at) == std::string::npos) break;
        }
        return n;
    }
};

TEST_F(CacheIndexFixture, StartWithAnUnchangedCacheAppendsNothingAndRewritesNothing) {
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        Put(c, "a.bundle", "alpha");
        Put(c, "b.bundle", "bravo");
    }
    const ino_t before = Inode(journal);
    const std::string bytes = *ReadFile(journal);
    for (int start = 0; start < 3; ++start) {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        EXPECT_TRUE(c.IsVerified("a.bundle", 5, Sha256Hex("alpha")));
        EXPECT_TRUE(c.IsVerified("b.bundle", 5, Sha256Hex("bravo")));
    }
    EXPECT_EQ(Inode(journal), before) << "the journal was replaced";
    EXPECT_EQ(*ReadFile(journal), bytes);
}

TEST_F(CacheIndexFixture, JournalIsCompactedOnlyOnceItHoldsFarMoreLinesThanLiveEntries) {
    // Many updates of the same few files: every record appends a line.
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        for (int i = 0; i < 40; ++i) Put(c, "a.bundle", "alpha" + std::to_string(i));
        Put(c, "b.bundle", "bravo");
    }
    EXPECT_EQ(Lines(journal), 41u);
    {
        // 41 lines for 2 live entries is not yet "far more".
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        EXPECT_EQ(Lines(journal), 41u);
        EXPECT_TRUE(c.IsVerified("a.bundle", 7, Sha256Hex("alpha39")));
        EXPECT_FALSE(c.IsVerified("a.bundle", 6, Sha256Hex("alpha0")));  // superseded
        for (int i = 0; i < 600; ++i) Put(c, "a.bundle", "alpha" + std::to_string(i % 10));
    }
    EXPECT_EQ(Lines(journal), 641u);
    CacheIndex c(root);
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(Lines(journal), 2u);
    EXPECT_EQ(c.JournalLines(), 2u);
    EXPECT_TRUE(c.IsVerified("a.bundle", 6, Sha256Hex("alpha9")));
    EXPECT_TRUE(c.IsVerified("b.bundle", 5, Sha256Hex("bravo")));
}

TEST_F(CacheIndexFixture, TornLastLineIsCutSoThatTheNextRecordSurvives) {
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        Put(c, "a.bundle", "alpha");
    }
    // A crash in the middle of appending the record of b.
    std::ofstream(root / "bundles" / "b.bundle") << "bravo";
    std::ofstream(journal, std::ios::app) << "v1 " << Sha256Hex("bravo") << " 5 12";
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        EXPECT_TRUE(c.IsVerified("a.bundle", 5, Sha256Hex("alpha")));
        // b was in place but unrecorded: hashed and indexed again.
        EXPECT_TRUE(c.IsVerified("b.bundle", 5, Sha256Hex("bravo")));
        Put(c, "c.bundle", "charlie");
    }
    CacheIndex c(root);
    ASSERT_TRUE(c.Open());
    for (auto [name, bytes] : {std::pair{"a.bundle", "alpha"}, {"b.bundle", "bravo"}, {"c.bundle", "charlie"}})
        EXPECT_TRUE(c.IsVerified(name, int64_t(std::string(bytes).size()), Sha256Hex(bytes))) << name;
    // Every record is a line of its own (none glued to the torn one and lost).
    std::string text = *ReadFile(journal);
    EXPECT_EQ(Lines(journal), 3u) << text;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        EXPECT_EQ(text.substr(at, nl - at).find("v1 ", 1), std::string::npos) << text.substr(at, nl - at);
}

TEST_F(CacheIndexFixture, FileChangedOrRemovedBetweenStartsIsNoLongerVerified) {
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        Put(c, "a.bundle", "alpha");
        Put(c, "b.bundle", "bravo");
    }
    fs::remove(root / "bundles" / "a.bundle");
    std::ofstream(root / "bundles" / "b.bundle", std::ios::binary) << "BRAVO";  // same size
    CacheIndex c(root);
    ASSERT_TRUE(c.Open());
    EXPECT_FALSE(c.IsVerified("a.bundle", 5, Sha256Hex("alpha")));
    EXPECT_FALSE(c.IsVerified("b.bundle", 5, Sha256Hex("bravo")));
    EXPECT_TRUE(c.IsVerified("b.bundle", 5, Sha256Hex("BRAVO")));  // re-hashed as found
}

TEST_F(CacheIndexFixture, FolderIsListedAgainOnlyWhenTheLastRunDidNotCloseTheJournal) {
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        Put(c, "a.bundle", "alpha");
    }
    // A file in the folder that no record names: after a clean close nothing of ours
    // can be such a file, and the folder is not listed for it.
    std::ofstream(root / "bundles" / "x.bundle", std::ios::binary) << "xray";
    {
        CacheIndex c(root);
        ASSERT_TRUE(c.Open());
        EXPECT_TRUE(c.IsVerified("a.bundle", 5, Sha256Hex("alpha")));
        EXPECT_FALSE(c.IsVerified("x.bundle", 4, Sha256Hex("xray")));
    }
    // A run killed after its last whole record, before it closed the journal: the
    // folder is listed and the unrecorded file hashed and indexed.
    std::string text = *ReadFile(journal);
    ASSERT_TRUE(text.ends_with("\nclosed\n")) << text;
    text.resize(text.size() - 7);
    text += "v1 " + Sha256Hex("bravo") + " 5 12 b.bundle\n";
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    CacheIndex c(root);
    ASSERT_TRUE(c.Open());
    EXPECT_TRUE(c.IsVerified("x.bundle", 4, Sha256Hex("xray")));
    EXPECT_TRUE(c.IsVerified("a.bundle", 5, Sha256Hex("alpha")));
    EXPECT_FALSE(c.IsVerified("b.bundle", 5, Sha256Hex("bravo")));  // recorded, never in place
}

}  // namespace
