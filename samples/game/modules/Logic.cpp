// Qel.Logic.dll: the game's entry component. It proves that it runs inside the
// launcher's process by reading the launcher's own state, reads a text of the
// package, then ends the game.
#include <memory>

#include "GameModule.h"
#pragma GCC visibility push(default)
#include "localization/AppLanguageMgr.h"
#include "platform/assets/AssetSystem.h"
#include "ui/AppUIMgr.h"
#include "scene/SampleScene.h"
#include "version/GameVerMgr.h"
#pragma GCC visibility pop

namespace game {
namespace {

class GameEntry : public plat::Component {
protected:
    void Start() override { StartRoutine(Run()); }

private:
    plat::Routine Run() {
        auto& ver = Launcher::GameVerMgr::Inst();
        auto& lang = qel::AppLanguageMgr::Inst();
        Say("the game has taken over: app " + ver.AppVer() + ", resources " + ver.ResVer + ", language " +
            std::to_string(lang.CurrentLanguageID()) + ", cdn " + ver.GetCurCdnDomainName());
        auto welcome = plat::AssetSystem::LoadAssetAsync("GameData/welcome.json", plat::AssetType::Text);
        co_await welcome;
        if (const auto* text = welcome->GetTextAsset()) {
            auto doc = plat::ParseJson(std::string(text->Text()));
            if (doc && doc->is_object() && doc->contains("greeting") && (*doc)["greeting"].is_string())
                Say("welcome text: " + (*doc)["greeting"].get<std::string>());
            welcome->Release();
        } else {
            plat::Log::Error("[game] GameData/welcome.json did not load: " + welcome->Error());
        }
        co_await plat::NextFrame{};
        if (GetEngine().Find(qelsample::SceneRequestObject)) {
            // The host wants a picture of the world: the launcher's UI goes (its stage camera
            // would draw the start panel over the world), the scene opens and plays a while.
            qel::AppUIMgr::Inst().DestroySelf();
            GetEngine().DontDestroyOnLoad(&Owner());
            auto scene = qelsample::OpenSampleScene(GetEngine());
            Say("the world scene is open: " + std::to_string(scene.units.size()) + " units, fog, clouds, a joystick");
            for (int f = 0; f < qelsample::SceneFrames; ++f) co_await plat::NextFrame{};
        }
        // The framework module's component on this object passes it to the host.
        if (!GetEngine().SendMessage(Owner().Name(), "Quit", "0"))
            plat::Log::Error("[game] nothing on the entry object takes \"Quit\"");
    }
};

}  // namespace
}  // namespace game

QEL_GAME_EXPORT int qel_module_init(void) {
    plat::ComponentTypes::Register("Game.Entry", [] { return std::make_unique<game::GameEntry>(); });
    game::Say("Qel.Logic ready");
    return 0;
}
