#pragma once
#include <memory>

#include "platform/render/RenderPipeline.h"
#include "world/PopupBlurRenderTextureCache.h"

namespace qel {

// Captures the capture camera's final image into PopupBlurRenderTextureCache after the
// camera has rendered, in frames with a pending request. The capture camera is the UI
// toolkit's stage camera (plat::StageCamera::Main()) while one lives, enabled or not, else
// the main camera (the first enabled, active camera with isMainCamera); it must be a game
// camera, and scene-view and preview cameras never capture. With neither camera nothing
// is captured, the requests stay pending and nothing is logged. The copy is scaled bilinearly, nothing else (the
// consumer blurs). Listed in the render pipeline; main thread only.
//
//   pipeline.AddFeature(std::make_unique<qel::PopupBlurRenderTextureRendererFeature>());
class PopupBlurRenderTextureRendererFeature : public plat::RendererFeature {
public:
    class PopupBlurRenderTexturePass : public plat::RenderPass {
    public:
        PopupBlurRenderTexturePass() = default;
        ~PopupBlurRenderTexturePass() override { Dispose(); }

        void Setup(plat::PipelineRenderer* renderer) { _renderer = renderer; }
        // Whether this camera's render captures (see the class comment); the tests in order:
        // pending request, live camera, game type, not scene view, not preview, the capture camera.
        bool ShouldCapture(const plat::RenderingData& renderingData) const;
        // Sizes the capture texture for the camera: reused while size and format hold.
        void OnCameraSetup(plat::CommandList& cmd, const plat::RenderingData& renderingData) override;
        // Copies the camera's colour target into the texture and hands it to the cache.
        void Execute(plat::RenderContext& context, const plat::RenderingData& renderingData) override;
        // Frees the texture and the command list; forgets the renderer.
        void Dispose();

        const std::shared_ptr<plat::RenderTexture>& CacheTexture() const { return _cacheTexture; }
        const plat::CommandList* CommandBuffer() const { return _commandBuffer.get(); }

    private:
        friend class PopupBlurRenderTextureRendererFeature;
        void DestroyTexture();
        plat::PipelineRenderer* _renderer = nullptr;
        std::shared_ptr<plat::RenderTexture> _cacheTexture;
        std::unique_ptr<plat::CommandList> _commandBuffer;
    };

    void Create() override;
    void AddRenderPasses(plat::PipelineRenderer& renderer, const plat::RenderingData& renderingData) override;
    void Dispose() override;
    PopupBlurRenderTexturePass* Pass() const { return _pass.get(); }

private:
    std::unique_ptr<PopupBlurRenderTexturePass> _pass;
};

}  // namespace qel
