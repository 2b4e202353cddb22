// Rich text with inline images: the markup, the layout in both directions, and the
// right-to-left rule for inline images (mirrored back only when they are emoji),
// seen in pictures through the mirrored UI camera.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "WidgetFixture.h"
#include "platform/core/Log.h"
#include "platform/uikit/RichText.h"
#include "platform/uikit/Text.h"
#include "platform/uikit/WidgetText.h"

namespace {

using namespace plat;
using namespace uitest;

using RichText = WidgetFixture;

const Rgba8 kBlue{20, 60, 230, 255}, kWhite{255, 255, 255, 255};

TEST_F(RichText, MarkupGivesTextPiecesAndInlineImages) {
    Layout(false);
    struct Img {
        const char* url;
        bool emoji;
        float w, h;
    };
    struct Case {
        const char* label;
        const char* markup;
        std::vector<std::string> pieces;
        std::vector<Img> images;
        int lines;
        bool warns = false;
    };
    const float lh = LineHeightOf(TextFormat{});
    const std::vector<Case> cases = {
        {"image between words", R"(Hello <img src='ui://Test/arrow' width='20' height='10' isEmoji='true'/> world)",
         {"Hello ", " world"}, {{"ui://Test/arrow", true, 20, 10}}, 1},
        {"size from the texture", R"(<img src="ui://Test/logo"/>)", {}, {{"ui://Test/logo", false, 16, 8}}, 1},
        {"emoji in any case, unquoted", R"(<img src=ui://Test/logo isEmoji=TRUE />)", {}, {{"ui://Test/logo", true, 16, 8}}, 1},
        {"isEmoji false", R"(<img src='ui://Test/logo' isEmoji='false'/>)", {}, {{"ui://Test/logo", false, 16, 8}}, 1},
        {"unknown item keeps a line-high place", R"(a<img src='ui://Test/none'/>)", {"a"}, {{"ui://Test/none", false, lh, lh}}, 1, true},
        {"breaks", "a<br/>b\nc", {"a", "b", "c"}, {}, 3},
        {"entities", "x &lt;b&gt; &amp; &quot;y&quot;", {"x <b> & \"y\""}, {}, 1},
        {"other tags are text", "<b>bold</b>", {"<b>bold</b>"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        auto* rt = Add<UIRichTextField>(0, 0, 300, 100);
        rt->SetText(c.markup);
        auto pieces = rt->TextPieces();
        ASSERT_EQ(pieces.size(), c.pieces.size());
        std::set<float> tops;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.pieces[i]);
            tops.insert(pieces[i].rect.y);
        }
        auto images = rt->Images();
        ASSERT_EQ(images.size(), c.images.size());
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].url, c.images[i].url);
            EXPECT_EQ(images[i].isEmoji, c.images[i].emoji);
            EXPECT_FLOAT_EQ(images[i].rect.width, c.images[i].w);
            EXPECT_FLOAT_EQ(images[i].rect.height, c.images[i].h);
            EXPECT_FALSE(images[i].mirroredBack) << "mirrored without right-to-left layout";
            tops.insert(images[i].rect.y + images[i].rect.height / 2 - lh / 2);
        }
        if (c.images.empty()) {
            EXPECT_EQ(int(tops.size()), c.lines);
        }
        EXPECT_EQ(log.Count(LogType::Warning), c.warns ? 1 : 0);
        rt->Dispose();
    }
}

// Pieces stand in logical order from the line's start: from the left for Latin
// text, from the right for Arabic text; right-to-left layout mirrors the places.
TEST_F(RichText, PiecesRunInTheTextsDirectionAndMirrorUnderRightToLeft) {
    const char* latin = R"(AB<img src='ui://Test/arrow' width='16' height='16'/>CD)";
    const char* arabic = R"(مرحبا<img src='ui://Test/arrow' width='16' height='16' isEmoji='true'/>عالم)";
    struct Case {
        const char* label;
        bool rtlLayout;
        const char* markup;
        bool firstAtLeft;  // the first piece's drawn place, local coordinates
    } cases[] = {
        {"latin, left to right", false, latin, true},
        {"arabic, left to right layout", false, arabic, false},
        {"latin, right-to-left layout", true, latin, false},
        {"arabic, right-to-left layout", true, arabic, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Layout(c.rtlLayout);
        auto* rt = Add<UIRichTextField>(0, 0, 300, 40);
        rt->SetText(c.markup);
        auto p = rt->TextPieces();
        auto im = rt->Images();
        ASSERT_EQ(p.size(), 2u);
        ASSERT_EQ(im.size(), 1u);
        // Side by side without gaps, the image between the pieces.
        if (c.firstAtLeft) {
            EXPECT_NEAR(p[0].rect.x + p[0].rect.width, im[0].rect.x, 0.01);
            EXPECT_NEAR(im[0].rect.x + 16, p[1].rect.x, 0.01);
        } else {
            EXPECT_NEAR(p[1].rect.x + p[1].rect.width, im[0].rect.x, 0.01);
            EXPECT_NEAR(im[0].rect.x + 16, p[0].rect.x, 0.01);
        }
        // Drawn from the left end: left-aligned, or (made in code under right-to-left
        // layout) right-aligned and mirrored, which shows right-aligned on the screen.
        float lo = std::min(p[0].rect.x, p[1].rect.x);
        float hi = std::max(p[0].rect.x + p[0].rect.width, p[1].rect.x + p[1].rect.width);
        EXPECT_NEAR(lo, 0, 0.01);
        EXPECT_LT(hi, 300);
        EXPECT_EQ(im[0].mirroredBack, c.rtlLayout && im[0].isEmoji);
        rt->Dispose();
        UIRoot::Inst().Update();
    }
}

TEST_F(RichText, TurkishPercentRuleActsOnEachTextPiece) {
    Layout(false);
    UIConfig::turkishText = true;
    auto* rt = Add<UIRichTextField>(0, 0, 300, 40);
    rt->SetText("50% <img src='ui://Test/logo'/> 12,5% 7<img src='ui://Test/logo'/>%");
    auto p = rt->TextPieces();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(U32ToUtf8(p[0].visual), "%50 ");
    EXPECT_EQ(U32ToUtf8(p[1].visual), " %12,5 7");
    EXPECT_EQ(U32ToUtf8(p[2].visual), "%") << "a percent sign after an image is not moved across it";
}

// Through the mirrored camera the Arabic rich text reads as laid out (right-aligned,
// first word at the right), the emoji keeps its look and the other picture turns.
TEST_F(RichText, ArabicRichTextThroughTheMirroredCamera) {
    const char* markup =
        R"(مرحبا <img src='ui://Test/arrow' width='24' height='24' isEmoji='true'/> و <img src='ui://Test/arrow' width='24' height='24'/>)";
    TextFormat f = WhiteText();
    auto make = [&](bool rtl, TextAlign align) {
        Layout(rtl);
        f.align = align;
        auto* rt = Add<UIRichTextField>(20, 100, 320, 40);
        rt->SetFormat(f);
        rt->SetText(markup);
        return rt;
    };
    // Left to right on a plain camera, right-aligned by hand: the reference.
    auto* ref = make(false, TextAlign::Right);
    Image plain = Picture("richtext_reference.png");
    auto refImages = ref->Images();
    ref->Dispose();
    UIRoot::Inst().Update();

    auto* rt = make(true, TextAlign::Left);
    Image img = Picture("richtext_arabic.png");
    auto images = rt->Images();
    ASSERT_EQ(images.size(), 2u);
    ASSERT_TRUE(images[0].isEmoji);
    // Where each image is on the screen: its stage rectangle through the mirror.
    auto screenBox = [](const Rect& local) {
        int x0 = int(std::lround(kW - (20 + local.x + local.width))), y0 = int(std::lround(100 + local.y));
        return Box{x0, y0, x0 + int(local.width), y0 + int(local.height)};
    };
    Box emoji = screenBox(images[0].rect), other = screenBox(images[1].rect);
    // Same screen places as the reference's (which draws without any mirroring).
    EXPECT_EQ(emoji.x0, int(std::lround(20 + refImages[0].rect.x)));
    EXPECT_EQ(other.x0, int(std::lround(20 + refImages[1].rect.x)));
    EXPECT_GT(emoji.x0, other.x0) << "the first image stands further right, as the text runs right to left";
    auto half = [](Box b, bool left) {
        int mid = (b.x0 + b.x1) / 2;
        return left ? Box{b.x0 + 2, b.y0 + 2, mid - 2, b.y1 - 2} : Box{mid + 2, b.y0 + 2, b.x1 - 2, b.y1 - 2};
    };
    EXPECT_GT(Share(img, half(emoji, true), kBlue), 0.95) << "the emoji keeps its look: blue on the left";
    EXPECT_GT(Share(img, half(emoji, false), kWhite), 0.95);
    EXPECT_GT(Share(img, half(other, false), kBlue), 0.95) << "another picture turns with the layout";
    EXPECT_GT(Share(img, half(other, true), kWhite), 0.95);
    EXPECT_GT(Share(plain, half(other, true), kBlue), 0.95);
    // The word reads as in the reference: the same ink at the same place, right of the emoji.
    Box region{emoji.x1 + 1, 100, 341, 140};
    Box a = InkBox(plain, region), b = InkBox(img, region);
    ASSERT_GT(a.x1 - a.x0, 20);
    EXPECT_NEAR(a.x0, b.x0, 1);
    EXPECT_NEAR(a.x1, b.x1, 1);
    EXPECT_NEAR(b.x1, 340, 3) << "right-aligned on the screen";
    EXPECT_GT(SharedInk(plain, img, region), 0.9) << "the glyphs read mirrored";
}

}  // namespace

namespace {

using namespace plat;
using namespace uitest;

using RichTextLinks = WidgetFixture;

// A tap on the link's words, where the screen shows them, runs its href; on either camera.
TEST_F(RichTextLinks, ATapOnALinkRunsItsHref) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "mirrored camera" : "plain camera");
        Layout(rtl);
        TextFormat f = WhiteText();
        auto* rt = Add<UIRichTextField>(20, 100, 320, 40);
        rt->SetFormat(f);
        rt->SetText(R"(read <a href="rules">the rules</a> first)");
        std::vector<std::string> clicked;
        rt->onClickLink = [&](const std::string& h) { clicked.push_back(h); };
        auto links = rt->LinkAreas();
        ASSERT_EQ(links.size(), 1u);
        // The link's words are drawn inside its area, as the screen shows it.
        Image img = Picture(rtl ? "richtext_link_rtl.png" : "richtext_link.png");
        float a = Shown(20 + links[0].rect.x), b = Shown(20 + links[0].rect.x + links[0].rect.width);
        Box area{int(std::min(a, b)), 100, int(std::max(a, b)) + 1, 140};
        Box ink = InkBox(img, area);
        ASSERT_GT(ink.x1 - ink.x0, 30) << "no link text in the link's area";
        float y = 100 + links[0].rect.y + links[0].rect.height / 2;
        float mid = (ink.x0 + ink.x1) / 2.f;
        Down(mid, y);
        Up(mid + 2, y);
        EXPECT_EQ(clicked, std::vector<std::string>{"rules"});
        // Outside the link, or up elsewhere: nothing.
        float word = rtl ? std::max(a, b) + 20 : std::min(a, b) - 20;
        Down(word, y);
        Up(word, y);
        Down(mid, y);
        Up(mid, y + 200);
        EXPECT_EQ(clicked.size(), 1u);
        rt->Dispose();
        UIRoot::Inst().Update();
    }
}

}  // namespace
