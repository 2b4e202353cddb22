// The real qelpkg as a child process: exit codes, the version configuration it
// writes (read back by the real launcher) and the CDN folder it serves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "FileText.h"
#include "platform/core/Json.h"
#include "support/TestCdn.h"

namespace fs = std::filesystem;
using apptest::ChildProcess;
using apptest::ReadAll;
using apptest::WriteAll;

namespace {

// Bound, in seconds, for a qelpkg run and for waiting on a server's output. Launcher runs that go
// through a served CDN folder pass 120 instead, since they download and start the game as well.
constexpr double kSeconds = 60;


// What is left of a finished run. The strings are held by value, so an Outcome stays usable after
// its process object is gone. The code starts at -1, which no test here expects, so an unset
// result cannot pass for 0, 1 or 2.
struct Outcome {
    int code = -1;
    std::string out, err;
    std::string Transcript() const { return "--- stdout\n" + out + "--- stderr\n" + err; }
};

// Blocks until the child ends and reads its output after that, so a caller sees the text of the
// whole run and can rely on files the run has written. Tests that need runs to overlap use
// ChildProcess directly.
Outcome Qelpkg(std::vector<std::string> args) {
    ChildProcess p(QELPKG_EXE, std::move(args));
    Outcome r;
    r.code = p.Wait(kSeconds);
    r.out = p.Stdout();
    r.err = p.Stderr();
    return r;
}

// `qelpkg serve` running until the object goes; the address comes from its first line.
class Served {
public:
    // Takes the options without the subcommand, which is put in front here. A constructor cannot
    // use gtest's ASSERT macros, so failure is reported through the port: it stays 0, and a test
    // has to check Port() > 0 before it connects.
    explicit Served(std::vector<std::string> args) {
        args.insert(args.begin(), "serve");
        _p = std::make_unique<ChildProcess>(QELPKG_EXE, std::move(args));
        // Waiting for the newline means the address line is complete before it is parsed. Without
        // that, a port such as 40123 could be read half-written as 401.
        if (!_p->WaitForOutput("\n", kSeconds)) return;
        std::smatch m;
        std::string out = _p->Stdout();
        if (std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) _port = std::stoi(m[1]);
    }
    // Stops the server and waits for it to end. A Served is a local of the test body, so this
    // happens before the fixture's tmp goes, and the server is not left working on a folder that
    // is being removed.
    ~Served() {
        if (_p) {
            _p->Kill(SIGTERM);
            _p->Wait(kSeconds);
        }
    }
    int Port() const { return _port; }
    std::string Domain() const { return "127.0.0.1:" + std::to_string(_port); }
    // The reference is good for as long as this object lives. Tests use it for the transcript when
    // a start fails and for the request log, which the server writes to stderr.
    ChildProcess& Process() { return *_p; }

private:
    std::unique_ptr<ChildProcess> _p;
    // 0 means that no address was read.
    int _port = 0;
};

// Gives each test its own copy of the sample CDN folder. gtest makes a new fixture object per
// test, so a test may build versions into the copy, edit its configuration or add files without
// another test seeing it.
class QelpkgApp : public ::testing::Test {
protected:
    void SetUp() override { fs::copy(QEL_SAMPLE_CDN, Cdn(), fs::copy_options::recursive); }
    fs::path Cdn() const { return tmp.path() / "cdn"; }
    fs::path Cfg() const { return Cdn() / "cfg" / "server-cfg-qel.json"; }
    // Cdn() lies one level below this folder. Tests use the space beside it for files that must be
    // outside the served root, such as secret.txt, and for keys, inputs and the launcher's data.
    qeltest::TempDir tmp;
};

// Pins the split between the two failure codes: 2 for a command line that is wrong in itself, 1
// for a well-formed one that fails on what it finds. "--port eighty" gives 2, while a --root
// folder that is not there gives 1.
TEST(QelpkgExitCodes, UsageErrorsAreTwoFailuresOneAndVersionAnswers) {
    qeltest::TempDir tmp;
    // The test itself does not create cfg. The check after the loop relies on this: if the file
    // exists then, a refused config run has made it.
    const std::string dir = tmp.path().string(), cfg = (tmp.path() / "cfg.json").string();
    WriteAll(tmp.path() / "not-json.json", "<html>");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* says;  // on stderr
    };
    // Rows that expect 2 may name files that were not made. The bad version text row passes a key
    // "k" that this test does not write and still expects the complaint to be about the version,
    // so the text of the arguments has to be judged before the files are opened.
    const Case cases[] = {
        {"no subcommand", {}, 2, "subcommand"},
        {"unknown subcommand", {"publish", "--root", dir}, 2, "unknown command \"publish\""},
        {"unknown option", {"serve", "--root", dir, "--colour"}, 2, "--colour"},
        {"missing required option", {"serve"}, 2, "--root"},
        {"value of the wrong type", {"serve", "--root", dir, "--port", "eighty"}, 2, "--port"},
        {"port out of range", {"serve", "--root", dir, "--port", "70000"}, 2, "out of range"},
        {"remote host without the flag", {"serve", "--root", dir, "--host", "0.0.0.0"}, 2, "--allow-remote"},
        {"unknown platform", {"build", "--input", dir, "--out", dir + "/o", "--version", "1", "--key", "k",
                              "--platform", "xbox"}, 2, "unknown platform"},
        {"bad version text", {"build", "--input", dir, "--out", dir + "/o", "--version", "1/../2", "--key", "k"}, 2,
         "version"},
        {"config range not MIN-MAX", {"config", "--file", cfg, "--platform", "android", "--app-range", "1.0"}, 2,
         "--app-range"},
        {"config range upside down", {"config", "--file", cfg, "--platform", "android", "--app-range", "2.0.0-1.0.0"},
         2, "ends below"},
        {"config patch not a URL", {"config", "--file", cfg, "--platform", "android", "--app-range", "1.0.0-1.9.9",
                                    "--patch", "cdn.example.com/patch"}, 2, "--patch"},
        {"config patch with a slash at the end",
         {"config", "--file", cfg, "--platform", "android", "--app-range", "1.0.0-1.9.9", "--patch",
          "http://{cdnDomain}/patch/"}, 2, "must not end"},
        {"config unknown platform", {"config", "--file", cfg, "--platform", "tizen", "--app-range", "1.0.0-1.9.9"}, 2,
         "--platform"},
        {"missing input folder", {"build", "--input", dir + "/nope", "--out", dir + "/o", "--version", "1", "--key",
                                  "k"}, 1, "does not exist"},
        {"serve missing root", {"serve", "--root", dir + "/nope"}, 1, "does not exist"},
        {"verify without the version", {"verify", "--root", dir, "--version", "9", "--pub", dir + "/nope.pub"}, 1,
         "public key"},
        {"config file not JSON", {"config", "--file", dir + "/not-json.json", "--platform", "android", "--app-range",
                                  "1.0.0-1.9.9", "--res-ver", "1.0.1"}, 1, "is not JSON: line 1, column 1"},
        {"config new entry without its URLs", {"config", "--file", cfg, "--platform", "android", "--app-range",
                                               "1.0.0-1.9.9", "--res-ver", "1.0.1"}, 1, "--patch --download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = Qelpkg(c.args);
        // EXPECT and not ASSERT, so one wrong row does not hide the results of the rows after it.
        EXPECT_EQ(r.code, c.code) << r.Transcript();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.Transcript();
    }
    // Checked once after the loop, which covers every row: whichever config run broke the rule,
    // the damage would still be on disk here.
    EXPECT_EQ(ReadAll(tmp.path() / "not-json.json"), "<html>") << "a refused edit changed the file";
    EXPECT_FALSE(fs::exists(cfg)) << "a refused edit made the file";

    Outcome v = Qelpkg({"--version"});
    EXPECT_EQ(v.code, 0) << v.Transcript();
    EXPECT_TRUE(std::regex_search(v.out, std::regex("^qelpkg [0-9]+\\.[0-9]+"))) << v.out;
    Outcome h = Qelpkg({"--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("exit codes"), std::string::npos) << h.out;
}

// The overview names every command with its options and where each is explained.
TEST(QelpkgHelp, ListsEachCommandWithItsOptions) {
    Outcome h = Qelpkg({"--help"});
    ASSERT_EQ(h.code, 0) << h.Transcript();
    EXPECT_NE(h.out.find("qelpkg COMMAND --help"), std::string::npos) << h.out;
    const std::pair<const char*, std::vector<const char*>> commands[] = {
        {"keygen", {"--out DIR", "[--force]"}},
        {"build", {"--input DIR", "--key package.key", "[--object NAME...]", "[--force]"}},
        {"verify", {"--root ROOT", "--pub package.pub"}},
        {"config", {"--app-range MIN-MAX", "[--res-ver V]", "[--before MIN-MAX]", "[--cdn-root DIR]",
                    "[--allow-unbuilt]"}},
        {"serve", {"--root DIR", "[--port N]", "[--allow-remote]"}},
    };
    for (const auto& [command, options] : commands) {
        SCOPED_TRACE(command);
        // The two leading spaces and the space after the name tie the match to the command's own
        // synopsis line, so a mention of the command in running text is not taken for it.
        size_t at = h.out.find(std::string("  qelpkg ") + command + " ");
        ASSERT_NE(at, std::string::npos) << h.out;
        // The synopsis (maybe over several lines) ends where its description starts.
        std::smatch m;
        // A named string and not a temporary, because the match results hold iterators into it and
        // m.position is read afterwards.
        const std::string rest = h.out.substr(at);
        // A description line is one with exactly six spaces and then a small letter. A continued
        // synopsis line does not match if it is indented deeper or begins with "[" or "-", so a
        // synopsis may wrap without being cut short.
        ASSERT_TRUE(std::regex_search(rest, m, std::regex("\n      [a-z]"))) << rest;
        // Cutting here makes the option checks strict: an option that is mentioned in the
        // description but left out of the synopsis counts as missing.
        const std::string synopsis = rest.substr(0, size_t(m.position(0)));
        for (const char* o : options) EXPECT_NE(synopsis.find(o), std::string::npos) << o << " in\n" << synopsis;
    }
}

// A mistyped option is answered with the option that was meant, by both programs.
TEST(QelpkgHelp, AMistypedOptionNamesTheClosestOne) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* says;
    };
    // The --colour row covers the case without a near match: the expected text goes straight from
    // the option to "(see", so a suggestion in between would fail it. The "--file=c.json" row has
    // the joined form before the mistyped option, and the complaint must still be about --cdnroot.
    const Case cases[] = {
        {QELPKG_EXE, {"config", "--file", "c.json", "--platform", "android", "--app-range", "1.0.0-1.9.9", "--resver",
                      "1.0.1"}, "unknown option --resver; did you mean --res-ver? (see qelpkg config --help)"},
        {QELPKG_EXE, {"build", "--in", "x"}, "unknown option --in; did you mean --input?"},
        {QELPKG_EXE, {"verify", "--root", "r", "--pubkey", "k"}, "unknown option --pubkey; did you mean --pub?"},
        {QELPKG_EXE, {"config", "--file=c.json", "--cdnroot", "x"}, "did you mean --cdn-root?"},
        {QELPKG_EXE, {"serve", "--root", "r", "--colour"}, "unknown option --colour (see qelpkg serve --help)"},
        {QEL_LAUNCHER_EXE, {"--data-dri", "x"}, "unknown option --data-dri; did you mean --data-dir?"},
        {QEL_LAUNCHER_EXE, {"--screenshot-setp", "3"}, "did you mean --screenshot-step?"},
    };
    for (const auto& c : cases) {
        // Reads the first two arguments, so a row needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ChildProcess p(c.program, c.args);
        EXPECT_EQ(p.Wait(kSeconds), 2) << p.Transcript();
        EXPECT_NE(p.Stderr().find(c.says), std::string::npos) << p.Transcript();
    }
}

// Entries are written where the launcher looks, and a document in which the launcher
// would read another entry is never written.
TEST_F(QelpkgApp, ConfigAddsAndUpdatesEntriesAndRefusesOnesTheLauncherWouldNotRead) {
    // The folder "new" is not made by the test, so the first config run has to create it along
    // with the file.
    const std::string file = (tmp.path() / "new" / "cfg.json").string();
    auto config = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{"config", "--file", file};
        a.insert(a.end(), extra.begin(), extra.end());
        return Qelpkg(a);
    };
    Outcome add = config({"--platform", "pc", "--app-range", "1.0.0-1.9.9", "--res-ver", "1.0.0", "--patch",
                      "http://{cdnDomain}/patch", "--download", "https://example.com/app"});
    ASSERT_EQ(add.code, 0) << add.Transcript();
    EXPECT_NE(add.out.find("added Unknown Platform 1.0.0-1.9.9"), std::string::npos) << add.out;
    EXPECT_NE(add.out.find("http://{cdnDomain}/patch/pc/1.0.0/"), std::string::npos) << add.out;

    Outcome android = config({"--platform", "android", "--app-range", "1.0.0-1.9.9", "--res-ver", "1.0.0", "--patch",
                          "https://{cdnDomain}/patch", "--download", "https://example.com/android", "--sdk", "none"});
    ASSERT_EQ(android.code, 0) << android.Transcript();
    // The platform and range pick out the entry added just before, so --patch and --download may
    // be left out: they are needed for a new entry, not for a change to an existing one.
    Outcome bump = config({"--platform", "android", "--app-range", "1.0.0-1.9.9", "--res-ver", "1.0.1"});
    ASSERT_EQ(bump.code, 0) << bump.Transcript();
    EXPECT_NE(bump.out.find("resVer: 1.0.0 -> 1.0.1"), std::string::npos) << bump.out;
    // Repeating an edit is a success that reports no change, so a publishing script may run the
    // same command twice.
    Outcome same = config({"--platform", "android", "--app-range", "1.0.0-1.9.9", "--res-ver", "1.0.1"});
    EXPECT_EQ(same.code, 0);
    EXPECT_NE(same.out.find("unchanged"), std::string::npos) << same.out;

    auto doc = plat::ParseJson(ReadAll(file));
    ASSERT_TRUE(doc && doc->is_object());
    const auto& entry = (*doc)["Android"][0];
    EXPECT_EQ(entry["resVer"], "1.0.1");
    EXPECT_EQ(entry["patch"], "https://{cdnDomain}/patch") << "a value not given stays";
    EXPECT_EQ(entry["sdk"], "none");
    EXPECT_EQ((*doc)["Unknown Platform"][0]["resVer"], "1.0.0") << "another section was touched";

    // A wider range before it: the launcher takes the first entry that holds its
    // version, so a new narrower entry after it would never be read.
    const std::string before = ReadAll(file);
    Outcome shadowed = config({"--platform", "android", "--app-range", "1.2.0-1.3.0", "--res-ver", "1.2.0", "--patch",
                           "https://{cdnDomain}/patch", "--download", "https://example.com/android"});
    // Code 1 and not 2: the arguments are fine in themselves and clash with what the file already
    // holds. An app of version 1.2.5 lies in both ranges and would get 1.0.0-1.9.9, which comes
    // first.
    EXPECT_EQ(shadowed.code, 1) << shadowed.Transcript();
    EXPECT_NE(shadowed.err.find("would take the entry for 1.0.0-1.9.9"), std::string::npos) << shadowed.Transcript();
    EXPECT_EQ(ReadAll(file), before) << "a refused edit changed the file";
}

// A game's package holds the launcher's four code modules and its entry object: the
// build warns and verify fails, naming each one that is missing or mistyped.
TEST_F(QelpkgApp, BuildWarnsAndVerifyFailsForEachCodeModuleOrEntryThePackageLacks) {
    const fs::path key = QEL_SAMPLE_DIR "/keys/package.key", pub = QEL_SAMPLE_DIR "/keys/package.pub";
    struct Case {
        const char* what;
        std::vector<std::string> remove;        // files taken out of the sample's input
        std::vector<std::string> extra;         // more build options
        std::vector<std::string> named;         // each must be named by a warning and a problem
        // Texts that neither the warnings nor the problems may contain, which catches a check that
        // complains about too much. "Qel." stands for all four modules at once. A row in which one
        // module is at fault has to list the others by full name instead.
        std::vector<std::string> notNamed;
    };
    const Case cases[] = {
        {"the sample's own input", {}, {"--object", "game_entry"}, {}, {"Qel.", "game_entry"}},
        {"one module missing", {"Qel.Logic.dll"}, {"--object", "game_entry"}, {"code module Qel.Logic.dll"},
         {"Qel.Common.dll", "game_entry"}},
        {"the assets without modules, as in samples/game/assets", {"Qel.Common.dll", "Qel.Config.dll",
                                                                   "Qel.Framework.dll", "Qel.Logic.dll"},
         {"--object", "game_entry"}, {"Qel.Common.dll", "Qel.Config.dll", "Qel.Framework.dll", "Qel.Logic.dll"},
         {"game_entry"}},
        {"the entry not typed object", {}, {}, {"entry object game_entry is typed \"text\"", "--object game_entry"},
         {"Qel."}},
        {"the entry missing", {"game_entry"}, {}, {"lacks the entry object game_entry"}, {"Qel."}},
        {"a module typed object", {}, {"--object", "game_entry", "--object", "Qel.Config.dll"},
         {"Qel.Config.dll is typed \"object\""}, {"game_entry", "Qel.Common.dll"}},
    };
    // Numbers the rows so that each has its own input folder and version: input0 builds 3.0.0 and
    // input5 builds 3.0.5. All of them go into the same patch folder, where a shared version would
    // make a row meet the build of an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = tmp.path() / ("input" + std::to_string(n));
        const std::string version = "3.0." + std::to_string(n++);
        fs::copy(QEL_SAMPLE_DIR "/input", input, fs::copy_options::recursive);
        // remove returns false for a file that is not there and does not throw, so the names in a
        // row have to match the sample input exactly.
        for (const auto& f : c.remove) fs::remove(input / f);
        std::vector<std::string> args{"build", "--input", input.string(), "--out", (Cdn() / "patch").string(),
                                      "--version", version, "--key", key.string(), "--group", "file"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome build = Qelpkg(args);
        // A build that lacks modules still succeeds, with warnings. The assertion stops the test
        // otherwise, since verify below needs the built version.
        ASSERT_EQ(build.code, 0) << build.Transcript();
        Outcome verify = Qelpkg({"verify", "--root", (Cdn() / "patch").string(), "--version", version, "--pub",
                                 pub.string()});
        // The expected code follows from the row: with nothing to be named verify must pass, and
        // one problem is enough for 1.
        EXPECT_EQ(verify.code, c.named.empty() ? 0 : 1) << verify.Transcript();
        for (const auto& name : c.named) {
            // The same text is looked for in two places, because build puts its warnings on stderr
            // and verify lists its problems on stdout.
            EXPECT_NE(build.err.find(name), std::string::npos) << name << "\n" << build.Transcript();
            EXPECT_NE(verify.out.find(name), std::string::npos) << name << "\n" << verify.Transcript();
        }
        for (const auto& name : c.notNamed) {
            EXPECT_EQ(build.err.find(name), std::string::npos) << name << "\n" << build.Transcript();
            EXPECT_EQ(verify.out.find(name), std::string::npos) << name << "\n" << verify.Transcript();
        }
    }
}

// What config can check it checks: the resource version against the CDN folder in
// sight, the placeholders, and where a file that is not JSON goes wrong.
TEST_F(QelpkgApp, ConfigRefusesAnUnbuiltResVerAMisspeltPlaceholderAndNamesTheJsonError) {
    // A copy of the configuration with no patch folder near it. Here config can compare a resource
    // version with built ones when --cdn-root says where they are, and has nothing to compare with
    // otherwise.
    const fs::path elsewhere = tmp.path() / "elsewhere" / "cfg.json";
    WriteAll(elsewhere, ReadAll(Cfg()));
    // The file x is there to make the folder exist, so that its row tests a CDN root without a
    // patch folder and not a root that is missing.
    WriteAll(tmp.path() / "empty-root" / "x", "");
    // The error is the comma before the closing brace on the third line. Four spaces, "{", the
    // quoted name (10), ":" and a space, the quoted range (13) and the comma fill columns 1 to 31,
    // so the brace that cannot stand there is at column 32.
    WriteAll(tmp.path() / "broken.json", "{\n  \"Android\": [\n    {\"appRange\": \"1.0.0-1.9.9\",}\n  ]\n}\n");
    const std::string cfg = Cfg().string();
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> says;  // on stderr (or stdout for 0)
    };
    const std::vector<std::string> bump{"--platform", "android", "--app-range", "1.0.0-1.9.9"};
    // Copies the common arguments before adding to them, so bump stays the same for the next row.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = bump;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    // The messages are compared as text, so the folder has to be spelt as qelpkg prints it,
    // without redundant parts in the path.
    const std::string platformFolder = (Cdn() / "patch" / "android").lexically_normal().string();
    // The rows run in order on shared files, so the order is part of the test. An unbuilt version
    // gives 1, because that depends on the disk, and a misspelt placeholder gives 2, because the
    // option's text alone shows it. The row with the patch path "other" succeeds: there is no
    // folder for that path beside the file, so the version cannot be checked against one.
    const Case cases[] = {
        {"a version not built beside the file", cfg, with({"--res-ver", "1.0.9"}), 1,
         {"resVer 1.0.9 is not built in " + platformFolder, "built there: " QEL_SAMPLE_RES_VERSION, "--allow-unbuilt"}},
        {"a version not built, for a new entry", cfg,
         {"--platform", "android", "--app-range", "2.0.0-2.9.9", "--res-ver", "2.0.0", "--patch",
          "http://{cdnDomain}/patch", "--download", "https://example.com/app"}, 1, {"resVer 2.0.0 is not built"}},
        {"a patch path with no such folder", cfg, with({"--patch", "http://{cdnDomain}/other"}), 0, {"updated"}},
        {"a version not built, named by --cdn-root", elsewhere.string(),
         with({"--res-ver", "1.0.9", "--cdn-root", Cdn().string()}), 1, {"resVer 1.0.9 is not built in " + platformFolder}},
        {"a --cdn-root without the patch folder", elsewhere.string(),
         with({"--res-ver", QEL_SAMPLE_RES_VERSION, "--cdn-root", (tmp.path() / "empty-root").string()}), 1,
         {"has no folder patch/android/"}},
        {"a misspelt placeholder", cfg, with({"--patch", "http://{cdnDomian}/patch"}), 2,
         {"--patch holds the placeholder {cdnDomian}", "{cdnDomain}"}},
        {"a placeholder in another URL", cfg, with({"--notice-url", "http://{host}/n.html"}), 2,
         {"--notice-url holds the placeholder {host}"}},
        {"a file that is not JSON", (tmp.path() / "broken.json").string(), with({"--res-ver", "1.0.1"}), 1,
         {"is not JSON: line 3, column 32"}},
        // Last: these two write.
        {"an unbuilt version, told so", cfg, with({"--res-ver", "1.0.9", "--allow-unbuilt"}), 0,
         {"resVer: " QEL_SAMPLE_RES_VERSION " -> 1.0.9"}},
        {"no CDN folder in sight", elsewhere.string(), with({"--res-ver", "1.0.9"}), 0, {"resVer: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for every row, since an accepted row may have changed the file that a later
        // one is compared with.
        const std::string before = ReadAll(c.file);
        std::vector<std::string> a{"config", "--file", c.file};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Outcome r = Qelpkg(a);
        EXPECT_EQ(r.code, c.code) << r.Transcript();
        for (const auto& text : c.says)
            EXPECT_NE((c.code == 0 ? r.out : r.err).find(text), std::string::npos) << text << "\n" << r.Transcript();
        if (c.code != 0) {
            EXPECT_EQ(ReadAll(c.file), before) << "a refused edit changed the file";
        }
        // The row is recognised by its title, so the two strings have to be changed together.
        // Without this step the later rows on the same file would work on an entry that points to
        // "other", and no longer to the built folder.
        if (std::string(c.what) == "a patch path with no such folder") {  // put it back for the next rows
            ASSERT_EQ(Qelpkg({"config", "--file", cfg, "--platform", "android", "--app-range", "1.0.0-1.9.9",
                              "--patch", "http://{cdnDomain}/patch"}).code, 0);
        }
    }
}

// A newer app's entry goes before an older, wider one: new, or moved there.
TEST_F(QelpkgApp, ConfigPlacesAnEntryBeforeAnother) {
    const std::string file = (tmp.path() / "cfg.json").string();
    auto config = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{"config", "--file", file, "--platform", "android"};
        a.insert(a.end(), extra.begin(), extra.end());
        return Qelpkg(a);
    };
    // Lists the ranges in file order, reading the file anew at each call. A file that does not
    // parse or has no Android section gives an empty list, which then fails the comparison in the
    // test and shows the difference.
    auto ranges = [&] {
        std::vector<std::string> out;
        auto doc = plat::ParseJson(ReadAll(file));
        if (doc && doc->contains("Android"))
            for (const auto& e : (*doc)["Android"]) out.push_back(e["appRange"].get<std::string>());
        return out;
    };
    // A new entry needs both URLs, so add() appends them. Edits of an existing entry go through
    // config() alone, which shows that they work without.
    const std::vector<std::string> urls{"--patch", "http://{cdnDomain}/patch", "--download", "https://example.com/a"};
    auto add = [&](std::vector<std::string> a) {
        a.insert(a.end(), urls.begin(), urls.end());
        return config(a);
    };
    ASSERT_EQ(add({"--app-range", "1.0.0-9.9.9", "--res-ver", "1.0.0"}).code, 0);
    // Accepted without --before although a wide entry stands first: 0.1.0-0.9.9 ends below 1.0.0,
    // so no app version lies in both ranges.
    ASSERT_EQ(add({"--app-range", "0.1.0-0.9.9", "--res-ver", "0.1.0"}).code, 0);

    Outcome shadowed = add({"--app-range", "2.0.0-2.9.9", "--res-ver", "2.0.0"});
    EXPECT_EQ(shadowed.code, 1) << shadowed.Transcript();
    // The refusal must name the very option that solves it, with the range to put in. The next
    // step passes exactly that.
    EXPECT_NE(shadowed.err.find("--before 1.0.0-9.9.9"), std::string::npos) << shadowed.Transcript();

    Outcome placed = add({"--app-range", "2.0.0-2.9.9", "--res-ver", "2.0.0", "--before", "1.0.0-9.9.9"});
    ASSERT_EQ(placed.code, 0) << placed.Transcript();
    EXPECT_EQ(ranges(), (std::vector<std::string>{"2.0.0-2.9.9", "1.0.0-9.9.9", "0.1.0-0.9.9"}));

    // An existing entry moves; its values stay.
    ASSERT_EQ(add({"--app-range", "3.0.0-3.9.9", "--res-ver", "3.0.0", "--before", "1.0.0-9.9.9"}).code, 0);
    // Before this call the order is 2.0.0, 3.0.0, 1.0.0, 0.1.0, by the start of each range; the
    // move puts 3.0.0 first. Neither a version nor URLs are passed, so the resVer read back below
    // can come from nowhere but the entry as it was.
    Outcome moved = config({"--app-range", "3.0.0-3.9.9", "--before", "2.0.0-2.9.9"});
    ASSERT_EQ(moved.code, 0) << moved.Transcript();
    EXPECT_NE(moved.out.find("moved before 2.0.0-2.9.9"), std::string::npos) << moved.out;
    EXPECT_EQ(ranges(), (std::vector<std::string>{"3.0.0-3.9.9", "2.0.0-2.9.9", "1.0.0-9.9.9", "0.1.0-0.9.9"}));
    auto doc = plat::ParseJson(ReadAll(file));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["Android"][0]["resVer"], "3.0.0");

    const std::string before = ReadAll(file);
    // A range to go before that is not in the file is an error. The entry is not put at the end
    // instead, and the file stays as it was.
    Outcome noSuch = add({"--app-range", "4.0.0-4.9.9", "--res-ver", "4.0.0", "--before", "5.0.0-5.9.9"});
    EXPECT_EQ(noSuch.code, 1) << noSuch.Transcript();
    EXPECT_NE(noSuch.err.find("no entry for 5.0.0-5.9.9"), std::string::npos) << noSuch.Transcript();
    EXPECT_EQ(ReadAll(file), before);
}

// Runs at once on one file: each run reads what the one before it wrote.
TEST(QelpkgConfigConcurrency, RunsAtOnceKeepEveryChange) {
    qeltest::TempDir tmp;
    const std::string file = (tmp.path() / "cfg.json").string();
    constexpr int kRuns = 12;
    std::vector<std::unique_ptr<ChildProcess>> runs;
    // The ranges do not overlap: run 3 writes 1.3.0-1.3.9. Whatever order the runs reach the file
    // in, none is refused for being hidden by another, so an entry that is missing at the end was
    // lost in the writing.
    for (int i = 0; i < kRuns; ++i) {
        const std::string range = "1." + std::to_string(i) + ".0-1." + std::to_string(i) + ".9";
        // Every process is started before the first Wait below; waiting inside this loop would run
        // them one after another and test nothing. The file does not exist yet, so its creation is
        // contested too.
        runs.push_back(std::make_unique<ChildProcess>(
            QELPKG_EXE, std::vector<std::string>{"config", "--file", file, "--platform", "android", "--app-range", range,
                                                 "--res-ver", "1.0.0", "--patch", "http://{cdnDomain}/patch",
                                                 "--download", "https://example.com/a"}));
    }
    for (auto& r : runs) EXPECT_EQ(r->Wait(kSeconds), 0) << r->Transcript();
    auto doc = plat::ParseJson(ReadAll(file));
    ASSERT_TRUE(doc && doc->contains("Android")) << ReadAll(file);
    // A set, because the order in which the runs finish is open. Duplicates fall together, so the
    // size reaches 12 only if every run's own range is there.
    std::set<std::string> ranges;
    for (const auto& e : (*doc)["Android"]) ranges.insert(e["appRange"].get<std::string>());
    EXPECT_EQ(ranges.size(), size_t(kRuns)) << ReadAll(file);
}

TEST_F(QelpkgApp, ServesAWholeCdnFolderWithALogLinePerRequest) {
    WriteAll(tmp.path() / "secret.txt", "outside the root");
    // These three files hold no real key, so they have to be refused for their names. The
    // spellings .key, .KEY and .Key check that the case of the letters makes no difference.
    WriteAll(Cdn() / "keys" / "package.key", "KEY-BYTES");
    WriteAll(Cdn() / "keys" / "package.KEY", "KEY-BYTES");
    WriteAll(Cdn() / "keys" / "old.Key", "KEY-BYTES");
    // A private key of ours under a name that does not say so.
    auto made = Qelpkg({"keygen", "--out", (tmp.path() / "k").string()});
    ASSERT_EQ(made.code, 0) << made.Transcript();
    // The opposite case: a harmless name with a real private key inside, which can be recognised
    // by its content alone. That is why the key is made by keygen and not written as dummy text.
    // The public key copied next is served, so the keys folder as such is not closed.
    fs::copy_file(tmp.path() / "k" / "package.key", Cdn() / "keys" / "backup.txt");
    fs::copy_file(tmp.path() / "k" / "package.pub", Cdn() / "keys" / "package.pub");
    WriteAll(Cdn() / ".git" / "config", "hidden");
    // The link lies inside the root and points outside it, so looking at the requested path is not
    // enough to refuse it.
    fs::create_symlink(tmp.path() / "secret.txt", Cdn() / "cfg" / "link.txt");
    Served server({"--root", Cdn().string()});
    ASSERT_GT(server.Port(), 0) << server.Process().Transcript();
    httplib::Client client("127.0.0.1", server.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);

    struct Case {
        std::string path;
        int status;
        std::string body;  // expected for 200
    };
    // 400 is for paths that are refused as written: ".." plain or percent-encoded, and names that
    // start with a dot. "/cfg/%2e%2e/%2e%2e/secret.txt" decodes to two steps up from cfg, which is
    // where secret.txt lies. Folders get 404 like missing files, and private keys get 403. The
    // query "?t=1" plays no part in finding the file but is kept in the log.
    const Case cases[] = {
        {"/cfg/server-cfg-qel.json?t=1", 200, ReadAll(Cfg())},
        {"/patch/android/" QEL_SAMPLE_RES_VERSION "/MainPkg.version", 200,
         ReadAll(Cdn() / "patch/android/" QEL_SAMPLE_RES_VERSION "/MainPkg.version")},
        {"/patch/android/" QEL_SAMPLE_RES_VERSION "/missing.bundle", 404, ""},
        {"/cfg", 404, ""},
        {"/", 404, ""},
        {"/../secret.txt", 400, ""},
        {"/cfg/%2e%2e/%2e%2e/secret.txt", 400, ""},
        {"/cfg/..%2f..%2fsecret.txt", 400, ""},
        {"/cfg/link.txt", 404, ""},
        {"/.git/config", 400, ""},
        {"/keys/package.key", 403, ""},
        {"/keys/package.KEY", 403, ""},
        {"/keys/old.Key", 403, ""},
        {"/keys/backup.txt", 403, ""},
        {"/keys/package.pub", 200, ReadAll(tmp.path() / "k" / "package.pub")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client.Get(c.path.c_str());
        // The result is empty when no answer came at all, so this has to be checked before r is
        // dereferenced.
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r->body, c.body);
        }
        // Looked for whatever the status is, so a refusal whose body carries the file's text fails
        // as well.
        EXPECT_EQ(r->body.find("outside the root"), std::string::npos);
        EXPECT_EQ(r->body.find("KEY-BYTES"), std::string::npos);
        EXPECT_EQ(r->body.find("PRIVATE KEY"), std::string::npos);
    }
    // Workers log as they finish, so the lines may come in any order.
    auto lineCount = [&] {
        std::string log = server.Process().Stderr();
        // Counts newlines, so a line that is still being written is not counted yet.
        return size_t(std::count(log.begin(), log.end(), '\n'));
    };
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as there is a line per
    // request. A shortfall is left for the checks below to report.
    for (int i = 0; i < 500 && lineCount() < std::size(cases); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string log = server.Process().Stderr();
    EXPECT_NE(log.find("GET /cfg/server-cfg-qel.json?t=1 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /patch/android/" QEL_SAMPLE_RES_VERSION "/missing.bundle 404"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /keys/package.key 403"), std::string::npos) << log;
    size_t lines = lineCount();
    // Exact and not a minimum: refused requests must be logged too, and a request must not be
    // logged twice.
    EXPECT_EQ(lines, std::size(cases)) << log;
}

// Clients that send their request head a byte at a time, or stay connected without
// asking, must not keep an ordinary request from being answered.
TEST_F(QelpkgApp, SlowAndIdleClientsDoNotHoldBackOtherRequests) {
    Served server({"--root", Cdn().string()});
    ASSERT_GT(server.Port(), 0) << server.Process().Transcript();
    // Opens a plain socket to the server, since an HTTP client would send its head in one go.
    // Returns -1 on failure; otherwise the caller owns the descriptor and has to close it.
    auto connectOne = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(server.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
        return fd;
    };
    // The empty line at the end completes the head. The idle clients send all of this, while the
    // slow ones must stop short of it.
    const std::string request = "GET /cfg/server-cfg-qel.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The slow ones send their head one byte a second, never finishing it, from the
    // moment each is connected.
    std::mutex m;
    std::vector<std::pair<int, size_t>> slow;  // socket, bytes sent
    std::vector<int> idle;
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            {
                // The main thread is still adding to the list while this loop walks it, and
                // growing a vector moves its elements.
                std::lock_guard lock(m);
                // Stopping two bytes early leaves out the final line break: of 58 bytes 56 are
                // sent, so the head stays unfinished however long this runs. MSG_DONTWAIT keeps
                // one full socket from stalling the rest while the lock is held, and MSG_NOSIGNAL
                // keeps a connection closed by the server from ending the test with SIGPIPE.
                for (auto& [fd, sent] : slow)
                    if (sent < request.size() - 2 && ::send(fd, &request[sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                        ++sent;
            }
            // A second's pause cut into ten parts, so the thread notices done within about a tenth
            // of a second and the join below is short.
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (int i = 0; i < 100; ++i) {
        int s1 = connectOne(), s2 = connectOne();
        if (s1 < 0 || s2 < 0) break;
        // One whole request, then nothing: a kept-alive connection left idle.
        ::send(s2, request.data(), request.size(), MSG_NOSIGNAL);
        // Taken after the connecting and sending, so the slow clients already in the list keep
        // getting their bytes meanwhile.
        std::lock_guard lock(m);
        slow.emplace_back(s1, 0);
        idle.push_back(s2);
    }
    // Longer than one round of the trickle, so the slow connections have begun their heads by the
    // time the ordinary request is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    httplib::Client client("127.0.0.1", server.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(8);  // a generous bound; held back, it waits as long as the slow clients trickle
    auto r = client.Get("/cfg/server-cfg-qel.json");
    // The order matters. The thread has to be joined before the sockets are closed, or it could
    // write to a closed descriptor or one used again for something else. The assertions come last
    // because a failed ASSERT leaves the function, and destroying a thread that is still joinable
    // ends the whole process.
    done = true;
    trickle.join();
    for (auto& [fd, sent] : slow) ::close(fd);
    for (int fd : idle) ::close(fd);
    // Fewer than 100 of either kind means that the connections could not be opened, and an answer
    // would then not show what the test is about.
    ASSERT_EQ(slow.size(), 100u);
    ASSERT_EQ(idle.size(), 100u);
    ASSERT_TRUE(r) << "no answer while 200 slow or idle connections were open: " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, ReadAll(Cfg()));
}

TEST_F(QelpkgApp, ASecondServerOnABusyPortIsRefused) {
    Served first({"--root", Cdn().string()});
    ASSERT_GT(first.Port(), 0) << first.Process().Transcript();
    // The port is taken from the running server, so it is certainly busy. Qelpkg() returns when
    // the second process has ended, so the requests below are made after the refusal.
    Outcome second = Qelpkg({"serve", "--root", Cdn().string(), "--port", std::to_string(first.Port())});
    EXPECT_EQ(second.code, 1) << second.Transcript();
    EXPECT_NE(second.err.find("in use"), std::string::npos) << second.Transcript();
    // The first still answers every request.
    httplib::Client client("127.0.0.1", first.Port());
    for (int i = 0; i < 5; ++i) {
        auto r = client.Get("/cfg/server-cfg-qel.json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
}

// The publisher's road: a second version built with the package's key, the
// configuration moved to it by `qelpkg config`, the CDN folder served by `qelpkg
// serve`; the real launcher reads the entry and enters the game on the new version.
TEST_F(QelpkgApp, ConfigEntryIsReadByTheLauncherOverQelpkgServe) {
    // Has to come before the config run, which refuses a resource version that is not built in the
    // folder beside the file. No platform is given, and the result is expected under
    // patch/android.
    Outcome build = Qelpkg({"build", "--input", QEL_SAMPLE_DIR "/input", "--out", (Cdn() / "patch").string(),
                        "--version", "1.0.1", "--key", QEL_SAMPLE_DIR "/keys/package.key", "--group", "file",
                        "--object", "game_entry"});
    ASSERT_EQ(build.code, 0) << build.Transcript();
    Outcome cfg = Qelpkg({"config", "--file", Cfg().string(), "--platform", "android", "--app-range", "1.0.0-1.9.9",
                      "--res-ver", "1.0.1"});
    ASSERT_EQ(cfg.code, 0) << cfg.Transcript();
    Served server({"--root", Cdn().string()});
    ASSERT_GT(server.Port(), 0) << server.Process().Transcript();

    // The launcher fills {cdnDomain} in from --cdn, so the file needs no port that is known
    // beforehand. The data folder is new, so the resources have to come from the server.
    ChildProcess app(QEL_LAUNCHER_EXE, {"--config", "http://{cdnDomain}/cfg/server-cfg-qel.json", "--cdn",
                                        server.Domain(), "--data-dir", (tmp.path() / "data").string(), "--language",
                                        "en"});
    ASSERT_EQ(app.Wait(120), 0) << app.Transcript();
    EXPECT_NE(app.Stderr().find("app 1.0.0, resources 1.0.1"), std::string::npos) << app.Transcript();
    // The view from the server: files of version 1.0.1 were really asked for. It waits for the
    // text because a log line may appear after its answer was sent.
    EXPECT_TRUE(server.Process().WaitForOutput("GET /patch/android/1.0.1/", kSeconds, true));
}

}  // namespace

namespace {

// A publisher's own key: the launcher trusts it with --public-key, and without it
// says that the signature is the trouble (not the network).
TEST_F(QelpkgApp, OwnKeyIsTrustedWithThePublicKeyOption) {
    const fs::path keys = tmp.path() / "keys";
    ASSERT_EQ(Qelpkg({"keygen", "--out", keys.string()}).code, 0);
    Outcome build = Qelpkg({"build", "--input", QEL_SAMPLE_DIR "/input", "--out", (Cdn() / "patch").string(),
                            "--version", "2.0.0", "--key", (keys / "package.key").string(), "--object", "game_entry"});
    ASSERT_EQ(build.code, 0) << build.Transcript();
    ASSERT_EQ(Qelpkg({"verify", "--root", (Cdn() / "patch").string(), "--version", "2.0.0", "--pub",
                      (keys / "package.pub").string()})
                  .code,
              0);
    // Points the sample's android entry to the version signed with the new key. It depends on the
    // build above, as config would refuse 2.0.0 without it.
    ASSERT_EQ(Qelpkg({"config", "--file", Cfg().string(), "--platform", "android", "--app-range", "1.0.0-1.9.9",
                      "--res-ver", "2.0.0"})
                  .code,
              0);
    Served server({"--root", Cdn().string()});
    ASSERT_GT(server.Port(), 0) << server.Process().Transcript();
    // All launches share one data folder. The runs that must fail come before the one that
    // succeeds, so they cannot pass on resources that an earlier run has already installed.
    auto launch = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{"--config", "http://{cdnDomain}/cfg/server-cfg-qel.json", "--cdn", server.Domain(),
                                   "--data-dir", (tmp.path() / "data").string(), "--language", "en",
                                   "--auto-confirm"};
        // Without retries a launch that must fail does so quickly. The default is left out when
        // the caller gives its own number, so the option is not passed twice.
        if (std::find(extra.begin(), extra.end(), "--retries") == extra.end()) a.insert(a.end(), {"--retries", "0"});
        a.insert(a.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(QEL_LAUNCHER_EXE, a);
    };

    // A forgotten or a wrong key: the key that was used, said once, and what to pass.
    const fs::path otherKeys = tmp.path() / "other-keys";
    ASSERT_EQ(Qelpkg({"keygen", "--out", otherKeys.string()}).code, 0);
    // Counts the places where the text starts. The search goes on one character after each hit, so
    // overlapping ones count too.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    struct WrongKey {
        const char* what;
        std::vector<std::string> extra;
        std::string keyLine;
    };
    // Both rows allow two retries on purpose: a key message printed at each attempt would appear
    // more than once, and the count below would show it.
    const WrongKey wrong[] = {
        {"the built-in key", {"--retries", "2"},
         "package key: the signature was checked with the app's built-in key "},
        {"another key given", {"--retries", "2", "--public-key", (otherKeys / "package.pub").string()},
         "package key: the signature was checked with --public-key " + (otherKeys / "package.pub").string() +
             "; the package was signed with another key"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.what);
        auto app = launch(w.extra);
        EXPECT_EQ(app->Wait(120), 6) << app->Transcript();
        const std::string out = app->Stdout(), all = app->Transcript();
        EXPECT_NE(out.find("cause: the manifest from"), std::string::npos) << all;
        EXPECT_NE(out.find("failed its signature check"), std::string::npos) << all;
        EXPECT_EQ(count(out, w.keyLine), 1u) << all;
        // With the count above this shows that the expected line is the only one about the key,
        // and not one of several with different wording.
        EXPECT_EQ(count(out, "package key: "), 1u) << all;
        EXPECT_NE(out.find("--public-key"), std::string::npos) << all;
        // The package is sound, as verify accepted it with the matching public key. The user must
        // therefore not be told to publish it again when the key passed to the launcher is what
        // has to change.
        EXPECT_EQ(all.find("republish"), std::string::npos) << all;
    }
    auto builtIn = launch({});
    ASSERT_EQ(builtIn->Wait(120), 6) << builtIn->Transcript();
    EXPECT_NE(builtIn->Stdout().find("needs --public-key FILE"), std::string::npos) << builtIn->Transcript();

    auto own = launch({"--public-key", (keys / "package.pub").string()});
    // The same package and configuration as in the failing runs. The key option is what differs,
    // so it alone accounts for the success.
    ASSERT_EQ(own->Wait(120), 0) << own->Transcript();
    EXPECT_NE(own->Stderr().find("app 1.0.0, resources 2.0.0"), std::string::npos) << own->Transcript();

    // Giving the private key by mistake is an error in the command line, code 2, and not a failed
    // signature, code 6. The message has to name the file that must not be used.
    auto privateKey = launch({"--public-key", (keys / "package.key").string()});
    EXPECT_EQ(privateKey->Wait(120), 2) << privateKey->Transcript();
    EXPECT_NE(privateKey->Stderr().find("never package.key"), std::string::npos) << privateKey->Transcript();
}

}  // namespace
