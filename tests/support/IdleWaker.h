#pragma once
// tests/support: a thread that wakes the real-time loop's idle wait at a fixed period, as
// finished downloads do, until stopped (at the latest when it goes out of scope).
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/engine/Engine.h"

namespace qeltest {

class IdleWaker {
public:
    explicit IdleWaker(std::chrono::microseconds period)
        : _thread([this, period] {
              while (!_stop) {
                  plat::Engine::WakeIdle();
                  ++_wakes;
                  std::this_thread::sleep_for(period);
              }
          }) {}
    ~IdleWaker() { Stop(); }
    IdleWaker(const IdleWaker&) = delete;
    IdleWaker& operator=(const IdleWaker&) = delete;

    void Stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    int Wakes() const { return _wakes; }

private:
    std::atomic<bool> _stop{false};
    std::atomic<int> _wakes{0};
    std::thread _thread;  // last: starts once the flags exist
};

}  // namespace qeltest
