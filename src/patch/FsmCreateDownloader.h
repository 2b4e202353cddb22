#pragma once
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

// Step 3: makes the downloader for every package file the device still lacks; with
// nothing missing the machine goes straight to the start-game node.
class FsmCreateDownloader : public plat::StateNode {
public:
    static constexpr int MaxConcurrentDownloads = 10;
    static constexpr int FailedTryAgain = 3;

    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    void CreateDownloader();

    plat::NodeStateMachine* _machine = nullptr;
};

}  // namespace qel
