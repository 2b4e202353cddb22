#include "patch/FsmInitializePackage.h"

#include "patch/FsmRequestPackageVersion.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/assets/AssetSystem.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Resources.h"
#include "version/GameVerMgr.h"

namespace qel {

FsmInitializePackage::RemoteServices::RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

std::string FsmInitializePackage::RemoteServices::GetMainUrl(const std::string& fileName) {
    return _defaultHostServer + "/" + fileName;
}

std::string FsmInitializePackage::RemoteServices::GetFallbackUrl(const std::string& fileName) {
    return _fallbackHostServer + "/" + fileName;
}

plat::WebDecryptResult FsmInitializePackage::WebDecryption::LoadBundle(const plat::WebDecryptFileInfo& fileInfo) {
    plat::WebDecryptResult result;
    if (!fileInfo.fileData) return result;
    std::string copy = *fileInfo.fileData;  // the manager's bytes stay as they are
    for (char& c : copy) c = char(uint8_t(c) ^ KEY);
    auto bundle = plat::AssetBundle::LoadFromMemory(copy);
    if (bundle) result.bundle = bundle.value();
    else
        plat::Log::Error(plat::Format("web bundle {0} cannot be loaded after unscrambling: {1} — the file on the "
                                      "web server was not scrambled with this build's key",
                                      fileInfo.bundleName, bundle.error()));
    return result;
}

std::string FsmInitializePackage::GetHostServerURL() {
    const char* folder = "/pc/";
    switch (plat::Application::platform()) {
        case plat::RuntimePlatform::Android: folder = "/android/"; break;
        case plat::RuntimePlatform::IPhonePlayer: folder = "/ios/"; break;
        case plat::RuntimePlatform::WebGLPlayer: folder = "/webgl/"; break;
        default: break;
    }
    auto& ver = Launcher::GameVerMgr::Inst();
    return ver.GetPatchUrl() + folder + ver.PatchResVer();
}

void FsmInitializePackage::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(DefPatchStep::InitPackage);
    _routine.Start(InitPackage(), "FsmInitializePackage");
}

plat::Routine FsmInitializePackage::InitPackage() {
    plat::AssetPlayMode playMode = patchnode::BlackboardPlayMode(*_machine);
    std::string packageName = patchnode::BlackboardString(*_machine, "PackageName");

    auto package = plat::AssetSystem::GetPackage(packageName);
    if (!package) package = plat::AssetSystem::CreatePackage(packageName);
    // A package initialised again has only its stored manifest until the manifest step runs.
    _machine->SetBlackboardValue("ManifestVersion", std::string());

    plat::InitializeParameters params;
    switch (playMode) {
        case plat::AssetPlayMode::EditorSimulate:
            // The simulated build of a package lives beside the app's resources.
            params = plat::InitializeParameters::Simulate(plat::Resources::Root() / "Simulate" / packageName);
            break;
        case plat::AssetPlayMode::Offline: params = plat::InitializeParameters::Offline(); break;
        case plat::AssetPlayMode::Host: {
            std::string host = GetHostServerURL();
            params = plat::InitializeParameters::Host(std::make_shared<RemoteServices>(host, host));
            break;
        }
        case plat::AssetPlayMode::Web: {
            std::string host = GetHostServerURL();
            params = plat::InitializeParameters::Web(std::make_shared<RemoteServices>(host, host),
                                                     std::make_shared<WebDecryption>());
            params.disableWebCache = false;
            break;
        }
        case plat::AssetPlayMode::Custom:
            // No parameters of its own: the manager refuses it with a reason.
            params.mode = plat::AssetPlayMode::Custom;
            break;
    }

    std::shared_ptr<plat::AssetOperation> operation;
    if (package) operation = package->InitializeAsync(std::move(params));
    if (operation) co_await operation;
    if (_machine->CurrentNode() != this) co_return;  // the machine has moved on meanwhile

    if (operation && operation->Status() == plat::AssetOperationStatus::Succeed) {
        _machine->ChangeState<FsmRequestPackageVersion>();
    } else {
        plat::Log::Warning(operation ? operation->Error()
                                     : "package \"" + packageName + "\" cannot be created in the asset manager");
        PatchEventDefine::InitializeFailed::SendEventMessage();
    }
}

}  // namespace qel
