#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
    // `editManager` and `editAgent` set values as the editor would, before the scene starts.
    Scene Build(int layerCount, std::vector<Vec3> agentPositions, bool withManager = true,
                const std::function<void(FogOfWarManager&)>& editManager = {},
                const std::function<void(FogOfWarAgent&)>& editAgent = {}) {
        Scene s;
        base = int(engine.frameCount);
        engine.LoadScene("battle", [&] {
            if (withManager) s.manager = engine.CreateObject("FogManager")->AddComponent<FogOfWarManager>();
            if (s.manager && editManager) editManager(*s.manager);
            for (int i = 0; i < layerCount; ++i) {
                auto* o = engine.CreateObject("Layer" + std::to_string(i));
                o->AddComponent<MeshRenderer>();
                auto* l = o->AddComponent<ProbeLayer>();
                l->fowTexture = FogTexture(128);
                l->fowSizeWS = 128;
                s.layers.push_back(l);
            }
            for (auto p : agentPositions) {
                s.agents.push_back(AddAgent(p));
                if (editAgent) editAgent(*s.agents.back());
            }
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
    int RevealFrame(ProbeLayer* l, FogOfWarAgent* a) const { return RevealFrameAt(l, a->GetTransform().Position()); }
    int RevealFrameAt(ProbeLayer* l, Vec3 p) const {
        const auto [x, y] = PixelOf(p);
        const int k = l->SlotOf(x, y);
        return k < 0 ? -1 : l->Slot(k).timeStamp - base;
    }
    // res 128 over 128 world units centred on the origin: one pixel a world unit.
    static std::pair<int, int> PixelOf(Vec3 p) { return {int(p.x + 64), int(p.z + 64)}; }
    // Runs frames up to and including the one whose tick counts `tick`.
    void StepToTick(int tick) {
        while (engine.frameCount < base + tick + 2) engine.Step(kStep);
    }
    int base = 0;  // frames run before the scene was built
    static void Move(FogOfWarAgent* a, Vec3 by) { a->GetTransform().localPosition += by; }
};

}  // namespace

TEST_F(FogManagerTest, EveryAgentIsRevealedOnEveryLayerAtTheFirstTick) {
    // One agent stands at the world origin: its first test is a move all the same.
    auto s = Build(2, {{-30, 0, 0}, {30, 0, 10}, {0, 0, 0}});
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
        Vec3 move;
        int movedAtTick;
        int revealedFrame;  // of the last reveal at the agent's position
    };
    // The manager's object comes first, so its tick runs before the agents' step: a move
    // first seen in the step of an eligible tick waits for the next one. Distance counts
    // all three axes, though only X and Z place the hole.
    const Case cases[] = {{{1.0f, 0, 0}, 1, 2}, {{1.01f, 0, 0}, 1, 10}, {{1.5f, 0, 0}, 3, 10},
                          {{1.5f, 0, 0}, 8, 18}, {{1.5f, 0, 0}, 9, 18}, {{5, 0, 0}, 0, 2},
                          {{0, 1.5f, 0}, 3, 10},  {{0, 0, -1.0f}, 3, 2}, {{0.6f, 0.6f, 0.6f}, 3, 10}};
    for (const Case& c : cases) {
        auto s = Build(1, {{-30, 0, 0}});
        auto* a = s.agents[0];
        StepToTick(c.movedAtTick - 1);
        Move(a, c.move);
        StepToTick(24);
        EXPECT_EQ(RevealFrame(s.layers[0], a), c.revealedFrame)
            << "moved " << c.move.x << "," << c.move.y << "," << c.move.z << " at tick " << c.movedAtTick;
    }
}

TEST_F(FogManagerTest, AnAgentThatStandsStillIsNotRevealedAgainWhenOthersMove) {
    auto s = Build(1, {{-30, 0, 0}, {30, 0, 0}, {0, 0, -30}});
    auto* still = s.agents[0];
    auto* walker = s.agents[1];
    auto* exact = s.agents[2];
    StepToTick(0);
    Move(still, {1.5f, 0, 0});
    Move(exact, {1, 0, 0});  // exactly its threshold: tested at the tick, not a move
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], still), 10);
    EXPECT_EQ(RevealFrame(s.layers[0], exact), 2);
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
    Move(s.agents[1], {1, 0, 0});  // exactly the threshold: raises no flag
    StepToTick(16);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 2) << "nobody raised the flag";
    Move(s.agents[1], {5, 0, 0});
    StepToTick(24);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), 26);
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

TEST_F(FogManagerTest, RemovedAndDestroyedAgentsAndDestroyedLayersAreSkipped) {
    auto s = Build(2, {{-30, 0, 0}, {30, 0, 0}, {0, 0, -30}});
    StepToTick(0);
    // Both would be revealed at tick 8 were they still tested (off their first holes).
    Move(s.agents[0], {20, 0, 0});
    Move(s.agents[2], {20, 0, 0});
    const Vec3 gone = s.agents[0]->GetTransform().Position();
    engine.Destroy(&s.agents[0]->Owner());
    s.manager->RemoveAgent(s.agents[2]);
    s.manager->RemoveAgent(s.agents[2]);  // not there any more: no effect
    engine.Destroy(&s.layers[1]->Owner());
    Move(s.agents[1], {5, 0, 0});
    StepToTick(8);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[1]), 10);
    EXPECT_EQ(RevealFrameAt(s.layers[0], gone), -1) << "a destroyed agent is not tested";
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[2]), -1) << "a removed agent is not tested";
    s.manager->AddAgent(s.agents[2]);
    s.manager->RegisterAgentUpdate();
    StepToTick(16);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[2]), 18) << "added again, it is tested again";

    engine.Destroy(&s.manager->Owner());
    engine.Step(kStep);
    EXPECT_EQ(FogOfWarManager::Instatnce(), nullptr);
    const int used = s.layers[0]->slotsUsedCount;
    Move(s.agents[1], {20, 0, 0});
    engine.StepFrames(20, kStep);
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[1]), -1) << "without a manager an agent reveals nothing";
    EXPECT_EQ(s.layers[0]->slotsUsedCount, used);
}

TEST_F(FogManagerTest, InstatnceFindsAManagerOnAnActiveObjectAndKeepsItWhileItLives) {
    engine.LoadScene("managers", [&] {
        auto* hidden = engine.CreateObject("Hidden");
        hidden->SetActive(false);
        hidden->AddComponent<FogOfWarManager>();
    });
    EXPECT_EQ(FogOfWarManager::Instatnce(), nullptr) << "a manager on an inactive object is not found";
    auto* first = engine.CreateObject("First")->AddComponent<FogOfWarManager>();
    auto* second = engine.CreateObject("Second")->AddComponent<FogOfWarManager>();
    ASSERT_EQ(FogOfWarManager::Instatnce(), first);
    first->Owner().SetActive(false);
    EXPECT_EQ(FogOfWarManager::Instatnce(), first) << "cached until destroyed";
    engine.Destroy(&first->Owner());
    EXPECT_EQ(FogOfWarManager::Instatnce(), second);
}

TEST_F(FogManagerTest, WithoutLayersAnEligibleTickTestsNoAgent) {
    auto s = Build(1, {{-30, 0, 0}});
    s.layers[0]->Owner().SetActive(false);  // the manager's first frame finds no layer
    StepToTick(16);
    s.layers[0]->Owner().SetActive(true);
    s.manager->FogOfWarManagerInit();
    engine.Step(kStep);  // counts 0
    EXPECT_EQ(RevealFrame(s.layers[0], s.agents[0]), int(engine.frameCount) - base)
        << "never tested, so its first test is still a move";
}

TEST_F(FogManagerTest, TheLayerReceivesTheAgentsPositionRadiusDurationAndMargin) {
    // One pixel a world unit, fowSmoothness 1, clear alpha 0. After the first reveal has
    // faded, the agent moves by its radius: the old hole's pixels in the new box but off
    // the new circle fog again, the leftmost at the new centre - (radius + margin rounded up).
    struct Case {
        float radius, duration, distanceCheck;
        Vec3 parentAt;  // the agent is a child: its world position counts
    };
    const Case cases[] = {{8, 0.1f, 1, {0, 0, 0}}, {5, 0.06f, 2.5f, {0, 0, 0}}, {12, 0.04f, 4, {-10, 3, 20}}};
    for (const Case& c : cases) {
        auto s = Build(1, {}, true);
        FogOfWarAgent* a = nullptr;
        engine.LoadScene("battle", [&] {
            s.manager = engine.CreateObject("FogManager")->AddComponent<FogOfWarManager>();
            auto* o = engine.CreateObject("Layer");
            o->AddComponent<MeshRenderer>();
            s.layers = {o->AddComponent<ProbeLayer>()};
            s.layers[0]->fowTexture = FogTexture(128);
            s.layers[0]->fowSizeWS = 128;
            auto* parent = engine.CreateObject("Squad");
            parent->GetTransform().localPosition = c.parentAt;
            auto* u = engine.CreateObject("Unit", &parent->GetTransform());
            u->GetTransform().localPosition = {-30, 0, 0};
            a = u->AddComponent<FogOfWarAgent>();
            a->fogHoleRadius = c.radius;
            a->clearDuration = c.duration;
            a->distanceCheck = c.distanceCheck;
        });
        base = int(engine.frameCount);
        ProbeLayer* l = s.layers[0];
        StepToTick(0);
        const auto [cx, cy] = PixelOf(a->GetTransform().Position());
        const int r = int(c.radius);
        int inside = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) inside += (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
        EXPECT_EQ(l->slotsUsedCount, inside) << "radius " << c.radius;
        const int k = l->SlotOf(cx, cy);
        ASSERT_GE(k, 0) << "revealed at the agent's world position";
        EXPECT_EQ(l->Slot(k).targetAlpha, 0) << "cleared to alpha 0";
        EXPECT_EQ(l->Slot(k).duration, c.duration);
        StepToTick(7);
        ASSERT_EQ(l->AlphaAt(cx, cy), 0);

        Move(a, {c.radius, 0, 0});  // seen after the tick of the step counted 8: revealed at 16
        StepToTick(16);
        int leftmost = 1 << 20;
        for (int x = 0; x < 128; ++x) {
            const int kk = l->SlotOf(x, cy);
            if (kk >= 0 && l->Slot(kk).enabled && l->Slot(kk).targetAlpha == 204) leftmost = std::min(leftmost, x);
        }
        const int pad = int(std::ceil(c.distanceCheck));
        EXPECT_EQ(leftmost, cx + r - (r + pad)) << "margin " << c.distanceCheck;
    }
}

TEST_F(FogManagerTest, IntervalFrameFollowsTheRemainderRuleAndZeroMeansEveryStep) {
    struct Case {
        int interval;
        int revealedFrame;  // for a move first seen at the step counted 1
    };
    // Eligible: the counts whose remainder by intervalFrame is 0 (the remainder takes the
    // sign of the count, so -n ticks as n); 0, a remainder by zero, counts as every step.
    const Case cases[] = {{8, 10}, {-8, 10}, {3, 5}, {-3, 5}, {1, 4}, {-1, 4}, {0, 4}};
    for (const Case& c : cases) {
        auto s = Build(1, {{-30, 0, 0}}, true, [&](FogOfWarManager& m) { m.intervalFrame = c.interval; });
        auto* a = s.agents[0];
        StepToTick(0);
        EXPECT_EQ(RevealFrame(s.layers[0], a), 2) << c.interval;
        Move(a, {3, 0, 0});
        StepToTick(12);
        EXPECT_EQ(RevealFrame(s.layers[0], a), c.revealedFrame) << "intervalFrame " << c.interval;
    }
}

TEST_F(FogManagerTest, TheEditorHoldsIntervalFrameAtOneOrMore) {
    auto s = Build(1, {{-30, 0, 0}});
    for (auto [edited, held] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{1, 1}, std::pair{12, 12}}) {
        s.manager->intervalFrame = edited;
        s.manager->NotifyValuesEdited();
        EXPECT_EQ(s.manager->intervalFrame, held) << edited;
    }
}

TEST_F(FogManagerTest, AfterEditModeThePlaySessionGoesOnWithItsRevealsAndTheFirstTickReachesTheLayer) {
    struct Case {
        const char* name;
        float moveInEditMode;  // world units along X while the editor has the scene
        double firstFrame;     // seconds of the first frame back in play mode
        int interval;
    };
    // A unit that stood still keeps its hole; one moved in the editor is revealed where it
    // stands even when the first frame back runs several physics steps (the manager's
    // ticks then come before the layer's after-updates step).
    const Case cases[] = {{"standing", 0, 0.02, 8}, {"moved", 20, 0.1, 1}, {"moved, slow", 20, 0.02, 8}};
    for (const Case& c : cases) {
        engine.SetPlaying(true);
        auto s = Build(1, {{-30, 0, 0}}, true, [&](FogOfWarManager& m) { m.intervalFrame = c.interval; },
                       [](FogOfWarAgent& a) { a.clearDuration = 0.2f; });
        auto* a = s.agents[0];
        ProbeLayer* l = s.layers[0];
        engine.StepFrames(20, kStep);
        auto [x0, y0] = PixelOf(a->GetTransform().Position());
        ASSERT_EQ(l->AlphaAt(x0, y0), 0) << c.name;
        engine.SetPlaying(false);
        engine.StepFrames(5, kStep);
        EXPECT_EQ(l->AlphaAt(x0, y0), 255) << "edit mode shows the assigned texture";
        Move(a, {c.moveInEditMode, 0, 0});
        engine.SetPlaying(true);
        engine.Step(c.firstFrame);
        engine.StepFrames(40, kStep);
        auto [x, y] = PixelOf(a->GetTransform().Position());
        EXPECT_EQ(l->AlphaAt(x, y), 0) << c.name << ": the unit is revealed where it stands";
        EXPECT_EQ(l->fowTexture->Sampled().At(x, y).a, 0) << c.name << ": and the picture shows it";
    }
}
