#include "patch/FsmStartGame.h"

#include "launcher_core/DefLauncher.h"
#include "patch/PatchNodeSupport.h"
#include "patch/PatchOperation.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/assets/AssetSystem.h"
#include "platform/core/Log.h"
#include "version/GameVerMgr.h"

namespace qel {

void FsmStartGame::OnCreate(plat::NodeStateMachine& machine) {
    _machine = &machine;
    _owner = machine.Owner<PatchOperation>();
}

void FsmStartGame::OnEnter() {
    if (patchnode::BlackboardPlayMode(*_machine) != plat::AssetPlayMode::EditorSimulate) {
        if (auto package = plat::AssetSystem::GetPackage(DefLauncher::MainPkgName))
            Launcher::GameVerMgr::Inst().ResVer = package->GetPackageVersion();
    }
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::StartGame);
    if (_owner) _owner->SetFinish();
    else plat::Log::Error("FsmStartGame: the state machine's owner is not a PatchOperation; nothing to finish");
}

}  // namespace qel
