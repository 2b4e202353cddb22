/*
 * Keeps keys in time order and interpolates between the two neighbours of the asked time. The
 * constructor sorts and AddKey inserts in place, because the binary search in Evaluate needs that
 * order.
 */
#include "platform/engine/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace plat {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : _keys(std::move(keys)) {
    std::stable_sort(_keys.begin(), _keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times get slope 0 instead of a division by zero.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.f;
    return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return AnimationCurve({{t0, v, 0, 0}, {t1, v, 0, 0}});
}

int AnimationCurve::AddKey(Keyframe key) {
    // A key goes after those of equal time, as the stable sort would place it.
    auto it = std::upper_bound(_keys.begin(), _keys.end(), key.time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    auto at = _keys.insert(it, key);
    return int(at - _keys.begin());
}

float AnimationCurve::Evaluate(float t) const {
    if (_keys.empty()) return 0;
    if (t <= _keys.front().time) return _keys.front().value;
    if (t >= _keys.back().time) return _keys.back().value;
    auto it = std::upper_bound(_keys.begin(), _keys.end(), t, [](float x, const Keyframe& k) { return x < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float dt = b.time - a.time;
    if (dt <= 0) return b.value;
    if (std::isinf(a.outTangent) || std::isinf(b.inTangent)) return a.value;
    float s = (t - a.time) / dt, s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are slopes per unit of time, while s runs from 0 to 1, hence the factor dt.
    // EaseInOut(0, 0, 1, 10) at 0.25 gives h01 = 0.15625, so 1.5625.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace plat
