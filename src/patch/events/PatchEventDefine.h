// patch/events: the message families of the resource update and the game (patch, user,
// scene, battle). The patch library sends them and the start panel listens, so it links
// neither: it may include the platform layer (core, messaging, assets) only.
//
//   plat::EventListenerGroup group;                    // removes its listeners when it goes
//   group.AddListener<PatchEventDefine::PatchStepsChange>(onStep);
//   PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::InitPackage);
#pragma once
#include <cstdint>
#include <string>

#include "patch/events/DefPatchStep.h"
#include "platform/assets/ResourcePackage.h"
#include "platform/messaging/EventBus.h"

namespace qel {

// Progress and failures of the resource update, for the start panel. Each message is
// a new object at every send, delivered at once through the event bus.
class PatchEventDefine {
public:
    class InitializeFailed : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };

    class PatchStepsChange : public plat::EventMessage {
    public:
        DefPatchStep PatchStep = DefPatchStep::InitPackage;
        static void SendEventMessage(DefPatchStep patchStep);
    };

    class FoundUpdateFiles : public plat::EventMessage {
    public:
        int32_t TotalCount = 0;
        int64_t TotalSizeBytes = 0;
        static void SendEventMessage(int32_t totalCount, int64_t totalSizeBytes);
    };

    // The three senders below take the downloader's records so that they can be set
    // as its callbacks directly.
    class DownloadFileBegin : public plat::EventMessage {
    public:
        std::string PackageName;
        std::string FileName;
        int64_t FileSize = 0;
        static void SendEventMessage(const plat::DownloadFileData& beginDownloadFileData);
    };

    class DownloadUpdate : public plat::EventMessage {
    public:
        int32_t TotalDownloadCount = 0;
        int32_t CurrentDownloadCount = 0;
        int64_t TotalDownloadSizeBytes = 0;
        int64_t CurrentDownloadSizeBytes = 0;
        static void SendEventMessage(const plat::DownloadUpdateData& updateData);
    };

    class PackageVersionRequestFailed : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };

    class PackageManifestUpdateFailed : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };

    class WebFileDownloadFailed : public plat::EventMessage {
    public:
        std::string FileName;
        std::string Error;
        static void SendEventMessage(const plat::DownloadErrorData& errorData);
    };
};

}  // namespace qel
