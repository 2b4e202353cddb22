#pragma once
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace plat {

// Immediate-mode text labels: components call Label from OnGUI each frame; the
// host (or the UI renderer) draws the frame's labels and clears them. Main thread
// only. Labels are plain text: the UI toolkit's layout settings (right-to-left
// mirroring and alignment, the Turkish percent rule) do not apply to them.
class Gui {
public:
    struct LabelCmd {
        Rect rect;      // in the coordinates that `matrix` maps to screen pixels
        std::string text;
        Color color;
        int fontSize;   // in the same coordinates as `rect`
        Mat4 matrix;    // the drawing transform when the label was made
    };
    // Drawing state taken by each Label call; it lasts until changed.
    static Color color;
    static int fontSize;
    static Mat4 matrix;  // label coordinates to screen pixels (identity: pixels)
    static void Label(Rect rect, std::string text);
    static const std::vector<LabelCmd>& Labels();
    static void Clear();
};

}  // namespace plat
