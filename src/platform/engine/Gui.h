#pragma once
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace plat {

// Immediate-mode text labels: components call Label from OnGUI each frame; the
// host (or the UI renderer) draws the frame's labels and clears them.
class Gui {
public:
    struct LabelCmd {
        Rect rect;
        std::string text;
        Color color;
        int fontSize;
    };
    static Color color;
    static int fontSize;
    static void Label(Rect rect, std::string text);
    static const std::vector<LabelCmd>& Labels();
    static void Clear();
};

}  // namespace plat
