#include "platform/assets/package/PackageManifest.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/assets/package/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

namespace plat {
namespace {

constexpr size_t kMaxVersionLength = 64;
constexpr size_t kMaxNamePart = 255;
constexpr size_t kMaxAssetName = 1024;

bool IsVersionChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Printable text for error messages: control bytes and non-ASCII shown as \xNN, cut short.
std::string Shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 80)) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += HexLower(&c, 1);
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > 80) out += "...";
    return out;
}

// Length of the valid UTF-8 sequence at `s[i]` (a lead byte >= 0x80), or 0.
size_t Utf8Sequence(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // C1 controls and the line/paragraph separators are as bad as ASCII controls.
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return 0;
    return n;
}

}  // namespace

bool IsKnownPlatform(std::string_view platform) {
    for (const char* p : kPackagePlatforms)
        if (platform == p) return true;
    return false;
}

Status ValidateVersionText(std::string_view version) {
    if (version.empty()) return Status::Fail("version text is empty");
    if (version.size() > kMaxVersionLength)
        return Status::Fail(Format("version text is {0} characters long, at most {1} are allowed", version.size(),
                                   kMaxVersionLength));
    for (char c : version)
        if (!IsVersionChar(c))
            return Status::Fail("version text \"" + Shown(version) +
                                "\" holds a character outside letters, digits, '.', '_' and '-'");
    // Only dots would name the folder itself or its parent (or look like it) in a URL or path.
    if (version.find_first_not_of('.') == std::string_view::npos)
        return Status::Fail("version text \"" + std::string(version) + "\" is made only of dots");
    return {};
}

namespace {
// Cuts the first line off `body` and returns it without its line break.
std::string_view TakeLine(std::string_view& body) {
    size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    return line;
}
}  // namespace

Result<VersionFile> ParseVersionFileText(std::string_view body) {
    using R = Result<VersionFile>;
    VersionFile f;
    std::string_view line = TakeLine(body);
    if (auto st = ValidateVersionText(line); !st) return R::Fail("bad version file: " + st.error());
    f.version = std::string(line);
    if (body.empty()) return f;
    constexpr std::string_view kKey = "manifest-sha256 ";
    line = TakeLine(body);
    if (!body.empty())
        return R::Fail("bad version file: it holds more than the version line and the manifest-sha256 line");
    if (line.substr(0, kKey.size()) != kKey)
        return R::Fail("bad version file: the second line is not \"manifest-sha256 <64 hex characters>\"");
    std::string_view hex = line.substr(kKey.size());
    if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return R::Fail("bad version file: the manifest's SHA-256 is not 64 hex characters");
    f.manifestSha256 = Lower(std::string(hex));
    return f;
}

Result<std::string> ParseVersionFile(std::string_view body) {
    auto f = ParseVersionFileText(body);
    if (!f) return Result<std::string>::Fail(f.error());
    return std::move(f->version);
}

std::string VersionFileText(std::string_view version, std::string_view manifestSha256) {
    return std::string(version) + "\nmanifest-sha256 " + std::string(manifestSha256) + "\n";
}

Status ValidatePackageName(std::string_view name) {
    if (name.empty()) return Status::Fail("package name is empty");
    if (name.size() > kMaxVersionLength)
        return Status::Fail(Format("package name is {0} characters long, at most {1} are allowed", name.size(),
                                   kMaxVersionLength));
    if (name.front() == '.') return Status::Fail("package name \"" + Shown(name) + "\" starts with '.'");
    for (char c : name)
        if (!IsVersionChar(c))
            return Status::Fail("package name \"" + Shown(name) +
                                "\" holds a character outside letters, digits, '.', '_' and '-'");
    return {};
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNamePart || name == "." || name == "..") return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
        if (c >= 0x80) {
            size_t n = Utf8Sequence(name, i);
            if (n == 0) return false;
            i += n - 1;
        }
    }
    return true;
}

bool IsSafeAssetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxAssetName) return false;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!IsSafeFileName(part)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string VersionFileName(std::string_view package) { return std::string(package) + ".version"; }
std::string ManifestFileName(std::string_view package, std::string_view version) {
    return std::string(package) + "_" + std::string(version) + ".json";
}
std::string SignatureFileName(std::string_view package, std::string_view version) {
    return ManifestFileName(package, version) + ".sig";
}

const char* PackageAssetTypeName(PackageAssetType type) {
    switch (type) {
        case PackageAssetType::Text: return "text";
        case PackageAssetType::Object: return "object";
        case PackageAssetType::Image: return "image";
        case PackageAssetType::Audio: return "audio";
    }
    return "text";
}

Result<PackageAssetType> ParsePackageAssetType(std::string_view name) {
    for (auto t : {PackageAssetType::Text, PackageAssetType::Object, PackageAssetType::Image, PackageAssetType::Audio})
        if (name == PackageAssetTypeName(t)) return t;
    return Result<PackageAssetType>::Fail("unknown asset type \"" + Shown(name) +
                                          "\" (expected text, object, image or audio)");
}

namespace {

using R = Result<PackageManifest>;

// Member `key` of `obj` as a string, or a failure naming `where`.
bool GetString(const Json& obj, const char* key, const std::string& where, std::string& out, std::string& err) {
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

}  // namespace

Result<PackageManifest> PackageManifest::Parse(std::string_view bytes) {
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

    std::set<std::string> bundleNames;  // lower case: two names differing in case collide on some file systems
    std::set<std::string> assetNames;
    size_t index = 0;
    for (const Json& b : *bundles) {
        std::string where = Format("bundle #{0}", index++);
        if (!b.is_object()) return R::Fail(where + " must be an object");
        PackageBundle bundle;
        if (!GetString(b, "name", where, bundle.name, err)) return R::Fail(err);
        if (!IsSafeFileName(bundle.name))
            return R::Fail(where + ": unsafe bundle name \"" + Shown(bundle.name) +
                           "\" (must be one plain file name, no path, no '..', no control characters)");
        where = "bundle \"" + bundle.name + "\"";
        if (!bundleNames.insert(plat::Lower(bundle.name)).second) return R::Fail("duplicate " + where);

        auto size = b.find("size");
        if (size == b.end()) return R::Fail(where + " has no \"size\"");
        if (!size->is_number_integer()) return R::Fail(where + ": \"size\" must be an integer");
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
        bundle.sha256 = plat::Lower(bundle.sha256);

        auto assets = b.find("assets");
        if (assets == b.end()) return R::Fail(where + " has no \"assets\"");
        if (!assets->is_array()) return R::Fail(where + ": \"assets\" must be an array");
        size_t ai = 0;
        for (const Json& a : *assets) {
            std::string awhere = Format("{0}, asset #{1}", where, ai++);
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
            if (!assetNames.insert(asset.name).second)
                return R::Fail("duplicate asset \"" + Shown(asset.name) + "\" in " + where);
            bundle.assets.push_back(std::move(asset));
        }
        m.bundles.push_back(std::move(bundle));
    }
    return m;
}

std::string PackageManifest::Serialize() const {
    Json root = Json::object();
    root["package"] = package;
    root["version"] = version;
    Json list = Json::array();
    for (const auto& b : bundles) {
        Json jb = Json::object();
        jb["name"] = b.name;
        jb["size"] = b.size;
        jb["sha256"] = b.sha256;
        Json ja = Json::array();
        for (const auto& a : b.assets) ja.push_back(Json{{"name", a.name}, {"type", PackageAssetTypeName(a.type)}});
        jb["assets"] = std::move(ja);
        list.push_back(std::move(jb));
    }
    root["bundles"] = std::move(list);
    return root.dump(2) + "\n";
}

const PackageBundle* PackageManifest::FindBundle(std::string_view bundleName) const {
    for (const auto& b : bundles)
        if (b.name == bundleName) return &b;
    return nullptr;
}

const PackageBundle* PackageManifest::FindBundleOfAsset(std::string_view assetName) const {
    for (const auto& b : bundles)
        for (const auto& a : b.assets)
            if (a.name == assetName) return &b;
    return nullptr;
}

}  // namespace plat
