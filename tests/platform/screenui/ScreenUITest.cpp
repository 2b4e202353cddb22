/*
 * Checks screen-space UI from layout through pointer input to drawing. The fixture fixes the
 * screen at 800 by 600 and builds canvases and anchored rectangles under them; expected positions
 * are worked out by hand from anchors, pivots and the canvas scale. Pointer tests feed an event
 * system directly and compare the calls a recording component received. Drawing tests render all
 * canvases into an image and read single pixels. Most checks follow a change without an engine
 * step, so layout has to be current at that point; a changed screen size is the exception and
 * needs a step.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/screenui/ScreenUI.h"

namespace plat {
namespace {

void ExpectVec2(Vec2 a, Vec2 b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

class ScreenUITest : public ::testing::Test {
protected:
    void SetUp() override { Screen::SetSize(800, 600); }

    // The RectTransform goes on before the Canvas; tests fetch it later as the canvas's root
    // rectangle.
    Canvas* MakeCanvas(float scale = 1) {
        auto* o = engine.CreateObject("canvas");
        o->AddComponent<RectTransform>();
        auto* c = o->AddComponent<Canvas>();
        c->SetScaleFactor(scale);
        return c;
    }
    // Takes any component as parent and attaches to its transform, so rectangles can hang from a
    // canvas or from each other. Later siblings lie on top, which makes the order of calls matter
    // in the pointer tests.
    RectTransform* MakeRect(Component* parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size, Vec2 pos,
                            const char* name = "rect") {
        auto* o = engine.CreateObject(name, &parent->GetTransform());
        auto* r = o->AddComponent<RectTransform>();
        r->SetAnchorMin(anchorMin);
        r->SetAnchorMax(anchorMax);
        r->SetPivot(pivot);
        r->SetSizeDelta(size);
        r->SetAnchoredPosition(pos);
        return r;
    }
    Engine engine;
};

TEST_F(ScreenUITest, RectanglesArePlacedByAnchorsPivotAndSize) {
    auto* root = engine.CreateObject("root")->AddComponent<RectTransform>();
    root->SetSizeDelta({400, 200});  // centred on its origin: (-200, -100) .. (200, 100)
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, size, pos;
        // The expected pivot position, measured from the root's centre, and the resulting size.
        // For the upper-right case the anchor is at (200, 100), and the offset (-5, -5) gives
        // (195, 95). Where the anchors are apart, the size is added to the span between them: 400
        // - 20 = 380 and 200 - 20 = 180.
        Vec2 local, actualSize;
    } cases[] = {
        {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {50, 50}, {10, 10}, {-190, -90}, {50, 50}},
        {"centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {80, 40}, {0, 0}, {0, 0}, {80, 40}},
        {"stretched with a margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -20}, {0, 0}, {0, 0}, {380, 180}},
        {"upper-right corner", {1, 1}, {1, 1}, {1, 1}, {30, 30}, {-5, -5}, {195, 95}, {30, 30}},
        {"stretched across, pivot left", {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {0, 20}, {4, 0}, {-196, 0}, {400, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* r = MakeRect(root, c.anchorMin, c.anchorMax, c.pivot, c.size, c.pos);
        ExpectVec2(Vec2(r->GetTransform().localPosition), c.local);
        ExpectVec2(r->Size(), c.actualSize);
    }
    // A parent's change lays its children out again.
    auto* corner = MakeRect(root, {1, 1}, {1, 1}, {1, 1}, {10, 10}, {0, 0});
    // The root's upper-right corner moves from (200, 100) to (50, 50), and the child must follow
    // without an engine step.
    root->SetSizeDelta({100, 100});
    ExpectVec2(Vec2(corner->GetTransform().localPosition), {50, 50});
}

TEST_F(ScreenUITest, AnOverlayCanvasCoversTheScreenOverItsScaleFactor) {
    auto* canvas = MakeCanvas(2);
    auto* root = canvas->Owner().GetComponent<RectTransform>();
    // 800 by 600 pixels at two pixels per unit.
    ExpectVec2(root->Size(), {400, 300});
    auto* r = MakeRect(canvas, {1, 1}, {1, 1}, {1, 1}, {100, 100}, {0, 0});
    Vec3 corners[4];
    r->GetWorldCorners(corners);
    // Corner 0 is the lower left and corner 2 the upper right. The 100-unit square covers 200
    // pixels, so it starts at 800 - 200 = 600 and 600 - 200 = 400. An overlay canvas has no
    // camera, hence the null.
    ExpectVec2(RectTransformUtility::WorldToScreenPoint(nullptr, corners[0]), {600, 400});
    ExpectVec2(RectTransformUtility::WorldToScreenPoint(nullptr, corners[2]), {800, 600});
    Vec2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*r, {700, 500}, nullptr, local));
    // Local points are in canvas units from the pivot, here the upper-right corner: (700 - 800) /
    // 2 = -50, and the same for y.
    ExpectVec2(local, {-50, -50});
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*r, {700, 500}, nullptr));
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(*r, {590, 500}, nullptr));
    // A new screen size takes effect after the frame's updates.
    Screen::SetSize(400, 300);
    engine.Step(0.01);
    ExpectVec2(root->Size(), {200, 150});
}

TEST_F(ScreenUITest, ACameraCanvasMapsCanvasUnitsToPixelsThroughTheCamera) {
    auto* camObj = engine.CreateObject("camera");
    // Placed off the origin so that a mapping which ignored the camera's position would fail.
    camObj->GetTransform().localPosition = Vec3(5, -3, 0);
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographicSize = 3;
    cam->aspect = 800.f / 600.f;
    for (float scale : {1.f, 2.f}) {
        SCOPED_TRACE(scale);
        auto* canvas = MakeCanvas(scale);
        canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
        canvas->SetWorldCamera(cam);
        canvas->planeDistance = 10;
        // The plane distance is a plain field that cannot trigger a layout by being set, and this
        // test never steps the engine, so the layout is run by hand once all three settings are in
        // place.
        canvas->Layout();
        EXPECT_EQ(canvas->EventCamera(), cam);
        auto* root = canvas->Owner().GetComponent<RectTransform>();
        EXPECT_NEAR(root->Position().z, -10, 1e-4f);  // in front of the camera
        auto* ll = MakeRect(canvas, {0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 0});
        ExpectVec2(RectTransformUtility::WorldToScreenPoint(cam, ll->Position()), {0, 0});
        auto* off = MakeRect(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 10}, {50, 25});
        // The screen centre is (400, 300); at scale 2 the offset of (50, 25) units becomes (100,
        // 50) pixels, giving (500, 350).
        ExpectVec2(RectTransformUtility::WorldToScreenPoint(cam, off->Position()), {400 + 50 * scale, 300 + 25 * scale});
        Vec2 local;
        ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*root, {600, 300}, cam, local));
        // The point is 200 pixels right of the centre, so 200 units at scale 1 and 100 at scale 2.
        ExpectVec2(local, {200 / scale, 0});
        canvas->Owner().SetActive(false);
    }
}

// Writes each event as text so that order and values are compared together. Drags record the
// movement since the last event, presses and releases the position.
struct Recorder : Component, IPointerDownHandler, IDragHandler, IPointerUpHandler {
    std::vector<std::string> calls;
    void OnPointerDown(const PointerEventData& e) override { calls.push_back(fmt::format("down {},{}", e.position.x, e.position.y)); }
    void OnDrag(const PointerEventData& e) override { calls.push_back(fmt::format("drag {},{}", e.delta.x, e.delta.y)); }
    void OnPointerUp(const PointerEventData& e) override { calls.push_back(fmt::format("up {},{}", e.position.x, e.position.y)); }
};

TEST_F(ScreenUITest, PointerEventsGoToTheTopmostTargetAndStayWithThePress) {
    auto* canvas = MakeCanvas();
    auto* back = MakeRect(canvas, {0, 0}, {0, 0}, {0, 0}, {400, 400}, {0, 0}, "back");
    back->Owner().AddComponent<CanvasImage>();
    auto* backRec = back->Owner().AddComponent<Recorder>();
    auto* front = MakeRect(canvas, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0}, "front");
    front->Owner().AddComponent<CanvasImage>();
    auto* child = MakeRect(front, {0, 0}, {0, 0}, {0, 0}, {50, 50}, {0, 0}, "child");
    child->Owner().AddComponent<CanvasImage>();
    // The recorder sits on "front" and not on its child, so an event that hits the child has to
    // travel up to reach it.
    auto* frontRec = front->Owner().AddComponent<Recorder>();
    auto* events = engine.CreateObject("events")->AddComponent<EventSystem>();

    // All three rectangles contain this point. The child lies over its parent, and "front" over
    // its earlier sibling "back".
    auto hits = events->RaycastAll({20, 20});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0]->Owner().Name(), "child");
    EXPECT_EQ(hits[2]->Owner().Name(), "back");

    events->PointerDown(1, {20, 20});  // the child has no handler: its parent takes it
    events->PointerMove(1, {300, 300});
    events->PointerMove(1, {300, 300});  // no movement, no drag step
    events->PointerUp(1, {350, 350});
    // The release at (350, 350) is outside "front" and inside "back", yet it goes to the object
    // that took the press. The drag is 300 - 20 = 280 on each axis.
    EXPECT_EQ(frontRec->calls, (std::vector<std::string>{"down 20,20", "drag 280,280", "up 350,350"}));
    EXPECT_TRUE(backRec->calls.empty());

    // Two pointers at once, each with its own target; a non-target image lets hits through.
    child->Owner().GetComponent<CanvasImage>()->raycastTarget = false;
    // Pointer 1 stays down past the checks below, so that its target can be hidden in the middle
    // of the press.
    events->PointerDown(1, {20, 20});
    events->PointerDown(2, {300, 300});
    events->PointerUp(2, {300, 300});
    EXPECT_TRUE(events->IsPointerDown(1));
    EXPECT_FALSE(events->IsPointerDown(2));
    EXPECT_EQ(backRec->calls, (std::vector<std::string>{"down 300,300", "up 300,300"}));

    // A target hidden during the press gets no more events.
    front->Owner().SetActive(false);
    events->PointerMove(1, {30, 30});
    events->PointerUp(1, {30, 30});
    // Three calls from the first press plus the second "down"; the move and release after hiding
    // add nothing.
    EXPECT_EQ(frontRec->calls.size(), 4u);
    // Hiding "front" hides its child as well, which leaves "back".
    EXPECT_TRUE(events->RaycastAll({20, 20}).size() == 1);
}

TEST_F(ScreenUITest, HigherSortingOrdersAreHitAndDrawnFirst) {
    auto* low = MakeCanvas();
    auto* high = MakeCanvas();
    high->sortingOrder = 5;
    auto* a = MakeRect(high, {0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 0}, "high");
    a->Owner().AddComponent<CanvasImage>()->color = {1, 0, 0, 1};
    auto* b = MakeRect(low, {0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 0}, "low");
    b->Owner().AddComponent<CanvasImage>()->color = {0, 0, 1, 1};
    auto* events = engine.CreateObject("events")->AddComponent<EventSystem>();
    EXPECT_EQ(events->RaycastAll({5, 5}).front()->Owner().Name(), "high");
    Image img(800, 600, {0, 0, 0, 255});
    RenderCanvases(engine, img);
    // Both images cover this pixel; red means the canvas with the higher order ended up on top.
    EXPECT_EQ(img.At(5, 599 - 5), (Rgba8{255, 0, 0, 255}));
}

TEST_F(ScreenUITest, ImagesDrawTheirTintedSpriteOverTheirRectangle) {
    auto* canvas = MakeCanvas();
    auto* r = MakeRect(canvas, {0, 0}, {0, 0}, {0, 0}, {40, 20}, {100, 50});
    auto* img = r->Owner().AddComponent<CanvasImage>();
    // Two texels stretched over 40 by 20 pixels at (100, 50): the opaque one covers x 100 to 120,
    // the transparent one 120 to 140.
    Image sprite(2, 1);
    sprite.At(0, 0) = {255, 255, 255, 255};
    sprite.At(1, 0) = {255, 255, 255, 0};  // the right half is transparent
    img->sprite = std::make_shared<Texture>(sprite);
    img->color = {0, 1, 0, 1};
    Image target(800, 600, {10, 10, 10, 255});
    RenderCanvases(engine, target);
    // Screen y grows upwards, the picture's rows go down: screen (x, y) is row 599 - y.
    EXPECT_EQ(target.At(105, 599 - 55), (Rgba8{0, 255, 0, 255}));
    // Three ways to stay background: the transparent half, one pixel left of the edge at 100, and
    // above the top edge at 70.
    EXPECT_EQ(target.At(135, 599 - 55), (Rgba8{10, 10, 10, 255}));
    EXPECT_EQ(target.At(99, 599 - 55), (Rgba8{10, 10, 10, 255}));
    EXPECT_EQ(target.At(105, 599 - 71), (Rgba8{10, 10, 10, 255}));
    r->Owner().SetActive(false);
    // A fresh picture, since the first one still holds the green pixels.
    Image again(800, 600, {10, 10, 10, 255});
    RenderCanvases(engine, again);
    EXPECT_EQ(again.At(105, 599 - 55), (Rgba8{10, 10, 10, 255}));
}

}  // namespace
}  // namespace plat
