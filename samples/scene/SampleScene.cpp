/*
 * Builds a top-down demo world and then plays it without a user. OpenSampleScene creates the
 * camera, ground, fog, walking units, hero, cloud and UI in one scene load, and hands the moving
 * parts to a director component. The director's Update then counts frames, pushes the joystick by
 * made-up pointer events, copies its values to the input axes, and fills the popup with a blurred
 * capture of the screen. Two weak file-level references, to the director and the camera, let the
 * picture functions find the scene that was opened last.
 */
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

// Weak, so it does not keep the director alive; SampleScenePicture checks it for null.
plat::Weak<SampleSceneDirector> g_director;

// The fog square: centred on the world origin, kFogSize world units a side.
constexpr float kFogSize = 40;
// Used for both the fog and the camera's background, so the area outside the fog square blends
// with it.
const Color kFogColour{0.07f, 0.07f, 0.18f, 1};

plat::Weak<plat::Camera> g_camera;

// A disc that fades out towards its rim: the joystick's and the clouds' sprite.
std::shared_ptr<plat::Texture> SoftDisc(int size, float hardness) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Takes the pixel's centre and maps it to -1..1: with size 128, x = 0 gives about
            // -0.992 and x = 127 about 0.992, so the disc is symmetric.
            float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            // Hardness sets where the fade begins: at 6 the disc is opaque out to r = 0.83, at 1
            // it fades from the centre. With hardness 1, r = 0.75 gives 0.25, stored as alpha 63.
            float a = r >= 1 ? 0 : std::min(1.f, (1 - r) * hardness);
            img.At(x, y) = {255, 255, 255, uint8_t(a * 255)};
        }
    auto t = std::make_shared<plat::Texture>(std::move(img), "disc");
    t->Apply();
    return t;
}

// Three units' routes: a closed curve, a curve walked there and back, a straight line.
struct Route {
    const char* name;
    qel::LineType type;
    std::vector<Vec3> nodes;
};
// Each route takes a different branch in OpenSampleScene: RouteNorth ends on its first node and
// goes to WalkChain, RouteEast is an open curve, RouteSouth is linear.
const Route kRoutes[] = {
    {"RouteNorth", qel::LineType::CatmullRom, {{-14, 0, -14}, {-4, 0, -16}, {-2, 0, -6}, {-12, 0, -4}, {-14, 0, -14}}},
    {"RouteEast", qel::LineType::CatmullRom, {{4, 0, 2}, {12, 0, -2}, {16, 0, 8}}},
    {"RouteSouth", qel::LineType::Linear, {{-4, 0, 16}, {6, 0, 16}, {12, 0, 12}}},
};

// Walks `unit` through every fifth sampled point of the path by chained position tweens,
// then starts over.
void WalkChain(TweenRunner* runner, plat::Transform* unit, std::vector<Vec3> points) {
    // A walk needs a start and at least one target.
    if (points.size() < 2 || !runner) return;
    unit->SetPosition(points.front());
    // The first target is point 5, or the last point when the path is shorter than that.
    TweenRunner::TweenRef t = runner->positionTo(unit, 0.25f, points[std::min<size_t>(5, points.size() - 1)])
                                  .setEaseType(qel::EaseType::Linear);
    // t moves on to the newest tween each time. With 21 points the targets are 5, 10, 15 and 20,
    // so a round is four tweens of 0.25 each.
    for (size_t k = 10; k < points.size(); k += 5) t = t.next(0.25f, points[k]).setEaseType(qel::EaseType::Linear);
    // t is now the last tween of the chain, so the handler starts a new round only after the whole
    // walk. It captures points by copy because this call's own vector is gone by then; a null
    // transform ends the walking.
    t.setCompletionHandler([runner, points](plat::Transform* tr) {
        if (tr) WalkChain(runner, tr, points);
    });
}

// A point at `s` (0 to 1) of the way along a polyline, by length.
Vec3 AlongPolyline(const std::vector<Vec3>& pts, float s) {
    // pts must not be empty, since the fallback at the end reads its last element.
    float total = 0;
    for (size_t i = 1; i < pts.size(); ++i) total += glm::length(pts[i] - pts[i - 1]);
    float want = std::clamp(s, 0.f, 1.f) * total;
    // Walks off whole segments until the wanted length falls inside one. With segments of 10 and 6
    // and s = 0.75, want is 12; the first segment takes 10, and the remaining 2 lie a third of the
    // way along the second.
    for (size_t i = 1; i < pts.size(); ++i) {
        float seg = glm::length(pts[i] - pts[i - 1]);
        // The seg > 0 test skips repeated points, which would otherwise divide zero by zero.
        if (want <= seg && seg > 0) return pts[i - 1] + (pts[i] - pts[i - 1]) * (want / seg);
        want -= seg;
    }
    // Reached when rounding leaves a little length over, or when the points all coincide.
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

// A flat sprite on a child of `parent`: lying in the ground plane (its top towards the
// world's -z, the screen's up), `size` world units across, tinted.
plat::SpriteRenderer* FlatSprite(plat::Engine& engine, const char* name, plat::Transform* parent,
                                 std::shared_ptr<plat::Texture> sprite, Vec2 size, Color tint, float height) {
    auto* o = engine.CreateObject(name, parent);
    o->GetTransform().localPosition = Vec3(0, height, 0);
    o->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));
    auto* r = o->AddComponent<plat::SpriteRenderer>();
    r->pixelsPerUnit = 1;
    // At one pixel per unit the sprite is as wide as its pixel count, so the scale brings it to
    // size: a 128-pixel disc drawn 2.4 units wide gets 0.01875. This must come before the move
    // below, which leaves sprite empty.
    o->GetTransform().localScale = Vec3(size.x / float(sprite->Width()), size.y / float(sprite->Height()), 1);
    r->sprite = std::move(sprite);
    r->color = tint;
    return r;
}

// With size 256 and square 16 there are 16 squares a side; stretched over the 40-unit ground each
// is 2.5 units wide.
std::shared_ptr<plat::Texture> Checker(int size, int square) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.At(x, y) = ((x / square + y / square) % 2) ? Rgba8{70, 150, 70, 255} : Rgba8{100, 175, 85, 255};
    auto t = std::make_shared<plat::Texture>(std::move(img), "ground");
    t->Apply();
    return t;
}

std::shared_ptr<plat::Texture> Plain(Rgba8 c) {
    auto t = std::make_shared<plat::Texture>(Image(4, 4, c), "plain");
    t->Apply();
    return t;
}

}  // namespace

// ---------------------------------------------------------------- pictures

Vec2 WorldToPicture(Vec3 world) {
    // The camera is set by OpenSampleScene, so call this while a scene is open.
    plat::Camera* cam = g_camera.Get();
    Vec2 s = plat::RectTransformUtility::WorldToScreenPoint(cam, world);
    // Screen points count y from the bottom and pictures from the top: at height 720, y = 100
    // becomes 620.
    return {s.x, float(plat::Screen::height()) - s.y};
}

const Image* SampleScenePicture() {
    // Null before a scene is opened and after the director has dropped its pipeline. Don't keep
    // the pointer beyond that, because OnDestroy resets the pipeline.
    SampleSceneDirector* d = g_director.Get();
    return d && d->pipeline ? d->pipeline->Screen() : nullptr;
}

// ---------------------------------------------------------------- running

void SampleSceneDirector::Update() {
    ++frame;
    auto* j = joystick.Get();
    auto* es = events.Get();
    // Without a joystick, event system or background the scripted push is skipped, and the axes
    // are left alone.
    if (j && es && j->Background()) {
        // A thumb goes down on the joystick and pushes it up and to the right.
        Vec2 centre = plat::RectTransformUtility::WorldToScreenPoint(nullptr, j->Background()->Position());
        // Half the background's width in screen pixels: 220 wide at scale 1 gives 110, at scale
        // 0.5 it gives 55.
        float radius = j->Background()->SizeDelta().x / 2 * (j->GetCanvas() ? j->GetCanvas()->scaleFactor() : 1.f);
        // The press happens once, and the moves start on the frame after it, so the pointer is
        // already down when it is dragged.
        if (frame == 4) es->PointerDown(0, centre);
        if (frame > 4) {
            // The push grows over 15 frames and then holds at 0.8 of the radius: about 0.05 at
            // frame 5, 0.8 from frame 19 on. With a radius of 110 that is 88 pixels.
            float reach = std::min(1.f, float(frame - 4) / 15.f) * 0.8f;
            es->PointerMove(0, centre + glm::normalize(Vec2(1, 1.4f)) * radius * reach);
        }
        // The screen's up is the world's -z here (see the camera), so the vertical axis turns.
        plat::Input::SetAxisRaw("Horizontal", j->Horizontal());
        plat::Input::SetAxisRaw("Vertical", -j->Vertical());
    }
    // Asks for one capture; the code below then tries on each Update until a picture is there, and
    // popupFilled keeps it from being used twice.
    if (frame == 20) qel::PopupBlurRenderTextureCache::RequestCapture(180, 2);
    std::shared_ptr<plat::RenderTexture> shot;
    if (auto* p = popup.Get(); p && !popupFilled && qel::PopupBlurRenderTextureCache::TryGetCurrent(shot)) {
        // Blurred by the fog's blur shader: along rows, then along columns, twice.
        auto blur = plat::Material::Create("Hidden/FogOfWar/FogOfWarBlur");
        // Two targets, because each pass reads one and writes the other. The capture itself is
        // only read, so it remains usable if the blur fails.
        plat::RenderTexture a(shot->Descriptor(), "popup blur"), b(shot->Descriptor(), "popup blur");
        // The passes go shot to a, a to b, b to a, a to b, so the result ends in b. The chain
        // stops at the first failure.
        bool blurred = blur && plat::Graphics::Blit(*shot, a, *blur, 0) && plat::Graphics::Blit(a, b, *blur, 1) &&
                       plat::Graphics::Blit(b, a, *blur, 0) && plat::Graphics::Blit(a, b, *blur, 1);
        if (!blurred) plat::Log::Warning("sample scene: the popup's background could not be blurred");
        // The render targets end with this block, so the popup gets a texture of its own made from
        // the pixels.
        p->sprite = std::make_shared<plat::Texture>(blurred ? b.Pixels() : shot->Pixels(), "popup background");
        p->sprite->Apply();
        // Set even when the blur failed: the popup then shows the sharp capture and no second
        // attempt is made.
        popupFilled = true;
        // The popup opens with its frame, growing in.
        plat::Transform* shown = p->GetTransform().Parent() ? p->GetTransform().Parent() : &p->GetTransform();
        // OpenSampleScene left the frame inactive, so activating the parent shows frame and
        // picture together.
        shown->Owner().SetActive(true);
        // Without a runner the popup still appears, just at full size at once.
        if (auto* r = TweenRunner::instance()) r->scaleFrom(shown, 0.4f, Vec3(0.3f)).setEaseType(qel::EaseType::BackOut);
    }
}

// The input axes are not part of this object, so the values Update wrote would outlast the scene
// if they were not reset here.
void SampleSceneDirector::OnDestroy() {
    plat::Input::Reset();
    pipeline.reset();
}

SampleScene OpenSampleScene(plat::Engine& engine) {
    // Comes before any fog layer is created, as the layer and the popup's blur look for these
    // shaders.
    FogOfWar::RegisterFogShaders();
    SampleScene s;
    // At least 1, so a screen of zero size can't cause a division by zero in the aspect.
    const int sw = std::max(1, plat::Screen::width()), sh = std::max(1, plat::Screen::height());
    // The lambda fills s by reference and s is returned right after, so the scene has to be built
    // before LoadScene returns.
    engine.LoadScene("SampleWorld", [&] {
        // The camera: top-down, the whole fog square across the screen's width.
        auto* camObj = engine.CreateObject("SceneCamera");
        camObj->GetTransform().localPosition = Vec3(0, 30, 0);
        camObj->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));  // looks down; screen up is world -z
        s.camera = camObj->AddComponent<plat::Camera>();
        s.camera->isMainCamera = true;
        s.camera->backgroundColor = kFogColour;
        s.camera->aspect = float(sw) / float(sh);
        // The size is half the view's height. On a tall screen with aspect 0.5 the second term
        // wins: 42.4, a half width of 21.2, just over the square's 20. On a wide 16:9 screen the
        // first wins with 24, so the square fits by height.
        s.camera->orthographicSize = std::max(kFogSize * 0.6f, kFogSize * 0.53f / s.camera->aspect);
        s.camera->farClipPlane = 100;
        g_camera.Reset(s.camera);

        // The ground: one sprite over the fog square.
        auto disc = SoftDisc(128, 6);
        FlatSprite(engine, "Ground", nullptr, Checker(256, 16), Vec2(kFogSize), Color{1, 1, 1, 1}, 0);

        // Fog over everything drawn on the ground, and the manager that reveals it.
        engine.CreateObject("FogManager")->AddComponent<FogOfWar::FogOfWarManager>()->intervalFrame = 2;
        auto* fogObj = engine.CreateObject("Fog");
        // Above the ground sprites, which lie between 0 and 0.2, and below the clouds at 8.
        fogObj->GetTransform().localPosition = Vec3(0, 0.5f, 0);
        fogObj->AddComponent<plat::MeshRenderer>();  // the layer gives it the fog material
        s.fog = fogObj->AddComponent<FogOfWar::FogOfWarWithJob>();
        // 64 texels across 40 units, so one texel covers 0.625 units.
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
            // A failed route is left out of both paths and units, so the same index in the two
            // lists means the same route.
            if (!path->CreateNodes()) continue;
            s.paths.push_back(path);
            // The route on the ground: a sand-coloured dot at every created node.
            for (const Vec3& n : path->m_createNodes) {
                auto* dot = FlatSprite(engine, "RouteDot", &pathObj->GetTransform(), disc, Vec2(0.5f),
                                       Color{0.8f, 0.72f, 0.5f, 1}, 0.05f);
                // FlatSprite puts the dot at its parent's origin, so it is moved to its node here.
                // The path object stays at the world origin, which makes local and world positions
                // equal.
                dot->GetTransform().localPosition = Vec3(n.x, 0.05f, n.z);
            }
            auto* unit = engine.CreateObject(std::string("Unit") + route.name);
            unit->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 4;
            FlatSprite(engine, "Body", &unit->GetTransform(), disc, Vec2(2.4f), Color{0.24f, 0.43f, 0.9f, 1}, 0.1f);
            s.units.push_back(&unit->GetTransform());
            plat::Transform* t = &unit->GetTransform();
            // A reference into the path, but the value tween's lambda and WalkChain take copies,
            // so their walks don't depend on the path's list.
            const auto& pts = path->m_createNodes;
            t->SetPosition(pts.front());
            if (route.type == qel::LineType::Linear) {
                // By a value tween: there and back along the straight segments.
                runner->To(t, 0, 1, 2.5f, [t, pts](float v, bool) { t->SetPosition(AlongPolyline(pts, v)); })
                    .setEaseType(qel::EaseType::SineInOut)
                    .setLoopType(TweenRunner::LoopType::PingPong, 0);
            } else if (pts.front() == pts.back()) {
                // A closed curve ends where it begins, so the walk can start over from the first
                // point.
                WalkChain(runner, t, pts);
            } else {
                // Takes the route's own nodes, not the sampled ones; ping-pong brings the unit
                // back along the open curve.
                TweenRunner::CatmullRomPath(t, route.nodes, 2.f)
                    .setEaseType(qel::EaseType::QuadInOut)
                    .setLoopType(TweenRunner::LoopType::PingPong, 0);
            }
        }

        // A spinning prop.
        auto* prop = engine.CreateObject("Windmill");
        prop->GetTransform().localPosition = Vec3(9, 0, -11);
        // Turns the parent; the two blades are its children and turn with it.
        prop->AddComponent<qel::GlobalSmoothRotation>();
        s.prop = &prop->GetTransform();
        auto bar = Plain(Rgba8{255, 255, 255, 255});
        FlatSprite(engine, "Blade", s.prop, bar, Vec2(8, 0.6f), Color{0.94f, 0.94f, 0.9f, 1}, 0.2f);
        // Crosses the first blade a little lower, so the two don't lie in the same plane.
        FlatSprite(engine, "Blade", s.prop, bar, Vec2(0.6f, 8), Color{0.63f, 0.35f, 0.16f, 1}, 0.15f);

        // The character, walked by the joystick through the input axes.
        auto* hero = engine.CreateObject("Hero");
        hero->GetTransform().localPosition = Vec3(-8, 0, 8);
        hero->AddComponent<plat::Rigidbody>();
        auto* animator = hero->AddComponent<plat::Animator>();
        for (const char* trigger : {"Idle", "Walk"}) animator->AddTrigger(trigger);
        s.hero = hero->AddComponent<WhiteBox::CharacterCtrl>();
        s.hero->animator.Reset(animator);
        hero->AddComponent<FogOfWar::FogOfWarAgent>()->fogHoleRadius = 5;
        FlatSprite(engine, "Body", &hero->GetTransform(), disc, Vec2(3.4f), Color{0.98f, 0.55f, 0.12f, 1}, 0.1f);
        // Placed again after FlatSprite centred it: 1.2 forward plus its radius of 0.55 reaches
        // 1.75, just past the body's rim at 1.7, so the hero's heading shows.
        FlatSprite(engine, "Nose", &hero->GetTransform(), disc, Vec2(1.1f), Color{0.24f, 0.12f, 0.04f, 1}, 0.15f)
            ->GetTransform().localPosition = Vec3(0, 0.15f, 1.2f);

        // A cloud drifting over the east.
        auto cloudMaterial = std::make_shared<plat::Material>(nullptr);
        cloudMaterial->name = "cloud";
        cloudMaterial->SetTexture("_MainTex", SoftDisc(64, 1));
        cloudMaterial->SetColor("_Color", Color{1, 1, 1, 0.3f});
        // The lambda holds the material by shared pointer, so it lives as long as the template,
        // and the layers share this one material.
        auto layerTemplate = std::make_shared<plat::SceneObjectTemplate>("CloudLayer", [cloudMaterial](plat::SceneObject& o) {
            o.AddComponent<plat::MeshRenderer>()->SetSharedMaterial(cloudMaterial);
        });
        layerTemplate->localScale = Vec3(12, 7, 1);
        auto* cloudObj = engine.CreateObject("Clouds");
        cloudObj->GetTransform().localPosition = Vec3(8, 8, 2);
        cloudObj->GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));  // its layers lie flat
        s.clouds = cloudObj->AddComponent<Cloud::LayeredCloud>();
        s.clouds->horizontalStackSize = 6;
        s.clouds->cloudHeight = 3;
        s.clouds->quadCloudTemplate = layerTemplate;
        // Moves the parent object, so the layers drift as one; the height stays at 8.
        runner->positionTo(&cloudObj->GetTransform(), 3, Vec3(3, 8, 4))
            .setEaseType(qel::EaseType::SineInOut)
            .setLoopType(TweenRunner::LoopType::PingPong, 0);

        // The screen-space UI: a variable joystick low on the left and the popup on top.
        auto* canvasObj = engine.CreateObject("Canvas");
        canvasObj->AddComponent<plat::RectTransform>();
        auto* canvas = canvasObj->AddComponent<plat::Canvas>();
        // UI sizes are written for a screen 720 wide: at 1080 the scale is 1.5 and the 440-wide
        // popup frame covers 660 pixels.
        canvas->SetScaleFactor(float(sw) / 720.f);
        auto* events = engine.CreateObject("EventSystem")->AddComponent<plat::EventSystem>();

        auto* jo = engine.CreateObject("Joystick", &canvasObj->GetTransform());
        Place(jo, {0, 0}, {0, 0}, {0, 0}, {360, 360}, {0, 0});
        // Alpha 0 keeps the joystick's touch area invisible.
        jo->AddComponent<plat::CanvasImage>()->color = {1, 1, 1, 0};
        auto* bgObj = engine.CreateObject("Background", &jo->GetTransform());
        // Centred in the 360 by 360 area, spanning 70 to 290 both ways.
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
        // The director's Update needs this background to find the joystick's centre and radius.
        s.joystick->SetBackground(bg);
        s.joystick->handle.Reset(knob);
        s.joystick->joystickType = qel::JoystickType::Fixed;

        auto* frameObj = engine.CreateObject("PopupFrame", &canvasObj->GetTransform());
        Place(frameObj, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {440, 300}, {0, -60});
        auto* popupObj = engine.CreateObject("Popup", &frameObj->GetTransform());
        // Stretched over the frame and 16 smaller each way, which leaves a border of 8 units in
        // the frame's colour.
        Place(popupObj, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-16, -16}, {0, 0});
        s.popup = popupObj->AddComponent<plat::CanvasImage>();
        s.popup->raycastTarget = false;
        frameObj->AddComponent<plat::CanvasImage>()->color = {0.95f, 0.85f, 0.4f, 1};
        // Hidden until the director has a picture to put in it.
        frameObj->SetActive(false);

        auto* directorObj = engine.CreateObject("SceneDirector");
        s.director = directorObj->AddComponent<SampleSceneDirector>();
        s.director->events.Reset(events);
        s.director->joystick.Reset(s.joystick);
        s.director->popup.Reset(s.popup);
        s.director->camera.Reset(s.camera);
        // The director owns the pipeline, so drawing ends with the scene and not with the returned
        // SampleScene.
        s.director->pipeline = std::make_unique<plat::RenderPipeline>(engine);
        g_director.Reset(s.director);
        s.director->pipeline->AddFeature(std::make_unique<qel::PopupBlurRenderTextureRendererFeature>());
    });
    // The pointers in s own nothing and are valid only while the scene's objects exist.
    return s;
}

}  // namespace qelsample
