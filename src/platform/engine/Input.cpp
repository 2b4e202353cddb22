/*
 * Smooths two axes on demand: nothing runs per frame. A value is brought up to the current
 * unscaled time when GetAxis reads it or just before SetAxisRaw changes its target.
 */
#include "platform/engine/Input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {
namespace {
struct Axis {
    const char* name;
    float raw = 0;
    float value = 0;
    double at = 0;  // unscaled time the value is up to date for
};
Axis g_axes[] = {{"Horizontal"}, {"Vertical"}};

Axis* Find(std::string_view name) {
    for (auto& a : g_axes)
        if (name == a.name) return &a;
    Log::Error("Input: no axis named \"" + std::string(name) + "\"; the axes are \"Horizontal\" and \"Vertical\"");
    return nullptr;
}

float Toward(float v, float target, float step) {
    if (v < target) return std::min(target, v + step);
    return std::max(target, v - step);
}

// Brings the smoothed value up to now; the raw value was constant since `at`.
void Advance(Axis& a) {
    double now = Time::unscaledTime();
    double dt = now - a.at;
    // Stored before the early return, so a clock that went back does not freeze the axis until it
    // catches up.
    a.at = now;
    if (dt <= 0) return;  // a new engine restarts its clock
    if (a.raw != 0) {
        // From 0.6 with raw -1 and dt 0.1, the value drops to 0 and reaches -0.3 in the same call.
        if (a.value != 0 && (a.value > 0) != (a.raw > 0)) a.value = 0;
        a.value = Toward(a.value, a.raw, float(Input::Sensitivity * dt));
    } else {
        a.value = Toward(a.value, 0, float(Input::Gravity * dt));
    }
}
}  // namespace

float Input::GetAxis(std::string_view axisName) {
    Axis* a = Find(axisName);
    if (!a) return 0;
    Advance(*a);
    return a->value;
}

float Input::GetAxisRaw(std::string_view axisName) {
    Axis* a = Find(axisName);
    return a ? a->raw : 0;
}

void Input::SetAxisRaw(std::string_view axisName, float value) {
    Axis* a = Find(axisName);
    if (!a) return;
    // Settles the elapsed time under the old raw value; otherwise the new one would count for that
    // time too.
    Advance(*a);
    // Infinities give 0 as well, not the nearer end.
    a->raw = std::isfinite(value) ? std::clamp(value, -1.f, 1.f) : 0.f;
}

void Input::Reset() {
    for (auto& a : g_axes) {
        a.raw = a.value = 0;
        a.at = Time::unscaledTime();
    }
}

}  // namespace plat
