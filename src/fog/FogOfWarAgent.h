#pragma once
#include <limits>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace FogOfWar {

// A unit that reveals fog. It joins the scene's manager on its first frame and leaves it
// when destroyed; each physics step it raises the manager's update flag while it stands
// more than `distanceCheck` from where it was last revealed. Main thread only.
class FogOfWarAgent : public plat::Component {
public:
    float distanceCheck = 1;    // world units; also the margin of the re-examined box
    float fogHoleRadius = 8;    // world units
    float clearDuration = 0.2f;  // seconds

    // Moved more than `distanceCheck` since the last recorded position? Records the
    // current position when it did.
    bool CheckAndRecordPosition();

protected:
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    float DistanceMoved() const;
    plat::Vec3 lastPosition{std::numeric_limits<float>::max(), 0, 0};
};

}  // namespace FogOfWar
