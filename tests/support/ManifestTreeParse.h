/*
 * Parses a manifest into a full JSON tree, checks it field by field into a PackageManifest, and
 * compares that outcome with the one from PackageManifest::Parse. The first broken rule ends the
 * reading with its error text, so the order of the checks decides which error a manifest with
 * several faults reports. The comparison covers error texts too, so moving a check or rewording a
 * message here makes the two readers differ.
 */
#pragma once
// The manifest read through the whole JSON document tree, as the package library did
// before it read the bytes in place. Tests and the manifest fuzz target hold the two
// readers against each other: same manifests accepted, same error texts.
//
// Header only (it needs the package library and the JSON parser, nothing else).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/assets/package/Crypto.h"
#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace qeltest {

namespace tree_detail {

// Makes untrusted text printable inside a quoted error message. Bytes outside printable ASCII,
// quotes and backslashes become \x and two hex digits, so a tab turns into \x09.
inline std::string Shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 80)) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += plat::HexLower(&c, 1);
        } else {
            out += static_cast<char>(c);
        }
    }
    // The limit counts input bytes, before escaping: 80 bytes pass whole, 81 lose the last one and
    // gain the dots, and escapes can make the result longer than 80.
    if (text.size() > 80) out += "...";
    return out;
}

// Fetches a required string member. On failure it returns false with err set, starting with where,
// and leaves out untouched; a JSON null counts as present but not a string.
inline bool GetString(const plat::Json& obj, const char* key, const std::string& where, std::string& out,
                      std::string& err) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        err = where + " has no \"" + key + "\"";
        return false;
    }
    if (!it->is_string()) {
        err = where + ": \"" + key + "\" must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace tree_detail

// Returns the manifest, or the first error met; a partly filled manifest never leaves the
// function.
inline plat::Result<plat::PackageManifest> ParseManifestTree(std::string_view bytes) {
    using namespace plat;
    using tree_detail::GetString;
    using tree_detail::Shown;
    using R = Result<PackageManifest>;
    auto parsed = ParseJson(bytes);
    if (!parsed) return R::Fail("manifest is not JSON");
    const Json& root = *parsed;
    if (!root.is_object()) return R::Fail("manifest must be a JSON object");

    PackageManifest m;
    std::string err;
    if (!GetString(root, "package", "manifest", m.package, err)) return R::Fail(err);
    if (auto st = ValidatePackageName(m.package); !st) return R::Fail("manifest: " + st.error());
    if (!GetString(root, "version", "manifest", m.version, err)) return R::Fail(err);
    if (auto st = ValidateVersionText(m.version); !st) return R::Fail("manifest: " + st.error());

    auto bundles = root.find("bundles");
    if (bundles == root.end()) return R::Fail("manifest has no \"bundles\"");
    if (!bundles->is_array()) return R::Fail("manifest: \"bundles\" must be an array");

    // Both sets live outside the bundle loop, so names must be unique across the whole manifest,
    // not just within one bundle.
    std::set<std::string> bundleNames;
    std::set<std::string> assetNames;
    size_t index = 0;
    for (const Json& b : *bundles) {
        // Until its name is known and checked a bundle is called by its zero-based position, such
        // as bundle #0; after that messages quote the name.
        std::string where = "bundle #" + std::to_string(index++);
        if (!b.is_object()) return R::Fail(where + " must be an object");
        PackageBundle bundle;
        if (!GetString(b, "name", where, bundle.name, err)) return R::Fail(err);
        if (!IsSafeFileName(bundle.name))
            return R::Fail(where + ": unsafe bundle name \"" + Shown(bundle.name) +
                           "\" (must be one plain file name, no path, no '..', no control characters)");
        where = "bundle \"" + bundle.name + "\"";
        // Compared in lower case, so Game.bin and game.bin count as duplicates; the bundle itself
        // keeps the spelling it was given.
        if (!bundleNames.insert(plat::Lower(bundle.name)).second) return R::Fail("duplicate " + where);

        auto size = b.find("size");
        if (size == b.end()) return R::Fail(where + " has no \"size\"");
        if (!size->is_number_integer()) return R::Fail(where + ": \"size\" must be an integer");
        // Values held as unsigned are checked against INT64_MAX before the cast.
        // 9223372036854775808 is one too many and would turn negative, giving the wrong error
        // further down.
        if (size->is_number_unsigned()) {
            auto u = size->get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) return R::Fail(where + ": \"size\" is too large");
            bundle.size = static_cast<int64_t>(u);
        } else {
            bundle.size = size->get<int64_t>();
        }
        if (bundle.size < 0) return R::Fail(where + ": \"size\" must not be negative");

        if (!GetString(b, "sha256", where, bundle.sha256, err)) return R::Fail(err);
        if (!IsSha256Hex(bundle.sha256))
            return R::Fail(where + ": \"sha256\" must be 64 hex characters, got \"" + Shown(bundle.sha256) + "\"");
        // Either case is accepted but lower case is stored, so the same digest in capitals gives
        // an equal manifest.
        bundle.sha256 = plat::Lower(bundle.sha256);

        auto assets = b.find("assets");
        if (assets == b.end()) return R::Fail(where + " has no \"assets\"");
        if (!assets->is_array()) return R::Fail(where + ": \"assets\" must be an array");
        size_t ai = 0;
        for (const Json& a : *assets) {
            std::string awhere = where + ", asset #" + std::to_string(ai++);
            if (!a.is_object()) return R::Fail(awhere + " must be an object");
            PackageAsset asset;
            if (!GetString(a, "name", awhere, asset.name, err)) return R::Fail(err);
            if (!IsSafeAssetName(asset.name))
                return R::Fail(awhere + ": unsafe asset name \"" + Shown(asset.name) +
                               "\" (relative '/'-separated parts only, no '..', no control characters)");
            std::string typeName;
            if (!GetString(a, "type", awhere, typeName, err)) return R::Fail(err);
            auto type = ParsePackageAssetType(typeName);
            if (!type) return R::Fail(awhere + ": " + type.error());
            asset.type = *type;
            // Unlike bundle names, asset names are compared exactly as written: icon and Icon may
            // both appear. When two bundles list the same asset, the message names the later
            // bundle.
            if (!assetNames.insert(asset.name).second)
                return R::Fail("duplicate asset \"" + Shown(asset.name) + "\" in " + where);
            bundle.assets.push_back(std::move(asset));
        }
        m.bundles.push_back(std::move(bundle));
    }
    return m;
}

// "" when both readers give the same answer for `bytes`, else what differs.
inline std::string ManifestReadersDiffer(std::string_view bytes) {
    auto fast = plat::PackageManifest::Parse(bytes);
    auto tree = ParseManifestTree(bytes);
    // One reader accepted and the other refused; the text carries the refusing side's error.
    if (fast.ok() != tree.ok())
        return fast.ok() ? "accepted what the tree refuses: " + tree.error()
                         : "refused what the tree accepts: " + fast.error();
    // Both agree on the outcome by now, so a failed fast means tree failed too and both errors can
    // be read.
    if (!fast) return fast.error() == tree.error() ? "" : "error \"" + fast.error() + "\" where the tree says \"" +
                                                              tree.error() + "\"";
    // Serialize writes every field, so equal bytes are equal manifests.
    std::string a = fast->Serialize(), b = tree->Serialize();
    return a == b ? "" : "read differently:\n" + a + "\nwhere the tree reads\n" + b;
}

}  // namespace qeltest
