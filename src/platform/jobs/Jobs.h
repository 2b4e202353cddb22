// jobs: parallel-for jobs on worker threads (oneTBB) and the native containers they work
// on (NativeContainers.h) with their allocators (Allocator.h). May include core only.
//
// Threads: jobs are scheduled from the main thread and completed inside the call that
// scheduled them; the calling thread works on the job too. A job's Execute(i) runs on
// any worker thread, many indices at once, so it must touch only what its indices own
// or what the containers make safe (parallel writers, shared cells).
//
//   plat::NativeArray<float> values(count, plat::Allocator::TempJob);
//   plat::Jobs::ParallelForEach(count, 64, [&](int i) { values[i] = Work(i); });
//   // returns when every index has run; values is safe to read here
#pragma once
#include <algorithm>
#include <atomic>

namespace plat::Jobs {

// Threads that run a job, the calling thread included; the machine's cores by default.
int WorkerCount();
// Changes the thread count; only between jobs (tests and benchmarks use it).
void SetWorkerCount(int threads);

// Indices that one worker takes at least: a caller's batch size is raised to this, so a
// job of small steps costs a few chunks, never a task per index.
int MinimumGrain();
void SetMinimumGrain(int indices);

// The calling thread runs a job chunk by chunk until it has spent this long on it; only
// then does it hand what is left to the workers: waking them costs more than a shorter
// job. 0 hands every job longer than a chunk to the workers at once (tests use it).
double InlineBudgetMicroseconds();
void SetInlineBudgetMicroseconds(double us);

namespace detail {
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

namespace detail {
double NowMicroseconds();
// Runs [begin, end) on the calling thread as a job's worker.
template <class Job>
void RunInline(const Job& job, int begin, int end) {
    const bool outer = !InJob();
    if (outer) EnterJob(0);
    if constexpr (requires { job.ExecuteRange(begin, end); })
        job.ExecuteRange(begin, end);
    else
        for (int i = begin; i < end; ++i) job.Execute(i);
    if (outer) LeaveJob();
}
// One job on the worker threads: they take chunks of `grain` indices from `next` until
// none is left.
struct ParallelRun {
    const void* job = nullptr;
    void (*range)(const void* job, int begin, int end) = nullptr;
    std::atomic<int> next{0};
    int length = 0;
    int grain = 1;
    std::atomic<int> finished{0};
};
// Runs `run` on the calling thread and the workers and returns when every index ran.
void RunOnWorkers(ParallelRun& run);
}  // namespace detail

// Runs job.Execute(i) for every i in [0, length) and returns when all have run.
// `batchSize` is the least number of indices a worker takes in one go (1 lets the
// scheduler choose). Execute is const: a job's own fields are shared by all workers.
// A job may also offer ExecuteRange(begin, end), doing what Execute does for each index
// of the range in order (cheaper where neighbouring indices share work); each chunk is
// then handed to it whole.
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
        // Chunk by chunk on the caller until the budget is spent; only what is left then
        // goes to the workers. Judging by time spent (not by a first sample) copes with
        // jobs whose cheap indices come first.
        const double t0 = detail::NowMicroseconds();
        while (begin < length) {
            const int end = std::min(length, begin + grain);
            detail::RunInline(job, begin, end);
            begin = end;
            if (detail::NowMicroseconds() - t0 >= budget) break;
        }
        if (length - begin <= grain) {
            detail::RunInline(job, begin, length);
            return;
        }
    }
    detail::ParallelRun run;
    run.job = &job;
    run.range = [](const void* j, int b, int e) { detail::RunInline(*static_cast<const Job*>(j), b, e); };
    run.next.store(begin, std::memory_order_relaxed);
    run.length = length;
    run.grain = grain;
    detail::RunOnWorkers(run);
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
