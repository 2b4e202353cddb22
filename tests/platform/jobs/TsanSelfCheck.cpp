#include <gtest/gtest.h>

#include "platform/jobs/Jobs.h"

// Built for the thread-sanitizer run only (scripts/tsan.sh), which expects the race
// detector to report it: a job whose indices all write one plain int. It shows that what
// the run leaves out of its reports (the scheduler's own code) hides no race in a job.
namespace {
struct RacyJob {
    int* shared;
    void Execute(int i) const { *shared += i; }
};
}  // namespace

TEST(JobsTsanSelfCheck, ARacyJobIsReported) {
    plat::Jobs::SetInlineBudgetMicroseconds(0);
    plat::Jobs::SetMinimumGrain(16);
    int shared = 0;
    for (int round = 0; round < 50; ++round) plat::Jobs::ParallelFor(RacyJob{&shared}, 4096, 1);
    EXPECT_NE(shared, -1);
}
