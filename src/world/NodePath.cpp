/*
 * Turns a path's nodes into sampled points and draws them as gizmo lines, through a strategy
 * object picked by m_lineType. NodePath picks the strategy again before it samples or draws, and
 * replaces m_createNodes only when sampling succeeded. The Catmull-Rom strategy first adds one
 * control point at each end, then evaluates the padded array; sampling and drawing take the same
 * steps, so the gizmo shows the sampled curve.
 */
#include "world/NodePath.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Gizmos.h"

namespace qel {

using plat::Vec3;

plat::Result<std::vector<Vec3>> LinearStrategy::CreateNodes(const std::vector<Vec3>& points) { return points; }

void LinearStrategy::DrawPath(const std::vector<Vec3>& points, plat::Color colour) {
    plat::Gizmos::color = colour;
    for (size_t i = 1; i < points.size(); ++i) plat::Gizmos::DrawLine(points[i], points[i - 1]);
}

std::vector<Vec3> CatmullRomStrategy::ControlPoints(const std::vector<Vec3>& p) {
    size_t n = p.size();
    std::vector<Vec3> c(n + 2);
    std::copy(p.begin(), p.end(), c.begin() + 1);
    // The end nodes have no outer neighbour, so the inner one is mirrored: nodes at x = 2 and 5
    // give c[0] = -1. This reads p[1] and p[n - 2], so callers check for two nodes first.
    c[0] = p[0] + (p[0] - p[1]);
    c[n + 1] = p[n - 1] + (p[n - 1] - p[n - 2]);
    Vec3 d = p[0] - p[n - 1];
    if (glm::dot(d, d) < 1e-10f) {  // closed: run smoothly through the joint
        // c[n - 1] is the node before the last and c[2] the second one; the joint node itself is
        // stored twice and is stepped over.
        c[0] = c[n - 1];
        c[n + 1] = c[2];
    }
    return c;
}

Vec3 CatmullRomStrategy::Interp(const std::vector<Vec3>& c, float t) {
    int sections = int(c.size()) - 3;
    // n nodes make n - 1 sections. At t = 1 the floor gives n - 1, one past the last section; the
    // min pulls it back, u becomes 1 and the result is the last node.
    int i = std::min(int(std::floor(t * float(sections))), sections - 1);
    float u = t * float(sections) - float(i);
    const Vec3& a = c[size_t(i)];
    const Vec3& b = c[size_t(i) + 1];
    const Vec3& cc = c[size_t(i) + 2];
    const Vec3& d = c[size_t(i) + 3];
    return 0.5f * ((-a + 3.f * b - 3.f * cc + d) * (u * u * u) + (2.f * a - 5.f * b + 4.f * cc - d) * (u * u) +
                   (-a + cc) * u + 2.f * b);
}

plat::Result<std::vector<Vec3>> CatmullRomStrategy::CreateNodes(const std::vector<Vec3>& points) {
    if (points.size() < 2)
        return plat::Error{"out of range: a Catmull-Rom path needs at least two nodes, it has " + std::to_string(points.size())};
    auto c = ControlPoints(points);
    int s = 10 * int(points.size());
    std::vector<Vec3> out(size_t(s) + 1);
    for (int k = 0; k <= s; ++k) out[size_t(k)] = Interp(c, float(k) / float(s));
    return out;
}

void CatmullRomStrategy::DrawPath(const std::vector<Vec3>& points, plat::Color colour) {
    // One node has no curve to draw (and no neighbour to mirror through).
    if (points.size() < 2) return;
    plat::Gizmos::color = colour;
    auto c = ControlPoints(points);
    int s = 10 * int(points.size());
    Vec3 prev = Interp(c, 0.f);
    for (int k = 1; k <= s; ++k) {
        Vec3 p = Interp(c, float(k) / float(s));
        plat::Gizmos::DrawLine(p, prev);
        prev = p;
    }
}

void NodePath::ChooseStrategy() {
    switch (m_lineType) {
        case LineType::CatmullRom: strategy = std::make_unique<CatmullRomStrategy>(); break;
        case LineType::Linear: strategy = std::make_unique<LinearStrategy>(); break;
        default: break;  // unknown: keep the strategy chosen before
    }
}

plat::Status NodePath::CreateNodes() {
    ChooseStrategy();
    auto r = strategy->CreateNodes(std::vector<Vec3>(m_nodes));
    if (!r) return plat::Error{"NodePath \"" + m_pathName + "\": " + r.error()};
    m_createNodes = std::move(r.value());
    return {};
}

void NodePath::OnDrawGizmosSelected() {
    if (!m_pathVisible || m_nodes.empty()) return;
    ChooseStrategy();
    strategy->DrawPath(std::vector<Vec3>(m_nodes), m_pathColor);
}

}  // namespace qel
