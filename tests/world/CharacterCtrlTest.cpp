/*
 * Drives a character controller and a smooth-rotation component through whole engine frames and
 * checks what they leave behind: animator trigger calls, position, facing and log messages. Raw
 * axis values go in, the engine smooths them, the controller picks a state and hands a move to the
 * body, and a physics step applies it. Axis values are global, so the fixture resets the globals
 * before and after a test. Expected distances depend on how the frame time compares with the 0.02
 * s physics step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/TransformRotation.h"
#include "world/CharacterCtrl.h"
#include "world/GlobalSmoothRotation.h"
#include "support/Globals.h"

using namespace plat;
using WhiteBox::CharacterCtrl;
using Name = CharacterCtrl::RPGAniName;

namespace {
// A frame of 1/30 s is longer than the 0.02 s physics step, so it contains at least one step and
// no move is replaced before it is applied.
constexpr double kFrame = 1.0 / 30;

struct CharacterFixture : ::testing::Test {
    Engine engine;
    SceneObject* hero = nullptr;
    Animator* animator = nullptr;
    Rigidbody* body = nullptr;
    CharacterCtrl* ctrl = nullptr;

    CharacterFixture() {
        qeltest::ResetGlobals();
        engine.fixedDeltaTime = 0.02;
        hero = engine.CreateObject("hero");
        body = hero->AddComponent<Rigidbody>();
        animator = hero->AddComponent<Animator>();
        for (const char* n : {"Idle", "IdleFight", "Walk", "Attack", "Skill1", "Skill2", "CutTree", "Mining", "Dead"})
            animator->AddTrigger(n);
        ctrl = hero->AddComponent<CharacterCtrl>();
        // The reference must be set before a frame runs. A controller without one logs an error
        // and skips its triggers, as the test of the bare object shows.
        ctrl->animator.Reset(animator);
    }
    ~CharacterFixture() override { qeltest::ResetGlobals(); }

    Vec3 Position() const { return hero->GetTransform().Position(); }
    Vec3 Facing() const { return Forward(hero->GetTransform()); }
    // Turns the recorded calls into text in the order they were made, so that a test can compare
    // the whole history, resets included, and not just the final trigger state.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (auto& c : animator->Calls()) out.push_back((c.kind == Animator::Call::Set ? "set " : "reset ") + c.name);
        return out;
    }
};

// Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos gives
// NaN; the clamp prevents that.
float Angle(Vec3 a, Vec3 b) { return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.f, 1.f)); }
}  // namespace

TEST(DefRPGTest, NamesSelectTheirTriggerHashes) {
    using D = CharacterCtrl::DefRPG;
    const std::pair<Name, const char*> rows[] = {
        {Name::Idle, "Idle"},     {Name::IdleFight, "IdleFight"}, {Name::Walk, "Walk"},
        {Name::Attack, "Attack"}, {Name::Skill1, "Skill1"},       {Name::Skill2, "Skill2"},
        {Name::CutTree, "CutTree"}, {Name::Mining, "Mining"},     {Name::Dead, "Dead"},
    };
    std::set<int> seen;
    for (auto& [name, text] : rows) {
        EXPECT_EQ(D::TriggerOf(name), Animator::StringToHash(text)) << text;
        seen.insert(D::TriggerOf(name));
    }
    // The set drops duplicates, so nine entries mean that no two names share a trigger hash.
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(D::AniTriggerWalk, Animator::StringToHash("Walk"));
    // None stands for no state: it has no trigger, hence -1, and its value 9 equals the number of
    // names in the table above.
    EXPECT_EQ(D::TriggerOf(Name::None), -1);
    EXPECT_EQ(int(Name::None), 9);
}

TEST_F(CharacterFixture, NoInputTriggersIdleOnceAndLeavesTheBody) {
    engine.StepFrames(20, kFrame);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"set Idle"}));
    EXPECT_EQ(ctrl->LastName(), Name::Idle);
    EXPECT_EQ(Position(), Vec3(0));
    // The count tells standing still apart from a move of zero length, which would leave the
    // position the same.
    EXPECT_EQ(body->AppliedSteps(), 0);
}

TEST_F(CharacterFixture, TriggersChangeOnlyWithTheStateAndTheLastIsResetFirst) {
    // One frame without input puts Idle first in the history, so that its reset on the way to Walk
    // can be checked.
    engine.Step(kFrame);
    Input::SetAxisRaw("Vertical", 1);
    engine.StepFrames(10, kFrame);
    Input::SetAxisRaw("Vertical", 0);
    engine.StepFrames(15, kFrame);  // the smoothed axis falls back to 0 within 0.34 s
    EXPECT_EQ(Calls(), (std::vector<std::string>{"set Idle", "reset Idle", "set Walk", "reset Walk", "set Idle"}));
    EXPECT_EQ(ctrl->LastTrigger(), CharacterCtrl::DefRPG::AniTriggerIdle);
    EXPECT_TRUE(animator->GetTrigger(CharacterCtrl::DefRPG::AniTriggerIdle));
    EXPECT_FALSE(animator->GetTrigger(CharacterCtrl::DefRPG::AniTriggerWalk));
}

TEST_F(CharacterFixture, WalksThreeUnitsASecondAtThirtyFramesWithATwoHundredthsStep) {
    Input::SetAxisRaw("Horizontal", 1);
    // These frames keep the start-up lag out of the measurement. After them 30 frames of 0.1 units
    // each give the 3 units.
    engine.StepFrames(5, kFrame);
    Vec3 start = Position();
    engine.StepFrames(30, kFrame);
    Vec3 moved = Position() - start;
    EXPECT_NEAR(moved.x, 3, 1e-3f);
    EXPECT_NEAR(moved.y, 0, 1e-5f);
    EXPECT_NEAR(moved.z, 0, 1e-5f);

    // The pace is tied to frames, not time: 60 frames a second walk farther, though a frame
    // without a physics step has its move replaced by the next one (50 steps, 50 moves).
    start = Position();
    engine.StepFrames(60, 1.0 / 60);
    EXPECT_NEAR((Position() - start).x, 5, 1e-3f);
}

TEST_F(CharacterFixture, SlightTiltWalksAtFullSpeedTurningByTheLimitEachFrame) {
    Input::SetAxisRaw("Horizontal", 0.3f);
    engine.Step(kFrame);
    engine.Step(kFrame);
    // The smoothed axis climbs by 0.1 a frame, so after two frames it is at 0.2 on its way to 0.3.
    // The moves below are still 0.1 units long, because the tilt decides the direction and not the
    // speed.
    ASSERT_NEAR(Input::GetAxis("Horizontal"), 0.2f, 1e-5f);
    // The limit is 0.04 radians a frame. The quarter turn from +z to +x takes about 1.571 / 0.04,
    // or 40 frames, which the 62 frames of this test cover.
    const float limit = 2 * 0.02f;
    Vec3 pos = Position(), facing = Facing();
    for (int i = 0; i < 20; ++i) {
        engine.Step(kFrame);
        EXPECT_NEAR(glm::length(Position() - pos), 0.1f, 1e-4f) << "frame " << i;
        EXPECT_NEAR(Position().z, 0, 1e-5f);
        EXPECT_NEAR(Angle(facing, Facing()), limit, 1e-3f) << "frame " << i;
        EXPECT_LT(Angle(Facing(), Vec3(1, 0, 0)), Angle(facing, Vec3(1, 0, 0))) << "towards +x";
        pos = Position();
        facing = Facing();
    }
    engine.StepFrames(40, kFrame);
    EXPECT_NEAR(Angle(Facing(), Vec3(1, 0, 0)), 0, 1e-3f) << "faces +x at last";
}

TEST_F(CharacterFixture, TurnsAroundGraduallyWhenTheInputPointsBehind) {
    Input::SetAxisRaw("Vertical", -1);
    Vec3 facing = Facing();
    int frames = 0;
    // The bound of 200 frames ends the loop if the facing never arrives; the frame count checked
    // afterwards then fails.
    while (Angle(Facing(), Vec3(0, 0, -1)) > 1e-3f && frames < 200) {
        engine.Step(kFrame);
        ++frames;
        EXPECT_LE(Angle(facing, Facing()), 0.04f + 1e-4f) << "frame " << frames;
        EXPECT_NEAR(Facing().y, 0, 1e-5f) << "turns about up, no pitch";
        facing = Facing();
    }
    // pi / 0.04 turns are needed, plus one frame for the move to reach the body.
    EXPECT_GE(frames, 79);
    EXPECT_LE(frames, 81);
    EXPECT_LT(Position().z, 0.f);
}

TEST_F(CharacterFixture, InputTooSmallToHaveADirectionWalksNowhereAndKeepsTheFacing) {
    // The 30 degree start makes a lost facing visible: from the default rotation, a reset to
    // identity would look like no change.
    hero->GetTransform().localRotation = glm::angleAxis(glm::radians(30.f), Vec3(0, 1, 0));
    const Quat before = hero->GetTransform().Rotation();
    // One millionth is not zero, so the state still becomes Walk although no direction can be
    // taken from it.
    Input::SetAxisRaw("Horizontal", 1e-6f);
    engine.StepFrames(10, kFrame);
    EXPECT_EQ(ctrl->LastName(), Name::Walk);
    EXPECT_EQ(Position(), Vec3(0));
    const Quat after = hero->GetTransform().Rotation();
    EXPECT_FALSE(std::isnan(after.w));
    EXPECT_NEAR(glm::angle(after * glm::inverse(before)), 0, 1e-4f);
}

TEST_F(CharacterFixture, WithoutAnAnimatorOrABodyItSaysSoOnceAndKeepsGoing) {
    // A second engine keeps the fixture's complete character out of these frames, so the errors
    // counted come from the bare object.
    Engine other;
    other.fixedDeltaTime = 0.02;
    LogCapture log;
    auto* bare = other.CreateObject("bare")->AddComponent<CharacterCtrl>();
    Input::SetAxisRaw("Horizontal", 1);
    other.StepFrames(10, kFrame);
    Input::SetAxisRaw("Horizontal", 0);
    other.StepFrames(20, kFrame);
    EXPECT_EQ(bare->LastName(), Name::Idle);
    EXPECT_EQ(bare->Owner().GetTransform().Position(), Vec3(0));
    // The 30 frames pass through both walking and idling, yet give one error for the missing body
    // and one for the missing animator.
    EXPECT_EQ(log.Count(LogType::Error), 2);
    EXPECT_TRUE(log.Contains(LogType::Error,
                             "CharacterCtrl on 'bare': the object has no physics body (Rigidbody); the character will not move"));
    EXPECT_TRUE(log.Contains(LogType::Error,
                             "CharacterCtrl on 'bare': no animation controller is set; the idle and walk triggers are skipped"));
}

TEST(GlobalSmoothRotationTest, TurnsTenDegreesASecondAboutWorldUpWhateverTheOrientation) {
    const Quat starts[] = {Quat(1, 0, 0, 0), glm::angleAxis(glm::radians(70.f), Vec3(1, 0, 0)),
                           glm::angleAxis(glm::radians(-40.f), glm::normalize(Vec3(0.2f, 1, 3)))};
    for (const Quat& start : starts) {
        Engine engine;
        auto* o = engine.CreateObject("prop");
        o->GetTransform().localRotation = start;
        o->AddComponent<qel::GlobalSmoothRotation>();
        engine.Step(0);  // first frame: started, dt 0
        Quat before = o->GetTransform().Rotation();
        engine.Step(0.5);
        // Multiplying by the inverse on the right gives the turn in world space, so its axis can
        // be compared with world up. The other order would give the axis in the object's own
        // space, which differs for the tilted starts.
        Quat delta = o->GetTransform().Rotation() * glm::inverse(before);
        EXPECT_NEAR(glm::degrees(glm::angle(delta)), 5, 1e-3);
        EXPECT_NEAR(glm::length(glm::axis(delta) - Vec3(0, 1, 0)), 0, 1e-3f);
        // With time scaled to zero the same half second must add no rotation.
        engine.timeScale = 0;
        before = o->GetTransform().Rotation();
        engine.Step(0.5);
        EXPECT_NEAR(glm::angle(o->GetTransform().Rotation() * glm::inverse(before)), 0, 1e-3) << "game time";
    }
}
