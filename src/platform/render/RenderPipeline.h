#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderTexture.h"

namespace plat {

class Engine;
class RenderContext;

// Where a pass runs among a camera's rendering; passes of one camera run in this order
// (enqueue order within one point). AfterRendering is the last point for a camera.
enum class RenderPassEvent { BeforeRendering = 0, AfterRenderingOpaques = 300, AfterRenderingTransparents = 500,
                             AfterRendering = 1000 };

// What a feature and its passes learn about the camera being rendered. Valid for the
// duration of that camera's render only.
struct CameraData {
    Weak<Camera> camera;
    CameraType cameraType = CameraType::Game;
    bool isSceneViewCamera = false;
    bool isPreviewCamera = false;
    RenderTextureDescriptor cameraTargetDescriptor;
};
struct RenderingData {
    CameraData cameraData;
};

// Recorded drawing work, run when executed on a render context. A list is reused
// across frames: Clear() keeps its storage, so a list of unchanged length allocates
// nothing. The textures a command names must live until the list has been executed.
class CommandList {
public:
    explicit CommandList(std::string name = {}) : name(std::move(name)) {}
    std::string name;

    void Clear() { _cmds.clear(); }
    // A plain copy of `source` into the whole of `dest`, scaled bilinearly when the
    // sizes differ (no material).
    void Blit(const GpuTexture* source, RenderTexture* dest) { _cmds.push_back({source, dest}); }
    size_t CommandCount() const { return _cmds.size(); }
    // Frees the recorded commands and their storage.
    void Release() { std::vector<Cmd>().swap(_cmds); }

private:
    friend class RenderContext;
    struct Cmd {
        const GpuTexture* source;
        RenderTexture* dest;
    };
    std::vector<Cmd> _cmds;
};

// Runs command lists. A command with a missing source or target is skipped and counted.
class RenderContext {
public:
    void ExecuteCommandList(const CommandList& list);
    long ExecutedCommands() const { return _executed; }
    long SkippedCommands() const { return _skipped; }

private:
    long _executed = 0;
    long _skipped = 0;
};

class PipelineRenderer;

// A pass of a renderer feature. The pipeline calls OnCameraSetup and then Execute for each
// camera it was enqueued on in this frame.
class RenderPass {
public:
    virtual ~RenderPass() = default;
    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;

    // Before the pass runs for a camera; `cmd` is executed right after this call.
    virtual void OnCameraSetup(CommandList& cmd, const RenderingData& data) { (void)cmd, (void)data; }
    virtual void Execute(RenderContext& context, const RenderingData& data) = 0;

    // Draw into the camera's own target (the default) instead of one of the pass's own.
    void ResetTarget() { _colorAttachment = nullptr; }
    void ConfigureTarget(RenderTexture* colour) { _colorAttachment = colour; }
    RenderTexture* ColorAttachment() const { return _colorAttachment; }

private:
    RenderTexture* _colorAttachment = nullptr;
};

// A feature listed in the pipeline's configuration: created once, asked for its passes for
// each camera render, disposed when the pipeline goes (or the feature is removed).
class RendererFeature {
public:
    virtual ~RendererFeature() = default;
    std::string name;
    virtual void Create() = 0;
    virtual void AddRenderPasses(PipelineRenderer& renderer, const RenderingData& data) = 0;
    virtual void Dispose() {}
};

// The renderer of one camera's render: the camera's colour target and the passes the
// features enqueued. One object serves every camera in turn.
class PipelineRenderer {
public:
    RenderTexture* CameraColorTarget() const { return _color; }
    Camera* GetCamera() const { return _camera.Get(); }
    void EnqueuePass(RenderPass* pass);
    const std::vector<RenderPass*>& Passes() const { return _passes; }

private:
    friend class RenderPipeline;
    void Begin(Camera* camera, RenderTexture* color);
    Weak<Camera> _camera;
    RenderTexture* _color = nullptr;
    std::vector<RenderPass*> _passes;
};

// Drawn over the whole screen once every camera of a frame has rendered (the screen-space
// UI registers its canvases here): called with the engine and the last camera's final
// colour image, in the order registered. For the process; main thread only.
void AddScreenOverlay(std::function<void(const Engine& engine, Image& screen)> draw);

// The render pipeline of one engine: renders every enabled camera of the engine in phase 7
// of each frame (lower depth first), each into its final colour image over the picture of
// the cameras before it (Camera.h), then runs the passes the features enqueue for it; the
// screen overlays then draw into the last camera's image, which is the whole screen.
// Main thread only. Destroying the pipeline disposes its features.
class RenderPipeline {
public:
    explicit RenderPipeline(Engine& engine);
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    // Creates the feature and lists it; returns it (owned by the pipeline).
    RendererFeature* AddFeature(std::unique_ptr<RendererFeature> feature);
    // Disposes and drops a listed feature.
    void RemoveFeature(RendererFeature* feature);
    size_t FeatureCount() const { return _features.size(); }

    // One frame's rendering (the engine calls this from its render phase).
    void Render();
    // Renders one camera now, whatever its state (for tools and benchmarks).
    void RenderCamera(Camera& camera);
    RenderContext& Context() { return _context; }
    long FramesRendered() const { return _frames; }
    // The whole screen of the last frame (the last camera's final colour image, overlays
    // included); none before a frame with a camera.
    const Image* Screen() const;

private:
    RenderTexture* RenderCameraOver(Camera& camera, const Image* screenSoFar);
    Engine& _engine;
    int _hook = 0;
    std::vector<std::unique_ptr<RendererFeature>> _features;
    std::vector<Camera*> _cameras;
    PipelineRenderer _renderer;
    CommandList _setupList{"camera set-up"};
    RenderContext _context;
    long _frames = 0;
    Weak<Camera> _screenCamera;
};

}  // namespace plat
