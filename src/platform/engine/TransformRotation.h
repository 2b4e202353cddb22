#pragma once
#include "platform/engine/Object.h"

namespace plat {

// Forward is +z in the object's space.
inline Vec3 Forward(const Transform& t) { return t.Rotation() * Vec3(0, 0, 1); }

// Gives the transform world rotation `world`, whatever its parent's; under a parent
// the local rotation is normalised, so repeated turns do not drift.
inline void SetWorldRotation(Transform& t, Quat world) {
    t.SetRotation(world);
    if (t.Parent()) t.localRotation = glm::normalize(t.localRotation);
}

// Turns the transform by `degrees` about `worldAxis` (a direction in world space, not
// of the object), right-handed: positive turns +z towards +x about +y.
inline void RotateAboutWorldAxis(Transform& t, Vec3 worldAxis, float degrees) {
    float len = glm::length(worldAxis);
    if (len == 0.f) return;
    Quat turn = glm::angleAxis(glm::radians(degrees), worldAxis / len);
    SetWorldRotation(t, glm::normalize(turn * t.Rotation()));
}

}  // namespace plat
