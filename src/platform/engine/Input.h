#pragma once
#include <string_view>

namespace plat {

// The two input axes "Horizontal" and "Vertical". The host (arrow keys, a script) and
// tests set each axis's raw value (-1 to 1); GetAxis gives the smoothed value, which moves
// towards the raw value at `Sensitivity` units a second (back to 0 at `Gravity` units a
// second when the raw value is 0) and first snaps to 0 when the raw value changes sign.
// Smoothing follows the engine's unscaled clock, so a frame of dt seconds moves the value
// by at most Sensitivity * dt. Main thread only; process-wide state.
class Input {
public:
    static constexpr float Sensitivity = 3;
    static constexpr float Gravity = 3;

    // Unknown names give 0 and one error line naming the axis.
    static float GetAxis(std::string_view axisName);
    static float GetAxisRaw(std::string_view axisName);
    // Clamped to -1..1; an unknown name is refused with one error line.
    static void SetAxisRaw(std::string_view axisName, float value);
    // Both axes back to 0 (raw and smoothed); for a new run.
    static void Reset();
};

}  // namespace plat
