#pragma once
#include <memory>

#include "platform/assets/AssetOperation.h"
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

// Step 6: removes cached bundle files the package no longer uses; the start-game
// node follows whatever the outcome.
class FsmClearCacheBundle : public plat::StateNode {
public:
    static constexpr int ClearMode = 1;

    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    void Operation_Completed(plat::AssetOperation& obj);

    plat::NodeStateMachine* _machine = nullptr;
    // The completion callback may come after the node has gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace qel
