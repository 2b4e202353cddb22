#pragma once
#include <vector>

namespace plat {

// A key of an animation curve: a value at a time with the slopes on either side.
struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

// A curve of keys joined by cubic Hermite segments; before the first key it holds the
// first value, after the last the last value. An infinite tangent on either side of a
// segment makes the segment a step (it holds the left key's value).
class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float v);

    // Keeps the keys sorted by time; returns the key's index.
    int AddKey(Keyframe key);
    const std::vector<Keyframe>& Keys() const { return _keys; }
    // 0 for a curve without keys.
    float Evaluate(float time) const;

private:
    std::vector<Keyframe> _keys;
};

}  // namespace plat
