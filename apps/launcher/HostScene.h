// apps/launcher (qel_host, linked by qel-launcher and its tests): the host program's pieces:
// the launcher scene and the "AppHost" object (HostScene.h), the terminal panel, the
// embedded loopback CDN and the data-folder lock; main.cpp holds the command line and the
// frame loop. May include every src/ library and apps/common.
//
// The launcher scene as the host builds it, and the host's own object "AppHost"
// that takes the game's requests (send-message "Quit" with an exit code).
//
//   plat::Engine engine;
//   qelhost::HostScene scene = qelhost::BuildLauncherScene(engine, std::nullopt);
//   engine.Run([&] { return !scene.host->quitCode; });  // until the game sends "Quit"
#pragma once
#include <optional>
#include <string>

#include "platform/engine/Engine.h"

namespace qel {
class GameLauncher;
}

namespace qelhost {

class HostControl : public plat::Component {
public:
    static constexpr const char* ObjectName = "AppHost";
    std::optional<int> quitCode;

protected:
    void Awake() override;
};

struct HostScene {
    qel::GameLauncher* launcher = nullptr;
    HostControl* host = nullptr;
};

// Sets the quality level names and builds the launcher scene: the root with GameLauncher, its start-up camera, the
// UI camera (stage camera, right-to-left mirroring), AppAudioMgr, DeviceAgent,
// AppResMgr, and the host's object. `appConfigText` replaces the built-in
// "appConfig" when set.
HostScene BuildLauncherScene(plat::Engine& engine, std::optional<std::string> appConfigText);

}  // namespace qelhost
