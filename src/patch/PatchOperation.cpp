#include "patch/PatchOperation.h"

#include <typeindex>

#include "patch/FsmClearCacheBundle.h"
#include "patch/FsmCreateDownloader.h"
#include "patch/FsmDownloadPackageFiles.h"
#include "patch/FsmDownloadPackageOver.h"
#include "patch/FsmInitializePackage.h"
#include "patch/FsmRequestPackageVersion.h"
#include "patch/FsmStartGame.h"
#include "patch/FsmUpdatePackageManifest.h"
#include "patch/events/UserEventDefine.h"
#include "platform/core/Log.h"

namespace qel {

PatchOperation::PatchOperation(std::string packageName, plat::AssetPlayMode playMode)
    : _machine(this), _packageName(std::move(packageName)) {
    // Only the five message types below reach the listener, so the not-implemented
    // failure (logged where it happens) cannot come from here.
    auto listener = [this](const std::shared_ptr<plat::EventMessage>& message) {
        [[maybe_unused]] auto handled = OnHandleEventMessage(message);
    };
    _eventGroup.AddListener<UserEventDefine::UserTryInitialize>(listener);
    _eventGroup.AddListener<UserEventDefine::UserBeginDownloadWebFiles>(listener);
    _eventGroup.AddListener<UserEventDefine::UserTryRequestPackageVersion>(listener);
    _eventGroup.AddListener<UserEventDefine::UserTryUpdatePackageManifest>(listener);
    _eventGroup.AddListener<UserEventDefine::UserTryDownloadWebFiles>(listener);

    _machine.AddNode<FsmInitializePackage>();
    _machine.AddNode<FsmRequestPackageVersion>();
    _machine.AddNode<FsmUpdatePackageManifest>();
    _machine.AddNode<FsmCreateDownloader>();
    _machine.AddNode<FsmDownloadPackageFiles>();
    _machine.AddNode<FsmDownloadPackageOver>();
    _machine.AddNode<FsmClearCacheBundle>();
    _machine.AddNode<FsmStartGame>();
    _machine.SetBlackboardValue("PackageName", _packageName);
    _machine.SetBlackboardValue("PlayMode", playMode);
}

void PatchOperation::OnStart() {
    _steps = ESteps::Update;
    _machine.Run<FsmInitializePackage>();
}

void PatchOperation::OnUpdate() {
    if (_steps == ESteps::Update) _machine.Update();
}

void PatchOperation::OnAbort() {}

void PatchOperation::SetFinish() {
    _steps = ESteps::Done;
    _eventGroup.RemoveAllListeners();
    SetStatus(plat::AssetOperationStatus::Succeed);
}

plat::Status PatchOperation::OnHandleEventMessage(const std::shared_ptr<plat::EventMessage>& message) {
    plat::EventMessage* m = message.get();
    if (dynamic_cast<UserEventDefine::UserTryInitialize*>(m)) {
        _machine.ChangeState<FsmInitializePackage>();
    } else if (dynamic_cast<UserEventDefine::UserBeginDownloadWebFiles*>(m)) {
        _machine.ChangeState<FsmDownloadPackageFiles>();
    } else if (dynamic_cast<UserEventDefine::UserTryRequestPackageVersion*>(m)) {
        _machine.ChangeState<FsmRequestPackageVersion>();
    } else if (dynamic_cast<UserEventDefine::UserTryUpdatePackageManifest*>(m)) {
        _machine.ChangeState<FsmUpdatePackageManifest>();
    } else if (dynamic_cast<UserEventDefine::UserTryDownloadWebFiles*>(m)) {
        // A new downloader for whatever is still missing, not the download node.
        _machine.ChangeState<FsmCreateDownloader>();
    } else {
        std::string name = m ? plat::TypeName(std::type_index(typeid(*m))) : std::string("none");
        plat::Log::Error("PatchOperation: not implemented: " + name +
                         " — only the five user retry messages change the patch state");
        return plat::Status::Fail(plat::Format("{0}", name));
    }
    return {};
}

}  // namespace qel
