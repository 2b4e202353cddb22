/*
 * Checks turning one vector towards another under separate limits on angle and length, and
 * building a rotation that faces a direction. Results are measured by angle and length within
 * small tolerances, since the functions work in floats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/core/MathRotate.h"

using namespace plat;

namespace {
// Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
// hence the clamp. Neither vector may be zero, as it cannot be normalized.
float AngleBetween(Vec3 a, Vec3 b) {
    return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.f, 1.f));
}
}  // namespace

TEST(RotateTowardsTest, TurnsByAtMostTheLimitAndMovesTheLengthByAtMostItsLimit) {
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* what;
        Vec3 current, target;
        float maxRadians, maxMagnitude;
        float wantTurn;  // angle between current and the result
        float wantLength;
    };
    // A length limit of 360 exceeds every difference here, so the target's length is reached at
    // once. With a limit of 0.5, going from length 1 towards 5 stops at 1.5.
    const Case cases[] = {
        {"quarter turn, limited", {0, 0, 1}, {1, 0, 0}, 0.04f, 360, 0.04f, 1},
        {"quarter turn, limit larger than the angle", {0, 0, 1}, {1, 0, 0}, 3.f, 360, pi / 2, 1},
        {"opposite direction, limited", {0, 0, 1}, {0, 0, -1}, 0.04f, 360, 0.04f, 1},
        {"length grows by the limit", {0, 0, 1}, {0, 0, 5}, 1.f, 0.5f, 0, 1.5f},
        {"length shrinks to the target's", {0, 0, 2}, {1, 0, 0}, 0.1f, 360, 0.1f, 1},
        {"turn and no length change allowed", {0, 0, 2}, {3, 0, 0}, 0.5f, 0, 0.5f, 2},
    };
    for (const auto& c : cases) {
        Vec3 r = RotateTowards(c.current, c.target, c.maxRadians, c.maxMagnitude);
        EXPECT_NEAR(AngleBetween(c.current, r), c.wantTurn, 1e-4f) << c.what;
        EXPECT_NEAR(glm::length(r), c.wantLength, 1e-4f) << c.what;
        // The turn is towards the target, in the plane of the two.
        if (c.wantTurn > 0) {
            // A turn of the right size but the wrong way would pass the checks above; this one
            // requires the angle left to shrink.
            EXPECT_LT(AngleBetween(r, c.target), AngleBetween(c.current, c.target)) << c.what;
        }
    }
}

// Opposite vectors span no plane, so the axis has to be chosen; a result with y near 0 shows it is
// the vertical one.
TEST(RotateTowardsTest, OppositeHorizontalDirectionsTurnAboutTheVertical) {
    for (Vec3 v : {Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(-0.6f, 0, 0.8f)}) {
        Vec3 r = RotateTowards(v, -v, 0.3f, 360);
        EXPECT_NEAR(r.y, 0, 1e-5f) << "stays horizontal";
        EXPECT_NEAR(AngleBetween(v, r), 0.3f, 1e-4f);
    }
}

TEST(RotateTowardsTest, ZeroVectorsMoveStraight) {
    Vec3 r = RotateTowards(Vec3(0, 0, 1), Vec3(0), 0.1f, 360);
    EXPECT_EQ(r, Vec3(0));
    // A zero vector has no direction to turn from, so the result goes straight along z, 1 of the 3
    // units.
    r = RotateTowards(Vec3(0), Vec3(0, 0, 3), 0.1f, 1);
    EXPECT_NEAR(glm::length(r - Vec3(0, 0, 1)), 0, 1e-6f);
}

TEST(LookRotationTest, TurnsForwardOntoTheDirectionWithUpKept) {
    for (Vec3 dir : {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0.3f, 0, 0.4f), Vec3(0.2f, 0.5f, -1)}) {
        Quat q;
        ASSERT_TRUE(LookRotation(dir, Vec3(0, 1, 0), q));
        EXPECT_NEAR(glm::length(q * Vec3(0, 0, 1) - glm::normalize(dir)), 0, 1e-5f);
        EXPECT_NEAR((q * Vec3(1, 0, 0)).y, 0, 1e-5f) << "no roll";
    }
    Quat keep{1, 0, 0, 0};
    // A zero direction, or one parallel to up, gives no rotation: the call returns false and
    // `keep` retains its value.
    EXPECT_FALSE(LookRotation(Vec3(0), Vec3(0, 1, 0), keep));
    EXPECT_FALSE(LookRotation(Vec3(0, 2, 0), Vec3(0, 1, 0), keep));
    EXPECT_EQ(keep, Quat(1, 0, 0, 0));
}
