/*
 * Gives a render target its CPU pixels on demand and takes them back, while a process-wide atomic
 * counts the targets that hold storage. Create and Release return early when there is nothing to
 * change, so the count moves once per real transition.
 */
#include "platform/render/RenderTexture.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<int> g_live{0};
}

RenderTexture::RenderTexture(RenderTextureDescriptor d, std::string name) : _desc(d), _name(std::move(name)) {
    // A negative size becomes 0, for which Create() returns false.
    if (_desc.width < 0) _desc.width = 0;
    if (_desc.height < 0) _desc.height = 0;
}
RenderTexture::RenderTexture(int width, int height, int depthBits, RenderTextureFormat format)
    : RenderTexture(RenderTextureDescriptor{width, height, format, depthBits}) {}

RenderTexture::~RenderTexture() { Release(); }

bool RenderTexture::Create() {
    if (_created) return true;
    if (_desc.width <= 0 || _desc.height <= 0) return false;
    _image = Image(_desc.width, _desc.height);
    _created = true;
    ++g_live;
    return true;
}

void RenderTexture::Release() {
    if (!_created) return;
    _image = Image();
    _created = false;
    --g_live;
}

Image& RenderTexture::Pixels() {
    Create();
    return _image;
}

int RenderTexture::LiveCount() { return g_live.load(); }

}  // namespace plat
