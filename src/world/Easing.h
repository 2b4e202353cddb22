// The easing curves of the tween library (TweenRunner.h).
#pragma once

namespace qel {

enum class EaseType : int {
    Linear = 0, SineIn, SineOut, SineInOut, QuadIn, QuadOut, QuadInOut, CubicIn, CubicOut, CubicInOut,
    QuartIn, QuartOut, QuartInOut, QuintIn, QuintOut, QuintInOut, ExpoIn, ExpoOut, ExpoInOut,
    CircIn, CircOut, CircInOut, ElasticIn, ElasticOut, ElasticInOut, Punch, BackIn, BackOut, BackInOut,
    BounceIn, BounceOut, BounceInOut
};

// Easing curves: each takes the time t in 0 .. d and the duration d and returns the eased
// progress for a start of 0 and a change of 1. Single precision throughout.
struct Easing {
    struct Linear {
        static float EaseNone(float t, float d);
    };
    struct Quadratic {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Cubic {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Quartic {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Quintic {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Sinusoidal {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Exponential {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Circular {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Elastic {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
        // A decaying shake that ends where it began: 0 at both ends.
        static float Punch(float t, float d);
    };
    struct Back {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
    struct Bounce {
        static float EaseIn(float t, float d);
        static float EaseOut(float t, float d);
        static float EaseInOut(float t, float d);
    };
};

struct EaseHelper {
    // The curve of `easeType`; a value outside the enumeration eases linearly.
    static float ease(EaseType easeType, float t, float duration);
};

}  // namespace qel
