/*
 * Maps elapsed time to eased progress with stateless float functions, and picks one of them at run
 * time through a switch on the curve's enumerator. Most curves first divide t by d, so the
 * formulas work on a fraction of the duration; d must therefore not be 0. The in-out forms divide
 * by d / 2 instead and join two halves at 0.5. Time is not clamped here, so a caller keeps t
 * within 0 .. d.
 */
#include "world/Easing.h"

#include <cmath>
#include <numbers>

namespace qel {
namespace {
constexpr float Pi = std::numbers::pi_v<float>;
constexpr float BackS = 1.70158f;
}  // namespace

float Easing::Linear::EaseNone(float t, float d) { return t / d; }

float Easing::Quadratic::EaseIn(float t, float d) {
    t /= d;
    return t * t;
}
float Easing::Quadratic::EaseOut(float t, float d) {
    t /= d;
    return -t * (t - 2);
}
float Easing::Quadratic::EaseInOut(float t, float d) {
    // Time now runs 0 .. 2, with 1 as the midpoint. Both branches give 0.5 there, so the curve has
    // no jump.
    t /= d / 2;
    if (t < 1) return 0.5f * t * t;
    t -= 1;
    return -0.5f * (t * (t - 2) - 1);
}

float Easing::Cubic::EaseIn(float t, float d) {
    t /= d;
    return t * t * t;
}
float Easing::Cubic::EaseOut(float t, float d) {
    // Shifted to -1 .. 0. An odd power keeps the sign, so adding 1 gives a rise from 0 to 1.
    t = t / d - 1;
    return t * t * t + 1;
}
float Easing::Cubic::EaseInOut(float t, float d) {
    t /= d / 2;
    if (t < 1) return 0.5f * t * t * t;
    // The second half also runs over -1 .. 0: at the midpoint 0.5 * (-1 + 2) = 0.5, at the end 0.5
    // * (0 + 2) = 1.
    t -= 2;
    return 0.5f * (t * t * t + 2);
}

float Easing::Quartic::EaseIn(float t, float d) {
    t /= d;
    return t * t * t * t;
}
float Easing::Quartic::EaseOut(float t, float d) {
    t = t / d - 1;
    // An even power loses the sign of the shifted time, hence the negation here where the cubic
    // and quintic forms simply add 1.
    return -(t * t * t * t - 1);
}
float Easing::Quartic::EaseInOut(float t, float d) {
    t /= d / 2;
    if (t < 1) return 0.5f * t * t * t * t;
    t -= 2;
    return -0.5f * (t * t * t * t - 2);
}

float Easing::Quintic::EaseIn(float t, float d) {
    t /= d;
    return t * t * t * t * t;
}
float Easing::Quintic::EaseOut(float t, float d) {
    t = t / d - 1;
    return t * t * t * t * t + 1;
}
float Easing::Quintic::EaseInOut(float t, float d) {
    t /= d / 2;
    if (t < 1) return 0.5f * t * t * t * t * t;
    t -= 2;
    return 0.5f * (t * t * t * t * t + 2);
}

float Easing::Sinusoidal::EaseIn(float t, float d) { return -std::cos(t / d * (Pi / 2)) + 1; }
float Easing::Sinusoidal::EaseOut(float t, float d) { return std::sin(t / d * (Pi / 2)); }
float Easing::Sinusoidal::EaseInOut(float t, float d) { return -0.5f * (std::cos(Pi * t / d) - 1); }

// The power alone would start at 2^-10, about 0.001, so the start is returned as exactly 0;
// EaseOut treats its end the same way.
float Easing::Exponential::EaseIn(float t, float d) { return t == 0 ? 0.f : std::exp2(10 * (t / d - 1)); }
float Easing::Exponential::EaseOut(float t, float d) { return t == d ? 1.f : -std::exp2(-10 * t / d) + 1; }
float Easing::Exponential::EaseInOut(float t, float d) {
    if (t == 0) return 0;
    if (t == d) return 1;
    t /= d / 2;
    if (t < 1) return 0.5f * std::exp2(10 * (t - 1));
    t -= 1;
    return 0.5f * (-std::exp2(-10 * t) + 2);
}

float Easing::Circular::EaseIn(float t, float d) {
    t /= d;
    // The root needs a fraction of at most 1 in size; time past d would give NaN.
    return -(std::sqrt(1 - t * t) - 1);
}
float Easing::Circular::EaseOut(float t, float d) {
    t = t / d - 1;
    return std::sqrt(1 - t * t);
}
float Easing::Circular::EaseInOut(float t, float d) {
    t /= d / 2;
    if (t < 1) return -0.5f * (std::sqrt(1 - t * t) - 1);
    t -= 2;
    return 0.5f * (std::sqrt(1 - t * t) + 1);
}

// Amplitude 1, so the phase shift is a quarter period.
float Easing::Elastic::EaseIn(float t, float d) {
    if (t == 0) return 0;
    t /= d;
    if (t == 1) return 1;
    // The period is 0.3 of the duration. The quarter-period shift makes the sine -1 when the
    // shifted time reaches 0, so the negated product arrives at 1 without a jump.
    float p = d * 0.3f, s = p / 4;
    t -= 1;
    // Multiplying by d turns the fraction back into time, the unit of s and p.
    return -(std::exp2(10 * t) * std::sin((t * d - s) * (2 * Pi) / p));
}
float Easing::Elastic::EaseOut(float t, float d) {
    if (t == 0) return 0;
    t /= d;
    if (t == 1) return 1;
    float p = d * 0.3f, s = p / 4;
    return std::exp2(-10 * t) * std::sin((t * d - s) * (2 * Pi) / p) + 1;
}
float Easing::Elastic::EaseInOut(float t, float d) {
    if (t == 0) return 0;
    t /= d / 2;
    if (t == 2) return 1;
    // Here t counts half durations, so t * d advances at twice the pace of time and a period of
    // 0.45 d passes in 0.225 d.
    float p = d * 0.45f, s = p / 4;
    if (t < 1) {
        t -= 1;
        return -0.5f * (std::exp2(10 * t) * std::sin((t * d - s) * (2 * Pi) / p));
    }
    t -= 1;
    return std::exp2(-10 * t) * std::sin((t * d - s) * (2 * Pi) / p) * 0.5f + 1;
}
float Easing::Elastic::Punch(float t, float d) {
    // At t == d the damped sine would still leave a remainder of nearly 0.001, so both ends are
    // returned as exactly 0. The first swing is the largest, about 0.59 at 7.5% of the duration.
    if (t == 0 || t == d) return 0;
    float x = t / d;
    return std::exp2(-10 * x) * std::sin(2 * Pi * x / 0.3f);
}

float Easing::Back::EaseIn(float t, float d) {
    t /= d;
    // Negative while the fraction is below BackS / (BackS + 1), about 0.63; the dip reaches about
    // -0.1. Users of the result must accept values outside 0 .. 1, as EaseOut likewise overshoots
    // to about 1.1.
    return t * t * ((BackS + 1) * t - BackS);
}
float Easing::Back::EaseOut(float t, float d) {
    t = t / d - 1;
    return t * t * ((BackS + 1) * t + BackS) + 1;
}
float Easing::Back::EaseInOut(float t, float d) {
    // Each half is scaled by 0.5, which would halve the overshoot too; the larger s keeps it at
    // about 0.1.
    float s = BackS * 1.525f;
    t /= d / 2;
    if (t < 1) return 0.5f * (t * t * ((s + 1) * t - s));
    t -= 2;
    return 0.5f * (t * t * ((s + 1) * t + s) + 2);
}

float Easing::Bounce::EaseOut(float t, float d) {
    t /= d;
    // Four parabolas that meet at 1. 7.5625 is 2.75², so the first reaches 1 at t = 1 / 2.75. Each
    // later one is centred on its own interval and lifted so that its edges touch 1: the second
    // spans 0.5 / 2.75 either side, giving 0.25 + 0.75.
    if (t < 1 / 2.75f) return 7.5625f * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}
// EaseOut run backwards and flipped, so the small bounces come first.
float Easing::Bounce::EaseIn(float t, float d) { return 1 - EaseOut(d - t, d); }
float Easing::Bounce::EaseInOut(float t, float d) {
    // Doubling the time lets each half play a whole curve over d, squeezed into 0 .. 0.5 and then
    // 0.5 .. 1.
    if (t < d / 2) return EaseIn(t * 2, d) * 0.5f;
    return EaseOut(t * 2 - d, d) * 0.5f + 0.5f;
}

float EaseHelper::ease(EaseType easeType, float t, float d) {
    using E = Easing;
    // With no default label, a compiler can warn about an enumerator that lacks a case; a value
    // outside the enumeration drops through to the linear return.
    switch (easeType) {
        case EaseType::Linear: return E::Linear::EaseNone(t, d);
        case EaseType::SineIn: return E::Sinusoidal::EaseIn(t, d);
        case EaseType::SineOut: return E::Sinusoidal::EaseOut(t, d);
        case EaseType::SineInOut: return E::Sinusoidal::EaseInOut(t, d);
        case EaseType::QuadIn: return E::Quadratic::EaseIn(t, d);
        case EaseType::QuadOut: return E::Quadratic::EaseOut(t, d);
        case EaseType::QuadInOut: return E::Quadratic::EaseInOut(t, d);
        case EaseType::CubicIn: return E::Cubic::EaseIn(t, d);
        case EaseType::CubicOut: return E::Cubic::EaseOut(t, d);
        case EaseType::CubicInOut: return E::Cubic::EaseInOut(t, d);
        case EaseType::QuartIn: return E::Quartic::EaseIn(t, d);
        case EaseType::QuartOut: return E::Quartic::EaseOut(t, d);
        case EaseType::QuartInOut: return E::Quartic::EaseInOut(t, d);
        case EaseType::QuintIn: return E::Quintic::EaseIn(t, d);
        case EaseType::QuintOut: return E::Quintic::EaseOut(t, d);
        case EaseType::QuintInOut: return E::Quintic::EaseInOut(t, d);
        case EaseType::ExpoIn: return E::Exponential::EaseIn(t, d);
        case EaseType::ExpoOut: return E::Exponential::EaseOut(t, d);
        case EaseType::ExpoInOut: return E::Exponential::EaseInOut(t, d);
        case EaseType::CircIn: return E::Circular::EaseIn(t, d);
        case EaseType::CircOut: return E::Circular::EaseOut(t, d);
        case EaseType::CircInOut: return E::Circular::EaseInOut(t, d);
        case EaseType::ElasticIn: return E::Elastic::EaseIn(t, d);
        case EaseType::ElasticOut: return E::Elastic::EaseOut(t, d);
        case EaseType::ElasticInOut: return E::Elastic::EaseInOut(t, d);
        case EaseType::Punch: return E::Elastic::Punch(t, d);
        case EaseType::BackIn: return E::Back::EaseIn(t, d);
        case EaseType::BackOut: return E::Back::EaseOut(t, d);
        case EaseType::BackInOut: return E::Back::EaseInOut(t, d);
        case EaseType::BounceIn: return E::Bounce::EaseIn(t, d);
        case EaseType::BounceOut: return E::Bounce::EaseOut(t, d);
        case EaseType::BounceInOut: return E::Bounce::EaseInOut(t, d);
    }
    return E::Linear::EaseNone(t, d);
}

}  // namespace qel
