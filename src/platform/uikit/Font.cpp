#include "platform/uikit/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/engine/Resources.h"
#include "platform/uikit/UIConfig.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
// Stems with spaces, dashes and underscores removed, for loose name matching.
std::string Squash(const std::string& s) {
    std::string out;
    for (char c : Lower(s))
        if (c != ' ' && c != '-' && c != '_') out += c;
    return out;
}
const char* kChain[] = {"NotoSans-Regular", "NotoSansArabic-Regular", "NotoNaskhArabic-Regular",
                        "DejaVuSans", "DroidSansFallbackFull"};
}  // namespace

struct FontLibrary::Impl {
    FT_Library lib = nullptr;
    std::map<std::string, std::string> files;  // squashed stem -> path
    bool indexed = false;
    std::map<std::string, FT_Face> faces;      // path -> face
    std::vector<std::string> chain;
    std::set<std::string> warned;
    struct Key {
        uint64_t a;
        uint64_t b;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<uint64_t>()(k.a * 1000003u ^ k.b); }
    };
    std::unordered_map<Key, GlyphBitmap, KeyHash> cache;
    std::map<std::string, int> primaryIds;

    void Index() {
        if (indexed) return;
        indexed = true;
        std::vector<fs::path> roots;
        if (!Resources::Root().empty()) roots.push_back(Resources::Root() / "Fonts");
        roots.push_back("/usr/share/fonts/truetype/noto");
        roots.push_back("/usr/share/fonts/truetype/droid");
        roots.push_back("/usr/share/fonts/truetype/dejavu");
        roots.push_back("/usr/share/fonts");
        for (auto& r : roots) {
            std::error_code ec;
            if (!fs::is_directory(r, ec)) continue;
            for (auto it = fs::recursive_directory_iterator(r, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                auto ext = Lower(it->path().extension().string());
                if (ext != ".ttf" && ext != ".otf") continue;
                files.emplace(Squash(it->path().stem().string()), it->path().string());  // first root wins
            }
        }
        for (auto* n : kChain)
            if (auto f = files.find(Squash(n)); f != files.end()) chain.push_back(f->second);
        if (chain.empty())
            Log::Warning("UI fonts: none of the fallback fonts was found in /usr/share/fonts "
                         "(install fonts-noto-core, fonts-droid-fallback, fonts-dejavu-core); texts draw as boxes");
    }

    FT_Face Face(const std::string& path) {
        if (auto it = faces.find(path); it != faces.end()) return it->second;
        FT_Face f = nullptr;
        if (FT_New_Face(lib, path.c_str(), 0, &f) != 0) {
            Log::Warning("UI fonts: cannot open " + path);
            f = nullptr;
        }
        faces[path] = f;
        return f;
    }

    std::string ResolveName(const std::string& name) {
        Index();
        if (name.empty()) return {};
        std::error_code ec;
        if (fs::is_regular_file(name, ec)) return name;
        if (auto it = files.find(Squash(fs::path(name).stem().string())); it != files.end()) return it->second;
        return {};
    }

    // The primary file of a text: its own font, else the default, else the chain.
    std::string Primary(const std::string& fontName) {
        const std::string* names[] = {&fontName, &UIConfig::defaultFont};
        for (const std::string* n : names) {
            if (n->empty()) continue;
            auto p = ResolveName(*n);
            if (!p.empty()) return p;
            if (warned.insert(*n).second)
                Log::Warning("UI fonts: font \"" + *n + "\" not found; using " +
                             (n == &fontName && !UIConfig::defaultFont.empty() ? "the default font"
                                                                               : "the built-in fallback fonts"));
        }
        return {};
    }

    int PrimaryId(const std::string& p) {
        auto [it, fresh] = primaryIds.emplace(p, int(primaryIds.size()));
        return it->second;
    }
};

FontLibrary& FontLibrary::Inst() {
    static FontLibrary lib;
    return lib;
}

FontLibrary::FontLibrary() : _impl(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&_impl->lib) != 0) {
        Log::Error("UI fonts: FreeType failed to start; texts draw as boxes");
        _impl->lib = nullptr;
    }
}

FontLibrary::~FontLibrary() {
    for (auto& [p, f] : _impl->faces)
        if (f) FT_Done_Face(f);
    if (_impl->lib) FT_Done_FreeType(_impl->lib);
}

std::string FontLibrary::Resolve(const std::string& fontName) { return _impl->ResolveName(fontName); }

const std::vector<std::string>& FontLibrary::ChainFiles() {
    _impl->Index();
    return _impl->chain;
}

const GlyphBitmap& FontLibrary::Glyph(const std::string& fontName, char32_t cp, int pixelSize) {
    auto& I = *_impl;
    I.Index();
    pixelSize = std::clamp(pixelSize, 1, 512);
    std::string primary = I.Primary(fontName);
    Impl::Key key{(uint64_t(I.PrimaryId(primary)) << 32) | uint64_t(cp), uint64_t(pixelSize)};
    if (auto it = I.cache.find(key); it != I.cache.end()) return it->second;

    GlyphBitmap g;
    bool found = false;
    if (I.lib) {
        std::vector<const std::string*> order;
        if (!primary.empty()) order.push_back(&primary);
        for (auto& c : I.chain) order.push_back(&c);
        for (auto* path : order) {
            FT_Face f = I.Face(*path);
            if (!f) continue;
            FT_UInt gi = FT_Get_Char_Index(f, FT_ULong(cp));
            if (gi == 0) continue;
            if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize)) != 0) continue;
            if (FT_Load_Glyph(f, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
            FT_GlyphSlot s = f->glyph;
            g.width = int(s->bitmap.width);
            g.height = int(s->bitmap.rows);
            g.left = s->bitmap_left;
            g.top = s->bitmap_top;
            g.advance = float(s->advance.x) / 64.f;
            g.coverage.resize(size_t(g.width) * g.height);
            for (int y = 0; y < g.height; ++y)
                std::copy_n(s->bitmap.buffer + y * s->bitmap.pitch, g.width, g.coverage.data() + size_t(y) * g.width);
            found = true;
            break;
        }
    }
    if (!found) {
        // Built-in fallback: a hollow box, so a missing glyph still shows.
        g = {};
        g.missing = true;
        bool space = cp == U' ' || cp == 0x00A0 || cp == U'\t';
        g.advance = float(pixelSize) * (space ? 0.3f : 0.6f);
        if (!space && cp >= 0x20) {
            g.width = std::max(2, int(pixelSize * 0.5f));
            g.height = std::max(2, int(pixelSize * 0.7f));
            g.left = std::max(1, int(pixelSize * 0.05f));
            g.top = g.height;
            g.coverage.assign(size_t(g.width) * g.height, 0);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1)
                        g.coverage[size_t(y) * g.width + x] = 255;
        }
    }
    return I.cache.emplace(key, std::move(g)).first->second;
}

FontMetrics FontLibrary::Metrics(const std::string& fontName, int pixelSize) {
    auto& I = *_impl;
    I.Index();
    std::string primary = I.Primary(fontName);
    const std::string& path = !primary.empty() ? primary : (I.chain.empty() ? primary : I.chain.front());
    FontMetrics m{pixelSize * 0.8f, pixelSize * 0.2f, pixelSize * 1.2f};
    if (I.lib && !path.empty())
        if (FT_Face f = I.Face(path); f && FT_Set_Pixel_Sizes(f, 0, FT_UInt(std::clamp(pixelSize, 1, 512))) == 0) {
            m.ascender = float(f->size->metrics.ascender) / 64.f;
            m.descender = -float(f->size->metrics.descender) / 64.f;
            m.lineHeight = float(f->size->metrics.height) / 64.f;
        }
    return m;
}

}  // namespace plat
