#include "patch/events/PatchEventDefine.h"

#include <memory>

namespace qel {

void PatchEventDefine::InitializeFailed::SendEventMessage() { plat::EventBus::Send(std::make_shared<InitializeFailed>()); }

void PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep patchStep) {
    auto msg = std::make_shared<PatchStepsChange>();
    msg->PatchStep = patchStep;
    plat::EventBus::Send(std::move(msg));
}

void PatchEventDefine::FoundUpdateFiles::SendEventMessage(int32_t totalCount, int64_t totalSizeBytes) {
    auto msg = std::make_shared<FoundUpdateFiles>();
    msg->TotalCount = totalCount;
    msg->TotalSizeBytes = totalSizeBytes;
    plat::EventBus::Send(std::move(msg));
}

void PatchEventDefine::DownloadFileBegin::SendEventMessage(const plat::DownloadFileData& beginDownloadFileData) {
    auto msg = std::make_shared<DownloadFileBegin>();
    msg->PackageName = beginDownloadFileData.packageName;
    msg->FileName = beginDownloadFileData.fileName;
    msg->FileSize = beginDownloadFileData.fileSize;
    plat::EventBus::Send(std::move(msg));
}

void PatchEventDefine::DownloadUpdate::SendEventMessage(const plat::DownloadUpdateData& updateData) {
    auto msg = std::make_shared<DownloadUpdate>();
    msg->TotalDownloadCount = updateData.totalDownloadCount;
    msg->CurrentDownloadCount = updateData.currentDownloadCount;
    msg->TotalDownloadSizeBytes = updateData.totalDownloadBytes;
    msg->CurrentDownloadSizeBytes = updateData.currentDownloadBytes;
    plat::EventBus::Send(std::move(msg));
}

void PatchEventDefine::PackageVersionRequestFailed::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<PackageVersionRequestFailed>());
}

void PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<PackageManifestUpdateFailed>());
}

void PatchEventDefine::WebFileDownloadFailed::SendEventMessage(const plat::DownloadErrorData& errorData) {
    auto msg = std::make_shared<WebFileDownloadFailed>();
    msg->FileName = errorData.fileName;
    msg->Error = errorData.errorInfo;
    plat::EventBus::Send(std::move(msg));
}

}  // namespace qel
