#pragma once
#include <memory>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/render/RenderTexture.h"

namespace plat {

// What a camera renders for: the game, the editor's scene view or an asset preview.
enum class CameraType { Game, SceneView, Preview };

// A camera on a scene object. Its projection is computed from its parameters
// (orthographic: half height `orthographicSize`, `aspect`, clip planes) until
// a projection is set explicitly; ResetProjectionMatrix returns to computing it.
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

protected:
    // What the camera draws: by default a clear to the background colour.
    virtual void Draw(Image& target);
    void OnEnable() override;
    void OnDisable() override;

private:
    bool _custom = false;
    Mat4 _projection{1};
    std::unique_ptr<RenderTexture> _color;
};

// The enabled cameras, in the order they were enabled (all engines); for the pipeline.
const std::vector<Weak<Camera>>& EnabledCameras();

}  // namespace plat
