#include "patch/FsmRequestPackageVersion.h"

#include "patch/FsmUpdatePackageManifest.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/core/Log.h"

namespace qel {

void FsmRequestPackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::RequestPackageVersion);
    _routine.Start(UpdatePackageVersion(), "FsmRequestPackageVersion");
}

plat::Routine FsmRequestPackageVersion::UpdatePackageVersion() {
    auto package = patchnode::FindPackage(*_machine);
    std::shared_ptr<plat::RequestPackageVersionOperation> operation;
    if (package) {
        operation = package->RequestPackageVersionAsync(true, TimeoutSeconds);
        co_await operation;
    }
    if (_machine->CurrentNode() != this) co_return;

    if (operation && operation->Status() == plat::AssetOperationStatus::Succeed) {
        _machine->SetBlackboardValue("PackageVersion", operation->PackageVersion());
        _machine->ChangeState<FsmUpdatePackageManifest>();
    } else {
        plat::Log::Warning(operation ? operation->Error()
                                     : "package \"" + patchnode::BlackboardString(*_machine, "PackageName") +
                                           "\" does not exist — it is created by the package initialisation");
        PatchEventDefine::PackageVersionRequestFailed::SendEventMessage();
    }
}

}  // namespace qel
