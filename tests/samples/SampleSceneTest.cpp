#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fog/FogOfWarWithJob.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/render/Image.h"
#include "scene/SampleScene.h"
#include "world/CharacterCtrl.h"
#include "world/Joystick.h"
#include "world/LayeredCloud.h"
#include "world/NodePath.h"
#include "world/PopupBlurRenderTextureCache.h"
#include "support/Globals.h"

namespace {

using plat::Rgba8;
using plat::Vec2;
using plat::Vec3;

int MinChannel(Rgba8 p) { return std::min({int(p.r), int(p.g), int(p.b)}); }

// The scene as the game opens it, run for the game's frames at 30 a second, then its
// picture read back from the PNG it was saved as. A component that is broken shows in
// its region of the picture.
class SampleSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qeltest::ResetGlobals();
        plat::Screen::SetSize(360, 640);
        log = std::make_unique<plat::LogCapture>();
        scene = qelsample::OpenSampleScene(engine);
        start = scene.hero->GetTransform().Position();
        for (int f = 0; f < qelsample::SceneFrames; ++f) engine.Step(1.0 / 30);
        const plat::Image* shot = qelsample::SampleScenePicture();
        ASSERT_NE(shot, nullptr);
        const std::string path = std::string(SAMPLE_PICTURE_DIR) + "/sample_scene.png";
        ASSERT_TRUE(plat::WritePng(path, *shot));
        auto read = plat::ReadPng(path);
        ASSERT_TRUE(read) << read.error();
        picture = std::move(read.value());
    }
    Rgba8 At(Vec2 p) const {
        int x = std::clamp(int(p.x), 0, picture.Width() - 1), y = std::clamp(int(p.y), 0, picture.Height() - 1);
        return picture.At(x, y);
    }
    Rgba8 AtWorld(Vec3 w) const { return At(qelsample::WorldToPicture(w)); }

    std::unique_ptr<plat::LogCapture> log;
    plat::Engine engine;
    qelsample::SampleScene scene;
    Vec3 start{0};
    plat::Image picture;
};

TEST_F(SampleSceneTest, EveryComponentShowsInItsRegion) {
    ASSERT_EQ(picture.Width(), 360);
    ASSERT_EQ(picture.Height(), 640);

    // Fog: full fog far from every unit and the character.
    Rgba8 fog = AtWorld({-18, 0, 2});
    EXPECT_LT(std::abs(fog.r - 18), 12);
    EXPECT_LT(std::abs(fog.b - 46), 12);

    // The character walked up and to the right, as the joystick was pushed, and the fog
    // is open where it stands: its orange shows.
    Vec3 hero = scene.hero->GetTransform().Position();
    EXPECT_GT(hero.x - start.x, 1.f);
    EXPECT_LT(hero.z - start.z, -1.f);
    Rgba8 h = AtWorld(hero);
    EXPECT_GT(h.r, 170) << int(h.r) << "," << int(h.g) << "," << int(h.b);
    EXPECT_LT(h.b, 110);

    // The units walk their routes by tweens and open holes in the fog: blue shows.
    ASSERT_EQ(scene.units.size(), 3u);
    for (plat::Transform* u : scene.units) {
        Rgba8 p = AtWorld(u->Position());
        EXPECT_GT(p.b, p.r + 60) << u->Owner().Name();
        EXPECT_GT(p.b, 150) << u->Owner().Name();
    }
    // ... and they left where they began.
    EXPECT_GT(glm::length(scene.units[0]->Position() - scene.paths[0]->m_createNodes.front()), 1.f);

    // The cloud whitens what lies under its middle.
    ASSERT_TRUE(scene.clouds->Layers());
    ASSERT_EQ(scene.clouds->Layers()->size(), 6u);
    Vec3 cloud = scene.clouds->GetTransform().Position();
    EXPECT_GT(MinChannel(AtWorld(cloud)), 150);

    // The prop has turned at 10 degrees a second.
    float yaw = scene.prop->EulerAngles().y;
    EXPECT_NEAR(yaw, 10.f * qelsample::SceneFrames / 30.f, 1.f);

    // The joystick: its background low on the left, the handle pushed up and to the right.
    EXPECT_GT(scene.joystick->Horizontal(), 0.3f);
    EXPECT_GT(scene.joystick->Vertical(), 0.3f);
    const float s = 360.f / 720.f;  // the canvas's scale factor
    Vec2 centre(180 * s, 640 - 180 * s);
    Vec2 knob = centre + Vec2(scene.joystick->Direction().x, -scene.joystick->Direction().y) * 110.f * s;
    EXPECT_GT(MinChannel(At(knob)), 220);
    Rgba8 ring = At(centre - (knob - centre));
    EXPECT_GT(MinChannel(ring), MinChannel(fog) + 40);
    EXPECT_LT(MinChannel(ring), 235);

    // The popup shows a blurred capture of the scene inside its yellow frame.
    ASSERT_TRUE(scene.popup->Owner().ActiveInHierarchy());
    ASSERT_TRUE(scene.popup->sprite);
    Vec2 top(180, 60 * s + 2);  // inside the frame's top edge
    Rgba8 frame = At(top);
    EXPECT_GT(frame.r, 200);
    EXPECT_GT(frame.g, 180);
    EXPECT_LT(frame.b, 140);
    int lo = 255, hi = 0;
    for (int y = 70; y < 190; y += 4)
        for (int x = 90; x < 270; x += 4) {
            int v = MinChannel(picture.At(x, y)) + picture.At(x, y).g;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    EXPECT_GT(hi - lo, 40) << "the popup holds a picture, not a plain colour";
}

TEST_F(SampleSceneTest, TheSceneRunsWithoutErrorsOrWarnings) {
    for (const auto& l : log->Lines()) EXPECT_EQ(l.type, plat::LogType::Info) << l.message;
}

}  // namespace
