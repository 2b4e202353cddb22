#pragma once
#include <string>

#include "patch/PatchNodeSupport.h"

namespace qel {

// Step 4: downloads the missing files with the downloader of step 3, telling the
// platform SDK when the download begins and how long a successful one took.
class FsmDownloadPackageFiles : public plat::StateNode {
public:
    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

    // Tells the SDK the download time (milliseconds, decimal) when an SDK is present.
    void UpdateGameE(const std::string& allTime);

private:
    plat::Routine BeginDownload();
    void UpdateGameBegin();

    plat::NodeStateMachine* _machine = nullptr;
    patchnode::NodeRoutine _routine;
};

}  // namespace qel
