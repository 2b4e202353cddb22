/*
 * Keeps one process-wide record of the latest popup background capture and of how many captures
 * are still wanted. Requests raise the pending count, a finished capture lowers it through
 * Update() and stamps the frame, and readers get the texture only while it is live and recent.
 */
#include "world/PopupBlurRenderTextureCache.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace qel {

void PopupBlurRenderTextureCache::RequestCapture(int preferredWidth, int frameCount) {
    if (preferredWidth > 0) _preferredWidth = preferredWidth;
    if (frameCount > 0)
        _pendingCaptureFrames = int(std::clamp<long>(long(_pendingCaptureFrames) + frameCount, 0, MaxPendingCaptureFrames));
}

std::shared_ptr<plat::RenderTexture> PopupBlurRenderTextureCache::Current() {
    auto t = _current.lock();
    return IsLive(t) ? t : nullptr;
}

bool PopupBlurRenderTextureCache::TryGetCurrent(std::shared_ptr<plat::RenderTexture>& texture) {
    auto t = Current();
    if (t && _capturedFrame >= 0 && plat::Time::frameCount() - _capturedFrame <= 2) {
        texture = std::move(t);
        return true;
    }
    texture = nullptr;
    return false;
}

void PopupBlurRenderTextureCache::Update(const std::shared_ptr<plat::RenderTexture>& texture) {
    _current = texture;
    _capturedFrame = int(plat::Time::frameCount());
    // One finished capture uses up one requested frame; with none pending the count stays at 0.
    if (_pendingCaptureFrames > 0) --_pendingCaptureFrames;
}

void PopupBlurRenderTextureCache::Clear() {
    _current.reset();
    _pendingCaptureFrames = 0;
    _capturedFrame = -1;
    _preferredWidth = DefaultPreferredWidth;
}

int PopupBlurRenderTextureCache::GetTargetWidth(int sourceWidth) {
    if (_preferredWidth < 64) return 64;
    // With 128 preferred, a source 1920 wide gives 128, one 100 wide gives 100 and one 32 wide
    // gives 64.
    return std::min(_preferredWidth, std::max(sourceWidth, 64));
}

}  // namespace qel
