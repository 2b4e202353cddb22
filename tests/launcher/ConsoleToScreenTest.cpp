/*
 * Follows log messages from their text to the pixels on the screen. A message is split at newlines
 * and then into pieces of at most 120 16-bit units, and the overlay keeps the last fifty lines. A
 * frame step draws them as one red label, whose matrix scales a 720 by 1280 design space to the
 * screen. The fixture's overlay is fed by the engine log, while the splitting test calls Log on
 * instances of its own.
 */
#include "LauncherFixture.h"
#include "launcher/ConsoleToScreen.h"
#include "platform/engine/Gui.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIRoot.h"

using namespace plat;
using qel::ConsoleToScreen;

namespace {
class ConsoleToScreenTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        overlay = engine.CreateObject("console")->AddComponent<ConsoleToScreen>();
    }
    void TearDown() override {
        engine.Destroy(&overlay->Owner());
        LauncherFixture::TearDown();
    }
    ConsoleToScreen* overlay = nullptr;
};
}  // namespace

TEST_F(ConsoleToScreenTest, SplitsMessagesIntoLinesAndPieces) {
    struct Case {
        std::string message;
        // Sizes are in bytes although the limit counts 16-bit units. 121 three-byte characters
        // split into 120 * 3 = 360 and 3. After 119 letters a two-unit emoji would reach 121, so
        // it moves on whole and shares the next line with "b": 4 + 1 = 5 bytes. An empty message
        // adds no line, and a carriage return stays in its line.
        std::vector<size_t> lengths;  // bytes of the added lines
    } cases[] = {
        {"a\nb", {1, 1}},
        {"", {}},
        {"\n", {0, 0}},
        {"x\r\ny", {2, 1}},
        {std::string(120, 'a'), {120}},
        {std::string(121, 'a'), {120, 1}},
        {std::string(240, 'a'), {120, 120}},
        {std::string(241, 'a') + "\nb", {120, 120, 1, 1}},
        // 16-bit units: 121 CJK characters of 3 bytes each are 121 units.
        {[] { std::string s; for (int i = 0; i < 121; ++i) s += "中"; return s; }(), {360, 3}},
        // A character outside the 16-bit range counts 2 units and is never cut in half.
        {std::string(119, 'a') + "\xF0\x9F\x98\x80" + "b", {119, 5}},
    };
    for (auto& c : cases) {
        // Not attached to an object and new for each row, so it holds only the lines of this one
        // message.
        ConsoleToScreen fresh;
        fresh.Log(c.message, "stack", LogType::Info);
        auto lines = fresh.Lines();
        ASSERT_EQ(lines.size(), c.lengths.size()) << c.message.substr(0, 20);
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), c.lengths[i]) << i;
        std::string joined;
        // The separator goes between lines only, so LogStr must not end in an extra newline.
        for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
        EXPECT_EQ(fresh.LogStr(), joined);
    }
}

TEST_F(ConsoleToScreenTest, KeepsTheLastFiftyLinesOfTheEngineLog) {
    for (int i = 1; i <= 60; ++i) Log::Info("line " + std::to_string(i));
    auto lines = overlay->Lines();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), "line 11");
    EXPECT_EQ(lines.back(), "line 60");
}

TEST_F(ConsoleToScreenTest, DisabledOverlayRecordsNothingButKeepsWhatItHad) {
    Log::Warning("before");
    // A message logged while the overlay is off is lost for it; enabling it again does not bring
    // it back.
    overlay->SetEnabled(false);
    Log::Error("while off");
    overlay->SetEnabled(true);
    Log::Info("after");
    EXPECT_EQ(overlay->LogStr(), "before\nafter");
}

TEST_F(ConsoleToScreenTest, DrawsRedInTheDesignSpaceScaledToTheScreen) {
    // Twice the design size in both directions: 1440 / 720 = 2560 / 1280 = 2. The rectangle keeps
    // its design width of 700 and covers 1400 pixels.
    Screen::SetSize(1440, 2560);
    Log::Info("shown");
    engine.Step(0.03);
    ASSERT_EQ(Gui::Labels().size(), 1u);
    auto& l = Gui::Labels()[0];
    EXPECT_EQ(l.text, "shown");
    EXPECT_FLOAT_EQ(l.color.r, 1);
    EXPECT_FLOAT_EQ(l.color.g, 0);
    EXPECT_FLOAT_EQ(l.color.b, 0);
    EXPECT_FLOAT_EQ(l.color.a, 1);
    // The rectangle is in the design space; the transform scales it, text included.
    EXPECT_FLOAT_EQ(l.rect.x, 10);
    EXPECT_FLOAT_EQ(l.rect.y, 10);
    EXPECT_FLOAT_EQ(l.rect.width, 700);
    EXPECT_FLOAT_EQ(l.rect.height, 1000);
    EXPECT_EQ(l.matrix, glm::scale(Mat4(1), Vec3(2, 2, 1)));
    EXPECT_EQ(Gui::matrix, Mat4(1));  // left as it was for the next label
}

namespace {
// The red ink of the overlay in a picture of the screen at its own size.
struct InkBox {
    // The box starts inside out, so the first hit sets all four edges. Without a hit x1 stays at
    // -1, which the test uses to detect missing ink; Height() means nothing then.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int Height() const { return y1 - y0 + 1; }
};
InkBox RedInk(const Image& img) {
    InkBox b;
    // The limits let in the darker red of blended glyph edges but keep out white and light grey,
    // whose green is as high as their red.
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if (img.At(x, y).r > 150 && img.At(x, y).g < 90) {
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}
}  // namespace

TEST_F(ConsoleToScreenTest, TextGrowsWithTheScreen) {
    struct Case {
        int width, height;
        InkBox ink;
    } cases[] = {{720, 1280, {}}, {1440, 2560, {}}, {360, 640, {}}};
    Log::Info("Hd");
    for (auto& c : cases) {
        Screen::SetSize(c.width, c.height);
        // The labels are produced during the frame, so the step has to come before the picture is
        // rendered.
        engine.Step(0.03);
        c.ink = RedInk(UIRoot::Inst().RenderImage(c.width, c.height));
        // Drops this size's label so that its ink cannot appear in the next picture.
        Gui::Clear();
        ASSERT_GE(c.ink.x1, 0) << c.width;
    }
    const InkBox& design = cases[0].ink;
    ASSERT_GT(design.Height(), 6);
    for (auto& c : cases) {
        SCOPED_TRACE(c.width);
        const float f = c.width / 720.0f;
        // Glyph sizes do not scale exactly, so the tolerance grows with the size: a design height
        // of 20 at factor 2 expects 40, give or take 2 + 6 = 8.
        EXPECT_NEAR(c.ink.Height(), design.Height() * f, 2 + design.Height() * f * 0.15);
        EXPECT_NEAR(c.ink.x0, design.x0 * f, 2);
        EXPECT_NEAR(c.ink.y0, design.y0 * f, 2);
    }
    // The UI root is shared by the whole process and would otherwise carry over into later tests.
    UIRoot::ResetAll();
}

TEST_F(ConsoleToScreenTest, LinesLoggedFromOtherThreadsAreKept) {
    std::vector<std::thread> t;
    for (int k = 0; k < 4; ++k)
        t.emplace_back([k] {
            for (int i = 0; i < 10; ++i) Log::Info("t" + std::to_string(k));
        });
    for (auto& th : t) th.join();
    engine.Step(0.02);  // the log hands them over on the main thread, in the frame
    EXPECT_EQ(overlay->Lines().size(), 40u);
}
