#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/Math.h"

namespace plat {

// Moves `current` straight towards `target` by at most `maxDelta` (a negative delta moves away).
inline Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta) {
    Vec3 d = target - current;
    float len = glm::length(d);
    if (len <= maxDelta || len == 0.f) return target;
    return current + d / len * maxDelta;
}

// A unit vector at right angles to the unit vector `n`: the part of world up at right angles
// to it, so that a horizontal direction gets turned about the vertical; for a vertical `n`
// the x axis.
inline Vec3 PerpendicularAxis(Vec3 n) {
    Vec3 up(0, 1, 0);
    Vec3 a = up - n * glm::dot(up, n);
    float len = glm::length(a);
    if (len < 1e-4f) {
        a = Vec3(1, 0, 0) - n * n.x;
        len = glm::length(a);
    }
    return a / len;
}

// Turns `current` towards `target` by at most `maxRadians` and changes its length towards
// the target's by at most `maxMagnitude`. A target in the exact opposite direction is
// turned towards about PerpendicularAxis(current). With either vector (near) zero this is
// MoveTowards.
inline Vec3 RotateTowards(Vec3 current, Vec3 target, float maxRadians, float maxMagnitude) {
    constexpr float eps = 1e-6f;
    float curLen = glm::length(current), tgtLen = glm::length(target);
    if (curLen < eps || tgtLen < eps) return MoveTowards(current, target, maxMagnitude);
    Vec3 from = current / curLen, to = target / tgtLen;
    float cosA = std::clamp(glm::dot(from, to), -1.f, 1.f);
    if (cosA > 1.f - eps) return MoveTowards(current, target, maxMagnitude);
    Vec3 axis;
    float angle;
    if (cosA < -1.f + eps) {
        axis = PerpendicularAxis(from);
        angle = std::numbers::pi_v<float>;
    } else {
        axis = glm::normalize(glm::cross(from, to));
        angle = std::acos(cosA);
    }
    Vec3 dir = glm::angleAxis(std::min(maxRadians, angle), axis) * from;
    float lenDelta = tgtLen - curLen;
    float len = curLen + std::clamp(lenDelta, -maxMagnitude, maxMagnitude);
    return dir * len;
}

// The rotation that turns +z (forward) onto `forward` and keeps +y as near `up` as it can.
// False (and `out` unchanged) when `forward` is (near) zero or parallel to `up`.
inline bool LookRotation(Vec3 forward, Vec3 up, Quat& out) {
    float len = glm::length(forward);
    if (len < 1e-6f) return false;
    Vec3 z = forward / len;
    Vec3 x = glm::cross(up, z);
    float xl = glm::length(x);
    if (xl < 1e-6f) return false;
    x /= xl;
    Vec3 y = glm::cross(z, x);
    glm::mat3 m(x, y, z);
    out = glm::normalize(glm::quat_cast(m));
    return true;
}

}  // namespace plat
