// Writes and removals inside a folder never go through a link someone planted there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Files.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Dir());
        fs::create_directories(Outside());
        WriteAll(Outside() / "victim", "precious");
    }
    fs::path Dir() const { return tmp.path() / "dir"; }
    fs::path Outside() const { return tmp.path() / "outside"; }
    size_t EntriesIn(const fs::path& d) const {
        return size_t(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
    }
    qeltest::TempDir tmp;
};

TEST_F(FilesTest, AtomicWriteNeverFollowsALinkAtItsTemporaryOrFinalName) {
    const fs::path file = Dir() / "state.json";
    // The old temporary name, guessable from the pid.
    fs::create_symlink(Outside() / "victim", file.string() + ".tmp" + std::to_string(::getpid()));
    ASSERT_TRUE(plat::WriteFileAtomic(file, "new state"));
    EXPECT_EQ(ReadAll(Outside() / "victim"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(ReadAll(file), "new state");

    // The file itself a link: replaced by a file of the folder, the target left alone.
    fs::path linked = Dir() / "linked.json";
    fs::create_symlink(Outside() / "victim", linked);
    ASSERT_TRUE(plat::WriteFileAtomic(linked, "mine"));
    EXPECT_EQ(ReadAll(Outside() / "victim"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(linked)));
    EXPECT_EQ(ReadAll(linked), "mine");
    // No temporary file is left behind: the planted link and the two files only.
    EXPECT_EQ(EntriesIn(Dir()), 3u);
}

TEST_F(FilesTest, AFailedAtomicWriteLeavesTheOldContentAndNoTemporaryFile) {
    const fs::path file = Dir() / "state.json";
    ASSERT_TRUE(plat::WriteFileAtomic(file, "old"));
    fs::create_directory(Dir() / "sub");
    WriteAll(Dir() / "sub" / "x", "x");
    // A folder with content at the final name: the rename fails.
    auto st = plat::WriteFileAtomic(Dir() / "sub", "new");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find((Dir() / "sub").string()), std::string::npos) << st.error();
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(EntriesIn(Dir()), 2u);
}

TEST_F(FilesTest, FoldersAreOpenedWithoutFollowingLinksAndNamedWhenRefused) {
    fs::create_directory_symlink(Outside(), Dir() / "link");
    WriteAll(Dir() / "file", "x");
    struct Case {
        const char* inside;
        const char* says;
    };
    const Case cases[] = {
        {"link", "is a link"},
        {"link/deeper", "is a link"},
        {"file", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        auto r = plat::OpenFolderBelow(Dir(), c.inside, true);
        ASSERT_FALSE(r);
        fs::path named = Dir() / fs::path(c.inside).begin()->string();
        EXPECT_NE(r.error().find(named.string() + " " + c.says), std::string::npos) << r.error();
    }
    EXPECT_EQ(EntriesIn(Outside()), 1u) << "nothing was made through the link";
    // Missing folders are made, real ones opened; the base itself may be reached through a link.
    fs::create_directory_symlink(Dir(), tmp.path() / "base-link");
    auto made = plat::OpenFolderBelow(tmp.path() / "base-link", "a/b", true);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(fs::is_directory(Dir() / "a" / "b"));
    ASSERT_TRUE(plat::WriteFileAtomicAt(made->get(), "f", "through the handle", Dir() / "a" / "b" / "f"));
    EXPECT_EQ(ReadAll(Dir() / "a" / "b" / "f"), "through the handle");
}

TEST_F(FilesTest, RemovingAFolderRemovesTheLinksInItButNotWhatTheyPointAt) {
    fs::create_directories(Dir() / "gone" / "sub");
    WriteAll(Dir() / "gone" / "sub" / "own", "own");
    fs::create_symlink(Outside() / "victim", Dir() / "gone" / "file-link");
    fs::create_directory_symlink(Outside(), Dir() / "gone" / "sub" / "folder-link");
    auto dir = plat::OpenFolderBelow(Dir(), "", false);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(plat::RemoveAllAt(dir->get(), "gone", Dir() / "gone"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dir() / "gone")));
    EXPECT_EQ(ReadAll(Outside() / "victim"), "precious");
    EXPECT_EQ(EntriesIn(Outside()), 1u);
    // A link given by name is removed as the link.
    fs::create_directory_symlink(Outside(), Dir() / "top-link");
    ASSERT_TRUE(plat::RemoveAllAt(dir->get(), "top-link", Dir() / "top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dir() / "top-link")));
    EXPECT_EQ(EntriesIn(Outside()), 1u);
    EXPECT_TRUE(plat::RemoveAllAt(dir->get(), "never-there", Dir() / "never-there")) << "a missing entry is no failure";
}

}  // namespace
