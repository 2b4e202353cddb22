/*
 * Keeps a tree of UI objects in which a parent owns its children, and draws, updates and hit-tests
 * it recursively. Adding, removing and disposing hand one unique_ptr between parents, the UIRoot's
 * store and its trash. Drawing walks down with a context whose matrix gathers the transforms,
 * later children over earlier ones; hit testing takes the children in the opposite order. Text is
 * laid out lazily: setters mark the field dirty, and methods that read the layout call Relayout
 * first. Relayout breaks the lines at the layout size, and Draw places the same lines again when
 * the picture's scale differs.
 */
#include "platform/uikit/UIObject.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/uikit/Draw.h"
#include "platform/uikit/Text.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIPackage.h"
#include "platform/uikit/UIRoot.h"

namespace plat {

// ---- UIObject ----

UIObject::UIObject() : _createdRtl(UIConfig::rightToLeft) {}
UIObject::~UIObject() = default;

void UIObject::MakeFullScreen() {
    auto& root = UIRoot::Inst();
    SetSize(root.Width(), root.Height());
}

void UIObject::MarkNoFlipFromData() {
    // The mark counts anywhere in the custom data. The setting is read at this call, so both the
    // data and the setting must be in place before it.
    _noFlip = UIConfig::rightToLeft && _customData.find("rtl-nf") != std::string::npos;
}

void UIObject::RemoveFromParent() {
    if (_parent) _parent->RemoveChild(this);
}

void UIObject::Dispose() {
    if (_disposed || this == &UIRoot::Inst()) return;
    // Set before detaching, so AddChildAt refuses the object from here on and a second call
    // returns at the top. Ownership then comes from the parent, or from the root when there is no
    // parent, and goes to the trash.
    _disposed = true;
    _alive.reset();
    auto& root = UIRoot::Inst();
    std::unique_ptr<UIObject> self = _parent ? _parent->Detach(this) : root.TakeKept(this);
    // Freed at the end of the toolkit's frame, so an override may go on after the base call.
    if (self) root.Trash(std::move(self));
}

UIComponent* UIObject::AsCom() { return dynamic_cast<UIComponent*>(this); }
UITextField* UIObject::AsTextField() { return dynamic_cast<UITextField*>(this); }
UIButton* UIObject::AsButton() { return dynamic_cast<UIButton*>(this); }
UILoader* UIObject::AsLoader() { return dynamic_cast<UILoader*>(this); }
UIProgressBar* UIObject::AsProgress() { return dynamic_cast<UIProgressBar*>(this); }
UIGraph* UIObject::AsGraph() { return dynamic_cast<UIGraph*>(this); }
UIImage* UIObject::AsImage() { return dynamic_cast<UIImage*>(this); }

void UIObject::Draw(DrawContext&) {}

UIObject* UIObject::HitTest(Vec2 p) {
    if (!_visible || !_touchable) return nullptr;
    return (p.x >= 0 && p.y >= 0 && p.x < _w && p.y < _h) ? this : nullptr;
}

Mat4 UIObject::LocalToParent() const {
    // Points are scaled first, then shifted by the width when mirrored, then moved to the
    // position. With width 100, position 10 and scale -1, local x 0 lands at 110 and x 100 at 10.
    Mat4 m = glm::translate(Mat4(1), Vec3(_x, _y, 0));
    // A negative horizontal scale mirrors the object within its own width.
    if (_scaleX < 0) m = glm::translate(m, Vec3(_w, 0, 0));
    return glm::scale(m, Vec3(_scaleX, _scaleY, 1));
}

Mat4 UIObject::LocalToStage() const {
    Mat4 m = LocalToParent();
    for (const UIComponent* p = _parent; p && p != &UIRoot::Inst(); p = p->Parent()) m = p->LocalToParent() * m;
    return m;
}

// ---- UIComponent ----

UIComponent::UIComponent() = default;
UIComponent::~UIComponent() {
    // The children are freed only after this body has run; without the reset their destructors
    // would see a pointer to a half-destroyed parent.
    for (auto& c : _children) c->_parent = nullptr;
}

UIComponent* UIComponent::Create() {
    return static_cast<UIComponent*>(UIRoot::Inst().Keep(std::make_unique<UIComponent>()));
}

std::unique_ptr<UIObject> UIComponent::Detach(UIObject* child) {
    for (auto it = _children.begin(); it != _children.end(); ++it)
        if (it->get() == child) {
            auto p = std::move(*it);
            _children.erase(it);
            p->_parent = nullptr;
            return p;
        }
    return nullptr;
}

UIObject* UIComponent::AddChild(UIObject* child) { return AddChildAt(child, NumChildren()); }

UIObject* UIComponent::AddChildAt(UIObject* child, int index) {
    if (!child || child == this || child->_disposed || child == &UIRoot::Inst()) return nullptr;
    // Refuse to make an object its own ancestor.
    for (UIComponent* p = this; p; p = p->_parent)
        if (p == child) return nullptr;
    // A child already here only changes place. AddChild passes NumChildren(), which clamps to the
    // last place and so brings the child to the front.
    if (child->_parent == this) {
        SetChildIndex(child, index);
        return child;
    }
    // Ownership leaves the old parent or the root's store; when neither hands the child over,
    // nothing is inserted. The checks come first, so a child they refuse stays where it was.
    std::unique_ptr<UIObject> owned = child->_parent ? child->_parent->Detach(child) : UIRoot::Inst().TakeKept(child);
    if (!owned) return nullptr;
    owned->_parent = this;
    index = std::clamp(index, 0, NumChildren());
    _children.insert(_children.begin() + index, std::move(owned));
    return child;
}

void UIComponent::RemoveChild(UIObject* child) {
    // Removing does not free the child: the root takes it over, and AddChildAt can fetch it back
    // from there.
    if (auto p = Detach(child)) UIRoot::Inst().Keep(std::move(p));
}

UIObject* UIComponent::GetChildAt(int index) const {
    return index >= 0 && index < NumChildren() ? _children[size_t(index)].get() : nullptr;
}

int UIComponent::GetChildIndex(const UIObject* child) const {
    for (int i = 0; i < NumChildren(); ++i)
        if (_children[size_t(i)].get() == child) return i;
    return -1;
}

void UIComponent::SetChildIndex(UIObject* child, int index) {
    int cur = GetChildIndex(child);
    if (cur < 0) return;
    index = std::clamp(index, 0, NumChildren() - 1);
    // The index counts places after the removal: moving A to 2 in A B C D gives B C A D.
    auto p = std::move(_children[size_t(cur)]);
    _children.erase(_children.begin() + cur);
    _children.insert(_children.begin() + index, std::move(p));
}

UIObject* UIComponent::GetChild(const std::string& name) const {
    for (auto& c : _children)
        if (c->Name() == name) return c.get();
    return nullptr;
}

std::vector<UIObject*> UIComponent::Children() const {
    std::vector<UIObject*> out;
    for (auto& c : _children) out.push_back(c.get());
    return out;
}

void UIComponent::OnUpdate() {}

void UIComponent::UpdateTree() {
    // OnUpdate may dispose this very component, so the handle is checked before _children is read.
    Weak<UIObject> self(this);
    OnUpdate();
    if (!self) return;
    // A child's update may add, remove or dispose siblings, which would break a walk over
    // _children itself. Kids that are gone or have another parent by their turn are skipped, and
    // ones added during the loop wait for the next pass.
    std::vector<Weak<UIObject>> kids;
    for (auto& c : _children)
        if (c->AsCom()) kids.emplace_back(c.get());
    for (auto& k : kids)
        // Hidden components are still part of the UI: their animations run on.
        if (auto* o = k.Get(); o && o->Parent() == this) static_cast<UIComponent*>(o)->UpdateTree();
}

void UIComponent::Dispose() {
    if (_disposed) return;
    // A copy of the list, since a child's Dispose detaches it from _children. The component itself
    // goes last.
    auto kids = Children();
    for (auto* c : kids) c->Dispose();
    UIObject::Dispose();
}

void UIComponent::Draw(DrawContext& ctx) {
    // Each child gets its own copy of the context, so its matrix or clip does not reach the next
    // one. The list is walked in place: a Draw override must not add or remove children here.
    for (auto& c : _children) {
        if (!c->Visible()) continue;
        DrawContext cc = ctx;
        cc.m = ctx.m * c->LocalToParent();
        c->Draw(cc);
    }
}

UIObject* UIComponent::HitTest(Vec2 p) {
    if (!_visible) return nullptr;
    // Last child first, as it is drawn on top. The component's own rectangle and touchable flag
    // are tested only after the children, so a child can be hit outside the rectangle or inside a
    // component that is not touchable.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        UIObject* c = it->get();
        if (!c->Visible()) continue;
        Vec4 lp = glm::inverse(c->LocalToParent()) * Vec4(p.x, p.y, 0, 1);
        if (UIObject* hit = c->HitTest({lp.x, lp.y})) return hit;
    }
    return UIObject::HitTest(p);
}

// ---- UITextField ----

namespace {
// Glyphs of a text's lines placed at one raster size: bitmap top-left in local
// units, x from the line's start, y from its baseline.
struct TextPlacement {
    struct Quad {
        const GlyphBitmap* g;
        float x, y;
        uint32_t cluster;
    };
    struct Line {
        std::vector<Quad> quads;
        float width = 0;
    };
    int px = 0;
    float scale = 0;
    float lineHeight = 0, ascender = 0;
    std::vector<Line> lines;
};
}  // namespace

struct UITextField::Layout {
    std::vector<std::u32string> lines;  // logical text of each line
    std::u32string visual;
    bool visualReady = false;
    bool rtl = false;
    int pixelSize = 0;
    std::string font;
    bool turkish = false;
    TextPlacement atLayout, drawn;  // at the layout size; at the size last drawn
};

namespace {
// Letter spacing goes between glyphs that move the pen, so a mark never pushes
// the letter after it away.
template <class Out>
float PlaceGlyphs(const std::vector<ShapedGlyph>& glyphs, float scale, float spacing, Out&& out) {
    // No spacing follows the last glyph that moves the pen: advances 10, 0 and 8 at scale 1 with
    // spacing 2 give a width of 20, with one gap.
    size_t lastAdvancing = glyphs.size();
    for (size_t i = glyphs.size(); i-- > 0;)
        if (glyphs[i].advance != 0) {
            lastAdvancing = i;
            break;
        }
    float pen = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const ShapedGlyph& g = glyphs[i];
        // Glyph metrics are in pixels of the raster size, so dividing by scale brings them to
        // local units. y is negated because they count up from the baseline while local y runs
        // down.
        out(g, pen + (g.dx + g.bitmap->left) / scale, -(g.dy + g.bitmap->top) / scale);
        pen += g.advance / scale;
        if (g.advance != 0 && i < lastAdvancing) pen += spacing;
    }
    return pen;
}
}  // namespace

UITextField::UITextField() = default;
UITextField::~UITextField() = default;

void UITextField::SetText(std::string text) {
    if (text != _text) _dirty = true;
    _text = std::move(text);
}

void UITextField::SetFormat(const TextFormat& f) {
    _format = f;
    _dirty = true;
}

void UITextField::SetSize(float w, float h) {
    UIObject::SetSize(w, h);
    _dirty = true;
}

float UITextField::TextWidth() {
    Relayout();
    float w = 0;
    for (const auto& line : _layout->atLayout.lines) w = std::max(w, line.width);
    return w;
}

TextAlign UITextField::EffectiveAlign() const {
    // The direction was taken at construction, so a later change of the setting does not realign a
    // field that exists.
    if (!_createdRtl || _plain) return _format.align;
    // Under right-to-left layout the authored alignment swaps; one made in code counts as left.
    TextAlign a = _alignFromCode ? TextAlign::Left : _format.align;
    if (a == TextAlign::Left) return TextAlign::Right;
    if (a == TextAlign::Right) return TextAlign::Left;
    return a;
}

namespace {
TextPlacement Place(const TextFormat& format, const std::vector<std::u32string>& lines, bool rtl, int px,
                    float scale) {
    TextPlacement p;
    p.px = px;
    p.scale = scale;
    auto& fonts = FontLibrary::Inst();
    FontMetrics fm = fonts.Metrics(format.font, px);
    p.lineHeight = (fm.lineHeight > 0 ? fm.lineHeight : px * 1.2f) / scale;
    p.ascender = fm.ascender / scale;
    for (const auto& text : lines) {
        TextPlacement::Line line;
        line.width = PlaceGlyphs(fonts.Shape(format.font, text, rtl, px), scale, format.letterSpacing,
                                 [&](const ShapedGlyph& g, float x, float y) {
                                     // Blank glyphs move the pen but leave no quad. The quad keeps
                                     // the bitmap's pointer, not a copy, so the bitmap has to
                                     // outlive the layout.
                                     if (g.bitmap->width > 0) line.quads.push_back({g.bitmap, x, y, g.cluster});
                                 });
        p.lines.push_back(std::move(line));
    }
    return p;
}
}  // namespace

void UITextField::Relayout() {
    // Re-laid out when the text, the format or a setting that shapes it changed.
    const bool turkish = UIConfig::turkishText && !_plain;
    // The two settings are compared with the values stored in the layout, because changing them
    // does not mark the fields dirty.
    if (!_dirty && _layout && _layout->turkish == turkish && _layout->font == UIConfig::defaultFont) return;
    _dirty = false;
    auto L = std::make_unique<Layout>();
    L->turkish = turkish;
    L->font = UIConfig::defaultFont;
    std::string text = L->turkish ? ApplyTurkishPercentRule(_text) : _text;
    std::u32string logical = Utf8ToU32(text);
    // Plain text reads from left to right; Arabic inside it still reads right to left.
    L->rtl = !_plain && IsRightToLeftText(logical);
    L->pixelSize = int(std::lround(std::clamp(_format.size, 1.f, 512.f)));
    auto& fonts = FontLibrary::Inst();
    auto width = [&](std::u32string_view seg) {
        return PlaceGlyphs(fonts.Shape(_format.font, seg, L->rtl, L->pixelSize), 1, _format.letterSpacing,
                           [](const ShapedGlyph&, float, float) {});
    };
    auto addLine = [&](std::u32string_view seg) { L->lines.emplace_back(seg); };
    // Break opportunities: after a space, and around CJK characters.
    auto breakBefore = [](char32_t prev, char32_t c) { return prev == U' ' || c >= 0x2E80 || prev >= 0x2E80; };
    size_t start = 0;
    // The <= gives an empty text one empty line, and "a\n" two lines, the second one empty.
    while (start <= logical.size()) {
        size_t end = logical.find(U'\n', start);
        if (end == std::u32string::npos) end = logical.size();
        std::u32string_view part(logical.data() + start, end - start);
        if (!part.empty() && part.back() == U'\r') part.remove_suffix(1);
        if (!_format.wordWrap || _w <= 0) {
            addLine(part);
        } else {
            // Greedy: the longest run of whole words that fits the width, in logical order.
            while (true) {
                size_t fit = 0;
                for (size_t i = 1; i <= part.size(); ++i) {
                    if (i < part.size() && !breakBefore(part[i - 1], part[i])) continue;
                    // In a field of 100, let "aaa " measure 40, "aaa bbb " 80 and "aaa bbb ccc"
                    // 110: fit stops at 8, the line becomes "aaa bbb" and "ccc" goes round again.
                    // A first word wider than the field is accepted whole, so the loop always
                    // advances.
                    if (width(part.substr(0, i)) > _w && fit > 0) break;
                    fit = i;
                }
                if (fit == 0 || fit >= part.size()) {
                    addLine(part);
                    break;
                }
                std::u32string_view head = part.substr(0, fit);
                while (!head.empty() && head.back() == U' ') head.remove_suffix(1);
                addLine(head);
                part.remove_prefix(fit);
            }
        }
        start = end + 1;
    }
    _layout = std::move(L);
    _layout->atLayout = Place(_format, _layout->lines, _layout->rtl, _layout->pixelSize, 1);
}


const std::u32string& UITextField::VisualText() {
    Relayout();
    // Made on demand: drawing does not need it.
    if (!_layout->visualReady) {
        for (size_t i = 0; i < _layout->lines.size(); ++i) {
            if (i) _layout->visual += U'\n';
            _layout->visual += VisualOrder(_layout->lines[i], _layout->rtl);
        }
        _layout->visualReady = true;
    }
    return _layout->visual;
}

bool UITextField::IsRightToLeft() {
    Relayout();
    return _layout->rtl;
}

float UITextField::LineOffset(float lineWidth) const {
    TextAlign align = EffectiveAlign();
    // A line wider than the field starts left of it: width 120 in a field of 100 gives -20 for
    // right and -10 for centred.
    return align == TextAlign::Left ? 0 : align == TextAlign::Right ? _w - lineWidth : (_w - lineWidth) / 2;
}

std::vector<UITextField::GlyphBox> UITextField::GlyphBoxes() {
    Relayout();
    std::vector<GlyphBox> out;
    // These boxes use the layout size and come before the mirroring that Draw applies under
    // right-to-left layout.
    const auto& P = _layout->atLayout;
    for (size_t li = 0; li < P.lines.size(); ++li) {
        const auto& line = P.lines[li];
        float ox = LineOffset(line.width), base = li * P.lineHeight + P.ascender;
        for (const auto& q : line.quads)
            out.push_back({{ox + q.x, base + q.y, float(q.g->width), float(q.g->height)}, int(li), q.cluster});
    }
    return out;
}

Rect UITextField::InkBounds() {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const GlyphBox& b : GlyphBoxes()) {
        minX = std::min(minX, b.ink.x);
        maxX = std::max(maxX, b.ink.x + b.ink.width);
        minY = std::min(minY, b.ink.y);
        maxY = std::max(maxY, b.ink.y + b.ink.height);
    }
    if (minX > maxX) return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

void UITextField::Draw(DrawContext& ctx) {
    Relayout();
    if (_layout->lines.empty()) return;
    // Rasterise at the picture's scale so glyphs stay sharp under content scaling;
    // the placement at that size is kept until the text or the scale changes.
    float scale = std::abs(ctx.m[1][1]);
    if (scale < 1e-6f) return;
    // Size 20 under scale 2 is rasterised at 40 pixels, and Place divides the metrics by 2 again.
    // The lines are not broken anew, so scaling does not change the wrapping.
    int px = int(std::lround(std::clamp(_format.size * scale, 1.f, 512.f)));
    Layout& L = *_layout;
    const TextPlacement* P = &L.atLayout;
    if (P->px != px || P->scale != scale) {
        // Two scales can round to one pixel size yet divide the metrics differently, so both are
        // compared.
        if (L.drawn.px != px || L.drawn.scale != scale) L.drawn = Place(_format, L.lines, L.rtl, px, scale);
        P = &L.drawn;
    }
    float lo = 1e30f, hi = -1e30f;
    for (size_t li = 0; li < P->lines.size(); ++li) {
        const auto& line = P->lines[li];
        float ox = LineOffset(line.width);
        for (const auto& q : line.quads) {
            lo = std::min(lo, ox + q.x);
            hi = std::max(hi, ox + q.x + q.g->width / scale);
        }
    }
    if (lo > hi) return;
    DrawContext tc = ctx;
    if (_createdRtl && !_plain) {
        // Mirrored back within the field's width, so it reads through a mirrored camera;
        // a field without width mirrors within its glyphs' extent.
        float W = _w >= 0.0001f ? _w : std::abs(lo + hi);
        tc.m = ctx.m * MirrorWithin(W);
    }
    for (size_t li = 0; li < P->lines.size(); ++li) {
        const auto& line = P->lines[li];
        float ox = LineOffset(line.width), base = li * P->lineHeight + P->ascender;
        for (const auto& q : line.quads) DrawLocalGlyph(tc, ox + q.x, base + q.y, scale, *q.g, _format.color);
    }
}

// ---- images, loaders ----

void UIImage::Draw(DrawContext& ctx) {
    DrawContext c = ctx;
    if (_noFlip) c.m = ctx.m * MirrorWithin(_w);
    if (texture) DrawLocalImage(c, {0, 0, _w, _h}, texture->GetImage(), color);
    else FillLocalRect(c, {0, 0, _w, _h}, color);
}

void UILoader::SetURL(std::string url) {
    // An address that found no image is tried again on the next call, as _texture is then still
    // null.
    if (url == _url && _texture) return;
    _url = std::move(url);
    _texture = _url.empty() ? nullptr : UIPackages::ResolveURL(_url);
    if (!_url.empty() && !_texture) Log::Warning("UI loader \"" + _name + "\": no image at \"" + _url + "\"");
}

void UILoader::Draw(DrawContext& ctx) {
    if (!_texture) return;
    DrawContext c = ctx;
    if (_noFlip) c.m = ctx.m * MirrorWithin(_w);
    DrawLocalImage(c, {0, 0, _w, _h}, _texture->GetImage(), {1, 1, 1, 1});
}

// ---- buttons, progress bars, graphs ----

UIButton::UIButton() = default;

UITextField* UIButton::TitleField() {
    if (auto* c = GetChild("title"); c && c->AsTextField()) return c->AsTextField();
    auto t = std::make_unique<UITextField>();
    t->SetName("title");
    t->SetSize(_w, _h);
    TextFormat f;
    f.align = TextAlign::Center;
    t->SetFormat(f);
    t->_alignFromCode = false;  // part of the button's own template: centred stays centred
    auto* raw = t.get();
    // The root has to hold the field first, because AddChildAt takes children only from a parent
    // or the root.
    AddChild(UIRoot::Inst().Keep(std::move(t)));
    return raw;
}

const std::string& UIButton::Title() const {
    // The method returns a reference, so the empty answer needs storage that lasts beyond the
    // call.
    static const std::string none;
    auto* c = GetChild("title");
    auto* t = c ? c->AsTextField() : nullptr;
    return t ? t->Text() : none;
}

void UIButton::SetTitle(std::string title) { TitleField()->SetText(std::move(title)); }

void UIProgressBar::Draw(DrawContext& ctx) {
    FillLocalRect(ctx, {0, 0, _w, _h}, backColor);
    // Value 30 of 120 on a bar 200 wide fills 50; a maximum of 0 or less shows an empty bar.
    double f = _max > 0 ? std::clamp(_value / _max, 0.0, 1.0) : 0.0;
    FillLocalRect(ctx, {0, 0, float(_w * f), _h}, barColor);
    UIComponent::Draw(ctx);
}

void UIGraph::SetNativeObject(std::shared_ptr<NativeObjectWrapper> wrapper) {
    _wrapper = std::move(wrapper);
    // Only a positive scale is turned, so setting another wrapper later does not flip the graph
    // back.
    if (_noFlip && _scaleX > 0) _scaleX = -_scaleX;
}

NativeObjectWrapper::~NativeObjectWrapper() {
    if (SceneObject* o = _target.Get()) ShownByUI::Unmark(*o);
}

void NativeObjectWrapper::SetWrapTarget(SceneObject* target) {
    // The former target loses its mark before the wrapper lets go of it; otherwise it would stay
    // marked.
    if (SceneObject* o = _target.Get(); o && o != target) ShownByUI::Unmark(*o);
    _target.Reset(target);
    if (target) ShownByUI::Mark(*target);
}

void UIGraph::Draw(DrawContext& ctx) {
    if (color.a > 0) FillLocalRect(ctx, {0, 0, _w, _h}, color);
    SceneObject* target = _wrapper ? _wrapper->WrapTarget() : nullptr;
    if (!target || !ctx.target || !target->ActiveInHierarchy()) return;
    // World (y up, origin at the graph's centre) to local (y down), then to the picture;
    // the depth row passes world z through for the ordering.
    Mat4 worldToLocal(1);
    // In a graph of 200 by 100, the world point (0, 10) lands at local (100, 40): x gets half the
    // width, y is negated and gets half the height.
    worldToLocal[1][1] = -1;
    worldToLocal[3][0] = _w / 2;
    worldToLocal[3][1] = _h / 2;
    Mat4 m = ctx.m * worldToLocal;
    // glm indexes by column and then row, so this sets row 2 to 0 0 1 0.
    for (int c = 0; c < 4; ++c) m[c][2] = c == 2 ? 1.f : 0.f;
    DrawObjectRenderers({target}, m, *ctx.target);
}

}  // namespace plat
