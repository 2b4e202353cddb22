#pragma once
// Software drawing helpers shared by the toolkit's objects (not a public header).
#include "platform/core/Math.h"
#include "platform/render/Image.h"
#include "platform/uikit/Font.h"

namespace plat {

// Picture pixels [x0, x1) x [y0, y1) that drawing may touch.
struct ClipBox {
    int x0 = -(1 << 30), y0 = -(1 << 30), x1 = 1 << 30, y1 = 1 << 30;
};

struct DrawContext {
    Image* target = nullptr;
    Mat4 m{1};  // local coordinates -> picture pixels
    float alpha = 1;
    ClipBox clip;  // nothing outside it is drawn (scroll panes, input fields)
};

// The clip narrowed to a local rectangle under the context's transform.
ClipBox ClipToLocal(const DrawContext& ctx, Rect r);

// x -> w - x: a mesh drawn mirrored within its own width.
inline Mat4 MirrorWithin(float w) {
    Mat4 t = glm::translate(Mat4(1), Vec3(w, 0, 0));
    return glm::scale(t, Vec3(-1, 1, 1));
}

void FillLocalRect(DrawContext& ctx, Rect r, Color c);
void DrawLocalImage(DrawContext& ctx, Rect r, const Image& img, Color tint);
// A glyph whose bitmap pixels are `1/pxPerUnit` local units, top-left at (x, y).
void DrawLocalGlyph(DrawContext& ctx, float x, float y, float pxPerUnit, const GlyphBitmap& g, Color c);

}  // namespace plat
