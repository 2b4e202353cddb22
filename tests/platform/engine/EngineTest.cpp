#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/OffMainThread.h"
#include "platform/engine/Routine.h"
#include "support/IdleWaker.h"

using namespace plat;

namespace {
std::vector<std::string>* g_trace;

struct Traced : Component {
    std::string tag;
    explicit Traced(std::string t = "c") : tag(std::move(t)) {}
    void T(const char* what) { g_trace->push_back(tag + "." + what); }
    void Awake() override { T("Awake"); }
    void OnEnable() override { T("OnEnable"); }
    void Start() override { T("Start"); }
    void Update() override { T("Update"); }
    void LateUpdate() override { T("LateUpdate"); }
    void FixedUpdate() override { T("FixedUpdate"); }
    void OnPostRender() override { T("OnPostRender"); }
    void OnDisable() override { T("OnDisable"); }
    void OnDestroy() override { T("OnDestroy"); }
};

struct EngineFixture : ::testing::Test {
    std::vector<std::string> trace;
    Engine engine;
    EngineFixture() { g_trace = &trace; }
};
}  // namespace

TEST_F(EngineFixture, CallbacksRunInFrameOrder) {
    engine.CreateObject("a")->AddComponent<Traced>("a");
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    trace.clear();
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Start", "a.Update", "a.LateUpdate", "a.OnPostRender"}));
    trace.clear();
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnPostRender"}));
}

TEST_F(EngineFixture, PhysicsStepsFollowElapsedTime) {
    auto* c = engine.CreateObject("a")->AddComponent<Traced>("a");
    (void)c;
    engine.Step(0.0);
    trace.clear();
    engine.Step(0.07);  // three fixed steps of 0.02
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "a.FixedUpdate"), 3);
}

TEST_F(EngineFixture, SceneCreationCallbacksAllRunBeforeAnyFirstFrame) {
    engine.LoadScene("Launcher", [&] {
        engine.CreateObject("a")->AddComponent<Traced>("a");
        engine.CreateObject("b")->AddComponent<Traced>("b");
        EXPECT_TRUE(trace.empty());
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
    engine.Step(0.01);
    EXPECT_EQ(trace[4], "a.Start");
    EXPECT_EQ(trace[5], "b.Start");
}

TEST_F(EngineFixture, DestroyIsSeenAtOnceAndTakesEffectAtTheEndOfTheFrame) {
    auto* o = engine.CreateObject("a");
    auto* c = o->AddComponent<Traced>("a");
    Weak<Traced> weak(c);
    Weak<SceneObject> weakObj(o);
    engine.Step(0.01);
    trace.clear();
    engine.Destroy(o);
    EXPECT_FALSE(weak);
    EXPECT_FALSE(weakObj);
    EXPECT_EQ(engine.Find("a"), nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy"}));
    engine.Step(0.01);
    EXPECT_EQ(trace.size(), 2u);
    EXPECT_EQ(engine.ObjectCount(), 0u);
}

// Asked for inside a frame, the object lives through the frame's remaining
// callbacks and goes at its end; asked for between frames, at the end of the next.
TEST_F(EngineFixture, DestroyAtEndOfFrameKeepsTheObjectAliveUntilTheFrameEnds) {
    engine.fixedDeltaTime = 0;  // no physics steps in the traces
    auto* o = engine.CreateObject("a");
    o->AddComponent<Traced>("a");
    struct Killer : Component {
        Weak<SceneObject> victim;
        void Update() override {
            if (auto* v = victim.Get()) GetEngine().DestroyAtEndOfFrame(v);
            victim.Reset(nullptr);
        }
    };
    auto* k = engine.CreateObject("k")->AddComponent<Killer>();
    Weak<SceneObject> weakObj(o);
    engine.Step(0.01);
    trace.clear();
    k->victim.Reset(o);
    engine.Step(0.01);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Update", "a.LateUpdate", "a.OnPostRender", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(weakObj);
    EXPECT_EQ(engine.ObjectCount(), 1u);

    auto* b = engine.CreateObject("b");
    b->AddComponent<Traced>("b");
    engine.Step(0.01);
    trace.clear();
    engine.DestroyAtEndOfFrame(b);
    engine.DestroyAtEndOfFrame(b);  // twice: one destruction
    EXPECT_TRUE(engine.Find("b"));
    EXPECT_TRUE(trace.empty());
    engine.Step(0.01);
    EXPECT_EQ(trace, (std::vector<std::string>{"b.Update", "b.LateUpdate", "b.OnPostRender", "b.OnDisable", "b.OnDestroy"}));
    EXPECT_EQ(engine.Find("b"), nullptr);
}

TEST_F(EngineFixture, ObjectsThatSurviveSceneChangeStay) {
    auto* keep = engine.CreateObject("keep");
    auto* child = engine.CreateObject("child", &keep->GetTransform());
    engine.CreateObject("drop");
    engine.DontDestroyOnLoad(child);  // marks the root
    engine.LoadScene("Next", [] {});
    engine.Step(0.01);
    EXPECT_NE(engine.Find("keep"), nullptr);
    EXPECT_NE(engine.Find("child"), nullptr);
    EXPECT_EQ(engine.Find("drop"), nullptr);
}

TEST_F(EngineFixture, DeactivationCallsDisableAndReactivationEnable) {
    auto* parent = engine.CreateObject("p");
    auto* o = engine.CreateObject("a", &parent->GetTransform());
    o->AddComponent<Traced>("a");
    trace.clear();
    parent->SetActive(false);
    EXPECT_EQ(engine.Find("a"), nullptr);
    parent->SetActive(true);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.OnDisable", "a.OnEnable"}));
}

TEST_F(EngineFixture, ComponentOnInactiveObjectWakesWhenActivated) {
    auto* o = engine.CreateObject("a");
    o->SetActive(false);
    o->AddComponent<Traced>("a");
    EXPECT_TRUE(trace.empty());
    o->SetActive(true);
    engine.Step(0.01);
    EXPECT_EQ(trace[0], "a.Awake");
    EXPECT_EQ(trace[2], "a.Start");
}

TEST_F(EngineFixture, SendMessageReachesTheNamedObject) {
    struct Receiver : Component {
        std::string got;
        void Awake() override {
            OnMessage("OnData", [this](const std::string& s) { got = s; });
        }
    };
    auto* r = engine.CreateObject("SDKHelper")->AddComponent<Receiver>();
    LogCapture log;
    EXPECT_TRUE(engine.SendMessage("SDKHelper", "OnData", "[1,2]"));
    EXPECT_EQ(r->got, "[1,2]");
    EXPECT_FALSE(engine.SendMessage("SDKHelper", "Other", "x"));
    EXPECT_FALSE(engine.SendMessage("Nobody", "OnData", "x"));
    EXPECT_EQ(log.Count(LogType::Warning), 2);
}

TEST_F(EngineFixture, ComponentsAddedDuringUpdateStartNextFrame) {
    struct Spawner : Component {
        int n = 0;
        void Update() override {
            if (n++ == 0) Owner().AddComponent<Traced>("late");
        }
    };
    engine.CreateObject("s")->AddComponent<Spawner>();
    engine.Step(0.01);
    EXPECT_EQ(trace, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
    engine.Step(0.01);
    EXPECT_EQ(trace[2], "late.Start");
}

TEST_F(EngineFixture, PumpsRunFirstInEveryFrame) {
    engine.CreateObject("a")->AddComponent<Traced>("a");
    int id = engine.AddPump([&] { trace.push_back("pump"); });
    trace.clear();
    engine.Step(0.01);
    EXPECT_EQ(trace.front(), "pump");
    engine.RemovePump(id);
    trace.clear();
    engine.Step(0.01);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "pump"), 0);
}

TEST_F(EngineFixture, PumpsRunByStageThenInRegistrationOrder) {
    engine.AddPump([&] { trace.push_back("ops"); }, Engine::PumpOperations);
    engine.AddPump([&] { trace.push_back("msg1"); });
    engine.AddPump([&] { trace.push_back("net"); }, Engine::PumpNetwork);
    engine.AddPump([&] { trace.push_back("msg2"); }, Engine::PumpMessages);
    engine.Step(0.01);
    EXPECT_EQ(trace, (std::vector<std::string>{"net", "msg1", "msg2", "ops"}));
}

TEST_F(EngineFixture, RegisteredTypesCreateComponents) {
    ComponentTypes::Register("TracedX", [] { return std::make_unique<Traced>("x"); });
    auto c = ComponentTypes::Create("TracedX");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ComponentTypes::Create("Nope"), nullptr);
    engine.CreateObject("o")->AddComponent(std::move(c));
    EXPECT_EQ(trace.front(), "x.Awake");
}

namespace {
struct EditTraced : Traced {
    using Traced::Traced;
    int edits = 0;
    bool RunsInEditMode() const override { return true; }
    void OnValuesEdited() override { ++edits; }
};
}  // namespace

TEST_F(EngineFixture, EditModeRunsOnlyEditModeComponentsAndNoPhysics) {
    engine.SetPlaying(false);
    auto* o = engine.CreateObject("o");
    o->AddComponent<Traced>("play");
    o->AddComponent<EditTraced>("edit");
    engine.Step(0.05);
    EXPECT_EQ(trace, (std::vector<std::string>{"edit.Awake", "edit.OnEnable", "edit.Start", "edit.Update",
                                               "edit.LateUpdate", "edit.OnPostRender"}));
    trace.clear();
    // Entering play mode wakes what edit mode held back, in the same order as a new component.
    engine.SetPlaying(true);
    EXPECT_EQ(trace, (std::vector<std::string>{"play.Awake", "play.OnEnable"}));
    trace.clear();
    engine.Step(0.02);
    // The woken component's first frame comes after this frame's physics step.
    EXPECT_EQ(trace, (std::vector<std::string>{"edit.FixedUpdate", "play.Start", "play.Update",
                                               "edit.Update", "play.LateUpdate", "edit.LateUpdate",
                                               "play.OnPostRender", "edit.OnPostRender"}));
}

TEST_F(EngineFixture, ValueEditedCallbackRunsAlsoWhenDisabledButNotAfterDestroy) {
    auto* c = engine.CreateObject("o")->AddComponent<EditTraced>("e");
    c->NotifyValuesEdited();
    c->SetEnabled(false);
    c->NotifyValuesEdited();
    EXPECT_EQ(c->edits, 2);
    Weak<EditTraced> w(c);
    engine.Destroy(c);
    c->NotifyValuesEdited();  // still allocated until the end of the frame
    EXPECT_EQ(c->edits, 2);
    engine.Step(0.02);
    EXPECT_FALSE(w);
}

namespace {
// Throws from the callback named `at`; every callback it reaches is traced.
struct Thrower : Traced {
    std::string at;
    explicit Thrower(std::string where) : Traced("t"), at(std::move(where)) {}
    void Hit(const char* what) {
        T(what);
        if (at == what) throw std::runtime_error(std::string("boom in ") + what);
    }
    void Start() override { Hit("Start"); }
    void FixedUpdate() override { Hit("FixedUpdate"); }
    void Update() override { Hit("Update"); }
    void LateUpdate() override { Hit("LateUpdate"); }
    void OnPostRender() override { Hit("OnPostRender"); }
    void OnGUI() override { Hit("OnGUI"); }
    void OnDisable() override { Hit("OnDisable"); }
    void OnDestroy() override { Hit("OnDestroy"); }
};
}  // namespace

// A callback that throws is logged, naming the object, the component and the callback;
// the rest of that frame runs (the witness after it, a routine at the end of the frame),
// and so do the next frames.
TEST(EngineExceptionTest, AnExceptionInACallbackIsLoggedAndTheFrameGoesOn) {
    std::vector<std::string> trace;
    g_trace = &trace;
    for (std::string at : {"Start", "FixedUpdate", "Update", "LateUpdate", "OnPostRender", "OnGUI", "OnDisable",
                           "OnDestroy"}) {
        SCOPED_TRACE(at);
        Engine e;
        LogCapture log;
        auto* obj = e.CreateObject("thrower");
        obj->AddComponent<Thrower>(at);
        e.CreateObject("witness")->AddComponent<Traced>("w");
        auto* host = e.CreateObject("host")->AddComponent<Component>();
        bool endOfFrame = false;
        auto atEndOfFrame = [](bool& flag) -> Routine {
            co_await EndOfFrame{};
            flag = true;
        };
        // The first frame starts the components; the second has a physics step and,
        // for the destruction callbacks, the end-of-frame destruction.
        const bool first = at == "Start", destroyCase = at == "OnDisable" || at == "OnDestroy";
        if (!first) {
            e.Step(0.0);
            log.Clear();
        }
        if (destroyCase) e.DestroyAtEndOfFrame(obj);
        host->StartRoutine(atEndOfFrame(endOfFrame));
        trace.clear();
        e.Step(0.02);
        EXPECT_TRUE(endOfFrame);
        std::vector<std::string> frame = {"w.Update", "w.LateUpdate", "w.OnPostRender"};
        if (!first) frame.insert(frame.begin(), "w.FixedUpdate");
        for (const auto& seen : frame) EXPECT_NE(std::find(trace.begin(), trace.end(), seen), trace.end()) << seen;
        ASSERT_EQ(log.Count(LogType::Error), 1);
        std::string line = log.Messages(LogType::Error)[0];
        EXPECT_NE(line.find(at + " of "), std::string::npos) << line;
        EXPECT_NE(line.find("Thrower on 'thrower'"), std::string::npos) << line;
        EXPECT_NE(line.find("boom in " + at), std::string::npos) << line;
        // The stack of the line is where the engine caught it, inside the frame.
        std::string stack = log.Lines().back().stack;
        EXPECT_NE(stack.find("plat::Engine::Step"), std::string::npos) << stack;
        if (destroyCase) {
            EXPECT_EQ(e.Find("thrower"), nullptr);  // destroyed all the same
        } else {
            trace.clear();
            e.Step(0.02);  // the thrower keeps running
            EXPECT_NE(std::find(trace.begin(), trace.end(), "t.Update"), trace.end());
        }
    }
}

TEST_F(EngineFixture, AnExceptionInAPumpOrHookIsLoggedAndTheFrameGoesOn) {
    LogCapture log;
    engine.CreateObject("a")->AddComponent<Traced>("a");
    engine.AddPump([] { throw std::runtime_error("pump down"); });
    engine.AddPhysicsHook([] { throw std::runtime_error("physics down"); });
    engine.AddRenderHook([] { throw std::runtime_error("render down"); });
    engine.fixedDeltaTime = 0.5;
    engine.Step(0.0);
    engine.fixedDeltaTime = 0.02;
    log.Clear();
    trace.clear();
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnPostRender"}));
    auto errors = log.Messages(LogType::Error);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("the platform pump"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("pump down"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("the physics hook"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("the render hook"), std::string::npos) << errors[2];
}

// Thousands of wake-ups in a frame (small downloads ending one by one) share idle
// passes: passes are at least the gap apart, yet a wake-up is still taken up in the
// frame it came in.
TEST_F(EngineFixture, BurstOfWakeUpsSharesIdlePassesWithinTheFrame) {
    Application::SetTargetFrameRate(10);  // frames of 100 ms
    int passes = 0;
    engine.AddPump([] {}, Engine::PumpMessages, [&] { ++passes; });
    qeltest::IdleWaker waker(std::chrono::microseconds(20));
    auto t0 = std::chrono::steady_clock::now();
    engine.Run([&] { return Time::frameCount() < 3; });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    waker.Stop();
    Application::SetTargetFrameRate(30);
    const double gapMs = std::chrono::duration<double, std::milli>(Engine::kIdlePassGap).count();
    EXPECT_GT(passes, 0);
    EXPECT_LE(passes, int(ms / gapMs) + 3) << waker.Wakes() << " wake-ups in " << ms << " ms";
}

// A routine whose condition comes true again and again between frames (each idle pass
// moves it on) goes past it once a frame, counting the frame's own resumes: the
// routine pass, or the end-of-frame resume before the idle passes.
TEST_F(EngineFixture, AConditionEndsOnceAFrameAtMostUnderWakeUps) {
    Application::SetTargetFrameRate(10);  // frames of 100 ms, wake-ups every 2 ms
    long ticks = 0;
    engine.AddPump([] {}, Engine::PumpMessages, [&] { ++ticks; });
    std::map<long, int> resumesByFrame;
    std::vector<std::pair<long, long>> endOfFrameThenCondition;
    auto* host = engine.CreateObject("host")->AddComponent<Traced>();
    host->StartRoutine([](long* ticks, std::map<long, int>* byFrame) -> Routine {
        while (true) {
            const long seen = *ticks;
            co_await WaitUntil{[ticks, seen] { return *ticks > seen; }};
            ++(*byFrame)[Time::frameCount()];
        }
    }(&ticks, &resumesByFrame));
    host->StartRoutine([](long* ticks, std::vector<std::pair<long, long>>* frames) -> Routine {
        while (true) {
            co_await EndOfFrame{};
            const long endOfFrame = Time::frameCount(), seen = *ticks;
            co_await WaitUntil{[ticks, seen] { return *ticks > seen; }};
            frames->emplace_back(endOfFrame, Time::frameCount());
        }
    }(&ticks, &endOfFrameThenCondition));
    qeltest::IdleWaker waker(std::chrono::milliseconds(2));
    engine.Run([&] { return Time::frameCount() < 5; });
    waker.Stop();
    Application::SetTargetFrameRate(30);
    ASSERT_GT(ticks, 8) << "the idle passes ran";
    ASSERT_FALSE(resumesByFrame.empty());
    for (auto [frame, n] : resumesByFrame) EXPECT_EQ(n, 1) << "frame " << frame;
    EXPECT_EQ(resumesByFrame.begin()->first, 1) << "still taken up in the frame its condition came true";
    ASSERT_FALSE(endOfFrameThenCondition.empty());
    for (auto [endOfFrame, condition] : endOfFrameThenCondition)
        EXPECT_EQ(condition, endOfFrame + 1) << "resumed at the end of frame " << endOfFrame;
}

// Work that ends once (off-thread jobs awaited through IsDone, a routine started on its
// own) is not a condition: a routine that the frame's pass resumed goes through a chain
// of such steps within the frame, each taken up by the idle pass that finds it done.
TEST_F(EngineFixture, ARoutineGoesThroughAChainOfFinishedWorkWithinOneFrame) {
    Application::SetTargetFrameRate(4);  // frames of 250 ms; each job takes 2 ms
    struct Job {
        OffMainThread<int> result;
        bool IsDone() const { return result.ready(); }
        static Job Start() {
            return Job{OffMainThread<int>([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return 1;
            })};
        }
    };
    long resumedByFramePass = -1;
    std::vector<long> stepsAt;
    bool done = false;
    auto* host = engine.CreateObject("host")->AddComponent<Traced>();
    host->StartRoutine([](Component* host, long* first, std::vector<long>* steps, bool* d) -> Routine {
        co_await NextFrame{};
        *first = Time::frameCount();
        for (int i = 0; i < 4; ++i) {
            if (i % 2) {
                co_await host->StartRoutine([]() -> Routine {
                    Job job = Job::Start();
                    co_await job;
                }());
            } else {
                Job job = Job::Start();
                co_await job;
            }
            steps->push_back(Time::frameCount());
        }
        *d = true;
    }(host, &resumedByFramePass, &stepsAt, &done));
    engine.Run([&] { return !done && Time::frameCount() < 20; });
    Application::SetTargetFrameRate(30);
    ASSERT_TRUE(done);
    EXPECT_EQ(stepsAt, std::vector<long>(4, resumedByFramePass));
}

namespace {
struct Seen {
    std::string message;
    std::thread::id thread;
    long frame;
    std::string stack;
};

[[gnu::noinline]] void WorkerWrites(int lines) {
    for (int i = 0; i < lines; ++i) Log::Warning("w" + std::to_string(i));
    Log::Error("worker failed");
}

// In its second frame, runs a worker thread to its end; `alsoLogs` has the main thread
// write a line right after it.
struct WorkerInUpdate : Component {
    bool alsoLogs = false;
    void Update() override {
        if (Time::frameCount() != 2) return;
        std::thread worker(WorkerWrites, 5);
        worker.join();
        if (alsoLogs) Log::Info("main");
    }
};
}  // namespace

// Lines written on another thread reach the handlers on the main thread, in the order
// written, before the frame in which they were written ends.
TEST(EngineLogTest, LinesOfOtherThreadsReachTheHandlersOnTheMainThreadInOrderWithinTheFrame) {
    for (bool alsoLogs : {false, true}) {
        SCOPED_TRACE(alsoLogs ? "the main thread logs after the worker" : "only the worker logs");
        Engine engine;
        std::vector<Seen> seen;
        int id = Log::AddHandler([&](const LogLine& l) {
            seen.push_back({l.message, std::this_thread::get_id(), Time::frameCount(), l.stack});
        });
        engine.CreateObject("o")->AddComponent<WorkerInUpdate>()->alsoLogs = alsoLogs;
        engine.Step(0.02);
        engine.Step(0.02);
        Log::RemoveHandler(id);
        std::vector<std::string> expected = {"w0", "w1", "w2", "w3", "w4", "worker failed"};
        if (alsoLogs) expected.push_back("main");
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].message, expected[i]);
            EXPECT_EQ(seen[i].thread, std::this_thread::get_id()) << seen[i].message;
            EXPECT_EQ(seen[i].frame, 2) << seen[i].message;
        }
        // The error's stack is the worker's own, written where it failed.
        EXPECT_NE(seen[5].stack.find("WorkerWrites"), std::string::npos) << seen[5].stack;
    }
}

// Without an engine nothing would empty the queue: lines go to the handlers at once,
// on the writing thread.
TEST(EngineLogTest, WithoutAnEngineHandlersRunOnTheWritingThread) {
    std::thread::id handlerThread;
    int id = Log::AddHandler([&](const LogLine&) { handlerThread = std::this_thread::get_id(); });
    std::thread::id workerThread;
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        Log::Info("from the worker");
    });
    worker.join();
    Log::RemoveHandler(id);
    EXPECT_EQ(handlerThread, workerThread);
}
