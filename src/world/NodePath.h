#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"
#include "platform/engine/Object.h"

namespace qel {

enum class LineType : int { Linear = 0, CatmullRom = 1 };

// How a path's nodes become sampled points, and how the editor draws them.
struct NodePathStrategy {
    virtual ~NodePathStrategy() = default;
    // Fails (out of range) when the strategy needs more points than given.
    virtual plat::Result<std::vector<plat::Vec3>> CreateNodes(const std::vector<plat::Vec3>& points) = 0;
    virtual void DrawPath(const std::vector<plat::Vec3>& points, plat::Color colour) = 0;
};

// The nodes themselves, joined by straight lines.
struct LinearStrategy : NodePathStrategy {
    plat::Result<std::vector<plat::Vec3>> CreateNodes(const std::vector<plat::Vec3>& points) override;
    void DrawPath(const std::vector<plat::Vec3>& points, plat::Color colour) override;
};

// A uniform Catmull-Rom spline through the nodes, ten samples per node (S = 10 n, S + 1
// points). The ends are mirrored through their neighbours; a path whose first and last
// nodes coincide is closed smoothly through that joint. Needs two nodes at least.
struct CatmullRomStrategy : NodePathStrategy {
    plat::Result<std::vector<plat::Vec3>> CreateNodes(const std::vector<plat::Vec3>& points) override;
    void DrawPath(const std::vector<plat::Vec3>& points, plat::Color colour) override;
    // The point at t in 0 .. 1 of the control points (n + 2 of them).
    static plat::Vec3 Interp(const std::vector<plat::Vec3>& control, float t);
    static std::vector<plat::Vec3> ControlPoints(const std::vector<plat::Vec3>& points);
};

// Nodes placed in the editor, sampled on request into m_createNodes. Draws its path in
// the editor while selected. Runs in edit mode; does nothing per frame.
class NodePath : public plat::Component {
public:
    std::string m_pathName;
    plat::Color m_pathColor{0, 1, 1, 1};
    std::vector<plat::Vec3> m_nodes{plat::Vec3(0), plat::Vec3(0)};
    std::vector<plat::Vec3> m_createNodes;
    int m_nodeCount = 0;
    bool m_initialized = false;
    LineType m_lineType = LineType::CatmullRom;
    std::string m_initialName;
    float m_pathSpeed = 0;
    bool m_pathVisible = true;

    // Chooses the strategy by m_lineType and samples the nodes. With too few nodes for
    // the strategy it fails with an out-of-range error (returned, not logged: the caller
    // decides) and m_createNodes keeps its points.
    plat::Status CreateNodes();
    // The strategy chosen last (a value outside LineType keeps it).
    const NodePathStrategy* Strategy() const { return strategy.get(); }
    bool RunsInEditMode() const override { return true; }

protected:
    void OnDrawGizmosSelected() override;

private:
    void ChooseStrategy();
    std::unique_ptr<NodePathStrategy> strategy = std::make_unique<CatmullRomStrategy>();
};

}  // namespace qel
