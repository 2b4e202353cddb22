#pragma once
#include "platform/core/Math.h"

namespace plat {

// The process's random source (main thread only). Seeded from the clock at start;
// InitState makes a run repeatable (tests, recordings).
class Random {
public:
    static void InitState(unsigned seed);
    // Uniform in [0, 1).
    static float value();
    // Uniform in [min, max).
    static float Range(float min, float max);
    // Uniform over the solid unit ball (length at most 1).
    static Vec3 insideUnitSphere();
};

}  // namespace plat
