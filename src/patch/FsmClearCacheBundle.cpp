/*
 * Announces the step, starts an asynchronous clearing of the package's cache and moves to
 * FsmStartGame when that ends, or at once when there is no package.
 */
#include "patch/FsmClearCacheBundle.h"

#include "patch/FsmStartGame.h"
#include "patch/PatchNodeSupport.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/core/Log.h"

namespace qel {

void FsmClearCacheBundle::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::ClearCacheBundle);
    auto package = patchnode::FindPackage(*_machine);
    if (!package) {
        _machine->ChangeState<FsmStartGame>();
        return;
    }
    auto operation = package->ClearCacheFilesAsync(ClearMode);
    // The lambda keeps a weak copy, so it can tell that the node is gone before touching this.
    std::weak_ptr<int> alive = _alive;
    operation->OnCompleted([this, alive](plat::AssetOperation& obj) {
        if (!alive.expired()) Operation_Completed(obj);
    });
}

void FsmClearCacheBundle::Operation_Completed(plat::AssetOperation& obj) {
    if (obj.Status() != plat::AssetOperationStatus::Succeed)
        plat::Log::Info("cache clearing did not complete (" + obj.Error() + "); unused files stay until the next update");
    // If the machine has moved on meanwhile, changing state here would pull it out of another
    // node.
    if (_machine->CurrentNode() != this) return;
    _machine->ChangeState<FsmStartGame>();
}

}  // namespace qel
