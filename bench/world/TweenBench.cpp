// One frame of 100,000 active position tweens: the runner's per-frame pass against a
// hand-written loop over plain arrays doing the same arithmetic (clock, clamp, the default
// quartic ease, start + change x ease, one position written per tween), alternating rounds,
// medians. Then heap allocations counted over steady-state frames, first with tweens that
// only advance, then with about a thousand tweens finishing and being created again in
// every frame once the pool is warm. Last, the first measure again with 100,000 tweens
// taken from the pool after that churn, which has mixed the order in which the runner
// keeps their records, as a game's pool is after a while.
// Left out: the engine's own per-object callbacks (timed separately as "whole frame"),
// rendering, and a build other than this one (run it from the release preset).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/engine/Engine.h"
#include "world/TweenRunner.h"

namespace {
std::atomic<long> g_allocs{0};
}

// Every allocation of the process is counted. The replacements pair malloc with free
// themselves, which the compiler cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t al) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    size_t a = std::max(sizeof(void*), size_t(al));
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al) { return operator new(n, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using qel::TweenRunner;
using plat::Vec3;

// Lets the bench run the runner's per-frame pass by itself.
struct BenchRunner : TweenRunner {
    void Pass() { Update(); }
};

constexpr int kTweens = 100000;
constexpr float kDt = 1.f / 60;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct PassTimes {
    double ours, hand;
};

// The same arithmetic over plain arrays.
struct Plain {
    std::vector<Vec3> start, diff, out;
    std::vector<float> elapsed, duration, delay;
    explicit Plain(int n) : start(n), diff(n, Vec3(1, 2, 3)), out(n), elapsed(n, 0), duration(n, 1e6f), delay(n, 0) {}
    void Pass(float dt) {
        const size_t n = start.size();
        for (size_t i = n; i-- > 0;) {
            float el = std::max(std::min(elapsed[i] + dt, duration[i]), -delay[i]);
            elapsed[i] = el;
            if (el <= 0) continue;
            float t = el / duration[i];
            float e = t * t * t * t;
            out[i] = start[i] + diff[i] * e;
        }
    }
};

}  // namespace

int main() {
    plat::Engine engine;
    auto* runner = engine.CreateObject("TweenRunner")->AddComponent<BenchRunner>();
    if (TweenRunner::instance() != runner) {
        std::fprintf(stderr, "the runner was not found in the scene\n");
        return 1;
    }
    std::vector<plat::Transform*> objects;
    objects.reserve(kTweens);
    for (int i = 0; i < kTweens; ++i) {
        auto* o = engine.CreateObject("o");
        o->GetTransform().localPosition = Vec3(float(i), 0, 0);
        objects.push_back(&o->GetTransform());
        runner->positionTo(objects.back(), 1e6f, Vec3(float(i) + 1, 2, 3));
    }
    std::printf("heap allocations while setting up: %ld (the counter counts)\n", g_allocs.load());
    engine.Step(kDt);  // first frame: set-up callbacks
    engine.deltaTime = engine.unscaledDeltaTime = kDt;

    Plain plain(kTweens);
    auto passes = [&] {
        std::vector<double> ours, hand;
        for (int round = 0; round < 41; ++round) {
            auto a = Clock::now();
            runner->Pass();
            auto b = Clock::now();
            plain.Pass(kDt);
            auto c = Clock::now();
            ours.push_back(std::chrono::duration<double, std::nano>(b - a).count() / kTweens);
            hand.push_back(std::chrono::duration<double, std::nano>(c - b).count() / kTweens);
        }
        return PassTimes{Median(ours), Median(hand)};
    };
    PassTimes first = passes();
    std::vector<double> whole;
    for (int round = 0; round < 11; ++round) {
        auto a = Clock::now();
        engine.Step(kDt);
        whole.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    double o = first.ours, h = first.hand;
    std::printf("advance %d position tweens one frame (median of 41 alternating rounds)\n", kTweens);
    std::printf("  tween runner pass : %6.2f ns per tween (%.2f ms a frame)\n", o, o * kTweens / 1e6);
    std::printf("  plain-array loop  : %6.2f ns per element\n", h);
    std::printf("  ratio             : %6.2f x\n", o / h);
    std::printf("  whole engine frame: %6.2f ms (%d objects, median of 11)\n", Median(whole) / 1000, kTweens + 1);
    std::printf("  budget 10 ns per tween: %s\n", o <= 10 ? "met" : "NOT met");

    // Allocations while tweens only advance.
    long before = g_allocs.load();
    for (int f = 0; f < 120; ++f) runner->Pass();
    long advancing = g_allocs.load() - before;

    // Churn: fresh tweens of 0.5 .. 1.5 s; each one that finishes is created again at once.
    runner->stopAllTweens(false);
    runner->Pass();
    std::vector<plat::Transform*> finished;
    finished.reserve(kTweens);
    auto onDone = [&finished](plat::Transform* t) { finished.push_back(t); };
    auto start = [&](plat::Transform* t, int i) {
        runner->positionTo(t, 0.5f + float(i % 60) / 60.f, t->localPosition + Vec3(1, 0, 0)).setCompletionHandler(onDone);
    };
    for (int i = 0; i < kTweens; ++i) start(objects[size_t(i)], i);
    long churned = 0, churnAllocs = 0;
    std::vector<double> churnNs;
    for (int f = 0; f < 400; ++f) {
        bool warm = f >= 100;
        long at = g_allocs.load();
        auto a = Clock::now();
        runner->Pass();
        for (size_t k = 0; k < finished.size(); ++k) start(finished[k], int(k));
        auto b = Clock::now();
        if (warm) {
            churnAllocs += g_allocs.load() - at;
            churned += long(finished.size());
            churnNs.push_back(std::chrono::duration<double, std::nano>(b - a).count() / kTweens);
        }
        finished.clear();
    }
    std::printf("heap allocations in steady state\n");
    std::printf("  120 frames of advancing only     : %ld\n", advancing);
    std::printf("  300 frames finishing and creating: %ld (%ld tweens finished and created again, %.0f a frame)\n",
                churnAllocs, churned, double(churned) / 300);
    std::printf("  churn frame incl. re-creating    : %6.2f ns per tween (median)\n", Median(churnNs));
    std::printf("  pool: %zu tween objects made for %d running\n", runner->CreatedCount(), runner->GetActiveTweensCount());

    runner->stopAllTweens(false);
    runner->Pass();
    for (int i = 0; i < kTweens; ++i) runner->positionTo(objects[size_t(i)], 1e6f, Vec3(float(i) + 1, 2, 3));
    runner->Pass();
    PassTimes mixed = passes();
    std::printf("advance %d position tweens from the churned pool one frame (median of 41 alternating rounds)\n", kTweens);
    std::printf("  tween runner pass : %6.2f ns per tween\n", mixed.ours);
    std::printf("  plain-array loop  : %6.2f ns per element\n", mixed.hand);
    std::printf("  budget 10 ns per tween: %s\n", mixed.ours <= 10 ? "met" : "NOT met");
    return 0;
}
