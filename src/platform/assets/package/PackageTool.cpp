/*
 * Turns a folder of assets into a signed version folder and checks such a folder again later. A
 * build runs in two stages: CollectBundles walks the input and records names, types and paths, and
 * WriteVersionFolder reads the contents, zips, hashes, signs and writes them. The two stages share
 * only the options and the bundle list, so a caller can also pass its own list to the second one.
 * VerifyPackage walks the same chain from the reading side, from version file to manifest to
 * bundles to zip entries. Building stops at the first error, while verifying gathers problems in a
 * list.
 */
#include "platform/assets/package/PackageTool.h"

#include <algorithm>
#include <map>

#include "platform/assets/package/Bundle.h"
#include "platform/assets/package/Crypto.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

namespace plat {
namespace fs = std::filesystem;

namespace {

// Searching for '.' and '/' together keeps a dot in a folder name from counting: "a.b/c" stops at
// the slash and gives "", while "ui/Icon.PNG" gives ".png", dot included.
std::string LowerExt(const std::string& name) {
    auto dot = name.find_last_of("./");
    if (dot == std::string::npos || name[dot] == '/') return "";
    return Lower(name.substr(dot));
}

// Fields that name the version folder; checked before anything is read or written.
Status ValidateTarget(const PackageBuildOptions& o) {
    if (!IsKnownPlatform(o.platform))
        return Status::Fail("unknown platform \"" + o.platform + "\" (use android, ios, webgl or pc)");
    if (auto st = ValidateVersionText(o.version); !st) return st;
    return ValidatePackageName(o.package);
}

}  // namespace

// Never returns Object; that type comes only from objectAssets in CollectBundles. An unknown or
// absent extension falls through to Text.
PackageAssetType AssetTypeFromName(const std::string& assetName) {
    std::string ext = LowerExt(assetName);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return PackageAssetType::Image;
    if (ext == ".wav" || ext == ".ogg" || ext == ".mp3") return PackageAssetType::Audio;
    return PackageAssetType::Text;
}

Result<PackageBuildResult> BuildPackage(const PackageBuildOptions& o) {
    using R = Result<PackageBuildResult>;
    std::error_code ec;
    // The error_code overload returns false on failure too, so an unreadable path gets this same
    // message instead of an exception.
    if (!fs::is_directory(o.input, ec)) return R::Fail("input folder " + o.input.string() + " does not exist");
    if (auto st = ValidateTarget(o); !st) return R::Fail(st.error());
    {
        // An output inside the input would be packaged into the next build.
        auto in = fs::weakly_canonical(o.input, ec), out = fs::weakly_canonical(o.outRoot, ec);
        // Compares whole path components, not characters. With input /w/assets, output
        // /w/assets/out uses up every input component and is refused, as is /w/assets itself, but
        // /w/assets2 differs in its last component and passes. The paths are made canonical first
        // so that ".." and links do not hide the overlap, and the output need not exist yet.
        auto [a, b] = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
        if (a == in.end()) return R::Fail("output root " + o.outRoot.string() + " lies inside the input folder; choose a folder outside it");
    }
    // Collecting comes before any writing, so a bad input name or type fails with the output root
    // untouched.
    auto bundles = CollectBundles(o);
    if (!bundles) return R::Fail(bundles.error());
    return WriteVersionFolder(o, *bundles);
}

Result<std::vector<PackageBundleSource>> CollectBundles(const PackageBuildOptions& o) {
    using R = Result<std::vector<PackageBundleSource>>;
    std::error_code ec;
    // Keyed by bundle file name, and a std::map iterates in key order, which is what puts the
    // bundles in a fixed order at the end.
    std::map<std::string, PackageBundleSource> groups;
    std::set<std::string> seenObjects;
    fs::recursive_directory_iterator it(o.input, ec), end;
    if (ec) return R::Fail("cannot list " + o.input.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return R::Fail("cannot list " + o.input.string() + ": " + ec.message());
        const fs::path& p = it->path();
        // generic_string gives '/' separators on every platform; the asset name check, the
        // grouping below and lookups in objectAssets rely on that.
        std::string rel = fs::relative(p, o.input, ec).generic_string();
        // Hidden files (editor and VCS droppings) are never part of a package.
        std::string leaf = p.filename().string();
        // This test comes before the link and file type checks, so a hidden link is skipped rather
        // than refused.
        if (!leaf.empty() && leaf[0] == '.') {
            // Without this the walk would enter ".git" and package ".git/config", whose own leaf
            // name does not start with a dot.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // symlink_status does not follow the link; plain status would report the target's type and
        // the link would go unnoticed.
        auto status = it->symlink_status(ec);
        if (fs::is_symlink(status)) return R::Fail("input " + rel + " is a symbolic link; copy the file in instead");
        // Folders add nothing themselves, the iterator descends into them, so an empty folder
        // leaves no trace in the package.
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) return R::Fail("input " + rel + " is not a regular file");
        if (!IsSafeAssetName(rel))
            return R::Fail("input file name \"" + rel + "\" is not a safe asset name (control characters, '\\' or ':')");
        std::string bundle;
        auto slash = rel.find('/');
        // With Folder grouping "ui/icons/a.png" goes to "ui.bundle", as only the first component
        // counts. A top-level "readme.txt" has no slash and takes the other branch, giving
        // "readme.txt.bundle".
        if (o.grouping == BundleGrouping::Folder && slash != std::string::npos) {
            bundle = rel.substr(0, slash) + ".bundle";
        } else {
            bundle = rel;
            std::replace(bundle.begin(), bundle.end(), '/', '_');
            bundle += ".bundle";
        }
        // A valid asset name can still give too long a bundle name: a 250-byte top-level file name
        // plus ".bundle" is 257 bytes, over the limit of 255. Joining nested folders with '_' gets
        // there sooner.
        if (!IsSafeFileName(bundle)) return R::Fail("bundle name \"" + bundle + "\" made from " + rel + " is too long");
        // Files that map to the same bundle name share one group: with File grouping "a/b.txt" and
        // "a_b.txt" both land in "a_b.txt.bundle", each under its own asset name.
        auto& g = groups[bundle];
        g.name = bundle;
        PackageAssetType type = o.objectAssets.count(rel) ? PackageAssetType::Object : AssetTypeFromName(rel);
        g.assets.push_back({rel, type, p, {}});
        if (o.objectAssets.count(rel)) seenObjects.insert(rel);
    }
    if (groups.empty()) return R::Fail("input folder " + o.input.string() + " holds no files");
    // Catches a misspelt object name, which would otherwise leave the real file typed by its
    // extension. A hidden file counts as absent here because the walk skipped it.
    for (const auto& name : o.objectAssets)
        if (!seenObjects.count(name)) return R::Fail("object asset \"" + name + "\" is not in the input folder");

    std::vector<PackageBundleSource> bundles;
    for (auto& [name, g] : groups) {
        std::sort(g.assets.begin(), g.assets.end(),
                  [](const PackageAssetSource& a, const PackageAssetSource& b) { return a.name < b.name; });
        bundles.push_back(std::move(g));
    }
    return bundles;
}

Result<PackageBuildResult> WriteVersionFolder(const PackageBuildOptions& o,
                                              const std::vector<PackageBundleSource>& bundles) {
    using R = Result<PackageBuildResult>;
    std::error_code ec;
    // The folder's name comes from these fields; a caller other than BuildPackage may not have checked them.
    if (auto st = ValidateTarget(o); !st) return R::Fail(st.error());
    // A key that cannot sign must fail before anything is written.
    if (auto probe = Ed25519::Sign(o.privateKeyPem, ""); !probe) return R::Fail("cannot sign with the key: " + probe.error());

    fs::path folder = o.outRoot / o.platform / o.version;
    std::string manifestName = ManifestFileName(o.package, o.version);
    // Existence is judged by this package's manifest, not by the folder, so another package can be
    // added to the same version folder without the replace option.
    if (fs::exists(folder / manifestName, ec) && !o.replace)
        return R::Fail("version " + o.version + " already exists in " + folder.string() +
                       "; build a new version or pass --force to replace it");
    std::string replacedSha;
    // Must be read before the new manifest overwrites it. Stays empty when there is no readable
    // old manifest.
    if (auto old = ReadFile(folder / manifestName)) replacedSha = Sha256Hex(*old);
    // Has to be asked before create_directories, after which the answer would always be that the
    // folder exists.
    bool created = !fs::exists(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return R::Fail("cannot create " + folder.string() + ": " + ec.message());
    // A failed build of a new version removes what it wrote, so no half version is left.
    struct Cleanup {
        fs::path folder;
        // True only when this call made the folder, so a failed replacement does not delete a
        // version that was there before.
        bool active;
        ~Cleanup() {
            // The error_code overload keeps remove_all from throwing filesystem errors out of a
            // destructor.
            std::error_code e;
            if (active) fs::remove_all(folder, e);
        }
    } cleanup{folder, created};

    PackageManifest m;
    m.package = o.package;
    m.version = o.version;
    for (const auto& source : bundles) {
        if (!IsSafeFileName(source.name)) return R::Fail("bundle name \"" + source.name + "\" is not a safe file name");
        BundleWriter w;
        PackageBundle b;
        b.name = source.name;
        for (const auto& asset : source.assets) {
            std::string bytes = asset.bytes;
            if (!asset.file.empty()) {
                auto read = ReadFile(asset.file);
                if (!read) return R::Fail(read.error());
                bytes = std::move(*read);
            }
            if (auto st = w.Add(asset.name, std::move(bytes)); !st) return R::Fail(st.error());
            b.assets.push_back({asset.name, asset.type});
        }
        auto zip = w.ToBytes();
        if (!zip) return R::Fail("bundle " + source.name + ": " + zip.error());
        // Size and hash are taken from the same bytes in memory that are then written to disk.
        b.size = static_cast<int64_t>(zip->size());
        b.sha256 = Sha256Hex(*zip);
        if (auto st = WriteFileAtomic(folder / source.name, *zip); !st) return R::Fail(st.error());
        m.bundles.push_back(std::move(b));
    }

    // Serialized once: these exact bytes are parsed, signed, written and hashed, so the signature
    // and the version file both refer to what is on disk.
    std::string manifestBytes = m.Serialize();
    // The client parses strictly; never publish something it would refuse.
    if (auto check = PackageManifest::Parse(manifestBytes); !check) return R::Fail("built manifest is invalid: " + check.error());
    auto sig = Ed25519::Sign(o.privateKeyPem, manifestBytes);
    if (!sig) return R::Fail("cannot sign the manifest: " + sig.error());
    if (auto st = WriteFileAtomic(folder / manifestName, manifestBytes); !st) return R::Fail(st.error());
    if (auto st = WriteFileAtomic(folder / SignatureFileName(o.package, o.version), *sig); !st) return R::Fail(st.error());
    // The version file names the manifest, so a device holding an earlier build of
    // this version sees that it changed.
    std::string manifestSha = Sha256Hex(manifestBytes);
    if (auto st = WriteFileAtomic(folder / VersionFileName(o.package), VersionFileText(o.version, manifestSha)); !st)
        return R::Fail(st.error());
    // Every return above this line still triggers the cleanup, so this must stay after the last
    // write.
    cleanup.active = false;
    return PackageBuildResult{std::move(m), folder, std::move(manifestSha), std::move(replacedSha)};
}

std::vector<std::string> VerifyPackage(const fs::path& root, const std::string& platform, const std::string& version,
                                       const std::string& package, const std::string& publicKeyPem) {
    std::vector<std::string> problems;
    if (!IsKnownPlatform(platform)) problems.push_back("unknown platform \"" + platform + "\"");
    if (auto st = ValidateVersionText(version); !st) problems.push_back(st.error());
    if (auto st = ValidatePackageName(package); !st) problems.push_back(st.error());
    // The three fields become parts of paths, so nothing on disk is touched while one of them is
    // invalid.
    if (!problems.empty()) return problems;

    fs::path folder = root / platform / version;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {"version folder " + folder.string() + " does not exist"};

    // Stays empty when the version file is unreadable, malformed, for another version or names no
    // hash; the manifest hash comparison below is then skipped.
    std::string namedSha;
    auto versionBody = ReadFile(folder / VersionFileName(package));
    if (!versionBody) {
        problems.push_back("version file: " + versionBody.error());
    } else if (auto v = ParseVersionFileText(*versionBody); !v) {
        problems.push_back(VersionFileName(package) + ": " + v.error());
    } else if (v->version != version) {
        problems.push_back(VersionFileName(package) + " says \"" + v->version + "\", expected \"" + version + "\"");
    } else {
        namedSha = v->manifestSha256;
    }

    std::string manifestName = ManifestFileName(package, version);
    auto bytes = ReadFile(folder / manifestName);
    if (!bytes) {
        problems.push_back("manifest: " + bytes.error());
        return problems;
    }
    if (!namedSha.empty() && Sha256Hex(*bytes) != namedSha)
        problems.push_back(VersionFileName(package) + " names manifest SHA-256 " + namedSha + ", but " + manifestName +
                           " has " + Sha256Hex(*bytes) + " — build the version again");
    // The signature is checked over the raw file bytes, not a re-serialized manifest. A failure is
    // recorded and the checks go on, so one run can also report damaged bundles.
    auto sig = ReadFile(folder / SignatureFileName(package, version));
    if (!sig)
        problems.push_back("signature: " + sig.error());
    else if (auto st = Ed25519::Verify(publicKeyPem, *bytes, *sig); !st)
        problems.push_back(SignatureFileName(package, version) + ": " + st.error());

    auto m = PackageManifest::Parse(*bytes);
    if (!m) {
        problems.push_back(manifestName + ": " + m.error());
        return problems;
    }
    // A manifest copied from another version or package with its signature still verifies, so its
    // own fields must match what was asked for.
    if (m->package != package) problems.push_back(manifestName + " names package \"" + m->package + "\"");
    if (m->version != version) problems.push_back(manifestName + " names version \"" + m->version + "\"");

    // Checks run from cheap to costly, and the first failure of size, hash or opening moves on to
    // the next bundle, so a truncated zip is reported once, not again for its hash.
    for (const auto& b : m->bundles) {
        fs::path p = folder / b.name;
        auto size = fs::file_size(p, ec);
        if (ec) {
            problems.push_back("bundle " + b.name + " is missing");
            continue;
        }
        if (static_cast<int64_t>(size) != b.size) {
            problems.push_back(Format("bundle {0} is {1} bytes, the manifest says {2}", b.name, size, b.size));
            continue;
        }
        auto hash = Sha256File(p);
        if (!hash) {
            problems.push_back(hash.error());
            continue;
        }
        if (*hash != b.sha256) {
            problems.push_back("bundle " + b.name + " has SHA-256 " + *hash + ", the manifest says " + b.sha256);
            continue;
        }
        auto reader = BundleReader::OpenFile(p);
        if (!reader) {
            problems.push_back(reader.error());
            continue;
        }
        // A matching hash only proves the zip is the one the manifest names, so its entries are
        // compared with the asset list in both directions: listed but absent, then present but
        // unlisted.
        for (const auto& a : b.assets)
            if (!(*reader)->Contains(a.name)) problems.push_back("bundle " + b.name + " lacks asset " + a.name);
        for (const auto& e : (*reader)->Entries()) {
            bool listed = std::any_of(b.assets.begin(), b.assets.end(), [&](const PackageAsset& a) { return a.name == e.name; });
            if (!listed) problems.push_back("bundle " + b.name + " holds " + e.name + ", which the manifest does not list");
        }
    }
    return problems;
}

}  // namespace plat
