// The qelpkg executable end to end: keys, build, verify, serve.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/TempDir.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// What a finished run of the tool left behind.
struct RunResult {
    // Stays -1 when the shell could not be started or the process was ended by a signal; a normal
    // exit gives 0 to 255.
    int code = -1;
    std::string output;  // stdout and stderr
};

// Makes one shell word of any text. Inside single quotes the shell leaves everything alone but the
// quote itself, so a quote is written by closing, adding an escaped quote and opening again: it's
// becomes 'it'\''s'. An empty string becomes two quotes and still counts as an argument.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the tool through the shell and waits for it to end, so a command that keeps running would
// block the test. Each argument is quoted, which lets the cases pass tabs, backslashes or spaces
// unchanged.
RunResult Qelpkg(const std::vector<std::string>& args) {
    std::string cmd = Quote(QELPKG_PATH);
    for (const auto& a : args) cmd += " " + Quote(a);
    // popen hands over standard output alone; the redirection adds the error messages, which many
    // tests search.
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reading goes on until the tool closes its output. Closing the pipe earlier could end the
    // tool with SIGPIPE in the middle of a build.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    // The exit code can be taken from the status only if the process ended by itself.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Creates the parent folders as needed and replaces an existing file. The stream is a temporary,
// so it is flushed and closed at the end of the statement and the tool can read the file right
// after.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Gives each test its own folder with a key pair in keys, the input files in in and the built
// versions under root. Build and Verify run the real executable on these, and Manifest reads back
// what a build wrote. Nothing is built in SetUp, so a test starts without any version.
class QelpkgTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Builds need the private key, so it is made first. If this assertion fails, gtest does
        // not run the test body.
        auto k = Qelpkg({"keygen", "--out", (dir / "keys").string()});
        ASSERT_EQ(k.code, 0) << k.output;
        // A game's package: the launcher's four code modules and its entry object.
        Write(dir / "in/Qel.Common.dll", "common module bytes");
        Write(dir / "in/Qel.Config.dll", "config module bytes");
        Write(dir / "in/Qel.Framework.dll", "framework module bytes");
        Write(dir / "in/Qel.Logic.dll", "logic module bytes");
        Write(dir / "in/game_entry", R"({"name":"game_entry","components":[]})");
        Write(dir / "in/ui/bg.png", "png bytes");
        Write(dir / "in/ui/labels.json", "{}");
        // Seven visible files stand beside this one. A visible file added here would change the
        // count of 7 bundles that the one-bundle-per-file test expects.
        Write(dir / "in/.hidden", "never packaged");
    }
    // Returns the result unchecked, as some tests want the build to fail. The platform is not
    // passed, so the output lands in the default android folder, and the extra arguments go last.
    RunResult Build(const std::string& version, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build", "--input", (dir / "in").string(), "--out", root().string(),
                                         "--version", version, "--key", key().string(), "--object", "game_entry"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Qelpkg(args);
    }
    // The public key is a parameter so that a test can verify with a key that did not sign.
    RunResult Verify(const std::string& version, const fs::path& pub) {
        return Qelpkg({"verify", "--root", root().string(), "--version", version, "--pub", pub.string()});
    }
    // An unreadable file is parsed as empty text, which fails the test with an error instead of
    // reading through an empty result. The check is an EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value; the caller gets an empty manifest in that case.
    PackageManifest Manifest(const std::string& version) {
        auto bytes = ReadFile(root() / "android" / version / ManifestFileName("MainPkg", version));
        auto m = PackageManifest::Parse(bytes ? *bytes : "");
        EXPECT_TRUE(m) << m.error();
        return m ? *m : PackageManifest{};
    }
    fs::path root() const { return dir / "root"; }
    fs::path key() const { return dir / "keys/package.key"; }
    fs::path pub() const { return dir / "keys/package.pub"; }
    fs::path folder(const std::string& v) const { return root() / "android" / v; }
    // gtest makes a new fixture object for every test, so the folder lives exactly as long as one
    // test.
    qeltest::TempDir dir;
};

}  // namespace

TEST_F(QelpkgTool, KeygenWritesPrivateKeyOwnerOnlyAndRefusesToOverwrite) {
    struct stat st {};
    ASSERT_EQ(stat(key().c_str(), &st), 0);
    // The mask drops the file type bits. 0600 means that the owner may read and write and that
    // group and others have no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto pubText = ReadFile(pub());
    ASSERT_TRUE(pubText);
    EXPECT_NE(pubText->find("BEGIN PUBLIC KEY"), std::string::npos);

    auto again = Qelpkg({"keygen", "--out", (dir / "keys").string()});
    EXPECT_NE(again.code, 0);
    EXPECT_NE(again.output.find("--force"), std::string::npos) << again.output;
    // Read again from disk: the refusal has to come before anything is written.
    EXPECT_EQ(*ReadFile(pub()), *pubText) << "the old key must survive a refused keygen";
    EXPECT_EQ(Qelpkg({"keygen", "--out", (dir / "keys").string(), "--force"}).code, 0);
    // Forcing makes a new pair, so packages signed with the old key would no longer verify against
    // this public key.
    EXPECT_NE(*ReadFile(pub()), *pubText);
}

TEST_F(QelpkgTool, BuildLaysOutAVersionThatVerifies) {
    auto b = Build("1.0.7");
    ASSERT_EQ(b.code, 0) << b.output;
    for (const char* f : {"MainPkg.version", "MainPkg_1.0.7.json", "MainPkg_1.0.7.json.sig"})
        EXPECT_TRUE(fs::exists(folder("1.0.7") / f)) << f;
    // The version file names the manifest's hash, so a version rebuilt in place is seen as changed.
    EXPECT_EQ(*ReadFile(folder("1.0.7") / "MainPkg.version"),
              "1.0.7\nmanifest-sha256 " + Sha256Hex(*ReadFile(folder("1.0.7") / "MainPkg_1.0.7.json")) + "\n");
    // An Ed25519 signature is 64 bytes, so this size shows that the file holds the raw signature
    // with no text encoding around it.
    EXPECT_EQ(fs::file_size(folder("1.0.7") / "MainPkg_1.0.7.json.sig"), 64u);

    PackageManifest m = Manifest("1.0.7");
    ASSERT_NE(m.FindBundleOfAsset("Qel.Common.dll"), nullptr);
    // Both pointers lead into the same manifest's list, so equal addresses mean the same bundle.
    EXPECT_EQ(m.FindBundleOfAsset("ui/bg.png"), m.FindBundleOfAsset("ui/labels.json")) << "one bundle per folder";
    // The modules lie at the top of the input and do not share a bundle, unlike files in a folder.
    EXPECT_NE(m.FindBundleOfAsset("Qel.Common.dll"), m.FindBundleOfAsset("Qel.Logic.dll"));
    EXPECT_EQ(m.FindBundleOfAsset(".hidden"), nullptr);
    for (const auto& bundle : m.bundles)
        for (const auto& a : bundle.assets) {
            // game_entry is an object because Build names it with --object, the png is an image,
            // and everything else, the .dll modules and the .json included, counts as text.
            auto expect = a.name == "game_entry"     ? PackageAssetType::Object
                          : a.name == "ui/bg.png" ? PackageAssetType::Image
                                                  : PackageAssetType::Text;
            EXPECT_EQ(a.type, expect) << a.name;
        }

    // The bundle holds the asset bytes under the asset name.
    auto reader = BundleReader::OpenFile(folder("1.0.7") / m.FindBundleOfAsset("game_entry")->name);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(*(*reader)->Read("game_entry"), R"({"name":"game_entry","components":[]})");

    auto v = Verify("1.0.7", pub());
    EXPECT_EQ(v.code, 0) << v.output;

    // A second build of the same version is refused unless forced.
    auto again = Build("1.0.7");
    EXPECT_NE(again.code, 0);
    EXPECT_NE(again.output.find("--force"), std::string::npos) << again.output;
    // The input has not changed since the first build, so the forced one must report the same
    // content.
    auto same = Build("1.0.7", {"--force"});
    EXPECT_EQ(same.code, 0) << same.output;
    EXPECT_NE(same.output.find("with the same content: devices that hold it fetch nothing"), std::string::npos)
        << same.output;
    // Has to come between the two forced builds: the next one then finds a version on disk whose
    // content differs from what it is about to write.
    Write(dir / "in/ui/labels.json", R"({"rebuilt":true})");
    auto changed = Build("1.0.7", {"--force"});
    EXPECT_EQ(changed.code, 0) << changed.output;
    EXPECT_NE(changed.output.find("devices that hold it will fetch what changed at their next start"),
              std::string::npos)
        << changed.output;
    // A version that was not there before replaces nothing, and the output must not claim it did.
    EXPECT_EQ(Build("1.0.8").output.find("replaced"), std::string::npos);
}

// Damages one thing at a time in a built version and expects verify to name that kind of damage.
TEST_F(QelpkgTool, VerifyReportsEachKindOfDamage) {
    ASSERT_EQ(Build("2.0").code, 0);
    auto other = Qelpkg({"keygen", "--out", (dir / "other").string()});
    ASSERT_EQ(other.code, 0);
    // Manifest returns a temporary and the lookup points into it, so the name is copied into a
    // string before the temporary goes away at the end of this statement.
    const std::string bundle = Manifest("2.0").FindBundleOfAsset("Qel.Common.dll")->name;
    const fs::path manifest = folder("2.0") / "MainPkg_2.0.json";
    const fs::path sig = folder("2.0") / "MainPkg_2.0.json.sig";

    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string expect;  // in the output
        // Verifies with the second key pair's public key instead of damaging a file.
        bool otherKey = false;
    };
    // Flips the lowest bit, so the byte is sure to change while the file keeps its length. The
    // remainder keeps the position inside short files: position 40 in a file of 30 bytes becomes
    // 10. The file must not be empty.
    auto flipByte = [](const fs::path& p, size_t at) {
        std::string s = *ReadFile(p);
        s[at % s.size()] ^= 1;
        ASSERT_TRUE(WriteFileAtomic(p, s));
    };
    // A changed bundle keeps its size and is caught by its hash, whereas a truncated one is
    // reported by its byte count. A changed manifest and a changed signature look alike, since
    // either way the two no longer match.
    const Case cases[] = {
        {"other public key", [] {}, "signature does not match", true},
        {"manifest byte changed", [&] { flipByte(manifest, 40); }, "signature does not match"},
        {"signature byte changed", [&] { flipByte(sig, 5); }, "signature does not match"},
        {"signature missing", [&] { fs::remove(sig); }, "signature"},
        {"bundle byte changed", [&] { flipByte(folder("2.0") / bundle, 50); }, "SHA-256"},
        {"bundle truncated", [&] { fs::resize_file(folder("2.0") / bundle, 10); }, "bytes, the manifest says"},
        {"bundle missing", [&] { fs::remove(folder("2.0") / bundle); }, bundle + " is missing"},
        {"version file wrong", [&] { ASSERT_TRUE(WriteFileAtomic(folder("2.0") / "MainPkg.version", "2.1\n")); },
         "expected \"2.0\""},
        {"version file names another manifest",
         [&] {
             // The hash has a valid form, so the version file itself parses and the mismatch with
             // the manifest on disk is what gets reported.
             ASSERT_TRUE(WriteFileAtomic(folder("2.0") / "MainPkg.version",
                                         "2.0\nmanifest-sha256 " + std::string(64, '0') + "\n"));
         },
         "names manifest SHA-256 " + std::string(64, '0')},
    };
    for (const auto& c : cases) {
        // Rebuilding with the same key writes the whole version anew and so undoes the damage of
        // the case before.
        ASSERT_EQ(Build("2.0", {"--force"}).code, 0) << c.what;
        c.damage();
        auto v = Verify("2.0", c.otherKey ? dir / "other/package.pub" : pub());
        // Exactly 1, so a run that crashed, which gives -1, does not pass for a reported problem.
        EXPECT_EQ(v.code, 1) << c.what << ": " << v.output;
        EXPECT_NE(v.output.find("problem: "), std::string::npos) << c.what;
        EXPECT_NE(v.output.find(c.expect), std::string::npos) << c.what << ": " << v.output;
    }
}

// Shows that unchanged input gives bundles with unchanged hashes from one version to the next,
// which is what spares a device from fetching them again.
TEST_F(QelpkgTool, ChangingOneAssetChangesOnlyItsBundle) {
    ASSERT_EQ(Build("1").code, 0);
    Write(dir / "in/ui/labels.json", R"({"changed":true})");
    ASSERT_EQ(Build("2").code, 0);
    PackageManifest a = Manifest("1"), b = Manifest("2");
    ASSERT_EQ(a.bundles.size(), b.bundles.size());
    int changed = 0;
    for (size_t i = 0; i < a.bundles.size(); ++i) {
        // The bundles are compared by position, so both builds must list them in the same order.
        ASSERT_EQ(a.bundles[i].name, b.bundles[i].name);
        if (a.bundles[i].sha256 != b.bundles[i].sha256) {
            ++changed;
            EXPECT_EQ(a.bundles[i].name, "ui.bundle");
        }
    }
    // Both ui files share ui.bundle, so editing labels.json changes that bundle and leaves the
    // others as they were.
    EXPECT_EQ(changed, 1);

    // With one bundle per file, only the file's own bundle changes.
    Write(dir / "in/ui/bg.png", "new png bytes");
    // Versions 3 and 4 are compared with each other and not with version 2, because the other
    // grouping alone already changes the set of bundles.
    ASSERT_EQ(Build("3", {"--group", "file"}).code, 0);
    Write(dir / "in/ui/bg.png", "newer png bytes");
    ASSERT_EQ(Build("4", {"--group", "file"}).code, 0);
    PackageManifest c = Manifest("3"), d = Manifest("4");
    ASSERT_EQ(c.bundles.size(), 7u);  // four modules, game_entry, ui/bg.png, ui/labels.json
    // The two comparisons must agree for every bundle: its hash differs exactly when it is the
    // edited file's bundle. The slash of ui/bg.png becomes an underscore in the bundle name,
    // giving ui_bg.png.bundle.
    for (size_t i = 0; i < c.bundles.size(); ++i)
        EXPECT_EQ(c.bundles[i].sha256 != d.bundles[i].sha256, c.bundles[i].name == "ui_bg.png.bundle")
            << c.bundles[i].name;
}

TEST_F(QelpkgTool, BadArgumentsFailWithAClearMessage) {
    const std::string in = (dir / "in").string(), out = root().string(), k = key().string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expect;
    };
    // The serve cases must be refused before the server listens. One that did start would keep the
    // output pipe open, and Qelpkg would wait for it without end.
    const Case cases[] = {
        {"no subcommand", {}, "subcommand"},
        {"missing input folder", {"build", "--input", in + "/nope", "--out", out, "--version", "1", "--key", k},
         "does not exist"},
        {"missing key", {"build", "--input", in, "--out", out, "--version", "1", "--key", k + ".nope"}, "keygen"},
        {"public key as private", {"build", "--input", in, "--out", out, "--version", "1", "--key", pub().string()},
         "private key"},
        {"bad version text", {"build", "--input", in, "--out", out, "--version", "1/../2", "--key", k},
         "version text"},
        {"long version text",
         {"build", "--input", in, "--out", out, "--version", std::string(65, '1'), "--key", k}, "at most 64"},
        {"unknown platform",
         {"build", "--input", in, "--out", out, "--version", "1", "--key", k, "--platform", "xbox"},
         "unknown platform"},
        {"unknown group", {"build", "--input", in, "--out", out, "--version", "1", "--key", k, "--group", "size"},
         "--group"},
        {"object not in input",
         {"build", "--input", in, "--out", out, "--version", "1", "--key", k, "--object", "missing_entry"},
         "missing_entry"},
        {"output inside input", {"build", "--input", in, "--out", in + "/out", "--version", "1", "--key", k},
         "inside the input"},
        {"build without version", {"build", "--input", in, "--out", out, "--key", k}, "--version"},
        {"verify missing version", {"verify", "--root", out, "--version", "9.9", "--pub", pub().string()},
         "does not exist"},
        {"verify missing pub", {"verify", "--root", out, "--version", "1", "--pub", k + ".nope"}, "keygen"},
        {"serve missing root", {"serve", "--root", out + "/nope"}, "does not exist"},
        {"serve remote host", {"serve", "--root", in, "--host", "0.0.0.0"}, "--allow-remote"},
        {"serve bad port", {"serve", "--root", in, "--port", "70000"}, "out of range"},
    };
    for (const auto& c : cases) {
        auto r = Qelpkg(c.args);
        EXPECT_NE(r.code, 0) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.what << ": " << r.output;
    }
    // Checked once after the loop, as no case is allowed to succeed in building version 1.
    EXPECT_FALSE(fs::exists(root() / "android" / "1")) << "a failed build leaves no version behind";
    EXPECT_EQ(Qelpkg({"--help"}).code, 0);
}

TEST_F(QelpkgTool, BuildRefusesInputsThatCouldLeakOrMisname) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string expect;
    };
    // The link's target need not exist, since creating a link does not look at it. The other two
    // names are legal on the file system but not as asset names, so the build has to refuse them
    // rather than rename them.
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink("/etc/hostname", dir / "in/link"); }, "symbolic link"},
        {"backslash in a file name", [&] { Write(dir / "in/ui/a\\b.txt", "x"); }, "not a safe asset name"},
        {"control character in a file name", [&] { Write(dir / "in/a\tb", "x"); }, "not a safe asset name"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, which would otherwise cause the refusal in this one as
        // well.
        fs::remove_all(dir / "in");
        // Build passes --object game_entry, and an object that is not in the input is an error of
        // its own, so the file has to be there for the intended check to be reached.
        Write(dir / "in/game_entry", "{}");
        c.make();
        auto r = Build("1");
        EXPECT_NE(r.code, 0) << c.what;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.what << ": " << r.output;
        EXPECT_FALSE(fs::exists(folder("1"))) << c.what;
    }
}

// The write step alone, as a test publisher calls it: bundles from memory.
TEST(WriteVersionFolder, InMemoryBundlesVerifyAndAFailedWriteLeavesNoFolder) {
    qeltest::TempDir dir;
    auto keys = Ed25519::GenerateKeyPair();
    ASSERT_TRUE(keys) << keys.error();
    // Platform and package name keep their defaults, which the path and the VerifyPackage call
    // below show to be android and MainPkg.
    PackageBuildOptions o;
    o.outRoot = dir / "root";
    o.version = "1.0.2";
    o.privateKeyPem = keys->privateKeyPem;
    // The empty braces leave the source file unset, so the bytes given last are what goes into the
    // bundle.
    std::vector<PackageBundleSource> bundles = {
        {"ui.bundle", {{"ui/a.png", PackageAssetType::Image, {}, "png"}, {"ui/b.txt", PackageAssetType::Text, {}, "b"}}},
        {"game_entry.bundle", {{"game_entry", PackageAssetType::Object, {}, "{}"}}},
    };
    auto r = WriteVersionFolder(o, bundles);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->versionFolder, dir / "root/android/1.0.2");
    ASSERT_EQ(r->manifest.bundles.size(), 2u);
    EXPECT_EQ(r->manifest.bundles[0].name, "ui.bundle");  // in the order given
    EXPECT_EQ(r->manifest.bundles[1].assets.at(0).type, PackageAssetType::Object);
    // The result is a list of problems, so an empty list means the version verifies.
    EXPECT_EQ(VerifyPackage(o.outRoot, "android", "1.0.2", "MainPkg", keys->publicKeyPem), std::vector<std::string>{});
    auto reader = BundleReader::OpenFile(r->versionFolder / "ui.bundle");
    ASSERT_TRUE(reader) << reader.error();
    auto bytes = (*reader)->Read("ui/b.txt");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, "b");

    struct Case {
        const char* what;
        // Changes copies of the options and the bundles just before the write.
        std::function<void(PackageBuildOptions&, std::vector<PackageBundleSource>&)> change;
        std::string expect;
    };
    // The missing file belongs to the second bundle, so the write fails although the first bundle
    // is in order, and even then no folder may remain.
    const Case cases[] = {
        {"a bundle name that is a path", [](auto&, auto& b) { b[0].name = "../ui.bundle"; }, "not a safe file name"},
        {"an asset file that is missing", [&](auto&, auto& b) { b[1].assets[0].file = dir / "gone"; }, "gone"},
        {"a version that is no folder name", [](auto& opt, auto&) { opt.version = "../2"; }, ""},
    };
    for (const auto& c : cases) {
        auto opt = o;
        // A version number not used above, so the folder looked for after the failure cannot be
        // the one from the good write. The change runs later and may replace it.
        opt.version = "2.0.0";
        auto b = bundles;
        c.change(opt, b);
        auto failed = WriteVersionFolder(opt, b);
        ASSERT_FALSE(failed) << c.what;
        EXPECT_NE(failed.error().find(c.expect), std::string::npos) << c.what << ": " << failed.error();
        EXPECT_FALSE(fs::exists(o.outRoot / "android/2.0.0")) << c.what;
    }
}

namespace {

// `qelpkg serve` as a child process; stopped with SIGTERM.
class ServeProcess {
public:
    // Starts the server and returns once it has printed its first line, so a test can connect
    // without sleeping or retrying. If any step fails the address stays empty, which the test must
    // check before using it.
    explicit ServeProcess(const fs::path& root) {
        int fds[2];
        if (pipe(fds) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            // Makes the pipe the child's standard output. Both original descriptors can then be
            // closed, as the duplicate stays open across execl.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // Port 0 lets the system choose a free port, so parallel runs do not collide; the real
            // port is read from the printed address. The argument list has to end in a null
            // pointer, and the cast gives it the right type in a variadic call.
            execl(QELPKG_PATH, QELPKG_PATH, "serve", "--root", root.c_str(), "--port", "0", static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit skips the exit handlers and stdio buffers copied
            // from the test process, which would otherwise print its pending output twice.
            _exit(127);
        }
        // The parent must give up its write end. Otherwise a child that died without printing
        // would never cause an end of file, and fgets below would wait for good.
        close(fds[1]);
        _out = fdopen(fds[0], "r");
        char line[1024];
        if (_out && fgets(line, sizeof line, _out)) {
            std::string s = line;
            auto at = s.find("http://");
            if (at != std::string::npos) {
                // Takes everything from the scheme to the end of the line, so the address has to
                // be the last thing the server prints there.
                _url = s.substr(at);
                while (!_url.empty() && (_url.back() == '\n' || _url.back() == '\r')) _url.pop_back();
            }
        }
    }
    ~ServeProcess() {
        // The test for a positive id matters: kill with -1 signals every process the user may
        // signal.
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status = 0;
            // Waits until the server is gone, so that no zombie remains and the folder is not
            // deleted under a running server.
            waitpid(_pid, &status, 0);
        }
        // Closed last, so the server can still write while it shuts down. This also closes the
        // pipe's read end, which fdopen took over.
        if (_out) fclose(_out);
    }
    const std::string& url() const { return _url; }

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
    std::string _url;
};

}  // namespace

TEST_F(QelpkgTool, ServeAnswersPackageFilesAndRefusesBadPaths) {
    ASSERT_EQ(Build("1.0.7").code, 0);
    ServeProcess server(root());
    ASSERT_FALSE(server.url().empty());
    // rfind with position 0 tests for a prefix: without --host the server must listen on the
    // loopback address.
    ASSERT_EQ(server.url().rfind("http://127.0.0.1:", 0), 0u) << server.url();
    httplib::Client client(server.url());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);

    // The query string must be ignored when the file is looked up.
    auto version = client.Get("/android/1.0.7/MainPkg.version?t=123");
    ASSERT_TRUE(version) << httplib::to_string(version.error());
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->body, *ReadFile(folder("1.0.7") / "MainPkg.version"));

    // A copy, because the manifest it comes from is a temporary.
    const PackageBundle bundle = Manifest("1.0.7").bundles.front();
    auto b = client.Get(("/android/1.0.7/" + bundle.name).c_str());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->status, 200);
    EXPECT_EQ(Sha256Hex(b->body), bundle.sha256);

    // Lies beside root, so one step above the served folder reaches it.
    Write(dir / "secret.txt", "outside the root");
    struct Case {
        std::string path;
        int status;
    };
    // Paths that contain a dot-dot part, plain or percent-encoded, must give 400, and well-formed
    // paths that match no package file give 404. From /android/1.0.7 three steps up lead past root
    // to the folder that holds secret.txt, so the encoded slashes would find it if they were
    // decoded and followed.
    const Case cases[] = {
        {"/android/1.0.7/missing.bundle", 404},
        {"/android/9.9.9/MainPkg.version", 404},
        {"/xbox/1.0.7/MainPkg.version", 404},
        {"/android/../../secret.txt", 400},
        {"/android/%2e%2e/secret.txt", 400},
        {"/android/1.0.7/..%2f..%2f..%2fsecret.txt", 400},
        {"/secret.txt", 404},
    };
    for (const auto& c : cases) {
        auto r = client.Get(c.path.c_str());
        ASSERT_TRUE(r) << c.path;
        EXPECT_NE(r->status, 200) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        // Looks at the body as well, so the file's content may not leak out inside an error page.
        EXPECT_EQ(r->body.find("outside the root"), std::string::npos) << c.path;
    }
}
