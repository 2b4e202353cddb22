/*
 * Records lines in one static list, each with the colour current at the call; Clear also turns
 * that colour back to white.
 */
#include "platform/engine/Gizmos.h"

namespace plat {
namespace {
std::vector<Gizmos::Line>& Recorded() {
    static std::vector<Gizmos::Line> lines;
    return lines;
}
}  // namespace

Color Gizmos::color{1, 1, 1, 1};
void Gizmos::DrawLine(Vec3 from, Vec3 to) { Recorded().push_back({from, to, color}); }
const std::vector<Gizmos::Line>& Gizmos::Lines() { return Recorded(); }
void Gizmos::Clear() {
    Recorded().clear();
    color = Color{1, 1, 1, 1};
}

}  // namespace plat
