/*
 * Builds the launcher's scene in code, with every object under one root, and returns the launcher
 * and host components so that the caller can reach them. The host component turns a "Quit" message
 * into an exit code; it only stores the code and ends nothing itself.
 */
#include "HostScene.h"

#include <cstdlib>

#include "launcher/AppAudioMgr.h"
#include "launcher/DeviceAgent.h"
#include "launcher/GameLauncher.h"
#include "launcher/LauncherUICameraCtrl.h"
#include "launcher/LauncherView.h"
#include "localization/UICameraRTL.h"
#include "patch/AppResMgr.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/render/Camera.h"
#include "platform/uikit/UIRoot.h"

namespace qelhost {

void HostControl::Awake() {
    OnMessage("Quit", [this](const std::string& arg) {
        char* end = nullptr;
        long code = std::strtol(arg.c_str(), &end, 10);
        // Empty text needs its own test, since strtol leaves `end` at the terminator there too.
        // "12x" stops at the x and "256" is out of range, so both end with 0; so does a number too
        // large for long, which strtol clamps.
        if (arg.empty() || *end != '\0' || code < 0 || code > 255) {
            plat::Log::Warning("AppHost: \"Quit\" wants an exit code 0..255, got \"" + arg + "\"; ending with 0");
            code = 0;
        }
        quitCode = static_cast<int>(code);
    });
}

HostScene BuildLauncherScene(plat::Engine& engine, std::optional<std::string> appConfigText) {
    HostScene out;
    // The app's quality levels, lowest first (DeviceAgent picks one by name).
    plat::QualitySettings::SetNames({"Performant", "Balanced", "High Fidelity", "Ultra"});
    engine.LoadScene("Launcher", [&] {
        auto* root = engine.CreateObject("LauncherRoot");
        auto* rootT = &root->GetTransform();

        auto* initCam = engine.CreateObject("InitCamera", rootT);
        initCam->AddComponent<plat::Camera>();
        initCam->SetActive(false);  // the launcher shows it on its first frame

        auto* uiCam = engine.CreateObject("UICamera", rootT);
        uiCam->AddComponent<plat::StageCamera>();
        uiCam->AddComponent<qel::UICameraRTL>();
        uiCam->AddComponent<qel::LauncherUICameraCtrl>();

        engine.CreateObject("AppAudioMgr", rootT)->AddComponent<qel::AppAudioMgr>();
        engine.CreateObject("DeviceAgent", rootT)->AddComponent<qel::DeviceAgent>();
        engine.CreateObject("AppResMgr", rootT)->AddComponent<qel::AppResMgr>();
        engine.CreateObject("LauncherView", rootT)->AddComponent<qel::LauncherView>();
        out.host = engine.CreateObject(HostControl::ObjectName, rootT)->AddComponent<HostControl>();

        auto* launcherObj = engine.CreateObject("GameLauncher", rootT);
        out.launcher = launcherObj->AddComponent<qel::GameLauncher>();
        // The launcher gets the inactive camera and the scene root by reference here, so both must
        // be created before this point.
        out.launcher->goInitCamera.Reset(initCam);
        out.launcher->rootVirtualScene.Reset(root);
        out.launcher->appConfigText = std::move(appConfigText);
    });
    return out;
}

}  // namespace qelhost
