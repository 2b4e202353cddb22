#pragma once
#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace plat {

// A camera on a scene object. Its projection is computed from its parameters
// (orthographic: half height `orthographicSize`, `aspect`, clip planes) until
// a projection is set explicitly; ResetProjectionMatrix returns to computing it.
class Camera : public Component {
public:
    bool orthographic = true;
    float orthographicSize = 1;
    float aspect = 1;
    float nearClipPlane = -1;
    float farClipPlane = 1;

    Mat4 ProjectionMatrix() const;
    void SetProjectionMatrix(const Mat4& m);
    void ResetProjectionMatrix();
    bool HasCustomProjection() const { return _custom; }

    // The projection the parameters give.
    Mat4 ComputedProjection() const;
    static Mat4 Orthographic(float left, float right, float bottom, float top, float zNear, float zFar);

private:
    bool _custom = false;
    Mat4 _projection{1};
};

}  // namespace plat
