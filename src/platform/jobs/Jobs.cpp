#include "platform/jobs/Jobs.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat::Jobs {
namespace {
int DefaultThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}
std::atomic<int> g_grain{1024};
std::atomic<double> g_budget{20.0};
int g_threads = 0;
}  // namespace

namespace detail {
tbb::task_arena& Arena() {
    static tbb::task_arena arena(WorkerCount());
    return arena;
}
double NowMicroseconds() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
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
double InlineBudgetMicroseconds() { return g_budget.load(std::memory_order_relaxed); }
void SetInlineBudgetMicroseconds(double us) { g_budget.store(std::max(0.0, us), std::memory_order_relaxed); }

}  // namespace plat::Jobs
