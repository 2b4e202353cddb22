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
    std::string manifestSha256;          // named by the version file
    // Set when the build replaced a version that was already built: the SHA-256 of the
    // manifest it replaced (equal to manifestSha256 when nothing changed).
    std::string replacedManifestSha256;
};

// One asset of a bundle to write: read from `file` when it is set, else `bytes`.
struct PackageAssetSource {
    std::string name;
    PackageAssetType type = PackageAssetType::Text;
    std::filesystem::path file;
    std::string bytes;
};

// One bundle to write: its file name and its assets, in the order they are stored.
struct PackageBundleSource {
    std::string name;
    std::vector<PackageAssetSource> assets;
};

// Builds bundles, manifest, signature and version file (written last, so a half-built
// folder never advertises its version): CollectBundles, then WriteVersionFolder.
Result<PackageBuildResult> BuildPackage(const PackageBuildOptions& options);

// Groups the files of `options.input` into bundles, sorted by bundle and asset name so
// that a build never depends on directory order. Reads no file contents.
Result<std::vector<PackageBundleSource>> CollectBundles(const PackageBuildOptions& options);

// Writes `bundles` as version `options.version` of `options.package` under
// <outRoot>/<platform>/<version>/: the zip bundles, the manifest (bundles in the given
// order), its signature and last the version file. Uses outRoot, platform, version,
// package, privateKeyPem and replace; the other fields are ignored. A failure in a
// folder it created removes the folder, so no half version is left behind.
Result<PackageBuildResult> WriteVersionFolder(const PackageBuildOptions& options,
                                              const std::vector<PackageBundleSource>& bundles);

// Checks a published version folder: version file, signature over the manifest, manifest
// fields, each bundle's size, SHA-256 and entries. Returns one line per problem; empty = good.
std::vector<std::string> VerifyPackage(const std::filesystem::path& root, const std::string& platform,
                                       const std::string& version, const std::string& package,
                                       const std::string& publicKeyPem);

// Type an asset gets from its name when it is not listed as an object.
PackageAssetType AssetTypeFromName(const std::string& assetName);

}  // namespace plat
