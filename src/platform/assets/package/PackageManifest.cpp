/*
 * Checks the names and version texts of a package, reads and writes its version file, and turns
 * manifest JSON into a PackageManifest and back. Parse works on the text in place: JsonText hands
 * out indexes into it, kNone marks a failure, and BundlesReader fills the bundles while two
 * NameSet tables catch repeated names. Objects are first scanned for syntax while the positions of
 * their values are noted, and those values are then read for meaning, so text that is not JSON is
 * reported ahead of a refused field. Serialize goes through the Json tree instead.
 */
#include "platform/assets/package/PackageManifest.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>
#include <vector>

#include "platform/assets/package/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

namespace plat {
namespace {

// These limits count bytes, so a name in non-ASCII letters reaches them with fewer characters.
// ValidatePackageName uses this first one too.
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
    // The cut comes before the escaping, so at most 80 input bytes are shown, each taking up to
    // four characters. Quotes and backslashes are escaped as well, because the messages put this
    // text between quotes.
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
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and lead bytes above 0xF4 would pass
    // U+10FFFF. They fall to the last branch, as does a stray continuation byte.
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
        // Each continuation byte adds six bits: E2 80 A8 builds 0x2, 0x80 and then 0x2028, the
        // line separator that is refused below.
        cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms or surrogates. E0 80 AF decodes to
    // 0x2F, a '/', and is refused because three bytes must give at least 0x800.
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

// Dots are refused only when there is nothing else, so ".5" and "1..2" pass while ".." does not.
// The text becomes part of file names through ManifestFileName, which is why slashes and spaces
// are out.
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
    // A '\r' is dropped only when a '\n' followed it: "1.2\r\n" gives "1.2", while "1.2\r" at the
    // end of the text keeps the '\r' and then fails the version check.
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
    // A file with the version line alone is complete; manifestSha256 is then left as VersionFile
    // initialises it.
    if (body.empty()) return f;
    constexpr std::string_view kKey = "manifest-sha256 ";
    line = TakeLine(body);
    // The final line break is optional, but whatever follows the second line's break is refused,
    // even a single blank line.
    if (!body.empty())
        return R::Fail("bad version file: it holds more than the version line and the manifest-sha256 line");
    if (line.substr(0, kKey.size()) != kKey)
        return R::Fail("bad version file: the second line is not \"manifest-sha256 <64 hex characters>\"");
    std::string_view hex = line.substr(kKey.size());
    if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return R::Fail("bad version file: the manifest's SHA-256 is not 64 hex characters");
    // Lower case is also what FinishHex returns, so the two can be compared as plain strings.
    f.manifestSha256 = Lower(std::string(hex));
    return f;
}

Result<std::string> ParseVersionFile(std::string_view body) {
    auto f = ParseVersionFileText(body);
    if (!f) return Result<std::string>::Fail(f.error());
    return std::move(f->version);
}

// ParseVersionFileText reads this text back to the same version and hash, provided the version is
// valid and the hash is 64 hex characters; upper-case digits come back in lower case.
std::string VersionFileText(std::string_view version, std::string_view manifestSha256) {
    return std::string(version) + "\nmanifest-sha256 " + std::string(manifestSha256) + "\n";
}

Status ValidatePackageName(std::string_view name) {
    if (name.empty()) return Status::Fail("package name is empty");
    if (name.size() > kMaxVersionLength)
        return Status::Fail(Format("package name is {0} characters long, at most {1} are allowed", name.size(),
                                   kMaxVersionLength));
    // This also covers "." and "..", so the dots-only test of ValidateVersionText is not needed
    // here.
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
        // Backslash and colon are refused on each platform, because Windows reads them as a folder
        // separator and as a drive or stream mark.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
        if (c >= 0x80) {
            size_t n = Utf8Sequence(name, i);
            if (n == 0) return false;
            // The loop's own ++i makes the last step: for a three-byte character, i moves by 2
            // here and by 1 there.
            i += n - 1;
        }
    }
    return true;
}

bool IsSafeAssetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxAssetName) return false;
    size_t start = 0;
    // Each part between slashes must pass as a file name. An empty part fails, which refuses "/a",
    // "a/" and "a//b", and "a/../b" fails on its middle part.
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
    // Reached only by a value outside the four named ones, such as a cast integer.
    return "text";
}

Result<PackageAssetType> ParsePackageAssetType(std::string_view name) {
    // Comparing with PackageAssetTypeName keeps reading and writing in step. The match is
    // case-sensitive, so "Text" is refused. A new type must be added to this list as well as to
    // the switch above.
    for (auto t : {PackageAssetType::Text, PackageAssetType::Object, PackageAssetType::Image, PackageAssetType::Audio})
        if (name == PackageAssetTypeName(t)) return t;
    return Result<PackageAssetType>::Fail("unknown asset type \"" + Shown(name) +
                                          "\" (expected text, object, image or audio)");
}

namespace {

using R = Result<PackageManifest>;
constexpr size_t kNone = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at p[i] (a byte >= 0x80), or 0.
size_t Utf8Length(const unsigned char* p, size_t i, size_t n) {
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // gives 0. The narrower second-byte ranges after E0, ED, F0 and F4 keep out overlong forms,
    // surrogates and values above U+10FFFF. Unlike Utf8Sequence, this lets C1 controls through:
    // they are legal in JSON, and the name checks refuse them later.
    auto in = [&](size_t k, unsigned lo, unsigned hi) { return i + k < n && p[i + k] >= lo && p[i + k] <= hi; };
    const unsigned c = p[i];
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which String ensures. For example,
// 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A JSON number as the document tree would type it.
struct Number {
    // The magnitude carries no sign. For a Float it is not the value, since the fraction and
    // exponent are left out and digits stop being added after an overflow.
    enum Kind { Unsigned, Negative, Float } kind = Float;
    uint64_t magnitude = 0;  // of an integer
};

// Strict JSON read in place, with no document tree: it accepts and refuses the texts the
// JSON parser of platform/core does (an optional UTF-8 byte-order mark, then one value
// and white space up to the end or a NUL byte; nesting of any depth; numbers of any size). Every reader returns the
// index just past what it read, or kNone for a text that is not JSON.
class JsonText {
public:
    // Only a view is kept, so the text must outlive this object. `_p` sees the same bytes as
    // unsigned, because tests such as >= 0x80 would go wrong where char is signed.
    explicit JsonText(std::string_view s) : _s(s), _p(reinterpret_cast<const unsigned char*>(s.data())) {}

    size_t Ws(size_t i) const {
        while (i < _s.size() && (_s[i] == ' ' || _s[i] == '\n' || _s[i] == '\r' || _s[i] == '\t')) ++i;
        return i;
    }
    // The bound is part of the test, so callers may ask about an index past the end, kNone
    // included.
    bool At(size_t i, char c) const { return i < _s.size() && _s[i] == c; }

    // The string at `i` (its opening quote); decoded into `out` when one is given.
    size_t String(size_t i, std::string* out) const {
        const size_t n = _s.size();
        if (out) out->clear();
        size_t run = ++i;  // bytes not yet copied to `out`
        while (i < n) {
            const unsigned c = _p[i];
            if (c == '"') {
                if (out) out->append(_s.data() + run, i - run);
                return i + 1;
            }
            if (c < 0x20) return kNone;
            if (c < 0x80 && c != '\\') {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                size_t len = Utf8Length(_p, i, n);
                if (len == 0) return kNone;
                i += len;
                continue;
            }
            // Plain bytes are copied in one append when an escape or the closing quote ends the
            // run; `run` then restarts behind the escape.
            if (out) out->append(_s.data() + run, i - run);
            if (i + 1 >= n) return kNone;
            char e = _s[i + 1];
            i += 2;
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    int32_t cp = Hex4(i);
                    if (cp < 0) return kNone;
                    i += 4;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return kNone;  // a low surrogate alone
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!At(i, '\\') || !At(i + 1, 'u')) return kNone;
                        int32_t low = Hex4(i + 2);
                        // Hex4 gives -1 for bad digits, which is below 0xDC00 and so is refused
                        // here as well.
                        if (low < 0xDC00 || low > 0xDFFF) return kNone;
                        i += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out) AppendUtf8(*out, uint32_t(cp));
                    break;
                }
                default: return kNone;
            }
            if (plain && out) *out += plain;
            run = i;
        }
        return kNone;
    }

    size_t ReadNumber(size_t i, Number* v) const {
        const size_t n = _s.size();
        bool negative = At(i, '-');
        if (negative) ++i;
        if (i >= n || !IsDigit(_s[i])) return kNone;
        uint64_t m = 0;
        bool overflow = false, fraction = false;
        // A leading zero ends the integer part. "01" stops behind the '0', and the caller refuses
        // the '1' because it expects a separator, a closing bracket or the end.
        if (_s[i] == '0') {
            ++i;
        } else {
            for (; i < n && IsDigit(_s[i]); ++i) {
                unsigned d = unsigned(_s[i] - '0');
                // Tested before multiplying, since the product would wrap. With m =
                // 1844674407370955161, a next digit 5 gives exactly UINT64_MAX, while 6 lowers the
                // bound to 1844674407370955160 and sets the flag. The loop goes on after that to
                // find the end of the number.
                if (overflow || m > (UINT64_MAX - d) / 10) overflow = true;
                else m = m * 10 + d;
            }
        }
        if (At(i, '.')) {
            if (i + 1 >= n || !IsDigit(_s[i + 1])) return kNone;
            for (i += 1; i < n && IsDigit(_s[i]); ++i) {}
            fraction = true;
        }
        if (At(i, 'e') || At(i, 'E')) {
            ++i;
            if (At(i, '+') || At(i, '-')) ++i;
            if (i >= n || !IsDigit(_s[i])) return kNone;
            for (; i < n && IsDigit(_s[i]); ++i) {}
            fraction = true;
        }
        if (v) {
            v->magnitude = m;
            // What does not fit a 64-bit integer becomes a float, as in the tree.
            if (fraction || overflow || (negative && m > (uint64_t(1) << 63))) v->kind = Number::Float;
            else v->kind = negative ? Number::Negative : Number::Unsigned;
        }
        return i;
    }

    // The value at `i`, whatever it holds. No recursion: a deep nest costs a byte a level.
    size_t Skip(size_t i) const {
        std::string open;  // '{' or '[' of each container entered
        // Each round reads one value, and the inner loop then closes containers. In [1,{"a":2}]
        // `open` is "[" for the 1 and "[{" for the 2; then '}' and ']' pop both, and the index
        // behind ']' is returned.
        for (;;) {
            i = Ws(i);
            if (i >= _s.size()) return kNone;
            const char c = _s[i];
            if (c == '{' || c == '[') {
                size_t j = Ws(i + 1);
                if (At(j, c == '{' ? '}' : ']')) {
                    i = j + 1;
                } else {
                    open += c;
                    i = c == '{' ? Key(j) : j;
                    if (i == kNone) return kNone;
                    continue;
                }
            } else if (c == '"') {
                i = String(i, nullptr);
            } else if (c == '-' || IsDigit(c)) {
                i = ReadNumber(i, nullptr);
            } else {
                i = Literal(i);
            }
            if (i == kNone) return kNone;
            // After a value: close what ends here, up to the next value.
            for (;;) {
                if (open.empty()) return i;
                i = Ws(i);
                const bool object = open.back() == '{';
                if (At(i, ',')) {
                    // For an object the next key is consumed here, so the outer loop finds a value
                    // in both cases. "[1,]" fails there, because ']' starts no value.
                    i = object ? Key(Ws(i + 1)) : i + 1;
                    if (i == kNone) return kNone;
                    break;
                }
                if (!At(i, object ? '}' : ']')) return kNone;
                open.pop_back();
                ++i;
            }
        }
    }

    // The members of the object at `i` ('{'): `member(key, valueIndex)` returns the end
    // of the value, or kNone to stop (a text that is not JSON, or a member refused).
    template <class F>
    size_t Members(size_t i, F&& member) const {
        std::string key;
        i = Ws(i + 1);
        if (At(i, '}')) return i + 1;
        for (;;) {
            // This also refuses a comma before the closing brace, as '}' is not a quote.
            if (!At(i, '"')) return kNone;
            i = String(i, &key);
            if (i == kNone) return kNone;
            i = Ws(i);
            if (!At(i, ':')) return kNone;
            i = member(std::as_const(key), Ws(i + 1));
            if (i == kNone) return kNone;
            i = Ws(i);
            if (At(i, ',')) {
                i = Ws(i + 1);
                continue;
            }
            return At(i, '}') ? i + 1 : kNone;
        }
    }
    // The elements of the array at `i` ('['), as Members.
    template <class F>
    size_t Elements(size_t i, F&& element) const {
        i = Ws(i + 1);
        if (At(i, ']')) return i + 1;
        for (size_t index = 0;; ++index) {
            // `element` has to check what starts at `i` itself: after a comma it may be ']' or the
            // end of the text.
            i = element(index, i);
            if (i == kNone) return kNone;
            i = Ws(i);
            if (At(i, ',')) {
                i = Ws(i + 1);
                continue;
            }
            return At(i, ']') ? i + 1 : kNone;
        }
    }

    std::string_view Text() const { return _s; }

private:
    int32_t Hex4(size_t i) const {
        if (i + 4 > _s.size()) return -1;
        int32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int h = HexValue(_s[i + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        return v;
    }
    size_t Literal(size_t i) const {
        // Nothing is checked behind the word: for "trueX" the index of the X is returned, and the
        // caller fails there for want of a separator.
        for (std::string_view word : {"true", "false", "null"})
            if (_s.substr(i, word.size()) == word) return i + word.size();
        return kNone;
    }
    // A member's key and colon at `i`, up to its value.
    size_t Key(size_t i) const {
        if (!At(i, '"')) return kNone;
        // If String fails, its kNone passes unchanged through Ws and makes At false, so no
        // separate test is needed.
        i = Ws(String(i, nullptr));
        return At(i, ':') ? i + 1 : kNone;
    }

    std::string_view _s;
    const unsigned char* _p;
};

// Integers of a set of names held elsewhere (looked up through `name(i)`): open
// addressing over a flat table, so that a package of many bundles costs no node per name.
class NameSet {
public:
    // True when `i` was added; false when an equal name is in already.
    template <class NameOf, class Hash, class Equal>
    bool Insert(uint32_t i, NameOf&& name, Hash&& hash, Equal&& equal) {
        // The table stays at most half full, so a probe always meets an empty slot and ends. The
        // first name makes 64 slots, and the 33rd doubles them, as 33 * 2 = 66 exceeds 64. Sizes
        // are powers of two, which lets a mask stand in for the modulo.
        if ((_count + 1) * 2 > _slots.size()) Grow(name, hash);
        // `name(i)` must already resolve when Insert is called, and a stored name must not change
        // afterwards, because Grow hashes it again.
        std::string_view key = name(i);
        for (size_t at = hash(key) & (_slots.size() - 1);; at = (at + 1) & (_slots.size() - 1)) {
            if (_slots[at] == kEmpty) {
                _slots[at] = i;
                ++_count;
                return true;
            }
            if (equal(name(_slots[at]), key)) return false;
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    template <class NameOf, class Hash>
    void Grow(NameOf& name, Hash& hash) {
        std::vector<uint32_t> old(std::max<size_t>(64, _slots.size() * 2), kEmpty);
        // After the swap `old` holds the former slots and `_slots` the larger empty table. Stored
        // names are known to differ, so moving them needs no comparison.
        old.swap(_slots);
        for (uint32_t i : old) {
            if (i == kEmpty) continue;
            size_t at = hash(name(i)) & (_slots.size() - 1);
            while (_slots[at] != kEmpty) at = (at + 1) & (_slots.size() - 1);
            _slots[at] = i;
        }
    }
    std::vector<uint32_t> _slots;
    size_t _count = 0;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
size_t HashName(std::string_view s) { return std::hash<std::string_view>{}(s); }
// Names that EqualNoCase holds equal must hash alike, so both fold letters through LowerAscii. The
// last step mixes high bits into the low ones, which are what NameSet's mask keeps.
size_t HashNameNoCase(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (char c : s) h = (h ^ uint8_t(LowerAscii(c))) * 1099511628211ULL;
    return size_t(h ^ (h >> 29));
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (LowerAscii(a[k]) != LowerAscii(b[k])) return false;
    return true;
}

// Reads the "bundles" array of a manifest into `m`, checking each bundle as it goes,
// in the order the fields are listed in the header.
class BundlesReader {
public:
    // One reader serves one array: its name tables start empty and are not reset. Both references
    // must outlive it.
    BundlesReader(const JsonText& j, PackageManifest& m) : _j(j), _m(m) {}

    // The end of the array at `i`; kNone with `error` set when a bundle is refused, or
    // with `error` empty when the text is not JSON.
    size_t Read(size_t i, std::string& error) {
        _error = &error;
        return _j.Elements(i, [&](size_t index, size_t at) { return Bundle(index, at); });
    }

private:
    // Returning kNone lets a refusal travel out through Elements like a syntax error; the text in
    // `_error` is what tells the two apart.
    size_t Fail(std::string e) {
        *_error = std::move(e);
        return kNone;
    }
    // The member `key` as a string; false after a refusal naming `where()` (made only
    // then: most bundles need no such text).
    template <class Where>
    bool String(size_t at, const Where& where, const char* key, std::string& out) {
        if (at == kNone) return Fail(where() + " has no \"" + key + "\""), false;
        if (!_j.At(at, '"')) return Fail(where() + ": \"" + key + "\" must be a string"), false;
        // The result needs no test, because Skip has already passed over this string once.
        _j.String(at, &out);
        return true;
    }

    size_t Bundle(size_t index, size_t at) {
        auto numbered = [index] { return Format("bundle #{0}", index); };
        if (!_j.At(at, '{')) return Fail(numbered() + " must be an object");
        size_t name = kNone, size = kNone, sha256 = kNone, assets = kNone;  // the last of each counts
        // This pass checks syntax and notes where the values start. The checks below then run in a
        // fixed order, whatever the order of the members, and unknown members are ignored.
        const size_t end = _j.Members(at, [&](const std::string& key, size_t v) {
            if (key == "name") name = v;
            else if (key == "size") size = v;
            else if (key == "sha256") sha256 = v;
            else if (key == "assets") assets = v;
            return _j.Skip(v);
        });
        if (end == kNone) return kNone;

        const uint32_t bi = uint32_t(_m.bundles.size());
        // The entry is added before its checks because NameSet looks names up by index. The
        // reference stays valid, since `bundles` does not grow again until the next bundle is
        // read.
        PackageBundle& b = _m.bundles.emplace_back();
        if (!String(name, numbered, "name", b.name)) return kNone;
        if (!IsSafeFileName(b.name))
            return Fail(numbered() + ": unsafe bundle name \"" + Shown(b.name) +
                        "\" (must be one plain file name, no path, no '..', no control characters)");
        auto where = [&b] { return "bundle \"" + b.name + "\""; };
        // Names are found by index and not kept as views, because growth of `bundles` can move the
        // strings.
        auto bundleName = [this](uint32_t k) -> std::string_view { return _m.bundles[k].name; };
        if (!_bundleNames.Insert(bi, bundleName, HashNameNoCase, EqualNoCase)) return Fail("duplicate " + where());

        if (size == kNone) return Fail(where() + " has no \"size\"");
        Number n;
        // The value has already been skipped as valid JSON, so a '-' or a digit here means a whole
        // number follows. The first character is enough to turn away strings, literals and
        // containers.
        if (!_j.At(size, '-') && !IsDigit(_j.Text()[size])) n.kind = Number::Float;  // not a number at all
        else _j.ReadNumber(size, &n);
        // 1.0 and 1e3 are refused here too, since a fraction or an exponent makes a Float.
        if (n.kind == Number::Float) return Fail(where() + ": \"size\" must be an integer");
        if (n.kind == Number::Unsigned && n.magnitude > uint64_t(INT64_MAX))
            return Fail(where() + ": \"size\" is too large");
        // "-0" has magnitude 0 and passes as size 0.
        if (n.kind == Number::Negative && n.magnitude > 0) return Fail(where() + ": \"size\" must not be negative");
        b.size = int64_t(n.magnitude);

        if (!String(sha256, where, "sha256", b.sha256)) return kNone;
        if (!IsSha256Hex(b.sha256))
            return Fail(where() + ": \"sha256\" must be 64 hex characters, got \"" + Shown(b.sha256) + "\"");
        for (char& c : b.sha256) c = LowerAscii(c);

        if (assets == kNone) return Fail(where() + " has no \"assets\"");
        if (!_j.At(assets, '[')) return Fail(where() + ": \"assets\" must be an array");
        const size_t done = _j.Elements(assets, [&](size_t ai, size_t a) { return Asset(bi, where, ai, a); });
        // Elements stops behind the assets array, while the caller needs the end of the whole
        // bundle object, found by the first pass.
        return done == kNone ? kNone : end;
    }

    template <class Where>
    size_t Asset(uint32_t bi, const Where& bundleWhere, size_t index, size_t at) {
        auto where = [&] { return Format("{0}, asset #{1}", bundleWhere(), index); };
        if (!_j.At(at, '{')) return Fail(where() + " must be an object");
        size_t name = kNone, type = kNone;
        const size_t end = _j.Members(at, [&](const std::string& key, size_t v) {
            if (key == "name") name = v;
            else if (key == "type") type = v;
            return _j.Skip(v);
        });
        if (end == kNone) return kNone;
        auto& list = _m.bundles[bi].assets;
        // `a` stays valid through the method, as the list grows only when the next asset is read.
        PackageAsset& a = list.emplace_back();
        if (!String(name, where, "name", a.name)) return kNone;
        if (!IsSafeAssetName(a.name))
            return Fail(where() + ": unsafe asset name \"" + Shown(a.name) +
                        "\" (relative '/'-separated parts only, no '..', no control characters)");
        if (!String(type, where, "type", _typeName)) return kNone;
        auto t = ParsePackageAssetType(_typeName);
        if (!t) return Fail(where() + ": " + t.error());
        a.type = *t;
        // Recorded before the insert, because `assetName` resolves an index through `_assets`. The
        // pair is bundle and place: the second asset of the first bundle is (0, 1).
        _assets.emplace_back(bi, uint32_t(list.size() - 1));
        auto assetName = [this](uint32_t k) -> std::string_view {
            return _m.bundles[_assets[k].first].assets[_assets[k].second].name;
        };
        // One table spans all bundles, so two bundles cannot hold the same asset name. Case counts
        // here, unlike for bundle names.
        if (!_assetNames.Insert(uint32_t(_assets.size() - 1), assetName, HashName, std::equal_to<std::string_view>()))
            return Fail("duplicate asset \"" + Shown(a.name) + "\" in " + bundleWhere());
        return end;
    }

    const JsonText& _j;
    PackageManifest& _m;
    std::string* _error = nullptr;
    // Reused for each asset, so its buffer is not allocated anew each time.
    std::string _typeName;
    NameSet _bundleNames;  // equal ignoring ASCII case: such names collide on some file systems
    NameSet _assetNames;
    std::vector<std::pair<uint32_t, uint32_t>> _assets;  // bundle and place of each asset
};

// A member of the manifest object as a string, or a refusal.
Status RootString(const JsonText& j, size_t at, const char* key, std::string& out) {
    // Parse calls this only after the whole text has passed as JSON, so any other index points at
    // a complete value.
    if (at == kNone) return Status::Fail(std::string("manifest has no \"") + key + "\"");
    if (!j.At(at, '"')) return Status::Fail(std::string("manifest: \"") + key + "\" must be a string");
    j.String(at, &out);
    return {};
}

}  // namespace

Result<PackageManifest> PackageManifest::Parse(std::string_view bytes) {
    const JsonText j(bytes);
    size_t i = 0;
    if (!bytes.empty() && uint8_t(bytes[0]) == 0xEF) {  // a byte-order mark, whole or not at all
        if (bytes.substr(0, 3) != "\xEF\xBB\xBF") return R::Fail("manifest is not JSON");
        i = 3;
    }
    i = j.Ws(i);
    PackageManifest m;
    size_t package = kNone, version = kNone, bundles = kNone;
    std::string bundlesError;
    size_t end = kNone;
    // Text that starts with something else is still skipped in full, so "[1]" is told that it must
    // be an object while "[1" is reported as not JSON.
    if (j.At(i, '{')) {
        end = j.Members(i, [&](const std::string& key, size_t v) {
            if (key == "package") package = v;
            else if (key == "version") version = v;
            if (key != "bundles") return j.Skip(v);
            bundles = v;
            // A repeated "bundles" replaces the earlier one along with its error, in line with the
            // last "package" or "version" counting.
            m.bundles.clear();
            bundlesError.clear();
            if (!j.At(v, '[')) return j.Skip(v);
            size_t e = BundlesReader(j, m).Read(v, bundlesError);
            // After a refused bundle the rest must still be JSON: that failure comes first.
            return e == kNone && !bundlesError.empty() ? j.Skip(v) : e;
        });
    } else {
        end = j.Skip(i);
    }
    // The value ends the text, or a NUL byte does: what follows one is not read.
    if (end != kNone) end = j.Ws(end);
    if (end == kNone || (end != bytes.size() && bytes[end] != '\0')) return R::Fail("manifest is not JSON");
    if (!j.At(i, '{')) return R::Fail("manifest must be a JSON object");

    // The order of these checks decides which message is given: a bad package name or version is
    // reported ahead of a refused bundle, though the bundles were read earlier.
    if (auto st = RootString(j, package, "package", m.package); !st) return R::Fail(st.error());
    if (auto st = ValidatePackageName(m.package); !st) return R::Fail("manifest: " + st.error());
    if (auto st = RootString(j, version, "version", m.version); !st) return R::Fail(st.error());
    if (auto st = ValidateVersionText(m.version); !st) return R::Fail("manifest: " + st.error());
    if (bundles == kNone) return R::Fail("manifest has no \"bundles\"");
    if (!j.At(bundles, '[')) return R::Fail("manifest: \"bundles\" must be an array");
    if (!bundlesError.empty()) return R::Fail(bundlesError);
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
        // The type is written by name, the same text that ParsePackageAssetType accepts.
        for (const auto& a : b.assets) ja.push_back(Json{{"name", a.name}, {"type", PackageAssetTypeName(a.type)}});
        jb["assets"] = std::move(ja);
        list.push_back(std::move(jb));
    }
    root["bundles"] = std::move(list);
    return root.dump(2) + "\n";
}

// Matches the exact case, although Parse refuses bundle names that differ only in case. The
// pointer leads into `bundles` and must not be used after that vector changes.
const PackageBundle* PackageManifest::FindBundle(std::string_view bundleName) const {
    for (const auto& b : bundles)
        if (b.name == bundleName) return &b;
    return nullptr;
}

// The first match is enough for a parsed manifest, where Parse has made asset names unique across
// bundles. The cost grows with the number of assets in the package.
const PackageBundle* PackageManifest::FindBundleOfAsset(std::string_view assetName) const {
    for (const auto& b : bundles)
        for (const auto& a : b.assets)
            if (a.name == assetName) return &b;
    return nullptr;
}

}  // namespace plat
