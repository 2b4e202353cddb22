/*
 * Covers several separate engine features: Euler angles on transforms, animation curves, seeded
 * random points, the quit message and editor line drawing. Tests that need an Engine build their
 * own, while Random and Gizmos are reached through static calls. For that reason the random test
 * sets the seed before drawing points, and the drawing test depends on each pass clearing the
 * recorded lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/AnimationCurve.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Gizmos.h"
#include "platform/engine/Random.h"

namespace plat {
namespace {

TEST(TransformAnglesTest, EulerAnglesRoundTripInZeroTo360) {
    // in is what gets set and out is the same angle brought into 0 to 360: -10 reads back as 350,
    // 735 as 15 and -30 as 330.
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},       {{0, 350, 0}, {0, 350, 0}},   {{0, -10, 0}, {0, 350, 0}},
        {{30, 45, 60}, {30, 45, 60}}, {{0, 720 + 15, 0}, {0, 15, 0}}, {{-30, 0, 0}, {330, 0, 0}},
        {{10, 200, 300}, {10, 200, 300}},
    };
    Engine engine;
    auto* o = engine.CreateObject("o");
    for (const auto& c : cases) {
        o->GetTransform().SetLocalEulerAngles(c.in);
        Vec3 e = o->GetTransform().LocalEulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(e[i], 0.f);
            EXPECT_LT(e[i], 360.f);
            // Measures the gap around the circle: 359.9999 read against 0 gives d = 359.9999, but
            // 360 - d is only 0.0001, so the two count as equal.
            float d = std::fmod(std::abs(e[i] - c.out[i]), 360.f);
            EXPECT_LT(std::min(d, 360 - d), 1e-3f) << "axis " << i << " of " << c.in.x << "," << c.in.y << "," << c.in.z;
        }
    }
}

TEST(TransformAnglesTest, AnglesApplyAboutZThenXThenY) {
    // Turning 90 about y carries +z to +x; 90 about x carries +z to -y.
    Vec3 f = Transform::EulerToQuat({0, 90, 0}) * Vec3(0, 0, 1);
    EXPECT_NEAR(f.x, 1, 1e-6f);
    Vec3 g = Transform::EulerToQuat({90, 0, 0}) * Vec3(0, 0, 1);
    EXPECT_NEAR(g.y, -1, 1e-6f);
    // With both, x acts first on the vector, then y.
    Vec3 h = Transform::EulerToQuat({90, 90, 0}) * Vec3(0, 0, 1);
    // The other order would fail here: y first carries +z to +x, which a turn about x leaves
    // alone, giving y = 0.
    EXPECT_NEAR(h.y, -1, 1e-6f);
    Vec3 k = Transform::EulerToQuat({0, 90, 90}) * Vec3(1, 0, 0);  // z first: x to y, y leaves it
    EXPECT_NEAR(k.y, 1, 1e-6f);
}

TEST(TransformAnglesTest, WorldRotationAndPositionUnderARotatedParent) {
    Engine engine;
    auto* parent = engine.CreateObject("p");
    parent->GetTransform().SetEulerAngles({0, 90, 0});
    parent->GetTransform().localPosition = Vec3(1, 0, 0);
    auto* child = engine.CreateObject("c", &parent->GetTransform());
    // Sets the world angle, so under a parent turned by 90 the local angle has to become 100 - 90
    // = 10.
    child->GetTransform().SetEulerAngles({0, 100, 0});
    EXPECT_NEAR(child->GetTransform().LocalEulerAngles().y, 10, 1e-3f);
    EXPECT_NEAR(child->GetTransform().EulerAngles().y, 100, 1e-3f);
    // The target lies (0, 0, -2) from the parent in world space, which is 2 along the parent's own
    // x axis.
    child->GetTransform().SetPosition({1, 0, -2});
    Vec3 l = child->GetTransform().localPosition;
    EXPECT_NEAR(l.x, 2, 1e-5f);  // the parent's +x points along world -z
    EXPECT_NEAR(l.z, 0, 1e-5f);
}

TEST(AnimationCurveTest, KeysWithTangents) {
    AnimationCurve linear = AnimationCurve::Linear(0, 0, 2, 4);
    EXPECT_FLOAT_EQ(linear.Evaluate(1), 2);
    EXPECT_FLOAT_EQ(linear.Evaluate(-1), 0);  // held before the first key
    EXPECT_FLOAT_EQ(linear.Evaluate(3), 4);   // and after the last
    AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    EXPECT_FLOAT_EQ(ease.Evaluate(0.5f), 0.5f);
    // With s = 0.25 this is 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-6f);  // 3s^2 - 2s^3
    // A key holds time, value, incoming slope and outgoing slope. Halfway, each slope of size 4
    // adds 4 / 8 = 0.5 to end values of 0, which makes 1.
    AnimationCurve bump({{0, 0, 0, 4}, {1, 0, -4, 0}});
    EXPECT_NEAR(bump.Evaluate(0.5f), 1.f, 1e-6f);  // the slopes lift the middle
    // An infinite outgoing slope turns the segment into a step: the first value holds until the
    // next key's time, which already gives the new value.
    float inf = std::numeric_limits<float>::infinity();
    AnimationCurve step({{0, 1, 0, inf}, {1, 5, 0, 0}});
    EXPECT_EQ(step.Evaluate(0.99f), 1.f);
    EXPECT_EQ(step.Evaluate(1.f), 5.f);
    AnimationCurve added;
    // A curve without keys evaluates to 0.
    EXPECT_EQ(added.Evaluate(3), 0.f);
    added.AddKey({2, 8, 0, 0});
    // AddKey returns the index of the new key; time 1 sorts before time 2, so it is 0.
    EXPECT_EQ(added.AddKey({1, 2, 6, 6}), 0);  // kept in time order
    // Halfway between the values 2 and 8 is 5, and the outgoing slope of 6 adds 6 / 8 = 0.75.
    EXPECT_NEAR(added.Evaluate(1.5f), 5.75f, 1e-5f);
}

TEST(RandomTest, PointsInsideTheUnitSphereRepeatWithTheSeed) {
    Random::InitState(42);
    std::vector<Vec3> first;
    Vec3 sum(0);
    float longest = 0;
    for (int i = 0; i < 2000; ++i) {
        Vec3 p = Random::insideUnitSphere();
        if (i < 5) first.push_back(p);
        longest = std::max(longest, glm::length(p));
        sum += p;
    }
    EXPECT_LE(longest, 1.f);
    // If points fill the volume evenly, about 14% lie beyond 0.95 (1 - 0.95 cubed), so 2000 draws
    // should easily include one.
    EXPECT_GT(longest, 0.95f);
    EXPECT_LT(glm::length(sum / 2000.f), 0.06f);  // centred
    Random::InitState(42);
    // Compared exactly, since the same seed must repeat the same sequence, not a similar one.
    for (auto& p : first) EXPECT_EQ(Random::insideUnitSphere(), p);
}

// Counts through pointers into the test's own ints, so watchers on different objects add to one
// total.
struct QuitWatcher : Component {
    int* quits;
    int* drawn;
    QuitWatcher(int* q, int* d) : quits(q), drawn(d) {}
    void OnApplicationQuit() override { ++*quits; }
    void OnDrawGizmosSelected() override {
        ++*drawn;
        Gizmos::color = {1, 0, 0, 1};
        Gizmos::DrawLine({0, 0, 0}, {1, 0, 0});
    }
};

TEST(ApplicationQuitTest, EveryComponentHearsItOnce) {
    Engine engine;
    int quits = 0, drawn = 0;
    engine.CreateObject("a")->AddComponent<QuitWatcher>(&quits, &drawn);
    auto* hidden = engine.CreateObject("b");
    hidden->AddComponent<QuitWatcher>(&quits, &drawn);
    // An inactive object must still hear the quit, which is why two are expected below.
    hidden->SetActive(false);
    engine.Quit();
    // The second call must add nothing; otherwise the count would be 4.
    engine.Quit();
    EXPECT_EQ(quits, 2);
    EXPECT_TRUE(engine.IsQuitting());
}

TEST(EditorDrawingTest, OnlySelectedActiveObjectsDrawAndLinesAreRecorded) {
    Engine engine;
    engine.SetPlaying(false);
    int quits = 0, drawn = 0;
    auto* a = engine.CreateObject("a");
    a->AddComponent<QuitWatcher>(&quits, &drawn);
    engine.DrawEditorGizmos();
    EXPECT_EQ(drawn, 0);
    a->SetSelected(true);
    engine.DrawEditorGizmos();
    engine.DrawEditorGizmos();  // each pass starts from no lines
    // One object over two passes gives two calls, while the recorded lines come from the last pass
    // alone.
    EXPECT_EQ(drawn, 2);
    ASSERT_EQ(Gizmos::Lines().size(), 1u);
    EXPECT_EQ(Gizmos::Lines()[0].to, Vec3(1, 0, 0));
    EXPECT_EQ(Gizmos::Lines()[0].color.g, 0.f);
    // The object stays selected, so being inactive is by itself enough to stop the drawing, and
    // the line from the earlier pass must be gone too.
    a->SetActive(false);
    engine.DrawEditorGizmos();
    EXPECT_TRUE(Gizmos::Lines().empty());
}

}  // namespace
}  // namespace plat
