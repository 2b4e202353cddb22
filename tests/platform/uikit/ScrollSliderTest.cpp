// Scroll panes and sliders under the pointer, on a plain camera and on the mirrored
// camera of right-to-left layout: content and grip follow the finger on the screen,
// and a touch on a slider's bar is taken at screen width - x.
#include <gtest/gtest.h>

#include <cmath>

#include "WidgetFixture.h"
#include "platform/uikit/ScrollPane.h"
#include "platform/uikit/Slider.h"

namespace {

using namespace plat;
using namespace uitest;

using ScrollPane = WidgetFixture;
using Slider = WidgetFixture;

const Rgba8 kRed{224, 32, 32, 255};

// A pane of 200 x 200 at (40, 100) over 600 x 600 of content with a red square at
// its top-left corner.
struct Pane {
    UIScrollPane* pane;
    UIImage* square;
};
Pane MakePane(float contentW = 600) {
    auto* pane = static_cast<UIScrollPane*>(UIRoot::Inst().Keep(std::make_unique<UIScrollPane>()));
    pane->SetSize(200, 200);
    pane->SetPosition(40, 100);
    UIRoot::Inst().AddChild(pane);
    auto* sq = static_cast<UIImage*>(UIRoot::Inst().Keep(std::make_unique<UIImage>()));
    sq->color = {224 / 255.f, 32 / 255.f, 32 / 255.f, 1};
    sq->SetSize(100, 100);
    pane->Container()->AddChild(sq);
    pane->SetContentSize(contentW, 600);
    return {pane, sq};
}
// The left edge of an object as the screen shows it.
float ShownLeft(UIObject* o) {
    Vec4 a = o->LocalToStage() * Vec4(0, 0, 0, 1), b = o->LocalToStage() * Vec4(o->Width(), 0, 0, 1);
    return UIConfig::rightToLeft ? kW - std::max(a.x, b.x) : std::min(a.x, b.x);
}

TEST_F(ScrollPane, ContentFollowsTheFingerOnEitherCamera) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "mirrored camera" : "plain camera");
        Layout(rtl);
        auto [pane, sq] = MakePane();
        // Scrolling forward pulls the content toward its start on the screen: to
        // the left on a plain camera, to the right on the mirrored one.
        float dx = rtl ? 50 : -50;
        float x = Shown(140), before = ShownLeft(sq);
        Down(x, 200);
        Move(x + dx, 170);
        EXPECT_NEAR(ShownLeft(sq), before + dx, 0.01) << "the content stays under the finger";
        EXPECT_NEAR(pane->ScrollPos().x, 50, 0.01);
        EXPECT_NEAR(pane->ScrollPos().y, 30, 0.01);
        // Past the end it stops.
        Move(x + 20 * dx, 170 - 1000);
        Up(x + 20 * dx, 170 - 1000);
        EXPECT_NEAR(pane->ScrollPos().x, 400, 0.01);
        EXPECT_NEAR(pane->ScrollPos().y, 400, 0.01);
        Move(x, 200);  // no drag after pointer up
        EXPECT_NEAR(pane->ScrollPos().x, 400, 0.01);
        pane->Dispose();
        UIRoot::Inst().Update();
    }
}

TEST_F(ScrollPane, ShowsAndTakesTapsOnlyInsideItself) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "mirrored camera" : "plain camera");
        Layout(rtl);
        auto [pane, sq] = MakePane();
        sq->SetSize(600, 60);  // a strip wider than the pane
        pane->SetScrollPos(100, 0);
        Image img = Picture(rtl ? "scrollpane_rtl.png" : "scrollpane.png");
        // The pane covers screen x 40..240 (plain) or 120..320 (mirrored).
        int x0 = int(Shown(rtl ? 240 : 40)), x1 = x0 + 200;
        EXPECT_GT(Share(img, {x0 + 1, 101, x1 - 1, 159}, kRed), 0.99);
        EXPECT_EQ(Share(img, {0, 100, x0, 160}, kRed), 0) << "content drawn left of the pane";
        EXPECT_EQ(Share(img, {x1, 100, kW, 160}, kRed), 0) << "content drawn right of the pane";
        // The strip goes on outside the pane, but a tap there does not reach it.
        float outside = rtl ? x0 - 20.f : x1 + 20.f;
        UIObject* hit = UIRoot::Inst().HitTestScreen({outside, 130}, kW, kH);
        EXPECT_NE(hit, sq);
        EXPECT_NE(hit, pane);
        EXPECT_EQ(UIRoot::Inst().HitTestScreen({float(x0 + 100), 130}, kW, kH), sq);
        EXPECT_EQ(UIRoot::Inst().HitTestScreen({float(x0 + 100), 250}, kW, kH), pane) << "empty parts take the drag";
        pane->Dispose();
        UIRoot::Inst().Update();
    }
}

TEST_F(ScrollPane, ATapClicksAButtonInsideADragDoesNot) {
    Layout(false);
    auto [pane, sq] = MakePane();
    auto* btn = static_cast<UIButton*>(UIRoot::Inst().Keep(std::make_unique<UIButton>()));
    btn->SetSize(80, 40);
    btn->SetPosition(10, 10);
    pane->Container()->AddChild(btn);
    int clicks = 0;
    btn->onClick().Add([&] { ++clicks; });
    Down(90, 130);
    Move(93, 131);  // a finger's tremble
    Up(93, 131);
    EXPECT_EQ(clicks, 1);
    Down(90, 130);
    Move(60, 130);
    Up(60, 130);  // still over the button, which followed the finger
    UIObject* over = UIRoot::Inst().HitTestScreen({60, 130}, kW, kH);
    EXPECT_TRUE(over == btn || (over && over->Parent() == btn));
    EXPECT_EQ(clicks, 1) << "a scroll clicked the button it started on";
    EXPECT_NEAR(pane->ScrollPos().x, 30, 0.01);
}

// A slider across (40, 300)-(320, 340): grip 20 wide, range 0..100.
UISlider* MakeSlider() {
    auto* s = static_cast<UISlider*>(UIRoot::Inst().Keep(std::make_unique<UISlider>()));
    s->SetSize(280, 40);
    s->SetPosition(40, 300);
    s->gripWidth = 20;
    s->SetRange(0, 100);
    UIRoot::Inst().AddChild(s);
    return s;
}

TEST_F(Slider, ATouchOnTheBarIsTakenWhereTheFingerIsOnTheScreen) {
    struct Case {
        bool rtl;
        float touchX;  // on the screen
        double value;  // (stage x - 40 - 10) / 260 * 100, stage x = screen x or 360 - screen x
    } cases[] = {
        {false, 100, (100 - 50) / 260.0 * 100},
        {false, 330, 100},  // past the end: the end
        {true, 100, (360 - 100 - 50) / 260.0 * 100},
        {true, 300, (360 - 300 - 50) / 260.0 * 100},
        {true, 45, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rtl ? "mirrored, x " : "plain, x ") + std::to_string(int(c.touchX)));
        Layout(c.rtl);
        auto* s = MakeSlider();
        int changes = 0;
        s->onChanged().Add([&] { ++changes; });
        if (c.touchX > 320 || c.touchX < 40) {
            // Beyond the bar: nothing is hit; the drag from inside goes to the end.
            Down(Shown(310), 320);
            Move(c.touchX, 320);
        } else {
            Down(c.touchX, 320);
        }
        Up(c.touchX, 320);
        EXPECT_NEAR(s->Value(), c.value, 1e-3);
        EXPECT_GE(changes, 1);
        s->Dispose();
        UIRoot::Inst().Update();
    }
}

TEST_F(Slider, TheGripFollowsTheFingerOnEitherCamera) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "mirrored camera" : "plain camera");
        Layout(rtl);
        auto* s = MakeSlider();
        s->SetValue(50);
        Rect g = s->GripRect();
        float centre = Shown(40 + g.x + g.width / 2);
        // Take the grip 4 px off its centre and move the finger 60 px right on the screen.
        Down(centre + 4, 320);
        EXPECT_NEAR(s->Value(), 50, 1e-3) << "taking the grip does not move it";
        Move(centre + 64, 322);
        Rect moved = s->GripRect();
        EXPECT_NEAR(Shown(40 + moved.x + moved.width / 2), centre + 60, 0.01) << "the grip stays under the finger";
        EXPECT_NEAR(s->Value(), rtl ? 50 - 60 / 2.6 : 50 + 60 / 2.6, 1e-3);
        Up(centre + 64, 322);
        Image img = Picture(rtl ? "slider_rtl.png" : "slider.png");
        // The bar fills from the slider's start: its left on the plain screen, its right on the mirrored one.
        Rgba8 bar = Rgba8::From(s->barColor), back = Rgba8::From(s->backColor);
        int gripX = int(centre + 60);
        Box before = rtl ? Box{gripX + 12, 305, 318, 335} : Box{42, 305, gripX - 12, 335};
        Box after = rtl ? Box{42, 305, gripX - 12, 335} : Box{gripX + 12, 305, 318, 335};
        EXPECT_GT(Share(img, before, bar, 10), 0.99);
        EXPECT_GT(Share(img, after, back, 10), 0.99);
        s->Dispose();
        UIRoot::Inst().Update();
    }
}

}  // namespace
