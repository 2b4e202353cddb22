// screenui: the engine's screen-space UI system (apart from the launcher's UI toolkit):
// canvases, UI rectangles with anchors and pivot, screen-point conversions, images that
// draw and take pointer hits, and an event system that delivers pointer down, drag and
// up. May include core, engine and render.
//
//   auto* canvasObject = engine.CreateObject("canvas");
//   canvasObject->AddComponent<plat::RectTransform>();
//   canvasObject->AddComponent<plat::Canvas>()->SetScaleFactor(2);  // children: RectTransform + CanvasImage
#pragma once
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/render/Camera.h"
#include "platform/render/Image.h"
#include "platform/render/Texture.h"

namespace plat {

class Canvas;

// A UI rectangle. It places its object's transform: the local position (x, y) is the
// pivot's place in the parent rectangle, from the anchors, the pivot and the anchored
// position; z and the rotation are left alone. Setting a value lays out this rectangle
// and those below it at once. Units are canvas units (pixels over the scale factor).
class RectTransform : public Component {
public:
    Vec2 AnchorMin() const { return _anchorMin; }
    Vec2 AnchorMax() const { return _anchorMax; }
    Vec2 Pivot() const { return _pivot; }
    Vec2 SizeDelta() const { return _sizeDelta; }
    Vec2 AnchoredPosition() const { return _anchoredPosition; }
    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetPivot(Vec2 v);
    void SetSizeDelta(Vec2 v);
    void SetAnchoredPosition(Vec2 v);

    // The rectangle in this object's local space: x, y at the lower-left corner.
    Rect GetRect() const;
    Vec2 Size() const;
    // The transform's world position.
    Vec3 Position() const { return GetTransform().Position(); }
    // The four corners in world space: lower-left, upper-left, upper-right, lower-right.
    void GetWorldCorners(Vec3 out[4]) const;

    // The rectangle of the parent object, or none (a canvas root or a loose rectangle).
    RectTransform* ParentRect() const;
    // Re-places this rectangle and everything under it.
    void Layout();

protected:
    void Awake() override { Layout(); }

private:
    friend class Canvas;
    Vec2 _anchorMin{0.5f, 0.5f}, _anchorMax{0.5f, 0.5f}, _pivot{0.5f, 0.5f};
    Vec2 _sizeDelta{100, 100}, _anchoredPosition{0, 0};
};

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1 };

// A canvas on the root of a UI tree (its object needs a RectTransform). It sizes its
// rectangle to the screen over the scale factor and places it: on the screen itself
// (overlay, one canvas unit = scaleFactor pixels at z 0) or in front of its camera at
// planeDistance, scaled so that a canvas unit covers scaleFactor pixels. A camera mode
// without a camera lays out as overlay. Layout runs when created, when a setting
// changes, and after each frame's updates (screen size or camera may have moved).
class Canvas : public Component {
public:
    RenderMode renderMode() const { return _mode; }
    void SetRenderMode(RenderMode m);
    Camera* worldCamera() const { return _camera.Get(); }
    void SetWorldCamera(Camera* cam);
    float scaleFactor() const { return _scale; }
    void SetScaleFactor(float s);
    float planeDistance = 100;
    int sortingOrder = 0;
    // Overlay or no camera: none; camera mode: the camera.
    Camera* EventCamera() const;
    void Layout();

protected:
    // Also makes the canvases drawn over the screen after every camera (RenderPipeline.h).
    void Awake() override;
    void LateUpdate() override { Layout(); }

private:
    RenderMode _mode = RenderMode::ScreenSpaceOverlay;
    Weak<Camera> _camera;
    float _scale = 1;
};

// Something drawn on a canvas that pointer hits can find: a tinted sprite stretched over
// its rectangle, or a plain rectangle of its colour when there is no sprite.
class CanvasImage : public Component {
public:
    Color color{1, 1, 1, 1};
    std::shared_ptr<Texture> sprite;
    bool raycastTarget = true;
};

// What a pointer handler receives. Positions are screen pixels, origin lower left.
struct PointerEventData {
    int pointerId = 0;
    Vec2 position{0, 0};
    Vec2 pressPosition{0, 0};
    Vec2 delta{0, 0};
    Camera* pressEventCamera = nullptr;
};

struct IPointerDownHandler {
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& eventData) = 0;
};
struct IDragHandler {
    virtual ~IDragHandler() = default;
    virtual void OnDrag(const PointerEventData& eventData) = 0;
};
struct IPointerUpHandler {
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& eventData) = 0;
};

// Delivers pointer input from the host or a test. A press goes to the first pointer-down
// handler on the topmost hit image's object or above it; moves of that pointer go to
// the drag handler found the same way at the press, as drag steps; the release goes to
// the up handler found at the press (wherever the pointer is by then). Several pointers
// may be down at once, each with its own targets. Handlers on objects destroyed or
// hidden in between are not called.
class EventSystem : public Component {
public:
    void PointerDown(int pointerId, Vec2 screenPosition);
    void PointerMove(int pointerId, Vec2 screenPosition);
    void PointerUp(int pointerId, Vec2 screenPosition);
    // Raycast targets under the point, topmost first (higher sorting order, then later
    // in its canvas's hierarchy).
    std::vector<CanvasImage*> RaycastAll(Vec2 screenPosition) const;
    bool IsPointerDown(int pointerId) const;

private:
    struct Press {
        int id;
        PointerEventData data;
        Weak<Component> drag, up;
        bool moved = false;
    };
    Press* Find(int pointerId);
    std::vector<Press> _presses;
};

namespace RectTransformUtility {
// World point to screen pixels: through the camera, or (none) x and y taken as pixels.
Vec2 WorldToScreenPoint(const Camera* cam, Vec3 world);
// Screen pixels to the rectangle's local plane: false when the camera's ray runs
// parallel to the plane.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint, const Camera* cam, Vec2& localPoint);
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vec2 screenPoint, const Camera* cam, Vec3& worldPoint);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint, const Camera* cam);
}  // namespace RectTransformUtility

// The nearest component of type T on this object or above it (active or not).
template <class T>
T* GetComponentInParent(const SceneObject& o) {
    for (const Transform* t = &o.GetTransform(); t; t = t->Parent())
        if (auto* c = t->Owner().template GetComponent<T>()) return c;
    return nullptr;
}

// Draws every active canvas's images into `target` (top row first, sized as the screen
// should be), lower sorting orders first, each canvas in hierarchy order. A render
// pipeline does it over the screen after its cameras, once a canvas exists.
void RenderCanvases(const Engine& engine, Image& target);

}  // namespace plat
