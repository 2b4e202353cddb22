// Qel.Config.dll: the game's settings, taken from the entry object's description.
#include "GameModule.h"
#pragma GCC visibility push(default)
#include "platform/assets/AssetObjects.h"
#pragma GCC visibility pop

namespace game {
namespace {

// Holds one title, which stays "game" when the description has none or gives one that is not a
// string.
class GameSettings : public plat::Component, public plat::Configurable {
public:
    void Configure(const plat::Json& fields) override {
        if (fields.contains("title") && fields["title"].is_string()) title = fields["title"].get<std::string>();
    }
    std::string title = "game";

protected:
    // Logs the title as it stands at this moment, so a configured one shows only if Configure ran
    // earlier.
    void Awake() override { Say("settings of \"" + title + "\" read"); }
};

}  // namespace
}  // namespace game

QEL_GAME_EXPORT int qel_module_init(void) {
    plat::ComponentTypes::Register("Game.Settings", [] { return std::make_unique<game::GameSettings>(); });
    game::Say("Qel.Config ready");
    return 0;
}
