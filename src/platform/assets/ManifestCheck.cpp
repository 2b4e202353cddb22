#include "platform/assets/ManifestCheck.h"

#include <fmt/format.h>

#include "platform/core/Text.h"

namespace plat {

Result<PackageManifestView> VerifyManifest(const std::string& manifestBytes, const std::string& signature,
                                           const std::string& publicKeyPem, const std::string& packageName,
                                           const std::string& version, const std::string& origin) {
    using R = Result<PackageManifestView>;
    if (auto st = Ed25519::Verify(publicKeyPem, manifestBytes, signature); !st)
        return R::Fail(fmt::format("the manifest from {} failed its signature check ({}) — the server holds a "
                                   "manifest not signed with this app's key; republish the package",
                                   origin, st.error()));
    auto m = PackageManifest::Parse(manifestBytes);
    if (!m)
        return R::Fail(fmt::format("the manifest from {} is malformed: {} — republish the package", origin,
                                   m.error()));
    if (m->package != packageName || m->version != version)
        return R::Fail(fmt::format("the manifest from {} is for {} {} where {} {} was asked for — check the "
                                   "server's layout",
                                   origin, m->package, m->version, packageName, version));
    PackageManifestView v;
    v.package = m->package;
    v.version = m->version;
    for (auto& b : m->bundles) {
        // Bundle names become cache file names: one safe part, never a path.
        if (!IsSafeFileName(b.name))
            return R::Fail(fmt::format("the manifest from {} names an unsafe bundle file \"{}\"", origin, b.name));
        BundleInfo bi;
        bi.name = b.name;
        bi.size = b.size;
        bi.sha256 = Lower(b.sha256);
        for (auto& a : b.assets)
            bi.assets.emplace_back(a.name, a.type == PackageAssetType::Object ? AssetType::Object : AssetType::Text);
        v.bundles.push_back(std::move(bi));
    }
    v.sha256 = Sha256Hex(manifestBytes);
    v.bytes = manifestBytes;
    v.signature = signature;
    return v;
}

Result<std::string> CheckVersionText(const std::string& body) { return ParseVersionFile(body); }

}  // namespace plat
