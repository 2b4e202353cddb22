/*
 * Checks how a package learns its version and accepts a manifest from a server that may fail,
 * stall or answer with wrong data. VersionFixture puts a signed 1.0.0 build on the test server,
 * and ManifestFixture adds access to the manifest and its signature. The tests replace a served
 * file or set a fault, start one operation, wait for it, and then look at its status, its error
 * text and often the server's request log. Since the server outlives a single case, the table
 * tests reset or replace its answers for each case, and count requests as differences where
 * earlier cases could add to them.
 */
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "platform/core/Log.h"

using namespace plat;
using namespace assettest;

namespace {

struct VersionFixture : PackageFixture {
    void SetUp() override {
        PackageFixture::SetUp();
        Build("1.0.0", {{"Qel.Common.dll", "module"}, {"game_entry", R"({"name":"game_entry"})"}});
    }
    // A path on the server, as used for setting files and faults and for counting requests, and
    // not a full address or a disk path.
    std::string VersionPath() const { return "/android/1.0.0/MainPkg.version"; }
};

TEST_F(VersionFixture, VersionRequestAnswersAndFailuresSayWhatFailed) {
    struct Case {
        const char* name;
        // Changes what the server answers for the version path. The "good" case leaves it alone
        // and so gets the file that Build wrote.
        std::function<void(qeltest::TestCdn&, const std::string&)> serve;
        bool ok;
        std::string version;
        std::vector<std::string> errorHas;
    };
    // A final newline is dropped, so "1.0.0\n" still gives 1.0.0. Text that could not be a plain
    // version is refused: control bytes, an empty answer, path parts, or 65 characters. The
    // version is also part of file names such as MainPkg_1.0.0.json, so "../../x" must not get
    // through.
    std::vector<Case> cases = {
        {"good", [](auto&, auto&) {}, true, "1.0.0", {}},
        {"trailing newline", [](auto& c, auto& p) { c.SetFile(p, "1.0.0\n"); }, true, "1.0.0", {}},
        {"404", [](auto& c, auto& p) { c.SetFault(p, qeltest::Fault{.status = 404}); }, false, "",
         {"version request to ", "MainPkg.version", "HTTP 404", "check"}},
        {"500", [](auto& c, auto& p) { c.SetFault(p, qeltest::Fault{.status = 500}); }, false, "",
         {"HTTP 500", "resource server"}},
        {"control characters", [](auto& c, auto& p) { c.SetFile(p, "1.0\x01.0"); }, false, "", {"not a valid version"}},
        {"escape sequence", [](auto& c, auto& p) { c.SetFile(p, "\x1b[2J1.0"); }, false, "", {"not a valid version"}},
        {"too long", [](auto& c, auto& p) { c.SetFile(p, std::string(65, '1')); }, false, "", {"not a valid version"}},
        {"empty", [](auto& c, auto& p) { c.SetFile(p, ""); }, false, "", {"not a valid version"}},
        {"path in version", [](auto& c, auto& p) { c.SetFile(p, "../../x"); }, false, "", {"not a valid version"}},
    };
    auto p = InitHost("1.0.0");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case before the next one is set up; a leftover fault or replaced
        // file would otherwise decide the result.
        cdn.ClearFaults();
        cdn.RemoveFile(VersionPath());
        c.serve(cdn, VersionPath());
        auto op = p->RequestPackageVersionAsync(true, 60);
        ASSERT_TRUE(Wait(op));
        // Comparing two booleans covers both directions, so a case meant to fail is also reported
        // when it succeeds.
        EXPECT_EQ(op->Status() == AssetOperationStatus::Succeed, c.ok) << op->Error();
        if (c.ok) {
            EXPECT_EQ(op->PackageVersion(), c.version);
        }
        for (auto& part : c.errorHas) EXPECT_NE(op->Error().find(part), std::string::npos) << op->Error();
    }
}

TEST_F(VersionFixture, AppendTimeAddsACacheBusterOnlyWhenAsked) {
    auto p = InitHost("1.0.0");
    for (bool append : {true, false}) {
        // Taken inside the loop, after InitHost, so that only the request of this round is
        // counted. Exactly one more entry also makes log.back() the request under test.
        auto before = cdn.RequestLog().size();
        auto op = p->RequestPackageVersionAsync(append, 60);
        ASSERT_TRUE(Wait(op));
        auto log = cdn.RequestLog();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().find("?t=") != std::string::npos, append) << log.back();
    }
}

TEST_F(VersionFixture, FallbackAddressIsUsedWhenTheMainOneFails) {
    // The main address refuses the connection, so the version can only have come from the second
    // one, which points at the real build.
    auto p = InitHost(std::make_shared<Remote>(qeltest::RefusingUrl() + "/android/1.0.0", VersionUrl("1.0.0")));
    auto op = p->RequestPackageVersionAsync(true, 60);
    ASSERT_TRUE(Wait(op));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Succeed) << op->Error();
    EXPECT_EQ(op->PackageVersion(), "1.0.0");
}

TEST_F(VersionFixture, BothAddressesFailingNamesBoth) {
    // The two paths differ so that the error text can show that each address was tried and
    // reported.
    auto p = InitHost(std::make_shared<Remote>(qeltest::RefusingUrl() + "/a", qeltest::RefusingUrl() + "/b"));
    auto op = p->RequestPackageVersionAsync(false, 60);
    ASSERT_TRUE(Wait(op));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(op->Error().find("/a/MainPkg.version"), std::string::npos) << op->Error();
    EXPECT_NE(op->Error().find("/b/MainPkg.version"), std::string::npos) << op->Error();
}

// A server that never answers spends the operation's one time-out: a fallback equal
// to the main address is not asked again, and a distinct one gets no fresh 60 s.
TEST_F(VersionFixture, ServerThatNeverAnswersSpendsOneTimeOut) {
    WebRequests::SetTimeoutScale(0.005);  // 60 s -> 0.3 s
    struct Case {
        const char* name;
        bool manifest;
        std::string fallback;
    };
    // Nothing is built under this path. It only has to be a reachable address different from the
    // main one, so that a request to it would show up in the log.
    std::string mirror = cdn.BaseUrl() + "/mirror/android/1.0.0";
    std::vector<Case> cases = {
        {"version, fallback is the main address", false, VersionUrl("1.0.0")},
        {"version, distinct fallback", false, mirror},
        {"manifest, fallback is the main address", true, VersionUrl("1.0.0")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdn.ClearFaults();
        auto p = InitHost(std::make_shared<Remote>(VersionUrl("1.0.0"), c.fallback));
        std::string path = c.manifest ? "/android/1.0.0/MainPkg_1.0.0.json" : VersionPath();
        // Two cases use the same version path, so the total would be 2 after the second one. The
        // difference gives the requests of this case alone.
        int before = cdn.RequestCount(path);
        // Set after InitHost, so the fault applies to the operation under test and not to the
        // initialisation.
        cdn.SetFault(path, qeltest::Fault{.neverAnswer = true});
        // The two calls return different operation types, and the explicit conversion to the base
        // type gives the conditional expression one common type.
        auto op = c.manifest ? p->UpdatePackageManifestAsync("1.0.0", 60)
                             : std::shared_ptr<AssetOperation>(p->RequestPackageVersionAsync(true, 60));
        ASSERT_TRUE(Wait(op));
        EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
        EXPECT_EQ(cdn.RequestCount(path) - before, 1) << op->Error();
        int mirrorRequests = 0;
        // rfind with position 0 tests whether the line starts with /mirror/, and the true or false
        // result is added as 1 or 0. The log covers the whole test, so the sum must be 0 in each
        // case.
        for (auto& line : cdn.RequestLog()) mirrorRequests += line.rfind("/mirror/", 0) == 0;
        EXPECT_EQ(mirrorRequests, 0);
        if (c.fallback == mirror) {
            EXPECT_NE(op->Error().find("time-out was spent"), std::string::npos) << op->Error();
        }
    }
}

struct ManifestFixture : VersionFixture {
    std::string ManifestPath() const { return "/android/1.0.0/MainPkg_1.0.0.json"; }
    std::string SigPath() const { return ManifestPath() + ".sig"; }
    // Drops the leading slash before joining. A path starting with a slash is absolute, and
    // std::filesystem would then discard CdnRoot.
    std::string Read(const std::string& urlPath) { return *ReadFile(CdnRoot() / urlPath.substr(1)); }
};

TEST_F(ManifestFixture, OnlyAManifestSignedWithTheAppsKeyIsAccepted) {
    // Another key pair signs a second build of the same version.
    auto other = Ed25519::GenerateKeyPair();
    ASSERT_TRUE(other.ok());
    std::string good = Read(ManifestPath()), sig = Read(SigPath());
    std::string tampered = good;
    // "size" with its quotes takes 6 characters, so adding 8 lands just past the key. Flipping the
    // lowest bit of a digit gives another digit, such as '4' to '5', so the text can remain valid
    // JSON while no longer matching its signature.
    tampered[tampered.find("\"size\"") + 8] ^= 1;
    std::string badSig = sig;
    // Changes one bit in the middle and keeps the length, so the signature is wrong in value and
    // not in size.
    badSig[badSig.size() / 2] ^= 0x20;
    // The same 1.0.0 package signed by a key the app does not hold.
    Build("1.0.0", {{"Qel.Common.dll", "module"}, {"game_entry", R"({"name":"game_entry"})"}}, other->privateKeyPem,
          Dir() / "other");
    std::string otherManifest = *ReadFile(Dir() / "other/android/1.0.0/MainPkg_1.0.0.json");
    std::string otherSig = *ReadFile(Dir() / "other/android/1.0.0/MainPkg_1.0.0.json.sig");

    struct Case {
        const char* name;
        std::string manifest, sig;
        bool ok;
    };
    std::vector<Case> cases = {
        {"good", good, sig, true},
        {"tampered manifest byte", tampered, sig, false},
        {"tampered signature", good, badSig, false},
        {"signed with another key", otherManifest, otherSig, false},
        {"empty signature", good, "", false},
    };
    auto p = InitHost("1.0.0");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written for each case, so neither a manifest nor a signature from the
        // case before can remain. The good pair comes first, and the same package must still
        // refuse the later ones.
        cdn.SetFile(ManifestPath(), c.manifest);
        cdn.SetFile(SigPath(), c.sig);
        auto op = p->UpdatePackageManifestAsync("1.0.0", 60);
        ASSERT_TRUE(Wait(op));
        EXPECT_EQ(op->Status() == AssetOperationStatus::Succeed, c.ok) << op->Error();
        if (!c.ok) {
            EXPECT_FALSE(op->Error().empty());
        }
    }
}

TEST_F(ManifestFixture, RejectedManifestLeavesTheVerifiedOneActive) {
    auto p = Updated("1.0.0");
    ASSERT_EQ(p->GetPackageVersion(), "1.0.0");
    std::string bad = Read(ManifestPath());
    // The damaged file still stands for version 1.0.0. The request therefore matches the active
    // version, and must fail on the content instead of being answered from what is already loaded.
    bad[bad.size() / 2] ^= 1;
    cdn.SetFile(ManifestPath(), bad);
    auto op = p->UpdatePackageManifestAsync("1.0.0", 60);
    ASSERT_TRUE(Wait(op));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
    EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
    ASSERT_NE(p->ActiveManifest(), nullptr);
}

TEST_F(ManifestFixture, ManifestOfAnotherVersionIsRejected) {
    // The server answers the 1.0.0 request with a validly signed manifest of 2.0.0.
    Build("2.0.0", {{"Qel.Common.dll", "v2"}});
    // The signature is valid for the served text, so the signature check cannot reject it. Only
    // comparing the version inside the manifest with the one asked for can, and the error names
    // the version found.
    auto p = InitHost("1.0.0");
    cdn.SetFile(ManifestPath(), Read("/android/2.0.0/MainPkg_2.0.0.json"));
    cdn.SetFile(SigPath(), Read("/android/2.0.0/MainPkg_2.0.0.json.sig"));
    auto op = p->UpdatePackageManifestAsync("1.0.0", 60);
    ASSERT_TRUE(Wait(op));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(op->Error().find("2.0.0"), std::string::npos) << op->Error();
}

TEST_F(ManifestFixture, MissingPublicKeyFailsInitialisationWithTheFix) {
    // The key has to be gone before InitializeAsync, which is the step that must report it. The
    // error gives its path below the resource root, so the reader knows which file to supply.
    fs::remove(ResRoot() / "Keys" / "package.pub");
    auto p = AssetSystem::GetOrCreatePackage(package);
    auto op = p->InitializeAsync(InitializeParameters::Host(std::make_shared<Remote>(VersionUrl("1.0.0"),
                                                                                    VersionUrl("1.0.0"))));
    ASSERT_TRUE(Wait(op));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(op->Error().find("Keys/package.pub"), std::string::npos) << op->Error();
}

}  // namespace
