#pragma once
// A package built with the real qelpkg tool, served by the loopback test CDN, and an
// engine stepped until asset operations end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/assets/AssetSystem.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/net/WebRequest.h"
#include "support/TestCdn.h"

namespace assettest {

namespace fs = std::filesystem;

struct Remote : plat::IRemoteServices {
    std::string main, fallback;
    Remote(std::string m, std::string f) : main(std::move(m)), fallback(std::move(f)) {}
    std::string GetMainUrl(const std::string& file) override { return main + "/" + file; }
    std::string GetFallbackUrl(const std::string& file) override { return fallback + "/" + file; }
};

inline int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }
inline std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string Pseudo(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        s[i] = char(x);
    }
    return s;
}

class PackageFixture : public ::testing::Test {
protected:
    qeltest::TempDir tmp;
    std::unique_ptr<plat::Engine> engine;
    qeltest::TestCdn cdn;
    std::string package = "MainPkg";

    fs::path Dir() const { return tmp.path(); }
    fs::path KeyDir() const { return Dir() / "keys"; }
    fs::path CdnRoot() const { return Dir() / "cdn"; }
    fs::path ResRoot() const { return Dir() / "res"; }
    fs::path VersionDir(const std::string& v) const { return CdnRoot() / "android" / v; }
    std::string VersionUrl(const std::string& v) const { return cdn.BaseUrl() + "/android/" + v; }

    void SetUp() override {
        engine = std::make_unique<plat::Engine>();
        plat::Application::Reset();
        plat::Application::SetPersistentDataPath(Dir() / "persist");
        plat::Resources::SetRoot(ResRoot());
        plat::WebRequests::SetTimeoutScale(1);
        plat::AssetSystem::Initialize();
        ASSERT_EQ(Shell(std::string(QELPKG_PATH) + " keygen --out " + Q(KeyDir())), 0);
        InstallKey(KeyDir() / "package.pub");
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(CdnRoot());
    }
    void TearDown() override {
        plat::AssetSystem::Destroy();
        plat::WebRequests::SetTimeoutScale(1);
        cdn.Stop();
        engine.reset();
    }

    void InstallKey(const fs::path& pub) {
        fs::create_directories(ResRoot() / "Keys");
        fs::copy_file(pub, ResRoot() / "Keys" / "package.pub", fs::copy_options::overwrite_existing);
    }

    // Builds `assets` (name -> bytes) as version `v` under the CDN root.
    void Build(const std::string& v, const std::map<std::string, std::string>& assets,
               const fs::path& key = {}) {
        fs::path in = Dir() / ("in-" + v);
        fs::remove_all(in);
        for (auto& [name, bytes] : assets) WriteBytes(in / name, bytes);
        std::string cmd = std::string(QELPKG_PATH) + " build --input " + Q(in) + " --out " + Q(CdnRoot()) +
                          " --platform android --version " + v + " --package " + package + " --key " +
                          Q(key.empty() ? KeyDir() / "package.key" : key);
        ASSERT_EQ(Shell(cmd), 0) << cmd;
    }

    plat::Json Manifest(const std::string& v) {
        auto bytes = plat::ReadFile(VersionDir(v) / (package + "_" + v + ".json"));
        EXPECT_TRUE(bytes.ok());
        return *plat::ParseJson(bytes.ok() ? *bytes : std::string("{}"));
    }

    // Steps frames until the operation ends (bounded).
    bool Wait(const std::shared_ptr<plat::AssetOperation>& op, int maxFrames = 3'000'000) {
        return engine->StepUntil([&] { return op->IsDone(); }, maxFrames, 0.001);
    }

    std::shared_ptr<plat::ResourcePackage> InitHost(std::shared_ptr<plat::IRemoteServices> remote) {
        auto p = plat::AssetSystem::GetOrCreatePackage(package);
        auto op = p->InitializeAsync(plat::InitializeParameters::Host(std::move(remote)));
        EXPECT_TRUE(Wait(op));
        EXPECT_EQ(op->Status(), plat::AssetOperationStatus::Succeed) << op->Error();
        return p;
    }
    std::shared_ptr<plat::ResourcePackage> InitHost(const std::string& v) {
        return InitHost(std::make_shared<Remote>(VersionUrl(v), VersionUrl(v)));
    }

    // Host package at version v with the manifest updated (version request included).
    std::shared_ptr<plat::ResourcePackage> Updated(const std::string& v) {
        auto p = InitHost(v);
        auto ver = p->RequestPackageVersionAsync(true, 60);
        EXPECT_TRUE(Wait(ver));
        EXPECT_EQ(ver->Status(), plat::AssetOperationStatus::Succeed) << ver->Error();
        auto m = p->UpdatePackageManifestAsync(ver->PackageVersion(), 60);
        EXPECT_TRUE(Wait(m));
        EXPECT_EQ(m->Status(), plat::AssetOperationStatus::Succeed) << m->Error();
        return p;
    }
};

}  // namespace assettest
