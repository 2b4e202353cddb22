// Qel.Common.dll: the game's shared pieces; here a component that counts frames.
#include "GameModule.h"

namespace game {
namespace {

class FrameCounter : public plat::Component {
public:
    long frames = 0;

protected:
    void Update() override { ++frames; }
};

}  // namespace
}  // namespace game

QEL_GAME_EXPORT int qel_module_init(void) {
    plat::ComponentTypes::Register("Game.FrameCounter", [] { return std::make_unique<game::FrameCounter>(); });
    game::Say("Qel.Common ready");
    return 0;
}
