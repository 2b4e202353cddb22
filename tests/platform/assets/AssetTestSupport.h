/*
 * Lets a test build package versions on disk, serve them and bring a package up to one of them.
 * Everything lives in one temporary folder: Build writes versions below the folder the CDN serves,
 * and the public key goes below the resource root. SetUp makes the key pair whose private half
 * Build uses by default, so a version has to be built before Updated asks for it. Updated goes
 * through InitHost, the version request and the manifest update in that order, stepping frames
 * until each has ended.
 */
#pragma once
// A package built with the real package library (bundles, manifest, Ed25519), served by the loopback test CDN, and an
// engine stepped until asset operations end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/net/WebRequest.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"
#include "support/Globals.h"
#include "support/PackagePublisher.h"

namespace assettest {

namespace fs = std::filesystem;

// The addresses are bases without a closing slash, since one is added here: base "x/android/1.0.1"
// and file "main.bundle" give "x/android/1.0.1/main.bundle".
struct Remote : plat::IRemoteServices {
    std::string main, fallback;
    Remote(std::string m, std::string f) : main(std::move(m)), fallback(std::move(f)) {}
    std::string GetMainUrl(const std::string& file) override { return main + "/" + file; }
    std::string GetFallbackUrl(const std::string& file) override { return fallback + "/" + file; }
};

// Makes missing parent folders and replaces an existing file. Binary mode keeps line ends from
// being translated, so sizes and hashes match the given bytes.
inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Repeatable filler: the same length and seed give the same bytes on each run, so a test can
// compute the expected content again.
inline std::string Pseudo(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The added one keeps seed 0 from giving a zero state, which the shifts and xors below could
    // never leave.
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        s[i] = char(x);
    }
    return s;
}

class PackageFixture : public ::testing::Test {
protected:
    // Declared before the server, so it is destroyed after it and the folder outlasts whatever
    // serves from it.
    qeltest::TempDir tmp;
    std::unique_ptr<plat::Engine> engine;
    qeltest::TestCdn cdn;
    std::string package = "MainPkg";
    plat::Ed25519KeyPair key;

    fs::path Dir() const { return tmp.path(); }
    fs::path CdnRoot() const { return Dir() / "cdn"; }
    fs::path ResRoot() const { return Dir() / "res"; }
    // This path, VersionUrl and the folder in Build must keep the same "android/<version>" shape,
    // or the server would not find what was built.
    fs::path VersionDir(const std::string& v) const { return CdnRoot() / "android" / v; }
    std::string VersionUrl(const std::string& v) const { return cdn.BaseUrl() + "/android/" + v; }

    void SetUp() override {
        // Comes before the paths are set, as a reset after them could undo them.
        qeltest::ResetGlobals();
        engine = std::make_unique<plat::Engine>();
        plat::Application::SetPersistentDataPath(Dir() / "persist");
        plat::Resources::SetRoot(ResRoot());
        plat::AssetSystem::Initialize();
        auto keys = plat::Ed25519::GenerateKeyPair();
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(keys.ok()) << keys.error();
        key = *keys;
        InstallKey(key.publicKeyPem);
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(CdnRoot());
    }
    void TearDown() override {
        plat::AssetSystem::Destroy();
        // The scale is shared by the whole process, so a test that shortened its timeouts must not
        // pass that on.
        plat::WebRequests::SetTimeoutScale(1);
        cdn.Stop();
        engine.reset();
    }

    // Can be called again from a test to replace the key that SetUp installed.
    void InstallKey(const std::string& pem) { WriteBytes(ResRoot() / "Keys" / "package.pub", pem); }

    // Builds `assets` (name -> bytes) as version `v` under `root` (default: the CDN
    // root): one bundle per top-level folder ("<folder>.bundle"), top-level files in
    // "main.bundle"; names that end in ".json" under "objects/" are object assets.
    void Build(const std::string& v, const std::map<std::string, std::string>& assets,
               const std::string& privateKeyPem = {}, fs::path root = {}) {
        fs::path dir = (root.empty() ? CdnRoot() : root) / "android" / v;
        std::map<std::string, plat::PackageBundleSource> bundles;
        for (auto& [name, bytes] : assets) {
            auto slash = name.find('/');
            // For example "ui/a.txt" and "ui/x/b.txt" both go to "ui.bundle", while "game_entry"
            // has no slash and goes to "main.bundle".
            std::string bundle = (slash == std::string::npos ? "main" : name.substr(0, slash)) + ".bundle";
            // Only the prefix is tested, so whatever lies under "objects/" is an object asset
            // regardless of its ending, and so is the top-level "game_entry".
            bool object = name.rfind("objects/", 0) == 0 || name == "game_entry";
            bundles[bundle].name = bundle;
            bundles[bundle].assets.push_back(
                {name, object ? plat::PackageAssetType::Object : plat::PackageAssetType::Text, {}, bytes});
        }
        std::vector<plat::PackageBundleSource> sources;
        for (auto& [name, b] : bundles) sources.push_back(std::move(b));
        // Passing another private key yields a package that does not match the installed public
        // key; an empty one means the fixture's own.
        auto st = qeltest::PublishPackage(dir, package, v, sources,
                                          privateKeyPem.empty() ? key.privateKeyPem : privateKeyPem);
        // A failing ASSERT returns from Build only, so the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(st) << st.error();
    }

    // Reads from the CDN root, so it does not find versions built under another root. A missing
    // file is recorded as a failure and gives an empty object.
    plat::Json Manifest(const std::string& v) {
        auto bytes = plat::ReadFile(VersionDir(v) / (package + "_" + v + ".json"));
        EXPECT_TRUE(bytes.ok());
        return *plat::ParseJson(bytes.ok() ? *bytes : std::string("{}"));
    }

    // Steps frames until the operation ends (bounded).
    bool Wait(const std::shared_ptr<plat::AssetOperation>& op) {
        // True means only that the operation ended, which includes failing, so callers check the
        // status as well.
        return qeltest::StepUntil(*engine, [&] { return op->IsDone(); }, {.frameSeconds = 0.001});
    }

    std::shared_ptr<plat::ResourcePackage> InitHost(std::shared_ptr<plat::IRemoteServices> remote) {
        auto p = plat::AssetSystem::GetOrCreatePackage(package);
        auto op = p->InitializeAsync(plat::InitializeParameters::Host(std::move(remote)));
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one.
        EXPECT_TRUE(Wait(op));
        EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Succeed) << op->Error();
        return p;
    }
    std::shared_ptr<plat::ResourcePackage> InitHost(const std::string& v) {
        // Both addresses are the same folder, so a fault set on a file there meets the fallback
        // too.
        return InitHost(std::make_shared<Remote>(VersionUrl(v), VersionUrl(v)));
    }

    // Host package at version v with the manifest updated (version request included).
    std::shared_ptr<plat::ResourcePackage> Updated(const std::string& v) {
        auto p = InitHost(v);
        auto ver = p->RequestPackageVersionAsync(true, 60);
        EXPECT_TRUE(Wait(ver));
        EXPECT_EQ(ver->Status(), plat::AssetOperationStatus::Succeed) << ver->Error();
        // Asks for the version the server reported, not for v, so the answer to the version
        // request is really used.
        auto m = p->UpdatePackageManifestAsync(ver->PackageVersion(), 60);
        EXPECT_TRUE(Wait(m));
        EXPECT_EQ(m->Status(), plat::AssetOperationStatus::Succeed) << m->Error();
        return p;
    }
};

}  // namespace assettest
