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

namespace {
// A 10 x 10 pixel sprite in two halves: red over blue.
std::shared_ptr<Texture> RedOverBlue() {
    auto t = std::make_shared<Texture>(Image(10, 10, kBlue));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) t->GetImage().At(x, y) = kRed;
    t->Apply();
    return t;
}
}  // namespace

TEST_F(UiFixture, AGraphDrawsTheSceneObjectItWrapsAtItsCentre) {
    Engine engine;
    auto* camera = engine.CreateObject("UICamera")->AddComponent<StageCamera>();
    (void)camera;
    // A 200 x 200 graph at (100, 100), white; the stage maps 1:1 onto the 360 x 640 picture.
    auto* graph = AddGraph(100, 100, 200, 200, Color{1, 1, 1, 1});
    // The object: a parent scaled by 5 and a child sprite of 10 pixels at 1 a unit, its
    // centre 4 units right and 2 up of the parent: 50 x 50 stage units centred on the
    // graph's centre (200, 200) moved by (+20, -10).
    auto* root = engine.CreateObject("wrapped");
    root->GetTransform().localScale = Vec3(5, 5, 5);
    auto* child = engine.CreateObject("sprite", &root->GetTransform());
    child->GetTransform().localPosition = Vec3(4, 2, 0);
    auto* sprite = child->AddComponent<SpriteRenderer>();
    sprite->sprite = RedOverBlue();
    sprite->pixelsPerUnit = 1;
    // Nearer (smaller z) and drawn over the first: a green one over the right part.
    auto* front = engine.CreateObject("front", &root->GetTransform());
    front->GetTransform().localPosition = Vec3(8, 2, -1);
    auto* green = front->AddComponent<SpriteRenderer>();
    green->sprite = std::make_shared<Texture>(Image(2, 2, kGreen));
    green->pixelsPerUnit = 1;

    Image before = UIRoot::Inst().RenderImage(360, 640);
    EXPECT_EQ(before.At(220, 190), kWhite) << "no wrapper yet: the graph's colour alone";

    auto wrapper = std::make_shared<NativeObjectWrapper>();
    wrapper->SetWrapTarget(root);
    graph->SetNativeObject(wrapper);
    EXPECT_TRUE(ShownByUI::Covers(*child)) << "scene cameras leave it to the UI";
    Image img = UIRoot::Inst().RenderImage(360, 640);
    // The sprite covers stage x [195, 245), y [165, 215): red above y 190, blue below.
    EXPECT_EQ(img.At(200, 170), kRed) << "the sprite's top half";
    EXPECT_EQ(img.At(200, 210), kBlue) << "the sprite's bottom half";
    EXPECT_EQ(img.At(193, 190), kWhite) << "left of the sprite: the graph";
    EXPECT_EQ(img.At(200, 217), kWhite) << "below the sprite: the graph";
    // The green sprite: 10 stage units centred on (240, 190).
    EXPECT_EQ(img.At(240, 190), kGreen) << "the nearer sprite on top";
    EXPECT_EQ(img.At(236, 186), kGreen);
    EXPECT_EQ(img.At(232, 186), kRed);

    // Hidden, or no longer wrapped: the graph's colour again.
    root->SetActive(false);
    EXPECT_EQ(UIRoot::Inst().RenderImage(360, 640).At(200, 170), kWhite);
    root->SetActive(true);
    wrapper->SetWrapTarget(nullptr);
    EXPECT_FALSE(ShownByUI::Covers(*child));
    EXPECT_EQ(UIRoot::Inst().RenderImage(360, 640).At(200, 170), kWhite);
}
