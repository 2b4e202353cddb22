// The launcher scene as the host builds it, and the host's own object "AppHost"
// that takes the game's requests (send-message "Quit" with an exit code).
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
