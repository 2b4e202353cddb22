/*
 * Copies the capture camera's finished image into a small texture and publishes it in
 * PopupBlurRenderTextureCache. For a camera that passes ShouldCapture(), AddRenderPasses()
 * enqueues the pass; OnCameraSetup() then prepares the texture and Execute() blits into it and
 * calls the cache's Update(). That call is what lowers the pending count, so a camera turned away
 * here leaves the request waiting.
 */
#include "world/PopupBlurRenderTextureRendererFeature.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIRoot.h"

namespace qel {

using Pass = PopupBlurRenderTextureRendererFeature::PopupBlurRenderTexturePass;

void PopupBlurRenderTextureRendererFeature::Create() {
    _pass = std::make_unique<PopupBlurRenderTexturePass>();
    _pass->renderPassEvent = plat::RenderPassEvent::AfterRendering;
}

void PopupBlurRenderTextureRendererFeature::AddRenderPasses(plat::PipelineRenderer& renderer,
                                                           const plat::RenderingData& renderingData) {
    if (!_pass || !_pass->ShouldCapture(renderingData)) return;
    // The pass reads the colour target from this renderer later, in Execute(), so the pointer is
    // set before the pass is queued. The queue gets a raw pointer; the feature keeps ownership.
    _pass->_renderer = &renderer;
    renderer.EnqueuePass(_pass.get());
}

void PopupBlurRenderTextureRendererFeature::Dispose() {
    if (_pass) _pass->Dispose();
    _pass.reset();
    // Cleared after the pass has released its texture, so neither a request nor a capture time
    // outlives the feature.
    PopupBlurRenderTextureCache::Clear();
}

bool Pass::ShouldCapture(const plat::RenderingData& renderingData) const {
    if (!PopupBlurRenderTextureCache::HasPendingRequest()) return false;
    const plat::CameraData& data = renderingData.cameraData;
    plat::Camera* camera = data.camera.Get();
    if (!camera) return false;
    if (camera->cameraType != plat::CameraType::Game) return false;
    if (data.isSceneViewCamera) return false;
    if (data.isPreviewCamera) return false;
    plat::Camera* captureCamera = plat::StageCamera::Main();
    if (!captureCamera) captureCamera = plat::Camera::MainCamera();
    return captureCamera != nullptr && camera == captureCamera;
}

void Pass::OnCameraSetup(plat::CommandList&, const plat::RenderingData& renderingData) {
    ResetTarget();
    plat::RenderTextureDescriptor desc = renderingData.cameraData.cameraTargetDescriptor;
    // At least 1, because the width is a divisor below.
    const int sourceWidth = std::max(1, desc.width);
    const int sourceHeight = std::max(1, desc.height);
    const int width = PopupBlurRenderTextureCache::GetTargetWidth(sourceWidth);
    // Product first, then the division, in single precision; halves round to even.
    const float exact = float(sourceHeight) * float(width) / float(sourceWidth);
    // 1920 x 1080 at width 128 gives 1080 * 128 / 1920 = 72. A source of 256 x 145 gives 72.5,
    // which becomes 72. A very flat source still gets one row.
    const int height = std::max(1, int(std::nearbyint(exact)));

    desc.width = width;
    desc.height = height;
    desc.msaaSamples = 1;
    desc.depthBufferBits = 0;
    desc.useMipMap = false;
    desc.autoGenerateMips = false;
    desc.bindMS = false;

    if (_cacheTexture && _cacheTexture->IsCreated() &&
        (_cacheTexture->Width() != desc.width || _cacheTexture->Height() != desc.height ||
         _cacheTexture->Format() != desc.colorFormat))
        DestroyTexture();
    // Also reached when the texture was released elsewhere: the object is still held but no longer
    // created, so a new one replaces it.
    if (!_cacheTexture || !_cacheTexture->IsCreated()) {
        _cacheTexture = std::make_shared<plat::RenderTexture>(desc, "_PopupBlurCacheRT");
        _cacheTexture->filterMode = plat::FilterMode::Bilinear;
        _cacheTexture->wrapMode = plat::TextureWrapMode::Clamp;
        _cacheTexture->Create();
    }
}

void Pass::Execute(plat::RenderContext& context, const plat::RenderingData&) {
    if (!_renderer || !_cacheTexture || !_cacheTexture->IsCreated()) return;
    // A renderer without a colour target records a copy that copies nothing: the capture
    // still counts, so a request never waits for a picture that will not come.
    plat::RenderTexture* source = _renderer->CameraColorTarget();
    if (!_commandBuffer) _commandBuffer = std::make_unique<plat::CommandList>("_PopupBlurCache");
    // The list is kept between captures; without the clear, the blit recorded last time would run
    // again.
    _commandBuffer->Clear();
    _commandBuffer->Blit(source, _cacheTexture.get());
    context.ExecuteCommandList(*_commandBuffer);
    PopupBlurRenderTextureCache::Update(_cacheTexture);
}

void Pass::DestroyTexture() {
    if (!_cacheTexture) return;
    // Released first: anyone still holding the object sees it as destroyed.
    _cacheTexture->Release();
    _cacheTexture.reset();
}

// May run twice: the feature calls it and then resets the pass, whose destructor calls it again.
// Each step therefore accepts what is already gone.
void Pass::Dispose() {
    DestroyTexture();
    if (_commandBuffer) _commandBuffer->Release();
    _commandBuffer.reset();
    _renderer = nullptr;
}

}  // namespace qel
