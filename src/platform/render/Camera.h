#pragma once
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/render/RenderTexture.h"

namespace plat {

// What a camera renders for: the game, the editor's scene view or an asset preview.
enum class CameraType { Game, SceneView, Preview };

// A camera on a scene object. Its projection is computed from its parameters
// (orthographic: half height `orthographicSize`, `aspect`, clip planes) until
// a projection is set explicitly; ResetProjectionMatrix returns to computing it.
// It looks along its object's local -z, local +y up.
//
// What a camera draws (its final colour image, once per frame under a RenderPipeline):
//  1. its background colour, or with `clearToBackground` false the picture of the cameras
//     drawn before it in this frame (the screen so far; the background when it is first);
//  2. every active, enabled SpriteRenderer of its engine, the farthest from the camera
//     first: the sprite tinted by the renderer's colour on a quad of the sprite's pixels
//     over `pixelsPerUnit` in its object's local XY plane, centred on the object, the
//     sprite's top row at local +y;
//  3. every active, enabled MeshRenderer with a draw material, farthest first: the
//     engine's quad (a unit square in the local XY plane, centred) showing pass 0 of the
//     material drawn from its "_MainTex" (a material without passes: "_MainTex", or
//     nothing, tinted by "_Color"), blended over what is there. A material with the
//     property "_FogOfWarSize" covers instead the world square of that side centred on
//     "_FogOfWarCenter" (x is world x, y is world z) at its object's height; its pass
//     draws from what the camera has drawn there so far, the square's lowest z in row 0.
// Renderers under an object a UI graph shows (ShownByUI) are the UI's, drawn by it alone.
// Points outside the clip planes are not drawn; there is no depth buffer.
class Camera : public Component {
public:
    bool orthographic = true;
    float orthographicSize = 1;
    float aspect = 1;
    float nearClipPlane = -1;
    float farClipPlane = 1;

    Mat4 ProjectionMatrix() const;
    void SetProjectionMatrix(const Mat4& m);
    void ResetProjectionMatrix();
    bool HasCustomProjection() const { return _custom; }

    // The projection the parameters give.
    Mat4 ComputedProjection() const;
    static Mat4 Orthographic(float left, float right, float bottom, float top, float zNear, float zFar);

    // For the render pipeline (RenderPipeline.h). A camera renders the whole screen: its
    // target follows the screen size, read at each render.
    CameraType cameraType = CameraType::Game;
    // Tagged as the main camera: MainCamera() is the first enabled, active one so tagged.
    bool isMainCamera = false;
    // Render order among cameras: lower first.
    int depth = 0;
    bool clearToBackground = true;
    Color backgroundColor{0, 0, 0, 1};
    RenderTextureFormat targetFormat = RenderTextureFormat::ARGB32;
    int msaaSamples = 1;
    int depthBufferBits = 24;

    static Camera* MainCamera();
    // Screen size, the format, samples and depth bits above; no mip maps.
    RenderTextureDescriptor TargetDescriptor() const;
    // The final colour image of the last render: nothing before the first one.
    RenderTexture* ColorTarget() const { return _color.get(); }
    // Sizes the colour target to `d` (a new target when size or format changed) and
    // draws into it; returns it. Called by the pipeline once per frame.
    RenderTexture& RenderInto(const RenderTextureDescriptor& d);

    // As RenderInto, over `screenSoFar` (the picture of the cameras drawn before this one
    // in the frame; none when it is the first).
    RenderTexture& RenderInto(const RenderTextureDescriptor& d, const Image* screenSoFar);

    // World to picture pixels of a `width` x `height` target (x right, y down; z is the
    // depth, -1 at the near plane and 1 at the far one, after the division by w).
    Mat4 WorldToPixels(int width, int height) const;

protected:
    // What the camera draws: the list above. Derived cameras may draw something else.
    virtual void Draw(Image& target);
    // Step 1 of the list: the background colour or the screen so far.
    void ClearOrKeepScreen(Image& target) const;
    // Steps 2 and 3 of the list.
    void DrawRenderers(Image& target) const;
    void OnEnable() override;
    void OnDisable() override;

private:
    const Image* _screenSoFar = nullptr;  // during RenderInto only
    bool _custom = false;
    Mat4 _projection{1};
    std::unique_ptr<RenderTexture> _color;
};

// The enabled cameras, in the order they were enabled (all engines); for the pipeline.
const std::vector<Weak<Camera>>& EnabledCameras();

// Objects whose renderers (theirs and those under them) a UI graph shows: scene cameras
// leave them out. Marked by the UI toolkit; a destroyed object drops out by itself.
namespace ShownByUI {
void Mark(SceneObject& root);
void Unmark(SceneObject& root);
bool Covers(const SceneObject& object);
}  // namespace ShownByUI

// Draws the renderers of `objects` and the objects under them (the list and order of a
// camera's steps 2 and 3, without the clip planes) into `target` through `worldToPixels`
// (world to picture pixels, as Camera::WorldToPixels; depth is the view z for sorting:
// larger is farther). For the UI toolkit's graphs.
void DrawObjectRenderers(const std::vector<SceneObject*>& objects, const Mat4& worldToPixels, Image& target);

}  // namespace plat
