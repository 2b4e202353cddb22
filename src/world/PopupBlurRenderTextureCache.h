// world: the components the game's scenes use: the popup-background capture, the layered
// clouds (namespace Cloud), the character controller (namespace WhiteBox), the smooth
// rotation and the rest. May include the platform layer only.
//
//   PopupBlurRenderTextureCache::RequestCapture(128);          // before a popup opens
//   std::shared_ptr<plat::RenderTexture> background;           // the pipeline feature fills it
//   if (PopupBlurRenderTextureCache::TryGetCurrent(background)) { /* draw it blurred */ }
#pragma once
#include <memory>

#include "platform/render/RenderTexture.h"

namespace qel {

// The latest small copy of the capture camera's final image, for popups to blur and show
// behind them. The game code asks for captures; PopupBlurRenderTextureRendererFeature makes
// them. One state for the process; main thread only. The cache does not own the texture:
// the feature's pass creates, reuses and destroys it, and a destroyed texture counts as none.
class PopupBlurRenderTextureCache {
public:
    static constexpr int MaxPendingCaptureFrames = 4;
    static constexpr int DefaultPreferredWidth = 128;

    // Captures in the coming frames in which the capture camera renders. A width above 0
    // becomes the preferred width; a count above 0 is added to the pending count, which is
    // capped at MaxPendingCaptureFrames. Non-positive values change nothing.
    static void RequestCapture(int preferredWidth, int frameCount = 2);
    // True with the texture while the last capture is live and at most 2 frames old (its
    // own frame and the two after); false with `texture` set to none otherwise.
    static bool TryGetCurrent(std::shared_ptr<plat::RenderTexture>& texture);
    // The last captured texture with no age test (none when destroyed).
    static std::shared_ptr<plat::RenderTexture> Current();

    static bool HasPendingRequest() { return _pendingCaptureFrames > 0; }
    static int PendingCaptureFrames() { return _pendingCaptureFrames; }
    static int CapturedFrame() { return _capturedFrame; }
    static int PreferredWidth() { return _preferredWidth; }
    // A capture into `texture` finished in this frame.
    static void Update(const std::shared_ptr<plat::RenderTexture>& texture);
    // Back to the start: no capture, nothing pending, the default width. Destroys nothing.
    static void Clear();
    // The capture width for a source this wide: 64 at least, the preferred width at most.
    static int GetTargetWidth(int sourceWidth);

private:
    static bool IsLive(const std::shared_ptr<plat::RenderTexture>& t) { return t && t->IsCreated(); }
    static inline int _pendingCaptureFrames = 0;
    static inline int _capturedFrame = -1;
    static inline int _preferredWidth = DefaultPreferredWidth;
    static inline std::weak_ptr<plat::RenderTexture> _current;
};

}  // namespace qel
