#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/screenui/ScreenUI.h"

namespace qel {

enum class AxisOptions : int { Both = 0, Horizontal = 1, Vertical = 2 };
enum class JoystickType : int { Fixed = 0, Floating = 1, Dynamic = 2 };

// A parameterless event: handlers are called in the order they were added.
class JoystickEvent {
public:
    int Add(std::function<void()> handler);
    void Remove(int id);
    void Raise();

private:
    std::vector<std::pair<int, std::function<void()>>> _handlers;
    int _next = 1;
};

// An on-screen joystick on a screen-space canvas: the pointer's drag over the circular
// background becomes an input in the unit circle (dead zone, one axis, snapping to -1,
// 0, 1), the handle follows it, and drag start, dragging and drag stop are raised.
//
// What it needs, set before its first frame:
// - on its own object a RectTransform (the area positions are computed in) and a
//   CanvasImage with raycastTarget on (it may be transparent): without that image the
//   event system delivers no pointer event and the joystick reads (0, 0) for ever;
// - a Canvas above it (without one it logs "The Joystick is not placed inside a canvas"
//   and reads the pointer as on an overlay canvas of scale 1);
// - SetBackground(): the circular base, a child rectangle; its radius is half its size
//   (Size(), so a background stretched between anchors works). Without a background a
//   drag step reads (0, 0) and still raises OnDragging; SetInput sets the input but
//   places no handle, and the floating variants have nothing to show;
// - `handle`, a child of the background; without it the input is read as usual and
//   nothing moves on screen.
//
//   auto* j = joystickObject->AddComponent<qel::FixedJoystick>();  // object: RectTransform + CanvasImage
//   j->SetBackground(backgroundRect);
//   j->handle.Reset(handleRect);
//   j->OnDragging.Add([j] { Walk(j->Direction()); });
class Joystick : public plat::Component,
                 public plat::IPointerDownHandler,
                 public plat::IDragHandler,
                 public plat::IPointerUpHandler {
public:
    float Horizontal() const;
    float Vertical() const;
    plat::Vec2 Direction() const { return {Horizontal(), Vertical()}; }

    float HandleRange() const { return handleRange; }
    void SetHandleRange(float v);
    float DeadZone() const { return deadZone; }
    void SetDeadZone(float v);
    qel::AxisOptions AxisOptions() const { return axisOptions; }
    void SetAxisOptions(qel::AxisOptions a) { axisOptions = a; }
    bool SnapX() const { return snapX; }
    void SetSnapX(bool v) { snapX = v; }
    bool SnapY() const { return snapY; }
    void SetSnapY(bool v) { snapY = v; }

    JoystickEvent OnDragStart, OnDragStop, OnDragging;

    // Activates the joystick's object, then shows or hides the background.
    void ShowJoystick(bool backgroundShowState);
    // Sets the input directly (normalised when longer than 1; no axis limit, dead zone or
    // snapping), places the handle and raises OnDragging.
    void SetInput(plat::Vec2 inputDirection);

    void OnPointerDown(const plat::PointerEventData& eventData) override;
    void OnDrag(const plat::PointerEventData& eventData) override;
    void OnPointerUp(const plat::PointerEventData& eventData) override;

    // Editor-set values.
    float handleRange = 1;
    float deadZone = 0;
    qel::AxisOptions axisOptions = qel::AxisOptions::Both;
    bool snapX = false;
    bool snapY = false;
    plat::Weak<plat::RectTransform> handle;
    void SetBackground(plat::RectTransform* bg) { background.Reset(bg); }
    plat::RectTransform* Background() const { return background.Get(); }

    plat::Vec2 RawInput() const { return input; }
    plat::Canvas* GetCanvas() const { return canvas.Get(); }

protected:
    void Start() override;
    virtual void HandleInput(float magnitude, plat::Vec2 normalised, plat::Vec2 radius, plat::Camera* cam);
    plat::Vec2 ScreenPointToAnchoredPosition(plat::Vec2 screenPosition) const;
    void ShowBackground(bool show);
    // Moves the background under the pointer and shows it.
    void ShowBackgroundAt(plat::Vec2 screenPosition);
    // cam = the canvas's camera when it renders with one, else none.
    void TakeCanvasCamera();

    plat::Weak<plat::RectTransform> background;
    plat::Weak<plat::RectTransform> baseRect;
    plat::Weak<plat::Canvas> canvas;
    plat::Weak<plat::Camera> cam;
    plat::Vec2 input{0, 0};

private:
    float SnapFloat(float value, qel::AxisOptions snapAxis) const;
};

// The background stays where it was placed.
class FixedJoystick : public Joystick {};

// The background appears where the pointer goes down and hides on release.
class FloatingJoystick : public Joystick {
public:
    void OnPointerDown(const plat::PointerEventData& eventData) override;
    void OnPointerUp(const plat::PointerEventData& eventData) override;
};

// As floating, and the background follows the pointer beyond moveThreshold.
class DynamicJoystick : public Joystick {
public:
    float MoveThreshold() const { return moveThreshold; }
    void SetMoveThreshold(float v);
    float moveThreshold = 1;
    void OnPointerDown(const plat::PointerEventData& eventData) override;
    void OnPointerUp(const plat::PointerEventData& eventData) override;

protected:
    void Start() override;
    void HandleInput(float magnitude, plat::Vec2 normalised, plat::Vec2 radius, plat::Camera* cam) override;
};

// Any of the three, switchable at run time.
class VariableJoystick : public Joystick {
public:
    float MoveThreshold() const { return moveThreshold; }
    void SetMoveThreshold(float v);
    float moveThreshold = 1;
    JoystickType joystickType = JoystickType::Fixed;
    void SetMode(JoystickType type);
    plat::Vec2 FixedPosition() const { return fixedPosition; }
    void OnPointerDown(const plat::PointerEventData& eventData) override;
    void OnPointerUp(const plat::PointerEventData& eventData) override;

protected:
    void Start() override;
    void HandleInput(float magnitude, plat::Vec2 normalised, plat::Vec2 radius, plat::Camera* cam) override;

private:
    plat::Vec2 fixedPosition{0, 0};
};

}  // namespace qel
