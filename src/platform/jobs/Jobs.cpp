#include "platform/jobs/Jobs.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace plat::Jobs {
namespace {
int DefaultThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}
std::atomic<int> g_grain{1024};
// Waking sleeping workers and waiting for the last of them costs tens of microseconds
// (more on a busy machine): a job shorter than this on one thread is not worth it.
std::atomic<double> g_budget{100.0};
int g_threads = 0;

tbb::task_arena& Arena() {
    static tbb::task_arena arena(WorkerCount());
    return arena;
}

// The job that the workers run now. Handed over through an atomic (not through the
// scheduler's task memory), so that everything the caller wrote before the job is seen
// by every worker, also by the race detector: the scheduler's library is not built with
// it and its own hand-over is invisible to it.
std::atomic<detail::ParallelRun*> g_run{nullptr};
std::mutex g_runLock;  // one job on the workers at a time

void WorkOnCurrentRun() {
    detail::ParallelRun* run = g_run.load(std::memory_order_acquire);
    if (!run) return;
    const bool outer = !detail::InJob();
    if (outer) detail::EnterJob(tbb::this_task_arena::current_thread_index());
    for (int b = run->next.fetch_add(run->grain, std::memory_order_relaxed); b < run->length;
         b = run->next.fetch_add(run->grain, std::memory_order_relaxed))
        run->range(run->job, b, std::min(run->length, b + run->grain));
    if (outer) detail::LeaveJob();
    run->finished.fetch_add(1, std::memory_order_release);  // the caller's acquire sees our writes
}
}  // namespace

namespace detail {
void RunOnWorkers(ParallelRun& run) {
    std::lock_guard lock(g_runLock);
    const int chunks = (run.length - run.next.load(std::memory_order_relaxed) + run.grain - 1) / run.grain;
    const int tickets = std::max(1, std::min(chunks, WorkerCount()));
    g_run.store(&run, std::memory_order_release);
    // One ticket per helping thread; a worker that starts late (or shares its core)
    // simply finds fewer chunks left.
    Arena().execute([tickets] {
        tbb::parallel_for(tbb::blocked_range<int>(0, tickets, 1),
                          [](const tbb::blocked_range<int>&) { WorkOnCurrentRun(); }, tbb::simple_partitioner());
    });
    (void)run.finished.load(std::memory_order_acquire);
    g_run.store(nullptr, std::memory_order_relaxed);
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
    auto& arena = Arena();
    arena.terminate();
    arena.initialize(threads);
}

int MinimumGrain() { return g_grain.load(std::memory_order_relaxed); }
void SetMinimumGrain(int indices) { g_grain.store(std::max(1, indices), std::memory_order_relaxed); }
double InlineBudgetMicroseconds() { return g_budget.load(std::memory_order_relaxed); }
void SetInlineBudgetMicroseconds(double us) { g_budget.store(std::max(0.0, us), std::memory_order_relaxed); }

}  // namespace plat::Jobs
