#include <gtest/gtest.h>

#include <algorithm>

#include "fog/FogOfWarWithJob.h"
#include "guide/GuideScene.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Input.h"
#include "platform/render/Image.h"
#include "support/Globals.h"
#include "world/CharacterCtrl.h"
#include "world/LayeredCloud.h"

namespace {

using plat::Rgba8;
using plat::Vec3;

// The guide's scene as docs/scenes.md builds it, run for 2.5 seconds at 30 frames a second
// with the "Horizontal" axis held right, then its picture read back from its PNG. On the
// 200 x 200 picture a world point (x, z) lies at pixel (10 x + 100, 10 z + 100).
class GuideSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qeltest::ResetGlobals();
        plat::Screen::SetSize(200, 200);
        scene = qelguide::OpenGuideScene(engine);
        heroStart = scene.hero->GetTransform().Position();
        for (int f = 0; f < 75; ++f) {
            plat::Input::SetAxisRaw("Horizontal", 1);
            engine.Step(1.0 / 30);
        }
        const plat::Image* shot = scene.pipeline->Screen();
        ASSERT_NE(shot, nullptr);
        const std::string path = std::string(SAMPLE_PICTURE_DIR) + "/guide_scene.png";
        ASSERT_TRUE(plat::WritePng(path, *shot));
        auto read = plat::ReadPng(path);
        ASSERT_TRUE(read) << read.error();
        picture = std::move(read.value());
    }
    void TearDown() override { plat::Input::Reset(); }
    Rgba8 At(Vec3 w) const {
        int x = std::clamp(int(10 * w.x + 100), 0, 199), y = std::clamp(int(10 * w.z + 100), 0, 199);
        return picture.At(x, y);
    }

    plat::LogCapture log;
    plat::Engine engine;
    qelguide::GuideScene scene;
    Vec3 heroStart{0};
    plat::Image picture;
};

TEST_F(GuideSceneTest, EachComponentShowsWhereTheGuideSays) {
    ASSERT_EQ(picture.Width(), 200);
    // Full fog where no agent has been: the fog colour (0.1, 0.1, 0.25) over the ground.
    Rgba8 fog = At({-8, 0, 8});
    EXPECT_NEAR(fog.r, 26, 6);
    EXPECT_NEAR(fog.g, 26, 6);
    EXPECT_NEAR(fog.b, 64, 6);
    // The unit walked its path to the end in its two seconds and opened the fog there: its
    // blue shows; the ground's green shows behind it.
    EXPECT_NEAR(glm::length(scene.unit->Position() - Vec3(6, 0, -6)), 0, 0.2f);
    Rgba8 unit = At(scene.unit->Position());
    EXPECT_GT(unit.b, 200);
    EXPECT_LT(unit.r, 90);
    Rgba8 ground = At(scene.unit->Position() + Vec3(-1.5f, 0, 0));  // where it came from
    EXPECT_GT(ground.g, 130);
    EXPECT_LT(ground.r, 90);
    // The character walked right and shows in orange where it stands.
    Vec3 hero = scene.hero->GetTransform().Position();
    EXPECT_GT(hero.x - heroStart.x, 3);
    Rgba8 h = At(hero);
    EXPECT_GT(h.r, 200);
    EXPECT_LT(h.b, 80);
    // The cloud whitens what lies under its middle.
    ASSERT_TRUE(scene.cloud->Layers());
    EXPECT_EQ(scene.cloud->Layers()->size(), 4u);
    Rgba8 cloud = At({5, 0, 5});
    EXPECT_GT(std::min({cloud.r, cloud.g, cloud.b}), 120);
    for (const auto& l : log.Lines()) EXPECT_EQ(l.type, plat::LogType::Info) << l.message;
}

}  // namespace
