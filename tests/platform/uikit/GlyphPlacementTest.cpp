// Glyph bitmaps drawn at the picture's own pixel size must land texel for pixel
// wherever the pen falls: no column of a glyph lost, none drawn twice.
#include <gtest/gtest.h>

#include <cstdio>

#include "UiFixture.h"
#include "platform/uikit/Draw.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Text.h"

namespace {

using namespace plat;
using uitest::UiFixture;

constexpr int W = 360, H = 640;

struct Region {
    int x0, y0, x1, y1;
};

// White text on black: a pixel's red value is the coverage drawn there.
long InkSum(const Image& img, Region r) {
    long s = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) s += img.At(x, y).r;
    return s;
}

// Per-column ink with the empty columns at both ends removed.
std::vector<long> ColumnProfile(const Image& img, Region r) {
    std::vector<long> cols;
    for (int x = r.x0; x < r.x1; ++x) {
        long s = 0;
        for (int y = r.y0; y < r.y1; ++y) s += img.At(x, y).r;
        cols.push_back(s);
    }
    while (!cols.empty() && cols.back() == 0) cols.pop_back();
    size_t first = 0;
    while (first < cols.size() && cols[first] == 0) ++first;
    return {cols.begin() + long(first), cols.end()};
}

// The coverage of the glyphs themselves, as the font rasterised them.
long CoverageSum(const std::u32string& text, int pixelSize) {
    long s = 0;
    for (char32_t c : text)
        for (uint8_t v : FontLibrary::Inst().Glyph("", c, pixelSize).coverage) s += v;
    return s;
}

class GlyphPlacementTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Design twice the picture size, as the launcher's UI: half a design unit
        // is a quarter pixel, so pen positions fall between pixels.
        UIRoot::Inst().SetContentScaleFactor(720, 1280, ScreenMatchMode::MatchWidth);
    }

    UITextField* Field(const std::string& text, float x, float y, float w, float h, float size, TextAlign align) {
        TextFormat f;
        f.size = size;
        f.color = {1, 1, 1, 1};
        f.align = align;
        auto* t = static_cast<UITextField*>(UIRoot::Inst().Keep(std::make_unique<UITextField>()));
        t->SetSize(w, h);
        t->SetFormat(f);
        t->SetText(text);
        t->SetPosition(x, y);
        UIRoot::Inst().AddChild(t);
        return t;
    }

    Image RenderAlone(const std::string& text, float x, float size, TextAlign align, float width = 600) {
        UITextField* t = Field(text, x, 100, width, 80, size, align);
        Image img = UIRoot::Inst().RenderImage(W, H);
        t->Dispose();
        UIRoot::Inst().Update();
        return img;
    }
};

TEST_F(GlyphPlacementTest, EveryColumnOfEveryGlyphShowsAtAnyPenOffset) {
    // Spaced so that no two glyph bitmaps touch; the letters with a thin left stem
    // lose it first when a column goes missing.
    const std::string text = "l  k  K  u  w  h  P";
    const std::u32string glyphs = U"lkKuwhP";
    const Region all{0, 30, W, 110};
    for (float size : {26.f, 30.f}) {
        const int px = int(size / 2);
        const long expected = CoverageSum(glyphs, px);
        ASSERT_GT(expected, 0);
        const std::vector<long> reference = ColumnProfile(RenderAlone(text, 40, size, TextAlign::Left), all);
        // Offsets in design units: 1 is half a pixel, 0.5 a quarter.
        for (float dx : {0.f, 0.25f, 0.5f, 1.f, 1.5f, 2.f, 3.f, 5.f, 7.f}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", offset " + std::to_string(dx));
            Image img = RenderAlone(text, 40 + dx, size, TextAlign::Left);
            EXPECT_NEAR(double(InkSum(img, all)), double(expected), expected * 0.003);
            EXPECT_EQ(ColumnProfile(img, all), reference);
        }
    }
}

TEST_F(GlyphPlacementTest, CentredLinesOfAMultiLineFieldDrawEachGlyphWhole) {
    // A centred line whose width in pixels is odd starts half a pixel off the grid.
    struct Case {
        const char* text;
        float size, width;
    } cases[] = {
        {"Connection timed out.\nPlease check your network\nand try again.", 26, 552},
        {"OK", 30, 280},
        {"OK", 30, 281},
        {"Please check your network", 26, 553},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int px = int(std::lround(c.size / 2));
        Image img = RenderAlone(c.text, 84, c.size, TextAlign::Center, c.width);
        std::u32string ink;
        for (char32_t ch : Utf8ToU32(c.text))
            if (ch != U' ' && ch != U'\n') ink += ch;
        const long expected = CoverageSum(ink, px);
        // Lines are far enough apart that glyphs of different lines never meet; inside
        // a line neighbouring bitmaps may share an edge column, so allow a little.
        EXPECT_NEAR(double(InkSum(img, {0, 0, W, H})), double(expected), expected * 0.02);

        // Each line alone, left-aligned on the grid, draws the same columns.
        std::string s = c.text;
        size_t start = 0, li = 0;
        while (start <= s.size()) {
            size_t end = s.find('\n', start);
            if (end == std::string::npos) end = s.size();
            std::string line = s.substr(start, end - start);
            SCOPED_TRACE(line);
            FontMetrics fm = FontLibrary::Inst().Metrics("", px);
            const int top = 50 + int(li * fm.lineHeight), bottom = 50 + int((li + 1) * fm.lineHeight);
            Image alone = RenderAlone(line, 84, c.size, TextAlign::Left);
            Region band{0, top, W, bottom};
            Region aloneBand{0, 50, W, 50 + int(fm.lineHeight)};
            EXPECT_EQ(ColumnProfile(img, band), ColumnProfile(alone, aloneBand));
            start = end + 1;
            ++li;
        }
    }
}

TEST_F(GlyphPlacementTest, ImagesDrawnAtTheirOwnSizeKeepEveryColumn) {
    // 16 one-pixel columns, each its own shade, drawn 1:1 at fractional offsets.
    Image stripes(16, 4);
    for (int x = 0; x < 16; ++x) stripes.FillRect({x, 0, 1, 4}, {uint8_t(40 + x * 12), 0, 0, 255});
    for (float off : {0.f, 0.25f, 0.5f, 0.75f, 0.999f}) {
        SCOPED_TRACE(off);
        Image target(64, 8, {0, 0, 0, 255});
        DrawContext ctx;
        ctx.target = &target;
        DrawLocalImage(ctx, {10 + off, 2, 16, 4}, stripes, {1, 1, 1, 1});
        std::vector<int> row;
        for (int x = 0; x < 64; ++x)
            if (target.At(x, 3).r) row.push_back(target.At(x, 3).r);
        ASSERT_EQ(row.size(), 16u);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(row[size_t(x)], 40 + x * 12) << x;
    }
}

}  // namespace
