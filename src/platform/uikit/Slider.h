#pragma once
#include "platform/uikit/PointerTarget.h"
#include "platform/uikit/UIObject.h"

namespace plat {

// A horizontal slider: a bar filled from its start up to the grip, the grip at the
// value's place. A press on the grip drags it; a press elsewhere on the bar puts
// the value at the touched place and drags from there. Pointer positions are mapped
// back through the UI camera, so on a mirrored camera (right-to-left layout, where
// the slider shows mirrored and runs from the right) a touch on the bar is taken at
// the stage's horizontal position screen width - x and the grip follows the finger,
// moving by the negated horizontal pointer movement in the slider's coordinates.
// Main thread only.
class UISlider : public UIComponent, public PointerTarget {
public:
    double Min() const { return _min; }
    double Max() const { return _max; }
    double Value() const { return _value; }
    void SetRange(double min, double max);
    // Clamped to the range; runs onChanged when it changes.
    void SetValue(double v);

    float gripWidth = 24;
    Color backColor{0.2f, 0.2f, 0.2f, 1};
    Color barColor{0.2f, 0.7f, 0.3f, 1};
    Color gripColor{0.95f, 0.95f, 0.95f, 1};

    // The grip's rectangle, local coordinates.
    Rect GripRect() const;
    // The value whose grip centre stands at local x.
    double ValueAt(float localX) const;

    EventListener& onChanged() { return _onChanged; }

    bool OnPointerDown(Vec2 local) override;
    void OnPointerMove(Vec2 local) override;
    void OnPointerUp(Vec2 local) override;
    void Draw(DrawContext& ctx) override;

private:
    float GripCentre() const;
    double _min = 0, _max = 100, _value = 0;
    bool _dragging = false;
    float _grab = 0;  // pointer x minus grip centre when the drag began
    EventListener _onChanged;
};

}  // namespace plat
