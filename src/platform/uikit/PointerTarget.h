#pragma once
#include "platform/core/Math.h"

namespace plat {

// An object that handles the pointer itself (sliders, scroll panes, input fields).
// The root hands it pointer events in its local coordinates (0..width, 0..height,
// y down), mapped back through the UI camera: under a horizontally mirrored camera
// a movement to the right on the screen arrives as one to the left, so whatever
// the object moves stays under the finger. Main thread only.
class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    // The pointer went down over the object or one of its children; true takes
    // the pointer until it goes up (the deepest taker wins).
    virtual bool OnPointerDown(Vec2 local) = 0;
    virtual void OnPointerMove(Vec2 /*local*/) {}
    virtual void OnPointerUp(Vec2 /*local*/) {}
    // Asked when the pointer goes up: true when what the pointer did was the
    // object's own gesture (a scroll), so the button under it is not clicked.
    virtual bool TookTheGesture() const { return false; }
};

}  // namespace plat
