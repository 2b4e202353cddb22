// The manifest is read in place, without a document tree; these texts hold it against
// the tree reader (support/ManifestTreeParse.h): the same manifests accepted, the same
// error texts, on edges of JSON itself and of the manifest's checks.
#include <gtest/gtest.h>

#include <string>

#include "support/ManifestTreeParse.h"

using namespace plat;

namespace {

// Sixty-four hex digits, the form the manifest's hash check asks for. It need not be the hash of
// real bytes, because reading a manifest sees its text alone and opens no bundle.
const std::string kSha(64, 'a');

// Builds one bundle object by splicing the arguments in as raw text, with no escaping, so a case
// can plant an escape, a stray byte or a malformed number exactly where it wants it. The name
// lands between quotes, while size and assets land bare: size "01" gives "size":01. Two bundles
// that both keep the default assets share the asset a/b.txt and are refused as duplicates, so a
// two-bundle case meant to read must give one of them other assets.
std::string Bundle(const std::string& name, const std::string& size = "2",
                   const std::string& assets = R"([{"name":"a/b.txt","type":"text"}])") {
    return R"({"name":")" + name + R"(","size":)" + size + R"(,"sha256":")" + kSha + R"(","assets":)" + assets + "}";
}
// Wraps ready-made bundle texts into a whole manifest. The head is the list of members before
// "bundles", without outer braces or a closing comma, so a case can add, repeat or spoil root
// members there. Several bundles must come with their own commas: Doc("7") gives "bundles":[7].
std::string Doc(const std::string& bundles, const std::string& head = R"("package":"MainPkg","version":"1.0.1")") {
    return "{" + head + R"(,"bundles":[)" + bundles + "]}";
}
// Built from kSha through Bundle at start-up. Constants in one source file are initialised from
// top to bottom, so this must stay below kSha or it would read a string not yet constructed.
const std::string kGood = Doc(Bundle("x.bundle"));

// One manifest text and the exact outcome it must have.
struct Case {
    const char* what;
    // A std::string rather than a C string, because some cases hold NUL bytes with more text
    // behind them, and the length has to count those too.
    std::string text;
    const char* expect;  // the error text, or "" for a manifest that reads
};

}  // namespace

// Runs one table through both readers. The cases pin an order of errors: text that is not JSON
// wins over any refused member, even one met earlier, so a reader that works in place has to note
// the refusal and still go through the remaining text before it answers. Among the checks,
// "package" comes before "version" and "version" before "bundles", whatever their order in the
// text. A repeated member counts by its last value, so an earlier bad "bundles" must not leave its
// error behind.
TEST(ManifestReader, ReadsWhatTheDocumentTreeReads) {
    // The tree reader recurses as deep as the text nests: 2,000 levels it survives.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // The size cases sit on the edges of 64 bits. 9223372036854775807 is the largest accepted; one
    // more, up to 18446744073709551615, is still an integer and so "too large";
    // 18446744073709551616 fits no 64-bit integer and is refused as not an integer, like 2.0 and
    // 2e0. On the negative side -9223372036854775808 is "negative", and one below it is again no
    // integer. Minus zero reads as zero. Merging these checks would change which text comes out.
    const Case cases[] = {
        // What JSON itself allows around and inside the document.
        {"good", kGood, ""},
        {"white space everywhere", " \t\r\n{ \"package\" : \"MainPkg\" ,\n\"version\":\"1.0.1\" , \"bundles\" : [ ] } \n",
         ""},
        {"byte-order mark", "\xEF\xBB\xBF" + kGood, ""},
        {"half a byte-order mark", "\xEF\xBB" + kGood, "manifest is not JSON"},
        {"byte-order mark after space", " \xEF\xBB\xBF" + kGood, "manifest is not JSON"},
        {"empty", "", "manifest is not JSON"},
        {"only space", " \n", "manifest is not JSON"},
        {"text after the object", kGood + "x", "manifest is not JSON"},
        {"second object", kGood + "{}", "manifest is not JSON"},
        {"NUL ends the text", kGood + std::string(1, '\0') + "x", ""},
        {"NUL before the object", std::string(1, '\0') + kGood, "manifest is not JSON"},
        {"NUL inside the object", R"({"package":)" + std::string(1, '\0'), "manifest is not JSON"},
        {"comment", "/**/" + kGood, "manifest is not JSON"},
        {"trailing comma in object", R"({"package":"MainPkg","version":"1.0.1","bundles":[],})", "manifest is not JSON"},
        {"trailing comma in array", Doc(Bundle("x.bundle") + ","), "manifest is not JSON"},
        {"missing colon", R"({"package" "MainPkg"})", "manifest is not JSON"},
        {"key not a string", R"({package:"MainPkg"})", "manifest is not JSON"},
        {"root an array", "[]", "manifest must be a JSON object"},
        {"root a string", R"("MainPkg")", "manifest must be a JSON object"},
        {"root null", "null", "manifest must be a JSON object"},
        {"root a broken array", "[1,", "manifest is not JSON"},
        {"unknown members of every kind",
         Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":[true,false,null,{"a":{}},[],-0.5e-3,""],"version":"1.0.1")"),
         ""},
        {"bad literal", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":tru,"version":"1.0.1")"),
         "manifest is not JSON"},
        {"literal run on", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":nullx,"version":"1.0.1")"),
         "manifest is not JSON"},
        {"NaN", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":NaN,"version":"1.0.1")"), "manifest is not JSON"},
        {"deep nest in an unknown member", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":)" + deep +
                                                                       R"(,"version":"1.0.1")"),
         ""},
        {"deep nest left open", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":)" + deep.substr(0, 3000)),
         "manifest is not JSON"},
        {"number beyond a double", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":-1e400,"version":"1.0.1")"), ""},
        {"number below a double", Doc(Bundle("x.bundle"), R"("package":"MainPkg","x":1e-400,"version":"1.0.1")"), ""},
        {"leading zero", Doc(Bundle("x.bundle", "01")), "manifest is not JSON"},
        {"plus sign", Doc(Bundle("x.bundle", "+1")), "manifest is not JSON"},
        {"bare minus", Doc(Bundle("x.bundle", "-")), "manifest is not JSON"},
        {"point without digits", Doc(Bundle("x.bundle", "1.")), "manifest is not JSON"},
        {"exponent without digits", Doc(Bundle("x.bundle", "1e+")), "manifest is not JSON"},
        // Strings: escapes, UTF-8, control bytes.
        {"escaped key", R"({"pack\u0061ge":"MainPkg","version":"1.0.1","bundles":[]})", ""},
        {"escaped name", Doc(Bundle(R"(x\u002Ebundle)")), ""},
        {"escaped dot-dot", Doc(Bundle(R"(\u002e\u002e)")),
         "bundle #0: unsafe bundle name \"..\" (must be one plain file name, no path, no '..', no control characters)"},
        {"escaped slash in an asset", Doc(Bundle("x.bundle", "2", R"([{"name":"a\/b","type":"text"}])")), ""},
        {"escaped NUL", Doc(Bundle(R"(x\u0000y)")),
         "bundle #0: unsafe bundle name \"x\\x00y\" (must be one plain file name, no path, no '..', no control "
         "characters)"},
        {"every short escape", Doc(Bundle(R"(\"\\\b\f\n\r\t)")),
         "bundle #0: unsafe bundle name \"\\x22\\x5c\\x08\\x0c\\x0a\\x0d\\x09\" (must be one plain file name, no "
         "path, no '..', no control characters)"},
        {"unknown escape", Doc(Bundle(R"(x\qy)")), "manifest is not JSON"},
        {"short \\u", Doc(Bundle(R"(x\u12)")), "manifest is not JSON"},
        {"surrogate pair", Doc(Bundle(R"(\ud83d\ude00.bundle)")), ""},
        {"upper-case surrogate pair", Doc(Bundle(R"(\uD83D\uDE00.bundle)")), ""},
        {"high surrogate alone", Doc(Bundle(R"(\ud83d.bundle)")), "manifest is not JSON"},
        {"high surrogate then a letter escape", Doc(Bundle(R"(\ud83d\u0041)")), "manifest is not JSON"},
        {"low surrogate alone", Doc(Bundle(R"(\ude00.bundle)")), "manifest is not JSON"},
        {"raw UTF-8", Doc(Bundle("界面.bundle")), ""},
        {"four-byte UTF-8", Doc(Bundle("\xF0\x9F\x98\x80.bundle")), ""},
        {"overlong two bytes", Doc(Bundle("\xC0\xAF")), "manifest is not JSON"},
        {"overlong three bytes", Doc(Bundle("\xE0\x80\xAF")), "manifest is not JSON"},
        {"surrogate in UTF-8", Doc(Bundle("\xED\xA0\x80")), "manifest is not JSON"},
        {"beyond U+10FFFF", Doc(Bundle("\xF4\x90\x80\x80")), "manifest is not JSON"},
        {"lead byte F5", Doc(Bundle("\xF5\x80\x80\x80")), "manifest is not JSON"},
        {"lone continuation byte", Doc(Bundle("a\x80")), "manifest is not JSON"},
        {"sequence cut by the quote", Doc(Bundle("a\xE4\xB8")), "manifest is not JSON"},
        {"raw tab in a string", Doc(Bundle("a\tb")), "manifest is not JSON"},
        {"DEL is JSON but no safe name", Doc(Bundle("a\x7F")),
         "bundle #0: unsafe bundle name \"a\\x7f\" (must be one plain file name, no path, no '..', no control "
         "characters)"},
        {"string left open", R"({"package":"MainPkg)", "manifest is not JSON"},
        // Repeated members: the last counts.
        {"package twice", Doc(Bundle("x.bundle"), R"("package":"../x","package":"MainPkg","version":"1.0.1")"), ""},
        {"package twice, last bad", Doc(Bundle("x.bundle"), R"("package":"MainPkg","package":5,"version":"1.0.1")"),
         "manifest: \"package\" must be a string"},
        {"bundles twice, first bad", R"({"package":"MainPkg","version":"1.0.1","bundles":[5],"bundles":[]})", ""},
        {"bundles twice, last bad", R"({"package":"MainPkg","version":"1.0.1","bundles":[],"bundles":[5]})",
         "bundle #0 must be an object"},
        {"bundles twice, last not an array", R"({"package":"MainPkg","version":"1.0.1","bundles":[],"bundles":{}})",
         "manifest: \"bundles\" must be an array"},
        {"name twice in a bundle",
         Doc(R"({"name":"../x","size":1,"sha256":")" + kSha + R"(","assets":[],"name":"y.bundle"})"), ""},
        {"size twice in a bundle", Doc(R"({"size":-1,"name":"y","sha256":")" + kSha + R"(","assets":[],"size":3})"), ""},
        // The order of the checks, whatever the order of the members.
        {"bundles before package", R"({"bundles":[],"version":"1.0.1","package":"MainPkg"})", ""},
        {"bad bundle and no package", R"({"bundles":[5],"version":"1.0.1"})", "manifest has no \"package\""},
        {"bad bundle and a bad version", R"({"bundles":[5],"version":"..","package":"MainPkg"})",
         "manifest: version text \"..\" is made only of dots"},
        {"no bundles", R"({"version":"1.0.1","package":"MainPkg"})", "manifest has no \"bundles\""},
        {"assets before name", Doc(R"({"assets":[{"type":"text"}],"sha256":")" + kSha + R"(","size":1})"),
         "bundle #0 has no \"name\""},
        {"type before name, both bad", Doc(Bundle("x.bundle", "2", R"([{"type":"script","name":"/x"}])")),
         "bundle \"x.bundle\", asset #0: unsafe asset name \"/x\" (relative '/'-separated parts only, no '..', no "
         "control characters)"},
        {"refused bundle, then text that is not JSON", Doc(Bundle("../x") + "," + Bundle("y") + ",{"),
         "manifest is not JSON"},
        {"refused asset, then text that is not JSON",
         Doc(Bundle("x.bundle", "2", R"([{"name":"/x","type":"text"},{])")), "manifest is not JSON"},
        {"refused bundle, then a broken root", Doc(Bundle("../x")).substr(0, Doc(Bundle("../x")).size() - 1),
         "manifest is not JSON"},
        {"second bundle refused", Doc(Bundle("x.bundle") + "," + Bundle("y.bundle", "-2")),
         "bundle \"y.bundle\": \"size\" must not be negative"},
        // Sizes as the tree types numbers.
        {"size zero", Doc(Bundle("x.bundle", "0")), ""},
        {"size minus zero", Doc(Bundle("x.bundle", "-0")), ""},
        {"size the largest", Doc(Bundle("x.bundle", "9223372036854775807")), ""},
        {"size one past the largest", Doc(Bundle("x.bundle", "9223372036854775808")),
         "bundle \"x.bundle\": \"size\" is too large"},
        {"size the largest unsigned", Doc(Bundle("x.bundle", "18446744073709551615")),
         "bundle \"x.bundle\": \"size\" is too large"},
        {"size past 64 bits", Doc(Bundle("x.bundle", "18446744073709551616")),
         "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size the smallest", Doc(Bundle("x.bundle", "-9223372036854775808")),
         "bundle \"x.bundle\": \"size\" must not be negative"},
        {"size below the smallest", Doc(Bundle("x.bundle", "-9223372036854775809")),
         "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size with a point", Doc(Bundle("x.bundle", "2.0")), "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size with an exponent", Doc(Bundle("x.bundle", "2e0")), "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size beyond a double", Doc(Bundle("x.bundle", "1e400")), "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size true", Doc(Bundle("x.bundle", "true")), "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size null", Doc(Bundle("x.bundle", "null")), "bundle \"x.bundle\": \"size\" must be an integer"},
        {"size an object", Doc(Bundle("x.bundle", "{}")), "bundle \"x.bundle\": \"size\" must be an integer"},
        // The package's own checks.
        {"empty bundle", Doc("{}"), "bundle #0 has no \"name\""},
        {"bundle a number", Doc("7"), "bundle #0 must be an object"},
        {"asset a string", Doc(Bundle("x.bundle", "2", R"(["a"])")), "bundle \"x.bundle\", asset #0 must be an object"},
        {"assets an object", Doc(Bundle("x.bundle", "2", "{}")), "bundle \"x.bundle\": \"assets\" must be an array"},
        {"no assets", Doc(Bundle("x.bundle", "2", "[]")), ""},
        {"asset without type", Doc(Bundle("x.bundle", "2", R"([{"name":"a"}])")),
         "bundle \"x.bundle\", asset #0 has no \"type\""},
        {"asset type a number", Doc(Bundle("x.bundle", "2", R"([{"name":"a","type":1}])")),
         "bundle \"x.bundle\", asset #0: \"type\" must be a string"},
        {"same name but for case", Doc(Bundle("X.Bundle") + "," + Bundle("x.bundle", "2", "[]")),
         "duplicate bundle \"x.bundle\""},
        {"case beyond ASCII is not folded", Doc(Bundle("\xC3\x84.bundle") + "," + Bundle("\xC3\xA4.bundle", "2", "[]")),
         ""},
        {"same asset in two bundles", Doc(Bundle("x.bundle") + "," + Bundle("y.bundle")),
         "duplicate asset \"a/b.txt\" in bundle \"y.bundle\""},
        {"assets differing in case", Doc(Bundle("x.bundle") + "," +
                                         Bundle("y.bundle", "2", R"([{"name":"A/b.txt","type":"text"}])")),
         ""},
        {"upper-case hash", Doc(R"({"name":"x","size":1,"sha256":")" + std::string(64, 'F') + R"(","assets":[]})"),
         ""},
        {"hash a number", Doc(R"({"name":"x","size":1,"sha256":5,"assets":[]})"),
         "bundle \"x\": \"sha256\" must be a string"},
    };
    // A failed case does not stop the loop, so one run shows every case that broke, with its
    // label.
    for (const auto& c : cases) {
        // An empty result means that both readers agree on this text. Agreement alone would not
        // notice both of them changing in the same way, which is why the outcome is also held to a
        // fixed text below.
        EXPECT_EQ(qeltest::ManifestReadersDiffer(c.text), "") << c.what;
        auto m = PackageManifest::Parse(c.text);
        // Success is mapped to an empty string so that one comparison covers both outcomes. Errors
        // are compared whole, so rewording a message in the parser means changing it here too. The
        // printed text is cut to 300 characters because the nested cases run to thousands of
        // brackets.
        EXPECT_EQ(m.ok() ? std::string() : m.error(), c.expect) << c.what << "\n" << c.text.substr(0, 300);
    }
}

// Size is the point here: with 3,000 bundles, order and duplicate detection must hold across the
// whole list and not just between neighbours.
TEST(ManifestReader, ManyBundlesKeepTheirOrderAndDuplicatesAreFoundFarApart) {
    std::string bundles;
    for (int i = 0; i < 3000; ++i) {
        // The comma goes before every bundle but the first, since a trailing comma is not JSON.
        if (i) bundles += ",";
        std::string n = std::to_string(i);
        // The index serves as name suffix, size and asset suffix at once. Bundle 1234 is named
        // b1234, has size 1234 and holds the asset a1234, so a bundle that ends up in the wrong
        // place shows in any of the three.
        bundles += Bundle("b" + n, n, R"([{"name":"a)" + n + R"(","type":"object"}])");
    }
    auto m = PackageManifest::Parse(Doc(bundles));
    // Fatal on failure, because the lines below reach into the parsed manifest.
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->bundles.size(), 3000u);
    EXPECT_EQ(m->bundles[2999].name, "b2999");
    EXPECT_EQ(m->bundles[2999].size, 2999);
    // Looked up with at(), so a bundle that lost its asset raises an exception instead of reading
    // past the end of an empty list.
    EXPECT_EQ(m->bundles[1234].assets.at(0).name, "a1234");
    EXPECT_EQ(qeltest::ManifestReadersDiffer(Doc(bundles)), "");

    // The last bundle repeats the first one's name and, elsewhere, the first asset.
    std::string sameName = Doc(bundles + "," + Bundle("B0", "1", "[]"));
    // "B0" meets "b0" from the start of the list: bundle names are compared without regard to
    // ASCII case, and the error quotes the later spelling. The bundle's asset list is empty, so no
    // duplicate asset can be the reason.
    EXPECT_EQ(PackageManifest::Parse(sameName).error(), "duplicate bundle \"B0\"");
    std::string sameAsset = Doc(bundles + "," + Bundle("last", "1", R"([{"name":"a0","type":"text"}])"));
    // The bundle name "last" is new, so the repeated asset is the one thing wrong. The first a0 is
    // an object and this one a text: the name alone makes it a duplicate, whatever the type.
    EXPECT_EQ(PackageManifest::Parse(sameAsset).error(), "duplicate asset \"a0\" in bundle \"last\"");
}

// Skipping nested values must not use a call per level. Only PackageManifest::Parse runs here,
// because the comparison with the tree reader would recurse a million levels deep.
TEST(ManifestReader, NestingOfAnyDepthCostsNoStack) {
    // Deeper than any stack would hold a frame a level (the tree reader's end).
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // The nest sits in an unknown member, which has to be skipped with its brackets matched before
    // "bundles" can be found behind it.
    auto m = PackageManifest::Parse(R"({"package":"MainPkg","version":"1.0.1","x":)" + deep + R"(,"bundles":[]})");
    EXPECT_TRUE(m) << m.error();
    // The cut keeps 1,000,000 opening and 500,000 closing brackets, so 500,000 arrays are still
    // open when the text ends. This time the nest is the value of "bundles", a member the reader
    // does look into.
    auto open = PackageManifest::Parse(R"({"package":"MainPkg","version":"1.0.1","bundles":)" + deep.substr(0, 1500000));
    // The first element of "bundles" is an array and no object, yet the broken syntax is what gets
    // reported.
    EXPECT_EQ(open.error(), "manifest is not JSON");
}
