#include "platform/uikit/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/engine/Resources.h"
#include "platform/uikit/Text.h"
#include "platform/uikit/UIConfig.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
// Stems with spaces, dashes and underscores removed, for loose name matching.
std::string Squash(const std::string& s) {
    std::string out;
    for (char c : Lower(s))
        if (c != ' ' && c != '-' && c != '_') out += c;
    return out;
}
const char* kChain[] = {"NotoSans-Regular", "NotoSansArabic-Regular", "NotoNaskhArabic-Regular",
                        "DejaVuSans", "DroidSansFallbackFull"};

// Characters that only steer shaping or order: they go with their neighbours' font.
bool Invisible(char32_t c) {
    return IsBidiControl(c) || (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0x034F || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}
bool IsMark(char32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c))) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
        default: return false;
    }
}
void CopyBitmap(FT_GlyphSlot s, GlyphBitmap& g) {
    g.width = int(s->bitmap.width);
    g.height = int(s->bitmap.rows);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.advance = float(s->advance.x) / 64.f;
    g.coverage.resize(size_t(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
        std::copy_n(s->bitmap.buffer + y * s->bitmap.pitch, g.width, g.coverage.data() + size_t(y) * g.width);
}

// A piece of a run served by one font: characters [start, end), glyphs [first, last).
struct PieceSpan {
    size_t start = 0, end = 0;
    size_t first = 0, last = 0;
};

// Marks that their letter's font lacks are shaped by another font, alone, so that
// font cannot place them: each is set over (or under) its letter's ink, clear of
// it, and moved next to the letter's glyph so nothing comes between them.
void SeatForeignMarks(std::vector<ShapedGlyph>& out, const std::vector<PieceSpan>& pieces, std::u32string_view line,
                      size_t runStart, int px) {
    auto pieceOf = [&](size_t c) -> const PieceSpan* {
        for (auto& p : pieces)
            if (c >= p.start && c < p.end) return &p;
        return nullptr;
    };
    std::vector<std::vector<size_t>> seated(out.size());  // by base glyph: its foreign marks, in order
    std::vector<bool> moved(out.size(), false);
    for (const PieceSpan& p : pieces) {
        bool allMarks = p.last > p.first;
        for (size_t c = p.start; c < p.end && allMarks; ++c) allMarks = IsMark(line[c]) || Invisible(line[c]);
        if (!allMarks || p.start == runStart) continue;
        size_t b = p.start - 1;  // the letter: back over marks and invisible characters
        while (b > runStart && (IsMark(line[b]) || Invisible(line[b]))) --b;
        const PieceSpan* q = pieceOf(b);
        if (!q || q == &p || IsMark(line[b]) || Invisible(line[b])) continue;
        size_t base = out.size();
        for (size_t g = q->first; g < q->last; ++g)
            if (out[g].cluster <= b && out[g].advance != 0 &&
                (base == out.size() || out[g].cluster > out[base].cluster))
                base = g;
        if (base == out.size()) continue;
        for (size_t g = p.first; g < p.last; ++g)
            if (!out[g].bitmap->missing && out[g].bitmap->width > 0) {
                seated[base].push_back(g);
                moved[g] = true;
            }
    }
    bool any = false;
    for (bool m : moved) any = any || m;
    if (!any) return;
    const float gap = std::max(1.f, std::round(float(px) * 0.06f));
    std::vector<ShapedGlyph> result;
    result.reserve(out.size());
    for (size_t g = 0; g < out.size(); ++g) {
        if (moved[g]) continue;
        const ShapedGlyph& base = out[g];
        const GlyphBitmap& bb = *base.bitmap;
        // Ink extents of the letter, from its pen: x right, y up.
        const float centre = base.dx + bb.left + bb.width / 2.f;
        float top = base.dy + bb.top, bottom = base.dy + bb.top - bb.height;
        for (size_t m : seated[g]) {
            ShapedGlyph mark = out[m];
            const GlyphBitmap& mb = *mark.bitmap;
            // Drawn at the letter's pen (just before it, moving nothing).
            mark.advance = 0;
            mark.dx = std::round(centre - (mb.left + mb.width / 2.f));
            const float markTop = mark.dy + mb.top, markBottom = markTop - mb.height;
            if (markBottom > 0) {  // above the baseline: over the letter, stacking upwards
                if (markBottom < top + gap) mark.dy += std::round(top + gap - markBottom);
                top = mark.dy + mb.top;
            } else {  // below: under the letter, stacking downwards
                if (markTop > bottom - gap) mark.dy -= std::round(markTop - (bottom - gap));
                bottom = mark.dy + mb.top - mb.height;
            }
            result.push_back(mark);
        }
        result.push_back(base);
    }
    out = std::move(result);
}
}  // namespace

struct FontLibrary::Impl {
    FT_Library lib = nullptr;
    std::map<std::string, std::string> files;  // squashed stem -> path
    bool indexed = false;
    // One open font file: its FreeType face (one size set at a time) and the
    // shaper's view of it, told when that size changes.
    struct Slot {
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        int ftSize = 0, hbSize = 0;
    };
    std::vector<Slot> slots;
    std::map<std::string, int> slotIds;  // path -> slot (-1: cannot open)
    std::vector<int> chainSlots;
    bool chainSlotsReady = false;
    hb_buffer_t* buffer = nullptr;
    std::unordered_map<uint64_t, int> serving;  // (primary slot, character) -> slot or -1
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
    std::unordered_map<Key, GlyphBitmap, KeyHash> cache;     // by (primary font, character)
    std::unordered_map<Key, GlyphBitmap, KeyHash> byIndex;   // by (slot, glyph index)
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

    int SlotOf(const std::string& path) {
        if (auto it = slotIds.find(path); it != slotIds.end()) return it->second;
        FT_Face f = nullptr;
        int id = -1;
        if (!lib || FT_New_Face(lib, path.c_str(), 0, &f) != 0) {
            Log::Warning("UI fonts: cannot open " + path);
        } else {
            id = int(slots.size());
            slots.push_back({f, nullptr, 0, 0});
        }
        slotIds[path] = id;
        return id;
    }
    FT_Face Face(const std::string& path) {
        int id = SlotOf(path);
        return id >= 0 ? slots[size_t(id)].ft : nullptr;
    }
    bool SetSize(FT_Face f, int px) {
        for (auto& s : slots)
            if (s.ft == f) {
                if (s.ftSize == px) return true;
                if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(px)) != 0) return false;
                s.ftSize = px;
                return true;
            }
        return FT_Set_Pixel_Sizes(f, 0, FT_UInt(px)) == 0;
    }
    // The shaper's font for a slot at a pixel size (hinted advances, as drawn).
    hb_font_t* Shaper(int slot, int px) {
        Slot& s = slots[size_t(slot)];
        if (!SetSize(s.ft, px)) return nullptr;
        if (!s.hb) {
            s.hb = hb_ft_font_create_referenced(s.ft);
            hb_ft_font_set_load_flags(s.hb, FT_LOAD_DEFAULT);
            s.hbSize = px;
        } else if (s.hbSize != px) {
            hb_ft_font_changed(s.hb);
            s.hbSize = px;
        }
        return s.hb;
    }
    const std::vector<int>& ChainSlots() {
        if (!chainSlotsReady) {
            chainSlotsReady = true;
            for (auto& c : chain)
                if (int id = SlotOf(c); id >= 0) chainSlots.push_back(id);
        }
        return chainSlots;
    }
    bool Has(int slot, char32_t c) { return slot >= 0 && FT_Get_Char_Index(slots[size_t(slot)].ft, FT_ULong(c)) != 0; }
    // The slot that draws a character: the text's own font, else the first of the chain.
    int Serving(int primary, char32_t c) {
        uint64_t key = (uint64_t(uint32_t(primary + 1)) << 32) | uint64_t(c);
        if (auto it = serving.find(key); it != serving.end()) return it->second;
        int found = -1;
        if (Has(primary, c)) found = primary;
        else
            for (int id : ChainSlots())
                if (Has(id, c)) {
                    found = id;
                    break;
                }
        serving.emplace(key, found);
        return found;
    }
    const GlyphBitmap& ByIndex(int slot, uint32_t gid, int px) {
        Key key{(uint64_t(uint32_t(slot)) << 32) | gid, uint64_t(px)};
        if (auto it = byIndex.find(key); it != byIndex.end()) return it->second;
        GlyphBitmap g;
        FT_Face f = slots[size_t(slot)].ft;
        if (SetSize(f, px) && FT_Load_Glyph(f, gid, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) CopyBitmap(f->glyph, g);
        return byIndex.emplace(key, std::move(g)).first->second;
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
    if (_impl->buffer) hb_buffer_destroy(_impl->buffer);
    for (auto& s : _impl->slots) {
        if (s.hb) hb_font_destroy(s.hb);
        FT_Done_Face(s.ft);
    }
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
            if (!I.SetSize(f, pixelSize)) continue;
            if (FT_Load_Glyph(f, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
            CopyBitmap(f->glyph, g);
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

std::vector<ShapedGlyph> FontLibrary::Shape(const std::string& fontName, std::u32string_view line, bool rightToLeft,
                                            int pixelSize) {
    auto& I = *_impl;
    I.Index();
    pixelSize = std::clamp(pixelSize, 1, 512);
    std::vector<ShapedGlyph> out;
    if (line.empty()) return out;
    std::string primaryPath = I.Primary(fontName);
    const int primary = primaryPath.empty() ? -1 : I.SlotOf(primaryPath);

    // The serving font of each character. A mark stays with its letter's font when
    // that font has it, so the font can place it; invisible characters go with a
    // neighbour (kInherit until resolved).
    constexpr int kInherit = -2;
    std::vector<int> face(line.size());
    for (size_t k = 0; k < line.size(); ++k) {
        char32_t c = line[k];
        if (Invisible(c)) face[k] = kInherit;
        else if (k > 0 && face[k - 1] >= 0 && IsMark(c) && I.Has(face[k - 1], c)) face[k] = face[k - 1];
        else face[k] = I.Serving(primary, c);
    }
    int next = kInherit;
    for (size_t k = line.size(); k-- > 0;) {
        if (face[k] == kInherit) face[k] = next;
        else next = face[k];
    }
    int prev = kInherit;
    for (size_t k = 0; k < line.size(); ++k) {
        if (face[k] == kInherit) face[k] = prev;
        if (face[k] >= 0) prev = face[k];
    }
    // All invisible: they draw nothing, with whatever font is at hand.
    int any = primary >= 0 ? primary : (I.ChainSlots().empty() ? -1 : I.ChainSlots().front());
    for (int& f : face)
        if (f == kInherit) f = any;

    if (!I.buffer) I.buffer = hb_buffer_create();
    hb_buffer_t* buf = I.buffer;
    auto emit = [&](size_t start, size_t end, bool rtl) {
        int slot = face[start];
        hb_font_t* font = slot >= 0 ? I.Shaper(slot, pixelSize) : nullptr;
        if (!font) {
            // No font has these: a box each, in reading order.
            for (size_t k = 0; k < end - start; ++k) {
                size_t i = rtl ? end - 1 - k : start + k;
                if (Invisible(line[i])) continue;
                const GlyphBitmap& g = Glyph(fontName, line[i], pixelSize);
                out.push_back({&g, g.advance, 0, 0, uint32_t(i)});
            }
            return;
        }
        hb_buffer_clear_contents(buf);
        // The whole line is context, so letters join across a change of font.
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(line.data()), int(line.size()), unsigned(start),
                            int(end - start));
        hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Each character keeps its own cluster, a mark included: carets and tests can
        // find the glyph of any character (a ligature still stands for all of its own).
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_set_flags(buf, hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                                   (start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                   (end == line.size() ? HB_BUFFER_FLAG_EOT : 0)));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        // Whole pixels, so that a line keeps its shape wherever its pen starts.
        auto px = [](hb_position_t v) { return std::round(float(v) / 64.f); };
        for (unsigned k = 0; k < n; ++k)
            out.push_back({&I.ByIndex(slot, info[k].codepoint, pixelSize), px(pos[k].x_advance), px(pos[k].x_offset),
                           px(pos[k].y_offset), info[k].cluster});
    };
    for (const BidiRun& run : VisualRuns(line, rightToLeft)) {
        // Pieces of one font, in logical order; a right-to-left run shows them last first.
        std::vector<PieceSpan> pieces;
        for (size_t k = run.start; k < run.start + run.length; ++k)
            if (pieces.empty() || face[k] != face[pieces.back().start]) pieces.push_back({k, k + 1});
            else pieces.back().end = k + 1;
        if (run.rightToLeft) std::reverse(pieces.begin(), pieces.end());
        for (auto& p : pieces) {
            p.first = out.size();
            emit(p.start, p.end, run.rightToLeft);
            p.last = out.size();
        }
        SeatForeignMarks(out, pieces, line, run.start, pixelSize);
    }
    return out;
}

FontMetrics FontLibrary::Metrics(const std::string& fontName, int pixelSize) {
    auto& I = *_impl;
    I.Index();
    std::string primary = I.Primary(fontName);
    const std::string& path = !primary.empty() ? primary : (I.chain.empty() ? primary : I.chain.front());
    FontMetrics m{pixelSize * 0.8f, pixelSize * 0.2f, pixelSize * 1.2f};
    if (I.lib && !path.empty())
        if (FT_Face f = I.Face(path); f && I.SetSize(f, std::clamp(pixelSize, 1, 512))) {
            m.ascender = float(f->size->metrics.ascender) / 64.f;
            m.descender = -float(f->size->metrics.descender) / 64.f;
            m.lineHeight = float(f->size->metrics.height) / 64.f;
        }
    return m;
}

}  // namespace plat
