/*
 * Turns its object by a configured angular speed on each update.
 */
#include "platform/engine/Spin.h"

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {

void Spin::Configure(const Json& fields) {
    if (!fields.contains("degreesPerSecond")) return;
    const Json& v = fields["degreesPerSecond"];
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number()) {
        Log::Error("Spin: \"degreesPerSecond\" wants three numbers, e.g. [0, 0, -270]; it stays still");
        return;
    }
    // Reached only when all three numbers are valid, so a bad value leaves the earlier speed.
    degreesPerSecond = Vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
}

void Spin::Update() {
    Transform& t = GetTransform();
    // Multiplying on the right turns about the object's own axes. At [0, 0, -270] a frame of 1/60
    // s adds -4.5 degrees about z.
    t.localRotation = t.localRotation * Transform::EulerToQuat(degreesPerSecond * float(Time::deltaTime()));
}

}  // namespace plat
