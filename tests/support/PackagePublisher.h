#pragma once
// Publishes a resource package for a test with the package tool's own writer
// (PackageTool's WriteVersionFolder): the zip bundles, the manifest, its signature
// and last the version file, byte for byte what `qelpkg build` serves.
//
//   auto st = qeltest::PublishPackage(cdnRoot / "android" / "1.0.1", "MainPkg", "1.0.1",
//                                     qeltest::TextBundles({{"a.bundle", {{"a.txt", "x"}}}}), key.privateKeyPem);
//   ASSERT_TRUE(st) << st.error();
//
// `folder` may be any folder (a CDN's <platform>/<version>, or the app's built-in
// copy): the version is written in a temporary folder, then its files are copied
// over, replacing files of the same name and leaving others. Main thread; a failure
// names what failed, and a failure before the copy leaves `folder` untouched.
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/assets/package/PackageTool.h"
#include "platform/core/Result.h"
#include "support/TempDir.h"

namespace qeltest {

// bundle file name -> asset name -> bytes, every asset of text type.
using BundleContents = std::map<std::string, std::map<std::string, std::string>>;

inline std::vector<plat::PackageBundleSource> TextBundles(const BundleContents& contents) {
    std::vector<plat::PackageBundleSource> out;
    for (const auto& [bundle, assets] : contents) {
        plat::PackageBundleSource b{bundle, {}};
        for (const auto& [name, bytes] : assets) b.assets.push_back({name, plat::PackageAssetType::Text, {}, bytes});
        out.push_back(std::move(b));
    }
    return out;
}

inline plat::Status PublishPackage(const std::filesystem::path& folder, const std::string& package,
                                   const std::string& version, const std::vector<plat::PackageBundleSource>& bundles,
                                   const std::string& privateKeyPem) {
    namespace fs = std::filesystem;
    TempDir work;
    if (work.path().empty()) return plat::Status::Fail("cannot make a temporary folder to build the package in");
    plat::PackageBuildOptions o;
    o.outRoot = work.path();
    o.package = package;
    o.version = version;
    o.privateKeyPem = privateKeyPem;
    auto built = plat::WriteVersionFolder(o, bundles);
    if (!built) return plat::Status::Fail("building " + package + " " + version + ": " + built.error());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return plat::Status::Fail("cannot create " + folder.string() + ": " + ec.message());
    // The version file goes last, as the tool writes it: a reader never sees a version
    // whose files are not all there.
    const std::string versionFile = plat::VersionFileName(package);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(built->versionFolder, ec))
        if (entry.path().filename() != versionFile) names.push_back(entry.path().filename().string());
    if (ec) return plat::Status::Fail("cannot list " + built->versionFolder.string() + ": " + ec.message());
    names.push_back(versionFile);
    for (const auto& name : names) {
        fs::copy_file(built->versionFolder / name, folder / name, fs::copy_options::overwrite_existing, ec);
        if (ec) return plat::Status::Fail("cannot copy " + name + " to " + folder.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace qeltest
