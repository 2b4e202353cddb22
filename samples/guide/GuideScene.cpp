#include "guide/GuideScene.h"

#include "fog/FogOfWarAgent.h"
#include "fog/FogOfWarManager.h"
#include "fog/FogOfWarWithJob.h"
#include "fog/FogShaders.h"
#include "platform/core/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Rigidbody.h"
#include "platform/engine/SceneObjectTemplate.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "world/CharacterCtrl.h"
#include "world/LayeredCloud.h"
#include "world/NodePath.h"
#include "world/TweenRunner.h"

namespace qelguide {

using plat::Color;
using plat::Vec3;

namespace {

// A texture of one colour; a sprite of it at `pixelsPerUnit` 1 is `size` units across.
std::shared_ptr<plat::Texture> Solid(int size, plat::Rgba8 colour) {
    auto t = std::make_shared<plat::Texture>(plat::Image(size, size, colour));
    t->Apply();
    return t;
}

// A sprite lying flat on the ground (cameras see a quad in its local XY plane).
plat::SpriteRenderer* FlatSprite(plat::Engine& engine, plat::Transform* parent, int size, plat::Rgba8 colour, float y) {
    auto* o = engine.CreateObject("Sprite", parent);
    o->GetTransform().localPosition = Vec3(0, y, 0);
    o->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
    auto* r = o->AddComponent<plat::SpriteRenderer>();
    r->sprite = Solid(size, colour);
    r->pixelsPerUnit = 1;
    return r;
}

}  // namespace

GuideScene OpenGuideScene(plat::Engine& engine) {
    FogOfWar::RegisterFogShaders();  // once per program, before a fog layer is enabled
    GuideScene s;
    s.pipeline = std::make_unique<plat::RenderPipeline>(engine);
    engine.LoadScene("Guide", [&] {
        // The camera: above the square, looking down; the picture's up is world -z.
        auto* camObj = engine.CreateObject("Camera");
        camObj->GetTransform().localPosition = Vec3(0, 20, 0);
        camObj->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
        s.camera = camObj->AddComponent<plat::Camera>();
        s.camera->orthographicSize = 10;  // half the square: it fills a square screen
        s.camera->farClipPlane = 50;
        s.camera->backgroundColor = Color{0, 0, 0, 1};

        // The ground: one green sprite over the whole square.
        FlatSprite(engine, nullptr, 20, {60, 160, 60, 255}, 0);

        // The fog layer: a mesh renderer (it gets the fog material), the layer, its texture
        // (square, readable; alpha 255 is full fog) and the square it covers. Inside a scene
        // load the layer sets up once the scene is built, so the fields set here count.
        auto* fogObj = engine.CreateObject("Fog");
        fogObj->AddComponent<plat::MeshRenderer>();
        s.fog = fogObj->AddComponent<FogOfWar::FogOfWarWithJob>();
        s.fog->fowTexture = std::make_shared<plat::Texture>(plat::Image(32, 32, {0, 0, 0, 255}), "fog");
        s.fog->fowSizeWS = 20;
        s.fog->fogColor = Color{0.1f, 0.1f, 0.25f, 1};
        // The manager that reveals the fog around the agents, every physics step here.
        engine.CreateObject("FogManager")->AddComponent<FogOfWar::FogOfWarManager>()->intervalFrame = 1;

        // A unit on a path: the node path samples its nodes, a tween walks the unit along
        // them, and its agent opens the fog around it.
        auto* pathObj = engine.CreateObject("Path");
        auto* path = pathObj->AddComponent<qel::NodePath>();
        path->m_nodes = {{-6, 0, -6}, {0, 0, -7}, {6, 0, -6}};
        path->m_lineType = qel::LineType::CatmullRom;
        if (auto made = path->CreateNodes(); !made) plat::Log::Error("guide scene: no path: " + made.error());
        auto* unitObj = engine.CreateObject("Unit");
        s.unit = &unitObj->GetTransform();
        s.unit->localPosition = path->m_nodes.front();
        unitObj->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 3;
        FlatSprite(engine, s.unit, 2, {60, 100, 240, 255}, 0.1f);
        qel::TweenRunner::CatmullRomPath(s.unit, path->m_nodes, 2).setEaseType(qel::EaseType::Linear);

        // A character: a physics body, an animator with its triggers and the controller,
        // which the input axes "Horizontal" and "Vertical" walk; an agent reveals its way.
        auto* heroObj = engine.CreateObject("Hero");
        heroObj->GetTransform().localPosition = Vec3(-6, 0, 1);
        heroObj->AddComponent<plat::Rigidbody>();
        auto* animator = heroObj->AddComponent<plat::Animator>();
        for (const char* trigger : {"Idle", "Walk"}) animator->AddTrigger(trigger);
        s.hero = heroObj->AddComponent<WhiteBox::CharacterCtrl>();
        s.hero->animator.Reset(animator);
        heroObj->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 3;
        FlatSprite(engine, &heroObj->GetTransform(), 2, {250, 140, 30, 255}, 0.1f);

        // A cloud: four flat layers of a see-through white quad, stacked along world up.
        auto cloudMaterial = std::make_shared<plat::Material>(nullptr);  // no shader: "_Color"
        cloudMaterial->SetColor("_Color", Color{1, 1, 1, 0.3f});
        auto layer = std::make_shared<plat::SceneObjectTemplate>("CloudLayer", [cloudMaterial](plat::SceneObject& o) {
            o.AddComponent<plat::MeshRenderer>()->SetSharedMaterial(cloudMaterial);
        });
        layer->localScale = Vec3(6, 4, 1);  // the engine's quad is 1 x 1
        auto* cloudObj = engine.CreateObject("Cloud");
        cloudObj->GetTransform().localPosition = Vec3(5, 6, 5);
        cloudObj->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));  // the layers lie flat
        s.cloud = cloudObj->AddComponent<Cloud::LayeredCloud>();
        s.cloud->horizontalStackSize = 4;
        s.cloud->cloudHeight = 1;
        s.cloud->quadCloudTemplate = layer;
    });
    return s;
}

}  // namespace qelguide
