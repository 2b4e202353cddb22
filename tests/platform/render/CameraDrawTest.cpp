#include <gtest/gtest.h>

#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/Renderer.h"

using namespace plat;

namespace {

constexpr Rgba8 kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kYellow{255, 255, 0, 255}, kMagenta{255, 0, 255, 255};

std::shared_ptr<Texture> Solid(int w, int h, Rgba8 c) {
    auto t = std::make_shared<Texture>(Image(w, h, c));
    t->Apply();
    return t;
}

// A scene seen from above by a camera alone: 40 x 40 pixels over a 10 x 10 world square
// (orthographic half height 5), 4 pixels a world unit. Picture x = 4 * world x + 20 and,
// as the camera's up is world -z, picture y = 4 * world z + 20.
struct TopDownScene : ::testing::Test {
    Engine engine;
    RenderPipeline pipeline{engine};
    Camera* camera = nullptr;

    TopDownScene() {
        Screen::SetSize(40, 40);
        auto* o = engine.CreateObject("Camera");
        o->GetTransform().localPosition = Vec3(0, 10, 0);
        o->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
        camera = o->AddComponent<Camera>();
        camera->orthographicSize = 5;
        camera->nearClipPlane = 0.1f;
        camera->farClipPlane = 20;
        camera->backgroundColor = Color{0, 0, 0, 1};
    }
    ~TopDownScene() override { Screen::SetSize(0, 0); }

    // An object lying flat (its local +y towards world -z, the picture's up) at `at`.
    SceneObject* Flat(const char* name, Vec3 at) {
        auto* o = engine.CreateObject(name);
        o->GetTransform().localPosition = at;
        o->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
        return o;
    }
    SpriteRenderer* Sprite(const char* name, Vec3 at, std::shared_ptr<Texture> t, float ppu) {
        auto* r = Flat(name, at)->AddComponent<SpriteRenderer>();
        r->sprite = std::move(t);
        r->pixelsPerUnit = ppu;
        return r;
    }
    const Image& Picture() {
        engine.Step(1.0 / 30);
        EXPECT_NE(camera->ColorTarget(), nullptr);
        return camera->ColorTarget()->Pixels();
    }
};

struct Region {
    const char* what;
    int x, y;
    Rgba8 expected;
};

void ExpectRegions(const Image& img, std::initializer_list<Region> regions) {
    for (const Region& r : regions)
        EXPECT_EQ(img.At(r.x, r.y), r.expected) << r.what << " at (" << r.x << ", " << r.y << ")";
}

}  // namespace

TEST_F(TopDownScene, SpritesAndMeshesShowWhereTheirQuadsLieInTheEnginesOrder) {
    // A sprite 2 x 2 units (4 x 4 pixels at 2 a unit) centred on (-2.5, -2.5): picture
    // [6, 14) on both axes; its top rows green, its bottom rows red.
    auto twoTone = std::make_shared<Texture>(Image(4, 4, kRed));
    for (int x = 0; x < 4; ++x) twoTone->GetImage().At(x, 0) = twoTone->GetImage().At(x, 1) = kGreen;
    twoTone->Apply();
    // Made first but nearer the camera: drawn over the one below it, [8, 12).
    Sprite("near", {-2.5f, 1, -2.5f}, Solid(2, 2, kWhite), 2);
    Sprite("two-tone", {-2.5f, 0, -2.5f}, twoTone, 2);

    // A mesh far below a sprite on the same spot ([26, 34) x [6, 14)) still shows over it:
    // meshes come after sprites. Its material's pass paints yellow.
    Shader::Register("Test/Yellow", {[](const Material&, const Image&, Image& t) { t.Fill(kYellow); }});
    Sprite("under the mesh", {2.5f, 0, -2.5f}, Solid(2, 2, kBlue), 1);
    auto* mesh = Flat("mesh", {2.5f, -5, -2.5f});
    mesh->GetTransform().localScale = Vec3(2, 2, 1);
    mesh->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Create("Test/Yellow"));

    // A material without passes: its "_Color" over the quad, [26, 34) x [26, 34).
    auto plain = std::make_shared<Material>(nullptr);
    plain->SetColor("_Color", Color{0, 0, 1, 1});
    auto* plainMesh = Flat("plain mesh", {2.5f, 0, 2.5f});
    plainMesh->GetTransform().localScale = Vec3(2, 2, 1);
    plainMesh->AddComponent<MeshRenderer>()->SetSharedMaterial(plain);

    // Not drawn: beyond the far plane, an inactive object, a disabled renderer, an object
    // under one a UI graph shows. All on (-2.5, 2.5): picture [6, 14) x [22, 30).
    Sprite("beyond the far plane", {-2.5f, -15, 2.5f}, Solid(2, 2, kMagenta), 1);
    Sprite("inactive", {-2.5f, 0, 2.5f}, Solid(2, 2, kMagenta), 1)->Owner().SetActive(false);
    Sprite("disabled", {-2.5f, 0, 2.5f}, Solid(2, 2, kMagenta), 1)->SetEnabled(false);
    auto* shown = engine.CreateObject("shown by a graph");
    Sprite("under a graph", {-2.5f, 0, 2.5f}, Solid(2, 2, kMagenta), 1)->Owner().GetTransform().SetParent(
        &shown->GetTransform());
    ShownByUI::Mark(*shown);

    const Image& img = Picture();
    ExpectRegions(img, {
                           {"background", 1, 1, kBlack},
                           {"sprite's top row", 6, 6, kGreen},
                           {"sprite's top half", 13, 7, kGreen},
                           {"sprite's bottom half", 7, 12, kRed},
                           {"sprite's last pixel", 13, 13, kRed},
                           {"left of the sprite", 5, 10, kBlack},
                           {"below the sprite", 10, 14, kBlack},
                           {"nearer sprite", 8, 8, kWhite},
                           {"nearer sprite", 11, 11, kWhite},
                           {"mesh over the sprite", 26, 6, kYellow},
                           {"mesh over the sprite", 33, 13, kYellow},
                           {"right of the mesh", 34, 10, kBlack},
                           {"plain material", 26, 26, kBlue},
                           {"plain material", 33, 33, kBlue},
                           {"below the plain material", 30, 34, kBlack},
                           {"what is not drawn", 10, 26, kBlack},
                       });
    ShownByUI::Unmark(*shown);
    EXPECT_EQ(Picture().At(10, 26), kMagenta) << "unmarked, the camera draws it";
    Shader::Unregister("Test/Yellow");
}

TEST_F(TopDownScene, TintAndTransparencyBlendOverWhatIsDrawn) {
    Sprite("white", {0, 0, 0}, Solid(2, 2, kWhite), 1);  // picture [16, 24)
    auto* r = Sprite("half red", {0, 1, 0}, Solid(1, 1, kWhite), 1);  // [18, 22)
    r->color = Color{1, 0, 0, 0.5f};
    const Image& img = Picture();
    Rgba8 p = img.At(20, 20);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.g, 128, 2);
    EXPECT_NEAR(p.b, 128, 2);
    EXPECT_EQ(img.At(17, 20), kWhite);
}

TEST_F(TopDownScene, TheFogMaterialCoversItsWorldSquareDrawnFromWhatLiesUnderIt) {
    // The pass keeps its source in its upper half of rows and paints white in rows 0 to
    // half: row 0 is the square's lowest world z, the top of this picture.
    Shader::Register("Test/FogRows", {[](const Material&, const Image& s, Image& t) {
                         Graphics::ScaleBilinear(s, t);
                         for (int y = 0; y < t.Height() / 2; ++y)
                             for (int x = 0; x < t.Width(); ++x) t.At(x, y) = kWhite;
                     }});
    auto fog = Material::Create("Test/FogRows");
    ASSERT_TRUE(fog);
    // The square of side 4 centred on world (x -2.5, z 2.5): picture [2, 18) x [22, 38).
    fog->SetFloat("_FogOfWarSize", 4);
    fog->SetVector("_FogOfWarCenter", Vec4(-2.5f, 2.5f, 0, 0));
    // Its object stands elsewhere: the square comes from the material.
    auto* layer = engine.CreateObject("fog layer");
    layer->GetTransform().localPosition = Vec3(3, 0.5f, -3);
    layer->AddComponent<MeshRenderer>()->SetSharedMaterial(fog);
    // Green under the square's far half (z 2.5 to 4.5, picture rows 30 to 38).
    Sprite("green", {-2.5f, 0, 3.5f}, Solid(2, 2, kGreen), 1);

    const Image& img = Picture();
    ExpectRegions(img, {
                           {"rows from the lowest z", 3, 23, kWhite},
                           {"rows from the lowest z", 16, 29, kWhite},
                           {"the source where the sprite lies", 10, 33, kGreen},
                           {"the source where nothing was drawn", 3, 33, kBlack},
                           {"left of the square", 1, 25, kBlack},
                           {"above the square", 10, 21, kBlack},
                           {"where the layer's object stands", 32, 8, kBlack},
                       });
    Shader::Unregister("Test/FogRows");
}

TEST_F(TopDownScene, ACameraThatKeepsTheScreenDrawsOverTheCamerasBeforeIt) {
    camera->backgroundColor = Color{1, 0, 0, 1};
    auto* o = engine.CreateObject("overlay camera");
    o->GetTransform().localPosition = Vec3(0, 10, 0);
    o->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
    auto* over = o->AddComponent<Camera>();
    over->orthographicSize = 5;
    over->nearClipPlane = 0.1f;
    over->farClipPlane = 20;
    over->depth = 1;
    over->clearToBackground = false;
    over->backgroundColor = Color{0, 0, 1, 1};
    Sprite("white", {0, 0, 0}, Solid(2, 2, kWhite), 1);  // both draw it: [16, 24)
    engine.Step(1.0 / 30);
    ASSERT_NE(over->ColorTarget(), nullptr);
    const Image& top = over->ColorTarget()->Pixels();
    EXPECT_EQ(top.At(2, 2), kRed) << "the first camera's background, not its own";
    EXPECT_EQ(top.At(20, 20), kWhite);
    EXPECT_EQ(pipeline.Screen(), &top) << "the last camera's image is the screen";

    // Alone, it starts from its background colour.
    camera->SetEnabled(false);
    engine.Step(1.0 / 30);
    EXPECT_EQ(over->ColorTarget()->Pixels().At(2, 2), kBlue);
}
