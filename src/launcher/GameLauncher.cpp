#include "launcher/GameLauncher.h"

#include <memory>

#include "launcher/AppAudioMgr.h"
#include "launcher/DeviceAgent.h"
#include "launcher_core/GamePackageContents.h"
#include "launcher_core/SDKHelper.h"
#include "localization/AppLanguageMgr.h"
#include "localization/DefAppLang.h"
#include "patch/AppResMgr.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/ModuleLoader.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Settings.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"
#include "ui/StartPanelView.h"
#include "version/GameVerMgr.h"
#include "launcher/VersionBoxes.h"

namespace qel {

namespace {
plat::Weak<GameLauncher> g_instance;

// Waits for an asset load, at most `seconds` of real time; true when the handle is done.
struct BoundedLoad {
    std::shared_ptr<plat::AssetHandle> handle;
    double until;
    bool IsDone() const { return !handle || handle->IsDone() || plat::Time::realtimeSinceStartup() >= until; }
};
}  // namespace

const std::vector<std::string>& GameLauncher::ModuleNames() {
    static const std::vector<std::string> names(GamePackageContents::ModuleNames.begin(),
                                                GamePackageContents::ModuleNames.end());
    return names;
}

GameLauncher* GameLauncher::Instance() { return g_instance.Get(); }

void GameLauncher::Awake() {
    g_instance.Reset(this);
    if (auto* root = rootVirtualScene.Get())
        GetEngine().DontDestroyOnLoad(root);
    else
        plat::Log::Warning("GameLauncher: rootVirtualScene is not set; the launcher scene will not survive a scene "
                           "change (set it to the launcher scene's root object)");
    SDKHelper::InitSDKHelper();
}

void GameLauncher::Start() {
    plat::Application::SetTargetFrameRate(30);
    plat::Screen::SetSleepTimeout(plat::Screen::NeverSleep);
    if (auto* cam = goInitCamera.Get()) cam->SetActive(true);
    if (auto* audio = AppAudioMgr::Inst())
        audio->PlayLaunchBg();
    else
        plat::Log::Error("GameLauncher: the launcher scene has no AppAudioMgr; the launch music is skipped");
    // The version check's boxes go through the launcher UI.
    Launcher::InstallVersionMessageBoxes();
    if (appConfigText)
        Launcher::GameVerMgr::Inst().ReadAppConfigText(*appConfigText);
    else
        Launcher::GameVerMgr::Inst().ReadAppConfig();
    AppLanguageMgr::Inst().Init();
    if (auto* device = DeviceAgent::Instance())
        device->InitDeviceSetting();
    else
        plat::Log::Error("GameLauncher: the launcher scene has no DeviceAgent; quality and frame rate stay as they are");
    StartRoutine(Startup());
}

plat::Routine GameLauncher::Startup() {
    // Without the start panel the user would see nothing of the check or its boxes.
    if (auto shown = AppUIMgr::Inst().Init(); !shown) {
        plat::Log::Error("the start panel cannot open, so the start-up stops: " + shown.error() +
                         ". Reinstall the app so that its built-in UI package is complete.");
        _outcome = Outcome::StartPanelFailed;
        co_return;
    }
    co_await StartRoutine(StartupNetwork());
}

plat::Routine GameLauncher::RunCheckVer(std::shared_ptr<bool> finished) {
    co_await Launcher::GameVerMgr::Inst().CheckVer();
    *finished = true;
}

void GameLauncher::ShowNoNetworkBox() {
    plat::Weak<GameLauncher> self(this);
    auto shown = AppUIMgr::Inst().ShowAppUI(
        AppUIName::MessageBox, MakeMessageBoxParams(AppLanguageMgr::Inst().Lang(DefAppLang::FailedInitPackage), [self] {
            if (auto* l = self.Get()) l->StartRoutine(l->StartupNetwork());
        }));
    if (!shown) plat::Log::Error("GameLauncher: the no-network box could not open, so no retry can be asked: " + shown.error());
}

plat::Routine GameLauncher::StartupNetwork() {
    ++_runs;
    _stage = Stage::CheckVersion;
    _outcome = Outcome::Running;
    if (auto* panel = dynamic_cast<StartPanelView*>(AppUIMgr::Inst().GetUI(AppUIName::StartPanel))) panel->ShowVersion();
    auto& ver = Launcher::GameVerMgr::Inst();
    if (SDKHelper::CurrentSDKType != TargetSDKType::None) StartRoutine(ver.RequestGameDomainsFromSDK(true));

    // The check may stop without finishing (an error inside it): then the user gets
    // the same retry box as without a network, not a start panel that never moves.
    auto finished = std::make_shared<bool>(false);
    co_await StartRoutine(RunCheckVer(finished));
    _stage = Stage::Branch;
    if (!*finished) {
        plat::Log::Error("the version check stopped before it finished; confirm the box to check again");
        _outcome = Outcome::CheckStopped;
        ShowNoNetworkBox();
        co_return;
    }

    switch (ver.CheckErrorType()) {
    case Launcher::CheckErrorType::CheckVersionFailed:
        plat::Log::Warning("检测版本错误，启动游戏失败");
        _outcome = Outcome::VersionRejected;
        co_return;
    case Launcher::CheckErrorType::ParseServiceConfigFailed:
        plat::Log::Error("解析配置失败");
        _outcome = Outcome::ConfigUnparsable;
        co_return;
    case Launcher::CheckErrorType::NoNetwork:
        plat::Log::Warning("无网络，启动游戏失败");
        _outcome = Outcome::NoNetwork;
        ShowNoNetworkBox();
        co_return;
    default:
        break;
    }

    if (auto* res = AppResMgr::Inst()) {
        co_await res->Launch();
    } else {
        plat::Log::Error("GameLauncher: the launcher scene has no AppResMgr, so the resource package cannot be "
                         "updated; add AppResMgr to the launcher scene");
    }

    _stage = Stage::Modules;
    for (const auto& name : ModuleNames()) co_await LoadHtDxx(name);

    _stage = Stage::Entry;
    auto entry = plat::AssetSystem::LoadAssetAsync(GameEntryName, plat::AssetType::Object, 0);
    BoundedLoad entryWait{entry, plat::Time::realtimeSinceStartup() + LoadTimeoutSeconds};
    co_await entryWait;
    _stage = Stage::Done;
    // The entry's handle is never released: the launcher keeps it for the process.
    _entryHandles.push_back(entry);
    // One error line for an entry that cannot be made, with the reason on it.
    std::string why = !entry ? "no handle" : !entry->IsDone() ? "time-out" : "";
    plat::SceneObject* go = nullptr;
    if (why.empty()) {
        auto made = entry->Instantiate();
        if (made) go = *made;
        else why = made.error();
    }
    if (!go) {
        plat::Log::Error(plat::Format("instantiate {0} fail: {1}", GameEntryName, why));
        _outcome = Outcome::EntryFailed;
        co_return;
    }
    _gameEntry.Reset(go);
    _outcome = Outcome::GameEntered;
}

plat::Routine GameLauncher::LoadHtDxx(std::string dxxName) {
    auto handle = plat::AssetSystem::LoadAssetAsync(dxxName, plat::AssetType::Text, 0);
    BoundedLoad wait{handle, plat::Time::realtimeSinceStartup() + LoadTimeoutSeconds};
    co_await wait;
    auto status = handle ? handle->Status() : plat::AssetOperationStatus::Failed;
    if (handle && !handle->IsDone()) {
        plat::Log::Error(plat::Format("load dll filePath:{0}, error:{1}", dxxName, "time-out"));
        co_return;
    }
    if (status == plat::AssetOperationStatus::Succeed) {
        if (const auto* text = handle->GetTextAsset()) {
            // A module the loader rejects costs one error line, like a failed load.
            if (auto st = plat::ModuleLoader::Load(*text); st)
                _loadedModules.push_back(dxxName);
            else
                plat::Log::Error(plat::Format("load dll fail, module rejected: {0}, {1}", dxxName, st.error()));
            handle->Release();
        } else {
            plat::Log::Error(plat::Format("load dll fail, text is null: {0}.", dxxName));
        }
    } else {
        // The error line keeps its exact form for whoever reads the log; the cause (hash
        // mismatch, missing asset, unsafe entry) follows on its own line, as a warning so
        // that the failure still costs one error line.
        std::string cause = handle ? handle->Error() : "no load was started";
        plat::Log::Error(plat::Format("load dll filePath:{0}, error:{1}", dxxName, plat::AssetOperationStatusName(status)));
        if (!cause.empty()) plat::Log::Warning(plat::Format("cause: {0}", cause));
    }
}

void GameLauncher::EnableGuideLog() { plat::Settings::SetString(KeyGuideLogSwitch, "0"); }
void GameLauncher::DisableGuideLog() { plat::Settings::SetString(KeyGuideLogSwitch, "1"); }

}  // namespace qel
