#pragma once
// Waiting in tests, bounded by wall-clock time. A bound by frame or loop count is
// flaky: time-outs and transfers run on real time, and a frame costs far less in a
// release build than in a debug one, so the same count ends before the wait is over.
//
//   ASSERT_TRUE(qeltest::StepUntil(engine, [&] { return op->IsDone(); }, {.frameSeconds = 0.001}));
//   ASSERT_TRUE(qeltest::WaitUntil([] { return WebRequests::ActiveCount() == 0; }));
//
// Both run on the calling (main) thread and return as soon as `done` holds; `done`
// is asked once more at the end, so a wait that ends with it true still succeeds.
#include <chrono>
#include <functional>

namespace plat {
class Engine;
}

namespace qeltest {

struct Pace {
    double frameSeconds = 1.0 / 30;                       // engine time a frame
    std::chrono::microseconds pause{0};                   // real time between frames, for I/O threads
    std::chrono::milliseconds limit{std::chrono::seconds(60)};  // wall clock, then false
};

// Steps `engine` frame by frame until `done` holds (true) or `pace.limit` of real
// time has passed (false).
bool StepUntil(plat::Engine& engine, const std::function<bool()>& done, Pace pace = {});

// Polls `done` every `every` without stepping any engine (state that other threads
// or processes change) until it holds (true) or `limit` has passed (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

}  // namespace qeltest
