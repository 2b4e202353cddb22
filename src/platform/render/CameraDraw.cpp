// What a camera draws of the scene: sprite and mesh renderers as quads, the fog material
// over its world square. Every quad is drawn by mapping each picture pixel back onto the
// quad's plane (a 3x3 projective map per quad), so the inner loops stay plain arithmetic.
#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"

namespace plat {

namespace {

// At most this many pixels a side for a quad's own picture (a pass's target).
constexpr int kMaxQuadPicture = 2048;

std::vector<Weak<SceneObject>>& UIShown() {
    static std::vector<Weak<SceneObject>> roots;
    return roots;
}

// A quad's parameter square (u, v in 0..1) mapped to picture pixels: rows of the 4x4
// map (local -> homogeneous pixel) with the local z column dropped.
struct QuadMap {
    double f[4][3];  // rows x, y, z, w; columns u, v, 1
    double inv[3][3];  // homogeneous pixel (x, y, w rows) -> (u, v, 1)
    bool ok = false;
};

QuadMap MakeQuadMap(const Mat4& worldToPixels, const Mat4& quadToWorld) {
    QuadMap q;
    Mat4 m = worldToPixels * quadToWorld;
    for (int r = 0; r < 4; ++r) {
        q.f[r][0] = m[0][r];
        q.f[r][1] = m[1][r];
        q.f[r][2] = m[3][r];
    }
    // The x, y, w rows form the homography; invert it.
    const double a = q.f[0][0], b = q.f[0][1], c = q.f[0][2];
    const double d = q.f[1][0], e = q.f[1][1], f = q.f[1][2];
    const double g = q.f[3][0], h = q.f[3][1], i = q.f[3][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return q;  // seen edge-on
    q.inv[0][0] = (e * i - f * h) / det;
    q.inv[0][1] = (c * h - b * i) / det;
    q.inv[0][2] = (b * f - c * e) / det;
    q.inv[1][0] = (f * g - d * i) / det;
    q.inv[1][1] = (a * i - c * g) / det;
    q.inv[1][2] = (c * d - a * f) / det;
    q.inv[2][0] = (d * h - e * g) / det;
    q.inv[2][1] = (b * g - a * h) / det;
    q.inv[2][2] = (a * e - b * d) / det;
    q.ok = true;
    return q;
}

// Where the quad point (u, v) lands; false behind the eye.
bool ProjectUV(const QuadMap& q, double u, double v, Vec3& pixel) {
    double w = q.f[3][0] * u + q.f[3][1] * v + q.f[3][2];
    if (w <= 1e-9) return false;
    pixel = Vec3(float((q.f[0][0] * u + q.f[0][1] * v + q.f[0][2]) / w),
                 float((q.f[1][0] * u + q.f[1][1] * v + q.f[1][2]) / w),
                 float((q.f[2][0] * u + q.f[2][1] * v + q.f[2][2]) / w));
    return true;
}

// Calls `shade(x, y, u, v)` for every target pixel whose centre shows the quad, within
// the clip planes when `clip`.
template <class Shade>
void ForEachQuadPixel(const QuadMap& q, int width, int height, bool clip, Shade&& shade) {
    if (!q.ok || width <= 0 || height <= 0) return;
    // The pixels the corners cover; a corner behind the eye: the whole target.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    bool all = false;
    for (auto [u, v] : {std::pair{0., 0.}, {1., 0.}, {0., 1.}, {1., 1.}}) {
        Vec3 p;
        if (!ProjectUV(q, u, v, p)) {
            all = true;
            break;
        }
        x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
        y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
    }
    int px0 = 0, py0 = 0, px1 = width, py1 = height;
    if (!all) {
        px0 = std::max(0, int(std::floor(x0))), px1 = std::min(width, int(std::ceil(x1)));
        py0 = std::max(0, int(std::floor(y0))), py1 = std::min(height, int(std::ceil(y1)));
    }
    for (int y = py0; y < py1; ++y) {
        const double cy = y + 0.5;
        for (int x = px0; x < px1; ++x) {
            const double cx = x + 0.5;
            const double hw = q.inv[2][0] * cx + q.inv[2][1] * cy + q.inv[2][2];
            if (std::abs(hw) < 1e-15) continue;
            const double u = (q.inv[0][0] * cx + q.inv[0][1] * cy + q.inv[0][2]) / hw;
            const double v = (q.inv[1][0] * cx + q.inv[1][1] * cy + q.inv[1][2]) / hw;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            const double w = q.f[3][0] * u + q.f[3][1] * v + q.f[3][2];
            if (w <= 0) continue;  // behind the eye
            if (clip) {
                const double z = (q.f[2][0] * u + q.f[2][1] * v + q.f[2][2]) / w;
                if (z < -1 || z > 1) continue;
            }
            shade(x, y, float(u), float(v));
        }
    }
}

// Pixels the quad spans on the picture (for sizing its own picture), at least 1.
glm::ivec2 QuadExtent(const QuadMap& q, int width, int height) {
    Vec3 p00, p10, p01;
    if (!ProjectUV(q, 0, 0, p00) || !ProjectUV(q, 1, 0, p10) || !ProjectUV(q, 0, 1, p01)) return {width, height};
    auto side = [](Vec3 a, Vec3 b) {
        return std::clamp(int(std::ceil(glm::length(Vec2(b) - Vec2(a)))), 1, kMaxQuadPicture);
    };
    return {side(p00, p10), side(p00, p01)};
}

// Nearest texel of `img` at (u, v), row 0 at v = 1 (the image's top row at the quad's top).
Rgba8 SampleTopDown(const Image& img, float u, float v) {
    int ix = std::min(img.Width() - 1, int(u * float(img.Width())));
    int iy = std::min(img.Height() - 1, int((1 - v) * float(img.Height())));
    return img.At(ix, iy);
}

Rgba8 Tint(Rgba8 p, const Color& c) {
    auto ch = [](uint8_t v, float t) { return uint8_t(std::lround(std::clamp(v * t, 0.f, 255.f))); };
    return {ch(p.r, c.r), ch(p.g, c.g), ch(p.b, c.b), ch(p.a, c.a)};
}

// The quad of a renderer: (u, v) in 0..1 to world, over [-hx, hx] x [-hy, hy] of the object.
Mat4 QuadToWorld(const Transform& t, float hx, float hy) {
    Mat4 m = t.LocalToWorld();
    m = glm::translate(m, Vec3(-hx, -hy, 0));
    return glm::scale(m, Vec3(2 * hx, 2 * hy, 1));
}

const int kFogSize = Shader::PropertyToID("_FogOfWarSize");
const int kFogCenter = Shader::PropertyToID("_FogOfWarCenter");
const int kMainTex = Shader::PropertyToID("_MainTex");
const int kColor = Shader::PropertyToID("_Color");

void DrawSprite(const SpriteRenderer& r, const Mat4& toPixels, Image& target, bool clip) {
    if (!r.sprite) return;
    const Image& img = r.sprite->Sampled();
    if (img.Empty()) return;
    const float ppu = r.pixelsPerUnit > 0 ? r.pixelsPerUnit : 100;
    QuadMap q = MakeQuadMap(toPixels, QuadToWorld(r.GetTransform(), img.Width() / ppu / 2, img.Height() / ppu / 2));
    const Color tint = r.color;
    ForEachQuadPixel(q, target.Width(), target.Height(), clip, [&](int x, int y, float u, float v) {
        target.BlendPixel(x, y, Tint(SampleTopDown(img, u, v), tint));
    });
}

// The world square a fog material covers, (u, v) to world with v along world z.
Mat4 FogSquareToWorld(const Material& m, float height) {
    const float size = m.GetFloat(kFogSize);
    const Vec4 c = m.GetVector(kFogCenter);
    Mat4 w(0);
    w[0] = Vec4(size, 0, 0, 0);                               // u -> x
    w[1] = Vec4(0, 0, size, 0);                               // v -> z
    w[2] = Vec4(0, 1, 0, 0);                                  // (unused local z) -> y
    w[3] = Vec4(c.x - size / 2, height, c.y - size / 2, 1);  // origin: lowest x and z
    return w;
}

void DrawFogSquare(const Renderer& r, const Material& m, const Mat4& toPixels, Image& target, bool clip) {
    const ShaderPass* pass = m.GetShader() ? m.GetShader()->Pass(0) : nullptr;
    if (!pass || !(m.GetFloat(kFogSize) > 0)) return;
    QuadMap q = MakeQuadMap(toPixels, FogSquareToWorld(m, r.GetTransform().Position().y));
    glm::ivec2 ext = QuadExtent(q, target.Width(), target.Height());
    const int res = std::max(ext.x, ext.y);
    // What the camera has drawn over the square, texel by texel (row 0 at the lowest z).
    Image source(res, res);
    for (int j = 0; j < res; ++j)
        for (int i = 0; i < res; ++i) {
            Vec3 p;
            if (!ProjectUV(q, (i + 0.5) / res, (j + 0.5) / res, p)) continue;
            int x = int(std::floor(p.x)), y = int(std::floor(p.y));
            if (x < 0 || y < 0 || x >= target.Width() || y >= target.Height()) continue;
            source.At(i, j) = target.At(x, y);
        }
    Image fogged(res, res);
    (*pass)(m, source, fogged);
    ForEachQuadPixel(q, target.Width(), target.Height(), clip, [&](int x, int y, float u, float v) {
        target.BlendPixel(x, y, fogged.At(std::min(res - 1, int(u * res)), std::min(res - 1, int(v * res))));
    });
}

void DrawMesh(const MeshRenderer& r, const Mat4& toPixels, Image& target, bool clip) {
    const Material* m = r.DrawMaterial();
    if (!m) return;
    if (m->HasProperty(kFogSize)) {
        DrawFogSquare(r, *m, toPixels, target, clip);
        return;
    }
    QuadMap q = MakeQuadMap(toPixels, QuadToWorld(r.GetTransform(), 0.5f, 0.5f));
    if (!q.ok) return;
    auto tex = m->GetTexture(kMainTex);
    const Image* main = tex && !tex->Sampled().Empty() ? &tex->Sampled() : nullptr;
    if (const ShaderPass* pass = m->GetShader() ? m->GetShader()->Pass(0) : nullptr) {
        glm::ivec2 ext = QuadExtent(q, target.Width(), target.Height());
        Image drawn(ext.x, ext.y);
        static const Image kNone;
        (*pass)(*m, main ? *main : kNone, drawn);
        ForEachQuadPixel(q, target.Width(), target.Height(), clip, [&](int x, int y, float u, float v) {
            target.BlendPixel(x, y, SampleTopDown(drawn, u, v));
        });
        return;
    }
    const Color tint = m->GetColor(kColor);
    const Rgba8 plain = Rgba8::From(tint);
    ForEachQuadPixel(q, target.Width(), target.Height(), clip, [&](int x, int y, float u, float v) {
        target.BlendPixel(x, y, main ? Tint(SampleTopDown(*main, u, v), tint) : plain);
    });
}

// A renderer's place for sorting: the picture depth of its object (or fog square) centre.
float DepthOf(const Renderer& r, const Mat4& toPixels) {
    Vec3 at = r.GetTransform().Position();
    if (const Material* m = r.DrawMaterial(); m && dynamic_cast<const MeshRenderer*>(&r) && m->HasProperty(kFogSize)) {
        Vec4 c = m->GetVector(kFogCenter);
        at = Vec3(c.x, at.y, c.y);
    }
    Vec4 p = toPixels * Vec4(at, 1);
    return p.w != 0 ? p.z / p.w : p.z;
}

struct Sorted {
    const Renderer* r;
    float depth;
};

// Sprites farthest first, then meshes farthest first; equals in the order given.
void DrawSorted(std::vector<Sorted>& sprites, std::vector<Sorted>& meshes, const Mat4& toPixels, Image& target,
                bool clip) {
    auto farFirst = [](const Sorted& a, const Sorted& b) { return a.depth > b.depth; };
    std::stable_sort(sprites.begin(), sprites.end(), farFirst);
    std::stable_sort(meshes.begin(), meshes.end(), farFirst);
    for (auto& s : sprites) DrawSprite(static_cast<const SpriteRenderer&>(*s.r), toPixels, target, clip);
    for (auto& s : meshes) DrawMesh(static_cast<const MeshRenderer&>(*s.r), toPixels, target, clip);
}

void Gather(const SceneObject& o, const Mat4& toPixels, std::vector<Sorted>& sprites, std::vector<Sorted>& meshes) {
    for (auto& c : o.Components()) {
        if (c->IsDestroyed() || !c->Enabled()) continue;
        if (auto* s = dynamic_cast<const SpriteRenderer*>(c.get())) sprites.push_back({s, DepthOf(*s, toPixels)});
        else if (auto* m = dynamic_cast<const MeshRenderer*>(c.get())) meshes.push_back({m, DepthOf(*m, toPixels)});
    }
}

void GatherTree(const SceneObject& o, const Mat4& toPixels, std::vector<Sorted>& sprites, std::vector<Sorted>& meshes) {
    if (o.IsDestroyed() || !o.ActiveSelf()) return;
    Gather(o, toPixels, sprites, meshes);
    for (const Transform* c : o.GetTransform().Children()) GatherTree(c->Owner(), toPixels, sprites, meshes);
}

}  // namespace

namespace ShownByUI {
void Mark(SceneObject& root) {
    auto& v = UIShown();
    std::erase_if(v, [](const Weak<SceneObject>& w) { return !w; });
    for (auto& w : v)
        if (w.Get() == &root) return;
    v.emplace_back(&root);
}
void Unmark(SceneObject& root) {
    std::erase_if(UIShown(), [&root](const Weak<SceneObject>& w) { return !w || w.Get() == &root; });
}
bool Covers(const SceneObject& object) {
    const auto& v = UIShown();
    if (v.empty()) return false;
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent())
        for (auto& w : v)
            if (w.Get() == &t->Owner()) return true;
    return false;
}
}  // namespace ShownByUI

Mat4 Camera::WorldToPixels(int width, int height) const {
    // Normalised device coordinates to pixels, y down, z kept.
    Mat4 vp(1);
    vp[0][0] = width / 2.f;
    vp[1][1] = -height / 2.f;
    vp[3][0] = width / 2.f;
    vp[3][1] = height / 2.f;
    return vp * ProjectionMatrix() * glm::inverse(GetTransform().LocalToWorld());
}

void Camera::ClearOrKeepScreen(Image& target) const {
    if (!clearToBackground && _screenSoFar && _screenSoFar->Width() == target.Width() &&
        _screenSoFar->Height() == target.Height()) {
        std::copy(_screenSoFar->Data(), _screenSoFar->Data() + _screenSoFar->PixelCount(), target.Data());
        return;
    }
    target.Fill(Rgba8::From(backgroundColor));
}

void Camera::DrawRenderers(Image& target) const {
    const Mat4 toPixels = WorldToPixels(target.Width(), target.Height());
    std::vector<Sorted> sprites, meshes;
    for (auto* r : GetEngine().FindComponents<Renderer>()) {
        if (!r->IsActiveAndEnabled() || ShownByUI::Covers(r->Owner())) continue;
        if (auto* s = dynamic_cast<SpriteRenderer*>(r)) sprites.push_back({s, DepthOf(*s, toPixels)});
        else if (auto* m = dynamic_cast<MeshRenderer*>(r)) meshes.push_back({m, DepthOf(*m, toPixels)});
    }
    DrawSorted(sprites, meshes, toPixels, target, true);
}

void DrawObjectRenderers(const std::vector<SceneObject*>& objects, const Mat4& worldToPixels, Image& target) {
    std::vector<Sorted> sprites, meshes;
    for (SceneObject* o : objects)
        if (o) GatherTree(*o, worldToPixels, sprites, meshes);
    DrawSorted(sprites, meshes, worldToPixels, target, false);
}

}  // namespace plat
