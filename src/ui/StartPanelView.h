#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Object.h"
#include "platform/messaging/EventBus.h"
#include "platform/uikit/UIObject.h"
#include "ui/AppUIBase.h"

namespace qel {

// The patch-progress screen: step texts, the download line and bar, the version
// line, logo and test mark, the retry boxes of the patch messages, and after the
// last step a loading animation that the game code drives.
class StartPanelView : public AppUIBase {
public:
    // The game's social pages, read from the built-in "appConfig".
    static constexpr const char* KeyCustomerPageUrl = "customerPageUrl";
    static constexpr const char* KeyCustomerPageUrlLite = "customerPageUrlLite";
    static constexpr const char* LoadingPrefabPath = "Loading/Prefab/loading";

    StartPanelView();

    void Dispose() override;
    void OnUpdate() override;
    void OnShow(const AnyList& uiParams) override;

    // "app:<AppVer> res:<ResVer>[<AppTag>][<server tag>]" in "txtVersion".
    void ShowVersion();
    // Shows `goLoad` in place of the background object; the panel owns it from then on.
    void OnStartLoadingGame(plat::SceneObject* goLoad);

    bool isLoadingGame = false;
    float targetProgress = 0;
    std::function<void()> onLoadDone;
    bool bRunUpdate = true;
    std::function<void()> onDisposeSelf;

    // "1.5" for 3 x 2^19 bytes: single precision, one digit after the point.
    static std::string MegabyteText(int64_t bytes);

    // Read-only views for the host and tests.
    plat::SceneObject* BackgroundObject() const { return _goBgAni.Get(); }
    const std::shared_ptr<plat::NativeObjectWrapper>& BackgroundWrapper() const { return _wrapperBgAni; }

private:
    void RegisterPatchEvents();
    void OnHandleEventMessage(const std::shared_ptr<plat::EventMessage>& message);
    void SetLogo();
    void ShowBgAni();
    void OnCheckNet();
    void OnCustomer();
    void ShowBox(const std::string& text, const std::function<void()>& action);

    plat::UIProgressBar* _progressEnter = nullptr;
    plat::UITextField* _txtTips = nullptr;
    plat::UITextField* _txtProgressValue = nullptr;
    plat::UIGraph* _graphBgAni = nullptr;
    std::shared_ptr<plat::NativeObjectWrapper> _wrapperBgAni;
    plat::Weak<plat::SceneObject> _goBgAni;
    plat::EventListenerGroup _eventGroup;

    // The five confirm actions, made once.
    std::function<void()> _tryInitialize, _beginDownload, _tryRequestVersion, _tryUpdateManifest, _tryDownload;
};

}  // namespace qel
