#include "patch/FsmDownloadPackageOver.h"

#include "patch/FsmClearCacheBundle.h"
#include "patch/events/PatchEventDefine.h"

namespace qel {

void FsmDownloadPackageOver::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::DownloadPackageOver);
    _machine->ChangeState<FsmClearCacheBundle>();
}

}  // namespace qel
