// ui: the launcher's interface: the UI manager with its view table and layers,
// the view base, the message box and the click-listener extension. May include
// the platform layer (core, engine, render, uikit), the localization library and
// (for the start panel) the SDK helper (launcher_core), version and patch libraries.
//
//   auto& ui = qel::AppUIMgr::Inst();
//   if (auto st = ui.Init(); !st) { /* the start panel did not open: st says why */ }
//   ui.ShowAppUI("MessageBox", params);         // params: see MessageBoxParams.h
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localization/LangText.h"
#include "platform/core/Result.h"
#include "platform/engine/Object.h"
#include "platform/uikit/UIPackage.h"
#include "ui/AppUIBase.h"

namespace qel {

// Opens the launcher's views by name on two layers of the UI root, fitted to the
// screen, and closes and tears them down. Bad requests are ignored; what the
// toolkit cannot do is reported to the caller.
class AppUIMgr {
public:
    static constexpr int DesignWidth = 720;
    static constexpr int DesignHeight = 1280;
    // Largest height/width ratio at which views fill the screen.
    static constexpr float MaxTallScreenRatio = 1700.0f / 720.0f;
    static constexpr const char* LayerNormalName = "InitLayerNormal";
    static constexpr const char* LayerTopName = "InitLayerTop";

    // Makes the instance of a view class; the table names the class by `typeUIView`.
    using ViewFactory = std::function<std::unique_ptr<plat::UIComponent>()>;

    struct AppUiCfg {
        std::string pkgName;
        std::string resName;
        int layer = 0;           // 1: top layer; anything else: normal layer
        std::string typeUIView;  // a registered view class (RegisterViewType)
    };

    static AppUIMgr& Inst();

    // The view classes known by name. The ui library registers its own; another
    // library registers its view with one call before Init. An unregistered class
    // opens as a plain AppUIBase.
    // Returns the factory it replaces (none when the class was unknown).
    static ViewFactory RegisterViewType(const std::string& typeUIView, ViewFactory factory);
    static const std::map<std::string, AppUiCfg>& ViewTable();

    // Fails when the start panel could not be opened (ShowAppUI's failure).
    plat::Status Init();
    // Fails, naming what is missing, when the toolkit could not add the view's package
    // or build its component, or when a message box's parameters are unusable; a
    // request the rules ignore (open already, unknown name, before Init, after
    // DestroySelf) opens nothing and succeeds.
    plat::Status ShowAppUI(const std::string& uiName, const AnyList& uiParams = {});
    // A view disposed outside the manager keeps its entry until CloseAppUI: it stays
    // open for IsOpen and ShowAppUI of its name is dropped, while GetUI, which never
    // hands out a disposed object, returns none for it.
    AppUIBase* GetUI(const std::string& uiName) const;
    bool IsOpen(const std::string& uiName) const;
    void CloseAppUI(const std::string& uiName);
    void TopAppUILayer();
    void DestroySelf();

    // Read-only views for the host and tests.
    plat::UIComponent* LayerNormal() const { return _layerNormal.Get(); }
    plat::UIComponent* LayerTop() const { return _layerTop.Get(); }
    bool NeedAdaptTallScreen() const { return _needAdaptTallScreen; }
    float MaxVisibleHeight() const { return _maxVisibleHeight; }
    bool IsDisposed() const { return _bDispose; }

private:
    AppUIMgr() = default;
    void UnloadPackage(const std::string& uiName);
    void InitScreenRatio();
    void AdaptTallScreenUI(AppUIBase* compView);
    const plat::PackageLoader& Loader();

    plat::Weak<plat::UIComponent> _layerNormal;
    plat::Weak<plat::UIComponent> _layerTop;
    // Open views in the order they were opened; none before Init and after DestroySelf.
    std::optional<std::vector<std::pair<std::string, plat::Weak<AppUIBase>>>> _dicUI;
    bool _bDispose = false;
    bool _needAdaptTallScreen = false;
    float _maxVisibleHeight = 0;
    plat::PackageLoader _loader;
};

// Registers the ui library's own view classes; called when the view table is built.
void RegisterBuiltInViewTypes(std::map<std::string, AppUIMgr::ViewFactory>& types);

}  // namespace qel
