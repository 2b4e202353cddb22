// The small complete scene of docs/scenes.md, built and run by CI (tests/samples): a camera
// looking down on a 20 x 20 world square, the ground, a fog layer with its manager, a unit
// that walks a node path by a tween and reveals the fog, a character walked by the input
// axes, and a layered cloud. Everything is drawn by the platform's cameras.
// Main thread only; the scene replaces the current one and owns its render pipeline.
#pragma once
#include <memory>

#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderPipeline.h"

namespace Cloud {
class LayeredCloud;
}
namespace FogOfWar {
class FogOfWarWithJob;
}
namespace WhiteBox {
class CharacterCtrl;
}

namespace qelguide {

struct GuideScene {
    std::unique_ptr<plat::RenderPipeline> pipeline;  // draws every camera each frame
    plat::Camera* camera = nullptr;
    FogOfWar::FogOfWarWithJob* fog = nullptr;
    plat::Transform* unit = nullptr;
    WhiteBox::CharacterCtrl* hero = nullptr;
    Cloud::LayeredCloud* cloud = nullptr;
};

// Loads the scene "Guide" into `engine`; the screen should be square (200 x 200, say).
GuideScene OpenGuideScene(plat::Engine& engine);

}  // namespace qelguide
