#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIObject.h"

namespace plat {

enum class ScreenMatchMode { MatchWidthOrHeight, MatchWidth, MatchHeight };

// The top of the UI tree: its size is the screen size divided by the content
// scale. It keeps the objects that have no parent yet and frees disposed ones.
class UIRoot : public UIComponent {
public:
    static UIRoot& Inst();
    // Disposes the whole tree and every kept object, removes all packages;
    // for a new run (tests).
    static void ResetAll();

    // Design size and match mode; the scale is recomputed from the screen size.
    void SetContentScaleFactor(int designWidth, int designHeight,
                               ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
    float ContentScaleFactor() const { return _scale; }
    // Recomputes the root size from plat::Screen (also done each frame).
    void ApplyContentScale();
    int DesignWidth() const { return _designW; }
    int DesignHeight() const { return _designH; }

    // The frame: per-frame updates of the tree, then disposed objects are freed.
    void Update();
    void CollectGarbage();

    // Renders the tree into `target` (cleared to `clear`) through the stage
    // camera's projection (identity mapping when no stage camera exists), then the
    // frame's immediate-mode labels (plat::Gui) on top.
    void Render(Image& target, Rgba8 clear = {0, 0, 0, 255});
    // The same over what `target` holds.
    void RenderOver(Image& target);
    Image RenderImage(int width, int height, Rgba8 clear = {0, 0, 0, 255});
    Status SaveScreenshot(const std::string& pngPath, int width, int height);

    // Pointer events at a point of the rendered picture (pixels, y down, in a
    // picture of `viewW` x `viewH`). A click fires on pointer up over the same
    // button that took the pointer down.
    UIObject* HitTestScreen(Vec2 screenPoint, int viewW, int viewH);
    void PointerDown(Vec2 screenPoint, int viewW, int viewH);
    void PointerUp(Vec2 screenPoint, int viewW, int viewH);
    // Moves a draggable object taken by pointer down. The pointer is mapped back
    // through the camera, so under a mirrored camera the object moves by the
    // negated horizontal movement and stays under the finger.
    void PointerMove(Vec2 screenPoint, int viewW, int viewH);
    // Objects that handle the pointer themselves (PointerTarget) get down, move and
    // up in their local coordinates: the deepest one under the pointer that takes it.

    // Maps stage coordinates to the picture: camera projection and viewport.
    Mat4 StageToScreen(int viewW, int viewH) const;

    // Keeps an object without a parent (created objects, removed children).
    UIObject* Keep(std::unique_ptr<UIObject> o);
    std::unique_ptr<UIObject> TakeKept(UIObject* o);
    void Trash(std::unique_ptr<UIObject> o);
    size_t KeptCount() const { return _kept.size(); }

private:
    void DrawLabels(Image& target);
    UIRoot();
    std::vector<std::unique_ptr<UIObject>> _kept, _trash;
    int _designW = 0, _designH = 0;
    ScreenMatchMode _mode = ScreenMatchMode::MatchWidthOrHeight;
    float _scale = 1;
    Weak<UIObject> _pressed, _dragged;
    Weak<UIObject> _pointerTaker;  // a PointerTarget that took the pointer down
    Vec2 _dragStage{0, 0};
};

// The camera that draws the UI: an orthographic camera whose view maps the root
// rectangle onto [-1, 1]. The first one created is the static reference. It draws after
// the scene's cameras (depth 100) and over their picture (clearToBackground false), so
// its final colour image is the whole screen; the background colour shows only when no
// camera drew before it. It draws the UI alone: scene renderers are the scene cameras'.
class StageCamera : public Camera {
public:
    StageCamera() {
        depth = 100;
        clearToBackground = false;
    }
    static Camera* Main();
    // Runs the toolkit's frame: the engine calls Update once per frame.
protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    // Under the render pipeline: the UI, over the background colour.
    void Draw(Image& target) override;
};

}  // namespace plat
