/*
 * Turns signed manifest bytes into a PackageManifestView, and keeps a plain-text index of that
 * view which can be read back without parsing the manifest. VerifyManifest is the full route:
 * signature, parse, identity, bundle names, then the copy into the view. WriteManifestIndex and
 * ReadManifestIndex are two halves of one format, so a change to fields or their order in one
 * needs the same change in the other. The index carries the SHA-256 of the manifest it was made
 * from, and the reader takes it only when the caller passes that same hash. The functions share no
 * state, and failures they detect come back as Result values.
 */
#include "platform/assets/ManifestCheck.h"

#include <fmt/format.h>

#include <charconv>
#include <future>
#include <string_view>

#include "platform/core/Text.h"

namespace plat {

// An early return still waits for the hash task, since the destructor of a std::async future
// blocks until its task ends; the captured reference to manifestBytes therefore stays valid. An
// empty version accepts whichever version the manifest names. The origin text is used only in
// messages.
Result<PackageManifestView> VerifyManifest(const std::string& manifestBytes, const std::string& signature,
                                           const std::string& publicKeyPem, const std::string& packageName,
                                           const std::string& version, const std::string& origin) {
    using R = Result<PackageManifestView>;
    // The hash that names these bytes is taken beside the check and the parse (megabytes
    // each); the bytes are parsed only once their signature has passed.
    auto sha = std::async(std::launch::async, [&manifestBytes] { return Sha256Hex(manifestBytes); });
    if (auto st = Ed25519::Verify(publicKeyPem, manifestBytes, signature); !st)
        return R::Fail(fmt::format("the manifest from {} failed its signature check ({}) — it was signed with "
                                   "another key than the one this app trusts",
                                   origin, st.error()));
    auto m = PackageManifest::Parse(manifestBytes);
    if (!m)
        return R::Fail(fmt::format("the manifest from {} is malformed: {} — republish the package", origin,
                                   m.error()));
    if (m->package != packageName || (!version.empty() && m->version != version))
        return R::Fail(fmt::format("the manifest from {} is for {} {} where {} {} was asked for — check the "
                                   "server's layout",
                                   origin, m->package, m->version, packageName,
                                   version.empty() ? std::string("(any version)") : version));
    // From here the parsed manifest is emptied by moves, so messages that need its package or
    // version must come earlier.
    PackageManifestView v;
    v.package = std::move(m->package);
    v.version = std::move(m->version);
    v.bundles.reserve(m->bundles.size());
    for (auto& b : m->bundles) {
        // Bundle names become cache file names: one safe part, never a path.
        if (!IsSafeFileName(b.name))
            return R::Fail(fmt::format("the manifest from {} names an unsafe bundle file \"{}\"", origin, b.name));
        BundleInfo& bi = v.bundles.emplace_back();
        bi.name = std::move(b.name);
        bi.size = b.size;
        bi.sha256 = std::move(b.sha256);  // lower case already
        bi.assets.reserve(b.assets.size());
        // Any parsed type other than Object becomes Text.
        for (auto& a : b.assets)
            bi.assets.emplace_back(std::move(a.name), a.type == PackageAssetType::Object ? AssetType::Object : AssetType::Text);
    }
    v.signature = signature;
    v.sha256 = sha.get();
    return v;
}

namespace {
// The line break belongs to the magic, so a first line ending in "10" does not pass for "1".
constexpr std::string_view kIndexMagic = "qel-manifest-index 1\n";

// Cuts the text up to `sep` off `s`; false when there is no `sep`.
bool Cut(std::string_view& s, char sep, std::string_view& out) {
    // On failure both s and out are left as they were. A last field has no separator after it, so
    // Cut cannot take it.
    size_t at = s.find(sep);
    if (at == std::string_view::npos) return false;
    out = s.substr(0, at);
    s.remove_prefix(at + 1);
    return true;
}

// The whole field must be a non-negative decimal number: "12x" stops early, "-3" is below zero,
// "+5" does not parse, and a value beyond int64_t gives an error code.
bool Number(std::string_view f, int64_t& out) {
    if (f.empty()) return false;
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
    return ec == std::errc() && p == f.data() + f.size() && out >= 0;
}
}  // namespace

// Names are safe file and asset names, which hold no tab and no line break.
std::string WriteManifestIndex(const PackageManifestView& m, const std::string& manifestSha256) {
    std::string out(kIndexMagic);
    out += manifestSha256 + "\n" + m.package + "\n" + m.version + "\n" + std::to_string(m.bundles.size()) + "\n";
    for (auto& b : m.bundles) {
        out += b.name;
        out += '\t';
        out += std::to_string(b.size);
        out += '\t';
        out += b.sha256;
        out += '\t';
        out += std::to_string(b.assets.size());
        for (auto& [name, type] : b.assets) {
            out += '\t';
            out += name;
            out += type == AssetType::Object ? "\to" : "\tt";
        }
        out += '\n';
    }
    // The right-hand side is computed before the append, so the hash covers everything written so
    // far. It adds 64 hex characters and a line break, the 65 bytes the reader cuts off.
    out += Sha256Hex(out) + "\n";
    return out;
}

Result<PackageManifestView> ReadManifestIndex(std::string_view index, const std::string& manifestSha256,
                                              const std::string& packageName) {
    using R = Result<PackageManifestView>;
    // The size test comes first so that the subtraction below cannot wrap. With 200 bytes, the
    // body is the first 135, the hash sits at 135 to 198 and the line break at 199.
    if (index.size() < 65 || index.back() != '\n') return R::Fail("the manifest index is cut short");
    std::string_view body = index.substr(0, index.size() - 65);
    if (Sha256Hex(body) != index.substr(index.size() - 65, 64)) return R::Fail("the manifest index is damaged");
    if (!body.starts_with(kIndexMagic)) return R::Fail("the manifest index is of another format");
    body.remove_prefix(kIndexMagic.size());
    std::string_view sha, package, version, count;
    if (!Cut(body, '\n', sha) || !Cut(body, '\n', package) || !Cut(body, '\n', version) || !Cut(body, '\n', count))
        return R::Fail("the manifest index is damaged");
    if (sha != manifestSha256) return R::Fail("the manifest index was made from another manifest");
    if (package != packageName || !ValidateVersionText(version))
        return R::Fail("the manifest index names another package or a bad version");
    int64_t n = 0;
    // A bundle line takes at least one byte, so a count above the bytes left cannot be true;
    // refusing it here bounds the reserve below.
    if (!Number(count, n) || n > int64_t(body.size())) return R::Fail("the manifest index is damaged");
    PackageManifestView v;
    v.package = std::string(package);
    v.version = std::string(version);
    v.sha256 = manifestSha256;
    v.bundles.reserve(size_t(n));
    auto bad = [](std::string_view what) { return R::Fail(fmt::format("the manifest index is damaged ({})", what)); };
    for (int64_t i = 0; i < n; ++i) {
        std::string_view line, f;
        if (!Cut(body, '\n', line)) return bad("line missing");
        BundleInfo b;
        int64_t assets = 0;
        if (!Cut(line, '\t', f) || !IsSafeFileName(f)) return bad("bundle name");
        b.name = std::string(f);
        if (!Cut(line, '\t', f) || !Number(f, b.size)) return bad("size");
        // Lower case is required because CacheIndex compares hashes as exact text.
        if (!Cut(line, '\t', f) || f.size() != 64 || !IsSha256Hex(f) || Lower(std::string(f)) != f) return bad("hash");
        b.sha256 = std::string(f);
        // The count ends the line when a bundle has no assets, so Cut would fail here. For "0" the
        // prefix to remove is min(1, 2) = 1, which leaves the line empty; for "1\ta.txt\to" it is
        // 2, which leaves "a.txt\to".
        std::string_view nAssets = line.substr(0, line.find('\t'));
        line.remove_prefix(std::min(line.size(), nAssets.size() + 1));
        if (!Number(nAssets, assets) || assets > int64_t(line.size())) return bad("asset count");
        b.assets.reserve(size_t(assets));
        for (int64_t k = 0; k < assets; ++k) {
            std::string_view name, type;
            if (!Cut(line, '\t', name) || !IsSafeAssetName(name)) return bad("asset name");
            // The last type has no tab after it either, hence the same clamped removal as for the
            // count.
            type = line.substr(0, line.find('\t'));
            line.remove_prefix(std::min(line.size(), type.size() + 1));
            if (type != "o" && type != "t") return bad("asset type");
            b.assets.emplace_back(std::string(name), type == "o" ? AssetType::Object : AssetType::Text);
        }
        if (!line.empty()) return bad("trailing fields");
        v.bundles.push_back(std::move(b));
    }
    // A count lower than the real number of bundle lines ends up here.
    if (!body.empty()) return bad("trailing lines");
    return v;
}

Result<std::string> CheckVersionText(const std::string& body) { return ParseVersionFile(body); }

}  // namespace plat
