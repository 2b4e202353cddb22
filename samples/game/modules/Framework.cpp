// Qel.Framework.dll: the game's link to the host program.
#include "GameModule.h"

namespace game {
namespace {

// Asks the host to end the process with the exit code given by "quit".
class HostLink : public plat::Component {
protected:
    void Awake() override {
        OnMessage("Quit", [this](const std::string& code) {
            Say("asking the host to quit with code " + code);
            if (!GetEngine().SendMessage(HostObject, "Quit", code))
                plat::Log::Error("[game] the host has no object \"" + std::string(HostObject) +
                                 "\" taking \"Quit\"; the game cannot end the process");
        });
    }
};

}  // namespace
}  // namespace game

QEL_GAME_EXPORT int qel_module_init(void) {
    plat::ComponentTypes::Register("Game.HostLink", [] { return std::make_unique<game::HostLink>(); });
    game::Say("Qel.Framework ready");
    return 0;
}
