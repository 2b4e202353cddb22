#pragma once
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "platform/jobs/Allocator.h"
#include "platform/jobs/Jobs.h"

namespace plat {

// Native containers: handles to memory from an Allocator, copied by value into jobs
// (every copy sees the same memory). The owner frees the memory once with Dispose();
// a copy used after that, or a second Dispose through any copy, ends the process with a
// message naming the container (element access is checked in debug builds, create and
// free always). Elements must be trivially copyable: the memory is moved by bytes.
// Created and freed on the main thread, never while a job that uses them runs.

namespace detail {
inline void CheckLive(SafetyHandle h, const char* kind) {
    if (!Safety::IsLive(h)) Safety::Fault(kind, h.Valid() ? "used after it was freed" : "used but never created");
}
// The per-access check, compiled into debug builds only.
inline void DebugCheck([[maybe_unused]] SafetyHandle h, [[maybe_unused]] const char* kind) {
#if QEL_JOBS_CHECKS
    CheckLive(h, kind);
#endif
}
}  // namespace detail

// A fixed number of elements, zero-filled when made.
template <class T>
class NativeArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    NativeArray() = default;
    NativeArray(int length, Allocator allocator) { Allocate(length, allocator); }
    NativeArray(std::span<const T> from, Allocator allocator) {
        Allocate(int(from.size()), allocator);
        if (!from.empty()) std::memcpy(_data, from.data(), from.size_bytes());
    }

    // False for a never-made container and for every copy once one copy freed it.
    bool IsCreated() const { return _data && Safety::IsLive(_safety); }
    int Length() const {
        Check();
        return _length;
    }
    T& operator[](int i) const {
#if QEL_JOBS_CHECKS
        Check();
        if (i < 0 || i >= _length)
            Safety::Fault("NativeArray",
                          ("index " + std::to_string(i) + " is outside 0.." + std::to_string(_length - 1)).c_str());
#endif
        return _data[i];
    }
    std::span<T> AsSpan() const {
        Check();
        return {_data, size_t(_length)};
    }
    // Copies `from` into the first elements; the lengths must match.
    void CopyFrom(std::span<const T> from) const {
        Check();
        if (from.size() != size_t(_length)) Safety::Fault("NativeArray", "CopyFrom with a different length");
        if (_length) std::memcpy(_data, from.data(), from.size_bytes());
    }
    void Dispose() {
        Safety::Release(_safety, "NativeArray");
        NativeMemory::Free(_allocator, _data, Bytes());
        _data = nullptr;  // the handle keeps its stale version: a second Dispose is caught
    }

private:
    void Allocate(int length, Allocator allocator) {
        _length = std::max(0, length);
        _allocator = allocator;
        _data = static_cast<T*>(NativeMemory::Alloc(allocator, Bytes()));
        std::memset(static_cast<void*>(_data), 0, Bytes());
        _safety = Safety::Acquire();
    }
    size_t Bytes() const { return sizeof(T) * size_t(std::max(_length, 1)); }
    void Check() const { detail::DebugCheck(_safety, "NativeArray"); }

    T* _data = nullptr;
    int _length = 0;
    Allocator _allocator = Allocator::TempJob;
    SafetyHandle _safety;
};

// One value shared by every index of a job. Reads and writes are atomic (relaxed), so
// many workers may set it at once; the job's completion makes the last value visible.
template <class T>
class NativeReference {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    NativeReference() = default;
    NativeReference(Allocator allocator, T initial = T{}) : _allocator(allocator) {
        _data = static_cast<T*>(NativeMemory::Alloc(allocator, sizeof(Cell)));
        new (_data) Cell{initial};  // placement into pool memory, not an allocation
        _safety = Safety::Acquire();
    }
    bool IsCreated() const { return _data && Safety::IsLive(_safety); }
    T Value() const {
        Check();
        return std::atomic_ref<T>(Ref()).load(std::memory_order_relaxed);
    }
    void SetValue(T v) const {
        Check();
        std::atomic_ref<T>(Ref()).store(v, std::memory_order_relaxed);
    }
    void Dispose() {
        Safety::Release(_safety, "NativeReference");
        NativeMemory::Free(_allocator, _data, sizeof(Cell));
        _data = nullptr;
    }

private:
    struct alignas(std::atomic_ref<T>::required_alignment) Cell {
        T value;
    };
    T& Ref() const { return reinterpret_cast<Cell*>(_data)->value; }
    void Check() const { detail::DebugCheck(_safety, "NativeReference"); }
    T* _data = nullptr;
    Allocator _allocator = Allocator::TempJob;
    SafetyHandle _safety;
};

// A hash map from an integer key to a value, open addressing; grows (doubling) when it is
// three quarters full. Lookups may run from many workers at once while nobody writes.
template <class K, class V>
class NativeHashMap {
    static_assert(std::is_integral_v<K> && std::is_trivially_copyable_v<V>);

public:
    NativeHashMap() = default;
    NativeHashMap(int initialCapacity, Allocator allocator) : _allocator(allocator) {
        _state = static_cast<State*>(NativeMemory::Alloc(allocator, sizeof(State)));
        *_state = State{};
        Rehash(SlotsFor(std::max(initialCapacity, 1)));
        _safety = Safety::Acquire();
    }

    bool IsCreated() const { return _state && Safety::IsLive(_safety); }
    int Count() const {
        Check();
        return _state->count;
    }
    // Entries it holds before it must grow.
    int Capacity() const {
        Check();
        return int(_state->slots / 4 * 3);
    }
    bool TryGetValue(K key, V& out) const {
        Check();
        const State& s = *_state;
        for (size_t i = Home(key, s.bits);; i = (i + 1) & (s.slots - 1)) {
            if (!s.used[i]) return false;
            if (s.keys[i] == key) {
                out = s.values[i];
                return true;
            }
        }
    }
    bool ContainsKey(K key) const {
        V v;
        return TryGetValue(key, v);
    }
    // Adds the entry or overwrites the key's value.
    void Set(K key, V value) const {
        Check();
        if (size_t(_state->count + 1) > _state->slots / 4 * 3) Rehash(_state->slots * 2);
        Put(*_state, key, value);
    }
    // Adds the entry; false (map unchanged) when the key is there.
    bool TryAdd(K key, V value) const {
        if (ContainsKey(key)) return false;
        Set(key, value);
        return true;
    }
    void Clear() const {
        Check();
        std::memset(_state->used, 0, _state->slots);
        _state->count = 0;
    }
    void Dispose() {
        Safety::Release(_safety, "NativeHashMap");
        FreeSlots(*_state);
        NativeMemory::Free(_allocator, _state, sizeof(State));
        _state = nullptr;
    }

private:
    struct State {
        K* keys = nullptr;
        V* values = nullptr;
        uint8_t* used = nullptr;
        size_t slots = 0;
        int bits = 0;
        int count = 0;
    };
    static size_t SlotsFor(int entries) {
        size_t n = 16;
        while (n / 4 * 3 < size_t(entries)) n *= 2;
        return n;
    }
    static size_t Home(K key, int bits) {
        // Fibonacci hashing spreads neighbouring keys (pixel rows) over the table.
        uint64_t h = uint64_t(std::make_unsigned_t<K>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> (64 - bits));
    }
    static void Put(State& s, K key, V value) {
        for (size_t i = Home(key, s.bits);; i = (i + 1) & (s.slots - 1)) {
            if (!s.used[i]) {
                s.used[i] = 1;
                s.keys[i] = key;
                s.values[i] = value;
                ++s.count;
                return;
            }
            if (s.keys[i] == key) {
                s.values[i] = value;
                return;
            }
        }
    }
    void FreeSlots(State& s) const {
        NativeMemory::Free(_allocator, s.keys, sizeof(K) * s.slots);
        NativeMemory::Free(_allocator, s.values, sizeof(V) * s.slots);
        NativeMemory::Free(_allocator, s.used, s.slots);
    }
    void Rehash(size_t slots) const {
        State old = *_state;
        State s;
        s.slots = slots;
        while ((size_t(1) << s.bits) < slots) ++s.bits;
        s.keys = static_cast<K*>(NativeMemory::Alloc(_allocator, sizeof(K) * slots));
        s.values = static_cast<V*>(NativeMemory::Alloc(_allocator, sizeof(V) * slots));
        s.used = static_cast<uint8_t*>(NativeMemory::Alloc(_allocator, slots));
        std::memset(s.used, 0, slots);
        for (size_t i = 0; i < old.slots; ++i)
            if (old.used[i]) Put(s, old.keys[i], old.values[i]);
        if (old.slots) FreeSlots(old);
        *_state = s;
    }
    void Check() const { detail::DebugCheck(_safety, "NativeHashMap"); }

    State* _state = nullptr;
    Allocator _allocator = Allocator::Persistent;
    SafetyHandle _safety;
};

// A first-in first-out queue. Its ParallelWriter accepts appends from many workers at
// once: each worker of a job appends to its own chain of blocks, other threads share one
// locked chain. Dequeue order: the main thread's appends in order, then each worker's.
template <class T>
class NativeQueue {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 16);

    struct Block {
        Block* next;
        int count;
        int read;
        T* Items() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kHeader); }
    };
    static constexpr size_t kHeader = 16;
    static_assert(sizeof(Block) <= kHeader);
    static constexpr int kItemsPerBlock = std::max<int>(16, int((16384 - kHeader) / sizeof(T)));
    static constexpr size_t kBlockBytes = kHeader + sizeof(T) * size_t(kItemsPerBlock);

    struct alignas(64) Chain {
        Block* head = nullptr;
        Block* tail = nullptr;
    };
    struct State {
        State(Allocator a, int n, Chain* c) : allocator(a), chainCount(n), chains(c) {}
        Allocator allocator;
        int chainCount;  // one chain per worker slot, then the shared one
        Chain* chains;
        std::mutex sharedLock;
    };

    static void Append(State& s, Chain& ch, const T& v) {
        Block* b = ch.tail;
        if (!b || b->count == kItemsPerBlock) {
            auto* nb = static_cast<Block*>(NativeMemory::Alloc(s.allocator, kBlockBytes));
            nb->next = nullptr;
            nb->count = 0;
            nb->read = 0;
            if (b)
                b->next = nb;
            else
                ch.head = nb;
            ch.tail = nb;
            b = nb;
        }
        b->Items()[b->count++] = v;
    }

public:
    NativeQueue() = default;
    explicit NativeQueue(Allocator allocator) {
        _state = static_cast<State*>(NativeMemory::Alloc(allocator, sizeof(State)));
        const int chains = Jobs::WorkerCount() + 1;
        auto* chainMem = static_cast<Chain*>(NativeMemory::Alloc(allocator, sizeof(Chain) * size_t(chains)));
        for (int i = 0; i < chains; ++i) new (&chainMem[i]) Chain{};
        new (_state) State(allocator, chains, chainMem);  // placement into pool memory
        _safety = Safety::Acquire();
    }

    // Appends from any thread; copies of it go into jobs.
    class ParallelWriter {
    public:
        ParallelWriter() = default;
        void Enqueue(const T& v) const {
            detail::DebugCheck(_safety, "NativeQueue");
            State& s = *_state;
            int slot = Jobs::detail::CurrentSlot();
            if (slot >= 0 && slot < s.chainCount - 1) {
                Append(s, s.chains[slot], v);
            } else {
                std::lock_guard lock(s.sharedLock);
                Append(s, s.chains[s.chainCount - 1], v);
            }
        }

    private:
        friend class NativeQueue;
        State* _state = nullptr;
        SafetyHandle _safety;
    };
    ParallelWriter AsParallelWriter() const {
        Check();
        ParallelWriter w;
        w._state = _state;
        w._safety = _safety;
        return w;
    }

    bool IsCreated() const { return _state && Safety::IsLive(_safety); }
    // Main thread, no job running.
    void Enqueue(const T& v) const {
        Check();
        Append(*_state, _state->chains[0], v);
    }
    int Count() const {
        Check();
        int n = 0;
        for (int c = 0; c < _state->chainCount; ++c)
            for (Block* b = _state->chains[c].head; b; b = b->next) n += b->count - b->read;
        return n;
    }
    bool IsEmpty() const { return Count() == 0; }
    bool TryDequeue(T& out) const {
        Check();
        for (int c = 0; c < _state->chainCount; ++c) {
            Chain& ch = _state->chains[c];
            while (Block* b = ch.head) {
                if (b->read < b->count) {
                    out = b->Items()[b->read++];
                    return true;
                }
                ch.head = b->next;
                if (!ch.head) ch.tail = nullptr;
                NativeMemory::Free(_state->allocator, b, kBlockBytes);
            }
        }
        return false;
    }
    // The queued elements in dequeue order; the queue keeps them.
    NativeArray<T> ToArray(Allocator allocator) const {
        NativeArray<T> out(Count(), allocator);
        T* dst = out.AsSpan().data();
        for (int c = 0; c < _state->chainCount; ++c)
            for (Block* b = _state->chains[c].head; b; b = b->next) {
                std::memcpy(dst, b->Items() + b->read, sizeof(T) * size_t(b->count - b->read));
                dst += b->count - b->read;
            }
        return out;
    }
    void Dispose() {
        Safety::Release(_safety, "NativeQueue");
        State& s = *_state;
        for (int c = 0; c < s.chainCount; ++c) {
            for (Block* b = s.chains[c].head; b;) {
                Block* next = b->next;
                NativeMemory::Free(s.allocator, b, kBlockBytes);
                b = next;
            }
        }
        const Allocator a = s.allocator;
        NativeMemory::Free(a, s.chains, sizeof(Chain) * size_t(s.chainCount));
        s.~State();
        NativeMemory::Free(a, _state, sizeof(State));
        _state = nullptr;
    }

private:
    void Check() const { detail::DebugCheck(_safety, "NativeQueue"); }

    State* _state = nullptr;
    SafetyHandle _safety;
};

}  // namespace plat
