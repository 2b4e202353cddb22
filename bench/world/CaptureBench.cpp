// The popup-background capture of a 1920x1080 camera image into 128x72, as the render
// pipeline runs it in a frame with a pending request (pass set-up, command list, scaled copy,
// cache update), against a hand-written bilinear downscale of the same image into a buffer
// made once. Rounds alternate between the two; the medians and their ratio are printed, and
// the heap allocations counted while the capture size stays. Left out: the drawing of the
// scene itself (the camera's image is drawn once before timing) and the consumer's blur.
// One core. The Google Benchmark cases below time the same two steps on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/render/RenderPipeline.h"
#include "world/PopupBlurRenderTextureRendererFeature.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Counting replacements of the global allocation functions (malloc and free underneath;
// the compiler cannot see that they pair).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace plat;
using qel::PopupBlurRenderTextureCache;

namespace {

// Keeps the picture drawn into its target once: the frame's scene drawing is not measured.
struct StillCamera : Camera {
    void Draw(Image&) override {}
};

void Paint(Image& img) {
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            img.At(x, y) = Rgba8{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3), 255};
}

// A plain bilinear downscale, pixel centres aligned, edges clamped.
void HandBilinear(const Image& src, Image& dst) {
    const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    const float fx = float(sw) / float(dw), fy = float(sh) / float(dh);
    for (int y = 0; y < dh; ++y) {
        float sy = std::clamp((y + 0.5f) * fy - 0.5f, 0.f, float(sh - 1));
        int y0 = int(sy), y1 = std::min(y0 + 1, sh - 1);
        float wy = sy - float(y0);
        const Rgba8* r0 = src.Row(y0);
        const Rgba8* r1 = src.Row(y1);
        Rgba8* out = dst.Row(y);
        for (int x = 0; x < dw; ++x) {
            float sx = std::clamp((x + 0.5f) * fx - 0.5f, 0.f, float(sw - 1));
            int x0 = int(sx), x1 = std::min(x0 + 1, sw - 1);
            float wx = sx - float(x0);
            auto ch = [&](uint8_t Rgba8::*c) {
                float top = float(r0[x0].*c) * (1 - wx) + float(r0[x1].*c) * wx;
                float bot = float(r1[x0].*c) * (1 - wx) + float(r1[x1].*c) * wx;
                return uint8_t(top * (1 - wy) + bot * wy + 0.5f);
            };
            out[x] = {ch(&Rgba8::r), ch(&Rgba8::g), ch(&Rgba8::b), ch(&Rgba8::a)};
        }
    }
}

struct Scene {
    Engine engine;
    RenderPipeline pipeline{engine};
    Camera* camera = nullptr;
    Scene() {
        Screen::SetSize(1920, 1080);
        pipeline.AddFeature(std::make_unique<qel::PopupBlurRenderTextureRendererFeature>());
        camera = engine.CreateObject("Main Camera")->AddComponent<StillCamera>();
        camera->isMainCamera = true;
        Paint(camera->RenderInto(camera->TargetDescriptor()).Pixels());
        Capture();  // the texture and the command list are made here, once
    }
    void Capture() {
        PopupBlurRenderTextureCache::RequestCapture(128, 1);
        pipeline.RenderCamera(*camera);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double TimePerCall(F&& f, int calls) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / calls;
}

int Compare() {
    Scene scene;
    const Image& source = scene.camera->ColorTarget()->Pixels();
    Image hand(128, 72);
    HandBilinear(source, hand);
    std::shared_ptr<RenderTexture> captured;
    if (!PopupBlurRenderTextureCache::TryGetCurrent(captured) || captured->Width() != 128 || captured->Height() != 72) {
        std::fprintf(stderr, "capture: no 128x72 capture was made\n");
        return 1;
    }
    int worst = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 128; ++x) {
            Rgba8 a = captured->Sampled().At(x, y), b = hand.At(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }

    constexpr int kRounds = 21, kCalls = 200;
    std::vector<double> capture, peer;
    capture.reserve(kRounds);
    peer.reserve(kRounds);
    long allocations = 0;
    for (int r = 0; r < kRounds; ++r) {
        long before = g_allocations.load();
        capture.push_back(TimePerCall([&] { scene.Capture(); }, kCalls));
        allocations += g_allocations.load() - before;
        peer.push_back(TimePerCall([&] {
            HandBilinear(source, hand);
            benchmark::DoNotOptimize(hand.Data());
        }, kCalls));
    }
    const double c = Median(capture), p = Median(peer);
    std::printf("capture 1920x1080 -> 128x72, %d rounds of %d, alternating:\n", kRounds, kCalls);
    std::printf("  pipeline capture (set-up, copy, cache): median %.1f us\n", c);
    std::printf("  hand-written bilinear downscale:        median %.1f us\n", p);
    std::printf("  ratio capture/peer: %.2f (target: at most 1.5)\n", c / p);
    std::printf("  heap allocations during %d captures: %ld\n", kRounds * kCalls, allocations);
    std::printf("  largest channel difference to the peer: %d\n", worst);
    return 0;
}

void PipelineCapture(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.Capture();
}
BENCHMARK(PipelineCapture)->Unit(benchmark::kMicrosecond);

void HandWrittenBilinear(benchmark::State& state) {
    Image src(1920, 1080), dst(128, 72);
    Paint(src);
    for (auto _ : state) {
        HandBilinear(src, dst);
        benchmark::DoNotOptimize(dst.Data());
    }
}
BENCHMARK(HandWrittenBilinear)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (int rc = Compare()) return rc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
