#include <gtest/gtest.h>

#include "FogTestSupport.h"
#include "fog/FogOfWarAgent.h"
#include "fog/FogOfWarManager.h"

using namespace fogtest;
using namespace plat;
using FogOfWar::FogOfWarAgent;
using FogOfWar::FogOfWarManager;

namespace {

// One physics step a frame. Frame 1 starts the components; the manager's tick that counts
// n runs in frame n + 2.
constexpr double kStep = 0.02;

class FogManagerTest : public FogFixture {
protected:
    struct Scene {
        FogOfWarManager* manager = nullptr;
        std::vector<ProbeLayer*> layers;
        std::vector<FogOfWarAgent*> agents;
    };

    // res 128 over 128 world units; the agents' holes fade over 100 s so that every reveal
    // writes new transitions (their time stamps show when a reveal ran).
    Scene Build(int layerCount, std::vector<Vec3> agentPositions, bool withManager = true) {
        Scene s;
        base = int(engine.frameCount);
        engine.LoadScene("battle", [&] {
            if (withManager) s.manager = engine.CreateObject("FogManager")->AddComponent<FogOfWarManager>();
            for (int i = 0; i < layerCount; ++i) {
                auto* o = engine.CreateObject("Layer" + std::to_string(i));
                o->AddComponent<MeshRenderer>();
                auto* l = o->AddComponent<ProbeLayer>();
                l->fowTexture = FogTexture(128);
                l->fowSizeWS = 128;
                s.layers.push_back(l);
            }
            for (auto p : agentPositions) s.agents.push_back(AddAgent(p));
        });
        return s;
    }
    FogOfWarAgent* AddAgent(Vec3 p) {
        auto* o = engine.CreateObject("Unit");
        o->GetTransform().localPosition = p;
        auto* a = o->AddComponent<FogOfWarAgent>();
        a->clearDuration = 100;
        return a;
    }
    // The frame (counted from the scene's build) of the last reveal around an agent's
    // current position on a layer, or -1.
    int RevealFrame(ProbeLayer* l, FogOfWarAgent* a) const {
        const Vec3 p = a->GetTransform().Position();
        const int x = int(((p.x - l->fowCenterWS.x) / l->fowSizeWS + 0.5f) * 128);
        const int y = int(((p.z - l->fowCenterWS.y) / l->fowSizeWS + 0.5f) * 128);
        const int k = l->SlotOf(x, y);
        return k < 0 ? -1 : l->Slot(k).timeStamp - base;
    }
    // Runs frames up to and including the one whose tick counts `tick`.
    void StepToTick(int tick) {
        while (engine.frameCount < base + tick + 2) engine.Step(kStep);
    }
    int base = 0;  // frames run before the scene was built
    static void Move(FogOfWarAgent* a, Vec3 by) { a->GetTransform().localPosition += by; }
};

}  // namespace

TEST_F(FogManagerTest, EveryAgentIsRevealedOnEveryLayerAtTheFirstTick) {
    auto s = Build(2, {{-30, 0, 0}, {30, 0, 10}});
    ASSERT_EQ(FogOfWarManager::Instatnce(), s.manager);
    StepToTick(0);
    for (auto* l : s.layers)
        for (auto* a : s.agents) EXPECT_EQ(RevealFrame(l, a), 2);
    EXPECT_EQ(s.layers[0]->slotsUsedCount, s.layers[1]->slotsUsedCount);
    StepToTick(16);
    for (auto* l : s.layers)
        for (auto* a : s.agents) EXPECT_EQ(RevealFrame(l, a), 2) << "standing agents are not revealed again";
}

TEST_F(FogManagerTest, OnlyAMoveOfMoreThanTheThresholdIsRevealedAtTheNextEligibleTick) {
    struct Case {
        float distance;
        int movedAtTick;
        int revealedFrame;  // of the last reveal at the agent's position
    };
    // The manager's object comes first, so its tick runs before the agents' step: a move
    // first seen in the step of an eligible tick waits for the next one.
    const Case cases[] = {{1.0f, 1, 2}, {1.01f, 1, 10}, {1.5f, 3, 10}, {1.5f, 8, 18}, {1.5f, 9, 18}, {5, 0, 2}};
    for (const Case& c : cases) {
        auto s = Build(1, {{-30, 0, 0}});
        auto* a = s.agents[0];
        StepToTick(c.movedAtTick - 1);
        Move(a, {c.distance, 0, 0});
        StepToTick(24);
        EXPECT_EQ(RevealFrame(s.layers[0], a), c.revealedFrame)
            << "moved " << c.distance << " at tick " << c.movedAtTick;
    }
}

TEST_F(FogManagerTest, AnAgentThatStandsStillIsNotRevealedAgainWhenOthersMove) {
    auto s = Build(1, {{-30, 0, 0}, {30, 0, 0}});
    auto* still = s.agents[0];
    auto* walker = s.agents[1];
    StepToTick(0);
    Move(still, {1.5f, 0, 0});
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], still), 10);
    for (int tick = 9; tick <= 16; ++tick) {
        Move(walker, {0.5f, 0, 0});
        StepToTick(tick);
    }
    EXPECT_EQ(RevealFrame(s.layers[0], walker), 18);
    EXPECT_EQ(RevealFrame(s.layers[0], still), 10);
}

TEST_F(FogManagerTest, AForcedUpdateWithoutMovesRevealsNothing) {
    auto s = Build(1, {{-30, 0, 0}});
    StepToTick(0);
    const int used = s.layers[0]->slotsUsedCount;
    s.manager->RegisterAgentUpdate();
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 2);
    EXPECT_EQ(s.layers[0]->slotsUsedCount, used);
}

TEST_F(FogManagerTest, ADisabledAgentStaysRegisteredAndIsRevealedWhenAnotherRaisesTheFlag) {
    auto s = Build(1, {{-30, 0, 0}, {30, 0, 0}});
    StepToTick(0);
    s.agents[0]->SetEnabled(false);
    Move(s.agents[0], {5, 0, 0});
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 2) << "its own flag pauses";
    Move(s.agents[1], {5, 0, 0});
    StepToTick(16);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 18);
}

TEST_F(FogManagerTest, AgentsWithoutAManagerAreNeverRegistered) {
    auto s = Build(1, {{-30, 0, 0}}, false);
    EXPECT_EQ(FogOfWarManager::Instatnce(), nullptr);
    engine.StepFrames(12, kStep);
    Move(s.agents[0], {5, 0, 0});
    engine.StepFrames(3, kStep);
    auto* m = engine.CreateObject("LateManager")->AddComponent<FogOfWarManager>();
    EXPECT_EQ(FogOfWarManager::Instatnce(), m);
    Move(s.agents[0], {5, 0, 0});
    engine.StepFrames(30, kStep);
    EXPECT_EQ(s.layers[0]->slotsUsedCount, 0) << "the early agent never joined";
    auto* late = AddAgent({20, 0, 20});
    engine.StepFrames(10, kStep);
    EXPECT_GE(RevealFrame(s.layers[0], late), 0) << "an agent made once the manager exists joins";
}

TEST_F(FogManagerTest, ALayerActivatedLaterIsDrivenOnlyAfterTheNextInit) {
    auto s = Build(2, {{-30, 0, 0}});
    s.layers[1]->Owner().SetActive(false);  // before the manager's first frame
    StepToTick(0);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 2);
    s.layers[1]->Owner().SetActive(true);
    ASSERT_TRUE(s.layers[1]->IsSetUp());
    Move(s.agents[0], {3, 0, 0});
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 10);
    EXPECT_EQ(s.layers[1]->slotsUsedCount, 0);
    Move(s.agents[0], {3, 0, 0});
    s.manager->FogOfWarManagerInit();
    engine.Step(kStep);  // counts 0 again: eligible
    EXPECT_EQ(RevealFrame(s.layers[1], s.agents[0]), int(engine.frameCount));
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), int(engine.frameCount));
}

TEST_F(FogManagerTest, DestroyedAgentsAndLayersAreSkipped) {
    auto s = Build(2, {{-30, 0, 0}, {30, 0, 0}});
    StepToTick(0);
    engine.Destroy(&s.agents[0]->Owner());
    engine.Destroy(&s.layers[1]->Owner());
    Move(s.agents[1], {5, 0, 0});
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[1]), 10);
    engine.Destroy(&s.manager->Owner());
    engine.Step(kStep);
    EXPECT_EQ(FogOfWarManager::Instatnce(), nullptr);
    Move(s.agents[1], {5, 0, 0});
    engine.StepFrames(10, kStep);  // an agent without a manager does nothing
}
