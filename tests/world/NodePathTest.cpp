/*
 * Turns a path component's nodes into sampled points and gizmo lines, and checks both. The tests
 * set the node list and line type as plain fields, call CreateNodes and read m_createNodes;
 * drawing goes through the selected object and the line list held by Gizmos. In these cases the
 * CatmullRom type gives ten points per node plus one, while Linear gives the nodes themselves. A
 * changed line type takes effect at the next CreateNodes call, so the field must be set first.
 */
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Gizmos.h"
#include "world/NodePath.h"

namespace qel {
namespace {

using plat::Vec3;

class NodePathTest : public ::testing::Test {
protected:
    // An empty list leaves the component's own default nodes in place, and those are enough for
    // CreateNodes to succeed. A path that really has no nodes needs m_nodes cleared after this
    // call.
    NodePath* Make(std::vector<Vec3> nodes = {}, LineType type = LineType::CatmullRom) {
        auto* o = engine.CreateObject("path");
        auto* p = o->AddComponent<NodePath>();
        if (!nodes.empty()) p->m_nodes = std::move(nodes);
        p->m_lineType = type;
        return p;
    }
    // Selects the object for one draw and deselects it again, so a later draw in the same test
    // does not include this path. Read the returned lines before drawing again, since the next
    // draw replaces the list.
    const std::vector<plat::Gizmos::Line>& Drawn(NodePath* p) {
        p->Owner().SetSelected(true);
        engine.DrawEditorGizmos();
        p->Owner().SetSelected(false);
        return plat::Gizmos::Lines();
    }
    plat::Engine engine;
};

TEST_F(NodePathTest, ADefaultPathGivesTwentyOnePointsAtTheOrigin) {
    auto* p = engine.CreateObject("path")->AddComponent<NodePath>();  // nothing set
    ASSERT_TRUE(p->CreateNodes());
    ASSERT_EQ(p->m_createNodes.size(), 21u);
    for (auto& v : p->m_createNodes) EXPECT_EQ(v, Vec3(0));
}

TEST_F(NodePathTest, TwoNodesGiveEvenlySpacedPointsOnTheLine) {
    auto* p = Make({Vec3(0), Vec3(10, 0, 0)});
    ASSERT_TRUE(p->CreateNodes());
    ASSERT_EQ(p->m_createNodes.size(), 21u);
    // Twenty-one points make 20 steps over 10 units, so each step is 0.5: k = 3 lies at x = 1.5
    // and k = 20 at x = 10.
    for (size_t k = 0; k < 21; ++k) {
        EXPECT_NEAR(p->m_createNodes[k].x, 0.5f * float(k), 1e-4f) << k;
        EXPECT_EQ(p->m_createNodes[k].y, 0.f);
    }
}

TEST_F(NodePathTest, ThreeNodesPassThroughEachNode) {
    Vec3 a(0), b(4, 3, 0), c(8, 0, 1);
    auto* p = Make({a, b, c});
    ASSERT_TRUE(p->CreateNodes());
    // Three nodes give 3 x 10 + 1 = 31 points, which is 30 steps. Index 15 is therefore t = 15 /
    // 30 = 0.5, exactly on the middle node.
    ASSERT_EQ(p->m_createNodes.size(), 31u);
    auto near = [](Vec3 x, Vec3 y) { return glm::length(x - y) < 1e-4f; };
    EXPECT_TRUE(near(p->m_createNodes[0], a));
    EXPECT_TRUE(near(p->m_createNodes[15], b));  // t = 0.5 is the joint of the two sections
    EXPECT_TRUE(near(p->m_createNodes[30], c));
}

TEST_F(NodePathTest, AClosedLoopRunsSmoothlyThroughItsJoint) {
    Vec3 a(0), b(10, 0, 0), c(5, 8, 0);
    auto* p = Make({a, b, c, a});
    ASSERT_TRUE(p->CreateNodes());
    const auto& pts = p->m_createNodes;
    ASSERT_EQ(pts.size(), 41u);
    EXPECT_LT(glm::length(pts.front() - a), 1e-5f);
    EXPECT_LT(glm::length(pts.back() - a), 1e-5f);
    // The curve's direction leaving A equals its direction arriving at A.
    auto direction = [](const std::vector<Vec3>& nodes, float t0, float t1) {
        auto c = CatmullRomStrategy::ControlPoints(nodes);
        return glm::normalize(CatmullRomStrategy::Interp(c, t1) - CatmullRomStrategy::Interp(c, t0));
    };
    std::vector<Vec3> loop{a, b, c, a};
    // Compares two short chords, one at each end of the loop. A dot product above 0.999 means that
    // the directions differ by less than about 2.6 degrees.
    EXPECT_GT(glm::dot(direction(loop, 0, 1e-3f), direction(loop, 1 - 1e-3f, 1)), 0.999f);
    // An open path through nearly the same points turns a corner there instead.
    std::vector<Vec3> open{a, b, c, a + Vec3(0.5f, 0, 0)};
    // Below 0.5 the two directions are more than 60 degrees apart.
    EXPECT_LT(glm::dot(direction(open, 0, 1e-3f), direction(open, 1 - 1e-3f, 1)), 0.5f);
}

TEST_F(NodePathTest, LinearGivesTheNodesBackAndDrawsTheirSegments) {
    std::vector<Vec3> nodes{Vec3(0), Vec3(1, 0, 0), Vec3(1, 1, 0)};
    auto* p = Make(nodes, LineType::Linear);
    p->m_pathColor = {1, 0, 0, 1};
    ASSERT_TRUE(p->CreateNodes());
    EXPECT_EQ(p->m_createNodes, nodes);
    const auto& lines = Drawn(p);
    // Three nodes are joined by two segments, and each segment runs from the later node back to
    // the earlier one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, nodes[1]);
    EXPECT_EQ(lines[0].to, nodes[0]);
    EXPECT_EQ(lines[1].from, nodes[2]);
    EXPECT_EQ(lines[0].color.g, 0.f);
}

TEST_F(NodePathTest, TheCurveIsDrawnAsItsSamplesInThePathColour) {
    auto* p = Make({Vec3(0), Vec3(10, 0, 0)});
    const auto& lines = Drawn(p);
    // CreateNodes is not called here, yet 21 samples are drawn as 20 segments. The last segment
    // starts at the last sample, hence x = 10 in its from end.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].color.r, 0.f);  // the default opaque cyan
    EXPECT_EQ(lines[0].color.g, 1.f);
    EXPECT_EQ(lines[0].color.b, 1.f);
    EXPECT_EQ(lines[0].color.a, 1.f);
    EXPECT_NEAR(lines[19].from.x, 10.f, 1e-4f);
}

TEST_F(NodePathTest, NothingIsDrawnWhenHiddenEmptyOrNotSelected) {
    auto* hidden = Make({Vec3(0), Vec3(1, 0, 0)});
    hidden->m_pathVisible = false;
    EXPECT_TRUE(Drawn(hidden).empty());
    auto* empty = Make();
    empty->m_nodes.clear();
    EXPECT_TRUE(Drawn(empty).empty());
    Make({Vec3(0), Vec3(1, 0, 0)});
    engine.DrawEditorGizmos();  // nothing selected
    EXPECT_TRUE(plat::Gizmos::Lines().empty());
}

TEST_F(NodePathTest, FewerThanTwoNodesFailOutOfRangeAndKeepThePreviousPoints) {
    auto* p = Make({Vec3(0), Vec3(10, 0, 0)});
    ASSERT_TRUE(p->CreateNodes());
    auto before = p->m_createNodes;
    for (size_t n : {1u, 0u}) {
        p->m_nodes.assign(n, Vec3(3));
        plat::LogCapture log;
        auto r = p->CreateNodes();
        EXPECT_FALSE(r);
        EXPECT_NE(r.error().find("out of range"), std::string::npos);
        EXPECT_EQ(log.Count(plat::LogType::Error), 0) << "the failure is the caller's to report";
        EXPECT_EQ(p->m_createNodes, before);
    }
    // One node draws nothing rather than reaching past the end.
    p->m_nodes = {Vec3(1)};
    EXPECT_TRUE(Drawn(p).empty());
}

TEST_F(NodePathTest, SwitchingLineTypesReplacesTheStrategyAndAnUnknownOneKeepsIt) {
    auto* p = Make({Vec3(0), Vec3(1, 0, 0), Vec3(2, 0, 0)});
    p->m_lineType = LineType::Linear;
    ASSERT_TRUE(p->CreateNodes());
    EXPECT_NE(dynamic_cast<const LinearStrategy*>(p->Strategy()), nullptr);
    EXPECT_EQ(p->m_createNodes.size(), 3u);
    // This value names neither of the line types used here. The call still succeeds with the
    // strategy already in place, so the three nodes come back as they would for Linear.
    p->m_lineType = LineType(7);
    ASSERT_TRUE(p->CreateNodes());
    EXPECT_NE(dynamic_cast<const LinearStrategy*>(p->Strategy()), nullptr);
    EXPECT_EQ(p->m_createNodes.size(), 3u);
    p->m_lineType = LineType::CatmullRom;
    ASSERT_TRUE(p->CreateNodes());
    EXPECT_NE(dynamic_cast<const CatmullRomStrategy*>(p->Strategy()), nullptr);
    EXPECT_EQ(p->m_createNodes.size(), 31u);
}

}  // namespace
}  // namespace qel
