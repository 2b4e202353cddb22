/*
 * Takes the UI tree from screen size to pixels, and pointer positions from pixels back to objects.
 * The content scale sets the root's size, and StageToScreen joins that size with the stage
 * camera's projection in one matrix. Drawing uses the matrix and pointer input its inverse, so
 * both need the same picture size to agree. Disposed objects wait in _trash until the frame's
 * updates are over. The pointer state kept between down, move and up is weak, because an object
 * may go away in between.
 */
#include "platform/uikit/UIRoot.h"

#include <algorithm>

#include "platform/engine/Application.h"
#include "platform/engine/Gui.h"
#include "platform/uikit/Draw.h"
#include "platform/uikit/InputField.h"
#include "platform/uikit/PointerTarget.h"
#include "platform/uikit/UIPackage.h"

namespace plat {

namespace {
Weak<Camera> g_stageCamera;
}

UIRoot::UIRoot() {
    SetName("UIRoot");
    ApplyContentScale();
}

UIRoot& UIRoot::Inst() {
    static UIRoot root;
    return root;
}

void UIRoot::ResetAll() {
    auto& r = Inst();
    for (auto* c : r.Children()) c->Dispose();
    // Plain pointers are copied first, so the loop does not depend on _kept staying unchanged
    // while its objects are disposed.
    std::vector<UIObject*> kept;
    for (auto& k : r._kept) kept.push_back(k.get());
    for (auto* k : kept) k->Dispose();
    r.CollectGarbage();
    UIPackages::RemoveAllPackages();
    r._designW = r._designH = 0;
    r._mode = ScreenMatchMode::MatchWidthOrHeight;
    r._pressed.Reset(nullptr);
    r._pointerTaker.Reset(nullptr);
    r.ApplyContentScale();
}

void UIRoot::SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
    _designW = designWidth;
    _designH = designHeight;
    _mode = mode;
    ApplyContentScale();
}

// With a 1440 x 2560 screen and a 720 x 1920 design, fx is 2 and fy is 1.333. MatchWidthOrHeight
// takes the smaller, so the root becomes 1080 x 1920 and the whole design fits. Without a design
// size the scale is 1.
void UIRoot::ApplyContentScale() {
    float sw = float(std::max(1, Screen::width())), sh = float(std::max(1, Screen::height()));
    float s = 1;
    if (_designW > 0 && _designH > 0) {
        float fx = sw / float(_designW), fy = sh / float(_designH);
        switch (_mode) {
            case ScreenMatchMode::MatchWidth: s = fx; break;
            case ScreenMatchMode::MatchHeight: s = fy; break;
            case ScreenMatchMode::MatchWidthOrHeight: s = std::min(fx, fy); break;
        }
    }
    _scale = s > 0 ? s : 1;
    UIObject::SetSize(sw / _scale, sh / _scale);
}

// The size comes first so that updates see the current screen, and freeing comes last so that
// objects disposed during the walk outlive it.
void UIRoot::Update() {
    ApplyContentScale();
    UpdateTree();
    CollectGarbage();
}

void UIRoot::CollectGarbage() {
    // Freeing may dispose more (children of trashed objects are already trashed).
    while (!_trash.empty()) {
        // The list is moved out before it is cleared, because a destructor may call Trash and
        // would otherwise grow the vector being emptied. The loop runs again for such additions.
        auto t = std::move(_trash);
        _trash.clear();
        t.clear();
    }
}

UIObject* UIRoot::Keep(std::unique_ptr<UIObject> o) {
    UIObject* raw = o.get();
    if (o) _kept.push_back(std::move(o));
    return raw;
}

// Hands ownership to the caller, or returns null when the object is not kept here.
std::unique_ptr<UIObject> UIRoot::TakeKept(UIObject* o) {
    for (auto it = _kept.begin(); it != _kept.end(); ++it)
        if (it->get() == o) {
            auto p = std::move(*it);
            _kept.erase(it);
            return p;
        }
    return nullptr;
}

void UIRoot::Trash(std::unique_ptr<UIObject> o) {
    if (o) _trash.push_back(std::move(o));
}

Mat4 UIRoot::StageToScreen(int viewW, int viewH) const {
    // Stage (y down, 0..width) -> [-1, 1] view space (y up) -> projection -> pixels.
    float w = std::max(1e-3f, _w), h = std::max(1e-3f, _h);
    Mat4 view(1);
    view[0][0] = 2.f / w;
    view[1][1] = -2.f / h;
    view[3][0] = -1;
    view[3][1] = 1;
    Mat4 proj = Mat4(1);
    if (auto* cam = StageCamera::Main()) proj = cam->ProjectionMatrix();
    Mat4 vp(1);
    vp[0][0] = viewW / 2.f;
    vp[1][1] = -viewH / 2.f;
    vp[3][0] = viewW / 2.f;
    vp[3][1] = viewH / 2.f;
    return vp * proj * view;
}

void UIRoot::Render(Image& target, Rgba8 clear) {
    target.Fill(clear);
    RenderOver(target);
}

void UIRoot::RenderOver(Image& target) {
    DrawContext ctx;
    ctx.target = &target;
    ctx.m = StageToScreen(target.Width(), target.Height());
    Draw(ctx);
    DrawLabels(target);
}

void UIRoot::DrawLabels(Image& target) {
    // Immediate-mode labels are in screen pixels (through each label's own transform),
    // on top of the UI and outside its camera.
    const auto& labels = Gui::Labels();
    if (labels.empty() || Screen::width() <= 0 || Screen::height() <= 0) return;
    // Labels are laid out for the screen, so a 540 wide target of a 1080 wide screen draws them at
    // half size.
    float sx = float(target.Width()) / float(Screen::width());
    float sy = float(target.Height()) / float(Screen::height());
    for (const auto& l : labels) {
        // Labels are not toolkit text: drawn without its right-to-left and Turkish rules.
        UITextField field;
        field.MakePlain();
        TextFormat f;
        f.size = float(l.fontSize);
        f.color = l.color;
        f.wordWrap = true;
        field.SetFormat(f);
        field.SetSize(l.rect.width, l.rect.height);
        field.SetText(l.text);
        DrawContext ctx;
        ctx.target = &target;
        // Applied right to left: the label's offset, its own matrix, then the scale to the target.
        ctx.m = glm::scale(Mat4(1), Vec3(sx, sy, 1)) * l.matrix * glm::translate(Mat4(1), Vec3(l.rect.x, l.rect.y, 0));
        field.Draw(ctx);
    }
}

Image UIRoot::RenderImage(int width, int height, Rgba8 clear) {
    Image img(width, height);
    Render(img, clear);
    return img;
}

Status UIRoot::SaveScreenshot(const std::string& pngPath, int width, int height) {
    return WritePng(pngPath, RenderImage(width, height));
}

// The result is used without dividing by w, which holds for an orthographic projection.
UIObject* UIRoot::HitTestScreen(Vec2 screenPoint, int viewW, int viewH) {
    Vec4 p = glm::inverse(StageToScreen(viewW, viewH)) * Vec4(screenPoint.x, screenPoint.y, 0, 1);
    return HitTest({p.x, p.y});
}

// Starts at the object itself, so a press on a button's icon or title finds the button around it.
static UIButton* ButtonOf(UIObject* o) {
    for (; o; o = o->Parent())
        if (auto* b = o->AsButton()) return b;
    return nullptr;
}

static Vec2 ToStage(const UIRoot& root, Vec2 screenPoint, int viewW, int viewH) {
    Vec4 p = glm::inverse(root.StageToScreen(viewW, viewH)) * Vec4(screenPoint.x, screenPoint.y, 0, 1);
    return {p.x, p.y};
}

static Vec2 StageToLocal(const UIObject& o, Vec2 stage) {
    Vec4 p = glm::inverse(o.LocalToStage()) * Vec4(stage.x, stage.y, 0, 1);
    return {p.x, p.y};
}

static PointerTarget* TakerOf(UIObject* o) { return o ? dynamic_cast<PointerTarget*>(o) : nullptr; }

// The hit object and then its parents are offered the press until one accepts it; the root is not
// asked. The button and the draggable object are looked up separately, so one press can set all
// three.
void UIRoot::PointerDown(Vec2 screenPoint, int viewW, int viewH) {
    UIObject* hit = HitTestScreen(screenPoint, viewW, viewH);
    _pointerTaker.Reset(nullptr);
    Vec2 stage = ToStage(*this, screenPoint, viewW, viewH);
    for (UIObject* o = hit; o && o != this; o = o->Parent())
        if (auto* t = TakerOf(o); t && t->OnPointerDown(StageToLocal(*o, stage))) {
            _pointerTaker.Reset(o);
            break;
        }
    // A press anywhere else ends the typing in an input field.
    if (auto* f = UIInputField::Focused(); f && f != _pointerTaker.Get()) f->Blur();
    _pressed.Reset(ButtonOf(hit));
    UIObject* drag = hit;
    while (drag && !drag->Draggable()) drag = drag->Parent();
    _dragged.Reset(drag);
    _dragStage = ToStage(*this, screenPoint, viewW, viewH);
}

void UIRoot::PointerMove(Vec2 screenPoint, int viewW, int viewH) {
    if (UIObject* t = _pointerTaker.Get())
        TakerOf(t)->OnPointerMove(StageToLocal(*t, ToStage(*this, screenPoint, viewW, viewH)));
    UIObject* o = _dragged.Get();
    if (!o) return;
    Vec2 now = ToStage(*this, screenPoint, viewW, viewH);
    // The stage movement in the parent's coordinates (a mirrored parent negates it).
    Mat4 toParent(1);
    // A direct child of the root already has stage coordinates, so the identity is enough.
    if (o->Parent() && o->Parent() != this) toParent = glm::inverse(o->Parent()->LocalToStage());
    // The zero w drops the parent's translation and leaves its scale, rotation and mirroring:
    // under a mirrored parent a stage movement of +10 becomes -10.
    Vec4 d = toParent * Vec4(now.x - _dragStage.x, now.y - _dragStage.y, 0, 0);
    o->SetPosition(o->X() + d.x, o->Y() + d.y);
    _dragStage = now;
}

void UIRoot::PointerUp(Vec2 screenPoint, int viewW, int viewH) {
    bool gesture = false;
    if (UIObject* t = _pointerTaker.Get()) {
        _pointerTaker.Reset(nullptr);
        // Asked before OnPointerUp, which may reset the target's state or dispose it. A press that
        // became a gesture, such as a scroll, must not also click.
        gesture = TakerOf(t)->TookTheGesture();
        TakerOf(t)->OnPointerUp(StageToLocal(*t, ToStage(*this, screenPoint, viewW, viewH)));
    }
    UIObject* down = _pressed.Get();
    _pressed.Reset(nullptr);
    _dragged.Reset(nullptr);
    if (!down || gesture) return;
    UIButton* up = ButtonOf(HitTestScreen(screenPoint, viewW, viewH));
    if (up == down) up->FireClick();
}

// ---- StageCamera ----

Camera* StageCamera::Main() { return g_stageCamera.Get(); }

// The first camera to awake stays the main one; a later one takes its place only if it awakes
// after that camera is gone.
void StageCamera::Awake() {
    if (!g_stageCamera) g_stageCamera.Reset(this);
}

// With several stage cameras the tree must still update once a frame, so the others do nothing
// here.
void StageCamera::Update() {
    if (Main() == this) UIRoot::Inst().Update();
}

void StageCamera::Draw(Image& target) {
    ClearOrKeepScreen(target);
    UIRoot::Inst().RenderOver(target);
}

void StageCamera::OnDestroy() {
    if (g_stageCamera.Get() == this) g_stageCamera.Reset(nullptr);
}

}  // namespace plat
