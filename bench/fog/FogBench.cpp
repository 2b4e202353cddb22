// The fog's jobs against a hand-written serial loop of the same arithmetic, in one run.
//
// What is measured, at res 1024 over 1024 world units (one pixel a unit):
//  - one reveal of radius 8, 40 and 200 pixels with the agent's margin of 1 on a table
//    that holds nothing yet (the reveal touches only its box; at 200 the table fills and
//    the rest is dropped, but every pixel of the box is still examined);
//  - one frame's update with 10,000 running transitions: the update step alone, and the
//    whole upload step (update, whole-buffer load into the texture, apply);
//  - one frame with nothing running (10,000 used slots, all finished).
// Rounds alternate job and peer (which goes first flips each round); medians are printed
// with the ratio job / peer. The peer uses the same flat hash map type (a std container
// would make it slower and the ratio look better) and plain std::vector queues.
// Also counted, once warm: heap allocations (the malloc family, process-wide) inside
// reveals and frame updates, and texture uploads in frames with nothing running.
// Left out: memory that oneTBB recycles in its own scalable pool (not the malloc family),
// the engine's frame around the step, and drawing.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fog/FogOfWarJobs.h"
#include "fog/FogShaders.h"
#include "platform/engine/Engine.h"
#include "platform/jobs/Jobs.h"
#include "platform/render/Renderer.h"

// ---------------------------------------------------------------- allocation counting
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};
inline void Note() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
extern "C" {
void* malloc(size_t n) {
    Note();
    return __libc_malloc(n);
}
void free(void* p) { __libc_free(p); }
void* calloc(size_t a, size_t b) {
    Note();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    Note();
    return __libc_realloc(p, n);
}
void* memalign(size_t al, size_t n) {
    Note();
    return __libc_memalign(al, n);
}
void* aligned_alloc(size_t al, size_t n) {
    Note();
    return __libc_memalign(al, n);
}
int posix_memalign(void** out, size_t al, size_t n) {
    Note();
    *out = __libc_memalign(al, n);
    return *out ? 0 : ENOMEM;
}
}

using namespace plat;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRes = 1024;

// The layer with what a benchmark must set between samples (never timed).
class BenchLayer : public FogOfWar::FogOfWarWithJob {
public:
    using FogOfWarWithJob::FogOfWarTransition;
    using FogOfWarWithJob::slotsUsedCount;
    void ResetTable(const std::vector<Rgba8>& fullFog) {
        auto slots = fowTransitionSlots.AsSpan();
        std::fill(slots.begin(), slots.end(), FogOfWarTransition{});
        fowTransitionSlotIndexMap.Clear();
        slotsUsedCount = 0;
        fowColorBuffer.CopyFrom(fullFog);
    }
    // Slots 0..n-1 running on distinct pixels for `duration` seconds from `now`.
    void FillRunning(int n, float now, float duration) {
        for (int i = 0; i < n; ++i) {
            const int x = i % kRes, y = 100 + i / kRes;
            fowTransitionSlots[i] = {true, x, y, now, 0, duration, Rgba8{0, 0, 0, 255}, 0, 0};
            fowTransitionSlotIndexMap.Set(x + y * 64000, i);
        }
        slotsUsedCount = std::max(slotsUsedCount, n);
    }
    void FinishAll() {
        for (int i = 0; i < slotsUsedCount; ++i) fowTransitionSlots[i].enabled = false;
    }
    // The update step alone, as the upload step runs it.
    bool UpdateOnly(float now) {
        NativeReference<bool> flag(Allocator::TempJob, false);
        UpdateFogOfWarJob job{fowTransitionSlots, kRes, now, fowColorBuffer, flag};
        Jobs::ParallelFor(job, slotsUsedCount, 1);
        bool changed = flag.Value();
        flag.Dispose();
        return changed;
    }
    int CountEnabled() const {
        int n = 0;
        for (int i = 0; i < slotsUsedCount; ++i) n += fowTransitionSlots[i].enabled;
        return n;
    }
};
using Transition = BenchLayer::FogOfWarTransition;

// The same arithmetic in plain serial loops.
struct SerialFog {
    std::vector<Rgba8> color;
    std::vector<Transition> slots = std::vector<Transition>(10000);
    NativeHashMap<int, int> map{10000, Allocator::Persistent};
    int used = 0;
    std::vector<Transition> refresh, fresh;
    std::shared_ptr<Texture> texture;

    void Reset(const std::vector<Rgba8>& fullFog) {
        color = fullFog;
        std::fill(slots.begin(), slots.end(), Transition{});
        map.Clear();
        used = 0;
        refresh.reserve(100000);
        fresh.reserve(100000);
    }
    void Reveal(float wx, float wz, float radiusWS, float duration, float paddingWS, float now, int frame) {
        const float size = kRes;
        const float u = wx / size + 0.5f, v = wz / size + 0.5f;
        if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return;
        const int r = int(radiusWS / size * kRes);
        const int r2 = r * r;
        const int pad = int(std::ceil(paddingWS / size * kRes));
        const int ext = r + pad;
        const int px = int(u * kRes), py = int(v * kRes);
        const int xmin = std::clamp(px - ext, 0, kRes - 1), xmax = std::clamp(px + ext, 0, kRes - 1);
        const int ymin = std::clamp(py - ext, 0, kRes - 1), ymax = std::clamp(py + ext, 0, kRes - 1);
        const float smooth = 1.f + 0.0001f;
        const uint8_t clearA = 0, restoreA = 204;
        refresh.clear();
        fresh.clear();
        for (int y = ymin; y <= ymax; ++y)
            for (int x = xmin; x <= xmax; ++x) {
                const Rgba8 c = color[size_t(y) * kRes + x];
                const int a = c.a, d2 = (x - px) * (x - px) + (y - py) * (y - py);
                uint8_t target;
                float delay = 0, dur = duration;
                if (d2 < r2) {
                    float f = 1.f - float(r2 - d2) / (smooth * float(r2));
                    f = std::isnan(f) ? 1.f : std::clamp(f, 0.f, 1.f);
                    target = uint8_t(int(float(a - clearA) * f + float(clearA)));
                    if (target == a) continue;
                } else {
                    if (a == 255 || a == restoreA) continue;
                    target = restoreA;
                    dur = 2;
                }
                const Transition t{true, x, y, now, delay, dur, c, target, frame};
                int k;
                if (map.TryGetValue(x + y * 64000, k) && slots[size_t(k)].x == x && slots[size_t(k)].y == y) {
                    const Transition& s = slots[size_t(k)];
                    if (s.enabled && s.targetAlpha <= target && s.timeStamp == frame) continue;
                    refresh.push_back(t);
                } else {
                    fresh.push_back(t);
                }
            }
        for (const Transition& t : refresh) {
            int k;
            if (map.TryGetValue(t.x + t.y * 64000, k)) slots[size_t(k)] = t;
        }
        int count = 0;
        size_t next = 0;
        for (int i = 0; next < fresh.size() && i < 10000; ++i) {
            if (!slots[size_t(i)].enabled) {
                const Transition& t = fresh[next++];
                map.Set(t.x + t.y * 64000, i);
                slots[size_t(i)] = t;
            }
            count = i + 1;
        }
        used = std::max(used, count);
    }
    bool Update(float now) {
        bool changed = false;
        for (int i = 0; i < used; ++i) {
            Transition& t = slots[size_t(i)];
            if (!t.enabled) continue;
            const float e = now - t.startTime - t.startDelay;
            if (e <= 0) continue;
            float p = t.duration > 0 ? e / t.duration : 1.f;
            p = std::isnan(p) ? 1.f : std::clamp(p, 0.f, 1.f);
            const float a0 = float(t.initialColor.a);
            Rgba8 c = t.initialColor;
            c.a = uint8_t(int(p * (float(t.targetAlpha) - a0) + a0));
            color[size_t(t.y) * kRes + t.x] = c;
            changed = true;
            if (p >= 1) t.enabled = false;
        }
        return changed;
    }
    void UpdateAndUpload(float now) {
        if (Update(now)) {
            (void)texture->LoadRawTextureData(color);
            texture->Apply(true, false);
        }
    }
    void FillRunning(int n, float now, float duration) {
        for (int i = 0; i < n; ++i) {
            const int x = i % kRes, y = 100 + i / kRes;
            slots[size_t(i)] = {true, x, y, now, 0, duration, Rgba8{0, 0, 0, 255}, 0, 0};
            map.Set(x + y * 64000, i);
        }
        used = std::max(used, n);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Time(F&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

struct Row {
    std::string what;
    double job, peer;
};

// `prepare` (not timed) sets both sides up; rounds alternate which side runs first.
template <class Prep, class Job, class Peer>
Row Measure(const char* what, int rounds, Prep prepare, Job job, Peer peer) {
    std::vector<double> a, b;
    for (int r = 0; r < rounds + 3; ++r) {
        prepare();
        double tj, tp;
        if (r % 2) {
            tj = Time(job);
            tp = Time(peer);
        } else {
            tp = Time(peer);
            tj = Time(job);
        }
        if (r >= 3) {  // the first rounds warm caches and pools
            a.push_back(tj);
            b.push_back(tp);
        }
    }
    return {what, Median(a), Median(b)};
}

void RunAt(int workers, int rounds) {
    Jobs::SetWorkerCount(workers);
    Engine engine;
    engine.time = 16;
    FogOfWar::RegisterFogShaders();
    const std::vector<Rgba8> fullFog(size_t(kRes) * kRes, Rgba8{0, 0, 0, 255});
    BenchLayer* layer = nullptr;
    engine.LoadScene("bench", [&] {
        auto* o = engine.CreateObject("Fog");
        o->AddComponent<MeshRenderer>();
        layer = o->AddComponent<BenchLayer>();
        layer->fowTexture = std::make_shared<Texture>(Image(kRes, kRes, Rgba8{0, 0, 0, 255}), "fog");
        layer->fowSizeWS = float(kRes);
    });
    SerialFog peer;
    peer.texture = std::make_shared<Texture>(Image(kRes, kRes, Rgba8{0, 0, 0, 255}), "peer");
    float now = 16;
    int frame = 1;

    std::vector<Row> rows;
    for (float radius : {8.f, 40.f, 200.f}) {
        int jobMade = 0, peerMade = 0;
        const std::string what = "reveal, radius " + std::to_string(int(radius)) + " (box " +
                                 std::to_string(2 * int(radius) + 3) + " x " + std::to_string(2 * int(radius) + 3) +
                                 ")";
        rows.push_back(Measure(
            what.c_str(), radius > 100 ? std::max(rounds / 4, 5) : rounds,
            [&] {
                layer->ResetTable(fullFog);
                peer.Reset(fullFog);
            },
            [&] {
                layer->SetFogOfWarAlpha({0, 0, 0}, radius, 0, 0.2f, 1);
                jobMade = layer->slotsUsedCount;
            },
            [&] {
                peer.Reveal(0, 0, radius, 0.2f, 1, now, frame);
                peerMade = peer.used;
            }));
        if (jobMade != peerMade) std::printf("  !! job made %d transitions, peer %d\n", jobMade, peerMade);
    }

    // 10,000 transitions that run for the whole measurement.
    layer->ResetTable(fullFog);
    peer.Reset(fullFog);
    layer->FillRunning(10000, now, 1e6f);
    peer.FillRunning(10000, now, 1e6f);
    rows.push_back(Measure(
        "frame, 10,000 running: update step only", rounds, [&] { now += 0.016f; }, [&] { layer->UpdateOnly(now); },
        [&] { peer.Update(now); }));
    auto nextFrame = [&] {
        now += 0.016f;
        engine.time = now;
    };
    const long uploadsBefore = layer->fowTexture->UploadCount();
    rows.push_back(Measure(
        "frame, 10,000 running: update + upload", rounds, nextFrame, [&] { layer->UpdateFogOfWarAndTryUpload(false); },
        [&] { peer.UpdateAndUpload(now); }));
    const long runningUploads = layer->fowTexture->UploadCount() - uploadsBefore;

    layer->FinishAll();
    for (auto& s : peer.slots) s.enabled = false;
    const long idleBefore = layer->fowTexture->UploadCount();
    rows.push_back(Measure(
        "frame, nothing running (10,000 used slots)", rounds, nextFrame,
        [&] { layer->UpdateFogOfWarAndTryUpload(false); }, [&] { peer.UpdateAndUpload(now); }));
    const long idleUploads = layer->fowTexture->UploadCount() - idleBefore;

    // Heap allocations once warm: reveals of both sizes and frame updates.
    layer->ResetTable(fullFog);
    g_allocs = 0;
    g_counting = true;
    for (int i = 0; i < 50; ++i) {
        layer->ResetTable(fullFog);
        layer->SetFogOfWarAlpha({float(i % 7) * 50 - 150, 0, 0}, 8, 0, 0.2f, 1);
        layer->SetFogOfWarAlpha({float(i % 5) * 60 - 100, 0, 200}, 40, 0, 0.2f, 1);
        engine.time += 0.016;
        layer->UpdateFogOfWarAndTryUpload(false);
    }
    g_counting = false;
    const long allocs = g_allocs.load();

    std::printf("\nworkers: %d (the calling thread included), minimum grain %d indices, %d rounds\n",
                Jobs::WorkerCount(), Jobs::MinimumGrain(), rounds);
    std::printf("  %-46s %12s %12s %8s\n", "", "job us", "serial us", "ratio");
    for (const Row& r : rows)
        std::printf("  %-46s %12.2f %12.2f %8.2f\n", r.what.c_str(), r.job, r.peer, r.job / r.peer);
    std::printf("  uploads: %ld in %d frames with 10,000 running, %ld in %d frames with nothing running\n",
                runningUploads, rounds + 3, idleUploads, rounds + 3);
    std::printf("  heap allocations once warm in 100 reveals and 50 frame updates: %ld\n", allocs);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 201;
    std::vector<int> workers;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--workers" && i + 1 < argc)
            workers.push_back(std::max(1, std::atoi(argv[++i])));
        else {
            std::fprintf(stderr, "usage: bench_fog [--rounds N] [--workers N]...\n");
            return 2;
        }
    }
    if (workers.empty()) workers = {int(std::max(1u, std::thread::hardware_concurrency())), 4, 1};
    std::printf("fog of war at res %d: jobs against a serial loop of the same arithmetic (medians)\n", kRes);
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double l1, l5, l15;
        if (std::fscanf(f, "%lf %lf %lf", &l1, &l5, &l15) == 3)
            std::printf("load average (1, 5, 15 min) at start: %.2f %.2f %.2f on %u cores\n", l1, l5, l15,
                        std::thread::hardware_concurrency());
        std::fclose(f);
    }
    for (int w : workers) RunAt(w, rounds);
    return 0;
}
