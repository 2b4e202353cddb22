/*
 * Stores and composites CPU pixels in integer arithmetic with straight alpha. FillRect and both
 * Blit forms clip their area and then go through BlendPixel pixel by pixel, so translucent sources
 * mix with what is already there. Fill and SubImage copy values outright, alpha included.
 */
#include "platform/render/Image.h"

#include <algorithm>
#include <cmath>

namespace plat {

Rgba8 Rgba8::From(const Color& c) {
    auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

Image::Image(int width, int height, Rgba8 fill)
    : _w(std::max(0, width)), _h(std::max(0, height)), _px(size_t(_w) * _h, fill) {}

void Image::Fill(Rgba8 c) { std::fill(_px.begin(), _px.end(), c); }

void Image::BlendPixel(int x, int y, Rgba8 c, int coverage) {
    if (x < 0 || y < 0 || x >= _w || y >= _h) return;
    // Coverage scales alpha with truncation: alpha 128 at coverage 128 gives 64. A result of 0
    // leaves the pixel untouched.
    int a = c.a * coverage / 255;
    if (a <= 0) return;
    Rgba8& d = At(x, y);
    if (a >= 255) {
        d = {c.r, c.g, c.b, 255};
        return;
    }
    int inv = 255 - a;
    // Source-over with straight alpha.
    int outA = a + d.a * inv / 255;
    if (outA == 0) {
        d = {};
        return;
    }
    // Colours are weighted by their alphas, then divided by outA to stay straight: 200 at alpha
    // 128 over an opaque 100 gives (25600 + 12700) / 255 = 150.
    auto mix = [&](int s, int dc) { return uint8_t((s * a + dc * d.a * inv / 255) / outA); };
    d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), uint8_t(outA)};
}

void Image::FillRect(IntRect r, Rgba8 c) {
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(_w, r.x + r.width), y1 = std::min(_h, r.y + r.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) BlendPixel(x, y, c);
}

void Image::Blit(const Image& src, int dx, int dy) { Blit(src, {0, 0, src.Width(), src.Height()}, dx, dy); }

void Image::Blit(const Image& src, IntRect s, int dx, int dy) {
    // Clip the source rectangle to the source, then to the destination.
    if (s.x < 0) { dx -= s.x; s.width += s.x; s.x = 0; }
    // The destination moves with the cut edge so the remaining pixels keep their place: y -3,
    // height 10, dy 5 become 0, 7 and 8.
    if (s.y < 0) { dy -= s.y; s.height += s.y; s.y = 0; }
    s.width = std::min(s.width, src.Width() - s.x);
    s.height = std::min(s.height, src.Height() - s.y);
    for (int y = 0; y < s.height; ++y) {
        int ty = dy + y;
        if (ty < 0 || ty >= _h) continue;
        for (int x = 0; x < s.width; ++x) {
            int tx = dx + x;
            if (tx < 0 || tx >= _w) continue;
            BlendPixel(tx, ty, src.At(s.x + x, s.y + y));
        }
    }
}

// The result can be smaller than asked: x -2 with width 5 on a 10 wide image keeps columns 0 to 2.
Image Image::SubImage(IntRect r) const {
    int x0 = std::clamp(r.x, 0, _w), y0 = std::clamp(r.y, 0, _h);
    int x1 = std::clamp(r.x + r.width, 0, _w), y1 = std::clamp(r.y + r.height, 0, _h);
    Image out(std::max(0, x1 - x0), std::max(0, y1 - y0));
    for (int y = 0; y < out.Height(); ++y)
        std::copy_n(Row(y0 + y) + x0, out.Width(), out.Row(y));
    return out;
}

}  // namespace plat
