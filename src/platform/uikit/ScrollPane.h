#pragma once
#include "platform/uikit/PointerTarget.h"
#include "platform/uikit/UIObject.h"

namespace plat {

// A view onto content larger than itself. The content lives in Container(), whose
// children are placed in content coordinates; the pane shows the part at the scroll
// position and draws nothing outside its own rectangle (nor takes taps there).
// Dragging anywhere on the pane scrolls it so that the content follows the finger;
// pointer positions are mapped back through the UI camera, so under a mirrored
// camera the content moves by the negated horizontal pointer movement in the
// pane's coordinates and still stays under the finger on the screen. A drag that
// scrolled does not click the button it started on. Main thread only.
class UIScrollPane : public UIComponent, public PointerTarget {
public:
    UIScrollPane();

    // Holds the content; add the content's objects here.
    UIComponent* Container() const { return _container.Get(); }
    // The explicit content size, or (when not set) the extent of the container's children.
    void SetContentSize(float w, float h) { _contentSize = {w, h}; }
    Vec2 ContentSize() const;
    Vec2 MaxScroll() const;
    Vec2 ScrollPos() const { return _scroll; }
    // Clamped to 0..MaxScroll on each axis.
    void SetScrollPos(float x, float y);

    EventListener& onScroll() { return _onScroll; }

    bool OnPointerDown(Vec2 local) override;
    void OnPointerMove(Vec2 local) override;
    void OnPointerUp(Vec2 local) override;
    // Moved more than a few units: a scroll, not a tap on what is under the finger.
    bool TookTheGesture() const override { return _travel > kTapSlop; }
    static constexpr float kTapSlop = 8;
    void Draw(DrawContext& ctx) override;
    UIObject* HitTest(Vec2 localPoint) override;

private:
    Weak<UIComponent> _container;
    Vec2 _contentSize{0, 0};
    Vec2 _scroll{0, 0};
    Vec2 _last{0, 0};
    bool _dragging = false;
    float _travel = 0;  // pointer movement since it went down
    EventListener _onScroll;
};

}  // namespace plat
