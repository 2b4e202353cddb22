/*
 * Drives a tween runner through whole engine frames and checks what lands on transforms, colours
 * and callbacks. A creator such as positionTo returns a handle that the test configures by chained
 * calls; Step then runs the runner's pass, which goes from the newest tween to the oldest, applies
 * values, calls handlers and returns finished tweens to a pool. Stopping outside a pass only marks
 * a tween, so it can still be found until the next pass purges it. Handles stop working once their
 * tween is purged, even when the same object is handed out again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/AnimationCurve.h"
#include "platform/engine/Random.h"
#include "platform/render/Renderer.h"
#include "world/TweenRunner.h"

namespace qel {
namespace {

using plat::Color;
using plat::Transform;
using plat::Vec3;
using TT = TweenRunner::TweenType;
using LT = TweenRunner::LoopType;

// Compares axis by axis with an absolute tolerance, so a failure names the axis that is off.
void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class TweenTest : public ::testing::Test {
protected:
    // Runs after the engine member has been built, which matters because the runner lives on an
    // object of that engine.
    void SetUp() override {
        runner = TweenRunner::instance();
        ASSERT_NE(runner, nullptr);
    }
    // The object's name also appears in the log text expected for a colour tween on an object
    // without a renderer, so renaming it breaks that case.
    Transform* Make(Vec3 pos = Vec3(0)) {
        auto* o = engine.CreateObject("target");
        o->GetTransform().localPosition = pos;
        return &o->GetTransform();
    }
    // The first argument is the length of one frame in seconds. Step(0.5, 2) is thus two passes of
    // half a second, not one pass of a second; tests that count errors per pass depend on this.
    void Step(double s, int frames = 1) { engine.StepFrames(frames, s); }

    plat::Engine engine;
    TweenRunner* runner = nullptr;
};

TEST_F(TweenTest, IdsAreConsecutiveAndARecycledTweenGetsANewOne) {
    auto* a = Make();
    auto t1 = runner->positionTo(a, 1, Vec3(1, 0, 0));
    auto t2 = runner->positionTo(a, 2, Vec3(1, 0, 0));
    EXPECT_EQ(t2.getId(), t1.getId() + 1);
    // Taken while both tweens exist. An unchanged count after the third creation proves that the
    // pool supplied the object, while the id still moves on to a new number.
    size_t created = runner->CreatedCount();
    Step(1.0);  // t1 finishes and is purged into the pool
    EXPECT_FALSE(runner->isTweenActive(t1.getId()));
    auto t3 = runner->positionTo(a, 1, Vec3(2, 0, 0));
    EXPECT_EQ(runner->CreatedCount(), created);  // the pooled object came back
    EXPECT_FALSE(t1);
    EXPECT_EQ(t3.getId(), t2.getId() + 1);
}

TEST_F(TweenTest, AKeptHandleOfARecycledTweenActsOnNothing) {
    auto* a = Make();
    auto old = runner->positionTo(a, 1, Vec3(1, 0, 0));
    Step(1.0);
    // The object now stands at x = 1, where the first tween left it, and that is the start value
    // of this one.
    auto fresh = runner->positionTo(a, 4, Vec3(8, 0, 0)).setEaseType(EaseType::Linear);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(old);
    // Settings through the old handle are refused and leave the new tween as it was.
    EXPECT_FALSE(old.setDelay(10).setLoopType(LT::PingPong, 3));
    EXPECT_FALSE(old.next(1.f, Vec3(0)));
    // With the refused delay of 10 in force the object would still be at x = 1 after this second.
    Step(1.0);
    ExpectVec(a->Position(), Vec3(2.75f, 0, 0));  // 1 + (8 - 1) / 4: no delay crept in
}

TEST_F(TweenTest, SettingsOfAStoppedTweenDoNotLeakIntoItsNextUse) {
    auto* a = Make();
    auto t = runner->positionTo(a, 1, Vec3(1, 0, 0));
    runner->stopTween(t.getId(), false);
    ASSERT_NE(t.get(), nullptr);  // still the same tween until the pass purges it
    EXPECT_TRUE(t);
    EXPECT_FALSE(t.isValid());  // but no longer running
    EXPECT_FALSE(t.setDelay(5));
    // Written to the object itself, between the stop and the purge.
    int completions = 0;
    TweenRunner::Tween* raw = t.get();
    // The pointer skips the handle's check, so the tween itself has to ignore setters once it is
    // stopped. The fields written directly below are not covered by that and must be wiped before
    // the object is used again.
    raw->setDelay(5)->setEaseType(EaseType::BounceOut)->setLoopType(LT::PingPong, 3)->setTimeScaleIndependent();
    raw->m_isPaused = true;
    raw->m_onComplete = [&](Transform*) { ++completions; };
    raw->m_logicType = LogicType::SlgFight;
    EXPECT_EQ(raw->delay(), 0.f) << "a setting of a stopped tween changes nothing";
    EXPECT_EQ(raw->easeType(), TweenRunner::m_defaultEaseType);
    EXPECT_FALSE(raw->isPaused());
    // Asking a stopped tween for a successor must neither take an object from the pool nor create
    // one, so both counts are noted first.
    const size_t pooled = runner->InactiveCount(), created = runner->CreatedCount();
    EXPECT_EQ(raw->next(1.f, Vec3(2, 0, 0)), raw) << "nothing is chained to it";
    EXPECT_EQ(runner->InactiveCount(), pooled);
    EXPECT_EQ(runner->CreatedCount(), created);
    Step(0.1);
    EXPECT_FALSE(t) << "purged: the handle reaches nothing";
    EXPECT_EQ(t.get(), nullptr);
    auto u = runner->positionTo(a, 1, Vec3(5, 0, 0));
    ASSERT_EQ(u.get(), raw) << "the same object, handed out again";
    EXPECT_EQ(u.get()->easeType(), TweenRunner::m_defaultEaseType);
    EXPECT_EQ(u.get()->m_logicType, LogicType::None);
    u.setEaseType(EaseType::Linear);
    // Each setting that could have leaked shows up in this step. The delay or the pause would
    // leave x at 0, and ignoring the time scale would finish the tween at 5; the expected value is
    // 5 x 0.5 = 2.5.
    engine.timeScale = 0.5;
    Step(1.0);  // scaled: half of the tween, no delay, not paused
    engine.timeScale = 1;
    EXPECT_NEAR(a->Position().x, 2.5f, 1e-4f);
    // Completes the one-second tween. A leaked ping-pong would keep it active past this point.
    Step(0.5);
    EXPECT_NEAR(a->Position().x, 5.f, 1e-4f);
    EXPECT_FALSE(runner->isTweenActive(u.getId())) << "no loops crept in";
    EXPECT_EQ(completions, 0);
}

TEST_F(TweenTest, AStoppedTweenIsFoundByIdUntilTheNextPass) {
    auto* a = Make();
    const int id = runner->positionTo(a, 1, Vec3(1, 0, 0)).getId();
    runner->stopTween(id, false);
    ASSERT_TRUE(runner->isTweenActive(id));
    // The handle converts to true because the tween can still be reached, while isValid tells
    // whether it is still running. Code that needs a running tween has to ask the second question.
    if (auto found = runner->getActiveTween(id)) {
        EXPECT_EQ(found.getId(), id);
        EXPECT_FALSE(found.isValid());
    } else {
        ADD_FAILURE() << "getActiveTween gave none while isTweenActive says true";
    }
    Step(0.1);
    EXPECT_FALSE(runner->isTweenActive(id));
    EXPECT_FALSE(runner->getActiveTween(id));
}

TEST_F(TweenTest, DelayLeavesTheObjectAloneThenMovesIt) {
    auto* a = Make();
    runner->positionTo(a, 2, Vec3(10, 0, 0)).setEaseType(EaseType::Linear).setDelay(1);
    // These two frames use up the one-second delay exactly, and the object has not moved yet. The
    // next half second is a quarter of the two-second tween: 10 x 0.25 = 2.5.
    Step(0.5, 2);
    ExpectVec(a->Position(), Vec3(0));
    Step(0.5);
    ExpectVec(a->Position(), Vec3(2.5f, 0, 0));
    Step(1.5);
    ExpectVec(a->Position(), Vec3(10, 0, 0));
}

TEST_F(TweenTest, RotationTakesTheShorterWay) {
    auto* a = Make();
    a->SetLocalEulerAngles(Vec3(0, 350, 0));
    // From 350 to 10 the short way is +20 degrees. A quarter of it gives 355, and half of it lands
    // on the wrap at 360.
    runner->rotationTo(a, 1, Vec3(0, 10, 0)).setEaseType(EaseType::Linear);
    Step(0.25);
    EXPECT_NEAR(a->EulerAngles().y, 355, 1e-2f);
    Step(0.25);
    float y = a->EulerAngles().y;
    // At the wrap, rounding may give an angle just above 0 or just below 360; both mean the same
    // rotation.
    EXPECT_TRUE(y < 1e-2f || y > 360 - 1e-2f) << y;
    Step(0.5);
    EXPECT_NEAR(a->EulerAngles().y, 10, 1e-2f);

    // Half-way values about y, Linear over 1 s.
    struct Case {
        const char* name;
        float from, to;
        bool relative;
        // The turn is from plus half the change. For 10 to 350 the change is -20, giving 0; for 0
        // to 180 it is +180, giving 90; the relative 270 is not shortened, giving 135.
        float half;
    } cases[] = {
        {"10 to 350 turns -20", 10, 350, false, 0},
        {"exactly half a turn goes the positive way", 0, 180, false, 90},
        {"a relative turn is the target itself, however long", 0, 270, true, 135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* b = Make();
        b->SetLocalEulerAngles(Vec3(0, c.from, 0));
        runner->rotationTo(b, 1, Vec3(0, c.to, 0), c.relative).setEaseType(EaseType::Linear);
        Step(0.5);
        float got = b->EulerAngles().y;
        // Adding 360 first brings a negative reading into the expected range: -225 becomes 135.
        EXPECT_NEAR(std::fmod(got + 360.f, 360.f), c.half, 1e-2f) << got;
    }
}

TEST_F(TweenTest, TheDefaultEaseIsQuarticInAndComesFromTheResetOfAPooledTween) {
    struct Restore {
        // The default ease is a static field that other tests read. A destructor puts it back even
        // when a failed ASSERT leaves the test early.
        ~Restore() { TweenRunner::m_defaultEaseType = EaseType::QuartIn; }
    } restore;
    auto* a = Make();
    runner->localPositionTo(a, 1, Vec3(16, 0, 0));  // no ease given
    Step(0.5);
    EXPECT_NEAR(a->localPosition.x, 1.f, 1e-4f) << "16 x 0.5^4";
    Step(0.5);
    // A tween with its own ease ends; its object, reset at removal, goes to the pool.
    runner->localPositionTo(a, 1, Vec3(0)).setEaseType(EaseType::BounceOut);
    // The tween ends in this pass and its object is reset here, while the default is still
    // QuartIn. The order matters: the default must change only after this step for the two tweens
    // below to differ.
    Step(1.0);
    TweenRunner::m_defaultEaseType = EaseType::Linear;
    auto pooled = runner->localPositionTo(a, 1, Vec3(16, 0, 0));
    auto fresh = runner->localPositionTo(Make(), 1, Vec3(16, 0, 0));
    // Confirms that the pool was drained by the first of the two creations, so the second one
    // really is a new object.
    ASSERT_EQ(runner->InactiveCount(), 0u);
    EXPECT_EQ(pooled.get()->easeType(), EaseType::QuartIn) << "the default when it was reset";
    EXPECT_EQ(fresh.get()->easeType(), EaseType::Linear) << "a new object takes the default of now";
}

TEST_F(TweenTest, RelativeTweensChangeByTheirTarget) {
    auto* a = Make();
    auto* sr = a->Owner().AddComponent<plat::SpriteRenderer>();
    sr->color = {1, 1, 1, 1};
    runner->colorTo(a, 1, Color{-0.5f, 0, 0, 0}, "_Color", true).setEaseType(EaseType::Linear);
    runner->scaleTo(a, 1, Vec3(2), true).setEaseType(EaseType::Linear);
    Step(0.5);
    // Red goes from 1 by -0.5, so it is 1 - 0.25 = 0.75 at half time. The scale goes from 1 by 2
    // and reaches 2; as an absolute target it would be at 1.5.
    EXPECT_NEAR(sr->color.r, 0.75f, 1e-5f);
    EXPECT_NEAR(sr->color.g, 1.f, 1e-5f);
    ExpectVec(a->localScale, Vec3(2));
}

TEST_F(TweenTest, PingPongWithTwoLoopsRunsFourLegsAndCallsTheLoopHandlerOnce) {
    auto* a = Make();
    int loops = 0, done = 0;
    // One ping-pong loop is a leg out and a leg back, so two loops take four one-second legs. The
    // loop handler runs between the loops, after the second leg; at the very end the completion
    // handler runs in its place.
    auto t = runner->localPositionTo(a, 1, Vec3(10, 0, 0))
                 .setEaseType(EaseType::Linear)
                 .setLoopType(LT::PingPong, 2)
                 .setLoopCompletionHandler([&](Transform*) { ++loops; })
                 .setCompletionHandler([&](Transform*) { ++done; });
    std::vector<float> mid, ends;
    for (int leg = 0; leg < 4; ++leg) {
        Step(0.5);
        mid.push_back(a->localPosition.x);
        Step(0.5);
        ends.push_back(a->localPosition.x);
    }
    EXPECT_EQ(mid, (std::vector<float>{5, 5, 5, 5}));
    EXPECT_EQ(ends, (std::vector<float>{10, 0, 10, 0}));
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
}

TEST_F(TweenTest, ALoopEndThatFailsOrLandsAtTheEndFinishesTheTween) {
    // A ping-pong of 1 s legs with two cycles: the loop handler runs at the end of the
    // second leg and throws there; the failure is logged and the tween ends at that frame.
    auto* a = Make();
    int done = 0, frames = 0;
    runner->localPositionTo(a, 1, Vec3(10, 0, 0))
        .setEaseType(EaseType::Linear)
        .setLoopType(LT::PingPong, 2)
        .setLoopCompletionHandler([](Transform*) { throw std::runtime_error("loop handler failed"); })
        .setCompletionHandler([&](Transform*) { ++done; });
    plat::LogCapture log;
    std::vector<float> xs;
    // The frame limit keeps the test from hanging if the tween never completes.
    while (done == 0 && frames < 40) {
        Step(0.2);
        ++frames;
        xs.push_back(a->localPosition.x);
    }
    // Undisturbed, the four legs would take 20 frames. The throw at the end of the second leg
    // finishes the tween after 10, and the completion handler still runs.
    EXPECT_EQ(frames, 10) << "two legs of five frames";
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 10.f, 1e-4f);
    EXPECT_NEAR(xs.back(), 0.f, 1e-4f) << "back at the start, no snap to the far end";
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "TweenRunner.tick() m_tweenType:LocalPosition, error:loop handler failed"));
    EXPECT_EQ(log.Count(plat::LogType::Error), 1);

    // A loop delay of minus the duration puts the next play at its end: the tween ends there.
    auto* b = Make();
    int loops = 0;
    done = frames = 0;
    runner->localPositionTo(b, 1, Vec3(10, 0, 0))
        .setEaseType(EaseType::Linear)
        .setLoopType(LT::RestartFromBeginning, 3, -1)
        .setLoopCompletionHandler([&](Transform*) { ++loops; })
        .setCompletionHandler([&](Transform*) { ++done; });
    while (done == 0 && frames < 40) {
        Step(0.25);
        ++frames;
    }
    // One second is four frames of 0.25. The first loop end calls its handler and starts the next
    // play at 1 - 1 = 0 seconds remaining, so completion follows in the same frame although three
    // loops were asked for.
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(loops, 1);
}

TEST_F(TweenTest, RestartColourTweenWithThreeLoopsFadesFourTimes) {
    auto* a = Make();
    auto* sr = a->Owner().AddComponent<plat::SpriteRenderer>();
    sr->color = {1, 1, 1, 1};
    int loops = 0;
    auto t = runner->colorTo(a, 1, Color{0, 0, 0, 0})
                 .setEaseType(EaseType::Linear)
                 .setLoopType(LT::RestartFromBeginning, 3)
                 .setLoopCompletionHandler([&](Transform*) { ++loops; });
    // Three loops mean three repeats after the first play, hence four plays. Each half-way alpha
    // is 0.5 only if the restart has brought the colour back to full first.
    for (int play = 0; play < 4; ++play) {
        Step(0.5);
        EXPECT_NEAR(sr->color.a, 0.5f, 1e-5f) << "play " << play;
        Step(0.5);
    }
    EXPECT_EQ(loops, 3);
    EXPECT_NEAR(sr->color.r, 0.f, 1e-6f);  // the last play ends on the target
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
}

TEST_F(TweenTest, ASpriteRendererTakesTheColourEvenWithAMaterial) {
    auto* a = Make();
    auto* sr = a->Owner().AddComponent<plat::SpriteRenderer>();
    sr->SetSharedMaterial(std::make_shared<plat::Material>(nullptr));
    sr->GetMaterial()->SetColor("_Color", Color{0, 0, 0, 1});
    sr->color = {1, 1, 1, 1};
    runner->colorTo(a, 1, Color{0, 0, 0, 0}).setEaseType(EaseType::Linear);
    Step(0.5);
    EXPECT_NEAR(sr->color.g, 0.5f, 1e-5f);
    // Had the tween written to the material as well, its red would be 0.5 here.
    EXPECT_EQ(sr->GetMaterial()->GetColor("_Color").r, 0.f) << "the material is left alone";
}

TEST_F(TweenTest, ColourOfAMaterialByPropertyName) {
    auto* a = Make();
    auto* mr = a->Owner().AddComponent<plat::MeshRenderer>();
    auto shared = std::make_shared<plat::Material>(nullptr);
    shared->SetColor("_Tint", Color{1, 0, 0, 1});
    mr->SetSharedMaterial(shared);
    runner->colorTo(a, 1, Color{0, 0, 1, 1}, "_Tint").setEaseType(EaseType::Linear);
    Step(0.5);
    // Half-way from red to blue, both channels stand at 0.5. The value is read through
    // GetMaterial, which gives the renderer its own material.
    Color c = mr->GetMaterial()->GetColor("_Tint");
    EXPECT_NEAR(c.r, 0.5f, 1e-5f);
    EXPECT_NEAR(c.b, 0.5f, 1e-5f);
    EXPECT_EQ(shared->GetColor("_Tint").r, 1.f);  // the own material changes, not the shared one
}

TEST_F(TweenTest, StopWithCompletion) {
    struct Case {
        const char* name;
        LT loop;
        Vec3 expected;
    } cases[] = {
        {"no loops: at the target", LT::None, Vec3(4, 0, 0)},
        {"restart loop left: the loop step puts it back at the start", LT::RestartFromBeginning, Vec3(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* a = Make(Vec3(1, 0, 0));
        int killed = 0, completed = 0;
        // Compares the pointer as well, so the count rises only when the handler receives the
        // tween's own target.
        auto t = runner->positionTo(a, 2, Vec3(4, 0, 0))
                     .setKillHandler([&](Transform* tr) { killed += tr == a; })
                     .setCompletionHandler([&](Transform*) { ++completed; });
        if (c.loop != LT::None) t.setLoopType(c.loop, 2);
        Step(0.5);
        // Half a second into a two-second tween, stopping with completion jumps to the end value
        // of 4. With a restart loop left, the loop step follows and resets the object to 1. In
        // both cases the kill handler runs and the completion handler does not.
        EXPECT_TRUE(runner->stopTween(t.getId(), true));
        ExpectVec(a->Position(), c.expected);
        EXPECT_EQ(killed, 1);
        EXPECT_EQ(completed, 0);
        // A further frame shows that the stopped tween no longer writes to the object.
        Step(0.5);
        ExpectVec(a->Position(), c.expected);
    }
    EXPECT_FALSE(runner->stopTween(987654, true));
}

TEST_F(TweenTest, StoppingByTransformStopsAllOfItsTweensWithoutKillHandlers) {
    auto* a = Make();
    auto* b = Make();
    int killed = 0;
    runner->positionTo(a, 1, Vec3(1, 0, 0)).setKillHandler([&](Transform*) { ++killed; });
    runner->scaleTo(a, 1, Vec3(2)).setKillHandler([&](Transform*) { ++killed; });
    auto other = runner->positionTo(b, 1, Vec3(1, 0, 0));
    // Returns true when at least one tween had this transform. Unlike a stop by id, this way
    // leaves the kill handlers uncalled.
    EXPECT_TRUE(runner->stopTweenForTransform(a, false));
    EXPECT_FALSE(runner->stopTweenForTransform(Make(), false));
    Step(0.5);
    ExpectVec(a->Position(), Vec3(0));
    ExpectVec(a->localScale, Vec3(1));
    EXPECT_EQ(killed, 0);
    // The default quartic ease has moved b only a little by now, 0.5^4 = 0.0625, so the check asks
    // just for movement.
    EXPECT_GT(b->Position().x, 0.f);
    EXPECT_TRUE(runner->isTweenActive(other.getId()));
}

TEST_F(TweenTest, StoppingByTransformFindsNoTargetAndTargetsDestroyedThisFrame) {
    int completed = 0;
    // Must be stopped before the first pass, because a value tween without a transform would
    // finish there and call its completion handler.
    auto none = runner->To(nullptr, 0, 1, 1, [](float, bool) {}).setCompletionHandler([&](Transform*) { ++completed; });
    EXPECT_TRUE(runner->stopTweenForTransform(nullptr, false));
    auto* a = Make();
    auto gone = runner->positionTo(a, 1, Vec3(1, 0, 0)).setCompletionHandler([&](Transform*) { ++completed; });
    auto* b = Make();
    auto kept = runner->positionTo(b, 1, Vec3(1, 0, 0));
    engine.Destroy(&a->Owner());
    plat::LogCapture log;
    // The object was destroyed a moment ago, in the same frame, and its tween is still found by
    // the old pointer. Were it missed, the next pass would log an error for the lost target.
    EXPECT_TRUE(runner->stopTweenForTransform(a, false));
    Step(0.25, 4);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(log.Count(plat::LogType::Error), 0) << "nothing left to write to the destroyed target";
    EXPECT_FALSE(runner->isTweenActive(none.getId()));
    EXPECT_FALSE(runner->isTweenActive(gone.getId()));
    EXPECT_NEAR(b->Position().x, 1.f, 1e-5f) << "the live target's tween ran on";
    EXPECT_FALSE(runner->stopTweenForTransform(nullptr, false)) << "none left without a target";
}

TEST_F(TweenTest, TheTargetAndThePauseFlagAreWritableFields) {
    auto* a = Make();
    auto* b = Make(Vec3(0, 5, 0));
    auto t = runner->positionTo(a, 1, Vec3(8, 0, 0)).setEaseType(EaseType::Linear);
    TweenRunner::Tween* tw = t.get();
    EXPECT_EQ(static_cast<Transform*>(tw->m_transform), a);
    Step(0.25);
    ExpectVec(a->Position(), Vec3(2, 0, 0));
    // The start value was read from the first object when the tween was created and is not read
    // again. That is why b drops from y = 5 to y = 0 and takes x = 4, half of the way from 0 to 8.
    tw->m_transform = b;  // from here on the tween writes to b, from the start it took from a
    Step(0.25);
    ExpectVec(a->Position(), Vec3(2, 0, 0));
    ExpectVec(b->Position(), Vec3(4, 0, 0));
    tw->m_isPaused = true;
    EXPECT_TRUE(tw->m_isPaused);
    // Time spent paused does not count. After these two frames the tween continues at 0.5 s, so
    // the next quarter second gives 8 x 0.75 = 6.
    Step(0.25, 2);
    ExpectVec(b->Position(), Vec3(4, 0, 0));
    tw->m_isPaused = false;
    Step(0.25);
    ExpectVec(b->Position(), Vec3(6, 0, 0));
    ExpectVec(tw->m_tempVetor3, Vec3(6, 0, 0));
    tw->m_transform = nullptr;  // no target: finished at the next pass
    int done = 0;
    // The completion handler still runs for a tween that has lost its target, and it receives
    // null. Handlers that use their argument have to expect that.
    t.setCompletionHandler([&](Transform* tr) { done += tr == nullptr; });
    Step(0.01);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
}

TEST_F(TweenTest, StopsRunLastToFirstAndOnlyCompleteWhenAsked) {
    auto* a = Make();
    std::vector<int> order;
    auto make = [&](int n, LogicType l) {
        auto* t = Make();
        runner->positionTo(t, 1, Vec3(4, 0, 0)).setLogicType(l).setKillHandler([&order, n](Transform*) { order.push_back(n); });
    };
    make(1, LogicType::Eliminate);
    make(2, LogicType::Eliminate);
    make(3, LogicType::Eliminate);
    // Walks from the newest tween to the oldest, so the kill handlers report 3, 2, 1. Code that
    // depends on the order of kill handlers depends on this direction.
    runner->stopTween(LogicType::Eliminate, false);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    order.clear();
    make(4, LogicType::None);
    make(5, LogicType::SlgFight);
    auto kept = runner->positionTo(a, 1, Vec3(4, 0, 0)).setEaseType(EaseType::Linear);
    Step(0.25);
    runner->stopTween(kept.getId(), false);
    ExpectVec(a->Position(), Vec3(1, 0, 0));  // stopped where it was
    // The tween held in kept has no kill handler, which leaves 5 and 4 to report, again newest
    // first.
    runner->stopAllTweens(false);
    EXPECT_EQ(order, (std::vector<int>{5, 4}));
}

TEST_F(TweenTest, ThePoolHandsOutTheTweenRemovedLastInAPass) {
    auto* a = Make();
    auto first = runner->positionTo(a, 1, Vec3(1, 0, 0));
    auto second = runner->scaleTo(a, 1, Vec3(2));
    TweenRunner::Tween* firstObject = first.get();
    TweenRunner::Tween* secondObject = second.get();
    Step(1.0);  // both end in one pass, the later one first
    // The pass removes the later tween first, so the earlier one goes into the pool last and lies
    // on top. The pool gives back the most recent entry first.
    EXPECT_EQ(runner->positionTo(a, 1, Vec3(0)).get(), firstObject);
    EXPECT_EQ(runner->positionTo(a, 1, Vec3(0)).get(), secondObject);
}

TEST_F(TweenTest, StoppingByLogicTypeAndAll) {
    auto* a = Make();
    int killed = 0;
    auto kill = [&](Transform*) { ++killed; };
    auto e1 = runner->positionTo(a, 1, Vec3(1, 0, 0)).setLogicType(LogicType::Eliminate).setKillHandler(kill);
    auto e2 = runner->scaleTo(a, 1, Vec3(2)).setLogicType(LogicType::Eliminate).setKillHandler(kill);
    auto f = runner->localRotationTo(a, 1, Vec3(0, 90, 0)).setLogicType(LogicType::SlgFight).setKillHandler(kill);
    runner->stopTween(LogicType::Eliminate, false);
    EXPECT_EQ(killed, 2);
    Step(0.1);
    EXPECT_FALSE(runner->isTweenActive(e1.getId()));
    EXPECT_FALSE(runner->isTweenActive(e2.getId()));
    EXPECT_TRUE(runner->isTweenActive(f.getId()));
    // Completing brings the rotation to its full 90 degrees at once, although only a tenth of a
    // second has passed. Only the SlgFight tween is left to be killed, raising the count from 2 to
    // 3.
    runner->stopAllTweens(true);
    EXPECT_EQ(killed, 3);
    EXPECT_NEAR(a->LocalEulerAngles().y, 90, 1e-3f);
}

TEST_F(TweenTest, PausedTweensWaitAndResume) {
    auto* a = Make();
    auto t = runner->positionTo(a, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear);
    EXPECT_TRUE(runner->setTweenPauseState(t.getId(), true));
    Step(0.5);
    ExpectVec(a->Position(), Vec3(0));
    // Resuming through the call for all tweens also releases one that was paused by its id. The
    // half second spent paused has not advanced it, so the next half second reaches 5 and not 10.
    runner->setAllTweenPauseState(false);
    Step(0.5);
    ExpectVec(a->Position(), Vec3(5, 0, 0));
    EXPECT_FALSE(runner->setTweenPauseState(987654, true));
}

TEST_F(TweenTest, AChainRunsInTurnAndCopiesWhatEachOverloadCopies) {
    auto* a = Make();
    auto first = runner->positionTo(a, 1, Vec3(1, 0, 0)).setEaseType(EaseType::Linear).setLogicType(LogicType::SlgFight);
    // A chained tween exists at once and can be configured, but it is not in the active list until
    // the tween before it finishes.
    auto vec = first.next(1.f, Vec3(3, 0, 0));
    auto act = vec.next(1.f, TweenRunner::CustomAction([](Transform*, float) {}));
    ASSERT_TRUE(vec && act);
    // The vector overload takes the default ease and no logic type; the action overload
    // copies both from the tween it hangs on.
    EXPECT_EQ(vec.get()->easeType(), TweenRunner::m_defaultEaseType);
    EXPECT_EQ(vec.get()->m_logicType, LogicType::None);
    EXPECT_EQ(vec.get()->tweenType(), TT::Position);
    EXPECT_EQ(act.get()->easeType(), vec.get()->easeType());
    EXPECT_FALSE(runner->isTweenActive(vec.getId()));
    Step(1.0);
    // The pass that ends the first tween activates the second without advancing it, so the object
    // rests exactly on the first target for this frame.
    ExpectVec(a->Position(), Vec3(1, 0, 0));
    EXPECT_TRUE(runner->isTweenActive(vec.getId()));  // starts in the next frame
    Step(1.0);
    ExpectVec(a->Position(), Vec3(3, 0, 0));

    auto colourFirst = runner->positionTo(a, 1, Vec3(0)).setEaseType(EaseType::BounceOut).setLogicType(LogicType::Eliminate);
    auto colour = colourFirst.next(1.f, Color{0, 0, 0, 0});
    EXPECT_EQ(colour.get()->easeType(), EaseType::BounceOut);
    EXPECT_EQ(colour.get()->m_logicType, LogicType::Eliminate);
    EXPECT_EQ(colour.get()->m_materialProperty, "_Color");
    // By default this overload takes over the delay of the tween it is chained to, 0.25 here. The
    // last argument of the next call switches that off, and the overload after it takes a delay of
    // its own.
    auto linked = colourFirst.setDelay(0.25f).next(TT::Scale, 1.f, Vec3(2));
    EXPECT_EQ(linked.get()->delay(), 0.25f);
    EXPECT_EQ(colourFirst.next(TT::Scale, 1.f, Vec3(2), false, false).get()->delay(), 0.f) << "no link lock";
    EXPECT_EQ(colourFirst.next(1.f, Vec3(2), 0.75f).get()->delay(), 0.75f) << "the delay given";
    EXPECT_FALSE(colour);  // chaining again sent the colour tween back to the pool
}

TEST_F(TweenTest, StoppingAChainsFirstTweenReturnsTheUnstartedOnesToThePool) {
    auto* a = Make();
    auto first = runner->positionTo(a, 1, Vec3(1, 0, 0));
    auto second = first.next(1.f, Vec3(5, 0, 0));
    auto third = second.next(1.f, Vec3(9, 0, 0));
    size_t pooled = runner->InactiveCount();
    runner->stopTween(first.getId(), false);
    // The two waiting tweens go back to the pool during the stop call, since no pass would ever
    // reach them. The first one was active and joins them at the next pass, which makes three in
    // the end.
    EXPECT_EQ(runner->InactiveCount(), pooled + 2);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    // Three seconds would be enough for the whole chain to run, so an x above 1 would reveal a
    // waiting tween that started after all.
    Step(0.5, 6);
    EXPECT_LE(a->Position().x, 1.f);
    EXPECT_EQ(runner->GetActiveTweensCount(), 0);
    EXPECT_EQ(runner->InactiveCount(), pooled + 3);
}

TEST_F(TweenTest, AShakeEndsAtItsStartPosition) {
    // A fixed seed makes the random offsets repeatable; the check that the shake has moved the
    // object depends on it.
    plat::Random::InitState(7);
    for (bool stopEarly : {false, true}) {
        SCOPED_TRACE(stopEarly ? "stopped" : "finished");
        auto* a = Make(Vec3(9, 9, 9));
        // Differs from the object's own position of (9, 9, 9), to show that the shake centres on
        // the position it is given.
        Vec3 start(1, 2, 3);
        auto t = runner->shake(a, 1, start, 0.5f);
        Step(0.25);
        EXPECT_LE(glm::length(a->localPosition - start), 0.5f + 1e-5f);
        EXPECT_NE(a->localPosition, start);
        // The stop does not ask for completion, yet a shake still puts the object back exactly on
        // its start position. The other branch lets the remaining three quarters of a second run
        // out.
        if (stopEarly) runner->stopTween(t.getId(), false);
        else Step(0.25, 3);
        EXPECT_EQ(a->localPosition, start);
    }
}

TEST_F(TweenTest, CurvedPathPassesTheMiddleAtHalfTime) {
    auto* a = Make();
    auto t = TweenRunner::CatmullRomPath(a, {Vec3(0), Vec3(5, 5, 0), Vec3(10, 0, 0)}, 2).setEaseType(EaseType::Linear);
    Step(1.0);
    // The result matches the weights 0.25, 0.5 and 0.25 at t = 0.5: x = 2.5 + 2.5 = 5 and y = 0.5
    // x 5 = 2.5. The curve is pulled towards the middle point but does not touch it.
    ExpectVec(a->Position(), Vec3(5, 2.5f, 0));
    Step(1.0);
    ExpectVec(a->Position(), Vec3(10, 0, 0));

    auto* child = Make();
    child->SetParent(Make(Vec3(100, 0, 0)));
    TweenRunner::CatmullRomLocalPath(child, {Vec3(0), Vec3(2, 2, 0), Vec3(4, 0, 0)}, 1).setEaseType(EaseType::Linear);
    Step(0.5);
    // The parent stands at x = 100, so a tween that wrote world positions would show up here at
    // once. By the same weights, x = 0.5 x 2 + 0.25 x 4 = 2 and y = 0.5 x 2 = 1.
    ExpectVec(child->localPosition, Vec3(2, 1, 0));
}

TEST_F(TweenTest, ACurvedPathUsesTheFirstMiddleAndLastPointsOnly) {
    auto* a = Make();
    // Four points: the middle one is the third (4 / 2 = 2); the second is never used.
    TweenRunner::CatmullRomPath(a, {Vec3(0), Vec3(100, 100, 0), Vec3(5, 5, 0), Vec3(10, 0, 0)}, 2).setEaseType(EaseType::Linear);
    Step(1.0);
    ExpectVec(a->Position(), Vec3(5, 2.5f, 0));
}

TEST_F(TweenTest, AnEmptyPathLogsEveryFrameMovesNothingAndFinishes) {
    auto* a = Make(Vec3(3, 0, 0));
    plat::LogCapture log;
    int done = 0;
    auto t = TweenRunner::CatmullRomPath(a, {}, 1).setCompletionHandler([&](Transform*) { ++done; });
    Step(0.25, 4);
    auto errors = log.Messages(plat::LogType::Error);
    // Four frames of 0.25 s give one error each. The failure does not stop the clock, so the tween
    // still completes when its second is over.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "TweenRunner.tick() m_tweenType:Value, error:the path has no points");
    ExpectVec(a->Position(), Vec3(3, 0, 0));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
}

TEST_F(TweenTest, ADestroyedTargetIsLoggedAndTheTweenKeepsItsTiming) {
    auto* a = Make();
    auto t = runner->positionTo(a, 1, Vec3(1, 0, 0));
    engine.Destroy(&a->Owner());
    plat::LogCapture log;
    Step(0.5, 2);
    // One error for each of the two half-second frames. The tween then ends by its own duration,
    // not because of the missing target.
    EXPECT_EQ(log.Count(plat::LogType::Error), 2);
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "TweenRunner.tick() m_tweenType:Position, error:the target object was destroyed"));
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
}

TEST_F(TweenTest, ATargetDestroyedByAHandlerInTheSamePassIsNotWritten) {
    auto* a = Make();
    auto* b = Make();
    Step(0.01);  // a pass that has seen every destruction so far
    // Created first and so visited last. By the time the pass gets here, the other tween's
    // completion handler has already destroyed the target.
    runner->positionTo(b, 5, Vec3(1, 0, 0));  // runs after the next one in the pass
    runner->positionTo(a, 0.1f, Vec3(1, 0, 0)).setCompletionHandler([&](Transform*) { engine.Destroy(&b->Owner()); });
    plat::LogCapture log;
    Step(0.1);
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "TweenRunner.tick() m_tweenType:Position, error:the target object was destroyed"));
    Step(0.1);
    // The second pass reports the lost target once more, because the five-second tween goes on
    // running.
    EXPECT_EQ(log.Count(plat::LogType::Error), 2);
}

TEST_F(TweenTest, WithoutATransformToActionsAndShakesFinishAtTheNextPass) {
    // None of these three reads a start value from a transform, so creation succeeds and the
    // missing target shows up only in the pass. Each callback fails the test if it is called even
    // once.
    const std::function<TweenRunner::TweenRef()> makers[] = {
        [&] { return runner->To(nullptr, 0, 1, 5, [](float, bool) { ADD_FAILURE() << "applied"; }); },
        [&] { return runner->customAction(nullptr, 5, [](Transform*, float) { ADD_FAILURE() << "applied"; }); },
        [&] { return runner->shake(nullptr, 5, Vec3(1), 1); },
    };
    for (const auto& make : makers) {
        int done = 0;
        auto t = make().setCompletionHandler([&](Transform* tr) { done += tr == nullptr; });
        ASSERT_TRUE(t.isValid());
        // A hundredth of the second-long scale is enough: although the tweens last 5 s, the first
        // pass finishes them and calls the completion handler with null.
        Step(0.01);
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(runner->isTweenActive(t.getId()));
    }
}

TEST_F(TweenTest, CreatorsThatReadAStartValueRefuseAMissingTarget) {
    auto* bare = Make();  // no renderer at all
    struct Case {
        const char* name;
        std::function<TweenRunner::TweenRef()> make;
        const char* error;
    };
    const Case cases[] = {
        {"positionTo", [&] { return runner->positionTo(nullptr, 1, Vec3(1)); }, "TweenRunner.positionTo: no transform given"},
        {"localPositionTo", [&] { return runner->localPositionTo(nullptr, 1, Vec3(1)); }, "TweenRunner.localPositionTo: no transform"},
        {"scaleTo", [&] { return runner->scaleTo(nullptr, 1, Vec3(1)); }, "TweenRunner.scaleTo: no transform"},
        {"rotationTo", [&] { return runner->rotationTo(nullptr, 1, Vec3(1)); }, "TweenRunner.rotationTo: no transform"},
        {"localRotationTo", [&] { return runner->localRotationTo(nullptr, 1, Vec3(1)); }, "TweenRunner.localRotationTo: no transform"},
        {"positionFrom", [&] { return runner->positionFrom(nullptr, 1, Vec3(1)); }, "TweenRunner.positionFrom: no transform"},
        {"localRotationFrom", [&] { return runner->localRotationFrom(nullptr, 1, Vec3(1)); }, "TweenRunner.localRotationFrom: no transform"},
        {"scaleFrom", [&] { return runner->scaleFrom(nullptr, 1, Vec3(1)); }, "TweenRunner.scaleFrom: no transform"},
        {"colorTo", [&] { return runner->colorTo(nullptr, 1, Color{0, 0, 0, 0}); }, "TweenRunner.colorTo: no transform"},
        {"colorFrom no transform", [&] { return runner->colorFrom(nullptr, 1, Color{0, 0, 0, 0}); }, "TweenRunner.colorFrom: no transform"},
        {"colorFrom no renderer", [&] { return runner->colorFrom(bare, 1, Color{0, 0, 0, 0}); },
         "TweenRunner.colorFrom: 'target' has no renderer with a material"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = runner->GetActiveTweensCount();
        plat::LogCapture log;
        auto t = c.make();
        EXPECT_FALSE(t);
        // A refused creation gives an empty handle with id 0, and nothing is added to the active
        // list.
        EXPECT_EQ(t.getId(), 0);
        EXPECT_EQ(runner->GetActiveTweensCount(), count);
        auto errors = log.Messages(plat::LogType::Error);
        ASSERT_EQ(errors.size(), 1u);
        // A search that may match only at position 0 is a test for the beginning of the text, so
        // the expected strings can stop short of the full message.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        Step(0.1, 3);
        EXPECT_EQ(log.Count(plat::LogType::Error), 1) << "nothing left to fail every frame";
    }
}

TEST_F(TweenTest, ATweenStoppedOutsideThePassIsReportedUntilTheNextPass) {
    auto* a = Make();
    auto t = runner->positionTo(a, 1, Vec3(1, 0, 0));
    int before = runner->GetActiveTweensCount();
    runner->stopTween(t.getId(), false);
    // A true answer here does not mean that the tween is running; isValid on the tween gives that
    // answer.
    EXPECT_TRUE(runner->isTweenActive(t.getId()));
    ASSERT_NE(runner->getActiveTween(t.getId()).get(), nullptr);
    EXPECT_FALSE(runner->getActiveTween(t.getId()).get()->isValid());
    EXPECT_EQ(runner->GetActiveTweensCount(), before);
    // True means that the id was found, not that this call stopped the tween. A loop that repeats
    // the call until it returns false would not end before the next pass.
    EXPECT_TRUE(runner->stopTween(t.getId(), true));  // found again, but nothing runs twice
    Step(0.1);
    EXPECT_FALSE(runner->isTweenActive(t.getId()));
    EXPECT_EQ(runner->getActiveTween(t.getId()).get(), nullptr);
    EXPECT_EQ(runner->GetActiveTweensCount(), before - 1);
}

TEST_F(TweenTest, ZeroOrNegativeDurationAppliesTheEndValueAtTheFirstPassAfterTheDelay) {
    for (float duration : {0.f, -1.f}) {
        SCOPED_TRACE(duration);
        auto* a = Make();
        int done = 0;
        auto t = runner->positionTo(a, duration, Vec3(4, 0, 0)).setCompletionHandler([&](Transform*) { ++done; });
        Step(0.01);
        ExpectVec(a->Position(), Vec3(4, 0, 0));
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(runner->isTweenActive(t.getId()));

        auto* b = Make();
        runner->positionTo(b, duration, Vec3(4, 0, 0)).setDelay(0.5f);
        // After 0.25 s the delay of 0.5 s still holds the tween back. At 0.55 s the delay is over,
        // and with no duration to run through the end value is applied at once.
        Step(0.25);
        ExpectVec(b->Position(), Vec3(0));
        Step(0.3);
        ExpectVec(b->Position(), Vec3(4, 0, 0));
    }
}

TEST_F(TweenTest, ToAndFromFamilies) {
    struct Case {
        const char* name;
        std::function<TweenRunner::TweenRef(Transform*)> make;
        std::function<Vec3(Transform*)> read;
        // The value expected after half of the one-second tween. A To tween moves from 2 to 4 and
        // is at 3; the relative one adds half of its target, 2 + 2 = 4; a From tween starts at the
        // given 6 and returns to 2, so it is at 4.
        Vec3 half;
    };
    // Each object starts at position (2, 0, 0), scale 1, no rotation; Linear ease, 1 s.
    const Case cases[] = {
        {"positionTo", [&](Transform* t) { return runner->positionTo(t, 1, Vec3(4, 2, 0)); },
         [](Transform* t) { return t->Position(); }, Vec3(3, 1, 0)},
        {"positionTo relative", [&](Transform* t) { return runner->positionTo(t, 1, Vec3(4, 2, 0), true); },
         [](Transform* t) { return t->Position(); }, Vec3(4, 1, 0)},
        {"localPositionTo", [&](Transform* t) { return runner->localPositionTo(t, 1, Vec3(0)); },
         [](Transform* t) { return t->localPosition; }, Vec3(1, 0, 0)},
        {"scaleTo", [&](Transform* t) { return runner->scaleTo(t, 1, Vec3(3)); },
         [](Transform* t) { return t->localScale; }, Vec3(2)},
        {"localRotationTo", [&](Transform* t) { return runner->localRotationTo(t, 1, Vec3(0, 0, 90)); },
         [](Transform* t) { return t->LocalEulerAngles(); }, Vec3(0, 0, 45)},
        {"positionFrom", [&](Transform* t) { return runner->positionFrom(t, 1, Vec3(6, 0, 0)); },
         [](Transform* t) { return t->Position(); }, Vec3(4, 0, 0)},
        {"scaleFrom", [&](Transform* t) { return runner->scaleFrom(t, 1, Vec3(5)); },
         [](Transform* t) { return t->localScale; }, Vec3(3)},
        {"rotationFrom", [&](Transform* t) { return runner->rotationFrom(t, 1, Vec3(0, 90, 0)); },
         [](Transform* t) { return t->EulerAngles(); }, Vec3(0, 45, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* t = Make(Vec3(2, 0, 0));
        c.make(t).setEaseType(EaseType::Linear);
        Step(0.5);
        ExpectVec(c.read(t), c.half, 1e-3f);
    }
}

TEST_F(TweenTest, ValueActionAndPropertyTweens) {
    std::vector<float> seen;
    runner->To(nullptr, 10, 20, 1, [&](float v, bool) { seen.push_back(v); });
    struct Prop : ITweenable {
        int prepared = 0;
        float last = -1;
        void prepareForUse() override { ++prepared; }
        void tick(float e) override { last = e; }
    };
    auto prop = std::make_shared<Prop>();
    // No transform is needed, so the half-second step really reaches the property's tick. It
    // receives the eased fraction, 0.5 with Linear, and not a finished value.
    runner->propertyTween(prop, 1).setEaseType(EaseType::Linear);
    Step(0.5);
    // A value tween on no transform finishes at once; the property tween runs on the runner.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(prop->prepared, 1);
    EXPECT_FLOAT_EQ(prop->last, 0.5f);

    auto* a = Make();
    std::vector<bool> forward;
    runner->To(a, 10, 20, 1, [&](float v, bool f) {
        seen.push_back(v);
        forward.push_back(f);
    }).setEaseType(EaseType::Linear);
    Step(0.5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0], 15);
    EXPECT_EQ(forward, std::vector<bool>{false}) << "no operation sets ForwardPath";
}

TEST_F(TweenTest, AnAnimationCurveReplacesTheEase) {
    auto* a = Make();
    auto curve = std::make_shared<plat::AnimationCurve>(plat::AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0.25f, 0, 0}}));
    runner->localPositionTo(a, 2, Vec3(8, 0, 0)).setEaseType(EaseType::Linear).setAnimationCurve(curve);
    Step(1.0);  // t / d = 0.5: the curve's peak, past the target
    // The curve gives 1 at the fraction 0.5, so the object is at 8 x 1. The Linear ease set before
    // would have put it at 4, which shows that the curve wins.
    EXPECT_NEAR(a->localPosition.x, 8.f, 1e-4f);
    Step(1.0);
    EXPECT_NEAR(a->localPosition.x, 2.f, 1e-4f);  // it ends where the curve ends, not at the target
}

TEST_F(TweenTest, ColourFromSetsTheOwnMaterialAndTweensBack) {
    auto* a = Make();
    auto* mr = a->Owner().AddComponent<plat::MeshRenderer>();
    mr->SetSharedMaterial(std::make_shared<plat::Material>(nullptr));
    mr->GetMaterial()->SetColor("_Color", Color{0, 0, 1, 1});
    runner->colorFrom(a, 1, Color{1, 0, 0, 1}).setEaseType(EaseType::Linear);
    // The From colour is written when the tween is created, before any frame runs. Otherwise the
    // old colour would be seen until the first pass.
    EXPECT_EQ(mr->GetMaterial()->GetColor("_Color").r, 1.f);
    Step(0.5);
    Color c = mr->GetMaterial()->GetColor("_Color");
    EXPECT_NEAR(c.r, 0.5f, 1e-5f);
    EXPECT_NEAR(c.b, 0.5f, 1e-5f);
    Step(0.5);
    EXPECT_NEAR(mr->GetMaterial()->GetColor("_Color").b, 1.f, 1e-5f);
}

TEST_F(TweenTest, TimeScaleAndReverse) {
    auto* a = Make();
    auto* b = Make();
    engine.timeScale = 0.5;
    runner->positionTo(a, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear);
    runner->positionTo(b, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear).setTimeScaleIndependent();
    // At half speed this frame is worth 0.25 s to the first tween, giving 2.5. The independent one
    // counts the full 0.5 s and reaches 5.
    Step(0.5);
    EXPECT_NEAR(a->Position().x, 2.5f, 1e-4f);
    EXPECT_NEAR(b->Position().x, 5.f, 1e-4f);
    engine.timeScale = 1;

    auto* c = Make();
    auto t = runner->positionTo(c, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear);
    Step(0.25);
    // The tween is at 2.5 after a quarter second. Running back for 0.125 s takes 1.25 off again.
    t.reverseTween();  // runs back from where it is
    Step(0.125);
    EXPECT_NEAR(c->Position().x, 1.25f, 1e-4f);

    // Every kind of tween, not only a vector on its way: a value, a colour, a looping one.
    engine.timeScale = 0.5;
    float value = -1;
    runner->To(c, 0, 10, 1, [&](float v, bool) { value = v; }).setEaseType(EaseType::Linear).setTimeScaleIndependent();
    auto* d = Make();
    auto* sr = d->Owner().AddComponent<plat::SpriteRenderer>();
    sr->color = {0, 0, 0, 0};
    runner->colorTo(d, 1, Color{1, 1, 1, 1}).setEaseType(EaseType::Linear).setTimeScaleIndependent();
    auto* e = Make();
    runner->localPositionTo(e, 0.5f, Vec3(10, 0, 0))
        .setEaseType(EaseType::Linear)
        .setLoopType(LT::RestartFromBeginning, 2)
        .setTimeScaleIndependent();
    // This step ends the first 0.5 s play of the looping tween, and the next one brings it
    // half-way through the second. The other two have counted 0.75 s of real time; scaled time
    // would have given 0.375.
    Step(0.5);
    Step(0.25);
    engine.timeScale = 1;
    EXPECT_NEAR(value, 7.5f, 1e-4f);
    EXPECT_NEAR(sr->color.r, 0.75f, 1e-5f);
    EXPECT_NEAR(e->localPosition.x, 5.f, 1e-4f) << "half-way through its second play";
}

TEST_F(TweenTest, TheRunnerSurvivesSceneLoadsAndGoesAwayAtQuit) {
    EXPECT_EQ(runner->Owner().Name(), "TweenRunner");
    EXPECT_EQ(TweenRunner::instance(), runner);
    engine.LoadScene("next", [] {});
    EXPECT_EQ(TweenRunner::instance(), runner);
    plat::Weak<TweenRunner> kept(runner);
    // Quitting destroys the runner, so the fixture's raw pointer must not be used from here on. A
    // later instance() call makes a new runner.
    engine.Quit();
    EXPECT_FALSE(kept);
    TweenRunner* again = TweenRunner::instance();
    EXPECT_NE(again, nullptr);
    // The weak reference stays empty; it does not move over to the new runner.
    EXPECT_TRUE(kept.Get() == nullptr);
}

TEST_F(TweenTest, HandlersMayStartAndStopTweens) {
    auto* a = Make();
    int secondId = 0;
    // Starts a tween on the same transform from inside the pass. It is active right away but first
    // advances in the next frame, so the second half-second step brings it to 2.
    runner->positionTo(a, 0.5f, Vec3(1, 0, 0)).setEaseType(EaseType::Linear).setCompletionHandler([&](Transform* t) {
        secondId = runner->positionTo(t, 0.5f, Vec3(2, 0, 0)).setEaseType(EaseType::Linear).getId();
    });
    auto selfStop = runner->scaleTo(a, 0.5f, Vec3(2)).setCompletionHandler([&](Transform*) {});
    // The handler needs the id of its own tween, which exists only after creation, so it replaces
    // the empty one set before. The id is copied into the lambda, and stopping the tween that is
    // just finishing must do no harm.
    selfStop.setCompletionHandler([&, id = selfStop.getId()](Transform*) { runner->stopTween(id, false); });
    Step(0.5);
    ASSERT_NE(secondId, 0);
    EXPECT_TRUE(runner->isTweenActive(secondId));
    Step(0.5);
    ExpectVec(a->Position(), Vec3(2, 0, 0));
}

TEST_F(TweenTest, AHandlerThatStopsPausesAndStartsTweensMidPassIsSeenAtOnce) {
    // The pass visits the latest tween first: the handler of `last` runs before the pass
    // reaches `stopped` and `paused`. It also starts enough tweens to need fresh storage.
    auto* a = Make();
    auto* b = Make();
    auto* c = Make();
    auto stopped = runner->positionTo(a, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear);
    auto paused = runner->positionTo(b, 1, Vec3(10, 0, 0)).setEaseType(EaseType::Linear);
    std::vector<Transform*> started;
    // The objects are made up front, so that the handler does nothing but start tweens. That many
    // additions in mid-pass make the active list grow while it is being walked.
    for (int i = 0; i < 3000; ++i) started.push_back(Make());
    runner->positionTo(c, 0.5f, Vec3(1, 0, 0)).setCompletionHandler([&](Transform*) {
        runner->stopTween(stopped.getId(), false);
        runner->setTweenPauseState(paused.getId(), true);
        for (Transform* t : started) runner->positionTo(t, 1, Vec3(4, 0, 0)).setEaseType(EaseType::Linear);
    });
    Step(0.25);
    ExpectVec(a->Position(), Vec3(2.5f, 0, 0));
    Step(0.25);
    // The stop takes effect in the pass that is under way. Had the tween still had its turn, x
    // would be 5 now.
    ExpectVec(a->Position(), Vec3(2.5f, 0, 0));  // stopped before its turn in this pass
    ExpectVec(b->Position(), Vec3(2.5f, 0, 0));  // paused before its turn
    ExpectVec(started.front()->Position(), Vec3(0));  // first advanced in the next pass
    // The 3000 new tweens and the paused one remain. The stopped tween and the one that finished
    // were both removed in the same pass.
    EXPECT_EQ(runner->GetActiveTweensCount(), 3001);
    Step(0.25);
    ExpectVec(a->Position(), Vec3(2.5f, 0, 0));
    ExpectVec(b->Position(), Vec3(2.5f, 0, 0));
    for (Transform* t : {started.front(), started[1500], started.back()}) ExpectVec(t->Position(), Vec3(1, 0, 0));
    runner->setTweenPauseState(paused.getId(), false);
    // The paused tween stood at 0.25 s through two frames, so this quarter second takes it to 0.5
    // s and x = 5.
    Step(0.25);
    ExpectVec(b->Position(), Vec3(5, 0, 0));
}

}  // namespace
}  // namespace qel
