// The package cache stays inside its folder: folders that are links (or files) are
// refused by name, at opening and whenever a transfer or a clear-up opens them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/CacheIndex.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
// Counts direct entries only, files and folders alike, without going into subfolders.
size_t EntriesIn(const fs::path& d) {
    return size_t(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}

class CacheFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Outside());
        // These two files are the witnesses: a write or removal that went through a link would
        // change the count of two. "a.bundle" is also the name that the removals ask for later.
        WriteAll(Outside() / "a.bundle", "outside");
        WriteAll(Outside() / "b.txt", "outside");
    }
    fs::path Data() const { return tmp.path() / "data"; }
    fs::path Root() const { return Data() / "Packages" / "MainPkg"; }
    fs::path Outside() const { return tmp.path() / "outside"; }
    qeltest::TempDir tmp;
};

TEST_F(CacheFolder, OpenRefusesEveryFolderBelowTheDataFolderThatIsALinkOrAFile) {
    struct Case {
        const char* folder;  // below the data folder
        bool link;
    };
    const Case cases[] = {{"Packages", true},         {"Packages/MainPkg", true}, {"Packages/MainPkg/bundles", true},
                          {"Packages/MainPkg/tmp", true}, {"Packages/MainPkg/tmp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Clears the previous case. A link is removed as a link, so the outside folder keeps its
        // files.
        fs::remove_all(Data());
        fs::path at = Data() / c.folder;
        // Makes the parents only, leaving the last name free: for "Packages/MainPkg/tmp", tmp
        // itself is then made as a link or a file.
        fs::create_directories(at.parent_path());
        if (c.link) fs::create_directory_symlink(Outside(), at);
        else WriteAll(at, "x");
        plat::CacheIndex cache(Root(), Data());
        auto st = cache.Open();
        ASSERT_FALSE(st);
        // The error must name the very folder at fault with its full path, not just the cache
        // root.
        EXPECT_NE(st.error().find(at.string() + (c.link ? " is a link" : " is not a folder")), std::string::npos)
            << st.error();
        EXPECT_EQ(EntriesIn(Outside()), 2u);
        EXPECT_FALSE(fs::exists(Outside() / "verified.idx"));
    }
}

TEST_F(CacheFolder, AFolderSwappedForALinkAfterOpeningIsRefusedByTransfersAndTheClearUp) {
    plat::CacheIndex cache(Root(), Data());
    ASSERT_TRUE(cache.Open());
    // Succeeds while the folders are real, so the refusal below can only come from the swap.
    ASSERT_TRUE(cache.OpenFolders());
    for (const char* sub : {"tmp", "bundles"}) {
        fs::remove_all(Root() / sub);
        fs::create_directory_symlink(Outside(), Root() / sub);
    }
    auto folders = cache.OpenFolders();
    ASSERT_FALSE(folders);
    EXPECT_NE(folders.error().find((Root() / "bundles").string() + " is a link"), std::string::npos) << folders.error();
    // The empty list keeps nothing, so following the link here would empty the outside folder.
    EXPECT_FALSE(cache.RemoveBundlesExcept({}));
    // The results of these two removals are not looked at; the count below is the proof. Following
    // the link for "a.bundle" would leave one entry.
    cache.RemoveTemp("a.bundle");
    cache.RemoveBundle("a.bundle");
    EXPECT_EQ(EntriesIn(Outside()), 2u) << "a removal went through the link";

    // Made again as folders: taken up without opening the cache again.
    for (const char* sub : {"tmp", "bundles"}) {
        // Removes the link itself, not the folder it points to, which makes room for a real
        // folder.
        fs::remove(Root() / sub);
        fs::create_directory(Root() / sub);
    }
    auto again = cache.OpenFolders();
    ASSERT_TRUE(again) << again.error();
    WriteAll(Root() / "tmp" / "c.bundle.part", "c");
    // Takes the final name without ".part" and moves the finished file from tmp to bundles, using
    // the folders just opened.
    ASSERT_TRUE(plat::CacheIndex::Promote(*again, "c.bundle"));
    EXPECT_TRUE(fs::is_regular_file(Root() / "bundles" / "c.bundle"));
}

}  // namespace
