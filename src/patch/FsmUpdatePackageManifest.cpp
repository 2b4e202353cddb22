#include "patch/FsmUpdatePackageManifest.h"

#include "patch/FsmCreateDownloader.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/core/Log.h"
#include "version/VersionUtils.h"

namespace qel {

void FsmUpdatePackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::UpdatePackageManifest);
    _routine.Start(UpdateManifest(), "FsmUpdatePackageManifest");
}

plat::Routine FsmUpdatePackageManifest::UpdateManifest() {
    auto package = patchnode::FindPackage(*_machine);
    std::shared_ptr<plat::AssetOperation> operation;
    std::string version = patchnode::BlackboardString(*_machine, "PackageVersion");
    std::string before = package ? package->GetPackageVersion() : std::string();
    if (package) {
        operation = package->UpdatePackageManifestAsync(version, TimeoutSeconds);
        co_await operation;
    }
    if (_machine->CurrentNode() != this) co_return;

    if (operation && operation->Status() == plat::AssetOperationStatus::Succeed) {
        patchnode::SetManifestStepDone(*_machine, version);
        // Allowed (a publisher rolls a bad version back), but never silent: an old signed
        // manifest served again looks the same to the device.
        if (Launcher::VersionUtils::IsNewVersion(before, version))
            plat::Log::Warning(plat::Format("the resource version goes back from {0} to {1}: the server serves an "
                                            "older version than this device held",
                                            before, version));
        _machine->ChangeState<FsmCreateDownloader>();
    } else {
        plat::Log::Warning(operation ? operation->Error()
                                     : "package \"" + patchnode::BlackboardString(*_machine, "PackageName") +
                                           "\" does not exist — it is created by the package initialisation");
        PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage();
    }
}

}  // namespace qel
