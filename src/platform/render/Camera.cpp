/*
 * Keeps the list of enabled cameras, works out each camera's projection and draws into a colour
 * texture the camera owns. OnEnable and OnDisable maintain the list that MainCamera searches,
 * while RenderInto prepares the texture and passes its pixels to Draw.
 */
#include "platform/render/Camera.h"

#include <algorithm>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"

namespace plat {

Mat4 Camera::Orthographic(float l, float r, float b, float t, float n, float f) {
    return glm::ortho(l, r, b, t, n, f);
}

// The orthographic size is half the height: size 5 with aspect 2 spans -10 to 10 across and -5 to
// 5 up. A perspective projection needs a near plane above zero, hence the lower bound.
Mat4 Camera::ComputedProjection() const {
    float h = orthographicSize, w = orthographicSize * aspect;
    if (orthographic) return Orthographic(-w, w, -h, h, nearClipPlane, farClipPlane);
    return glm::perspective(glm::radians(60.f), aspect, std::max(0.01f, nearClipPlane), farClipPlane);
}

Mat4 Camera::ProjectionMatrix() const { return _custom ? _projection : ComputedProjection(); }

// The matrix stays in force until reset; later changes to size, aspect or clip planes have no
// effect meanwhile.
void Camera::SetProjectionMatrix(const Mat4& m) {
    _projection = m;
    _custom = true;
}

void Camera::ResetProjectionMatrix() { _custom = false; }

namespace {
std::vector<Weak<Camera>>& EnabledList() {
    static std::vector<Weak<Camera>> cams;
    return cams;
}
}  // namespace

// Expired entries are dropped first. The result refers to the shared list itself, so enabling or
// disabling a camera while looping over it invalidates the iteration.
const std::vector<Weak<Camera>>& EnabledCameras() {
    std::erase_if(EnabledList(), [](const Weak<Camera>& c) { return !c; });
    return EnabledList();
}

void Camera::OnEnable() { EnabledList().emplace_back(this); }
void Camera::OnDisable() {
    std::erase_if(EnabledList(), [this](const Weak<Camera>& c) { return !c || c.Get() == this; });
}

// Among several candidates the one enabled earliest wins; null when none fits.
Camera* Camera::MainCamera() {
    for (auto& w : EnabledCameras())
        if (Camera* c = w.Get(); c && c->isMainCamera && c->IsActiveAndEnabled() && &c->GetEngine() == Engine::Current())
            return c;
    return nullptr;
}

RenderTextureDescriptor Camera::TargetDescriptor() const {
    RenderTextureDescriptor d;
    d.width = std::max(0, Screen::width());
    d.height = std::max(0, Screen::height());
    d.colorFormat = targetFormat;
    d.msaaSamples = std::max(1, msaaSamples);
    d.depthBufferBits = depthBufferBits;
    d.useMipMap = false;
    d.autoGenerateMips = false;
    return d;
}

RenderTexture& Camera::RenderInto(const RenderTextureDescriptor& d) { return RenderInto(d, nullptr); }

// A change of size or format replaces the texture, which ends references returned earlier.
RenderTexture& Camera::RenderInto(const RenderTextureDescriptor& d, const Image* screenSoFar) {
    if (!_color || _color->Width() != d.width || _color->Height() != d.height || _color->Format() != d.colorFormat)
        _color = std::make_unique<RenderTexture>(d, Owner().Name() + " colour");
    // Drawing over its own last picture would be drawing over itself.
    _screenSoFar = screenSoFar == &_color->Pixels() ? nullptr : screenSoFar;
    Draw(_color->Pixels());
    // The caller's image is borrowed for this one draw only.
    _screenSoFar = nullptr;
    return *_color;
}

void Camera::Draw(Image& target) {
    ClearOrKeepScreen(target);
    DrawRenderers(target);
}

}  // namespace plat
