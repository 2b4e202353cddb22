/*
 * Turns pointer events into a stored direction and raises events around it. A press raises
 * OnDragStart, each drag step recomputes `input` and passes it through the virtual HandleInput,
 * and a release zeroes it. The variants add only where the background sits and when it shows, then
 * call the base method. Snapping is applied when the axes are read, so `input` itself stays
 * unsnapped. Start must run first, as it finds the canvas and centres the rectangles.
 */
#include "world/Joystick.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"

namespace qel {

using plat::Vec2;

// Returns the id that Remove takes. Ids count up from 1 and are not reused; an empty handler is
// stored but skipped by Raise.
int JoystickEvent::Add(std::function<void()> handler) {
    _handlers.emplace_back(_next, std::move(handler));
    return _next++;
}

// An unknown id changes nothing, and the remaining handlers keep their order.
void JoystickEvent::Remove(int id) {
    std::erase_if(_handlers, [&](const auto& h) { return h.first == id; });
}

void JoystickEvent::Raise() {
    // Because of the copy, a handler removed during a raise is still called in that round, and one
    // added waits for the next.
    auto handlers = _handlers;  // a handler may add or remove handlers
    for (auto& h : handlers)
        if (h.second) h.second();
}

// ---------------------------------------------------------------- Joystick

void Joystick::SetHandleRange(float v) { handleRange = std::abs(v); }
// Start repeats this for the public fields, which can be written without the setters.
void Joystick::SetDeadZone(float v) { deadZone = std::abs(v); }

float Joystick::Horizontal() const { return snapX ? SnapFloat(input.x, qel::AxisOptions::Horizontal) : input.x; }
float Joystick::Vertical() const { return snapY ? SnapFloat(input.y, qel::AxisOptions::Vertical) : input.y; }

void Joystick::Start() {
    handleRange = std::abs(handleRange);
    deadZone = std::abs(deadZone);
    baseRect.Reset(Owner().GetComponent<plat::RectTransform>());
    canvas.Reset(plat::GetComponentInParent<plat::Canvas>(Owner()));
    if (!canvas) plat::Log::Error("The Joystick is not placed inside a canvas");
    // OnDrag takes the background's position as its centre, which holds only with a centred pivot.
    if (auto* bg = background.Get()) bg->SetPivot({0.5f, 0.5f});
    if (auto* h = handle.Get()) {
        // Anchored to the middle of the background, the handle rests at (0, 0), and its offsets
        // can be written straight from `input`.
        h->SetAnchorMin({0.5f, 0.5f});
        h->SetAnchorMax({0.5f, 0.5f});
        h->SetPivot({0.5f, 0.5f});
        h->SetAnchoredPosition({0, 0});
    }
}

void Joystick::ShowBackground(bool show) {
    if (auto* bg = background.Get()) bg->Owner().SetActive(show);
}

void Joystick::ShowJoystick(bool backgroundShowState) {
    Owner().SetActive(true);
    ShowBackground(backgroundShowState);
}

void Joystick::SetInput(Vec2 inputDirection) {
    // For example (3, 4) becomes (0.6, 0.8), which puts the handle at (30, 40) on a background of
    // radius 50 with handleRange 1.
    if (glm::length(inputDirection) > 1) inputDirection = glm::normalize(inputDirection);
    input = inputDirection;
    if (auto* h = handle.Get(); h && background)
        h->SetAnchoredPosition(input * (background->Size() / 2.f) * handleRange);
    OnDragging.Raise();
}

// Leaves `input` alone: a press has no direction until the first drag step.
void Joystick::OnPointerDown(const plat::PointerEventData&) { OnDragStart.Raise(); }

// Read anew for each press that places the background and each drag step, so a changed render mode
// or camera takes effect.
void Joystick::TakeCanvasCamera() {
    plat::Canvas* cv = canvas.Get();
    cam.Reset(cv && cv->renderMode() == plat::RenderMode::ScreenSpaceCamera ? cv->worldCamera() : nullptr);
}

void Joystick::OnDrag(const plat::PointerEventData& eventData) {
    TakeCanvasCamera();
    plat::Canvas* cv = canvas.Get();
    plat::RectTransform* bg = background.Get();
    if (!bg) {
        // Nothing to measure the drag against: no input, but the step is still announced.
        input = Vec2(0, 0);
        OnDragging.Raise();
        return;
    }
    Vec2 centre = plat::RectTransformUtility::WorldToScreenPoint(cam.Get(), bg->Position());
    // The background's real size: one stretched between anchors has a size delta of 0.
    Vec2 radius = bg->Size() / 2.f;
    float scale = cv ? cv->scaleFactor() : 1.f;
    // Measures the drag in background radii. With radius 50, scale 2 and a pointer 60 pixels right
    // of the centre, x is 60 / 100 = 0.6.
    input = (eventData.position - centre) / (radius * scale);
    // Dropped before the length is taken, so movement along the unused axis cannot lift the input
    // out of the dead zone.
    if (axisOptions == qel::AxisOptions::Horizontal) input.y = 0;
    else if (axisOptions == qel::AxisOptions::Vertical) input.x = 0;
    float magnitude = glm::length(input);
    Vec2 normalised = magnitude > 0.00001f ? input / magnitude : Vec2(0, 0);
    // HandleInput works on the `input` member set above and may shorten or zero it; the handle is
    // placed afterwards so that it shows the final value.
    HandleInput(magnitude, normalised, radius, cam.Get());
    if (auto* h = handle.Get()) h->SetAnchoredPosition(input * radius * handleRange);
    OnDragging.Raise();
}

void Joystick::HandleInput(float magnitude, Vec2 normalised, Vec2, plat::Camera*) {
    // A length equal to the dead zone still counts as none. Beyond it the input is not rescaled:
    // with a dead zone of 0.2, a length of 0.3 stays 0.3.
    if (magnitude > deadZone) {
        if (magnitude > 1) input = normalised;
    } else {
        input = Vec2(0, 0);
    }
}

float Joystick::SnapFloat(float value, qel::AxisOptions snapAxis) const {
    if (value == 0) return value;
    if (axisOptions == qel::AxisOptions::Both) {
        Vec2 up(0, 1);
        float den = std::sqrt(glm::dot(input, input) * glm::dot(up, up));
        float angle = 0;
        // The angle from straight up, 0 to 180 degrees. The clamp keeps rounding from pushing the
        // cosine past 1, where acos gives NaN.
        if (den >= 1e-15f) angle = glm::degrees(std::acos(std::clamp(glm::dot(input, up) / den, -1.f, 1.f)));
        if (snapAxis == qel::AxisOptions::Horizontal) {
            // Each axis reads 0 within 22.5 degrees of the other, which yields eight directions:
            // (0.3, 0.9) lies about 18 degrees from up and snaps to (0, 1), while (0.5, 0.5) snaps
            // to (1, 1).
            if (angle < 22.5f || angle > 157.5f) return 0;
            return value > 0 ? 1.f : -1.f;
        }
        if (snapAxis == qel::AxisOptions::Vertical) {
            if (angle > 67.5f && angle < 112.5f) return 0;
            return value > 0 ? 1.f : -1.f;
        }
        return value;
    }
    // With a single axis there is no angle to weigh, so even 0.05 becomes 1.
    return value > 0 ? 1.f : -1.f;
}

void Joystick::OnPointerUp(const plat::PointerEventData&) {
    // Cleared before OnDragStop is raised, so its handlers already read (0, 0).
    input = Vec2(0, 0);
    if (auto* h = handle.Get()) h->SetAnchoredPosition({0, 0});
    OnDragStop.Raise();
}

Vec2 Joystick::ScreenPointToAnchoredPosition(Vec2 screenPosition) const {
    plat::RectTransform* base = baseRect.Get();
    plat::RectTransform* bg = background.Get();
    Vec2 local;
    if (!base || !bg || !plat::RectTransformUtility::ScreenPointToLocalPointInRectangle(*base, screenPosition, cam.Get(), local))
        return {0, 0};
    Vec2 size = base->Size();
    // Moves the origin from the base's pivot to its lower left corner, then to the background's
    // anchor. With a 400 x 300 base, centred pivot and anchor (0, 0), local (-100, 50) becomes
    // (100, 200).
    return local - bg->AnchorMax() * size + base->Pivot() * size;
}

// ---------------------------------------------------------------- variants

void Joystick::ShowBackgroundAt(Vec2 screenPosition) {
    // The canvas's camera of now: the one of the last drag is none before the first drag,
    // which would misplace the first press on a camera canvas.
    TakeCanvasCamera();
    if (auto* bg = background.Get()) bg->SetAnchoredPosition(ScreenPointToAnchoredPosition(screenPosition));
    ShowBackground(true);
}

void FloatingJoystick::OnPointerDown(const plat::PointerEventData& eventData) {
    // Placed and shown before the base raises OnDragStart, so handlers see the background in its
    // new place.
    ShowBackgroundAt(eventData.position);
    Joystick::OnPointerDown(eventData);
}

void FloatingJoystick::OnPointerUp(const plat::PointerEventData& eventData) {
    ShowBackground(false);
    Joystick::OnPointerUp(eventData);
}

namespace {
// The background follows the pointer by what lies beyond the threshold.
void Follow(plat::RectTransform* bg, float magnitude, Vec2 normalised, Vec2 radius, float threshold) {
    if (!bg || magnitude <= threshold) return;
    // At magnitude 1.5, threshold 1 and radius 50 the background moves 25 units towards the
    // pointer.
    Vec2 difference = normalised * (magnitude - threshold) * radius;
    bg->SetAnchoredPosition(bg->AnchoredPosition() + difference);
}
}  // namespace

void DynamicJoystick::SetMoveThreshold(float v) { moveThreshold = std::abs(v); }

void DynamicJoystick::Start() {
    moveThreshold = std::abs(moveThreshold);
    Joystick::Start();
    // Hidden until the first press shows it.
    ShowBackground(false);
}

void DynamicJoystick::OnPointerDown(const plat::PointerEventData& eventData) {
    ShowBackgroundAt(eventData.position);
    Joystick::OnPointerDown(eventData);
}

void DynamicJoystick::OnPointerUp(const plat::PointerEventData& eventData) {
    ShowBackground(false);
    Joystick::OnPointerUp(eventData);
}

void DynamicJoystick::HandleInput(float magnitude, Vec2 normalised, Vec2 radius, plat::Camera* c) {
    // Gets the unclamped magnitude, which tells how far the pointer has overshot; the base call
    // then limits only `input`. OnDrag has already read the centre, so the shift counts from the
    // next drag step.
    Follow(background.Get(), magnitude, normalised, radius, moveThreshold);
    Joystick::HandleInput(magnitude, normalised, radius, c);
}

void VariableJoystick::SetMoveThreshold(float v) { moveThreshold = std::abs(v); }

void VariableJoystick::Start() {
    Joystick::Start();
    // Must come before SetMode, which in Fixed mode writes this position back; otherwise the
    // background would jump to (0, 0).
    if (auto* bg = background.Get()) fixedPosition = bg->AnchoredPosition();
    SetMode(joystickType);
}

// Returning to Fixed undoes any move made by the other modes. Call it after Start, since
// fixedPosition is (0, 0) until then; an earlier choice goes in joystickType, which Start applies.
void VariableJoystick::SetMode(JoystickType type) {
    joystickType = type;
    if (type == JoystickType::Fixed) {
        if (auto* bg = background.Get()) bg->SetAnchoredPosition(fixedPosition);
        ShowBackground(true);
    } else {
        ShowBackground(false);
    }
}

void VariableJoystick::OnPointerDown(const plat::PointerEventData& eventData) {
    if (joystickType != JoystickType::Fixed) ShowBackgroundAt(eventData.position);
    Joystick::OnPointerDown(eventData);
}

void VariableJoystick::OnPointerUp(const plat::PointerEventData& eventData) {
    if (joystickType != JoystickType::Fixed) ShowBackground(false);
    Joystick::OnPointerUp(eventData);
}

void VariableJoystick::HandleInput(float magnitude, Vec2 normalised, Vec2 radius, plat::Camera* c) {
    // Only Dynamic drags the background along; Floating leaves it where the press put it.
    if (joystickType == JoystickType::Dynamic) Follow(background.Get(), magnitude, normalised, radius, moveThreshold);
    Joystick::HandleInput(magnitude, normalised, radius, c);
}

}  // namespace qel
