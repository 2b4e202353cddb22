#pragma once
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

// Step 5: announces the end of the download and passes on at once.
class FsmDownloadPackageOver : public plat::StateNode {
public:
    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    plat::NodeStateMachine* _machine = nullptr;
};

}  // namespace qel
