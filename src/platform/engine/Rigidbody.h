#pragma once
#include "platform/engine/Object.h"

namespace plat {

// A kinematic physics body: its pose is the object's transform, and it is moved only
// through MovePosition and MoveRotation. A move is applied at the next physics step, after
// every component's physics-step callback, as a simulation would; until then Position()
// and Rotation() read the pose of the last step. A later move before that step replaces
// an earlier one. Bodies of inactive objects are not stepped (their moves wait).
class Rigidbody : public Component {
public:
    bool isKinematic = true;

    Vec3 Position() const { return GetTransform().Position(); }
    Quat Rotation() const { return GetTransform().Rotation(); }
    void MovePosition(Vec3 worldPosition);
    void MoveRotation(Quat worldRotation);
    bool HasPendingMove() const { return _hasPosition || _hasRotation; }
    // Physics steps that applied a move to this body.
    long AppliedSteps() const { return _applied; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void Simulate();
    int _hook = 0;
    bool _hasPosition = false, _hasRotation = false;
    Vec3 _targetPosition{0};
    Quat _targetRotation{1, 0, 0, 0};
    long _applied = 0;
};

}  // namespace plat
