/*
 * Two polling loops over the steady clock, one running engine frames between checks and the other
 * only sleeping, so a change of the system time cannot shorten or stretch a wait.
 */
#include "support/StepUntil.h"

#include <thread>

#include "platform/engine/Engine.h"

namespace qeltest {

using Clock = std::chrono::steady_clock;

bool StepUntil(plat::Engine& engine, const std::function<bool()>& done, Pace pace) {
    const auto end = Clock::now() + pace.limit;
    while (!done()) {
        // With a zero limit `done` is still asked twice and no frame runs.
        if (Clock::now() >= end) return done();
        engine.Step(pace.frameSeconds);
        if (pace.pause.count() > 0) std::this_thread::sleep_for(pace.pause);
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace qeltest
