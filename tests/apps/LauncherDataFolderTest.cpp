// The real qel-launcher never reads, writes or removes anything outside its data
// folder, whatever links someone planted in it: folders of the package cache that
// are links stop the start, links inside are removed as links, and the atomic
// writes never follow a link planted at a temporary name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "FileText.h"
#include "support/TestCdn.h"

namespace fs = std::filesystem;
using apptest::ChildProcess;
using apptest::ReadAll;
using apptest::WriteAll;

namespace {

constexpr double kRunSeconds = 120;


// Every entry below `dir` with its content ("<dir>" for folders, "-> target" for links).
std::map<std::string, std::string> Listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        auto rel = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) out[rel] = "<dir>";
        else out[rel] = std::to_string(e.file_size()) + " bytes: " + ReadAll(e.path()).substr(0, 32);
    }
    return out;
}

class LauncherDataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(QEL_SAMPLE_CDN, tmp.path() / "cdn", fs::copy_options::recursive);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(tmp.path() / "cdn");
        // What a planted link points at: files a clean-up would remove, names a
        // download would write.
        WriteAll(Outside() / "notes.txt", "the user's notes");
        WriteAll(Outside() / "Qel.Common.dll.bundle", "not a bundle");
        WriteAll(Outside() / "keep.part", "partial");
        WriteAll(Outside() / "sub" / "deep.txt", "deep");
    }
    fs::path Data() const { return tmp.path() / "data"; }
    fs::path Pkg() const { return Data() / "Packages" / "MainPkg"; }
    fs::path Outside() const { return tmp.path() / "outside"; }

    std::unique_ptr<ChildProcess> Start(const fs::path& data) {
        std::vector<std::string> a{"--config", cdn.BaseUrl() + "/cfg/server-cfg-qel.json",
                                   "--cdn", cdn.Host() + ":" + std::to_string(cdn.Port()),
                                   "--data-dir", data.string(), "--platform", "android", "--language", "en"};
        auto p = std::make_unique<ChildProcess>(QEL_LAUNCHER_EXE, a);
        EXPECT_TRUE(p->Started());
        return p;
    }

    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
};

TEST_F(LauncherDataFolder, ACacheFolderThatIsALinkOrNoFolderStopsTheStartWithOneAndNamesIt) {
    struct Case {
        const char* folder;  // below the data folder
        bool link;           // a link to the outside folder, else a plain file
    };
    const Case cases[] = {
        {"Packages/MainPkg/tmp", true},
        {"Packages/MainPkg/bundles", true},
        {"Packages/MainPkg", true},
        {"Packages", true},
        {"Packages/MainPkg/tmp", false},
        {"Packages/MainPkg/bundles", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.link ? " a link" : " a file"));
        fs::path data = tmp.path() / ("data" + std::to_string(n++));
        fs::path at = data / c.folder;
        fs::create_directories(at.parent_path());
        if (c.link) fs::create_directory_symlink(Outside(), at);
        else WriteAll(at, "a file");
        auto before = Listing(Outside());
        int requests = cdn.TotalRequests();

        auto app = Start(data);
        EXPECT_EQ(app->Wait(kRunSeconds), 1) << app->Transcript();
        EXPECT_NE(app->Stderr().find(at.string() + (c.link ? " is a link" : " is not a folder")), std::string::npos)
            << app->Transcript();
        EXPECT_EQ(Listing(Outside()), before) << "something outside the data folder was written or removed";
        EXPECT_EQ(cdn.TotalRequests(), requests) << "it stops before asking any server";
        EXPECT_EQ(c.link ? fs::is_symlink(at) : fs::is_regular_file(at), true) << "the planted entry is left to the user";
    }
}

TEST_F(LauncherDataFolder, LinksInsideTheCacheAreRemovedAsLinksAndNeverFollowed) {
    fs::create_directories(Pkg() / "tmp");
    fs::create_directories(Pkg() / "bundles");
    // A partial file that is a link: continuing or restarting it would write the outside file.
    fs::create_symlink(Outside() / "Qel.Common.dll.bundle", Pkg() / "tmp" / "Qel.Common.dll.bundle.part");
    fs::create_symlink(Outside() / "notes.txt", Pkg() / "tmp" / "stray");
    fs::create_directory_symlink(Outside() / "sub", Pkg() / "tmp" / "folder");
    // A bundle of the manifest that is a link to a good copy outside: never taken as
    // cached, but downloaded in its place.
    const char* common = "patch/android/" QEL_SAMPLE_RES_VERSION "/Qel.Common.dll.bundle";
    fs::copy_file(tmp.path() / "cdn" / common, Outside() / "Qel.Common.dll.bundle", fs::copy_options::overwrite_existing);
    fs::create_symlink(Outside() / "Qel.Common.dll.bundle", Pkg() / "bundles" / "Qel.Common.dll.bundle");
    // An unused cached bundle that is a link: the cache clear removes it.
    fs::create_symlink(Outside() / "notes.txt", Pkg() / "bundles" / "old.bundle");
    fs::create_directory_symlink(Outside(), Pkg() / "bundles" / "old-folder.bundle");
    auto before = Listing(Outside());

    auto app = Start(Data());
    ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
    EXPECT_EQ(Listing(Outside()), before) << "a link inside the cache was followed";
    for (const char* gone : {"tmp/Qel.Common.dll.bundle.part", "tmp/stray", "tmp/folder", "bundles/old.bundle",
                             "bundles/old-folder.bundle"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(Pkg() / gone))) << gone;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Pkg() / "bundles" / "Qel.Common.dll.bundle")))
        << "a linked bundle was taken as cached";
    EXPECT_EQ(ReadAll(Pkg() / "bundles" / "Qel.Common.dll.bundle"), ReadAll(tmp.path() / "cdn" / common));
}

TEST_F(LauncherDataFolder, LinksPlantedAtTheOldTemporaryNamesOfTheAtomicWritesAreNotFollowed) {
    // The names used to be "<file>.tmp<pid>": plant links there as soon as the pid is
    // known, while the configuration answer is held back.
    fs::create_directories(Pkg());
    WriteAll(Outside() / "victim", "precious");
    qeltest::Fault slow;
    slow.delaySeconds = 1.5;
    cdn.SetFault("/cfg/server-cfg-qel.json", slow);
    auto app = Start(Data());
    const std::string pid = std::to_string(app->Pid());
    const fs::path written[] = {Data() / "settings.json", Pkg() / "verified.idx", Pkg() / "active.json",
                                Pkg() / "active.json.sig", Pkg() / "active.idx"};
    for (const auto& f : written) fs::create_symlink(Outside() / "victim", f.string() + ".tmp" + pid);

    ASSERT_EQ(app->Wait(kRunSeconds), 0) << app->Transcript();
    EXPECT_TRUE(ReadAll(Outside() / "victim") == "precious") << "a write went through a planted link";
    for (const auto& f : written) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << f << " is not a file of the data folder";
        EXPECT_FALSE(ReadAll(f).empty()) << f;
    }
}

}  // namespace
