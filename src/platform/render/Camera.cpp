#include "platform/render/Camera.h"

#include <algorithm>

namespace plat {

Mat4 Camera::Orthographic(float l, float r, float b, float t, float n, float f) {
    return glm::ortho(l, r, b, t, n, f);
}

Mat4 Camera::ComputedProjection() const {
    float h = orthographicSize, w = orthographicSize * aspect;
    if (orthographic) return Orthographic(-w, w, -h, h, nearClipPlane, farClipPlane);
    return glm::perspective(glm::radians(60.f), aspect, std::max(0.01f, nearClipPlane), farClipPlane);
}

Mat4 Camera::ProjectionMatrix() const { return _custom ? _projection : ComputedProjection(); }

void Camera::SetProjectionMatrix(const Mat4& m) {
    _projection = m;
    _custom = true;
}

void Camera::ResetProjectionMatrix() { _custom = false; }

}  // namespace plat
