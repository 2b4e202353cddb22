#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Result.h"

namespace plat {

// How the files of an input folder are grouped into bundles.
enum class BundleGrouping {
    Folder,  // each top-level folder is one bundle "<folder>.bundle"; each top-level file its own bundle
    File,    // each file its own bundle ("a/b.txt" -> "a_b.txt.bundle")
};

struct PackageBuildOptions {
    std::filesystem::path input;    // folder of assets; asset name = path relative to it, '/'-separated
    std::filesystem::path outRoot;  // files go to <outRoot>/<platform>/<version>/
    std::string platform = "android";
    std::string version;
    std::string package = "MainPkg";
    std::string privateKeyPem;
    BundleGrouping grouping = BundleGrouping::Folder;
    std::set<std::string> objectAssets;  // asset names typed "object"; others by extension, else "text"
    bool replace = false;                // allow writing over an existing version folder
};

struct PackageBuildResult {
    PackageManifest manifest;
    std::filesystem::path versionFolder;
};

// Builds bundles, manifest, signature and version file (written last, so a half-built
// folder never advertises its version).
Result<PackageBuildResult> BuildPackage(const PackageBuildOptions& options);

// Checks a published version folder: version file, signature over the manifest, manifest
// fields, each bundle's size, SHA-256 and entries. Returns one line per problem; empty = good.
std::vector<std::string> VerifyPackage(const std::filesystem::path& root, const std::string& platform,
                                       const std::string& version, const std::string& package,
                                       const std::string& publicKeyPem);

// Type an asset gets from its name when it is not listed as an object.
PackageAssetType AssetTypeFromName(const std::string& assetName);

}  // namespace plat
