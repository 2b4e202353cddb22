// The engine pieces scene components move and animate with: physics bodies, animation
// triggers, input axes, object templates and world-space turns.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Rigidbody.h"
#include "platform/engine/SceneObjectTemplate.h"
#include "platform/engine/TransformRotation.h"
#include "support/Globals.h"

using namespace plat;

namespace {
// Records what the body reads in each physics-step callback and moves it there.
struct StepMover : Component {
    // Must be set before the first physics step, since FixedUpdate uses it unchecked.
    Rigidbody* body = nullptr;
    std::vector<Vec3> seen;
    void FixedUpdate() override {
        // Reads before queuing, so each entry shows the position left by the previous physics
        // step.
        seen.push_back(body->Position());
        body->MovePosition(body->Position() + Vec3(1, 0, 0));
    }
};

// The default tolerance suits poses set directly; callers pass a looser one where a parent's
// rotation adds rounding error.
bool Near(Vec3 a, Vec3 b, float eps = 1e-5f) { return glm::length(a - b) < eps; }
}  // namespace

TEST(RigidbodyTest, MovesApplyAtTheNextPhysicsStepAndAreReadBackAfterIt) {
    Engine engine;
    // With this step length a single 0.01 s frame runs no physics step, and the second one
    // completes it.
    engine.fixedDeltaTime = 0.02;
    auto* o = engine.CreateObject("body");
    auto* body = o->AddComponent<Rigidbody>();
    engine.Step(0.01);  // no physics step yet: starts the body

    body->MovePosition(Vec3(1, 2, 3));
    // A quarter turn about Y carries +Z onto +X, which is what the Forward check below expects.
    body->MoveRotation(glm::angleAxis(glm::radians(90.f), Vec3(0, 1, 0)));
    EXPECT_TRUE(Near(body->Position(), Vec3(0))) << "not before the step";
    body->MovePosition(Vec3(4, 0, 0));  // replaces the first move
    engine.Step(0.01);                  // the accumulated 0.02 s make one step
    EXPECT_TRUE(Near(body->Position(), Vec3(4, 0, 0)));
    EXPECT_TRUE(Near(Forward(o->GetTransform()), Vec3(1, 0, 0)));
    // Three queued calls still count as one applied step.
    EXPECT_EQ(body->AppliedSteps(), 1);
    EXPECT_FALSE(body->HasPendingMove());

    // Inactive: the move waits for a step of an active object.
    body->MovePosition(Vec3(9, 9, 9));
    o->SetActive(false);
    // Enough time for a full physics step passes here, yet the queued move is neither applied nor
    // lost.
    engine.Step(0.02);
    o->SetActive(true);
    EXPECT_TRUE(Near(body->Position(), Vec3(4, 0, 0)));
    engine.Step(0.02);
    EXPECT_TRUE(Near(body->Position(), Vec3(9, 9, 9)));
}

TEST(RigidbodyTest, SimulationRunsAfterEveryPhysicsStepCallback) {
    Engine engine;
    auto* o = engine.CreateObject("body");
    // The body comes first, so a body applying moves inside the callbacks would show here.
    auto* body = o->AddComponent<Rigidbody>();
    auto* mover = o->AddComponent<StepMover>();
    mover->body = body;
    // A zero-length frame starts the components without a physics step, so seen stays empty until
    // the next call.
    engine.Step(0);
    engine.Step(0.04);  // two steps in one frame
    ASSERT_EQ(mover->seen.size(), 2u);
    // The first callback reads x = 0 and queues 1, the second reads 1 and queues 2, and the step
    // after it leaves the body at 2. Had the move waited for the next step's callback, the second
    // reading would still be 0.
    EXPECT_TRUE(Near(mover->seen[0], Vec3(0, 0, 0)));
    EXPECT_TRUE(Near(mover->seen[1], Vec3(1, 0, 0)));
    EXPECT_TRUE(Near(body->Position(), Vec3(2, 0, 0)));
}

TEST(RigidbodyTest, WorldPoseUnderATurnedParent) {
    Engine engine;
    auto* parent = engine.CreateObject("parent");
    parent->GetTransform().localPosition = Vec3(10, 0, 0);
    parent->GetTransform().localRotation = glm::angleAxis(glm::radians(90.f), Vec3(0, 0, 1));
    auto* child = engine.CreateObject("child", &parent->GetTransform());
    auto* body = child->AddComponent<Rigidbody>();
    engine.Step(0);
    Quat want = glm::angleAxis(glm::radians(30.f), Vec3(0, 1, 0));
    // The target is a world position. Its offset from the parent is (-9, 2, 3), and undoing the
    // parent's 90 degrees about Z gives a local position of (2, 9, 3).
    body->MovePosition(Vec3(1, 2, 3));
    body->MoveRotation(want);
    engine.Step(0.02);
    EXPECT_TRUE(Near(body->Position(), Vec3(1, 2, 3), 1e-4f));
    // Compares a turned vector instead of quaternion components, because q and -q are the same
    // rotation.
    EXPECT_TRUE(Near(body->Rotation() * Vec3(0, 0, 1), want * Vec3(0, 0, 1)));
}

TEST(AnimatorTest, TriggersBySetAndResetAreRecordedInOrder) {
    Engine engine;
    auto* a = engine.CreateObject("hero")->AddComponent<Animator>();
    a->AddTrigger("Walk");
    a->AddTrigger("Idle");
    int walk = Animator::StringToHash("Walk");
    // The second name is assembled at run time, so equal hashes must come from the characters and
    // not from the literal's address.
    EXPECT_EQ(walk, Animator::StringToHash(std::string("Wa") + "lk")) << "one hash for a name";
    EXPECT_TRUE(a->HasParameter(walk));

    // Advances the engine by one frame, so that the recorded calls carry frame 1.
    engine.Step(0.1);
    a->SetTrigger(walk);
    EXPECT_TRUE(a->GetTrigger(walk));
    a->ResetTrigger(walk);
    a->SetTrigger("Idle");
    EXPECT_FALSE(a->GetTrigger(walk));
    ASSERT_EQ(a->Calls().size(), 3u);
    EXPECT_EQ(a->Calls()[0].kind, Animator::Call::Set);
    EXPECT_EQ(a->Calls()[0].name, "Walk");
    EXPECT_EQ(a->Calls()[0].frame, 1);
    EXPECT_EQ(a->Calls()[1].kind, Animator::Call::Reset);
    EXPECT_EQ(a->Calls()[2].name, "Idle");

    LogCapture log;
    // No such trigger was added: the call is still recorded, but marked as refused and logged as a
    // warning.
    a->SetTrigger("Jump");
    EXPECT_TRUE(a->Calls().back().refused);
    EXPECT_EQ(log.Count(LogType::Warning), 1);
}

TEST(AnimatorTest, CharacterTriggerNamesHashApartAndNeverToMinusOne) {
    std::set<int> seen;
    for (const char* n : {"Idle", "IdleFight", "Walk", "Attack", "Skill1", "Skill2", "CutTree", "Mining", "Dead"}) {
        int h = Animator::StringToHash(n);
        EXPECT_NE(h, -1) << n;
        // insert reports false when an earlier name in the list already produced this hash.
        EXPECT_TRUE(seen.insert(h).second) << n;
    }
}

TEST(InputTest, SmoothedAxisFollowsTheRawValue) {
    Engine engine;
    // Axis values are static and outlive the engine, so they are reset here and again at the end.
    qeltest::ResetGlobals();
    struct Step {
        float raw;
        double seconds;
        float want;
    };
    // 3 units a second toward the raw value, snapping to 0 when its sign flips, and 3 a
    // second back to 0 when released.
    const Step steps[] = {
        {1, 0.1, 0.3f}, {1, 0.1, 0.6f}, {1, 0.2, 1.f}, {1, 0.1, 1.f},
        {-1, 0.1, -0.3f},                       // snapped through 0
        {0, 0.05, -0.15f}, {0, 0.1, 0.f},       // back to rest, not beyond
        {0.5f, 1, 0.5f}, {2, 1, 1.f},           // half tilt; clamped raw
    };
    // Each row starts from the value the previous one left. After 0.3 and 0.6, a 0.2 s row could
    // add 0.6 but stops at 1. The flip to -1 drops to 0 and then moves 0.3, giving -0.3. Release
    // takes back 0.15 in 0.05 s, and the next 0.1 s stops at 0.
    for (const auto& s : steps) {
        Input::SetAxisRaw("Horizontal", s.raw);
        engine.Step(s.seconds);
        EXPECT_NEAR(Input::GetAxis("Horizontal"), s.want, 1e-5f) << "raw " << s.raw;
    }
    EXPECT_EQ(Input::GetAxis("Vertical"), 0.f);
    // The last row set a raw value of 2, which reads back clamped to 1.
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1.f);

    LogCapture log;
    EXPECT_EQ(Input::GetAxis("Jump"), 0.f);
    EXPECT_TRUE(log.Contains(LogType::Error, "Input: no axis named \"Jump\"; the axes are \"Horizontal\" and \"Vertical\""));
    // Not-a-number reads back as 0, so it cannot spread into the smoothed value.
    Input::SetAxisRaw("Vertical", std::nanf(""));
    EXPECT_EQ(Input::GetAxisRaw("Vertical"), 0.f);
    qeltest::ResetGlobals();
}

TEST(SceneObjectTemplateTest, CopyKeepsTheWorldPoseUnderItsParentAndSharesWhatTheDescriptionShares) {
    Engine engine;
    auto shared = std::make_shared<int>(7);
    struct Holder : Component {
        std::shared_ptr<int> value;
        // Starts at a position that no copy is given, so an Awake that did not run would be
        // noticed.
        Vec3 awakePosition{-1};
        void Awake() override { awakePosition = GetTransform().Position(); }
    };
    // The description assigns the same pointer to each copy it builds. It captures shared by
    // reference, so shared has to outlive the template.
    SceneObjectTemplate tpl("Quad", [&](SceneObject& o) { o.AddComponent<Holder>()->value = shared; });
    tpl.localScale = Vec3(2, 1, 2);

    auto* parent = engine.CreateObject("parent");
    parent->GetTransform().localPosition = Vec3(0, 5, 0);
    parent->GetTransform().localRotation = glm::angleAxis(glm::radians(45.f), Vec3(1, 0, 0));
    Quat rot = glm::angleAxis(glm::radians(20.f), Vec3(0, 1, 0));
    // Position and rotation are world values. The offset from the parent is (1, -3, 3); undoing
    // its 45 degrees about X gives a local position of about (1, 0, 4.243).
    auto* a = tpl.Instantiate(Vec3(1, 2, 3), rot, &parent->GetTransform());
    auto* b = tpl.Instantiate(Vec3(0, 0, 0), Quat(1, 0, 0, 0), nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Name(), "Quad(Clone)");
    EXPECT_EQ(a->GetTransform().Parent(), &parent->GetTransform());
    EXPECT_TRUE(Near(a->GetTransform().Position(), Vec3(1, 2, 3), 1e-4f));
    EXPECT_TRUE(Near(a->GetTransform().Rotation() * Vec3(0, 0, 1), rot * Vec3(0, 0, 1)));
    EXPECT_TRUE(Near(a->GetComponent<Holder>()->awakePosition, Vec3(1, 2, 3), 1e-4f)) << "posed before creation";
    EXPECT_EQ(a->GetTransform().localScale, Vec3(2, 1, 2));
    // Comparing shared pointers compares addresses, so this proves one common int and not two
    // equal ones.
    EXPECT_EQ(a->GetComponent<Holder>()->value, b->GetComponent<Holder>()->value);
    EXPECT_EQ(tpl.CopiesMade(), 2);

    LogCapture log;
    tpl.Destroy();
    // A destroyed template yields null and an error instead of a copy.
    EXPECT_EQ(tpl.Instantiate(Vec3(0), Quat(1, 0, 0, 0), nullptr), nullptr);
    EXPECT_TRUE(log.Contains(LogType::Error, "cannot instantiate template 'Quad': it was destroyed"));
}

TEST(TransformRotationTest, WorldAxisTurnIgnoresTheObjectsOwnOrientationAndItsParent) {
    Engine engine;
    auto* parent = engine.CreateObject("parent");
    parent->GetTransform().localRotation = glm::angleAxis(glm::radians(60.f), Vec3(0, 0, 1));
    auto* o = engine.CreateObject("prop", &parent->GetTransform());
    o->GetTransform().localRotation = glm::angleAxis(glm::radians(35.f), Vec3(1, 0, 0));
    Transform& t = o->GetTransform();
    Quat before = t.Rotation();
    // The axis has length 2 but the turn must still be 5 degrees, so the axis length must not
    // scale the angle.
    RotateAboutWorldAxis(t, Vec3(0, 2, 0), 5);
    // A world-space turn multiplies from the left, after = delta * before, so delta is after *
    // inverse(before). A turn about the object's own axis would multiply from the right and give a
    // different axis here.
    Quat delta = t.Rotation() * glm::inverse(before);
    EXPECT_NEAR(glm::degrees(glm::angle(delta)), 5, 1e-3);
    EXPECT_TRUE(Near(glm::axis(delta), Vec3(0, 1, 0), 1e-3f));
    EXPECT_TRUE(Near(Forward(t), t.Rotation() * Vec3(0, 0, 1)));
}
