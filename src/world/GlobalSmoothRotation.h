#pragma once
#include "platform/engine/Object.h"

namespace qel {

// Turns its object about world up at 10 degrees a second of game time, whatever the
// object's own orientation, for props that spin.
class GlobalSmoothRotation : public plat::Component {
public:
    static constexpr float DegreesPerSecond = 10;
    void Update() override;
};

}  // namespace qel
