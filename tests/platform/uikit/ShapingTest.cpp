// Lines shaped by the font: joining, ligatures, kerning, marks on their letters,
// per-character fallback, and the marks' ink in a picture over their own letters.
#include <gtest/gtest.h>

#include <set>

#include "UiFixture.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Text.h"

namespace {

using namespace plat;

std::vector<uint32_t> Clusters(const std::vector<ShapedGlyph>& g) {
    std::vector<uint32_t> out;
    for (auto& x : g) out.push_back(x.cluster);
    return out;
}
float Advance(const std::vector<ShapedGlyph>& g) {
    float a = 0;
    for (auto& x : g) a += x.advance;
    return a;
}

TEST(Shaping, GlyphsComeInVisualOrderWithTheirCharacters) {
    struct Case {
        const char* label;
        std::u32string text;
        bool rtl;
        std::vector<uint32_t> clusters;  // left to right on screen
    };
    const Case cases[] = {
        {"latin", U"abc", false, {0, 1, 2}},
        {"arabic reads from the right", U"\u0628\u0627\u062A", true, {2, 1, 0}},
        {"lam-alef is one glyph for two letters", U"\u0644\u0627", true, {0}},
        {"latin word inside arabic keeps its order", U"\u0645\u0646 ab", true, {3, 4, 2, 1, 0}},
        {"digits inside arabic keep their order", U"\u0645 12", true, {2, 3, 1, 0}},
        {"a mark keeps its own character", U"\u0628\u064E", true, {1, 0}},
        {"invisible characters draw nothing", U"a\u200Fb\u200D", false, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto glyphs = FontLibrary::Inst().Shape("", c.text, c.rtl, 24);
        EXPECT_EQ(Clusters(glyphs), c.clusters);
        for (auto& g : glyphs) EXPECT_FALSE(g.bitmap->missing);
    }
}

TEST(Shaping, ArabicLettersTakeTheirJoiningForms) {
    auto& lib = FontLibrary::Inst();
    const GlyphBitmap* isolated = lib.Shape("", U"\u0628", true, 24).at(0).bitmap;
    // Three behs: final, medial, initial, each its own glyph and none the isolated one.
    auto joined = lib.Shape("", U"\u0628\u0628\u0628", true, 24);
    ASSERT_EQ(joined.size(), 3u);
    std::set<const GlyphBitmap*> forms;
    for (auto& g : joined) {
        forms.insert(g.bitmap);
        EXPECT_NE(g.bitmap, isolated);
    }
    EXPECT_EQ(forms.size(), 3u);
    // A joiner keeps the joining across a change of font: beh before a joiner is not isolated.
    auto beforeJoiner = lib.Shape("", U"\u0628\u200D", true, 24);
    ASSERT_EQ(beforeJoiner.size(), 1u);
    EXPECT_NE(beforeJoiner[0].bitmap, isolated);
}

TEST(Shaping, KerningAndMarksMoveGlyphsOffTheirPlainAdvances) {
    auto& lib = FontLibrary::Inst();
    const float plain = Advance(lib.Shape("", U"A", false, 40)) + Advance(lib.Shape("", U"V", false, 40));
    EXPECT_LT(Advance(lib.Shape("", U"AV", false, 40)), plain);  // kerned pair
    // A mark adds no width and is drawn off the pen, over its letter.
    auto marked = lib.Shape("", U"\u0628\u064E", true, 40);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].advance, 0);
    EXPECT_TRUE(marked[0].dx != 0 || marked[0].dy != 0);
    EXPECT_EQ(Advance(marked), Advance(lib.Shape("", U"\u0628", true, 40)));
}

TEST(Shaping, EachCharacterFallsBackToAFontThatHasIt) {
    auto& lib = FontLibrary::Inst();
    auto glyphs = lib.Shape("DejaVuSansMono", U"A\u6B63\u0628z", false, 24);
    ASSERT_EQ(glyphs.size(), 4u);
    for (auto& g : glyphs) {
        EXPECT_FALSE(g.bitmap->missing);
        EXPECT_GT(g.bitmap->width, 0);
    }
    // The text's own font serves the Latin letters: monospaced, one advance each.
    EXPECT_EQ(glyphs[0].advance, glyphs[3].advance);
    auto none = lib.Shape("", U"a\U0010FFFDb", false, 24);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_TRUE(none[1].bitmap->missing);
    EXPECT_GT(none[1].advance, 0);
}

// Marks drawn in a picture: each mark's ink (what the mark adds to the picture)
// lies over the columns of its own letter, above or below it.
class MarkPictureTest : public uitest::UiFixture {
protected:
    // White on black, at scale 1; right-to-left by its letters, with no mirroring.
    UITextField* Field(const std::u32string& text) {
        TextFormat f;
        f.size = 48;
        f.color = {1, 1, 1, 1};
        auto* t = static_cast<UITextField*>(UIRoot::Inst().Keep(std::make_unique<UITextField>()));
        t->SetSize(300, 90);
        t->SetFormat(f);
        t->SetText(U32ToUtf8(text));
        t->SetPosition(kX, kY);
        UIRoot::Inst().AddChild(t);
        return t;
    }
    Image Render(const std::u32string& text) {
        auto* t = Field(text);
        Image img = UIRoot::Inst().RenderImage(360, 640);
        t->Dispose();
        UIRoot::Inst().Update();
        return img;
    }
    static constexpr float kX = 30, kY = 100;
};

TEST_F(MarkPictureTest, EachMarkInksOverItsOwnLetter) {
    struct Mark {
        size_t index;  // of the mark; its letter is the character before it
        bool above;
    };
    struct Case {
        const char* word;
        std::vector<Mark> marks;
    };
    const Case cases[] = {
        {"مَرْحَبًا", {{1, true}, {3, true}, {5, true}, {7, true}}},  // fatha, sukun, fatha, fathatan
        {"يُرجى", {{1, true}}},                                      // damma
        {"جارٍ", {{3, false}}},                                      // kasratan under the reh
        {"\u0627\u0300", {{1, true}}},                              // a Latin grave over an alef
    };
    const float baseline = kY + FontLibrary::Inst().Metrics("", 48).ascender;
    for (const auto& c : cases) {
        const std::u32string word = Utf8ToU32(c.word);
        auto* field = Field(word);
        auto boxes = field->GlyphBoxes();
        field->Dispose();
        UIRoot::Inst().Update();
        const Image full = Render(word);
        for (const Mark& m : c.marks) {
            SCOPED_TRACE(std::string(c.word) + ", mark " + std::to_string(m.index));
            // The letter's columns, as laid out.
            const UITextField::GlyphBox* letter = nullptr;
            for (auto& b : boxes)
                if (b.cluster == m.index - 1) letter = &b;
            ASSERT_NE(letter, nullptr);
            const float lx0 = kX + letter->ink.x, lx1 = lx0 + letter->ink.width;
            // The mark's ink: what the picture loses when only this mark is left out.
            std::u32string without = word;
            without.erase(m.index, 1);
            const Image bare = Render(without);
            int n = 0, inside = 0;
            double sx = 0, sy = 0;
            for (int y = 0; y < 640; ++y)
                for (int x = 0; x < 360; ++x)
                    if (full.At(x, y).r > bare.At(x, y).r + 64) {
                        ++n;
                        sx += x;
                        sy += y;
                        inside += (x + 0.5f >= lx0 && x + 0.5f <= lx1) ? 1 : 0;
                    }
            ASSERT_GT(n, 10);
            const double cx = sx / n + 0.5, cy = sy / n + 0.5;
            EXPECT_GE(cx, lx0);
            EXPECT_LE(cx, lx1);
            EXPECT_GE(inside, n * 3 / 4) << "mark ink mostly outside its letter's columns " << lx0 << ".." << lx1;
            if (m.above) EXPECT_LT(cy, baseline - 10);
            else EXPECT_GT(cy, baseline + 4);
        }
    }
}

}  // namespace
