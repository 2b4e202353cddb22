#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Where a native container's memory comes from.
//  TempJob     for what lives inside one call: blocks come from a process-wide pool of
//              power-of-two size classes, so once warm a call allocates nothing on the heap.
//  Persistent  for what a component keeps across frames: straight from the heap.
// Both are thread-safe; memory is 64-byte aligned (one cache line).
enum class Allocator { TempJob, Persistent };

namespace NativeMemory {
void* Alloc(Allocator a, size_t bytes);
// `bytes` must be what Alloc was given.
void Free(Allocator a, void* p, size_t bytes);

// Heap allocations made so far by an allocator (the pool counts only its misses).
long HeapAllocations(Allocator a);
// Blocks handed out and not yet freed: a leak shows here.
long LiveBlocks(Allocator a);
// Gives the pool's cached blocks back to the heap (no container may be using them).
void TrimTempPool();
}  // namespace NativeMemory

// Liveness records shared by every copy of a container, so that a copy used after
// another copy freed the memory is caught before it touches the memory. A record is a
// slot with a version; freeing bumps the version, so stale copies no longer match.
struct SafetyHandle {
    uint32_t slot = UINT32_MAX;
    uint32_t version = 0;
    bool Valid() const { return slot != UINT32_MAX; }
};

namespace Safety {
SafetyHandle Acquire();
// True when the handle still names a live container.
bool IsLive(SafetyHandle h);
// Frees the record; `kind` names the container in the fault message.
void Release(SafetyHandle h, const char* kind);
// Ends the process with a message naming the fault: a misused container never
// goes on to corrupt memory.
[[noreturn]] void Fault(const char* kind, const char* what);
}  // namespace Safety

// Checks on every element access in debug builds; create/free checks always run.
#ifndef NDEBUG
#define QEL_JOBS_CHECKS 1
#else
#define QEL_JOBS_CHECKS 0
#endif

}  // namespace plat
