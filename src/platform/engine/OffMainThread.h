// engine: work run on a thread of its own whose end wakes the real-time loop's idle
// wait (Engine::WakeIdle), so that the frame in progress takes the result up.
#pragma once
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "platform/engine/Engine.h"

namespace plat {

namespace detail {
// Work state of the caller that starts off-thread work (set around an operation's
// callbacks): 0 none, 1 out, 2 in. Lets an idle pass tell finished work from none.
enum : int { kWorkNone = 0, kWorkOut = 1, kWorkIn = 2 };
inline std::shared_ptr<std::atomic<int>>& CurrentWorkState() {
    static thread_local std::shared_ptr<std::atomic<int>> state;
    return state;
}
}  // namespace detail

// The result is ready before the wake-up is sent. Destroying or replacing a running
// one waits for its work to end, as a std::async future does.
template <class R>
class OffMainThread {
public:
    OffMainThread() = default;
    template <class F>
    explicit OffMainThread(F work) {
        auto promise = std::make_shared<std::promise<R>>();
        _result = promise->get_future();
        auto state = detail::CurrentWorkState();
        if (state) {
            int none = detail::kWorkNone;
            state->compare_exchange_strong(none, detail::kWorkOut);
        }
        _thread = std::async(std::launch::async, [promise, state, work = std::move(work)]() mutable {
            try {
                promise->set_value(work());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
            if (state) state->store(detail::kWorkIn);
            Engine::WakeIdle();
        });
    }

    // True from the start until the result has been taken.
    bool valid() const { return _result.valid(); }
    bool ready() const { return valid() && _result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    R get() { return _result.get(); }

private:
    std::future<R> _result;
    std::future<void> _thread;  // destroyed first: waits for the work
};

}  // namespace plat
