#include "scene/SampleScene.h"

#include <algorithm>
#include <cmath>

#include "fog/FogOfWarAgent.h"
#include "fog/FogOfWarManager.h"
#include "fog/FogOfWarWithJob.h"
#include "fog/FogShaders.h"
#include "platform/core/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Application.h"
#include "platform/engine/Input.h"
#include "platform/engine/Rigidbody.h"
#include "platform/engine/SceneObjectTemplate.h"
#include "platform/engine/TransformRotation.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "world/CharacterCtrl.h"
#include "world/GlobalSmoothRotation.h"
#include "world/Joystick.h"
#include "world/LayeredCloud.h"
#include "world/NodePath.h"
#include "world/PopupBlurRenderTextureCache.h"
#include "world/PopupBlurRenderTextureRendererFeature.h"
#include "world/TweenRunner.h"

namespace qelsample {

using plat::Color;
using plat::Image;
using plat::Rgba8;
using plat::Vec2;
using plat::Vec3;
using qel::TweenRunner;

namespace {

// The fog square: centred on the world origin, kFogSize world units a side.
constexpr float kFogSize = 40;
constexpr int kGroundRes = 256;
const Color kFogColour{0.07f, 0.07f, 0.18f, 1};

plat::Weak<SampleSceneCamera> g_camera;

// A disc that fades out towards its rim: the joystick's and the clouds' sprite.
std::shared_ptr<plat::Texture> SoftDisc(int size, float hardness) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = r >= 1 ? 0 : std::min(1.f, (1 - r) * hardness);
            img.At(x, y) = {255, 255, 255, uint8_t(a * 255)};
        }
    auto t = std::make_shared<plat::Texture>(std::move(img), "disc");
    t->Apply();
    return t;
}

// Ground-picture pixel of a world point on the fog square (x right, z down).
Vec2 ToGround(Vec3 p) {
    return {(p.x / kFogSize + 0.5f) * kGroundRes, (p.z / kFogSize + 0.5f) * kGroundRes};
}

void Disc(Image& img, Vec2 c, float r, Rgba8 colour) {
    for (int y = int(c.y - r) - 1; y <= int(c.y + r) + 1; ++y)
        for (int x = int(c.x - r) - 1; x <= int(c.x + r) + 1; ++x) {
            if (x < 0 || y < 0 || x >= img.Width() || y >= img.Height()) continue;
            float dx = x + 0.5f - c.x, dy = y + 0.5f - c.y;
            if (dx * dx + dy * dy <= r * r) img.BlendPixel(x, y, colour);
        }
}

void Line(Image& img, Vec2 a, Vec2 b, float r, Rgba8 colour) {
    int steps = std::max(1, int(glm::length(b - a) / std::max(0.5f, r)));
    for (int i = 0; i <= steps; ++i) Disc(img, a + (b - a) * (float(i) / float(steps)), r, colour);
}

// Three units' routes: a closed curve, a curve walked there and back, a straight line.
struct Route {
    const char* name;
    qel::LineType type;
    std::vector<Vec3> nodes;
};
const Route kRoutes[] = {
    {"RouteNorth", qel::LineType::CatmullRom, {{-14, 0, -14}, {-4, 0, -16}, {-2, 0, -6}, {-12, 0, -4}, {-14, 0, -14}}},
    {"RouteEast", qel::LineType::CatmullRom, {{4, 0, 2}, {12, 0, -2}, {16, 0, 8}}},
    {"RouteSouth", qel::LineType::Linear, {{-4, 0, 16}, {6, 0, 16}, {12, 0, 12}}},
};

// Walks `unit` through every fifth sampled point of the path by chained position tweens,
// then starts over.
void WalkChain(TweenRunner* runner, plat::Transform* unit, std::vector<Vec3> points) {
    if (points.size() < 2 || !runner) return;
    unit->SetPosition(points.front());
    TweenRunner::TweenRef t = runner->positionTo(unit, 0.25f, points[std::min<size_t>(5, points.size() - 1)])
                                  .setEaseType(qel::EaseType::Linear);
    for (size_t k = 10; k < points.size(); k += 5) t = t.next(0.25f, points[k]).setEaseType(qel::EaseType::Linear);
    t.setCompletionHandler([runner, points](plat::Transform* tr) {
        if (tr) WalkChain(runner, tr, points);
    });
}

// A point at `s` (0 to 1) of the way along a polyline, by length.
Vec3 AlongPolyline(const std::vector<Vec3>& pts, float s) {
    float total = 0;
    for (size_t i = 1; i < pts.size(); ++i) total += glm::length(pts[i] - pts[i - 1]);
    float want = std::clamp(s, 0.f, 1.f) * total;
    for (size_t i = 1; i < pts.size(); ++i) {
        float seg = glm::length(pts[i] - pts[i - 1]);
        if (want <= seg && seg > 0) return pts[i - 1] + (pts[i] - pts[i - 1]) * (want / seg);
        want -= seg;
    }
    return pts.back();
}

plat::RectTransform* Place(plat::SceneObject* o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size, Vec2 at) {
    auto* r = o->AddComponent<plat::RectTransform>();
    r->SetAnchorMin(anchorMin);
    r->SetAnchorMax(anchorMax);
    r->SetPivot(pivot);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    return r;
}

void BoxBlur(Image& img, int radius) {
    Image src = img;
    const int w = img.Width(), h = img.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                    const Rgba8& p = src.At(sx, sy);
                    r += p.r, g += p.g, b += p.b, ++n;
                }
            img.At(x, y) = {uint8_t(r / n), uint8_t(g / n), uint8_t(b / n), 255};
        }
}

}  // namespace

// ---------------------------------------------------------------- drawing

Vec2 WorldToPicture(Vec3 world) {
    SampleSceneCamera* cam = g_camera.Get();
    Vec2 s = plat::RectTransformUtility::WorldToScreenPoint(cam, world);
    return {s.x, float(plat::Screen::height()) - s.y};
}

const Image* SampleScenePicture() {
    SampleSceneCamera* cam = g_camera.Get();
    return cam && cam->ColorTarget() ? &cam->ColorTarget()->Pixels() : nullptr;
}

void SampleSceneCamera::Draw(Image& target) {
    target.Fill(Rgba8::From(kFogColour));
    plat::Engine& engine = GetEngine();

    // The fog square's ground with what stands on it, then seen through the fog.
    Image ground(kGroundRes, kGroundRes);
    for (int y = 0; y < kGroundRes; ++y)
        for (int x = 0; x < kGroundRes; ++x)
            ground.At(x, y) = ((x / 16 + y / 16) % 2) ? Rgba8{70, 150, 70, 255} : Rgba8{100, 175, 85, 255};
    for (qel::NodePath* path : engine.FindComponents<qel::NodePath>())
        for (size_t i = 1; i < path->m_createNodes.size(); ++i)
            Line(ground, ToGround(path->m_createNodes[i - 1]), ToGround(path->m_createNodes[i]), 1.2f, {200, 180, 120, 255});
    for (auto* prop : engine.FindComponents<qel::GlobalSmoothRotation>()) {
        Vec3 p = prop->GetTransform().Position();
        Vec3 f = plat::Forward(prop->GetTransform()) * 4.f, r = Vec3(f.z, 0, -f.x);
        Line(ground, ToGround(p - f), ToGround(p + f), 2.f, {240, 240, 230, 255});
        Line(ground, ToGround(p - r), ToGround(p + r), 2.f, {160, 90, 40, 255});
    }
    for (auto* agent : engine.FindComponents<FogOfWar::FogOfWarAgent>()) {
        const plat::Transform& t = agent->GetTransform();
        bool hero = agent->Owner().GetComponent<WhiteBox::CharacterCtrl>() != nullptr;
        Vec2 c = ToGround(t.Position());
        Disc(ground, c, hero ? 10.f : 7.f, hero ? Rgba8{250, 140, 30, 255} : Rgba8{60, 110, 230, 255});
        if (hero) Disc(ground, ToGround(t.Position() + plat::Forward(t) * 1.2f), 3.f, {60, 30, 10, 255});
    }
    auto groundTex = std::make_shared<plat::Texture>(std::move(ground), "ground");
    groundTex->Apply();
    plat::RenderTexture fogged(plat::RenderTextureDescriptor{kGroundRes, kGroundRes}, "fogged ground");
    const plat::Material* fogMaterial = nullptr;
    for (auto* layer : engine.FindComponents<FogOfWar::FogOfWarWithJob>())
        if (auto* r = layer->Owner().GetComponent<plat::MeshRenderer>()) fogMaterial = r->DrawMaterial();
    if (!fogMaterial || !plat::Graphics::Blit(*groundTex, fogged, *fogMaterial, 0)) {
        if (auto plain = plat::Graphics::Blit(*groundTex, fogged); !plain)
            plat::Log::Error("sample scene: the ground could not be drawn: " + plain.error());
    }
    const Image& fg = fogged.Pixels();
    Vec2 lo = WorldToPicture({-kFogSize / 2, 0, -kFogSize / 2}), hi = WorldToPicture({kFogSize / 2, 0, kFogSize / 2});
    Vec2 mn = glm::min(lo, hi), mx = glm::max(lo, hi);
    for (int y = std::max(0, int(mn.y)); y < std::min(target.Height(), int(mx.y)); ++y)
        for (int x = std::max(0, int(mn.x)); x < std::min(target.Width(), int(mx.x)); ++x) {
            // The square's rows follow world z; the picture's rows follow z too (see the camera).
            float u = (x + 0.5f - lo.x) / (hi.x - lo.x), v = (y + 0.5f - lo.y) / (hi.y - lo.y);
            int gx = std::clamp(int(u * kGroundRes), 0, kGroundRes - 1), gy = std::clamp(int(v * kGroundRes), 0, kGroundRes - 1);
            Rgba8 p = fg.At(gx, gy);
            p.a = 255;
            target.At(x, y) = p;
        }

    // Clouds over everything in the world: each layer a soft white ellipse.
    for (auto* cloud : engine.FindComponents<Cloud::LayeredCloud>()) {
        if (!cloud->Layers()) continue;
        for (auto& w : *cloud->Layers()) {
            plat::SceneObject* layer = w.Get();
            if (!layer || !layer->ActiveInHierarchy()) continue;
            const plat::Transform& t = layer->GetTransform();
            Vec3 p = t.Position(), s = t.localScale;
            Vec2 a = WorldToPicture(p - Vec3(s.x, 0, s.z) * 0.5f), b = WorldToPicture(p + Vec3(s.x, 0, s.z) * 0.5f);
            Vec2 c = (a + b) * 0.5f, half = glm::abs(b - a) * 0.5f;
            for (int y = int(c.y - half.y); y <= int(c.y + half.y); ++y)
                for (int x = int(c.x - half.x); x <= int(c.x + half.x); ++x) {
                    if (x < 0 || y < 0 || x >= target.Width() || y >= target.Height()) continue;
                    float dx = (x + 0.5f - c.x) / half.x, dy = (y + 0.5f - c.y) / half.y;
                    float r2 = dx * dx + dy * dy;
                    if (r2 < 1) target.BlendPixel(x, y, {255, 255, 255, uint8_t(70 * (1 - r2))});
                }
        }
    }
    plat::RenderCanvases(engine, target);
}

// ---------------------------------------------------------------- running

void SampleSceneDirector::Update() {
    ++frame;
    auto* j = joystick.Get();
    auto* es = events.Get();
    if (j && es && j->Background()) {
        // A thumb goes down on the joystick and pushes it up and to the right.
        Vec2 centre = plat::RectTransformUtility::WorldToScreenPoint(nullptr, j->Background()->Position());
        float radius = j->Background()->SizeDelta().x / 2 * (j->GetCanvas() ? j->GetCanvas()->scaleFactor() : 1.f);
        if (frame == 4) es->PointerDown(0, centre);
        if (frame > 4) {
            float reach = std::min(1.f, float(frame - 4) / 15.f) * 0.8f;
            es->PointerMove(0, centre + glm::normalize(Vec2(1, 1.4f)) * radius * reach);
        }
        // The screen's up is the world's -z here (see the camera), so the vertical axis turns.
        plat::Input::SetAxisRaw("Horizontal", j->Horizontal());
        plat::Input::SetAxisRaw("Vertical", -j->Vertical());
    }
    if (frame == 20) qel::PopupBlurRenderTextureCache::RequestCapture(180, 2);
    std::shared_ptr<plat::RenderTexture> shot;
    if (auto* p = popup.Get(); p && !popupFilled && qel::PopupBlurRenderTextureCache::TryGetCurrent(shot)) {
        Image copy = shot->Pixels();
        BoxBlur(copy, 2);
        p->sprite = std::make_shared<plat::Texture>(std::move(copy), "popup background");
        p->sprite->Apply();
        popupFilled = true;
        // The popup opens with its frame, growing in.
        plat::Transform* shown = p->GetTransform().Parent() ? p->GetTransform().Parent() : &p->GetTransform();
        shown->Owner().SetActive(true);
        if (auto* r = TweenRunner::instance()) r->scaleFrom(shown, 0.4f, Vec3(0.3f)).setEaseType(qel::EaseType::BackOut);
    }
}

void SampleSceneDirector::OnDestroy() {
    plat::Input::Reset();
    pipeline.reset();
}

SampleScene OpenSampleScene(plat::Engine& engine) {
    FogOfWar::RegisterFogShaders();
    SampleScene s;
    const int sw = std::max(1, plat::Screen::width()), sh = std::max(1, plat::Screen::height());
    engine.LoadScene("SampleWorld", [&] {
        // The camera: top-down, the whole fog square across the screen's width.
        auto* camObj = engine.CreateObject("SceneCamera");
        camObj->GetTransform().localPosition = Vec3(0, 30, 0);
        camObj->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));  // looks down; screen up is world -z
        s.camera = camObj->AddComponent<SampleSceneCamera>();
        s.camera->isMainCamera = true;
        s.camera->aspect = float(sw) / float(sh);
        s.camera->orthographicSize = std::max(kFogSize * 0.6f, kFogSize * 0.53f / s.camera->aspect);
        s.camera->farClipPlane = 100;
        g_camera.Reset(s.camera);

        // Fog and the manager that reveals it.
        engine.CreateObject("FogManager")->AddComponent<FogOfWar::FogOfWarManager>()->intervalFrame = 2;
        auto* fogObj = engine.CreateObject("Fog");
        fogObj->AddComponent<plat::MeshRenderer>();
        s.fog = fogObj->AddComponent<FogOfWar::FogOfWarWithJob>();
        s.fog->fowTexture = std::make_shared<plat::Texture>(Image(64, 64, Rgba8{20, 20, 50, 255}), "fog");
        s.fog->fowSizeWS = kFogSize;
        s.fog->fogColor = kFogColour;
        s.fog->fowRestoreAlphaValue = 0.6f;
        s.fog->fowRestoreDuration = 1.5f;

        // Three units on their routes.
        TweenRunner* runner = TweenRunner::instance();
        for (const Route& route : kRoutes) {
            auto* pathObj = engine.CreateObject(route.name);
            auto* path = pathObj->AddComponent<qel::NodePath>();
            path->m_pathName = route.name;
            path->m_nodes = route.nodes;
            path->m_lineType = route.type;
            if (!path->CreateNodes()) continue;
            s.paths.push_back(path);
            auto* unit = engine.CreateObject(std::string("Unit") + route.name);
            unit->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 4;
            s.units.push_back(&unit->GetTransform());
            plat::Transform* t = &unit->GetTransform();
            const auto& pts = path->m_createNodes;
            t->SetPosition(pts.front());
            if (route.type == qel::LineType::Linear) {
                // By a value tween: there and back along the straight segments.
                runner->To(t, 0, 1, 2.5f, [t, pts](float v, bool) { t->SetPosition(AlongPolyline(pts, v)); })
                    .setEaseType(qel::EaseType::SineInOut)
                    .setLoopType(TweenRunner::LoopType::PingPong, 0);
            } else if (pts.front() == pts.back()) {
                WalkChain(runner, t, pts);
            } else {
                TweenRunner::CatmullRomPath(t, route.nodes, 2.f)
                    .setEaseType(qel::EaseType::QuadInOut)
                    .setLoopType(TweenRunner::LoopType::PingPong, 0);
            }
        }

        // A spinning prop.
        auto* prop = engine.CreateObject("Windmill");
        prop->GetTransform().localPosition = Vec3(9, 0, -11);
        prop->AddComponent<qel::GlobalSmoothRotation>();
        s.prop = &prop->GetTransform();

        // The character, walked by the joystick through the input axes.
        auto* hero = engine.CreateObject("Hero");
        hero->GetTransform().localPosition = Vec3(-8, 0, 8);
        hero->AddComponent<plat::Rigidbody>();
        auto* animator = hero->AddComponent<plat::Animator>();
        for (const char* trigger : {"Idle", "Walk"}) animator->AddTrigger(trigger);
        s.hero = hero->AddComponent<WhiteBox::CharacterCtrl>();
        s.hero->animator.Reset(animator);
        hero->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 5;

        // A cloud drifting over the east.
        auto cloudMaterial = std::make_shared<plat::Material>(nullptr);
        cloudMaterial->name = "cloud";
        auto layerTemplate = std::make_shared<plat::SceneObjectTemplate>("CloudLayer", [cloudMaterial](plat::SceneObject& o) {
            o.AddComponent<plat::MeshRenderer>()->SetSharedMaterial(cloudMaterial);
        });
        layerTemplate->localScale = Vec3(12, 1, 7);
        auto* cloudObj = engine.CreateObject("Clouds");
        cloudObj->GetTransform().localPosition = Vec3(8, 8, 2);
        s.clouds = cloudObj->AddComponent<Cloud::LayeredCloud>();
        s.clouds->horizontalStackSize = 6;
        s.clouds->cloudHeight = 3;
        s.clouds->quadCloudTemplate = layerTemplate;
        runner->positionTo(&cloudObj->GetTransform(), 3, Vec3(3, 8, 4))
            .setEaseType(qel::EaseType::SineInOut)
            .setLoopType(TweenRunner::LoopType::PingPong, 0);

        // The screen-space UI: a variable joystick low on the left and the popup on top.
        auto* canvasObj = engine.CreateObject("Canvas");
        canvasObj->AddComponent<plat::RectTransform>();
        auto* canvas = canvasObj->AddComponent<plat::Canvas>();
        canvas->SetScaleFactor(float(sw) / 720.f);
        auto* events = engine.CreateObject("EventSystem")->AddComponent<plat::EventSystem>();

        auto disc = SoftDisc(128, 6);
        auto* jo = engine.CreateObject("Joystick", &canvasObj->GetTransform());
        Place(jo, {0, 0}, {0, 0}, {0, 0}, {360, 360}, {0, 0});
        jo->AddComponent<plat::CanvasImage>()->color = {1, 1, 1, 0};
        auto* bgObj = engine.CreateObject("Background", &jo->GetTransform());
        auto* bg = Place(bgObj, {0, 0}, {0, 0}, {0.5f, 0.5f}, {220, 220}, {180, 180});
        auto* bgImage = bgObj->AddComponent<plat::CanvasImage>();
        bgImage->sprite = disc;
        bgImage->color = {0.85f, 0.9f, 1, 0.55f};
        auto* knobObj = engine.CreateObject("Handle", &bgObj->GetTransform());
        auto* knob = Place(knobObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {96, 96}, {0, 0});
        auto* knobImage = knobObj->AddComponent<plat::CanvasImage>();
        knobImage->sprite = disc;
        knobImage->color = {1, 1, 1, 0.95f};
        s.joystick = jo->AddComponent<qel::VariableJoystick>();
        s.joystick->SetBackground(bg);
        s.joystick->handle.Reset(knob);
        s.joystick->joystickType = qel::JoystickType::Fixed;

        auto* frameObj = engine.CreateObject("PopupFrame", &canvasObj->GetTransform());
        Place(frameObj, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {440, 300}, {0, -60});
        auto* popupObj = engine.CreateObject("Popup", &frameObj->GetTransform());
        Place(popupObj, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-16, -16}, {0, 0});
        s.popup = popupObj->AddComponent<plat::CanvasImage>();
        s.popup->raycastTarget = false;
        frameObj->AddComponent<plat::CanvasImage>()->color = {0.95f, 0.85f, 0.4f, 1};
        frameObj->SetActive(false);

        auto* directorObj = engine.CreateObject("SceneDirector");
        s.director = directorObj->AddComponent<SampleSceneDirector>();
        s.director->events.Reset(events);
        s.director->joystick.Reset(s.joystick);
        s.director->popup.Reset(s.popup);
        s.director->camera.Reset(s.camera);
        s.director->pipeline = std::make_unique<plat::RenderPipeline>(engine);
        s.director->pipeline->AddFeature(std::make_unique<qel::PopupBlurRenderTextureRendererFeature>());
    });
    return s;
}

}  // namespace qelsample
