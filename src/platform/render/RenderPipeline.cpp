/*
 * Renders an engine's cameras from a hook registered on that engine. Each frame sorts the enabled
 * cameras by depth, draws each over the picture so far, and lets the features enqueue passes on
 * one reused renderer, which are then set up and executed in order. Overlays from a process-wide
 * list draw last. Passes can destroy cameras, so the loops check for that again after running
 * them.
 */
#include "platform/render/RenderPipeline.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/render/Material.h"

namespace plat {

namespace {
// A function-local static is built on first use, so registering works whatever the initialisation
// order of other files.
std::vector<std::function<void(const Engine&, Image&)>>& ScreenOverlays() {
    static std::vector<std::function<void(const Engine&, Image&)>> overlays;
    return overlays;
}
}  // namespace

void AddScreenOverlay(std::function<void(const Engine& engine, Image& screen)> draw) {
    if (draw) ScreenOverlays().push_back(std::move(draw));
}

void RenderContext::ExecuteCommandList(const CommandList& list) {
    for (const auto& c : list._cmds) {
        // The tests run left to right, so sizes are read only through a non-null source; a blit
        // that returns false counts as skipped too.
        if (!c.source || !c.dest || c.source->Width() <= 0 || c.source->Height() <= 0 || !Graphics::Blit(*c.source, *c.dest)) {
            ++_skipped;
            continue;
        }
        ++_executed;
    }
}

void PipelineRenderer::Begin(Camera* camera, RenderTexture* color) {
    _camera.Reset(camera);
    _color = color;
    _passes.clear();
}

void PipelineRenderer::EnqueuePass(RenderPass* pass) {
    if (!pass) return;
    // Stable by injection point: after every pass of the same or an earlier point.
    auto at = std::find_if(_passes.begin(), _passes.end(),
                           [pass](const RenderPass* p) { return p->renderPassEvent > pass->renderPassEvent; });
    // With points 0, 300, 300, 1000 queued, another 300 goes in at index 3, ahead of the 1000.
    _passes.insert(at, pass);
}

RenderPipeline::RenderPipeline(Engine& engine) : _engine(engine) {
    // The hook captures `this` and the destructor calls the engine, so the engine must outlive the
    // pipeline.
    _hook = _engine.AddRenderHook([this] { Render(); });
}

RenderPipeline::~RenderPipeline() {
    // Unhooked first, so no frame can start on features that are already disposed.
    _engine.RemoveRenderHook(_hook);
    for (auto& f : _features) f->Dispose();
    _features.clear();
}

RendererFeature* RenderPipeline::AddFeature(std::unique_ptr<RendererFeature> feature) {
    if (!feature) return nullptr;
    // Created before it is listed, so no render asks an uncreated feature for passes. The returned
    // pointer survives growth of the vector, which moves only the unique_ptrs.
    feature->Create();
    _features.push_back(std::move(feature));
    return _features.back().get();
}

void RenderPipeline::RemoveFeature(RendererFeature* feature) {
    auto it = std::find_if(_features.begin(), _features.end(), [feature](auto& f) { return f.get() == feature; });
    if (it == _features.end()) return;
    (*it)->Dispose();
    _features.erase(it);
}

void RenderPipeline::Render() {
    _cameras.clear();
    for (auto& w : EnabledCameras()) {
        Camera* c = w.Get();
        if (!c || &c->GetEngine() != &_engine || !c->IsActiveAndEnabled()) continue;
        // Insertion by depth keeps enable order among equals and allocates nothing once warm.
        auto at = std::find_if(_cameras.begin(), _cameras.end(), [c](const Camera* o) { return o->depth > c->depth; });
        _cameras.insert(at, c);
    }
    RenderTexture* screen = nullptr;
    Camera* screenCamera = nullptr;
    for (size_t i = 0; i < _cameras.size(); ++i) {
        // A pass of an earlier camera may have destroyed a later one.
        if (_cameras[i]->IsDestroyed()) continue;
        // Null means the camera had no size or was destroyed during its own render; the earlier
        // picture then stays the screen.
        if (RenderTexture* t = RenderCameraOver(*_cameras[i], screen ? &screen->Pixels() : nullptr)) {
            screen = t;
            screenCamera = _cameras[i];
        }
    }
    if (screen && screenCamera && !screenCamera->IsDestroyed())
        for (auto& overlay : ScreenOverlays()) overlay(_engine, screen->Pixels());
    // Tested anew because an overlay may have destroyed the camera.
    _screenCamera.Reset(screenCamera && !screenCamera->IsDestroyed() ? screenCamera : nullptr);
    ++_frames;
}

const Image* RenderPipeline::Screen() const {
    Camera* c = _screenCamera.Get();
    return c && c->ColorTarget() ? &c->ColorTarget()->Pixels() : nullptr;
}

void RenderPipeline::RenderCamera(Camera& camera) { RenderCameraOver(camera, nullptr); }

RenderTexture* RenderPipeline::RenderCameraOver(Camera& camera, const Image* screenSoFar) {
    RenderingData data;
    data.cameraData.camera.Reset(&camera);
    data.cameraData.cameraType = camera.cameraType;
    data.cameraData.isSceneViewCamera = camera.cameraType == CameraType::SceneView;
    data.cameraData.isPreviewCamera = camera.cameraType == CameraType::Preview;
    data.cameraData.cameraTargetDescriptor = camera.TargetDescriptor();
    const auto& d = data.cameraData.cameraTargetDescriptor;
    if (d.width <= 0 || d.height <= 0) return nullptr;  // no screen yet: nothing to draw into
    RenderTexture& color = camera.RenderInto(d, screenSoFar);

    _renderer.Begin(&camera, &color);
    for (auto& f : _features) f->AddRenderPasses(_renderer, data);
    // Passes must be enqueued in AddRenderPasses: an insert during this loop would invalidate its
    // iterators.
    for (RenderPass* p : _renderer._passes) {
        _setupList.Clear();
        p->OnCameraSetup(_setupList, data);
        _context.ExecuteCommandList(_setupList);
        p->Execute(_context, data);
    }
    // Drops the pass pointers, which the renderer does not own, before their owners can free them.
    _renderer.Begin(nullptr, nullptr);
    return camera.IsDestroyed() ? nullptr : &color;
}

}  // namespace plat
