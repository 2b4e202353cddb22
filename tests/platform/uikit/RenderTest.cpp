#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Gui.h"
#include "platform/uikit/Font.h"

namespace {

using namespace plat;
using uitest::UiFixture;

constexpr int W = 360, H = 640;

struct Box {
    int x0, y0, x1, y1;
};

bool Near(Rgba8 p, Rgba8 q, int tol = 40) {
    return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}
// Fraction of pixels in a box close to a colour.
double Share(const Image& img, Box b, Rgba8 c) {
    int n = 0, hit = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x, ++n) hit += Near(img.At(x, y), c) ? 1 : 0;
    return n ? double(hit) / n : 0;
}
// Pixels much brighter than the dark background: glyph coverage of white text.
int Ink(const Image& img, Box b) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) n += (img.At(x, y).r > 120 && img.At(x, y).g > 120) ? 1 : 0;
    return n;
}
// The bounding box of text ink inside a region.
Box InkBox(const Image& img, Box b) {
    Box out{b.x1, b.y1, b.x0, b.y0};
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (img.At(x, y).r > 120 && img.At(x, y).g > 120) {
                out.x0 = std::min(out.x0, x);
                out.y0 = std::min(out.y0, y);
                out.x1 = std::max(out.x1, x + 1);
                out.y1 = std::max(out.y1, y + 1);
            }
    return out;
}

const Rgba8 kRed{224, 32, 32, 255}, kBlue{20, 60, 230, 255}, kWhite{255, 255, 255, 255}, kDot{32, 64, 224, 255};
const char* kArabic = "ابدأ اللعبة 12";

class PictureTest : public UiFixture {
protected:
    // Builds the panel under the current settings and renders it through a stage
    // camera, mirrored as the launcher's UI camera is for right-to-left.
    Image Picture(bool mirrorCamera, const std::string& title, const std::string& center, const char* png) {
        Engine engine;
        auto* cam = engine.CreateObject("UICamera")->AddComponent<StageCamera>();
        if (mirrorCamera) cam->SetProjectionMatrix(cam->ProjectionMatrix() * glm::scale(Mat4(1), Vec3(-1, 1, 1)));
        EXPECT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
        auto* view = UIPackages::CreateObject("Test", "Panel");
        UIRoot::Inst().AddChild(view);
        view->GetChild("txtTitle")->AsTextField()->SetText(title);
        view->GetChild("txtCenter")->AsTextField()->SetText(center);
        Image img = UIRoot::Inst().RenderImage(W, H);
        auto path = (dir / png).string();
        EXPECT_TRUE(WritePng(path, img).ok());
        auto back = ReadPng(path);
        EXPECT_TRUE(back.ok());
        if (back.ok()) {
            EXPECT_EQ(back->Pixels(), img.Pixels());
        }
        if (getenv("QEL_KEEP_UI_PICTURES")) std::printf("picture: %s\n", path.c_str());
        return img;
    }
};

TEST_F(PictureTest, EnglishLayoutAsAuthored) {
    Image img = Picture(false, "Start", "正在更新资源", "english.png");
    EXPECT_GT(Share(img, {30, 30, 90, 90}, kRed), 0.95);         // plain image at the left
    EXPECT_GT(Share(img, {25, 125, 55, 195}, kBlue), 0.95);      // arrow: blue left half
    EXPECT_GT(Share(img, {65, 125, 95, 195}, kWhite), 0.95);     // white right half
    EXPECT_GT(Share(img, {205, 125, 235, 195}, kDot), 0.95);     // group's dot at its left
    EXPECT_GT(Share(img, {270, 25, 330, 55}, {30, 200, 60, 255}), 0.9);  // loader
    // Progress bar: half filled from the left.
    EXPECT_GT(Share(img, {25, 582, 175, 598}, {32, 192, 64, 255}), 0.95);
    EXPECT_GT(Share(img, {185, 582, 335, 598}, {64, 64, 64, 255}), 0.95);
    // Left-aligned title: ink in the field's left part only.
    EXPECT_GT(Ink(img, {20, 230, 120, 274}), 50);
    EXPECT_EQ(Ink(img, {200, 230, 340, 274}), 0);
    // Chinese glyphs present and centred.
    Box zh = InkBox(img, {20, 290, 340, 330});
    EXPECT_GT(Ink(img, {20, 290, 340, 330}), 200);
    EXPECT_NEAR((zh.x0 + zh.x1) / 2.0, 180, 8);
}

TEST_F(PictureTest, ArabicLayoutMirroredWithMarkedObjectsAsAuthored) {
    UIConfig::rightToLeft = true;
    Image img = Picture(true, kArabic, "مرحبا", "arabic.png");
    // The unmarked image moved to the other side.
    EXPECT_GT(Share(img, {270, 30, 330, 90}, kRed), 0.95);
    EXPECT_LT(Share(img, {30, 30, 90, 90}, kRed), 0.05);
    // The marked image moved too, but its picture reads as authored: blue on the left.
    EXPECT_GT(Share(img, {265, 125, 295, 195}, kBlue), 0.95);
    EXPECT_GT(Share(img, {305, 125, 335, 195}, kWhite), 0.95);
    // The marked component keeps its inside as authored (dot at its left).
    EXPECT_GT(Share(img, {25, 125, 55, 195}, kDot), 0.95);
    EXPECT_LT(Share(img, {125, 125, 155, 195}, kDot), 0.05);
    // Progress fills from the right, as a right-to-left bar does.
    EXPECT_GT(Share(img, {185, 582, 335, 598}, {32, 192, 64, 255}), 0.95);
    // Authored left, shown right-aligned: ink at the right of the field.
    EXPECT_GT(Ink(img, {200, 230, 340, 278}), 50);
    EXPECT_EQ(Ink(img, {20, 230, 100, 278}), 0);
}

TEST_F(PictureTest, ArabicTextReadsTheSameThroughTheMirroredCamera) {
    // The same text, laid out right-to-left, drawn once without any mirroring and
    // once counter-mirrored under the mirrored camera: the glyph pictures match.
    Image plain, mirrored;
    {
        TextFormat f;  // as the package's field shows under right-to-left
        f.size = 26;
        f.color = {1, 1, 1, 1};
        f.align = TextAlign::Right;
        f.letterSpacing = 3;
        auto* raw = static_cast<UITextField*>(UIRoot::Inst().Keep(std::make_unique<UITextField>()));
        raw->SetSize(320, 44);
        raw->SetFormat(f);
        raw->SetText(kArabic);
        raw->SetPosition(20, 230);
        UIRoot::Inst().AddChild(raw);
        plain = UIRoot::Inst().RenderImage(W, H);
        raw->Dispose();
        UIRoot::Inst().Update();
    }
    UIConfig::rightToLeft = true;
    mirrored = Picture(true, kArabic, "", "arabic_title.png");
    Box a = InkBox(plain, {0, 225, W, 285}), b = InkBox(mirrored, {0, 225, W, 285});
    ASSERT_GT(a.x1 - a.x0, 40);
    ASSERT_EQ(a.x1 - a.x0, b.x1 - b.x0);
    ASSERT_EQ(a.y1 - a.y0, b.y1 - b.y0);
    int differ = 0;
    for (int y = 0; y < a.y1 - a.y0; ++y)
        for (int x = 0; x < a.x1 - a.x0; ++x)
            differ += Near(plain.At(a.x0 + x, a.y0 + y), mirrored.At(b.x0 + x, b.y0 + y), 60) ? 0 : 1;
    EXPECT_LT(differ, (a.x1 - a.x0) * (a.y1 - a.y0) / 50);
    // And it is not its own mirror image (the check above would then prove nothing).
    int differMirror = 0;
    for (int y = 0; y < a.y1 - a.y0; ++y)
        for (int x = 0; x < a.x1 - a.x0; ++x)
            differMirror += Near(plain.At(a.x0 + x, a.y0 + y), mirrored.At(b.x1 - 1 - x, b.y0 + y), 60) ? 0 : 1;
    EXPECT_GT(differMirror, differ * 3 + 20);
}

TEST_F(PictureTest, ArabicFieldRightAlignedUnderRightToLeftLayout) {
    UIConfig::rightToLeft = true;
    Image img = Picture(true, "مرحبا", "", "arabic_short.png");
    Box ink = InkBox(img, {0, 225, W, 285});
    // The field spans 20..340 on screen; the text hugs its right end.
    EXPECT_GT(ink.x1, 320);
    EXPECT_GT(ink.x0, 180);
}

// Immediate-mode labels (drawn from OnGUI, e.g. the log overlay) land on top of the
// UI, in screen pixels, scaled with the picture.
TEST_F(UiFixture, FrameLabelsAreDrawnOnTopInScreenPixels) {
    struct Overlay : Component {
        void OnGUI() override {
            Gui::color = Color{1, 0, 0, 1};
            Gui::fontSize = 20;
            Gui::Label(Rect{10, 10, 200, 40}, "log line");
            Gui::color = Color{1, 1, 1, 1};
        }
    };
    Engine engine;
    engine.CreateObject("console")->AddComponent<Overlay>();
    engine.Step(0.03);  // first frame: Start; the label comes from this frame's OnGUI
    auto redInk = [](const Image& img, Box b) {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) n += (img.At(x, y).r > 150 && img.At(x, y).g < 90) ? 1 : 0;
        return n;
    };
    Image img = UIRoot::Inst().RenderImage(W, H, {0, 0, 0, 255});
    EXPECT_GT(redInk(img, {10, 10, 210, 50}), 40);
    EXPECT_EQ(redInk(img, {0, 60, W, H}), 0);
    Image half = UIRoot::Inst().RenderImage(W / 2, H / 2, {0, 0, 0, 255});  // scaled with the picture
    EXPECT_GT(redInk(half, {5, 5, 105, 25}), 10);
    EXPECT_EQ(redInk(half, {0, 30, W / 2, H / 2}), 0);
    engine.Destroy(engine.Find("console"));
    engine.Step(0.03);
    EXPECT_EQ(redInk(UIRoot::Inst().RenderImage(W, H, {0, 0, 0, 255}), {0, 0, W, H}), 0);
}

// Labels are not toolkit text: the right-to-left and Turkish settings leave them
// as they are, readable and in their own order, on a mirrored UI too.
TEST_F(UiFixture, FrameLabelsIgnoreTheToolkitsTextSettings) {
    struct Overlay : Component {
        std::string text;
        void OnGUI() override { Gui::Label(Rect{10, 10, 300, 40}, text); }
    };
    const char* texts[] = {"Loaded 50%", "\u062A\u062D\u0645\u064A\u0644 50%"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto picture = [&](bool rightToLeft, bool turkish) {
            UIConfig::Reset();
            UIConfig::rightToLeft = rightToLeft;
            UIConfig::turkishText = turkish;
            Engine engine;
            engine.CreateObject("console")->AddComponent<Overlay>()->text = text;
            engine.Step(0.03);
            Image img = UIRoot::Inst().RenderImage(W, H, {0, 0, 0, 255});
            Gui::Clear();  // the frame's labels would be drawn into later pictures
            return img;
        };
        const Image plain = picture(false, false);
        int ink = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ink += plain.At(x, y).r > 128 ? 1 : 0;
        ASSERT_GT(ink, 40);
        EXPECT_TRUE(plain.Pixels() == picture(true, false).Pixels()) << "changed by right-to-left layout";
        EXPECT_TRUE(plain.Pixels() == picture(false, true).Pixels()) << "changed by the Turkish setting";
    }
}

TEST(FontChain, FindsFontsForEachScript) {
    auto& lib = FontLibrary::Inst();
    ASSERT_FALSE(lib.ChainFiles().empty());
    for (char32_t cp : {U'A', U'\uFE8F', U'\u6B63', U'\u0628'}) {
        const GlyphBitmap& g = lib.Glyph("", cp, 24);
        EXPECT_FALSE(g.missing) << std::hex << uint32_t(cp);
        EXPECT_GT(g.width, 0);
    }
    EXPECT_TRUE(lib.Glyph("", U'\U0010FFFD', 24).missing);
}

}  // namespace
