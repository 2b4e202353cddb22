/*
 * Drives coroutine routines frame by frame and checks when they resume, in what order, and what
 * ends them. StartRoutine runs a body up to its first wait; from there the engine's steps move it
 * on. Bodies record their progress in the fixture's trace or in a flag, and the returned handle
 * tells whether the routine is over. The coroutine lambdas capture nothing and take what they need
 * as parameters, because parameters are kept in the coroutine frame while captures stay in the
 * closure object, which may be gone by the next resume.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

using namespace plat;

namespace {
struct Host : Component {};

struct RoutineFixture : ::testing::Test {
    // Members are initialized in declaration order, and host is created from engine, so engine has
    // to come first.
    Engine engine;
    Host* host = engine.CreateObject("host")->AddComponent<Host>();
    std::vector<std::string> trace;
};

// name is taken by value so that the coroutine frame owns the string; a reference to the caller's
// temporary would dangle after the first wait.
Routine Steps(std::vector<std::string>& t, std::string name) {
    t.push_back(name + ":start");
    co_await NextFrame{};
    // The count is read after the resume, so the label names the frame in which the routine woke.
    t.push_back(name + ":frame" + std::to_string(Time::frameCount()));
}

Routine Child(std::vector<std::string>& t) {
    t.push_back("child:start");
    co_await WaitForSeconds{0.5};
    t.push_back("child:end");
}

Routine Parent(std::vector<std::string>& t) {
    t.push_back("parent:start");
    // Child is handed over unstarted, and awaiting it is what runs it; no separate StartRoutine
    // call is needed.
    co_await Child(t);
    t.push_back("parent:after");
}

Routine Immediate(std::vector<std::string>& t) {
    t.push_back("imm");
    // Without this keyword the function would not be a coroutine at all, as it has no wait.
    co_return;
}

Routine AwaitsImmediate(std::vector<std::string>& t) {
    co_await Immediate(t);
    t.push_back("after-imm");
}
}  // namespace

TEST_F(RoutineFixture, StartingRunsAtOnceUpToTheFirstWait) {
    host->StartRoutine(Steps(trace, "a"));
    EXPECT_EQ(trace, (std::vector<std::string>{"a:start"}));
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"a:start", "a:frame1"}));
}

TEST_F(RoutineFixture, NestedRoutineRunsInlineAndParentGoesOnWhenItEnds) {
    auto h = host->StartRoutine(Parent(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"parent:start", "child:start"}));
    // 0.25 and 0.5 are exact in binary, so two steps add up to the child's wait with no rounding,
    // and it ends on the second step.
    engine.Step(0.25);
    EXPECT_FALSE(h.IsDone());
    engine.Step(0.25);
    EXPECT_EQ(trace, (std::vector<std::string>{"parent:start", "child:start", "child:end", "parent:after"}));
    EXPECT_TRUE(h.IsDone());
}

TEST_F(RoutineFixture, AwaitingARoutineThatEndsAtOnceDoesNotLoseAFrame) {
    auto h = host->StartRoutine(AwaitsImmediate(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"imm", "after-imm"}));
    EXPECT_TRUE(h.IsDone());
}

TEST_F(RoutineFixture, WaitsForSecondsUseScaledTimeAndRealtimeIgnoresScale) {
    bool scaled = false, real = false;
    engine.timeScale = 0.5;
    auto a = [](bool& f) -> Routine {
        co_await WaitForSeconds{1.0};
        f = true;
    };
    auto b = [](bool& f) -> Routine {
        co_await WaitForSecondsRealtime{1.0};
        f = true;
    };
    host->StartRoutine(a(scaled));
    host->StartRoutine(b(real));
    engine.StepFrames(10, 0.1);  // 1 s real, 0.5 s scaled
    EXPECT_TRUE(real);
    EXPECT_FALSE(scaled);
    // Each step counts for 0.05 s of scaled time, so twenty of them reach the full 1 s.
    engine.StepFrames(10, 0.1);
    EXPECT_TRUE(scaled);
}

TEST_F(RoutineFixture, WaitingOnAnotherStartedRoutineAndOnAHandle) {
    // Having IsDone() is enough to be awaited. The routine holds op by reference and asks it again
    // in later frames, so op must outlive the wait.
    struct Op {
        bool done = false;
        bool IsDone() const { return done; }
    } op;
    auto waiter = [](Host* h, Op& op, std::vector<std::string>& t) -> Routine {
        auto other = h->StartRoutine([](std::vector<std::string>& t) -> Routine {
            co_await NextFrame{};
            co_await NextFrame{};
            t.push_back("other:done");
        }(t));
        co_await other;
        t.push_back("waiter:other-seen@" + std::to_string(Time::frameCount()));
        co_await op;
        t.push_back("waiter:op-seen@" + std::to_string(Time::frameCount()));
    };
    host->StartRoutine(waiter(host, op, trace));
    engine.StepFrames(3, 0.1);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "other:done");
    // The inner routine waits twice and ends in frame 2. The waiter goes on in that same frame,
    // not one later.
    EXPECT_EQ(trace[1], "waiter:other-seen@2");
    engine.Step(0.1);
    // Set between frames 4 and 5, so frame 5 is the first that can see it.
    op.done = true;
    engine.Step(0.1);
    EXPECT_EQ(trace.back(), "waiter:op-seen@5");
}

TEST_F(RoutineFixture, EndOfFrameResumesAfterLateUpdateInTheSameFrame) {
    struct Late : Component {
        std::vector<std::string>* t;
        void LateUpdate() override { t->push_back("late"); }
    };
    auto* late = host->Owner().AddComponent<Late>();
    // LateUpdate uses the pointer without a check, so it must be set before the first step.
    late->t = &trace;
    engine.Step(0.1);  // Late's first frame
    // Drops the entry from frame 1, leaving only frame 2 to compare.
    trace.clear();
    host->StartRoutine([](std::vector<std::string>& t) -> Routine {
        co_await EndOfFrame{};
        t.push_back("eof@" + std::to_string(Time::frameCount()));
    }(trace));
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"late", "eof@2"}));
}

TEST_F(RoutineFixture, DestroyingTheOwnerEndsItsRoutinesAndTouchesNothingAfter) {
    auto own = std::make_unique<bool>(false);
    bool* flag = own.get();
    auto r = [](bool* f) -> Routine {
        co_await WaitForSeconds{1.0};
        *f = true;
    };
    auto h = host->StartRoutine(r(flag));
    engine.Destroy(&host->Owner());
    // The handle reports done straight after Destroy, before another frame has run.
    EXPECT_TRUE(h.IsDone());
    // Forty steps make 4 s, well past the 1 s wait, so a routine that survived its owner would
    // have set the flag by now.
    engine.StepFrames(40, 0.1);
    EXPECT_FALSE(*flag);
    EXPECT_EQ(engine.WaitingRoutineCount(), 0u);
}

TEST_F(RoutineFixture, ARoutineMayDestroyItsOwnComponent) {
    bool after = false;
    auto r = [](Host* h, bool& after) -> Routine {
        co_await NextFrame{};
        // The component goes away while its own routine is running, so the coroutine frame has to
        // stay alive until the body next suspends.
        h->GetEngine().Destroy(h);
        after = true;  // still running this resume; nothing further after it
        co_await NextFrame{};
        after = false;
    };
    host->StartRoutine(r(host, after));
    // Leaves frames to spare: if the second wait were ever resumed, after would be false again.
    engine.StepFrames(4, 0.1);
    EXPECT_TRUE(after);
}

TEST_F(RoutineFixture, ResumesInTheOrderTheyBeganToWait) {
    // i is passed as a parameter so that each routine keeps its own value. All three wait for the
    // same frame, which leaves the order of starting to decide who resumes first.
    for (int i = 0; i < 3; ++i)
        host->StartRoutine([](std::vector<std::string>& t, int i) -> Routine {
            co_await NextFrame{};
            t.push_back(std::to_string(i));
        }(trace, i));
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"0", "1", "2"}));
}

// An error ends the routine with one error line naming its owner, and the frame goes on:
// thrown by its body, by a nested routine it awaits (which takes the caller along), or by
// the condition it waits on (which the engine evaluates).
TEST_F(RoutineFixture, AnErrorInsideARoutineStopsItWithOneErrorLineAndTheFrameGoesOn) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because lambdas without captures convert to one.
        Routine (*make)(std::vector<std::string>&);
    };
    const Case cases[] = {
        {"body",
         [](std::vector<std::string>& t) -> Routine {
             co_await NextFrame{};
             throw std::runtime_error("boom");
             t.push_back("after");
         }},
        {"nested",
         [](std::vector<std::string>& t) -> Routine {
             co_await [](std::vector<std::string>&) -> Routine {
                 co_await NextFrame{};
                 throw std::runtime_error("boom");
             }(t);
             t.push_back("after");
         }},
        {"condition",
         [](std::vector<std::string>& t) -> Routine {
             co_await NextFrame{};
             co_await WaitUntil{[]() -> bool { throw std::runtime_error("boom"); }};
             t.push_back("after");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        LogCapture log;
        auto h = host->StartRoutine(c.make(trace));
        // Runs beside the failing routine to show that the error does not keep others from
        // resuming.
        auto other = host->StartRoutine(Steps(trace, "other"));
        // The condition case uses up the first step just to reach its WaitUntil, so a single step
        // would not do.
        for (int i = 0; i < 3; ++i) engine.Step(0.1);
        EXPECT_TRUE(h.IsDone());
        EXPECT_TRUE(other.IsDone());
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "after"), 0);
        auto errors = log.Messages(LogType::Error);
        // In the nested case the error passes through two routines, yet it must be logged once,
        // not once for each.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Host on 'host'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    }
}

TEST_F(RoutineFixture, StartOnAnInactiveObjectIsRefused) {
    LogCapture log;
    host->Owner().SetActive(false);
    auto h = host->StartRoutine(Steps(trace, "x"));
    // A refused start still returns a handle that can be asked, and the body has not run even as
    // far as its first wait.
    EXPECT_TRUE(h.IsDone());
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(log.Count(LogType::Error), 1);
}
