#include "platform/jobs/Jobs.h"

#include <atomic>
#include <thread>

namespace plat::Jobs {
namespace {
int DefaultThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}
std::atomic<int> g_grain{1024};
int g_threads = 0;
thread_local int t_slot = -1;
thread_local bool t_inJob = false;
}  // namespace

namespace detail {
tbb::task_arena& Arena() {
    static tbb::task_arena arena(WorkerCount());
    return arena;
}
int CurrentSlot() { return t_inJob ? t_slot : -1; }
void EnterJob(int slot) {
    t_slot = slot;
    t_inJob = true;
}
void LeaveJob() {
    t_slot = -1;
    t_inJob = false;
}
bool InJob() { return t_inJob; }
}  // namespace detail

int WorkerCount() {
    if (g_threads == 0) g_threads = DefaultThreads();
    return g_threads;
}

void SetWorkerCount(int threads) {
    threads = std::max(1, threads);
    WorkerCount();
    if (threads == g_threads) return;
    g_threads = threads;
    auto& arena = detail::Arena();
    arena.terminate();
    arena.initialize(threads);
}

int MinimumGrain() { return g_grain.load(std::memory_order_relaxed); }
void SetMinimumGrain(int indices) { g_grain.store(std::max(1, indices), std::memory_order_relaxed); }

}  // namespace plat::Jobs
