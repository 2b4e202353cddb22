/*
 * Pins down the order in which a node state machine calls its nodes, and how its blackboard treats
 * wrong types and missing keys. The test nodes append each callback to one global trace, which is
 * compared with the expected sequence and cleared between phases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/messaging/NodeStateMachine.h"

using namespace plat;

namespace {
std::vector<std::string> g_trace;

// Each N makes a distinct type, which is what the machine looks nodes up by.
template <int N>
struct Node : StateNode {
    NodeStateMachine* m = nullptr;
    void OnCreate(NodeStateMachine& machine) override {
        m = &machine;
        g_trace.push_back("create" + std::to_string(N));
    }
    void OnEnter() override { g_trace.push_back("enter" + std::to_string(N)); }
    void OnUpdate() override { g_trace.push_back("update" + std::to_string(N)); }
    void OnExit() override { g_trace.push_back("exit" + std::to_string(N)); }
};
struct Owner {
    int id = 42;
};
}  // namespace

TEST(NodeStateMachineTest, TransitionRules) {
    g_trace.clear();
    Owner owner;
    NodeStateMachine m(&owner);
    EXPECT_EQ(m.Owner<Owner>()->id, 42);
    m.AddNode<Node<1>>();
    m.AddNode<Node<2>>();
    // Nodes are created as they are added, in that order, and before any of them runs.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"create1", "create2"}));
    g_trace.clear();
    m.Update();  // nothing current yet
    m.Run<Node<1>>();
    m.Update();
    m.ChangeState<Node<2>>();
    m.ChangeState<Node<2>>();  // re-entering the current node leaves and enters it
    EXPECT_EQ(g_trace, (std::vector<std::string>{"enter1", "update1", "exit1", "enter2", "exit2", "enter2"}));
    g_trace.clear();
    LogCapture log;
    // An unknown target logs an error and leaves the current node alone: it gets no exit call, and
    // the next Update still reaches node 2.
    m.ChangeState<Node<3>>();  // never added
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(log.Count(LogType::Error), 1);
    m.Update();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"update2"}));
}

TEST(NodeStateMachineTest, BlackboardHoldsAnyValueAndWarnsOnMissingKeys) {
    NodeStateMachine m;
    LogCapture log;
    // Wrapped in std::string because a bare literal would be stored as a character pointer, and
    // any_cast needs the exact type.
    m.SetBlackboardValue("PackageName", std::string("MainPkg"));
    m.SetBlackboardValue("PlayMode", 2);
    EXPECT_EQ(std::any_cast<std::string>(m.GetBlackboardValue("PackageName")), "MainPkg");
    EXPECT_EQ(*m.Blackboard<int>("PlayMode"), 2);
    // The typed read returns a pointer, so a value of another type gives null instead of the
    // exception a by-value any_cast would throw.
    EXPECT_EQ(m.Blackboard<std::string>("PlayMode"), nullptr);
    EXPECT_EQ(log.Count(LogType::Warning), 0);  // a value of another type is no missing key
    // A missing key yields an empty any, along with a warning.
    EXPECT_FALSE(m.GetBlackboardValue("PackageVersion").has_value());
    // The typed read of a missing key writes the same warning.
    EXPECT_EQ(m.Blackboard<std::string>("PackageVersion"), nullptr);
    EXPECT_EQ(log.Messages(LogType::Warning),
              (std::vector<std::string>{"Not found blackboard value : PackageVersion",
                                        "Not found blackboard value : PackageVersion"}));
}
