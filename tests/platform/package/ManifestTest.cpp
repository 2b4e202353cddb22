/*
 * Checks what a package manifest may contain, and the small text rules around it. The manifest
 * tests start from one good JSON tree, change a single thing, turn it back into text and pass that
 * to PackageManifest::Parse, so a refusal can be traced to that one change. The remaining tests
 * call the helpers for version text, version files, file and asset names and platform names
 * directly, with tables of accepted and refused values. No test touches the disk or depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Json.h"

using namespace plat;

namespace {

// Given to the first bundle. The second one gets 64 upper-case F, so that the change to lower case
// can be seen.
const std::string kHash(64, 'a');

// A good manifest with one bundle, as JSON to be bent by each case.
Json GoodJson() {
    // Cases address this tree by position: bundles[0] is code.bundle with Qel.Common.dll and then
    // game_entry, bundles[1] is ui.bundle with ui/bg.png first. Reordering or renaming here
    // changes what those cases test. Size 0 in the second bundle also shows that an empty bundle
    // is accepted.
    return Json::parse(R"({"package":"MainPkg","version":"1.0.7","bundles":[
        {"name":"code.bundle","size":10,"sha256":")" + kHash + R"(","assets":[
            {"name":"Qel.Common.dll","type":"text"},{"name":"game_entry","type":"object"}]},
        {"name":"ui.bundle","size":0,"sha256":")" + std::string(64, 'F') + R"(","assets":[
            {"name":"ui/bg.png","type":"image"},{"name":"music.ogg","type":"audio"}]}]})");
}

}  // namespace

// Reads the good manifest, looks up assets and bundles by name, and sends the result through
// Serialize and Parse once more.
TEST(PackageManifest, ParsesGoodManifestAndFindsAssets) {
    auto m = PackageManifest::Parse(GoodJson().dump());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->package, "MainPkg");
    EXPECT_EQ(m->version, "1.0.7");
    ASSERT_EQ(m->bundles.size(), 2u);
    EXPECT_EQ(m->bundles[0].size, 10);
    EXPECT_EQ(m->bundles[1].sha256, std::string(64, 'f')) << "hashes are kept in lower case";
    EXPECT_EQ(m->bundles[0].assets[1].type, PackageAssetType::Object);
    EXPECT_EQ(m->bundles[1].assets[1].type, PackageAssetType::Audio);
    // Fatal on null, since the next line reads through the pointer.
    ASSERT_NE(m->FindBundleOfAsset("ui/bg.png"), nullptr);
    EXPECT_EQ(m->FindBundleOfAsset("ui/bg.png")->name, "ui.bundle");
    // Assets are found by their full name: "bg.png" does not match "ui/bg.png".
    EXPECT_EQ(m->FindBundleOfAsset("bg.png"), nullptr);
    EXPECT_NE(m->FindBundle("code.bundle"), nullptr);

    // Serialising and parsing again gives the same manifest and the same bytes.
    std::string bytes = m->Serialize();
    auto again = PackageManifest::Parse(bytes);
    ASSERT_TRUE(again) << again.error();
    // Compared with the first serialised text and not with the input, which may differ from it:
    // the F digits, for one, have become f by then.
    EXPECT_EQ(again->Serialize(), bytes);
}

// Each case breaks one rule of an otherwise good manifest and looks for a fragment of the error,
// enough to tell that the intended check refused it.
TEST(PackageManifest, RejectsBadManifests) {
    struct Case {
        const char* what;
        // Edits the tree in place, before it is turned into text.
        std::function<void(Json&)> bend;
        const char* expectInError;
    };
    // Length cases sit one past the limit, or one short of it: a version of 65 characters, a
    // bundle name of 256, a hash of 63. UINT64_MAX is still an integer, so it reaches the range
    // check and not the type check. The name with a NUL is built with an explicit length of 3,
    // because a plain literal would end at the NUL and leave the harmless name "a".
    const Case cases[] = {
        {"package missing", [](Json& j) { j.erase("package"); }, "\"package\""},
        {"package not a string", [](Json& j) { j["package"] = 5; }, "must be a string"},
        {"bad package name", [](Json& j) { j["package"] = "../Main"; }, "package name"},
        {"version missing", [](Json& j) { j.erase("version"); }, "\"version\""},
        {"version with slash", [](Json& j) { j["version"] = "1.0/../2"; }, "version text"},
        {"version too long", [](Json& j) { j["version"] = std::string(65, '1'); }, "at most 64"},
        {"bundles not array", [](Json& j) { j["bundles"] = Json::object(); }, "must be an array"},
        {"bundle not object", [](Json& j) { j["bundles"][0] = "x"; }, "must be an object"},
        {"bundle name absolute", [](Json& j) { j["bundles"][0]["name"] = "/etc/passwd"; }, "unsafe bundle name"},
        {"bundle name dotdot", [](Json& j) { j["bundles"][0]["name"] = ".."; }, "unsafe bundle name"},
        {"bundle name with path", [](Json& j) { j["bundles"][0]["name"] = "a/b.bundle"; }, "unsafe bundle name"},
        {"bundle name backslash", [](Json& j) { j["bundles"][0]["name"] = "..\\x.bundle"; }, "unsafe bundle name"},
        {"bundle name drive", [](Json& j) { j["bundles"][0]["name"] = "C:x.bundle"; }, "unsafe bundle name"},
        {"bundle name control char", [](Json& j) { j["bundles"][0]["name"] = "a\nb.bundle"; }, "unsafe bundle name"},
        {"bundle name NUL", [](Json& j) { j["bundles"][0]["name"] = std::string("a\0b", 3); }, "unsafe bundle name"},
        {"bundle name empty", [](Json& j) { j["bundles"][0]["name"] = ""; }, "unsafe bundle name"},
        {"bundle name too long", [](Json& j) { j["bundles"][0]["name"] = std::string(256, 'a'); }, "unsafe bundle name"},
        {"duplicate bundle", [](Json& j) { j["bundles"][1]["name"] = "code.bundle"; }, "duplicate bundle"},
        {"duplicate bundle by case", [](Json& j) { j["bundles"][1]["name"] = "CODE.bundle"; }, "duplicate bundle"},
        {"size missing", [](Json& j) { j["bundles"][0].erase("size"); }, "\"size\""},
        {"size negative", [](Json& j) { j["bundles"][0]["size"] = -1; }, "negative"},
        {"size fractional", [](Json& j) { j["bundles"][0]["size"] = 1.5; }, "integer"},
        {"size as text", [](Json& j) { j["bundles"][0]["size"] = "10"; }, "integer"},
        {"size too large", [](Json& j) { j["bundles"][0]["size"] = UINT64_MAX; }, "too large"},
        {"sha256 short", [](Json& j) { j["bundles"][0]["sha256"] = std::string(63, 'a'); }, "64 hex"},
        {"sha256 not hex", [](Json& j) { j["bundles"][0]["sha256"] = std::string(63, 'a') + "g"; }, "64 hex"},
        {"sha256 not string", [](Json& j) { j["bundles"][0]["sha256"] = 1; }, "must be a string"},
        {"assets missing", [](Json& j) { j["bundles"][0].erase("assets"); }, "\"assets\""},
        {"assets not array", [](Json& j) { j["bundles"][0]["assets"] = "x"; }, "must be an array"},
        {"asset not object", [](Json& j) { j["bundles"][0]["assets"][0] = 3; }, "must be an object"},
        {"asset name dotdot part", [](Json& j) { j["bundles"][0]["assets"][0]["name"] = "ui/../../x"; }, "unsafe asset"},
        {"asset name absolute", [](Json& j) { j["bundles"][0]["assets"][0]["name"] = "/x"; }, "unsafe asset"},
        {"asset name trailing slash", [](Json& j) { j["bundles"][0]["assets"][0]["name"] = "ui/"; }, "unsafe asset"},
        {"asset name double slash", [](Json& j) { j["bundles"][0]["assets"][0]["name"] = "ui//x"; }, "unsafe asset"},
        {"asset name DEL", [](Json& j) { j["bundles"][0]["assets"][0]["name"] = "a\x7F"; }, "unsafe asset"},
        {"asset type unknown", [](Json& j) { j["bundles"][0]["assets"][0]["type"] = "script"; }, "unknown asset type"},
        {"asset type missing", [](Json& j) { j["bundles"][0]["assets"][0].erase("type"); }, "\"type\""},
        {"duplicate asset in bundle", [](Json& j) { j["bundles"][0]["assets"][1]["name"] = "Qel.Common.dll"; },
         "duplicate asset"},
        {"duplicate asset across bundles", [](Json& j) { j["bundles"][1]["assets"][0]["name"] = "game_entry"; },
         "duplicate asset"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that changes do not add up.
        Json j = GoodJson();
        c.bend(j);
        // Writing the tree out escapes characters such as a newline or NUL, so the text stays
        // valid JSON and it is the name check that has to refuse them, not the JSON syntax.
        auto m = PackageManifest::Parse(j.dump());
        // Stops at the first manifest wrongly accepted, as there would be no error to read on the
        // next line.
        ASSERT_FALSE(m) << c.what;
        EXPECT_NE(m.error().find(c.expectInError), std::string::npos) << c.what << ": " << m.error();
    }
}

TEST(PackageManifest, RejectsTextThatIsNotAManifest) {
    // Mixes broken text with sound JSON whose root is an array, a string or null: both kinds must
    // be refused.
    for (const char* text : {"", "not json", "[1,2]", "\"MainPkg\"", "{\"package\":\"MainPkg\"", "null"}) {
        auto m = PackageManifest::Parse(text);
        EXPECT_FALSE(m) << text;
    }
}

TEST(PackageManifest, RejectsOverlongUtf8InAssetName) {
    // An overlong '/' must not slip past the separator check.
    std::string text = GoodJson().dump();
    // C0 AF is a two-byte coding of 2F, the slash: the payload bits of 110-00000 and 10-101111
    // give 0x2F. The bytes go into the finished text, so they reach the parser untouched. 14 is
    // the length of "Qel.Common.dll". The literal is split before "b" because b is a hex digit and
    // would otherwise be taken into the \xAF escape.
    text.replace(text.find("Qel.Common.dll"), 14, "a\xC0\xAF" "b");
    auto m = PackageManifest::Parse(text);
    EXPECT_FALSE(m);
}

TEST(PackageManifest, AcceptsUtf8AssetNamesAndAnEmptyPackage) {
    Json j = GoodJson();
    // Characters beyond ASCII are allowed in names, and the slash between them still separates
    // parts.
    j["bundles"][0]["assets"][0]["name"] = "界面/按钮.png";
    EXPECT_TRUE(PackageManifest::Parse(j.dump()));
    // An empty list is a valid package, whereas a missing "bundles" member is an error.
    j["bundles"] = Json::array();
    EXPECT_TRUE(PackageManifest::Parse(j.dump()));
}

TEST(VersionText, ValidatesOnBothSides) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The limit is 64 characters: 64 nines pass and 65 do not. Text made only of dots is refused
    // at any length, while ".1" passes because something other than a dot follows. Spaces, line
    // breaks, slashes, backslashes, control bytes and non-ASCII letters are refused.
    const Case cases[] = {
        {"1.0.7", true},          {"2027-01-01_b3", true}, {std::string(64, '9'), true},
        {"", false},              {std::string(65, '9'), false}, {"1.0 ", false},
        {"1.0\n2", false},        {"..", false},           {".", false},
        {"...", false},           {std::string(64, '.'), false}, {".1", true},
        {"1/0", false},           {"1\\0", false},         {"1\x01", false},
        {"v\xC3\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidateVersionText(c.text).ok(), c.ok) << "\"" << c.text << "\"";
}

TEST(VersionText, VersionFileIsAVersionLineAndAnOptionalManifestHash) {
    struct Case {
        std::string body;
        const char* version;  // null: rejected
        // Left empty for one-line files, which name no manifest hash; the parsed hash must then be
        // empty as well.
        std::string sha = {};
    };
    // One line ending after the last line is optional and may be LF or CRLF, but a lone CR, a
    // blank line or a leading space is refused. The second line needs the exact word before
    // exactly 64 hex digits, and nothing may follow it. An upper-case hash comes back in lower
    // case, so AA... reads as aa...
    const Case cases[] = {
        {"1.0.7", "1.0.7"}, {"1.0.7\n", "1.0.7"}, {"1.0.7\r\n", "1.0.7"},
        {"1.0.7\n\n", nullptr}, {"\n", nullptr}, {"", nullptr}, {"1.0.7\r", nullptr}, {" 1.0.7", nullptr},
        // The two-line form names the manifest's SHA-256.
        {"1.0.7\nmanifest-sha256 " + std::string(64, 'a') + "\n", "1.0.7", std::string(64, 'a')},
        {"1.0.7\r\nmanifest-sha256 " + std::string(64, 'A') + "\r\n", "1.0.7", std::string(64, 'a')},
        {"1.0.7\nmanifest-sha256 " + std::string(64, 'b'), "1.0.7", std::string(64, 'b')},
        {"1.0.7\nmanifest-sha256 " + std::string(63, 'a') + "\n", nullptr},
        {"1.0.7\nmanifest-sha256 " + std::string(63, 'a') + "g\n", nullptr},
        {"1.0.7\nsha256 " + std::string(64, 'a') + "\n", nullptr},
        {"1.0.7\nmanifest-sha256 " + std::string(64, 'a') + "\nmore\n", nullptr},
        {"1.0.7\nmanifest-sha256 " + std::string(64, 'a') + "\n\n", nullptr},
    };
    for (const auto& c : cases) {
        auto v = ParseVersionFileText(c.body);
        if (c.version) {
            ASSERT_TRUE(v) << c.body << ": " << v.error();
            EXPECT_EQ(v->version, c.version);
            EXPECT_EQ(v->manifestSha256, c.sha);
            // ParseVersionFile returns the version alone and must accept the two-line form too.
            EXPECT_EQ(ParseVersionFile(c.body).value(), c.version);
        } else {
            EXPECT_FALSE(v) << "\"" << c.body << "\"";
        }
    }
}

TEST(SafeNames, FileAndAssetNames) {
    struct Case {
        std::string name;
        // Whether the name passes as a plain file name, and whether it passes as an asset name.
        bool file, asset;
    };
    // The two rules differ on the slash: "ui/bg.png" is an asset name but no file name. Empty, "."
    // and ".." parts are refused, yet "..x" passes because the part is not exactly two dots. 255
    // characters pass and 256 fail in both columns. The "a" with a NUL is given its length of 2,
    // or the NUL would be lost.
    const Case cases[] = {
        {"Qel.Common.dll", true, true},
        {"game_entry", true, true},
        {"..x", true, true},
        {"ui/bg.png", false, true},
        {"a/b/c", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/../b", false, false},
        {"./a", false, false},
        {"/a", false, false},
        {"a/", false, false},
        {"a\\b", false, false},
        {"c:b", false, false},
        {std::string("a\0", 2), false, false},
        {"tab\there", false, false},
        {std::string(255, 'x'), true, true},
        {std::string(256, 'x'), false, false},
        {"\xE2\x80\xA8", false, false},  // line separator
        {"\xED\xA0\x80", false, false},  // UTF-16 surrogate
        {"caf\xC3\xA9", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeFileName(c.name), c.file) << "\"" << c.name << "\"";
        EXPECT_EQ(IsSafeAssetName(c.name), c.asset) << "\"" << c.name << "\"";
    }
}

// The file names are pinned to the letter, since the tool's tests look for these same names on
// disk.
TEST(PackageFiles, NamesAndPlatforms) {
    EXPECT_EQ(VersionFileName("MainPkg"), "MainPkg.version");
    EXPECT_EQ(ManifestFileName("MainPkg", "1.0.7"), "MainPkg_1.0.7.json");
    EXPECT_EQ(SignatureFileName("MainPkg", "1.0.7"), "MainPkg_1.0.7.json.sig");
    // Platform names are matched exactly, including case, and end up as a folder name under the
    // package root.
    for (const char* p : {"android", "ios", "webgl", "pc"}) EXPECT_TRUE(IsKnownPlatform(p)) << p;
    for (const char* p : {"", "Android", "linux", "../android"}) EXPECT_FALSE(IsKnownPlatform(p)) << p;
}
