/*
 * Lays out rectangles, converts between screen and world, draws canvas images into the screen
 * picture and routes pointer events to handlers. Layout runs from parent to child, with a canvas
 * taking its size from the screen. Drawing and hit testing use the same image order, one from the
 * bottom and the other from the top, so the image seen on top is hit first. A press keeps weak
 * handles to its drag and release handlers, and later events go to those whatever lies under the
 * pointer.
 */
#include "platform/screenui/ScreenUI.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/render/RenderPipeline.h"

namespace plat {

// ---------------------------------------------------------------- RectTransform

void RectTransform::SetAnchorMin(Vec2 v) { _anchorMin = v, Layout(); }
void RectTransform::SetAnchorMax(Vec2 v) { _anchorMax = v, Layout(); }
void RectTransform::SetPivot(Vec2 v) { _pivot = v, Layout(); }
void RectTransform::SetSizeDelta(Vec2 v) { _sizeDelta = v, Layout(); }
void RectTransform::SetAnchoredPosition(Vec2 v) { _anchoredPosition = v, Layout(); }

// Only the direct parent counts: below a plain object a rectangle is laid out as if it had no
// parent.
RectTransform* RectTransform::ParentRect() const {
    Transform* p = GetTransform().Parent();
    return p ? p->Owner().GetComponent<RectTransform>() : nullptr;
}

// Anchors 0 and 1 in a parent 200 wide with a size delta of -20 give 180; with equal anchors the
// size delta is the size.
Vec2 RectTransform::Size() const {
    if (RectTransform* p = ParentRect()) return (_anchorMax - _anchorMin) * p->Size() + _sizeDelta;
    return _sizeDelta;
}

// The local origin is the pivot: 100 by 40 with pivot (0.5, 0) spans x -50 to 50 and y 0 to 40.
Rect RectTransform::GetRect() const {
    Vec2 s = Size();
    return {-_pivot.x * s.x, -_pivot.y * s.y, s.x, s.y};
}

void RectTransform::GetWorldCorners(Vec3 out[4]) const {
    Rect r = GetRect();
    Mat4 m = GetTransform().LocalToWorld();
    // Lower left, upper left, upper right, lower right, with y pointing up.
    Vec2 c[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    for (int i = 0; i < 4; ++i) out[i] = Vec3(m * Vec4(c[i], 0, 1));
}

void RectTransform::Layout() {
    Transform& t = GetTransform();
    if (RectTransform* p = ParentRect()) {
        Rect pr = p->GetRect();
        Vec2 pmin(pr.x, pr.y), psize(pr.width, pr.height);
        Vec2 lo = pmin + _anchorMin * psize, hi = pmin + _anchorMax * psize;
        // A parent 200 wide with pivot 0.5 starts at x -100; anchors 0 and 1, own pivot 0.25 and
        // position 10 give -100 + 200 * 0.25 + 10 = -40.
        Vec2 at = lo + (hi - lo) * _pivot + _anchoredPosition;
        t.localPosition.x = at.x;
        t.localPosition.y = at.y;
    } else if (!Owner().GetComponent<Canvas>()) {
        // Reached only without a canvas on this object, since Canvas::Layout places a root canvas
        // itself.
        t.localPosition.x = _anchoredPosition.x;
        t.localPosition.y = _anchoredPosition.y;
    }
    for (Transform* c : t.Children())
        if (auto* r = c->Owner().GetComponent<RectTransform>()) r->Layout();
}

// ---------------------------------------------------------------- screen conversions

namespace {
struct View {
    Mat4 vp, inv;
    float w, h;
};

View ViewOf(const Camera& cam) {
    View v;
    // The inverse of the camera's local-to-world matrix is the view matrix, so `vp` takes world
    // points to clip space.
    v.vp = cam.ProjectionMatrix() * glm::inverse(cam.GetTransform().LocalToWorld());
    v.inv = glm::inverse(v.vp);
    v.w = float(Screen::width());
    v.h = float(Screen::height());
    return v;
}

// Maps pixels to -1..1 (x 960 on a screen 1920 wide gives 0), then back to world space; dividing
// by w undoes the perspective.
Vec3 Unproject(const View& v, Vec2 screen, float ndcZ) {
    Vec4 ndc(2 * screen.x / v.w - 1, 2 * screen.y / v.h - 1, ndcZ, 1);
    Vec4 p = v.inv * ndc;
    return Vec3(p) / p.w;
}

// The screen point's ray: through the camera, or straight along +z at (x, y).
void ScreenRay(const Camera* cam, Vec2 screen, Vec3& origin, Vec3& dir) {
    if (!cam) {
        origin = Vec3(screen, 0);
        dir = Vec3(0, 0, 1);
        return;
    }
    View v = ViewOf(*cam);
    // The ray runs from depth -1 to depth 1 and is not normalised; RayPlane's `t` scales with it,
    // so the hit point is the same.
    origin = Unproject(v, screen, -1);
    dir = Unproject(v, screen, 1) - origin;
}

// False only when ray and plane are nearly parallel, leaving `hit` untouched. `t` may be negative,
// so the ray without a camera, which starts at z 0, also meets a rectangle at z -5.
bool RayPlane(Vec3 origin, Vec3 dir, Vec3 point, Vec3 normal, Vec3& hit) {
    float den = glm::dot(dir, normal);
    if (std::abs(den) < 1e-12f) return false;
    float t = glm::dot(point - origin, normal) / den;
    hit = origin + dir * t;
    return true;
}
}  // namespace

Vec2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vec3 world) {
    if (!cam) return {world.x, world.y};
    View v = ViewOf(*cam);
    Vec4 clip = v.vp * Vec4(world, 1);
    // A point in the camera's own plane has no projection; this avoids dividing by zero.
    if (clip.w == 0) return {0, 0};
    Vec3 ndc = Vec3(clip) / clip.w;
    return {(ndc.x + 1) * 0.5f * v.w, (ndc.y + 1) * 0.5f * v.h};
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                                             const Camera* cam, Vec3& worldPoint) {
    Vec3 o, d;
    ScreenRay(cam, screenPoint, o, d);
    const Transform& t = rect.GetTransform();
    // The rectangle's plane passes through its pivot, with its local z axis as normal.
    return RayPlane(o, d, t.Position(), t.Rotation() * Vec3(0, 0, 1), worldPoint);
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                                             const Camera* cam, Vec2& localPoint) {
    Vec3 w;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, w)) return false;
    // Back into the space of GetRect(), so rotation and scale need no handling in the containment
    // test.
    Vec4 l = glm::inverse(rect.GetTransform().LocalToWorld()) * Vec4(w, 1);
    localPoint = {l.x, l.y};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint, const Camera* cam) {
    Vec2 l;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, cam, l)) return false;
    Rect r = rect.GetRect();
    return l.x >= r.x && l.y >= r.y && l.x <= r.x + r.width && l.y <= r.y + r.height;
}

// ---------------------------------------------------------------- Canvas

void Canvas::SetRenderMode(RenderMode m) { _mode = m, Layout(); }
void Canvas::SetWorldCamera(Camera* cam) { _camera.Reset(cam), Layout(); }
void Canvas::SetScaleFactor(float s) { _scale = s, Layout(); }

// Null in the other modes, which the conversions take to mean that world x and y are already
// pixels.
Camera* Canvas::EventCamera() const { return _mode == RenderMode::ScreenSpaceCamera ? _camera.Get() : nullptr; }

void Canvas::Layout() {
    auto* rt = Owner().GetComponent<RectTransform>();
    if (!rt) return;
    float w = float(std::max(1, Screen::width())), h = float(std::max(1, Screen::height()));
    float s = _scale > 0 ? _scale : 1;
    // Written directly because the setters would each start a layout. Equal anchors make Size()
    // return the size delta even under a parent rectangle.
    rt->_anchorMin = rt->_anchorMax = Vec2(0, 0);
    // A 1920 by 1080 screen at scale 2 gives a canvas of 960 by 540 units, which the local scale
    // brings back to full size.
    rt->_sizeDelta = Vec2(w / s, h / s);
    Transform& t = GetTransform();
    Vec3 pivotPx(w * rt->_pivot.x, h * rt->_pivot.y, 0);
    if (Camera* cam = EventCamera()) {
        // In front of the camera, facing it, so that one canvas unit covers s pixels.
        View v = ViewOf(*cam);
        Vec3 o = Unproject(v, Vec2(pivotPx), -1), dir = glm::normalize(Unproject(v, Vec2(pivotPx), 1) - o);
        Vec3 camPos = cam->GetTransform().Position();
        // `dir` has length 1, so planeDistance is in world units along the ray through the pivot's
        // pixel.
        Vec3 at = camPos + dir * planeDistance;
        Vec3 a, b, o2, d2;
        RayPlane(o, Unproject(v, Vec2(pivotPx), 1) - o, at, dir, a);
        // The ray one pixel higher meets the same plane at `b`, so the distance from `a` is the
        // world length of a pixel: at 0.01 and s 2, the canvas scale is 0.02.
        ScreenRay(cam, Vec2(pivotPx) + Vec2(0, 1), o2, d2);
        RayPlane(o2, d2, at, dir, b);
        float perPixel = glm::length(b - a);
        t.SetPosition(a);
        t.SetRotation(cam->GetTransform().Rotation());
        t.localScale = Vec3(perPixel * s, perPixel * s, perPixel * s);
    } else {
        // Pivot (0.5, 0.5) on 1920 by 1080 lands at (960, 540), which puts the canvas's lower left
        // corner at the world origin.
        t.SetPosition(pivotPx);
        t.SetRotation(Quat(1, 0, 0, 0));
        t.localScale = Vec3(s, s, 1);
    }
    for (Transform* c : t.Children())
        if (auto* r = c->Owner().GetComponent<RectTransform>()) r->Layout();
}

// ---------------------------------------------------------------- drawing order

namespace {
struct Placed {
    CanvasImage* image;
    Camera* cam;
};

// Parents come before their children, so children draw on top. An inactive object cuts off its
// whole subtree, a disabled image only itself. `cam` is the root canvas's and holds for nested
// canvases too.
void Collect(const Transform& t, Camera* cam, std::vector<Placed>& out) {
    const SceneObject& o = t.Owner();
    if (o.IsDestroyed() || !o.ActiveSelf()) return;
    if (auto* img = o.GetComponent<CanvasImage>(); img && img->Enabled() && o.GetComponent<RectTransform>())
        out.push_back({img, cam});
    for (const Transform* c : t.Children()) Collect(*c, cam, out);
}

// Every drawn image, bottom first.
std::vector<Placed> DrawOrder(const Engine& engine) {
    std::vector<Canvas*> roots;
    for (Canvas* c : engine.FindComponents<Canvas>()) {
        if (!c->Enabled() || !c->Owner().ActiveInHierarchy()) continue;
        const Transform* p = c->GetTransform().Parent();
        if (p && GetComponentInParent<Canvas>(p->Owner())) continue;  // nested: drawn with its root
        roots.push_back(c);
    }
    // Stable, so canvases of equal sortingOrder keep the order in which the engine found them.
    std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    std::vector<Placed> out;
    for (Canvas* c : roots) Collect(c->GetTransform(), c->EventCamera(), out);
    return out;
}

Camera* CanvasCamera(const Component& c) {
    Canvas* cv = GetComponentInParent<Canvas>(c.Owner());
    return cv ? cv->EventCamera() : nullptr;
}
}  // namespace

// Each image fills the upright box around its four projected corners, blended over what is there,
// so the bottom-first order matters.
void RenderCanvases(const Engine& engine, Image& target) {
    const int tw = target.Width(), th = target.Height();
    for (const Placed& p : DrawOrder(engine)) {
        auto* rt = p.image->Owner().GetComponent<RectTransform>();
        Vec3 wc[4];
        rt->GetWorldCorners(wc);
        Vec2 lo(1e30f), hi(-1e30f);
        for (auto& w : wc) {
            Vec2 s = RectTransformUtility::WorldToScreenPoint(p.cam, w);
            lo = glm::min(lo, s);
            hi = glm::max(hi, s);
        }
        // Also keeps the divisions by width and height below from dividing by zero.
        if (hi.x <= lo.x || hi.y <= lo.y) continue;
        // CPU pixels come first, then the uploaded copy if those were dropped; with neither, the
        // box is filled with the plain tint.
        const Image* spr = p.image->sprite ? &p.image->sprite->GetImage() : nullptr;
        if (spr && spr->Empty()) spr = &p.image->sprite->Sampled();
        if (spr && spr->Empty()) spr = nullptr;
        Color tint = p.image->color;
        // The range is rounded outwards and the pixel centres decide: 10.5 to 12.5 gives columns
        // 10 to 12, of which 10 and 11 are drawn. The upper edge is excluded, so images that abut
        // do not blend twice on the seam.
        int x0 = std::max(0, int(std::floor(lo.x))), x1 = std::min(tw, int(std::ceil(hi.x)));
        int y0 = std::max(0, int(std::floor(lo.y))), y1 = std::min(th, int(std::ceil(hi.y)));
        for (int sy = y0; sy < y1; ++sy) {
            float cy = sy + 0.5f;
            if (cy < lo.y || cy >= hi.y) continue;
            float v = (cy - lo.y) / (hi.y - lo.y);
            for (int sx = x0; sx < x1; ++sx) {
                float cx = sx + 0.5f;
                if (cx < lo.x || cx >= hi.x) continue;
                Color c = tint;
                if (spr) {
                    float u = (cx - lo.x) / (hi.x - lo.x);
                    int ix = std::min(spr->Width() - 1, int(u * spr->Width()));
                    // `v` grows upwards but image rows go down. At v = 0 the product is the full
                    // height, one past the last row, hence the min.
                    int iy = std::min(spr->Height() - 1, int((1 - v) * spr->Height()));
                    const Rgba8& s = spr->At(ix, iy);
                    c = {tint.r * s.r / 255.f, tint.g * s.g / 255.f, tint.b * s.b / 255.f, tint.a * s.a / 255.f};
                }
                // Screen y 0 is the bottom line, which is row th - 1 of the image.
                target.BlendPixel(sx, th - 1 - sy, Rgba8::From(c));
            }
        }
    }
}

void Canvas::Awake() {
    // Runs once per process however many canvases wake: one overlay already draws all canvases of
    // an engine, and a second would blend them twice.
    static const bool registered = [] {
        AddScreenOverlay([](const Engine& engine, Image& screen) { RenderCanvases(engine, screen); });
        return true;
    }();
    (void)registered;
    Layout();
}

// ---------------------------------------------------------------- EventSystem

std::vector<CanvasImage*> EventSystem::RaycastAll(Vec2 screenPosition) const {
    std::vector<CanvasImage*> hits;
    auto order = DrawOrder(GetEngine());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!it->image->raycastTarget) continue;
        auto* rt = it->image->Owner().GetComponent<RectTransform>();
        if (RectTransformUtility::RectangleContainsScreenPoint(*rt, screenPosition, it->cam)) hits.push_back(it->image);
    }
    return hits;
}

namespace {
// Climbs from the object itself to the root and returns the first enabled component that
// implements H, so a press on a child image can reach a handler on its parent. The dynamic_cast
// crosses from Component to the unrelated interface and gives null where it is not implemented.
template <class H>
Component* HandlerAbove(const SceneObject& from) {
    for (const Transform* t = &from.GetTransform(); t; t = t->Parent())
        for (auto& c : t->Owner().Components())
            if (!c->IsDestroyed() && c->Enabled() && dynamic_cast<H*>(c.get())) return c.get();
    return nullptr;
}

// Asked when an event is delivered, because the handler may have been destroyed, disabled or
// deactivated since the press.
bool Callable(Component* c) { return c && c->Enabled() && c->Owner().ActiveInHierarchy(); }
}  // namespace

// The pointer goes into a vector, so it is valid only until a press is added or erased.
EventSystem::Press* EventSystem::Find(int pointerId) {
    for (auto& p : _presses)
        if (p.id == pointerId) return &p;
    return nullptr;
}

bool EventSystem::IsPointerDown(int pointerId) const {
    return std::any_of(_presses.begin(), _presses.end(), [&](const Press& p) { return p.id == pointerId; });
}

void EventSystem::PointerDown(int pointerId, Vec2 screenPosition) {
    if (Find(pointerId)) PointerUp(pointerId, screenPosition);  // a lost release
    auto hits = RaycastAll(screenPosition);
    Press press{pointerId, {}, {}, {}};
    press.data.pointerId = pointerId;
    press.data.position = press.data.pressPosition = screenPosition;
    Component* down = nullptr;
    // A press that hits nothing is still recorded, without handlers, so IsPointerDown() reports
    // it.
    if (!hits.empty()) {
        const SceneObject& top = hits.front()->Owner();
        press.data.pressEventCamera = CanvasCamera(*hits.front());
        // Each handler is looked up separately, so the three may sit on different objects.
        down = HandlerAbove<IPointerDownHandler>(top);
        press.drag.Reset(HandlerAbove<IDragHandler>(top));
        press.up.Reset(HandlerAbove<IPointerUpHandler>(top));
    }
    _presses.push_back(press);
    // The press is stored before the handler runs, so the handler sees the pointer as down; it
    // gets a copy, which changes to `_presses` cannot invalidate.
    PointerEventData data = press.data;
    if (down) dynamic_cast<IPointerDownHandler*>(down)->OnPointerDown(data);
}

void EventSystem::PointerMove(int pointerId, Vec2 screenPosition) {
    Press* p = Find(pointerId);
    if (!p) return;
    // Taken before the position is overwritten: from (10, 10) to (14, 7) it is (4, -3).
    p->data.delta = screenPosition - p->data.position;
    p->data.position = screenPosition;
    if (p->data.delta == Vec2(0, 0)) return;
    Component* drag = p->drag.Get();
    PointerEventData data = p->data;
    if (Callable(drag)) dynamic_cast<IDragHandler*>(drag)->OnDrag(data);
}

void EventSystem::PointerUp(int pointerId, Vec2 screenPosition) {
    Press* p = Find(pointerId);
    if (!p) return;
    p->data.delta = screenPosition - p->data.position;
    p->data.position = screenPosition;
    // Data and handler are taken out first because the erase invalidates `p`. Erasing before the
    // call lets the handler see the pointer as released.
    PointerEventData data = p->data;
    Component* up = p->up.Get();
    std::erase_if(_presses, [&](const Press& q) { return q.id == pointerId; });
    if (Callable(up)) dynamic_cast<IPointerUpHandler*>(up)->OnPointerUp(data);
}

}  // namespace plat
