#include <gtest/gtest.h>

#include <cstdlib>

#include "FogTestSupport.h"
#include "fog/FogOfWarAgent.h"
#include "fog/FogOfWarManager.h"

using namespace fogtest;
using namespace plat;

namespace {

// A top-down ground picture of the fog square: a green checkerboard.
Image Ground(int size) {
    Image g(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            g.At(x, y) = ((x / 16 + y / 16) % 2) ? Rgba8{60, 140, 60, 255} : Rgba8{90, 170, 80, 255};
    return g;
}

bool Near(Rgba8 a, Rgba8 b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace

// A small battle: three units under a blurred fog, seen from above after a second of play
// (one of them walking), drawn through the fog material and saved as a PNG.
TEST_F(FogFixture, ASceneWithAgentsUnderTheFogShowsHolesWhereTheUnitsAre) {
    const Vec3 units[] = {{-16, 0, -12}, {14, 0, -10}, {0, 0, 16}};
    ProbeLayer* layer = nullptr;
    std::vector<FogOfWar::FogOfWarAgent*> agents;
    engine.LoadScene("battle", [&] {
        engine.CreateObject("FogManager")->AddComponent<FogOfWar::FogOfWarManager>()->intervalFrame = 4;
        auto* o = engine.CreateObject("Fog");
        o->AddComponent<MeshRenderer>();
        layer = o->AddComponent<ProbeLayer>();
        layer->fowTexture = FogTexture(64);
        layer->fowSizeWS = 64;
        layer->fowTextureBlur = true;
        layer->fogColor = Color{0.1f, 0.1f, 0.3f, 1};
        for (auto p : units) {
            auto* u = engine.CreateObject("Unit");
            u->GetTransform().localPosition = p;
            auto* a = u->AddComponent<FogOfWar::FogOfWarAgent>();
            a->fogHoleRadius = 6;
            agents.push_back(a);
        }
    });
    for (int f = 0; f < 50; ++f) {
        agents[2]->GetTransform().localPosition.x += 0.2f;  // walks 10 units to the right
        engine.Step(0.02);
    }
    engine.StepFrames(30, 0.02);  // let the last fades finish

    auto ground = std::make_shared<Texture>(Ground(256), "ground");
    RenderTexture view(RenderTextureDescriptor{256, 256}, "view");
    const Material* m = layer->Owner().GetComponent<MeshRenderer>()->DrawMaterial();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(Graphics::Blit(*ground, view, *m, 0));
    const std::string path = std::string(FOG_PICTURE_DIR) + "/fog_scene.png";
    ASSERT_TRUE(WritePng(path, view.Pixels()));
    auto picture = ReadPng(path);
    ASSERT_TRUE(picture) << picture.error();
    const Image& img = picture.value();

    // A fog pixel covers 4 picture pixels; its centre is 1.5 in.
    auto toPicture = [](float world) { return int((world / 64 + 0.5f) * 256) + 2; };
    const Image g = Ground(256);
    const Rgba8 fog{26, 26, 77, 255};
    // The two standing units: clear ground where they stand, a soft edge 4 units out.
    for (int i = 0; i < 2; ++i) {
        const int cx = toPicture(units[i].x), cy = toPicture(units[i].z);
        EXPECT_TRUE(Near(img.At(cx, cy), g.At(cx, cy), 16)) << "unit " << i;
        for (auto [dx, dy] : {std::pair{16, 0}, std::pair{-16, 0}, std::pair{0, 16}, std::pair{0, -16}}) {
            const Rgba8 edge = img.At(cx + dx, cy + dy);
            EXPECT_FALSE(Near(edge, g.At(cx + dx, cy + dy), 16)) << "unit " << i << " " << dx << "," << dy;
            EXPECT_FALSE(Near(edge, fog, 8)) << "unit " << i << " " << dx << "," << dy;
        }
    }
    // The walker cleared a trail from x 0 to 10 at z 16, with fog coming back behind it.
    const int wy = toPicture(16);
    EXPECT_TRUE(Near(img.At(toPicture(10), wy), g.At(toPicture(10), wy), 16)) << "where the walker stands";
    const Rgba8 behind = img.At(toPicture(0), wy);
    EXPECT_FALSE(Near(behind, g.At(toPicture(0), wy), 8)) << "the start of the trail fogs again";
    EXPECT_FALSE(Near(behind, fog, 8)) << "but not to full fog (restore alpha 0.8)";
    // Far from every unit: full fog.
    for (auto [x, y] :
         {std::pair{8, 8}, std::pair{248, 8}, std::pair{8, 248}, std::pair{248, 248}, std::pair{128, 128}})
        EXPECT_TRUE(Near(img.At(x, y), fog, 2)) << x << "," << y;
}
