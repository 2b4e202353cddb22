#pragma once
#include <vector>

#include "platform/core/Math.h"

namespace plat {

// The editor's line drawing: a current colour and lines in world space. Lines are
// recorded (not drawn) so that tests and pictures can read them; the editor's drawing
// pass (Engine::DrawEditorGizmos) clears them first. Main thread only.
class Gizmos {
public:
    struct Line {
        Vec3 from, to;
        Color color;
    };
    static Color color;
    static void DrawLine(Vec3 from, Vec3 to);
    static const std::vector<Line>& Lines();
    static void Clear();
};

}  // namespace plat
