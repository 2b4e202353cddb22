#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A rasterised glyph: 8-bit coverage, placed relative to the pen on the baseline.
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;  // bitmap origin: pen.x + left, baseline - top
    float advance = 0;      // pixels
    std::vector<uint8_t> coverage;
    bool missing = false;   // no font of the chain has it: drawn as a box
};

// One glyph of a shaped line, in visual order. Positions are whole pixels at the
// size the line was shaped at.
struct ShapedGlyph {
    const GlyphBitmap* bitmap = nullptr;  // never null; owned by the library's cache
    float advance = 0;                    // pen movement after the glyph
    float dx = 0, dy = 0;                 // offset from the pen (dy up), e.g. a mark on its letter
    uint32_t cluster = 0;                 // index in the line of the first character it shows
};

struct FontMetrics {
    float ascender = 0, descender = 0, lineHeight = 0;  // pixels
};

// Fonts located at run time in the system font folders (and "Fonts/" in the
// built-in resources), with per-glyph fallback across a fixed chain:
// Latin, Arabic, CJK and a general fallback. Main thread only.
class FontLibrary {
public:
    static FontLibrary& Inst();

    // The glyph of `cp` in font `fontName` (empty: the default font) at `pixelSize`;
    // the first face of the chain that has it serves. Cached.
    const GlyphBitmap& Glyph(const std::string& fontName, char32_t cp, int pixelSize);
    // Shapes one line: its directional runs (bidi), each cut where the serving
    // font changes (per-character fallback, a mark staying with its letter's font),
    // shaped with the font's own joining, ligatures, kerning and mark positioning.
    // Glyphs in visual order, left to right; a character no font has is a box.
    std::vector<ShapedGlyph> Shape(const std::string& fontName, std::u32string_view line, bool rightToLeft,
                                   int pixelSize);
    FontMetrics Metrics(const std::string& fontName, int pixelSize);
    // The file a font name resolves to, or "" (then the chain serves alone).
    std::string Resolve(const std::string& fontName);
    // Fonts of the fallback chain that were found.
    const std::vector<std::string>& ChainFiles();

    ~FontLibrary();

private:
    FontLibrary();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace plat
