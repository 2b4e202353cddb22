/*
 * Puts process-wide state back through a fixed run of static calls; it keeps no state of its own,
 * so a fixture can call it at both ends of a test.
 */
#include "support/Globals.h"

#include "launcher_core/SDKHelper.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Application.h"
#include "platform/engine/Gizmos.h"
#include "platform/engine/Gui.h"
#include "platform/engine/Input.h"
#include "platform/messaging/EventBus.h"
#include "platform/net/WebRequest.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"
#include "version/GameVerMgr.h"
#include "world/PopupBlurRenderTextureCache.h"

namespace qeltest {

void ResetGlobals() {
    Launcher::GameVerMgr::ResetInstance();
    // Null takes away whatever presenter a test installed.
    Launcher::GameVerMgr::SetMessageBoxPresenter(nullptr);
    qel::SDKHelper::CurrentSDKType = qel::TargetSDKType::None;
    qel::PopupBlurRenderTextureCache::Clear();
    plat::UIRoot::ResetAll();
    plat::UIConfig::Reset();
    plat::EventBus::ResetForTests();
    plat::AssetSystem::Destroy();
    plat::Gui::Clear();
    plat::Gizmos::Clear();
    plat::Input::Reset();
    // A factor of 1 leaves time-outs at their plain length, undoing any scale a test set.
    plat::WebRequests::SetTimeoutScale(1);
    plat::Application::Reset();
}

}  // namespace qeltest
