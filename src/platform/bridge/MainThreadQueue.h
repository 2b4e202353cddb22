#pragma once
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class Engine;

// Hands work from any thread to the main thread: Post() may be called from any
// thread; the posted calls run, in posting order, in the engine's platform pump
// (the first phase of a frame). `before` runs first in each pump, on the main
// thread (simulators count their frames there). The queue must not outlive its engine.
class MainThreadQueue {
public:
    explicit MainThreadQueue(Engine& engine, std::function<void()> before = {});
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    void Post(std::function<void()> fn);
    size_t Pending() const;
    // Runs what is queued now (also called by the pump).
    void Drain();
    bool OnMainThread() const { return std::this_thread::get_id() == _mainThread; }

private:
    Engine& _engine;
    int _pumpId = 0;
    std::function<void()> _before;
    std::thread::id _mainThread;
    mutable std::mutex _mutex;
    std::vector<std::function<void()>> _queue;
};

}  // namespace plat
