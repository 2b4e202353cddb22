/*
 * Gives GLM's float types short names in plat and adds two value structs.
 */
#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace plat {
using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    // Low edges are inside, high edges outside.
    bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};
}  // namespace plat
