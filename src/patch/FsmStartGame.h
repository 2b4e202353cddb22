#pragma once
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

class PatchOperation;

// Step 7: records the package version in GameVerMgr.ResVer and finishes the operation.
class FsmStartGame : public plat::StateNode {
public:
    void OnCreate(plat::NodeStateMachine& machine) override;
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    PatchOperation* _owner = nullptr;
    plat::NodeStateMachine* _machine = nullptr;
};

}  // namespace qel
