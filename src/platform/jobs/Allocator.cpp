/*
 * Serves aligned memory blocks and keeps the versioned records that tell whether a container is
 * still alive. Persistent requests go to the heap each time, while TempJob requests are rounded up
 * to a power-of-two class and reuse a block from that class's free list before asking the heap.
 * Freeing must name the same allocator and size, since both decide where the block goes. The
 * records sit in a table with its own lock, separate from the pool's.
 */
#include "platform/jobs/Allocator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
namespace {

constexpr size_t kAlign = 64;
constexpr int kMinClass = 6;   // 64 bytes
constexpr int kMaxClass = 31;  // 2 GiB; larger requests go straight to the heap

// Picks the smallest class whose size holds the request: 0 to 64 bytes give class 6, 65 bytes give
// 7 (128 bytes), and anything above 2 GiB gives -1.
int ClassOf(size_t bytes) {
    int c = kMinClass;
    while (c < kMaxClass && (size_t(1) << c) < bytes) ++c;
    return (size_t(1) << c) >= bytes ? c : -1;
}

void* HeapAlloc(size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128, and
    // zero becomes 64.
    size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    void* p = std::aligned_alloc(kAlign, rounded ? rounded : kAlign);
    if (!p) {
        std::fprintf(stderr, "jobs: out of memory allocating %zu bytes\n", bytes);
        std::abort();
    }
    return p;
}

// The link sits in the first bytes of the freed block itself, so the free lists need no memory of
// their own.
struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::mutex m;
    std::array<FreeBlock*, kMaxClass + 1> free{};
    std::atomic<long> heapAllocs{0};
    std::atomic<long> live{0};
};
Pool& TempPool() {
    static Pool p;
    return p;
}
std::atomic<long> g_persistentHeap{0};
std::atomic<long> g_persistentLive{0};

// Safety records: chunks of versioned slots that never move once made, so a check
// reads a slot without a lock.
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1024;
struct SafetyTable {
    std::mutex m;
    std::array<std::unique_ptr<std::atomic<uint32_t>[]>, kMaxChunks> chunks{};
    uint32_t chunkCount = 0;
    std::vector<uint32_t> freeSlots;
    // High bits pick the chunk, low bits the record in it: slot 5000 is chunk 1, index 904.
    std::atomic<uint32_t>& At(uint32_t slot) { return chunks[slot >> kChunkBits][slot & (kChunkSize - 1)]; }
};
SafetyTable& Table() {
    static SafetyTable t;
    return t;
}

}  // namespace

namespace NativeMemory {

void* Alloc(Allocator a, size_t bytes) {
    if (a == Allocator::Persistent) {
        g_persistentHeap.fetch_add(1, std::memory_order_relaxed);
        g_persistentLive.fetch_add(1, std::memory_order_relaxed);
        return HeapAlloc(bytes);
    }
    Pool& pool = TempPool();
    pool.live.fetch_add(1, std::memory_order_relaxed);
    int c = ClassOf(bytes);
    if (c < 0) {
        pool.heapAllocs.fetch_add(1, std::memory_order_relaxed);
        return HeapAlloc(bytes);
    }
    {
        std::lock_guard lock(pool.m);
        if (FreeBlock* b = pool.free[size_t(c)]) {
            pool.free[size_t(c)] = b->next;
            return b;
        }
    }
    pool.heapAllocs.fetch_add(1, std::memory_order_relaxed);
    // Takes the whole class size, not just the bytes asked for, because the block may later serve
    // a bigger request of its class: one made for 100 bytes can be reused for 128.
    return HeapAlloc(size_t(1) << c);
}

void Free(Allocator a, void* p, size_t bytes) {
    if (!p) return;
    if (a == Allocator::Persistent) {
        g_persistentLive.fetch_sub(1, std::memory_order_relaxed);
        std::free(p);
        return;
    }
    Pool& pool = TempPool();
    pool.live.fetch_sub(1, std::memory_order_relaxed);
    int c = ClassOf(bytes);
    if (c < 0) {
        std::free(p);
        return;
    }
#if QEL_JOBS_CHECKS
    // A raw pointer kept past the free reads garbage, not plausible old values.
    std::memset(p, 0xDD, std::min(bytes, size_t(1) << 16));
#endif
    auto* b = static_cast<FreeBlock*>(p);
    std::lock_guard lock(pool.m);
    b->next = pool.free[size_t(c)];
    pool.free[size_t(c)] = b;
}

long HeapAllocations(Allocator a) {
    return a == Allocator::Persistent ? g_persistentHeap.load() : TempPool().heapAllocs.load();
}

long LiveBlocks(Allocator a) { return a == Allocator::Persistent ? g_persistentLive.load() : TempPool().live.load(); }

void TrimTempPool() {
    Pool& pool = TempPool();
    std::lock_guard lock(pool.m);
    for (auto& head : pool.free) {
        while (head) {
            FreeBlock* next = head->next;
            std::free(head);
            head = next;
        }
    }
}

}  // namespace NativeMemory

namespace Safety {

SafetyHandle Acquire() {
    SafetyTable& t = Table();
    std::lock_guard lock(t.m);
    if (t.freeSlots.empty()) {
        if (t.chunkCount == kMaxChunks) Fault("native container", "more than 4 million containers are alive at once");
        // One chunk of records, made once and kept for the life of the process.
        t.chunks[t.chunkCount] = std::make_unique<std::atomic<uint32_t>[]>(kChunkSize);
        // Room for every slot made so far, so the push in Release never has to reallocate.
        t.freeSlots.reserve(size_t(t.chunkCount + 1) * kChunkSize);
        for (uint32_t i = kChunkSize; i-- > 0;) t.freeSlots.push_back(t.chunkCount * kChunkSize + i);
        ++t.chunkCount;
    }
    uint32_t slot = t.freeSlots.back();
    t.freeSlots.pop_back();
    // A reused slot keeps the version its last Release left, so older handles to it do not match.
    return {slot, t.At(slot).load(std::memory_order_relaxed)};
}

bool IsLive(SafetyHandle h) {
    if (!h.Valid()) return false;
    return Table().At(h.slot).load(std::memory_order_acquire) == h.version;
}

void Release(SafetyHandle h, const char* kind) {
    if (!h.Valid()) Fault(kind, "freed but it was never created");
    SafetyTable& t = Table();
    std::lock_guard lock(t.m);
    uint32_t expected = h.version;
    // The exchange succeeds only while the version still matches: with version 5 the first Release
    // makes it 6, and a second one through a copy still expects 5 and faults before the slot could
    // be listed twice.
    if (!t.At(h.slot).compare_exchange_strong(expected, h.version + 1, std::memory_order_acq_rel))
        Fault(kind, "freed twice (this copy's memory was already freed)");
    t.freeSlots.push_back(h.slot);
}

void Fault(const char* kind, const char* what) {
    std::fprintf(stderr, "jobs: %s %s\n", kind, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Safety
}  // namespace plat
