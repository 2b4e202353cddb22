/*
 * Builds a joystick inside a small canvas, sends it pointer events at pixel positions and checks
 * the direction it reports, where its handle and background end up, and how often its drag
 * callbacks fire. The pointer's offset from the background's centre, divided by the radius, gives
 * a direction of length one at most; dead zone, axis choice and snapping can then change it. The
 * set-up happens in the first engine frame, so a joystick is ready once that frame has run. The
 * joystick kinds differ in where the background sits and when it shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "world/Joystick.h"

namespace qel {
namespace {

using plat::RectTransform;
using plat::Vec2;

// An 800 x 600 screen with an overlay canvas; the joystick's own rectangle covers the
// lower-left 300 x 300 pixels, its background (radius 100) is centred at (150, 150) and
// the handle sits inside it.
class JoystickTest : public ::testing::Test {
protected:
    void SetUp() override { plat::Screen::SetSize(800, 600); }

    // Returns a joystick whose first frame has already run; anything that must be in place before
    // the set-up goes into the editor callback. A second call in the same test leaves the earlier
    // joystick in the engine but points bg, handle and events at the new objects, while the three
    // counters keep adding up.
    template <class J = FixedJoystick>
    J* Make(bool withCanvas = true, std::function<void(J*)> editor = {}) {
        auto* root = engine.CreateObject("canvas");
        root->AddComponent<RectTransform>();
        if (withCanvas) root->AddComponent<plat::Canvas>();
        auto* jo = engine.CreateObject("joystick", &root->GetTransform());
        auto* base = jo->AddComponent<RectTransform>();
        base->SetAnchorMin({0, 0});
        base->SetAnchorMax({0, 0});
        base->SetPivot({0, 0});
        base->SetSizeDelta({300, 300});
        // With alpha 0 the joystick's own rectangle draws nothing, yet presses must land on it: a
        // floating or dynamic background can be hidden at that moment.
        jo->AddComponent<plat::CanvasImage>()->color = {1, 1, 1, 0};
        auto* bgo = engine.CreateObject("background", &jo->GetTransform());
        bg = bgo->AddComponent<RectTransform>();
        bg->SetAnchorMin({0, 0});
        bg->SetAnchorMax({0, 0});
        bg->SetSizeDelta({200, 200});
        bg->SetAnchoredPosition({150, 150});
        bgo->AddComponent<plat::CanvasImage>();
        auto* ho = engine.CreateObject("handle", &bgo->GetTransform());
        handle = ho->AddComponent<RectTransform>();
        handle->SetSizeDelta({50, 50});
        // The handle starts off centre on purpose, so that a test can see the set-up move it to
        // (0, 0).
        handle->SetAnchoredPosition({7, 7});
        ho->AddComponent<plat::CanvasImage>();
        auto* j = jo->AddComponent<J>();
        j->SetBackground(bg);
        j->handle.Reset(handle);
        j->OnDragStart.Add([this] { ++starts; });
        j->OnDragStop.Add([this] { ++stops; });
        j->OnDragging.Add([this] { ++draggings; });
        events = engine.CreateObject("events")->AddComponent<plat::EventSystem>();
        if (editor) editor(j);  // values set in the editor, first read by the set-up
        engine.Step(1.0 / 30);  // first-frame set-up
        return j;
    }
    // Presses at the background's centre and then moves, because a press alone leaves the
    // direction at zero. The pointer stays down afterwards, so a test that drags again lifts it
    // first.
    void Drag(Vec2 to) {
        events->PointerDown(0, {150, 150});
        events->PointerMove(0, to);
    }

    plat::Engine engine;
    plat::EventSystem* events = nullptr;
    RectTransform* bg = nullptr;
    RectTransform* handle = nullptr;
    int starts = 0, stops = 0, draggings = 0;
};

void ExpectVec2(Vec2 a, Vec2 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

TEST_F(JoystickTest, TheBackgroundsEdgeGivesLengthOneAndFartherStaysThere) {
    auto* j = Make();
    // With a range of 0.5 the handle travels half the radius, 50 units, while the direction still
    // reaches length one.
    j->SetHandleRange(0.5f);
    Drag({250, 150});
    ExpectVec2(j->Direction(), {1, 0});
    ExpectVec2(handle->AnchoredPosition(), {50, 0});
    // This point is 200 pixels above the centre, two radii, and is cut back to one.
    events->PointerMove(0, {150, 350});
    ExpectVec2(j->Direction(), {0, 1});
    ExpectVec2(handle->AnchoredPosition(), {0, 50});
    EXPECT_EQ(draggings, 2);
}

TEST_F(JoystickTest, ABackgroundStretchedBetweenAnchorsMeasuresByItsSize) {
    // The same 200 x 200 circle at (150, 150), stretched over the middle of the 300 x 300
    // joystick: its size delta is 0, its size 200, its radius 100.
    auto* j = Make();
    // The anchors lie 50 and 250 units into the 300, so they alone span the 200 units. A radius
    // taken from the size delta would be 0 here.
    bg->SetAnchorMin({50.f / 300, 50.f / 300});
    bg->SetAnchorMax({250.f / 300, 250.f / 300});
    bg->SetSizeDelta({0, 0});
    bg->SetAnchoredPosition({0, 0});
    ExpectVec2(bg->Size(), {200, 200});
    // An offset of 50 pixels over the radius of 100 gives 0.5, and at the default range the handle
    // moves those same 50 units.
    Drag({200, 150});
    ExpectVec2(j->Direction(), {0.5f, 0});
    ExpectVec2(handle->AnchoredPosition(), {50, 0});
    j->SetInput({0, 1});
    ExpectVec2(handle->AnchoredPosition(), {0, 100});
}

// The start, dragging and stop callbacks do not depend on the background. Without one there is no
// centre or radius to measure from, so the direction stays zero.
TEST_F(JoystickTest, WithoutABackgroundADragReadsNothingAndIsStillAnnounced) {
    auto* j = Make();
    j->SetBackground(nullptr);
    Drag({250, 150});
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(draggings, 1);
    ExpectVec2(j->Direction(), {0, 0});
    events->PointerUp(0, {250, 150});
    EXPECT_EQ(stops, 1);
}

// The dead zone is a fraction of the radius, and input beyond it is passed on unscaled: an offset
// of 51 pixels with a dead zone of 0.5 reads 0.51, not a small value counted from the zone's edge.
TEST_F(JoystickTest, AtOrInsideTheDeadZoneTheInputIsZero) {
    auto* j = Make();
    struct Case {
        float deadZone, dragX;
        Vec2 want;
    } cases[] = {
        {0.2f, 160, {0, 0}},      // 0.1 of the radius
        {0.5f, 200, {0, 0}},      // exactly at the dead zone: still zero
        {0.5f, 201, {0.51f, 0}},  // just beyond it
        {0.2f, 200, {0.5f, 0}},
    };
    for (const auto& c : cases) {
        j->SetDeadZone(c.deadZone);
        Drag({c.dragX, 150});
        ExpectVec2(j->Direction(), c.want);
        if (c.want == Vec2(0, 0)) ExpectVec2(handle->AnchoredPosition(), {0, 0});
        // Lifting the pointer lets the next row begin with a fresh press.
        events->PointerUp(0, {c.dragX, 150});
    }
}

TEST_F(JoystickTest, OneAxisOnlyWithSnapping) {
    auto* j = Make();
    j->SetAxisOptions(AxisOptions::Horizontal);
    // The offset is 70 pixels both ways, so the vertical 0.7 is what the axis option drops.
    Drag({220, 220});
    ExpectVec2(j->Direction(), {0.7f, 0});
    // Snapping takes effect without another pointer move: the 0.7 already held now reads as 1.
    j->SetSnapX(true);
    EXPECT_EQ(j->Horizontal(), 1.f);
    // An offset of -10 pixels is just -0.1, but with snapping the sign alone decides, which gives
    // -1.
    events->PointerMove(0, {140, 190});
    EXPECT_EQ(j->Horizontal(), -1.f);
    EXPECT_EQ(j->Vertical(), 0.f);
    j->SetAxisOptions(AxisOptions::Vertical);
    j->SetSnapY(true);
    events->PointerMove(0, {140, 160});
    EXPECT_EQ(j->Horizontal(), 0.f);
    EXPECT_EQ(j->Vertical(), 1.f);
}

// With both axes snapped, the angle from straight up picks the result. Up to 22.5 degrees counts
// as vertical, from there to 67.5 as diagonal, then to 112.5 as horizontal, and the lower half
// mirrors this. At 30 degrees the offset is (30, 52) pixels, and both axes read 1.
TEST_F(JoystickTest, SnappingBothAxesByAngleFromUp) {
    auto* j = Make();
    j->SetSnapX(true);
    j->SetSnapY(true);
    struct Case {
        float degreesRightOfUp;
        Vec2 expected;
    } cases[] = {
        {0, {0, 1}},   {10, {0, 1}},   {30, {1, 1}},     {80, {1, 0}},     {100, {1, 0}},
        {150, {1, -1}}, {170, {0, -1}}, {-30, {-1, 1}}, {-100, {-1, 0}},
        // Beside each boundary angle (22.5, 67.5, 112.5, 157.5): the boundaries give 1.
        {21, {0, 1}},   {24, {1, 1}},   {66, {1, 1}},     {69, {1, 0}},     {111, {1, 0}},
        {114, {1, -1}}, {156, {1, -1}}, {159, {0, -1}},
    };
    events->PointerDown(0, {150, 150});
    for (const auto& c : cases) {
        float r = glm::radians(c.degreesRightOfUp);
        // Sine goes to x and cosine to y because the angle is measured from up towards the right;
        // a negative angle therefore lies to the left.
        events->PointerMove(0, Vec2(150, 150) + 60.f * Vec2(std::sin(r), std::cos(r)));
        // Snapped values are exactly -1, 0 or 1, so no tolerance is needed.
        EXPECT_EQ(j->Direction(), c.expected) << c.degreesRightOfUp << " degrees";
    }
}

TEST_F(JoystickTest, EditorValuesAreTidiedAtTheFirstFrame) {
    auto* j = Make<FixedJoystick>(true, [](FixedJoystick* f) {
        // The fields are written directly, past the setters, so that the negative values are still
        // there when the set-up runs. It drops the sign and does not clamp to zero: -0.5 becomes
        // 0.5.
        f->handleRange = -0.5f;
        f->deadZone = -0.2f;
    });
    EXPECT_EQ(j->HandleRange(), 0.5f);
    EXPECT_EQ(j->DeadZone(), 0.2f);
    // The callback runs after Make has assigned bg, so the pivot it changes belongs to the new
    // joystick.
    auto* d = Make<DynamicJoystick>(true, [this](DynamicJoystick* dj) {
        dj->moveThreshold = -2;
        bg->SetPivot({0, 0});  // the set-up centres the background's pivot
    });
    EXPECT_EQ(d->MoveThreshold(), 2.f);
    EXPECT_EQ(bg->Pivot(), Vec2(0.5f, 0.5f));
}

TEST_F(JoystickTest, RangesAreKeptNonNegative) {
    auto* j = Make();
    j->SetHandleRange(-2);
    EXPECT_EQ(j->HandleRange(), 2.f);
    j->SetDeadZone(-0.3f);
    EXPECT_EQ(j->DeadZone(), 0.3f);
    auto* d = Make<DynamicJoystick>();
    d->SetMoveThreshold(-4);
    EXPECT_EQ(d->MoveThreshold(), 4.f);
}

// The input (3, 4) has length 5 and becomes (0.6, 0.8), which places the handle at 60 and 80 units
// on a radius of 100. Setting input from code is not a drag, so neither start nor stop fires.
TEST_F(JoystickTest, SetInputNormalisesPlacesTheHandleAndRaisesDraggingOnce) {
    auto* j = Make();
    j->SetInput({3, 4});
    ExpectVec2(j->Direction(), {0.6f, 0.8f});
    ExpectVec2(handle->AnchoredPosition(), {60, 80});
    EXPECT_EQ(draggings, 1);
    EXPECT_EQ(starts + stops, 0);
}

TEST_F(JoystickTest, PointerDownAloneChangesNothingTheFirstDragDoes) {
    auto* j = Make();
    ExpectVec2(handle->AnchoredPosition(), {0, 0});  // the set-up centred it
    // The press is 80 pixels off centre, which would read 0.8 if the press itself counted.
    events->PointerDown(0, {230, 150});
    EXPECT_EQ(starts, 1);
    ExpectVec2(j->Direction(), {0, 0});
    ExpectVec2(handle->AnchoredPosition(), {0, 0});
    events->PointerMove(0, {200, 150});
    ExpectVec2(j->Direction(), {0.5f, 0});
    // A release far outside the joystick still ends the drag and returns direction and handle to
    // zero.
    events->PointerUp(0, {500, 500});
    EXPECT_EQ(stops, 1);
    ExpectVec2(j->Direction(), {0, 0});
    ExpectVec2(handle->AnchoredPosition(), {0, 0});
}

TEST_F(JoystickTest, TheVariableJoystickSwitchesModesAndBackToFixed) {
    auto* j = Make<VariableJoystick>();
    // The place the background had at set-up is remembered; the return to the fixed mode further
    // down puts it back there.
    ExpectVec2(j->FixedPosition(), {150, 150});
    j->SetMode(JoystickType::Floating);
    // Choosing the floating mode hides the background at once, before a press.
    EXPECT_FALSE(bg->Owner().ActiveSelf());
    events->PointerDown(0, {250, 250});
    EXPECT_TRUE(bg->Owner().ActiveSelf());
    ExpectVec2(bg->AnchoredPosition(), {250, 250});
    events->PointerMove(0, {300, 250});
    ExpectVec2(j->Direction(), {0.5f, 0});
    events->PointerMove(0, {430, 250});  // beyond the threshold: only a dynamic one follows
    ExpectVec2(bg->AnchoredPosition(), {250, 250});
    events->PointerUp(0, {300, 250});
    EXPECT_FALSE(bg->Owner().ActiveSelf());

    j->SetMode(JoystickType::Dynamic);
    events->PointerDown(0, {100, 100});
    events->PointerMove(0, {280, 100});  // 1.8 radii: the background moves 0.8 radii
    ExpectVec2(bg->AnchoredPosition(), {180, 100});
    events->PointerUp(0, {280, 100});

    j->SetMode(JoystickType::Fixed);
    EXPECT_TRUE(bg->Owner().ActiveSelf());
    ExpectVec2(bg->AnchoredPosition(), {150, 150});
    events->PointerDown(0, {250, 250});
    ExpectVec2(bg->AnchoredPosition(), {150, 150});
    events->PointerUp(0, {250, 250});
    EXPECT_TRUE(bg->Owner().ActiveSelf());
    // The three presses, one in each mode, add up in the one counter.
    EXPECT_EQ(starts, 3) << "a drag start in every mode";
}

TEST_F(JoystickTest, DynamicBackgroundFollowsBeyondTheThreshold) {
    auto* j = Make<DynamicJoystick>();
    // A dynamic joystick hides its background during the set-up, unlike the plain floating one,
    // which shows it until the first release.
    EXPECT_FALSE(bg->Owner().ActiveSelf());
    events->PointerDown(0, {100, 100});
    ExpectVec2(bg->AnchoredPosition(), {100, 100});
    events->PointerMove(0, {280, 100});  // 1.8 radii: the background moves 0.8 radii
    // The pointer is now 280 - 180 = 100 pixels from the background's centre, exactly one radius,
    // so the direction keeps full length.
    ExpectVec2(bg->AnchoredPosition(), {180, 100});
    ExpectVec2(j->Direction(), {1, 0});
}

TEST_F(JoystickTest, AFloatingBackgroundAppearsUnderThePressAndHidesOnRelease) {
    auto* j = Make<FloatingJoystick>();
    EXPECT_TRUE(bg->Owner().ActiveSelf()) << "shown where it was placed until the first press";
    events->PointerDown(0, {250, 250});
    EXPECT_TRUE(bg->Owner().ActiveSelf());
    ExpectVec2(bg->AnchoredPosition(), {250, 250});
    events->PointerMove(0, {250, 300});
    ExpectVec2(j->Direction(), {0, 0.5f});
    events->PointerUp(0, {250, 300});
    EXPECT_FALSE(bg->Owner().ActiveSelf());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    // The press is placed from the background's upper anchor: with anchors (0, 0) to
    // (1, 1) over the 300-unit rectangle, a press at (250, 250) is (250, 250) - (300, 300).
    bg->SetAnchorMax({1, 1});
    events->PointerDown(0, {250, 250});
    ExpectVec2(bg->AnchoredPosition(), {-50, -50});
}

// The argument decides about the background alone; the joystick's own object is activated even
// when false is passed.
TEST_F(JoystickTest, ShowJoystickActivatesItAndShowsOrHidesTheBackground) {
    auto* j = Make();
    j->Owner().SetActive(false);
    j->ShowJoystick(false);
    EXPECT_TRUE(j->Owner().ActiveSelf());
    EXPECT_FALSE(bg->Owner().ActiveSelf());
    j->ShowJoystick(true);
    EXPECT_TRUE(bg->Owner().ActiveSelf());
}

TEST_F(JoystickTest, OnACameraCanvasWithAScaleFactorTheBackgroundsEdgeStillGivesOne) {
    auto* camObj = engine.CreateObject("camera");
    auto* cam = camObj->AddComponent<plat::Camera>();
    // The view is 6 world units high and, at this aspect, 8 wide, so 100 pixels make one unit in
    // both directions.
    cam->orthographicSize = 3;
    cam->aspect = 800.f / 600.f;
    auto* j = Make<FloatingJoystick>();
    auto* canvas = j->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // These settings come after the set-up frame. A scale remembered from that frame would still
    // be 1 and would put the background at 300 instead of 150.
    canvas->SetRenderMode(plat::RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(cam);
    canvas->SetScaleFactor(2);
    // On a 2x canvas the joystick's 300 units cover 600 pixels; the background's radius is
    // 200 pixels. A press at (300, 300) puts the background's centre there.
    events->PointerDown(0, {300, 300});
    ExpectVec2(bg->AnchoredPosition(), {150, 150});
    events->PointerMove(0, {500, 300});
    ExpectVec2(j->Direction(), {1, 0});
    events->PointerMove(0, {300, 400});
    ExpectVec2(j->Direction(), {0, 0.5f});
}

TEST_F(JoystickTest, WithoutACanvasAnErrorIsLoggedAndTheJoystickGoesOn) {
    // The capture has to exist before Make, because the error is logged while the joystick is
    // being built and set up.
    plat::LogCapture log;
    auto* j = Make(false);
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "The Joystick is not placed inside a canvas"));
    j->SetInput({0, 2});
    ExpectVec2(j->Direction(), {0, 1});
}

}  // namespace
}  // namespace qel
