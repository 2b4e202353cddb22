/*
 * Opens, tracks and closes the launcher's views by name. Init sizes the root, sets the
 * language-dependent switches, creates the two layers and shows the start panel. ShowAppUI goes
 * from the view table to a package, a factory and a new view, then places, registers and shows it.
 * _dicUI holds weak references in opening order, while the toolkit tree owns the views. After
 * DestroySelf the calls that show, find or close views do nothing until Init runs again.
 */
#include "ui/AppUIMgr.h"

#include <algorithm>

#include "localization/AppLanguageMgr.h"
#include "localization/UICameraRTL.h"
#include "platform/core/Log.h"
#include "platform/engine/Resources.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"

namespace qel {
namespace {
// Filled on first use, so a type registered before Init still finds the built-in ones in place and
// can replace them.
std::map<std::string, AppUIMgr::ViewFactory>& ViewTypes() {
    static std::map<std::string, AppUIMgr::ViewFactory> types = [] {
        std::map<std::string, AppUIMgr::ViewFactory> t;
        RegisterBuiltInViewTypes(t);
        return t;
    }();
    return types;
}
}  // namespace

AppUIMgr& AppUIMgr::Inst() {
    static AppUIMgr inst;
    return inst;
}

// Returns the factory it replaces, empty if there was none, so a caller can put it back later.
// Registering an empty factory makes ShowAppUI fall back to a plain AppUIBase.
AppUIMgr::ViewFactory AppUIMgr::RegisterViewType(const std::string& typeUIView, ViewFactory factory) {
    auto& slot = ViewTypes()[typeUIView];
    ViewFactory previous = std::move(slot);
    slot = std::move(factory);
    return previous;
}

const std::map<std::string, AppUIMgr::AppUiCfg>& AppUIMgr::ViewTable() {
    static const std::map<std::string, AppUiCfg> cfg = {
        {AppUIName::StartPanel, {"Start", "StartPanel", 0, "StartPanelView"}},
        {AppUIName::MessageBox, {"Start", "MessageBox", 0, "AppMessageBoxView"}},
    };
    return cfg;
}

const plat::PackageLoader& AppUIMgr::Loader() {
    if (!_loader)
        _loader = [](const std::string& name, const std::string&, plat::PackageAssetKind,
                     plat::DestroyMethod& destroyMethod) {
            // Set on each call, since the loader's answer decides how that resource goes when the
            // package is removed.
            destroyMethod = plat::DestroyMethod::Unload;
            return plat::Resources::LoadBytes(name);
        };
    return _loader;
}

plat::Status AppUIMgr::Init() {
    _dicUI.emplace();
    auto& root = plat::UIRoot::Inst();
    root.SetContentScaleFactor(DesignWidth, DesignHeight, plat::ScreenMatchMode::MatchWidth);
    root.ApplyContentScale();
    InitScreenRatio();

    // Must be set before any view is built, because text fields read the right-to-left setting
    // when they are made.
    plat::UIConfig::rightToLeft = AppLanguageMgr::Inst().IsArabic();
    if (AppLanguageMgr::Inst().CurrentLanguageID() == DefLanguageId::English)
        plat::UIConfig::ignoreLetterSpacing = true;
    if (auto* cam = UICameraRTL::Inst())
        cam->FlipX(plat::UIConfig::rightToLeft);
    else
        plat::Log::Warning("AppUIMgr.Init: no UICameraRTL in the scene; the UI camera is not mirrored. "
                           "Add UICameraRTL to the UI camera's object.");

    // Layers are plain containers without a size of their own, so they never take a
    // tap themselves. Layers from an earlier run that was not torn down go first.
    if (auto* old = _layerTop.Get()) old->Dispose();
    if (auto* old = _layerNormal.Get()) old->Dispose();
    auto* normal = plat::UIComponent::Create();
    normal->SetName(LayerNormalName);
    root.AddChild(normal);
    _layerNormal.Reset(normal);
    auto* top = plat::UIComponent::Create();
    top->SetName(LayerTopName);
    root.AddChild(top);
    _layerTop.Reset(top);

    // Cleared before the start panel is shown, because ShowAppUI returns at once while it is set.
    _bDispose = false;
    return ShowAppUI(AppUIName::StartPanel);
}

// Needs the root's size, so it runs after the content scale is applied. If the limit were 2, a
// 1000 x 2300 root would be capped at 2000, while a 1000 x 1800 root would stay as it is.
void AppUIMgr::InitScreenRatio() {
    auto& root = plat::UIRoot::Inst();
    _needAdaptTallScreen = false;
    _maxVisibleHeight = root.Height();
    if (root.Width() <= 0) return;
    if (root.Height() / root.Width() > MaxTallScreenRatio) {
        _needAdaptTallScreen = true;
        _maxVisibleHeight = root.Width() * MaxTallScreenRatio;
    }
}

void AppUIMgr::AdaptTallScreenUI(AppUIBase* compView) {
    if (!compView) return;
    if (!_needAdaptTallScreen || !(_maxVisibleHeight > 0)) {
        compView->MakeFullScreen();
        return;
    }
    compView->SetSize(plat::UIRoot::Inst().Width(), _maxVisibleHeight);
    compView->SetPosition(0, 0);
}

// An open view, an unknown name and a manager that is not running all return success without
// showing anything. Failure is returned for bad message box parameters, a package that cannot be
// added or a component that cannot be made.
plat::Status AppUIMgr::ShowAppUI(const std::string& uiName, const AnyList& uiParams) {
    if (_bDispose || !_dicUI) return {};
    if (IsOpen(uiName)) return {};  // open already: the new parameters are dropped
    auto cfgIt = ViewTable().find(uiName);
    if (cfgIt == ViewTable().end()) return {};
    const AppUiCfg& cfg = cfgIt->second;

    if (uiName == AppUIName::MessageBox) {
        std::string why;
        // Checked before anything is loaded or built, so a refused box leaves nothing behind.
        if (!ReadMessageBoxParams(uiParams, &why)) {
            std::string msg = "ShowAppUI(\"MessageBox\"): " + why + "; no box is shown. Pass MakeMessageBoxParams(text, action).";
            plat::Log::Error(msg);
            return plat::Status::Fail(msg);
        }
        if (!why.empty()) plat::Log::Error("ShowAppUI(\"MessageBox\"): " + why);
    }

    // The toolkit logs its own line; the caller learns what failed and decides.
    if (!plat::UIPackages::GetByName(cfg.pkgName) && !plat::UIPackages::AddPackage("UI/" + cfg.pkgName, Loader()))
        return plat::Status::Fail("the UI package \"" + cfg.pkgName + "\" could not be added from the resource path \"UI/" +
                                  cfg.pkgName + "\", so \"" + uiName + "\" cannot open");

    AppUIMgr::ViewFactory factory;
    if (auto t = ViewTypes().find(cfg.typeUIView); t != ViewTypes().end()) factory = t->second;
    if (!factory) factory = [] { return std::make_unique<AppUIBase>(); };
    plat::UIComponent* made = plat::UIPackages::CreateObject(cfg.pkgName, cfg.resName, factory);
    if (!made)
        return plat::Status::Fail("the UI package \"" + cfg.pkgName + "\" has no component \"" + cfg.resName +
                                  "\", so \"" + uiName + "\" cannot open");
    auto* view = dynamic_cast<AppUIBase*>(made);
    if (!view) {
        // The toolkit still owns an object without a parent, so one of the wrong type has to be
        // disposed here or it would stay kept.
        made->Dispose();
        return {};
    }

    plat::UIComponent* layer = cfg.layer == 1 ? _layerTop.Get() : _layerNormal.Get();
    if (layer) layer->AddChild(view);
    AdaptTallScreenUI(view);
    // Registered before OnShow, so that the view can already be found or closed by name from
    // inside it.
    _dicUI->emplace_back(uiName, plat::Weak<AppUIBase>(view));
    view->OnShow(uiParams);
    return {};
}

bool AppUIMgr::IsOpen(const std::string& uiName) const {
    if (_bDispose || !_dicUI) return false;
    return std::any_of(_dicUI->begin(), _dicUI->end(), [&](auto& e) { return e.first == uiName; });
}

AppUIBase* AppUIMgr::GetUI(const std::string& uiName) const {
    if (_bDispose || !_dicUI) return nullptr;
    for (auto& [name, view] : *_dicUI)
        if (name == uiName) return view.Get();
    return nullptr;
}

void AppUIMgr::CloseAppUI(const std::string& uiName) {
    if (_bDispose || !_dicUI) return;
    auto it = std::find_if(_dicUI->begin(), _dicUI->end(), [&](auto& e) { return e.first == uiName; });
    if (it == _dicUI->end()) return;
    AppUIBase* view = it->second.Get();
    // The entry goes before the view is disposed, so code that runs during disposal sees the name
    // as closed and may open it again.
    _dicUI->erase(it);
    if (view) view->Dispose();
    // The package goes with the start panel. A later ShowAppUI that needs it adds it again.
    if (uiName == AppUIName::StartPanel) UnloadPackage(AppUIName::StartPanel);
}

// Takes a view name, not a package name; the table gives the package, which is removed by its
// asset path.
void AppUIMgr::UnloadPackage(const std::string& uiName) {
    auto cfgIt = ViewTable().find(uiName);
    if (cfgIt == ViewTable().end()) return;
    if (plat::UIPackages::GetByName(cfgIt->second.pkgName))
        plat::UIPackages::RemovePackage("UI/" + cfgIt->second.pkgName);
}

// The normal layer is moved to the end first and the top layer after it, so both end above their
// siblings with the top layer last.
void AppUIMgr::TopAppUILayer() {
    if (_bDispose) return;
    for (auto* layer : {_layerNormal.Get(), _layerTop.Get()})
        if (layer && layer->Parent()) layer->Parent()->SetChildIndex(layer, layer->Parent()->NumChildren() - 1);
}

void AppUIMgr::DestroySelf() {
    // Set first, so calls to ShowAppUI or CloseAppUI made while views are being disposed do
    // nothing.
    _bDispose = true;
    if (_dicUI) {
        // The loop walks a copy because entries are erased from the real list on the way.
        auto copy = *_dicUI;
        for (auto& [name, view] : copy) {
            std::erase_if(*_dicUI, [&](auto& e) { return e.first == name; });
            if (auto* v = view.Get()) v->Dispose();
        }
        _dicUI->clear();
    }
    UnloadPackage(AppUIName::StartPanel);
    _dicUI.reset();
    // The layers go after the views and the package, and their references are cleared so that a
    // later Init starts with none.
    if (auto* top = _layerTop.Get()) top->Dispose();
    _layerTop.Reset(nullptr);
    if (auto* normal = _layerNormal.Get()) normal->Dispose();
    _layerNormal.Reset(nullptr);
}

}  // namespace qel
