/*
 * Turns the object by the frame's share of its rate, so frame rate does not matter.
 */
#include "world/GlobalSmoothRotation.h"

#include "platform/engine/Engine.h"
#include "platform/engine/TransformRotation.h"

namespace qel {

void GlobalSmoothRotation::Update() {
    plat::RotateAboutWorldAxis(GetTransform(), plat::Vec3(0, 1, 0), DegreesPerSecond * float(plat::Time::deltaTime()));
}

}  // namespace qel
