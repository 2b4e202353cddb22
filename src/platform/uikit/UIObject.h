#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/render/Texture.h"

namespace plat {

class UIComponent;
class UITextField;
class UIButton;
class UILoader;
class UIProgressBar;
class UIGraph;
class UIImage;
struct DrawContext;

// A list of callbacks; `Set` replaces every callback with one.
class EventListener {
public:
    using Callback = std::function<void()>;
    void Set(Callback cb) {
        _cbs.clear();
        if (cb) _cbs.push_back(std::move(cb));
    }
    void Add(Callback cb) {
        if (cb) _cbs.push_back(std::move(cb));
    }
    void Clear() { _cbs.clear(); }
    bool IsEmpty() const { return _cbs.empty(); }
    size_t Count() const { return _cbs.size(); }
    // Calls a copy of the list, so a callback may replace the callbacks.
    void Call() const {
        auto copy = _cbs;
        for (auto& c : copy) c();
    }

private:
    std::vector<Callback> _cbs;
};

// A UI object: a rectangle in its parent's coordinates (y down), visibility, a
// name and the custom data string authored in the package.
class UIObject {
public:
    UIObject();
    virtual ~UIObject();
    UIObject(const UIObject&) = delete;
    UIObject& operator=(const UIObject&) = delete;

    const std::string& Name() const { return _name; }
    void SetName(std::string n) { _name = std::move(n); }
    const std::string& CustomData() const { return _customData; }
    void SetCustomData(std::string d) { _customData = std::move(d); }
    // Authored "rtl-nf" and created while right-to-left layout was on.
    bool KeepsAuthoredDirection() const { return _noFlip; }
    // Right-to-left layout was on when the object was created.
    bool CreatedRightToLeft() const { return _createdRtl; }

    float X() const { return _x; }
    float Y() const { return _y; }
    float Width() const { return _w; }
    float Height() const { return _h; }
    Vec2 Position() const { return {_x, _y}; }
    Vec2 Size() const { return {_w, _h}; }
    void SetPosition(float x, float y) {
        _x = x;
        _y = y;
    }
    virtual void SetSize(float w, float h) {
        _w = w;
        _h = h;
    }
    // Sizes the object to the UI root (its position is left as it is).
    void MakeFullScreen();
    float ScaleX() const { return _scaleX; }
    float ScaleY() const { return _scaleY; }
    void SetScale(float sx, float sy) {
        _scaleX = sx;
        _scaleY = sy;
    }

    bool Visible() const { return _visible; }
    void SetVisible(bool v) { _visible = v; }
    bool Touchable() const { return _touchable; }
    void SetTouchable(bool t) { _touchable = t; }
    // A draggable object follows the pointer between pointer down and up.
    bool Draggable() const { return _draggable; }
    void SetDraggable(bool d) { _draggable = d; }

    UIComponent* Parent() const { return _parent; }
    void RemoveFromParent();
    // Takes the object off its parent and frees it at the end of the toolkit's
    // frame; weak handles report it gone at once. Views override and call the base.
    virtual void Dispose();
    bool IsDisposed() const { return _disposed; }
    std::weak_ptr<int> AliveToken() const { return _alive; }

    UIComponent* AsCom();
    UITextField* AsTextField();
    UIButton* AsButton();
    UILoader* AsLoader();
    UIProgressBar* AsProgress();
    UIGraph* AsGraph();
    UIImage* AsImage();

    // Draws the object; `ctx` holds the stage transform of the parent.
    virtual void Draw(DrawContext& ctx);
    // Stage-to-local point test, used for clicks; deepest touchable object wins.
    virtual UIObject* HitTest(Vec2 localPoint);
    // Local coordinates (0..width, 0..height) to the parent's coordinates.
    Mat4 LocalToParent() const;
    // Local coordinates to the root's (stage) coordinates.
    Mat4 LocalToStage() const;

protected:
    friend class UIComponent;
    friend class UIPackages;
    void MarkNoFlipFromData();  // reads "rtl-nf" from the custom data under the current settings

    std::string _name, _customData;
    float _x = 0, _y = 0, _w = 0, _h = 0;
    float _scaleX = 1, _scaleY = 1;
    bool _visible = true, _touchable = true, _noFlip = false, _disposed = false;
    bool _createdRtl = false;
    bool _draggable = false;  // right-to-left layout was on when the object was made
    UIComponent* _parent = nullptr;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// A container of child objects, built empty or from a component of a package.
// Views derive from it and override OnUpdate and Dispose.
class UIComponent : public UIObject {
public:
    UIComponent();
    ~UIComponent() override;

    // A new empty component owned by the toolkit until it is added somewhere.
    static UIComponent* Create();

    // Adds (or moves) a child; ownership goes to this component.
    UIObject* AddChild(UIObject* child);
    UIObject* AddChildAt(UIObject* child, int index);
    void RemoveChild(UIObject* child);  // back to the toolkit's keeping, not freed
    int NumChildren() const { return int(_children.size()); }
    UIObject* GetChildAt(int index) const;
    int GetChildIndex(const UIObject* child) const;
    void SetChildIndex(UIObject* child, int index);  // clamped to the last index
    // The first child of that name, or none.
    UIObject* GetChild(const std::string& name) const;
    std::vector<UIObject*> Children() const;

    // Per-frame update: runs for each component in the tree, visible or not, parents first.
    virtual void OnUpdate();
    // Hooks for object pools: called when an object is handed out and taken back.
    virtual void OnOpenExt() {}
    virtual void OnCloseExt() {}
    void Dispose() override;

    void UpdateTree();
    void Draw(DrawContext& ctx) override;
    UIObject* HitTest(Vec2 localPoint) override;

    // Package this component was built from ("" for empty ones).
    const std::string& PackageName() const { return _pkgName; }

protected:
    friend class UIPackages;
    friend class UIObject;
    std::unique_ptr<UIObject> Detach(UIObject* child);
    std::vector<std::unique_ptr<UIObject>> _children;
    std::string _pkgName;
};

enum class TextAlign { Left, Center, Right };

struct TextFormat {
    std::string font;  // empty: the default font
    float size = 12;
    Color color{0, 0, 0, 1};
    TextAlign align = TextAlign::Left;
    float letterSpacing = 0;
    bool wordWrap = false;  // break lines at spaces (and around CJK) to fit the width
};

// A single-style text field. Its layout (alignment, direction, shaping, the
// percent rule) is taken under the settings in force when the text is laid out.
class UITextField : public UIObject {
public:
    UITextField();
    ~UITextField() override;
    const std::string& Text() const { return _text; }
    void SetText(std::string text);
    const TextFormat& Format() const { return _format; }
    void SetFormat(const TextFormat& f);
    // The alignment used for drawing (authored, swapped while right-to-left is on).
    TextAlign EffectiveAlign() const;
    // Advance width of the widest laid-out line (letter spacing included), in local units.
    float TextWidth();
    // The text after the percent rule and shaping, in visual order (left to right).
    const std::u32string& VisualText();
    bool IsRightToLeft();
    void SetSize(float w, float h) override;
    void Draw(DrawContext& ctx) override;
    // Laid-out glyph coverage bounds in local coordinates (empty when nothing drawn).
    Rect InkBounds();
    // Each drawn glyph's bitmap box in local coordinates at the layout size (before
    // any right-to-left counter-mirroring), with its line and the index in that
    // line (after the percent rule) of the first character it shows.
    struct GlyphBox {
        Rect ink;
        int line;
        uint32_t cluster;
    };
    std::vector<GlyphBox> GlyphBoxes();

private:
    friend class UIPackages;
    friend class UIButton;
    friend class UIRoot;
    struct Layout;
    // Plain text (immediate-mode labels): no right-to-left counter-mirroring or
    // alignment swap, no percent rule, left-to-right base direction.
    void MakePlain() {
        _plain = true;
        _dirty = true;
    }
    void Relayout();
    float LineOffset(float lineWidth) const;  // x of a line's start under the effective alignment
    std::string _text;
    TextFormat _format;
    bool _alignFromCode = true;  // made in code: counts as left-aligned under right-to-left
    bool _dirty = true;
    bool _plain = false;
    std::unique_ptr<Layout> _layout;
};

// A solid colour rectangle or a texture, stretched to its size.
class UIImage : public UIObject {
public:
    Color color{1, 1, 1, 1};
    std::shared_ptr<Texture> texture;
    void Draw(DrawContext& ctx) override;
};

// Shows a package item by URL ("ui://Start/logo_en"), stretched to its size.
class UILoader : public UIObject {
public:
    const std::string& URL() const { return _url; }
    // Resolves at once; an unknown item shows nothing and logs one warning.
    void SetURL(std::string url);
    const std::shared_ptr<Texture>& Content() const { return _texture; }
    void Draw(DrawContext& ctx) override;

private:
    std::string _url;
    std::shared_ptr<Texture> _texture;
};

// A button: a component with a title and a click listener.
class UIButton : public UIComponent {
public:
    UIButton();
    const std::string& Title() const;
    void SetTitle(std::string title);
    EventListener& onClick() { return _onClick; }
    // The title text field (child "title"), made when missing.
    UITextField* TitleField();
    // Runs the click listener, as a click on the button does.
    void FireClick() { _onClick.Call(); }

private:
    EventListener _onClick;
};

// A bar filled from the left in proportion value / max.
class UIProgressBar : public UIComponent {
public:
    double Max() const { return _max; }
    void SetMax(double m) { _max = m; }
    double Value() const { return _value; }
    void SetValue(double v) { _value = v; }
    Color barColor{0.2f, 0.7f, 0.3f, 1};
    Color backColor{0.2f, 0.2f, 0.2f, 1};
    void Draw(DrawContext& ctx) override;

private:
    double _max = 100, _value = 0;
};

// Shows a scene object inside the UI: the graph holding the wrapper draws the object's
// renderers and those under it (see UIGraph); scene cameras leave them out while the
// object is wrapped (ShownByUI in render/Camera.h).
class NativeObjectWrapper {
public:
    NativeObjectWrapper() = default;
    explicit NativeObjectWrapper(SceneObject* target) { SetWrapTarget(target); }
    ~NativeObjectWrapper();
    NativeObjectWrapper(const NativeObjectWrapper&) = delete;
    NativeObjectWrapper& operator=(const NativeObjectWrapper&) = delete;
    void SetWrapTarget(SceneObject* target);
    SceneObject* WrapTarget() const { return _target.Get(); }

private:
    Weak<SceneObject> _target;
};

// A shape (a filled rectangle) that may host a scene object through a wrapper. Over its
// colour it draws the wrapped object's sprite and mesh renderers as a camera would (the
// order and look of render/Camera.h), the object's world origin at the graph's centre,
// one world unit a stage unit, world x to the right and world y up; world z orders them
// (larger is farther) and nothing is clipped by depth.
class UIGraph : public UIObject {
public:
    Color color{0, 0, 0, 0};
    // The wrapper is shared with the caller; a marked graph under right-to-left
    // layout gets its horizontal scale negated here.
    void SetNativeObject(std::shared_ptr<NativeObjectWrapper> wrapper);
    const std::shared_ptr<NativeObjectWrapper>& NativeObject() const { return _wrapper; }
    void Draw(DrawContext& ctx) override;

private:
    std::shared_ptr<NativeObjectWrapper> _wrapper;
};

}  // namespace plat
