/*
 * Adds a pump to the engine that runs `before` and then the queued functions, and removes it on
 * destruction.
 */
#include "platform/bridge/MainThreadQueue.h"

#include "platform/engine/Engine.h"

namespace plat {

// Construct it on the main thread: OnMainThread compares with the thread noted here.
MainThreadQueue::MainThreadQueue(Engine& engine, std::function<void()> before)
    : _engine(engine), _before(std::move(before)), _mainThread(std::this_thread::get_id()) {
    _pumpId = _engine.AddPump([this] {
        if (_before) _before();
        Drain();
    });
}

MainThreadQueue::~MainThreadQueue() { _engine.RemovePump(_pumpId); }

void MainThreadQueue::Post(std::function<void()> fn) {
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(fn));
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

void MainThreadQueue::Drain() {
    std::vector<std::function<void()>> now;
    {
        std::lock_guard lock(_mutex);
        // Emptied by a swap so that the functions run unlocked; one that calls Post would
        // otherwise deadlock.
        now.swap(_queue);
    }
    // What these calls post goes to the next pump.
    for (auto& fn : now) fn();
}

}  // namespace plat
