#pragma once
#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace plat {
class Camera;
}

namespace qel {

// Sits on the object of the camera that draws the launcher UI and mirrors that
// camera's whole image left to right for right-to-left languages; the toolkit
// mirrors texts and marked objects back inside the picture.
class UICameraRTL : public plat::Component {
public:
    // The instance recorded at its creation; none before, and none once it is gone.
    static UICameraRTL* Inst();

    // Sets the projection captured at creation, mirrored when `flipX` is true.
    void FlipX(bool flipX);

    const plat::Mat4& InitialProjection() const { return _matrixInit; }

protected:
    void Awake() override;

private:
    plat::Camera* OwnCamera() const;

    plat::Mat4 _matrixInit{1};
    bool _captured = false;
};

}  // namespace qel
