// One frame of many components, and many waiting step routines resumed in one frame.
#include <benchmark/benchmark.h>

#include "platform/engine/Engine.h"

using namespace plat;

namespace {
// Both benchmarks fill an Engine first, take one untimed step, then time steps of 1/60 s. Items
// are iterations times the component or routine count, so the rate reads per Update or per resume.
struct Counter : Component {
    long n = 0;
    void Update() override { ++n; }
};
struct Host : Component {};

void FrameOfComponents(benchmark::State& state) {
    Engine engine;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) engine.CreateObject("o")->AddComponent<Counter>();
    engine.Step(0.0);
    for (auto _ : state) engine.Step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(FrameOfComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);

Routine EveryFrame(long& n) {
    for (;;) {
        // Suspends before the first increment, so each later resume adds one and waits again; n is
        // held by reference and must outlive the stepping.
        co_await NextFrame{};
        ++n;
    }
}

void ResumeWaitingRoutines(benchmark::State& state) {
    Engine engine;
    auto* host = engine.CreateObject("host")->AddComponent<Host>();
    const int count = static_cast<int>(state.range(0));
    long n = 0;
    for (int i = 0; i < count; ++i) host->StartRoutine(EveryFrame(n));
    engine.Step(0.0);
    for (auto _ : state) engine.Step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * count);
    // Keeps the shared count observable, so the increments cannot be optimised away.
    benchmark::DoNotOptimize(n);
}
BENCHMARK(ResumeWaitingRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
