/*
 * Turns pointer positions into a clamped value and the value back into the grip's place. A press
 * stores the grab offset that later moves subtract, so a grip caught off centre does not jump.
 * SetValue makes every later change of the value and runs the listener.
 */
#include "platform/uikit/Slider.h"

#include <algorithm>

#include "platform/uikit/Draw.h"

namespace plat {

void UISlider::SetRange(double min, double max) {
    _min = min;
    _max = std::max(min, max);
    SetValue(_value);
}

void UISlider::SetValue(double v) {
    v = std::clamp(v, _min, _max);
    if (v == _value) return;
    _value = v;
    _onChanged.Call();
}

float UISlider::GripCentre() const {
    double f = _max > _min ? (_value - _min) / (_max - _min) : 0;
    // The centre keeps half a grip from each end: width 224 and grip 24 leave 200, so value 25 of
    // 0..100 stands at 62.
    float track = std::max(0.f, _w - gripWidth);
    return gripWidth / 2 + float(f) * track;
}

Rect UISlider::GripRect() const {
    float g = std::min(gripWidth, _w);
    return {GripCentre() - g / 2, 0, g, _h};
}

double UISlider::ValueAt(float x) const {
    float track = _w - gripWidth;
    // Without a track there is nothing to divide by.
    if (track <= 0) return _min;
    double f = std::clamp(double(x - gripWidth / 2) / track, 0.0, 1.0);
    return _min + f * (_max - _min);
}

bool UISlider::OnPointerDown(Vec2 local) {
    Rect g = GripRect();
    _dragging = true;
    if (local.x >= g.x && local.x < g.x + g.width) {
        _grab = local.x - GripCentre();
    } else {
        // A touch on the bar: the value goes there and the drag goes on from it.
        _grab = 0;
        SetValue(ValueAt(local.x));
    }
    return true;
}

void UISlider::OnPointerMove(Vec2 local) {
    if (_dragging) SetValue(ValueAt(local.x - _grab));
}

void UISlider::OnPointerUp(Vec2) { _dragging = false; }

void UISlider::Draw(DrawContext& ctx) {
    FillLocalRect(ctx, {0, 0, _w, _h}, backColor);
    FillLocalRect(ctx, {0, 0, GripCentre(), _h}, barColor);
    FillLocalRect(ctx, GripRect(), gripColor);
    UIComponent::Draw(ctx);
}

}  // namespace plat
