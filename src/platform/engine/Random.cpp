#include "platform/engine/Random.h"

#include <chrono>
#include <random>

namespace plat {
namespace {
std::mt19937& Gen() {
    static std::mt19937 gen(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    return gen;
}
}  // namespace

void Random::InitState(unsigned seed) { Gen().seed(seed); }

float Random::value() { return std::uniform_real_distribution<float>(0.f, 1.f)(Gen()); }

float Random::Range(float min, float max) { return min + (max - min) * value(); }

Vec3 Random::insideUnitSphere() {
    // Rejection from the cube: uniform over the ball, about two tries on average.
    for (;;) {
        Vec3 p(Range(-1, 1), Range(-1, 1), Range(-1, 1));
        if (glm::dot(p, p) <= 1.f) return p;
    }
}

}  // namespace plat
