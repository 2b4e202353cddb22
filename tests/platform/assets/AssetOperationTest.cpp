/*
 * Checks when the asset system calls an operation's callbacks, and that each frame updates a
 * running operation at most once. The test operations log their calls or frame numbers, and the
 * tests compare those logs with what the engine's frames should have produced. Most tests step the
 * engine by hand, so frame counts are exact. Two use the real-time loop with a slowed frame rate
 * and a thread of wake-ups, to cover operations that a routine starts after the frame's pump has
 * run. The fixture initialises the asset system before each test and destroys it afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/OffMainThread.h"
#include "platform/engine/Routine.h"
#include "support/IdleWaker.h"

using namespace plat;

namespace {

// Counts its callbacks and finishes on the frame it is told to.
class CountingOp : public AssetSystemOperation {
public:
    std::vector<std::string> calls;
    int finishAfterUpdates = 3;
    AssetOperationStatus finishWith = AssetOperationStatus::Succeed;
    // Logs the status as well, which shows that the operation is already Processing when OnStart
    // runs.
    void OnStart() override { calls.push_back("start:" + std::string(AssetOperationStatusName(Status()))); }
    void OnUpdate() override {
        calls.push_back("update");
        // The start entry is not an update, hence the minus one: with the default of 3, the third
        // update makes four entries, and 4 - 1 >= 3 ends the operation.
        if (int(calls.size()) - 1 >= finishAfterUpdates) {
            // The error is set while the operation is still running, so whoever sees the final
            // status finds the text in place.
            if (finishWith == AssetOperationStatus::Failed) SetError("it broke");
            SetStatus(finishWith);
        }
    }
    void OnAbort() override { calls.push_back("abort"); }
};

// A component with nothing of its own, needed because routines are started on a component.
struct Host : Component {};

struct OperationFixture : ::testing::Test {
    // Built before SetUp and destroyed after TearDown, so the asset system comes and goes within
    // the engine's life.
    Engine engine;
    void SetUp() override { AssetSystem::Initialize(); }
    void TearDown() override { AssetSystem::Destroy(); }
};

TEST_F(OperationFixture, StartRunsOnStartInsideTheCallThenOneUpdatePerFrameUntilFinal) {
    for (auto finish : {AssetOperationStatus::Succeed, AssetOperationStatus::Failed}) {
        auto op = std::make_shared<CountingOp>();
        op->finishWith = finish;
        int completions = 0;
        // Registered before the start, so a completion at any point of the run is counted, and a
        // second one would show.
        op->OnCompleted([&](AssetOperation&) { ++completions; });
        AssetSystem::StartOperation(op);
        ASSERT_EQ(op->calls, std::vector<std::string>{"start:Processing"});
        EXPECT_EQ(op->Status(), AssetOperationStatus::Processing);
        // Ten frames are far more than the three updates needed, so a pump that kept calling a
        // finished operation would lengthen the log.
        engine.StepFrames(10, 0.02);
        EXPECT_EQ(op->calls.size(), 4u) << "three updates, then none once final";
        EXPECT_EQ(op->Status(), finish);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(op->Error(), finish == AssetOperationStatus::Failed ? "it broke" : "");
    }
}

TEST_F(OperationFixture, AbortCallsOnAbortAndEndsTheOperation) {
    auto op = std::make_shared<CountingOp>();
    // Too many updates to reach here, so the Failed status below can only come from the abort.
    op->finishAfterUpdates = 1000;
    AssetSystem::StartOperation(op);
    engine.Step(0.02);
    AssetSystem::Abort(op);
    // Frames after the abort show that no further update follows it.
    engine.StepFrames(3, 0.02);
    EXPECT_EQ(op->calls, (std::vector<std::string>{"start:Processing", "update", "abort"}));
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
}

TEST_F(OperationFixture, StartingTwiceIsRefusedAndInitialiseTwiceIsHarmless) {
    auto op = std::make_shared<CountingOp>();
    AssetSystem::StartOperation(op);
    AssetSystem::StartOperation(op);
    EXPECT_EQ(op->calls.size(), 1u);
    // SetUp has already initialised the system, so this call reports false.
    EXPECT_FALSE(AssetSystem::Initialize());
    engine.StepFrames(5, 0.02);
    EXPECT_EQ(op->calls.size(), 4u) << "one pump only, not two";
}

TEST_F(OperationFixture, RoutineWaitingOnAnOperationGoesOnInTheFrameItEnds) {
    auto op = std::make_shared<CountingOp>();
    op->finishAfterUpdates = 2;
    auto* host = engine.CreateObject("host")->AddComponent<Host>();
    long resumedAt = -1;
    AssetSystem::StartOperation(op);
    // The pointer and the output address are parameters, not captures: a coroutine copies its
    // parameters into its own frame, while captures would die with the temporary lambda at the end
    // of this statement.
    host->StartRoutine([](std::shared_ptr<CountingOp> op, long* at) -> Routine {
        co_await op;
        *at = Time::frameCount();
    }(op, &resumedAt));
    // The first frame gives update one and the second gives update two, which ends the operation.
    // The routine must then resume in frame 2, not 3.
    engine.StepFrames(4, 0.02);
    EXPECT_EQ(op->Status(), AssetOperationStatus::Succeed);
    EXPECT_EQ(resumedAt, 2) << "pumps run before routines in the same frame";
}

// Work on another thread; records the frame of each update.
class OffThreadOp : public AssetSystemOperation {
public:
    std::vector<long> updates;
    bool finishes = true;
    void OnStart() override {
        _work = OffMainThread<int>([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 42;
        });
    }
    void OnUpdate() override {
        updates.push_back(Time::frameCount());
        // The result is read only once it is ready. With finishes set to false the operation stays
        // running after its work is done, so its update log keeps growing.
        if (finishes && _work.ready() && _work.get() == 42) SetStatus(AssetOperationStatus::Succeed);
    }

private:
    OffMainThread<int> _work;
};

TEST_F(OperationFixture, RealTimeLoopTakesUpWorkFinishedAfterThePumpInTheSameFrameAndUpdatesOncePerFrame) {
    Application::SetTargetFrameRate(10);  // frames of 100 ms: the 20 ms of work end inside one
    auto* host = engine.CreateObject("host")->AddComponent<Host>();
    auto other = std::make_shared<OffThreadOp>();
    // This one is started outside any routine and never ends, so it stands for operations that the
    // regular pump updates throughout the run.
    other->finishes = false;
    AssetSystem::StartOperation(other);
    // At 2 ms against frames of 100 ms, dozens of wake-ups can fall within one frame, each a
    // chance for a wrong second update.
    qeltest::IdleWaker waker(std::chrono::milliseconds(2));
    auto op = std::make_shared<OffThreadOp>();
    long startedAt = -1, resumedAt = -1, nextAt = -1;
    bool done = false;
    host->StartRoutine([](std::shared_ptr<OffThreadOp> op, long* s, long* r, long* n, bool* d) -> Routine {
        co_await NextFrame{};  // started by a routine, after the frame's pump ran
        *s = Time::frameCount();
        AssetSystem::StartOperation(op);
        co_await op;
        *r = Time::frameCount();
        co_await NextFrame{};
        *n = Time::frameCount();
        *d = true;
    }(op, &startedAt, &resumedAt, &nextAt, &done));
    // The limit of 30 frames turns an operation that never ends into a failed check on done
    // instead of a hang.
    engine.Run([&] { return !done && Time::frameCount() < 30; });
    // The waker and the frame rate are put back before the first ASSERT, because a failing ASSERT
    // leaves the test at once and the slow rate would carry over to later tests.
    waker.Stop();
    Application::SetTargetFrameRate(30);
    ASSERT_TRUE(done);
    EXPECT_EQ(op->Status(), AssetOperationStatus::Succeed);
    EXPECT_EQ(resumedAt, startedAt) << "the result came in the frame it was asked";
    EXPECT_EQ(nextAt, startedAt + 1) << "a wait for the next frame still waits for it";
    // Strictly rising frame numbers mean no frame appears twice. The loop passes for a single
    // update, since the work may end that early.
    for (size_t i = 1; i < op->updates.size(); ++i)
        EXPECT_LT(op->updates[i - 1], op->updates[i]) << "one update a frame while its work is out";
    // An operation that the frame's pump updates is updated once a frame, wake-ups or not.
    ASSERT_GE(other->updates.size(), 2u);
    for (size_t i = 1; i < other->updates.size(); ++i) EXPECT_LT(other->updates[i - 1], other->updates[i]);
}

// An operation without work off the main thread, started by a routine after the
// frame's pump: wake-ups from others' work give it one idle update that frame, not one each.
TEST_F(OperationFixture, OperationStartedFromARoutineGetsOneUpdateAFrameUnderWakeUps) {
    Application::SetTargetFrameRate(10);
    auto* host = engine.CreateObject("host")->AddComponent<Host>();
    qeltest::IdleWaker waker(std::chrono::milliseconds(2));
    auto op = std::make_shared<OffThreadOp>();
    op->finishes = false;
    host->StartRoutine([](std::shared_ptr<OffThreadOp> op) -> Routine {
        co_await NextFrame{};
        AssetSystem::StartOperation(op);
    }(op));
    // No work off the main thread: nothing to wait for.
    struct Plain : AssetSystemOperation {
        std::vector<long> updates;
        void OnUpdate() override { updates.push_back(Time::frameCount()); }
    };
    auto plain = std::make_shared<Plain>();
    host->StartRoutine([](std::shared_ptr<Plain> p) -> Routine {
        co_await NextFrame{};
        AssetSystem::StartOperation(p);
    }(plain));
    engine.Run([&] { return Time::frameCount() < 4; });
    waker.Stop();
    Application::SetTargetFrameRate(30);
    for (auto* updates : {&op->updates, &plain->updates}) {
        // An empty log would pass the loop below unseen, and front() further down needs at least
        // one entry.
        ASSERT_FALSE(updates->empty());
        for (size_t i = 1; i < updates->size(); ++i) EXPECT_LT((*updates)[i - 1], (*updates)[i]);
    }
    // The routine resumes in frame 1 after that frame's pump, so the regular pump could reach the
    // operation in frame 2 at the earliest.
    EXPECT_EQ(plain->updates.front(), 1) << "taken up early, in the frame it was started";
}

TEST_F(OperationFixture, PackagesByName) {
    EXPECT_EQ(AssetSystem::GetPackage("A"), nullptr);
    auto a = AssetSystem::CreatePackage("A");
    ASSERT_NE(a, nullptr);
    // A name already in use gives null, not the existing package; GetOrCreatePackage is the call
    // that returns it.
    EXPECT_EQ(AssetSystem::CreatePackage("A"), nullptr);
    EXPECT_EQ(AssetSystem::GetOrCreatePackage("A"), a);
    EXPECT_EQ(AssetSystem::GetPackage("A"), a);
    // Loading without a default package still returns a handle, already failed before any frame
    // has run, so the caller can read the error from it.
    auto h = AssetSystem::LoadAssetAsync("x", AssetType::Text);
    EXPECT_EQ(h->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(h->Error().find("no default package"), std::string::npos);
    AssetSystem::SetDefaultPackage(a);
    EXPECT_EQ(AssetSystem::GetDefaultPackage(), a);
}

TEST_F(OperationFixture, CustomPlayModeFailsClearly) {
    auto p = AssetSystem::CreatePackage("MainPkg");
    InitializeParameters params;
    params.mode = AssetPlayMode::Custom;
    auto op = p->InitializeAsync(params);
    // The failure may arrive through the pump, so a few frames are stepped before the status is
    // read.
    engine.StepFrames(3, 0.02);
    EXPECT_EQ(op->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(op->Error().find("Custom"), std::string::npos);
    EXPECT_FALSE(p->IsInitialized());
}

}  // namespace
