#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace plat {

// Server folders a package is published under.
inline constexpr const char* kPackagePlatforms[] = {"android", "ios", "webgl", "pc"};
bool IsKnownPlatform(std::string_view platform);

// A version text: 1..64 chars of [A-Za-z0-9._-], not made only of dots.
Status ValidateVersionText(std::string_view version);
// A version file: the version text on its first line and, since packages are rebuilt
// in place, the SHA-256 of that version's manifest on a second line
// "manifest-sha256 <64 hex>". A one-line file (older builds) names no hash.
struct VersionFile {
    std::string version;
    std::string manifestSha256;  // 64 lower-case hex characters, or empty
};
// Lines end in "\n" or "\r\n"; the last line break is optional.
Result<VersionFile> ParseVersionFileText(std::string_view body);
// The version text of a version file of either form.
Result<std::string> ParseVersionFile(std::string_view body);
// The two-line form, with a final line break.
std::string VersionFileText(std::string_view version, std::string_view manifestSha256);

// A package name: 1..64 chars of [A-Za-z0-9._-], not starting with '.'.
Status ValidatePackageName(std::string_view name);

// Names that stay inside their folder. A safe part is 1..255 bytes, not "." or "..", with
// no '/', '\\', ':', control character (C0, DEL, C1, U+2028/9) or invalid/overlong UTF-8.
bool IsSafeFileName(std::string_view name);   // one safe part (bundles, files on the server)
bool IsSafeAssetName(std::string_view name);  // safe parts joined by single '/', at most 1024 bytes

std::string VersionFileName(std::string_view package);                            // "<P>.version"
std::string ManifestFileName(std::string_view package, std::string_view version); // "<P>_<V>.json"
std::string SignatureFileName(std::string_view package, std::string_view version);// "<P>_<V>.json.sig"

enum class PackageAssetType { Text, Object, Image, Audio };
const char* PackageAssetTypeName(PackageAssetType type);  // "text", "object", "image", "audio"
Result<PackageAssetType> ParsePackageAssetType(std::string_view name);

struct PackageAsset {
    std::string name;
    PackageAssetType type = PackageAssetType::Text;
};

struct PackageBundle {
    std::string name;     // file name of the zip, e.g. "scripts.bundle"
    int64_t size = 0;     // bytes of the zip file
    std::string sha256;   // 64 lower-case hex chars of the zip file
    std::vector<PackageAsset> assets;
};

// {"package": "...", "version": "...", "bundles": [{"name", "size", "sha256",
//  "assets": [{"name", "type"}]}]}. Asset names are unique across the package.
struct PackageManifest {
    std::string package;
    std::string version;
    std::vector<PackageBundle> bundles;

    // Strict: every field present with its type, every name safe, no duplicates.
    static Result<PackageManifest> Parse(std::string_view bytes);
    // Canonical bytes (stable key order, two-space indent, trailing "\n").
    std::string Serialize() const;

    const PackageBundle* FindBundle(std::string_view bundleName) const;
    // The bundle holding the asset, or null.
    const PackageBundle* FindBundleOfAsset(std::string_view assetName) const;
};

}  // namespace plat
