#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/engine/Engine.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/Renderer.h"

using namespace plat;
using uitest::UiFixture;

namespace {

constexpr Rgba8 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255};

// A graph of the toolkit made in code, on the root: `w` x `h` stage units at (x, y).
UIGraph* AddGraph(float x, float y, float w, float h, Color c) {
    auto* g = static_cast<UIGraph*>(UIRoot::Inst().Keep(std::make_unique<UIGraph>()));
    g->SetPosition(x, y);
    g->SetSize(w, h);
    g->color = c;
    UIRoot::Inst().AddChild(g);
    return g;
}

// The launcher's arrangement: a scene camera and the toolkit's stage camera, both rendered
// by the pipeline each frame. The stage is 360 x 640 units on a 360 x 640 screen.
class StageOverScene : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        pipeline = std::make_unique<RenderPipeline>(engine);
        stage = engine.CreateObject("UICamera")->AddComponent<StageCamera>();
        stage->backgroundColor = Color{0, 0, 1, 1};
        auto* o = engine.CreateObject("SceneCamera");
        o->GetTransform().localPosition = Vec3(0, 0, 10);
        scene = o->AddComponent<Camera>();  // enabled after the stage camera, as in the host
        scene->backgroundColor = Color{1, 0, 0, 1};
        scene->orthographicSize = 320;
        scene->aspect = 360.f / 640.f;
        scene->farClipPlane = 100;
    }
    void TearDown() override {
        pipeline.reset();
        UiFixture::TearDown();
    }
    Engine engine;
    std::unique_ptr<RenderPipeline> pipeline;
    StageCamera* stage = nullptr;
    Camera* scene = nullptr;
};

}  // namespace

TEST_F(StageOverScene, TheStageCamerasImageIsTheSceneWithTheUIOnTop) {
    // A white sprite in the scene, 40 x 40 pixels at the screen's centre (1 unit a pixel).
    auto* sprite = engine.CreateObject("Sprite")->AddComponent<SpriteRenderer>();
    sprite->sprite = std::make_shared<Texture>(Image(40, 40, kWhite));
    sprite->pixelsPerUnit = 1;
    // A green UI graph over the top-left corner.
    AddGraph(0, 0, 100, 100, Color{0, 1, 0, 1});
    engine.Step(1.0 / 30);

    ASSERT_NE(stage->ColorTarget(), nullptr);
    const Image& screen = stage->ColorTarget()->Pixels();
    EXPECT_EQ(screen.At(50, 50), kGreen) << "the UI on top";
    EXPECT_EQ(screen.At(300, 600), kRed) << "the scene camera's picture under the UI, not the stage's background";
    EXPECT_EQ(screen.At(180, 320), kWhite) << "the scene's sprite";
    EXPECT_EQ(pipeline->Screen(), &screen) << "the stage camera draws last: its image is the screen";
    ASSERT_NE(scene->ColorTarget(), nullptr);
    EXPECT_EQ(scene->ColorTarget()->Pixels().At(50, 50), kRed) << "the scene camera draws no UI";
    EXPECT_EQ(stage->ColorTarget()->Pixels().At(300, 600), kRed);

    // Without a scene camera the stage camera starts from its own background.
    scene->Owner().SetActive(false);
    engine.Step(1.0 / 30);
    EXPECT_EQ(stage->ColorTarget()->Pixels().At(300, 600), kBlue);
}
