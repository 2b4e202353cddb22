// The sample game's world scene: every scene component of the client in one small place.
// A fog layer over a checkered ground, three units that walk node paths by tweens and
// reveal the fog, a layered cloud drifting over it, a character walked by a variable
// joystick that scripted pointer events drive, a spinning prop, and a popup that shows a
// blurred capture of the screen. Everything is drawn by the platform: sprites, the fog's
// material and the clouds' mesh renderers by the top-down scene camera, the UI toolkit's
// stage camera (when there is one) over it, the screen-space UI on top; the whole screen
// is the picture the host saves.
//
// Main thread only. The scene replaces the current one (objects kept across scene loads
// stay) and owns its render pipeline, which goes with the scene.
#pragma once
#include <memory>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/Image.h"
#include "platform/render/RenderPipeline.h"
#include "platform/screenui/ScreenUI.h"

namespace FogOfWar {
class FogOfWarWithJob;
}
namespace qel {
class VariableJoystick;
class NodePath;
}
namespace WhiteBox {
class CharacterCtrl;
}
namespace Cloud {
class LayeredCloud;
}

namespace qelsample {

// The host creates an object of this name (kept across scene loads) when it wants the
// game to open the world scene; the game looks for it after taking over.
inline constexpr const char* SceneRequestObject = "SampleSceneRequest";
// The frames the game lets the scene run before it quits.
inline constexpr int SceneFrames = 75;

// Runs the scene: the scripted pointer, the joystick's input to the axes, the capture
// request and the popup's picture.
class SampleSceneDirector : public plat::Component {
public:
    std::unique_ptr<plat::RenderPipeline> pipeline;
    plat::Weak<plat::EventSystem> events;
    plat::Weak<qel::VariableJoystick> joystick;
    plat::Weak<plat::CanvasImage> popup;
    plat::Weak<plat::Camera> camera;
    int frame = 0;
    bool popupFilled = false;

protected:
    void Update() override;
    void OnDestroy() override;
};

struct SampleScene {
    SampleSceneDirector* director = nullptr;
    plat::Camera* camera = nullptr;
    FogOfWar::FogOfWarWithJob* fog = nullptr;
    Cloud::LayeredCloud* clouds = nullptr;
    WhiteBox::CharacterCtrl* hero = nullptr;
    qel::VariableJoystick* joystick = nullptr;
    plat::CanvasImage* popup = nullptr;
    plat::Transform* prop = nullptr;
    std::vector<plat::Transform*> units;
    std::vector<qel::NodePath*> paths;
};

// Loads the scene "SampleWorld" into `engine` at the current screen size.
SampleScene OpenSampleScene(plat::Engine& engine);
// The whole screen of the last frame (the scene's cameras, the stage camera over them, the
// screen-space UI on top); none before the scene has rendered a frame.
const plat::Image* SampleScenePicture();
// Where a world point lands on the screen picture (x right, y down, pixels).
plat::Vec2 WorldToPicture(plat::Vec3 world);

}  // namespace qelsample
