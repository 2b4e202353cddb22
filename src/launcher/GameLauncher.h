// launcher (qel_launcher): the top of the system. The entry component and its start-up
// sequence up to the hand-over to "game_entry", the version check's message boxes, device
// quality, launch music, the log overlay and the keep-alive list. It may include every
// system folder below it (launcher_core, version, patch, localization, ui) and the platform layer.
//
//   auto* launcher = engine.CreateObject("GameLauncher", root)->AddComponent<GameLauncher>();
//   // ... the frame loop runs; the start-up advances each frame ...
//   if (launcher->LastOutcome() != GameLauncher::Outcome::Running) { /* read CurrentStage() */ }
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher_core/GamePackageContents.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "version/CheckErrorType.h"

namespace plat {
class AssetHandle;
}

namespace qel {

class GameLauncher : public plat::Component {
public:
    static constexpr const char* KeyGuideLogSwitch = "DisablePlayerGuideLogSwitch";
    static constexpr const char* GameEntryName = GamePackageContents::EntryName.data();
    // The code modules, in load order.
    static const std::vector<std::string>& ModuleNames();
    // Longest wait for one asset load (module or entry) before it is given up with an
    // error line; loads from the local cache take milliseconds.
    static constexpr double LoadTimeoutSeconds = 60;

    // Where one run of StartupNetwork is (-1 before the first run).
    enum class Stage : int { NotStarted = -1, CheckVersion = 0, Branch = 1, Modules = 2, Entry = 3, Done = 4 };
    // How the last run ended; Running while it has not.
    enum class Outcome : int {
        Running = 0, GameEntered, VersionRejected, ConfigUnparsable, NoNetwork, CheckStopped, EntryFailed,
        StartPanelFailed  // the start panel could not open: nothing of the network half ran
    };

    // The launcher component; null before its creation.
    static GameLauncher* Instance();

    // Set in the scene: the start-up camera (made active on the first frame) and the
    // root object of the launcher scene (survives scene changes).
    plat::Weak<plat::SceneObject> goInitCamera;
    plat::Weak<plat::SceneObject> rootVirtualScene;
    // The host's own app configuration (command-line servers, the embedded CDN);
    // when set it is read in place of the built-in "appConfig".
    std::optional<std::string> appConfigText;

    plat::Routine StartupNetwork();

    // Read-only views for the host and tests.
    Stage CurrentStage() const { return _stage; }
    Outcome LastOutcome() const { return _outcome; }
    int StartupNetworkRuns() const { return _runs; }
    // Modules handed to the module loader and accepted, in order.
    const std::vector<std::string>& LoadedModules() const { return _loadedModules; }
    plat::SceneObject* GameEntryObject() const { return _gameEntry.Get(); }

protected:
    void Awake() override;
    void Start() override;

private:
    plat::Routine Startup();
    plat::Routine LoadHtDxx(std::string dxxName);
    plat::Routine RunCheckVer(std::shared_ptr<bool> finished);
    void EnableGuideLog();
    void DisableGuideLog();
    void ShowNoNetworkBox();

    Stage _stage = Stage::NotStarted;
    Outcome _outcome = Outcome::Running;
    int _runs = 0;
    std::vector<std::string> _loadedModules;
    plat::Weak<plat::SceneObject> _gameEntry;
    std::vector<std::shared_ptr<plat::AssetHandle>> _entryHandles;
};

}  // namespace qel
