#pragma once
#include "patch/PatchNodeSupport.h"

namespace qel {

// Step 2: updates the package's manifest to the version the server reported.
class FsmUpdatePackageManifest : public plat::StateNode {
public:
    static constexpr int TimeoutSeconds = 60;

    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    plat::Routine UpdateManifest();

    plat::NodeStateMachine* _machine = nullptr;
    patchnode::NodeRoutine _routine;
};

}  // namespace qel
