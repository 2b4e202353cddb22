/*
 * Checks an easing function, called with elapsed time and duration, against a table of expected
 * progress for 32 curves, then tries type values outside the table and looks closely at one curve.
 * The row number must equal the numeric value of the ease type, so the order of the table is part
 * of the test. Results are not confined to 0 to 1: back and elastic curves overshoot, and the
 * punch curve ends at 0.
 */
#include <gtest/gtest.h>

#include <array>

#include "world/Easing.h"

namespace qel {
namespace {

// Progress at t / d = 0, 0.1, 0.25, 0.5, 0.8, 1 over a duration of 2 s, worked out
// separately from the standard equations (Back overshoot 1.70158, Elastic period 0.3 d,
// 0.45 d in-out).
struct Row {
    EaseType type;
    std::array<float, 6> at;
};
// The quad rows show how an in-out curve is put together. At 0.25 it is half of QuadIn at 0.5,
// which is 0.125; at 0.8 it mirrors the start, 1 - 0.4 * 0.4 / 2 = 0.92.
const Row kCurves[] = {
    {EaseType::Linear, {0.0000000f, 0.1000000f, 0.2500000f, 0.5000000f, 0.8000000f, 1.0000000f}},
    {EaseType::SineIn, {0.0000000f, 0.0123117f, 0.0761205f, 0.2928932f, 0.6909830f, 1.0000000f}},
    {EaseType::SineOut, {0.0000000f, 0.1564345f, 0.3826834f, 0.7071068f, 0.9510565f, 1.0000000f}},
    {EaseType::SineInOut, {0.0000000f, 0.0244717f, 0.1464466f, 0.5000000f, 0.9045085f, 1.0000000f}},
    {EaseType::QuadIn, {0.0000000f, 0.0100000f, 0.0625000f, 0.2500000f, 0.6400000f, 1.0000000f}},
    {EaseType::QuadOut, {0.0000000f, 0.1900000f, 0.4375000f, 0.7500000f, 0.9600000f, 1.0000000f}},
    {EaseType::QuadInOut, {0.0000000f, 0.0200000f, 0.1250000f, 0.5000000f, 0.9200000f, 1.0000000f}},
    {EaseType::CubicIn, {0.0000000f, 0.0010000f, 0.0156250f, 0.1250000f, 0.5120000f, 1.0000000f}},
    {EaseType::CubicOut, {0.0000000f, 0.2710000f, 0.5781250f, 0.8750000f, 0.9920000f, 1.0000000f}},
    {EaseType::CubicInOut, {0.0000000f, 0.0040000f, 0.0625000f, 0.5000000f, 0.9680000f, 1.0000000f}},
    {EaseType::QuartIn, {0.0000000f, 0.0001000f, 0.0039062f, 0.0625000f, 0.4096000f, 1.0000000f}},
    {EaseType::QuartOut, {0.0000000f, 0.3439000f, 0.6835938f, 0.9375000f, 0.9984000f, 1.0000000f}},
    {EaseType::QuartInOut, {0.0000000f, 0.0008000f, 0.0312500f, 0.5000000f, 0.9872000f, 1.0000000f}},
    {EaseType::QuintIn, {0.0000000f, 0.0000100f, 0.0009766f, 0.0312500f, 0.3276800f, 1.0000000f}},
    {EaseType::QuintOut, {0.0000000f, 0.4095100f, 0.7626953f, 0.9687500f, 0.9996800f, 1.0000000f}},
    {EaseType::QuintInOut, {0.0000000f, 0.0001600f, 0.0156250f, 0.5000000f, 0.9948800f, 1.0000000f}},
    {EaseType::ExpoIn, {0.0000000f, 0.0019531f, 0.0055243f, 0.0312500f, 0.2500000f, 1.0000000f}},
    {EaseType::ExpoOut, {0.0000000f, 0.5000000f, 0.8232233f, 0.9687500f, 0.9960938f, 1.0000000f}},
    {EaseType::ExpoInOut, {0.0000000f, 0.0019531f, 0.0156250f, 0.5000000f, 0.9921875f, 1.0000000f}},
    {EaseType::CircIn, {0.0000000f, 0.0050126f, 0.0317542f, 0.1339746f, 0.4000000f, 1.0000000f}},
    {EaseType::CircOut, {0.0000000f, 0.4358899f, 0.6614378f, 0.8660254f, 0.9797959f, 1.0000000f}},
    {EaseType::CircInOut, {0.0000000f, 0.0101021f, 0.0669873f, 0.5000000f, 0.9582576f, 1.0000000f}},
    {EaseType::ElasticIn, {0.0000000f, 0.0019531f, -0.0055243f, -0.0156250f, -0.1250000f, 1.0000000f}},
    {EaseType::ElasticOut, {0.0000000f, 1.2500000f, 0.9116117f, 1.0156250f, 1.0019531f, 1.0000000f}},
    {EaseType::ElasticInOut, {0.0000000f, 0.0003392f, 0.0119694f, 0.5000000f, 1.0039062f, 1.0000000f}},
    {EaseType::Punch, {0.0000000f, 0.4330127f, -0.1530931f, -0.0270633f, -0.0033829f, 0.0000000f}},
    {EaseType::BackIn, {0.0000000f, -0.0143142f, -0.0641366f, -0.0876975f, 0.2941978f, 1.0000000f}},
    {EaseType::BackOut, {0.0000000f, 0.4088280f, 0.8174097f, 1.0876975f, 1.0464506f, 1.0000000f}},
    {EaseType::BackInOut, {0.0000000f, -0.0375186f, -0.0996818f, 0.5000000f, 1.0925557f, 1.0000000f}},
    {EaseType::BounceIn, {0.0000000f, 0.0118750f, 0.0273438f, 0.2343750f, 0.6975000f, 1.0000000f}},
    {EaseType::BounceOut, {0.0000000f, 0.0756250f, 0.4726562f, 0.7656250f, 0.9400000f, 1.0000000f}},
    {EaseType::BounceInOut, {0.0000000f, 0.0300000f, 0.1171875f, 0.5000000f, 0.8862500f, 1.0000000f}},
};

TEST(EasingTest, EveryCurveAtChosenPointsAndItsEnds) {
    // A new ease type needs a row at its own value and a new count here.
    ASSERT_EQ(std::size(kCurves), 32u);  // one row per ease type, in value order
    const float x[] = {0, 0.1f, 0.25f, 0.5f, 0.8f, 1};
    for (size_t r = 0; r < std::size(kCurves); ++r) {
        const Row& row = kCurves[r];
        EXPECT_EQ(int(row.type), int(r));
        // The ratio is multiplied by the duration of 2, so 0.25 is passed as 0.5 s. The tolerance
        // absorbs float rounding but still tests the ends: the bare formula for ExpoIn gives
        // 2^-10, about 0.00098, at time 0, where the table wants 0.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(EaseHelper::ease(row.type, x[i] * 2, 2), row.at[size_t(i)], 2e-5f)
                << "ease type " << int(row.type) << " at " << x[i];
    }
}

// The last curve has the value 31, so 32 is the first one past the end. Linear progress at 0.5 s
// of 2 s is 0.25.
TEST(EasingTest, ValuesOutsideTheEnumerationEaseLinearly) {
    for (int v : {-1, 32, 40, 1000}) {
        EXPECT_FLOAT_EQ(EaseHelper::ease(EaseType(v), 0.5f, 2), 0.25f) << v;
        EXPECT_FLOAT_EQ(EaseHelper::ease(EaseType(v), 2, 2), 1.f) << v;
    }
}

TEST(EasingTest, PunchIsADecayingShakeThatEndsWhereItBegan) {
    // Both ends are compared exactly, without a tolerance.
    EXPECT_EQ(Easing::Elastic::Punch(0, 3), 0.f);
    EXPECT_EQ(Easing::Elastic::Punch(3, 3), 0.f);
    // The swings shrink: one period of 0.3 d later the value is 2^-3 of what it was.
    float a = Easing::Elastic::Punch(0.075f * 3, 3), b = Easing::Elastic::Punch(0.375f * 3, 3);
    // With a period of 0.3 d, the sine peaks at a quarter period, 0.075 d, and again at 0.375 d.
    // The decay of 2^(-10 t / d) makes those peaks 2^-0.75, about 0.595, and 2^-3.75, about 0.074.
    EXPECT_NEAR(b / a, 0.125f, 1e-4f);
}

}  // namespace
}  // namespace qel
