#pragma once
#include "platform/core/Math.h"
#include "platform/engine/Configurable.h"
#include "platform/engine/Object.h"

namespace plat {

// Turns its object about its own local axes at a steady rate, in game time: each frame
// the local rotation gains degreesPerSecond * deltaTime (about z, then x, then y, as Euler
// angles). A loading animation in a scene-object description:
//   {"type": "Spin", "degreesPerSecond": [0, 0, -270]}
class Spin : public Component, public Configurable {
public:
    Vec3 degreesPerSecond{0, 0, 0};
    void Configure(const Json& fields) override;

protected:
    void Update() override;
};

}  // namespace plat
