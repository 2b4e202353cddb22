#pragma once
#include "patch/PatchNodeSupport.h"

namespace qel {

// Step 1: asks the resource server for the package's current version.
class FsmRequestPackageVersion : public plat::StateNode {
public:
    static constexpr int TimeoutSeconds = 60;

    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    plat::Routine UpdatePackageVersion();

    plat::NodeStateMachine* _machine = nullptr;
    patchnode::NodeRoutine _routine;
};

}  // namespace qel
