#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/jobs/Jobs.h"

// Built for the thread-sanitizer run only (scripts/tsan.sh), which expects the race
// detector to report it: index 0 and one index on another thread write one plain int,
// ordered by relaxed flags only (which order nothing for the detector). It shows that
// what the run leaves out of its reports (the scheduler's own code) hides no race in a job.
namespace {
struct Flags {
    std::atomic<bool> firstWrote{false};
    std::atomic<bool> otherWrote{false};
};

bool WaitFor(const std::atomic<bool>& flag) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load(std::memory_order_relaxed))
        if (std::chrono::steady_clock::now() > until) return false;
    return true;
}

struct RacyJob {
    int* shared;
    Flags* flags;
    void Execute(int i) const {
        if (i == 0) {
            *shared += 1;
            flags->firstWrote.store(true, std::memory_order_relaxed);
            WaitFor(flags->otherWrote);  // the job must not end before the other write
            return;
        }
        // Chunk 0 is handed out first, so index 0 runs soon on some other thread.
        if (!WaitFor(flags->firstWrote)) return;
        if (!flags->otherWrote.exchange(true, std::memory_order_relaxed)) *shared += i;
    }
};
}  // namespace

TEST(JobsTsanSelfCheck, ARacyJobIsReported) {
    plat::Jobs::SetWorkerCount(4);
    plat::Jobs::SetInlineBudgetMicroseconds(0);
    plat::Jobs::SetMinimumGrain(16);
    // The detector may order the two writes through the scheduler's own locks in one
    // round; over many rounds it sees the race (the run stops at the first report).
    for (int round = 0; round < 40; ++round) {
        auto shared = std::make_unique<int>(0);
        Flags flags;
        plat::Jobs::ParallelFor(RacyJob{shared.get(), &flags}, 4096, 1);
        EXPECT_TRUE(flags.otherWrote.load()) << "no second thread wrote";
    }
}
