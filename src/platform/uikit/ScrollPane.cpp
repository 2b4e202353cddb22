/*
 * Scrolls by moving one child, the container, to the negated scroll position behind a fixed
 * window. Pointer moves feed SetScrollPos, which clamps to the content size, places the container
 * and then runs the listener. Drawing and hit testing are both cut to the window.
 */
#include "platform/uikit/ScrollPane.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/Draw.h"

namespace plat {

UIScrollPane::UIScrollPane() {
    UIComponent* c = UIComponent::Create();
    c->SetName("container");
    AddChild(c);
    _container.Reset(c);
}

Vec2 UIScrollPane::ContentSize() const {
    // One positive side switches off measuring for both: an explicit size of (0, 500) allows no
    // horizontal scrolling.
    if (_contentSize.x > 0 || _contentSize.y > 0) return _contentSize;
    Vec2 ext{0, 0};
    if (auto* c = Container())
        for (auto* o : c->Children()) {
            ext.x = std::max(ext.x, o->X() + o->Width());
            ext.y = std::max(ext.y, o->Y() + o->Height());
        }
    return ext;
}

Vec2 UIScrollPane::MaxScroll() const {
    Vec2 c = ContentSize();
    return {std::max(0.f, c.x - _w), std::max(0.f, c.y - _h)};
}

void UIScrollPane::SetScrollPos(float x, float y) {
    Vec2 m = MaxScroll();
    // With content 300 wide in a pane of 100, asking for x 250 gives 200 and puts the container at
    // -200.
    Vec2 next{std::clamp(x, 0.f, m.x), std::clamp(y, 0.f, m.y)};
    if (auto* c = Container()) c->SetPosition(-next.x, -next.y);
    if (next == _scroll) return;
    _scroll = next;
    _onScroll.Call();
}

bool UIScrollPane::OnPointerDown(Vec2 local) {
    _dragging = true;
    _last = local;
    _travel = 0;
    return true;
}

void UIScrollPane::OnPointerMove(Vec2 local) {
    if (!_dragging) return;
    // The content follows the pointer: scrolling goes the other way.
    Vec2 d = local - _last;
    // Updated even where the clamp stops the scroll, so at an end the content moves as soon as the
    // finger turns back.
    _last = local;
    _travel += std::abs(d.x) + std::abs(d.y);
    SetScrollPos(_scroll.x - d.x, _scroll.y - d.y);
}

void UIScrollPane::OnPointerUp(Vec2) { _dragging = false; }

void UIScrollPane::Draw(DrawContext& ctx) {
    DrawContext cc = ctx;
    cc.clip = ClipToLocal(ctx, {0, 0, _w, _h});
    if (cc.clip.x0 >= cc.clip.x1 || cc.clip.y0 >= cc.clip.y1) return;
    UIComponent::Draw(cc);
}

UIObject* UIScrollPane::HitTest(Vec2 p) {
    if (!_visible || p.x < 0 || p.y < 0 || p.x >= _w || p.y >= _h) return nullptr;
    if (UIObject* hit = UIComponent::HitTest(p)) return hit;
    // Empty parts of the pane still take the drag.
    return this;
}

}  // namespace plat
