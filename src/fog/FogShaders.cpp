/*
 * Draws the fog on the CPU, as image passes registered under the shader names that a layer looks
 * up. The fog pass tints a picture by the fog's alpha; the blur splits its kernel into two
 * one-directional passes, the second reading the first's result. Scratch images are kept per
 * thread and reallocated only when the target size changes.
 */
#include "fog/FogShaders.h"

#include <algorithm>

#include "fog/FogOfWarShaderParams.h"
#include "platform/render/Material.h"

using namespace plat;

namespace FogOfWar {
namespace {

// The picture covers the fog square: target pixel centres map onto the fog texture.
void FogPass(const Material& m, const Image& source, Image& target) {
    auto fog = m.GetTexture(FogOfWarShaderParams::FogOfWarTexture);
    const Color col = m.GetColor(FogOfWarShaderParams::FogOfWarColor);
    // Comes before the early return, so a missing fog texture still leaves the plain picture in
    // the target.
    Graphics::ScaleBilinear(source, target);
    if (!fog || fog->Sampled().Empty()) return;
    thread_local Image fogScaled;
    if (fogScaled.Width() != target.Width() || fogScaled.Height() != target.Height())
        fogScaled = Image(target.Width(), target.Height());
    Graphics::ScaleBilinear(fog->Sampled(), fogScaled);
    const Rgba8 fc = Rgba8::From(Color{col.r, col.g, col.b, 1});
    const int opacity = int(std::clamp(col.a, 0.f, 1.f) * 255.f + 0.5f);
    for (int y = 0; y < target.Height(); ++y) {
        const Rgba8* f = fogScaled.Row(y);
        Rgba8* out = target.Row(y);
        for (int x = 0; x < target.Width(); ++x) {
            // Adding 127 rounds the division to nearest. Fog alpha 200 at opacity 128 gives 25727
            // / 255 = 100.
            const int w = (f[x].a * opacity + 127) / 255;
            // The two weights sum to 255, so the result stays within a byte: 200 under 0 with w =
            // 100 gives 31127 / 255 = 122.
            auto mix = [w](uint8_t under, uint8_t over) { return uint8_t((under * (255 - w) + over * w + 127) / 255); };
            out[x] = {mix(out[x].r, fc.r), mix(out[x].g, fc.g), mix(out[x].b, fc.b), out[x].a};
        }
    }
}

// One direction of the binomial 1 4 6 4 1 kernel, edges clamped.
void BlurPass(const Image& source, Image& target, bool alongRows) {
    thread_local Image scaled;
    const Image* src = &source;
    // Scaling first makes the kernel's steps whole target pixels whatever the source size.
    if (source.Width() != target.Width() || source.Height() != target.Height()) {
        if (scaled.Width() != target.Width() || scaled.Height() != target.Height())
            scaled = Image(target.Width(), target.Height());
        Graphics::ScaleBilinear(source, scaled);
        src = &scaled;
    }
    const int w = target.Width(), h = target.Height();
    static constexpr int kWeights[5] = {1, 4, 6, 4, 1};
    for (int y = 0; y < h; ++y) {
        Rgba8* out = target.Row(y);
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int k = -2; k <= 2; ++k) {
                // Past an edge the border pixel repeats: at x = 0 the taps are 0, 0, 0, 1, 2, so
                // pixel 0 carries 11 of the 16 parts.
                const int sx = alongRows ? std::clamp(x + k, 0, w - 1) : x;
                const int sy = alongRows ? y : std::clamp(y + k, 0, h - 1);
                const Rgba8& p = src->At(sx, sy);
                const int wk = kWeights[k + 2];
                r += p.r * wk;
                g += p.g * wk;
                b += p.b * wk;
                a += p.a * wk;
            }
            // The weights sum to 16, so the shift divides by that and the 8 rounds; a flat 255
            // gives 4088 >> 4 = 255.
            out[x] = {uint8_t((r + 8) >> 4), uint8_t((g + 8) >> 4), uint8_t((b + 8) >> 4), uint8_t((a + 8) >> 4)};
        }
    }
}

}  // namespace

void RegisterFogShaders() {
    Shader::Register("FogOfWar/FogOfWar", {FogPass});
    Shader::Register("Hidden/FogOfWar/FogOfWarBlur",
                     {[](const Material&, const Image& s, Image& t) { BlurPass(s, t, true); },
                      [](const Material&, const Image& s, Image& t) { BlurPass(s, t, false); }});
}

}  // namespace FogOfWar
