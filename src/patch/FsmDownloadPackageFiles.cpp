#include "patch/FsmDownloadPackageFiles.h"

#include <chrono>

#include "launcher_core/SDKHelper.h"
#include "patch/FsmCreateDownloader.h"
#include "patch/FsmDownloadPackageOver.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/core/Log.h"
#include "version/GameVerMgr.h"

namespace qel {
namespace {
int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void CallSdk(const char* method, const std::vector<std::string>& args) {
    auto logic = plat::JavaClass::Open(SDKHelper::LogicClass);
    plat::Status st = logic ? logic->CallStatic(method, args) : plat::Status::Fail(logic.error());
    if (!st)
        plat::Log::Warning(plat::Format("the platform SDK's {0} could not be called: {1}", method, st.error()));
}
}  // namespace

void FsmDownloadPackageFiles::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::DownloadPackageFiles);
    _routine.Start(BeginDownload(), "FsmDownloadPackageFiles");
}

plat::Routine FsmDownloadPackageFiles::BeginDownload() {
    auto* slot = _machine->Blackboard<std::shared_ptr<plat::ResourceDownloaderOperation>>("Downloader");
    std::shared_ptr<plat::ResourceDownloaderOperation> downloader = slot ? *slot : nullptr;
    if (!downloader || (downloader->IsDone() && downloader->Status() != plat::AssetOperationStatus::Succeed)) {
        // No downloader yet, or one that has already failed and cannot start again:
        // a new one is made for whatever is still missing, once this run's manifest
        // says what that is. A stored or built-in manifest would let the update
        // "succeed" at an old version, so the machine stays.
        if (patchnode::ManifestStepDone(*_machine)) {
            _machine->ChangeState<FsmCreateDownloader>();
        } else {
            plat::Log::Error("FsmDownloadPackageFiles: package \"" +
                             patchnode::BlackboardString(*_machine, "PackageName") +
                             "\" has no manifest of this start yet, so there is nothing to download — the version "
                             "request and the manifest update come first");
        }
        co_return;
    }
    downloader->DownloadErrorCallback = &PatchEventDefine::WebFileDownloadFailed::SendEventMessage;
    downloader->DownloadUpdateCallback = &PatchEventDefine::DownloadUpdate::SendEventMessage;

    int64_t startTime = WallClockMs();
    UpdateGameBegin();
    downloader->BeginDownload();
    co_await downloader;
    if (_machine->CurrentNode() != this) co_return;

    if (downloader->Status() == plat::AssetOperationStatus::Succeed) {
        int64_t elapsed = WallClockMs() - startTime;
        UpdateGameE(std::to_string(elapsed));
        _machine->ChangeState<FsmDownloadPackageOver>();
    }
    // On failure the user has been told through WebFileDownloadFailed.
}

void FsmDownloadPackageFiles::UpdateGameBegin() {
    if (Launcher::GameVerMgr::Inst().IsUseTAMOAndroidSDK()) CallSdk("UpdateGameBegin", {});
}

void FsmDownloadPackageFiles::UpdateGameE(const std::string& allTime) {
    if (Launcher::GameVerMgr::Inst().IsUseTAMOAndroidSDK()) CallSdk("UpdateGameE", {allTime});
}

}  // namespace qel
