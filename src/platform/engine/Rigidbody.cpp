/*
 * Keeps the latest requested pose and applies it in a physics hook, which captures this object and
 * therefore has to be removed in OnDestroy.
 */
#include "platform/engine/Rigidbody.h"

#include "platform/engine/Engine.h"
#include "platform/engine/TransformRotation.h"

namespace plat {

void Rigidbody::MovePosition(Vec3 p) {
    _targetPosition = p;
    _hasPosition = true;
}

void Rigidbody::MoveRotation(Quat q) {
    // Normalized so that a quaternion of another length still gives a pure rotation.
    _targetRotation = glm::normalize(q);
    _hasRotation = true;
}

void Rigidbody::Awake() {
    _hook = GetEngine().AddPhysicsHook([this] { Simulate(); });
}

void Rigidbody::OnDestroy() { GetEngine().RemovePhysicsHook(_hook); }

void Rigidbody::Simulate() {
    if (!HasPendingMove() || !Owner().ActiveInHierarchy()) return;
    if (_hasPosition) GetTransform().SetPosition(_targetPosition);
    if (_hasRotation) SetWorldRotation(GetTransform(), _targetRotation);
    _hasPosition = _hasRotation = false;
    ++_applied;
}

}  // namespace plat
