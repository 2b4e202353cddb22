#include "launcher/VersionBoxes.h"

#include "localization/AppLanguageMgr.h"
#include "platform/core/Log.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"
#include "version/GameVerMgr.h"

namespace Launcher {

void InstallVersionMessageBoxes() {
    GameVerMgr::SetMessageBoxPresenter([](const std::string& key, std::function<void()> confirm, bool keepOpen) {
        std::string text = qel::AppLanguageMgr::Inst().Lang(key);
        // The keep-open flag is passed only when set, as the boxes that close on confirm are built.
        auto shown = qel::AppUIMgr::Inst().ShowAppUI(
            qel::AppUIName::MessageBox, keepOpen ? qel::MakeMessageBoxParams(std::move(text), std::move(confirm), true)
                                                 : qel::MakeMessageBoxParams(std::move(text), std::move(confirm)));
        if (!shown) plat::Log::Error("the version check's box \"" + key + "\" could not open: " + shown.error());
    });
}

}  // namespace Launcher
