#include "platform/uikit/Draw.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
// The picture-space box of a local rectangle under an axis-aligned transform,
// and the mapping back from picture x/y to the rectangle's 0..1 coordinates.
struct Span {
    int x0, y0, x1, y1;
    float ax, bx, ay, by;  // u = ax * px + bx, v = ay * py + by
};
bool MapRect(const DrawContext& ctx, Rect r, Span& s) {
    const Mat4& m = ctx.m;
    float a = m[0][0], d = m[1][1], tx = m[3][0], ty = m[3][1];
    if (std::abs(a) < 1e-9f || std::abs(d) < 1e-9f || r.width <= 0 || r.height <= 0) return false;
    float sx0 = a * r.x + tx, sx1 = a * (r.x + r.width) + tx;
    float sy0 = d * r.y + ty, sy1 = d * (r.y + r.height) + ty;
    float lx = std::min(sx0, sx1), hx = std::max(sx0, sx1);
    float ly = std::min(sy0, sy1), hy = std::max(sy0, sy1);
    const Image& t = *ctx.target;
    // Clamped before rounding: authored sizes may be far outside the picture.
    lx = std::clamp(lx, -1.f, t.Width() + 1.f);
    hx = std::clamp(hx, -1.f, t.Width() + 1.f);
    ly = std::clamp(ly, -1.f, t.Height() + 1.f);
    hy = std::clamp(hy, -1.f, t.Height() + 1.f);
    // A pixel belongs to the box when its centre does: the same rule the samples
    // below use, so each edge pixel maps to a texel inside the source.
    s.x0 = std::max({0, ctx.clip.x0, int(std::ceil(lx - 0.5f))});
    s.x1 = std::min({t.Width(), ctx.clip.x1, int(std::ceil(hx - 0.5f))});
    s.y0 = std::max({0, ctx.clip.y0, int(std::ceil(ly - 0.5f))});
    s.y1 = std::min({t.Height(), ctx.clip.y1, int(std::ceil(hy - 0.5f))});
    if (s.x0 >= s.x1 || s.y0 >= s.y1) return false;
    // px = a * (r.x + u * w) + tx  =>  u = (px - tx - a * r.x) / (a * w)
    s.ax = 1.f / (a * r.width);
    s.bx = -(tx + a * r.x) * s.ax;
    s.ay = 1.f / (d * r.height);
    s.by = -(ty + d * r.y) * s.ay;
    return true;
}
// The texel under a sample at 0..1 across `n` texels. A source drawn 1:1 half a
// pixel off the grid samples exactly on texel edges, where rounding noise would
// pick a texel twice and skip its neighbour; the bias settles every tie upwards.
int Texel(float u, int n) { return std::clamp(int(std::floor(u * float(n) + 1e-3f)), 0, n - 1); }
Rgba8 Tint(Rgba8 p, Color c, float alpha) {
    return {uint8_t(p.r * c.r), uint8_t(p.g * c.g), uint8_t(p.b * c.b),
            uint8_t(std::clamp(p.a * c.a * alpha, 0.f, 255.f))};
}
}  // namespace

ClipBox ClipToLocal(const DrawContext& ctx, Rect r) {
    const Mat4& m = ctx.m;
    float xa = m[0][0] * r.x + m[3][0], xb = m[0][0] * (r.x + r.width) + m[3][0];
    float ya = m[1][1] * r.y + m[3][1], yb = m[1][1] * (r.y + r.height) + m[3][1];
    // The pixels whose centres fall inside, as the drawing functions count them.
    auto lo = [](float a, float b) { return int(std::ceil(std::min(a, b) - 0.5f)); };
    auto hi = [](float a, float b) { return int(std::ceil(std::max(a, b) - 0.5f)); };
    ClipBox c = ctx.clip;
    c.x0 = std::max(c.x0, lo(xa, xb));
    c.x1 = std::min(c.x1, hi(xa, xb));
    c.y0 = std::max(c.y0, lo(ya, yb));
    c.y1 = std::min(c.y1, hi(ya, yb));
    return c;
}

void FillLocalRect(DrawContext& ctx, Rect r, Color c) {
    Span s;
    if (!MapRect(ctx, r, s)) return;
    Color cc = c;
    cc.a *= ctx.alpha;
    if (cc.a <= 0) return;
    ctx.target->FillRect({s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0}, Rgba8::From(cc));
}

void DrawLocalImage(DrawContext& ctx, Rect r, const Image& img, Color tint) {
    if (img.Empty()) return;
    Span s;
    if (!MapRect(ctx, r, s)) return;
    Image& t = *ctx.target;
    for (int py = s.y0; py < s.y1; ++py) {
        float v = s.ay * (py + 0.5f) + s.by;
        int iy = Texel(v, img.Height());
        const Rgba8* row = img.Row(iy);
        for (int px = s.x0; px < s.x1; ++px) {
            float u = s.ax * (px + 0.5f) + s.bx;
            int ix = Texel(u, img.Width());
            t.BlendPixel(px, py, Tint(row[ix], tint, ctx.alpha));
        }
    }
}

void DrawLocalGlyph(DrawContext& ctx, float x, float y, float pxPerUnit, const GlyphBitmap& g, Color c) {
    if (g.width <= 0 || g.height <= 0) return;
    // A bitmap rasterised at the picture's own size goes onto whole pixels, as the
    // rasteriser hinted it: texel for pixel, wherever the pen fell between pixels.
    const Mat4& m = ctx.m;
    float a = m[0][0], d = m[1][1];
    if (std::abs(std::abs(a) / pxPerUnit - 1) < 1e-3f) {
        float sx = a * x + m[3][0];
        x += (std::floor(sx + 0.5f) - sx) / a;
    }
    if (std::abs(std::abs(d) / pxPerUnit - 1) < 1e-3f) {
        float sy = d * y + m[3][1];
        y += (std::floor(sy + 0.5f) - sy) / d;
    }
    Span s;
    if (!MapRect(ctx, {x, y, g.width / pxPerUnit, g.height / pxPerUnit}, s)) return;
    Image& t = *ctx.target;
    Rgba8 col = Rgba8::From({c.r, c.g, c.b, c.a * ctx.alpha});
    for (int py = s.y0; py < s.y1; ++py) {
        float v = s.ay * (py + 0.5f) + s.by;
        int iy = Texel(v, g.height);
        const uint8_t* row = g.coverage.data() + size_t(iy) * g.width;
        for (int px = s.x0; px < s.x1; ++px) {
            float u = s.ax * (px + 0.5f) + s.bx;
            int ix = Texel(u, g.width);
            if (row[ix]) t.BlendPixel(px, py, col, row[ix]);
        }
    }
}

}  // namespace plat
