#include "localization/UICameraRTL.h"

#include "platform/core/Log.h"
#include "platform/render/Camera.h"

namespace qel {
namespace {
// A weak handle rather than a plain pointer: the component may go before the
// manager that asks for it.
plat::Weak<UICameraRTL>& InstRef() {
    static plat::Weak<UICameraRTL> inst;
    return inst;
}
}  // namespace

UICameraRTL* UICameraRTL::Inst() { return InstRef().Get(); }

plat::Camera* UICameraRTL::OwnCamera() const { return Owner().GetComponent<plat::Camera>(); }

void UICameraRTL::Awake() {
    InstRef().Reset(this);
    if (auto* cam = OwnCamera()) {
        _matrixInit = cam->ProjectionMatrix();
        _captured = true;
    }
}

void UICameraRTL::FlipX(bool flipX) {
    plat::Camera* cam = OwnCamera();
    if (!cam) {
        plat::Log::Warning("UICameraRTL on \"" + Owner().Name() +
                           "\" has no camera on its object; the UI is not mirrored. Put it on the UI camera's object.");
        return;
    }
    // The camera was added after this component: capture on first use.
    if (!_captured) {
        _matrixInit = cam->ProjectionMatrix();
        _captured = true;
    }
    plat::Mat4 m = _matrixInit;
    if (flipX) m = m * glm::scale(plat::Mat4(1), plat::Vec3(-1, 1, 1));
    cam->SetProjectionMatrix(m);
}

}  // namespace qel
