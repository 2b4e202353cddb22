/*
 * Checks that the job system runs each index once and spreads large jobs over threads, and that
 * the native containers hold up under growth, concurrent use and misuse. The parallel calls return
 * after the whole job is done, so the tests read results with plain code right afterwards.
 * Containers are handles: the copies captured by jobs refer to the same memory, and one Dispose
 * ends it for all of them. Worker count, minimum grain and inline budget are process-wide, so the
 * fixture puts them back after each test. The death tests at the end use no fixture and are built
 * only when the container checks are enabled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/jobs/Jobs.h"
#include "platform/jobs/NativeContainers.h"

using namespace plat;

namespace {

// Hands every job past its first chunk to the workers (however little work it is), and
// restores the job system's settings afterwards.
class JobsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        grain = Jobs::MinimumGrain();
        budget = Jobs::InlineBudgetMicroseconds();
        Jobs::SetInlineBudgetMicroseconds(0);
    }
    void TearDown() override {
        // SetUp saves no worker count, so this returns to the machine's thread count instead of a
        // remembered value.
        Jobs::SetWorkerCount(int(std::thread::hardware_concurrency()));
        Jobs::SetMinimumGrain(grain);
        Jobs::SetInlineBudgetMicroseconds(budget);
    }
    int grain = 0;
    double budget = 0;
};

struct CountJob {
    NativeArray<int> hits;
    // The add is atomic so that an index handed to two threads shows up as 2 instead of being lost
    // in a race. Relaxed order is enough, as the counts are read after the job has ended.
    void Execute(int i) const { std::atomic_ref<int>(hits[i]).fetch_add(1, std::memory_order_relaxed); }
};
// Counts through whole ranges; Execute alone must never be called for it.
struct RangeCountJob {
    NativeArray<int> hits;
    // Adds 1000 so that a single stray call spoils the expected count of 1 at index 0.
    void Execute(int) const { std::atomic_ref<int>(hits[0]).fetch_add(1000, std::memory_order_relaxed); }
    // The range is half open: e belongs to the next chunk.
    void ExecuteRange(int b, int e) const {
        for (int i = b; i < e; ++i) std::atomic_ref<int>(hits[i]).fetch_add(1, std::memory_order_relaxed);
    }
};

}  // namespace

TEST_F(JobsFixture, ParallelForRunsEveryIndexExactlyOnce) {
    struct Case {
        int workers, grain, batch, length;
    };
    // The lengths sit around the grain of 64 (none, one, one less, equal, one more). Other rows
    // cover a single worker, a grain of 1, a batch larger than the grain, and a last chunk that is
    // not full.
    const Case cases[] = {
        {4, 64, 1, 0},   {4, 64, 1, 1},    {4, 64, 1, 63},    {4, 64, 1, 64},   {4, 64, 1, 65},
        {4, 64, 1, 100000}, {1, 64, 1, 5000}, {4, 1, 1, 5000}, {4, 64, 1000, 5000}, {8, 16, 1, 777},
    };
    for (const Case& c : cases) {
        Jobs::SetWorkerCount(c.workers);
        Jobs::SetMinimumGrain(c.grain);
        CountJob job{NativeArray<int>(c.length, Allocator::TempJob)};
        Jobs::ParallelFor(job, c.length, c.batch);
        RangeCountJob ranges{NativeArray<int>(c.length, Allocator::TempJob)};
        Jobs::ParallelFor(ranges, c.length, c.batch);
        // Mismatches are summed so that a broken run reports one failure per job and not one per
        // index.
        int wrong = 0, wrongRanges = 0;
        for (int i = 0; i < c.length; ++i) {
            wrong += job.hits[i] != 1;
            wrongRanges += ranges.hits[i] != 1;
        }
        EXPECT_EQ(wrong, 0) << "workers " << c.workers << " grain " << c.grain << " length " << c.length;
        EXPECT_EQ(wrongRanges, 0) << "workers " << c.workers << " grain " << c.grain << " length " << c.length;
        job.hits.Dispose();
        ranges.hits.Dispose();
    }
}

TEST_F(JobsFixture, AJobOfOneChunkRunsOnTheCallerAndALargeOneOnSeveralThreads) {
    Jobs::SetWorkerCount(4);
    Jobs::SetMinimumGrain(32);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    // 32 indices at a grain of 32 make exactly one chunk, so nothing is left to hand out.
    Jobs::ParallelForEach(32, 1, [&](int) { elsewhere += std::this_thread::get_id() != caller; });
    EXPECT_EQ(elsewhere.load(), 0);
    // A job that ends before the caller has spent the inline budget stays on the caller.
    Jobs::SetInlineBudgetMicroseconds(1e9);
    Jobs::ParallelForEach(32 * 64, 1, [&](int) { elsewhere += std::this_thread::get_id() != caller; });
    EXPECT_EQ(elsewhere.load(), 0);
    Jobs::SetInlineBudgetMicroseconds(0);

    // Index 0 waits (bounded) until some other thread has run an index: only a job that
    // really spreads over workers lets it go on before the time-out.
    std::atomic<bool> otherRan{false};
    std::atomic<bool> sawOther{false};
    Jobs::ParallelForEach(32 * 64, 1, [&](int i) {
        if (std::this_thread::get_id() != caller) otherRan = true;
        if (i == 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!otherRan && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            // Stored from inside index 0, so it is true only if another thread ran an index before
            // index 0 finished.
            sawOther = otherRan.load();
        }
    });
    EXPECT_TRUE(sawOther.load());
}

TEST_F(JobsFixture, ContainersShareMemoryAcrossCopiesAndReportFreedCopies) {
    NativeArray<int> a(5, Allocator::Persistent);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0) << "zero-filled";
    NativeArray<int> copy = a;
    // Writes through the copy must show in the original, since both refer to the same block.
    copy[2] = 7;
    EXPECT_EQ(a[2], 7);
    EXPECT_TRUE(copy.IsCreated());
    a.Dispose();
    EXPECT_FALSE(a.IsCreated());
    EXPECT_FALSE(copy.IsCreated()) << "a copy knows its memory is gone";
    EXPECT_FALSE(NativeArray<int>().IsCreated());
}

TEST_F(JobsFixture, HashMapGrowsKeepsEveryEntryAndOverwrites) {
    // Room for 4 entries is requested and 3605 go in, so the table has to grow while it holds live
    // entries.
    NativeHashMap<int, int> m(4, Allocator::Persistent);
    const int before = m.Capacity();
    // Pixel keys of a box, negative and extreme keys.
    std::vector<int> keys;
    for (int y = 200; y < 260; ++y)
        for (int x = 100; x < 160; ++x) keys.push_back(x + y * 64000);
    // Ordinary-looking sentinels and the limits of int must work as keys; reserving one of them to
    // mark an empty slot would break this.
    keys.insert(keys.end(), {0, -1, -64000, INT32_MIN, INT32_MAX});
    for (size_t i = 0; i < keys.size(); ++i) m.Set(keys[i], int(i));
    EXPECT_GT(m.Capacity(), before);
    EXPECT_EQ(m.Count(), int(keys.size()));
    int wrong = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Stored values run from 0 to 3604, so -5 cannot be mistaken for one.
        int v = -5;
        wrong += !m.TryGetValue(keys[i], v) || v != int(i);
    }
    EXPECT_EQ(wrong, 0);
    int v = 0;
    // The smallest box key is 100 + 200 * 64000 = 12800100, so 12345 is certainly absent.
    EXPECT_FALSE(m.TryGetValue(12345, v));
    // Set replaces the value of an existing key without raising the count, while TryAdd refuses
    // the key and leaves its value alone.
    m.Set(0, 99);
    EXPECT_TRUE(m.TryGetValue(0, v));
    EXPECT_EQ(v, 99);
    EXPECT_FALSE(m.TryAdd(0, 1));
    EXPECT_EQ(m.Count(), int(keys.size()));
    EXPECT_TRUE(m.TryAdd(12345, 1));

    // Lookups from every worker at once.
    Jobs::SetMinimumGrain(16);
    std::atomic<int> misses{0};
    // Leaves out the last five keys: key 0 is among them, and its value is now 99 instead of its
    // index 3600.
    Jobs::ParallelForEach(int(keys.size()) - 5, 1, [&](int i) {
        int got = -1;
        if (!m.TryGetValue(keys[size_t(i)], got) || got != i) ++misses;
    });
    EXPECT_EQ(misses.load(), 0);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_FALSE(m.ContainsKey(keys[3]));
    m.Dispose();
}

TEST_F(JobsFixture, QueueIsFirstInFirstOutOnTheMainThread) {
    NativeQueue<int> q(Allocator::TempJob);
    const int n = 5000;  // several blocks
    for (int i = 0; i < n; ++i) q.Enqueue(i);
    EXPECT_EQ(q.Count(), n);
    // Copies the contents without consuming them; the loop below still dequeues all 5000 values.
    auto arr = q.ToArray(Allocator::TempJob);
    ASSERT_EQ(arr.Length(), n);
    int wrong = 0;
    for (int i = 0; i < n; ++i) wrong += arr[i] != i;
    EXPECT_EQ(wrong, 0);
    arr.Dispose();
    for (int i = 0; i < n; ++i) {
        int v = -1;
        ASSERT_TRUE(q.TryDequeue(v));
        wrong += v != i;
    }
    EXPECT_EQ(wrong, 0);
    int v;
    EXPECT_FALSE(q.TryDequeue(v));
    EXPECT_TRUE(q.IsEmpty());
    q.Dispose();
}

TEST_F(JobsFixture, ParallelWriterTakesConcurrentAppendsFromWorkersAndPlainThreads) {
    struct Case {
        int workers, length;
        bool plainThreads;
    };
    for (const Case c : {Case{4, 100000, false}, Case{8, 30000, false}, Case{4, 40000, true}}) {
        Jobs::SetWorkerCount(c.workers);
        Jobs::SetMinimumGrain(64);
        NativeQueue<int> q(Allocator::TempJob);
        // The writer is a small handle that the lambdas capture by value; its copies append to the
        // same queue.
        auto w = q.AsParallelWriter();
        if (c.plainThreads) {
            std::vector<std::thread> ts;
            for (int t = 0; t < 4; ++t)
                ts.emplace_back([w, t, &c] {
                    // Thread t takes t, t + 4, t + 8 and so on, so the four threads together
                    // append each value exactly once.
                    for (int i = t; i < c.length; i += 4) w.Enqueue(i);
                });
            // All writers must have finished before the queue is counted and drained on this
            // thread.
            for (auto& t : ts) t.join();
        } else {
            Jobs::ParallelForEach(c.length, 1, [w](int i) { w.Enqueue(i); });
        }
        ASSERT_EQ(q.Count(), c.length);
        std::vector<char> seen(size_t(c.length), 0);
        int v, dupes = 0;
        while (q.TryDequeue(v)) dupes += seen[size_t(v)]++ != 0;
        EXPECT_EQ(dupes, 0);
        // Together with zero duplicates, this shows that no value was lost.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.length);
        q.Dispose();
    }
}

TEST_F(JobsFixture, SharedCellTakesSetsFromEveryWorker) {
    Jobs::SetMinimumGrain(8);
    NativeReference<bool> flag(Allocator::TempJob, false);
    Jobs::ParallelForEach(10000, 1, [flag](int i) {
        // 104 indices from 0 to 9991 match, spread over many chunks, so several threads may set
        // the one cell.
        if (i % 97 == 0) flag.SetValue(true);
    });
    EXPECT_TRUE(flag.Value());
    flag.Dispose();
}

TEST_F(JobsFixture, TemporaryMemoryIsReusedOnceWarmAndNothingLeaks) {
    Jobs::SetWorkerCount(4);
    auto oneCall = [] {
        NativeQueue<int> q(Allocator::TempJob);
        auto w = q.AsParallelWriter();
        Jobs::ParallelForEach(20000, 1, [w](int i) { w.Enqueue(i); });
        auto arr = q.ToArray(Allocator::TempJob);
        NativeReference<bool> flag(Allocator::TempJob);
        flag.Dispose();
        arr.Dispose();
        q.Dispose();
    };
    // Taken as a baseline rather than assumed to be zero, since blocks allocated earlier in the
    // process count too.
    const long live = NativeMemory::LiveBlocks(Allocator::TempJob);
    for (int i = 0; i < 3; ++i) oneCall();  // warm: as many blocks as any worker split needs
    // Read after the warm-up, so the later comparison covers just the growth in the 20 repeated
    // calls.
    const long heap = NativeMemory::HeapAllocations(Allocator::TempJob);
    for (int i = 0; i < 20; ++i) oneCall();
    EXPECT_EQ(NativeMemory::LiveBlocks(Allocator::TempJob), live);
    // The split over the 4 workers differs between calls: a call may need one block more
    // than any before it (at most 20000 / 4092 + 4 blocks are alive at once), so the pool
    // can grow a little, never by one block per call.
    EXPECT_LE(NativeMemory::HeapAllocations(Allocator::TempJob) - heap, 9);
}

#if QEL_JOBS_CHECKS
using IntMap = NativeHashMap<int, int>;
TEST(JobsDeathTest, MisusedContainersStopWithAMessage) {
    // This style starts the test program afresh for each death check, which matters because worker
    // threads may already exist and a plain fork would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NativeArray<int> a(3, Allocator::TempJob);
            NativeArray<int> copy = a;
            a.Dispose();
            copy[0] = 1;
        },
        "NativeArray used after it was freed");
    EXPECT_DEATH(
        {
            NativeArray<int> a(3, Allocator::TempJob);
            a.Dispose();
            a.Dispose();
        },
        "NativeArray freed twice");
    // IntMap hides the comma between the template arguments, which the macro would otherwise take
    // as an argument separator.
    EXPECT_DEATH(
        {
            IntMap m(3, Allocator::Persistent);
            auto copy = m;
            m.Dispose();
            copy.Dispose();
        },
        "NativeHashMap freed twice");
    // A writer does not keep the queue's memory alive, so using it after Dispose must stop the
    // program.
    EXPECT_DEATH(
        {
            NativeQueue<int> q(Allocator::TempJob);
            auto w = q.AsParallelWriter();
            q.Dispose();
            w.Enqueue(1);
        },
        "NativeQueue used after it was freed");
    // The message names the valid range: length 3 allows 0 to 2.
    EXPECT_DEATH(
        {
            NativeArray<int> a(3, Allocator::TempJob);
            a[3] = 1;
        },
        "NativeArray index 3 is outside 0..2");
    EXPECT_DEATH(
        {
            NativeReference<int> r;
            r.Dispose();
        },
        "NativeReference freed but it was never created");
}
#endif
