#include "patch/FsmCreateDownloader.h"

#include "patch/FsmDownloadPackageFiles.h"
#include "patch/FsmStartGame.h"
#include "patch/PatchNodeSupport.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/core/Log.h"

namespace qel {

void FsmCreateDownloader::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::CreateDownloader);
    CreateDownloader();
}

void FsmCreateDownloader::CreateDownloader() {
    auto package = patchnode::FindPackage(*_machine);
    if (!package) {
        // Not reached after a successful initialisation; finishing here would report
        // an update that never happened, so the machine stays.
        plat::Log::Error("FsmCreateDownloader: package \"" + patchnode::BlackboardString(*_machine, "PackageName") +
                         "\" does not exist — it is created by the package initialisation");
        return;
    }
    if (!patchnode::ManifestStepDone(*_machine)) {
        // A retry of the download before this start's manifest: what the device lacks is
        // not known yet, and a stored manifest would finish the update at its version.
        plat::Log::Error("FsmCreateDownloader: package \"" + package->PackageName() +
                         "\" has no manifest of this start yet — the version request and the manifest update come "
                         "first");
        return;
    }
    auto downloader = package->CreateResourceDownloader(MaxConcurrentDownloads, FailedTryAgain);
    _machine->SetBlackboardValue("Downloader", downloader);
    if (downloader->TotalDownloadCount() == 0) _machine->ChangeState<FsmStartGame>();
    else _machine->ChangeState<FsmDownloadPackageFiles>();
}

}  // namespace qel
