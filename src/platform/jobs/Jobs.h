// jobs: parallel-for jobs on worker threads (oneTBB) and the native containers they work
// on (NativeContainers.h) with their allocators (Allocator.h). May include core only.
//
// Threads: jobs are scheduled from the main thread and completed inside the call that
// scheduled them; the calling thread works on the job too. A job's Execute(i) runs on
// any worker thread, many indices at once, so it must touch only what its indices own
// or what the containers make safe (parallel writers, shared cells).
#pragma once
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#define QEL_JOBS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEL_JOBS_TSAN 1
#endif
#endif

#ifdef QEL_JOBS_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace plat::Jobs {

// Threads that run a job, the calling thread included; the machine's cores by default.
int WorkerCount();
// Changes the thread count; only between jobs (tests and benchmarks use it).
void SetWorkerCount(int threads);

// Indices that one worker takes at least: a caller's batch size is raised to this, so a
// job of small steps costs a few chunks, never a task per index.
int MinimumGrain();
void SetMinimumGrain(int indices);

// The calling thread runs the first chunk itself and times it; when the rest would take
// less than this budget on one thread, it finishes the job alone: waking workers costs
// more than such a job. 0 always hands the rest to the workers (tests use it).
double InlineBudgetMicroseconds();
void SetInlineBudgetMicroseconds(double us);

namespace detail {
tbb::task_arena& Arena();
inline thread_local int t_slot = -1;
inline thread_local bool t_inJob = false;
// The worker's slot in the job's thread team while it runs a job, else -1.
inline int CurrentSlot() { return t_inJob ? t_slot : -1; }
inline void EnterJob(int slot) {
    t_slot = slot;
    t_inJob = true;
}
inline void LeaveJob() {
    t_slot = -1;
    t_inJob = false;
}
inline bool InJob() { return t_inJob; }
}  // namespace detail

// Runs job.Execute(i) for every i in [0, length) and returns when all have run.
// `batchSize` is the least number of indices a worker takes in one go (1 lets the
// scheduler choose). Execute is const: a job's own fields are shared by all workers.
namespace detail {
double NowMicroseconds();
// Runs [begin, end) on the calling thread as a job's worker.
template <class Job>
void RunInline(const Job& job, int begin, int end) {
    const bool outer = !InJob();
    if (outer) EnterJob(0);
    for (int i = begin; i < end; ++i) job.Execute(i);
    if (outer) LeaveJob();
}
}  // namespace detail

template <class Job>
void ParallelFor(const Job& job, int length, int batchSize = 1) {
    if (length <= 0) return;
    const int grain = std::max({batchSize, MinimumGrain(), 1});
    if (length <= grain || detail::InJob() || WorkerCount() == 1) {
        detail::RunInline(job, 0, length);
        return;
    }
    int begin = 0;
    if (const double budget = InlineBudgetMicroseconds(); budget > 0) {
        const double t0 = detail::NowMicroseconds();
        detail::RunInline(job, 0, grain);
        const double perIndex = (detail::NowMicroseconds() - t0) / grain;
        begin = grain;
        if (perIndex * (length - begin) < budget) {
            detail::RunInline(job, begin, length);
            return;
        }
    }
#ifdef QEL_JOBS_TSAN
    // The worker pool's hand-over is invisible to the race detector (the library is not
    // built with it); say what it guarantees: the caller's writes before the job are seen
    // by every index, every index's writes are seen by the caller after it.
    char start = 0, done = 0;
    __tsan_release(&start);
#endif
    detail::Arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<int>(begin, length, size_t(grain)), [&](const tbb::blocked_range<int>& r) {
#ifdef QEL_JOBS_TSAN
            __tsan_acquire(&start);
#endif
            const bool outer = !detail::InJob();
            if (outer) detail::EnterJob(tbb::this_task_arena::current_thread_index());
            for (int i = r.begin(); i != r.end(); ++i) job.Execute(i);
            if (outer) detail::LeaveJob();
#ifdef QEL_JOBS_TSAN
            __tsan_release(&done);
#endif
        });
    });
#ifdef QEL_JOBS_TSAN
    __tsan_acquire(&done);
#endif
}

// The same for a callable taking the index.
template <class F>
void ParallelForEach(int length, int batchSize, const F& body) {
    struct Wrap {
        const F& f;
        void Execute(int i) const { f(i); }
    };
    ParallelFor(Wrap{body}, length, batchSize);
}

}  // namespace plat::Jobs
