/*
 * Turns patch messages from the event bus into step texts, a download line and bar, and retry
 * boxes whose confirm actions send a user event back. OnShow has to come first: it looks up the
 * child controls, creates the background wrapper and only then subscribes. A control missing from
 * the layout leaves its pointer null, so handlers test it before use. From the StartGame step on,
 * OnUpdate drives the bar toward targetProgress frame by frame and calls onLoadDone near the end.
 * Dispose undoes all this and runs the owner's hook last.
 */
#include "ui/StartPanelView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "launcher_core/SDKHelper.h"
#include "localization/AppLanguageMgr.h"
#include "patch/events/PatchEventDefine.h"
#include "patch/events/UserEventDefine.h"
#include "platform/assets/AssetObjects.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/uikit/UIPackage.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"
#include "version/GameVerMgr.h"

namespace qel {
namespace {
using P = PatchEventDefine;
using U = UserEventDefine;

// Counts above 2^24 are rounded to float precision first; the factor is a power of two, so the
// scaling adds no further error.
float Megabytes(int64_t bytes) { return float(bytes) * (1.0f / 1048576.0f); }

std::string F1(float v) {
    // printf follows the process's numeric locale, as the device's would.
    char buf[64];
    // The largest finite float prints 39 digits, a point and one decimal, so 64 bytes are enough.
    std::snprintf(buf, sizeof buf, "%.1f", double(v));
    return buf;
}

// Gives the localization key of a step, or null for a value outside the enum, which makes the
// message handler ignore the message.
const char* StepKey(DefPatchStep step) {
    switch (step) {
        case DefPatchStep::InitPackage: return "StepInitPackage";
        case DefPatchStep::RequestPackageVersion: return "StepRequestPackageVersion";
        case DefPatchStep::UpdatePackageManifest: return "StepUpdatePackageManifest";
        case DefPatchStep::CreateDownloader: return "StepCreateDownloader";
        case DefPatchStep::DownloadPackageFiles: return "StepDownloadPackageFiles";
        case DefPatchStep::DownloadPackageOver: return "StepDownloadPackageOver";
        case DefPatchStep::ClearCacheBundle: return "StepClearCacheBundle";
        case DefPatchStep::StartGame: return "StepStartGame";
    }
    return nullptr;
}
}  // namespace

StartPanelView::StartPanelView() {
    // These actions capture nothing, so a box that outlives the panel can still run its copy. Each
    // one only sends a message; the retry itself is up to whoever listens.
    _tryInitialize = [] { U::UserTryInitialize::SendEventMessage(); };
    _beginDownload = [] { U::UserBeginDownloadWebFiles::SendEventMessage(); };
    _tryRequestVersion = [] { U::UserTryRequestPackageVersion::SendEventMessage(); };
    _tryUpdateManifest = [] { U::UserTryUpdatePackageManifest::SendEventMessage(); };
    _tryDownload = [] { U::UserTryDownloadWebFiles::SendEventMessage(); };
}

std::string StartPanelView::MegabyteText(int64_t bytes) { return F1(Megabytes(bytes)); }

void StartPanelView::OnShow(const AnyList&) {
    if (auto* g = GetChild("graphBgAni")) _graphBgAni = g->AsGraph();
    // Must exist before ShowBgAni, which hands its object to the wrapper without a null test.
    _wrapperBgAni = std::make_shared<plat::NativeObjectWrapper>();
    if (_graphBgAni) _graphBgAni->SetNativeObject(_wrapperBgAni);
    ShowBgAni();

    if (auto* b = GetChild("btnCheckNet"); b && b->AsButton()) b->AsButton()->onClick().Set([this] { OnCheckNet(); });
    if (auto* b = GetChild("btnCustomer"); b && b->AsButton()) b->AsButton()->onClick().Set([this] { OnCustomer(); });

    if (auto* p = GetChild("progEnter")) _progressEnter = p->AsProgress();
    // The bar works in fractions from 0 to 1, for the download share as well as for the loading
    // progress.
    if (_progressEnter) _progressEnter->SetMax(1);
    if (auto* t = GetChild("txtTips")) _txtTips = t->AsTextField();
    if (auto* t = GetChild("txtProgressValue")) _txtProgressValue = t->AsTextField();

    RegisterPatchEvents();
    SetLogo();

    if (plat::Settings::GetString("ZEV_TEST_MARK", "0") == "1")
        if (auto* mark = GetChild("imgMark")) mark->SetVisible(true);
}

void StartPanelView::ShowBgAni() {
    std::optional<plat::Json> desc;
    if (plat::Resources::Exists(LoadingPrefabPath))
        if (auto text = plat::Resources::LoadText(LoadingPrefabPath)) desc = plat::ParseJson(*text);
    // An absent, unreadable or non-object description ends here; the panel then runs without a
    // background object.
    if (!desc || !desc->is_object()) {
        plat::Log::Error("Load loading prefab failed, path:Loading/Prefab/loading");
        return;
    }
    auto made = plat::SceneObjectAsset("loading", *desc).Instantiate();
    if (!made) {
        plat::Log::Error("Load loading prefab failed, path:Loading/Prefab/loading");
        plat::Log::Error(made.error());
        return;
    }
    plat::SceneObject* go = *made;
    go->GetTransform().localScale = {100, 100, 100};
    go->GetTransform().localPosition = {0, 0, -10};
    _goBgAni.Reset(go);
    _wrapperBgAni->SetWrapTarget(go);
}

void StartPanelView::OnCheckNet() {
    if (SDKHelper::CurrentSDKType == TargetSDKType::None) return;
    auto logic = plat::JavaClass::Open(SDKHelper::LogicClass);
    // A failed Open is turned into a failed status, so one warning covers both a missing class and
    // a failed call.
    plat::Status st = logic ? logic->CallStatic("ShowNetCheckView", {"0", "0"}) : plat::Status::Fail(logic.error());
    if (!st) plat::Log::Warning("the platform SDK's network check could not be shown: " + st.error());
}

void StartPanelView::OnCustomer() {
    const char* key = Launcher::GameVerMgr::Inst().IsLite() ? KeyCustomerPageUrlLite : KeyCustomerPageUrl;
    std::string url;
    // The address stays empty when the config is missing, malformed, lacks the key or holds a
    // non-text value; all these cases end in the same warning.
    if (auto text = plat::Resources::LoadText("appConfig"))
        if (auto cfg = plat::ParseJson(*text); cfg && cfg->is_object() && cfg->contains(key) && (*cfg)[key].is_string())
            url = (*cfg)[key].get<std::string>();
    if (url.empty()) {
        plat::Log::Warning(plat::Format("no customer-service page is configured: add \"{0}\" to appConfig", key));
        return;
    }
    plat::Application::OpenURL(url);
}

void StartPanelView::RegisterPatchEvents() {
    // One listener serves all message types and OnHandleEventMessage sorts them by type, so a new
    // message needs a line here and a branch there. It captures this, which is why Dispose has to
    // remove the listeners.
    auto listener = [this](const std::shared_ptr<plat::EventMessage>& m) { OnHandleEventMessage(m); };
    _eventGroup.AddListener<P::InitializeFailed>(listener);
    _eventGroup.AddListener<P::PatchStepsChange>(listener);
    _eventGroup.AddListener<P::FoundUpdateFiles>(listener);
    _eventGroup.AddListener<P::DownloadUpdate>(listener);
    _eventGroup.AddListener<P::PackageVersionRequestFailed>(listener);
    _eventGroup.AddListener<P::PackageManifestUpdateFailed>(listener);
    _eventGroup.AddListener<P::WebFileDownloadFailed>(listener);
    _eventGroup.AddListener<P::DownloadFileBegin>(listener);
}

void StartPanelView::SetLogo() {
    auto* logo = GetChild("imgLogo");
    if (!logo || !logo->AsLoader()) return;
    logo->AsLoader()->SetURL(plat::UIPackages::GetItemURL("Start", AppLanguageMgr::Inst().GetCurrentLanguageLogoName()));
}

void StartPanelView::ShowBox(const std::string& text, const std::function<void()>& action) {
    auto shown = AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams(text, action));
    // A request that ShowAppUI ignores, such as one for a box already open, counts as success and
    // logs nothing.
    if (!shown) plat::Log::Error("StartPanelView: the box \"" + text + "\" could not open: " + shown.error());
}

void StartPanelView::OnHandleEventMessage(const std::shared_ptr<plat::EventMessage>& message) {
    plat::EventMessage* m = message.get();
    if (!m) return;
    auto& lang = AppLanguageMgr::Inst();
    if (dynamic_cast<P::InitializeFailed*>(m)) {
        ShowBox(lang.Lang("Reconnect"), _tryInitialize);
    } else if (auto* steps = dynamic_cast<P::PatchStepsChange*>(m)) {
        const char* key = StepKey(steps->PatchStep);
        if (!key) return;
        if (_txtTips) _txtTips->SetText(lang.Lang(key));
        // The bar still holds the download share, so it restarts at 0 with a first target of 10
        // percent. Setting isLoadingGame lets OnUpdate take over; the game code raises
        // targetProgress from there.
        if (steps->PatchStep == DefPatchStep::StartGame) {
            ShowVersion();
            targetProgress = 0.1f;
            if (_progressEnter) _progressEnter->SetValue(0);
            isLoadingGame = true;
        }
    } else if (auto* found = dynamic_cast<P::FoundUpdateFiles*>(m)) {
        // The lower bound keeps a tiny update from reading as 0.0MB: 20000 bytes are about 0.02 MB
        // and show as 0.1MB.
        float mb = std::clamp(Megabytes(found->TotalSizeBytes), 0.1f, FLT_MAX);
        ShowBox(lang.Lang("NewDownloadTips", {found->TotalCount, F1(mb) + "MB"}), _beginDownload);
    } else if (auto* update = dynamic_cast<P::DownloadUpdate*>(m)) {
        if (_txtProgressValue)
            _txtProgressValue->SetText(plat::Format("{0}/{1}[{2}MB/{3}MB]", update->CurrentDownloadCount,
                                                    update->TotalDownloadCount,
                                                    MegabyteText(update->CurrentDownloadSizeBytes),
                                                    MegabyteText(update->TotalDownloadSizeBytes)));
        // A total of 0 would divide by zero, so the bar then keeps its last value.
        if (update->TotalDownloadSizeBytes != 0 && _progressEnter)
            _progressEnter->SetValue(float(update->CurrentDownloadSizeBytes) / float(update->TotalDownloadSizeBytes));
    } else if (dynamic_cast<P::PackageVersionRequestFailed*>(m)) {
        ShowBox(lang.Lang("FailedPackageVersionRequest"), _tryRequestVersion);
    } else if (dynamic_cast<P::PackageManifestUpdateFailed*>(m)) {
        ShowBox(lang.Lang("FailedPackageManifestUpdate"), _tryUpdateManifest);
    } else if (auto* failed = dynamic_cast<P::WebFileDownloadFailed*>(m)) {
        ShowBox(lang.Lang("FailedDownloadFile", {failed->FileName}), _tryDownload);
    }
    // DownloadFileBegin and anything else: nothing.
}

void StartPanelView::OnUpdate() {
    AppUIBase::OnUpdate();
    if (!isLoadingGame || !bRunUpdate || !_progressEnter) return;
    float a;
    // Easing alone would approach the target without quite arriving, so a target this high jumps
    // straight to the end value.
    if (targetProgress >= 0.999f) {
        a = 0.999f;
    } else {
        float v = float(_progressEnter->Value());
        // Limiting the step to 1 keeps a long frame from overshooting. From 0.2 toward 0.6 with a
        // frame of 0.05 s the bar moves to 0.2 + 0.4 * 0.05 = 0.22.
        float t = std::clamp(float(plat::Time::deltaTime()), 0.0f, 1.0f);
        a = v + (targetProgress - v) * t;
    }
    _progressEnter->SetValue(a);
    if (_txtProgressValue) {
        float pct = a * 100.0f;
        // Rounded to a whole number, so the final 0.999 reads as 100%.
        _txtProgressValue->SetText(std::to_string(long(std::nearbyint(pct))) + "%");
    }
    if (a >= 0.99f) {
        // Cleared before the callback, so later frames do not report again and a value the
        // callback sets is not overwritten.
        bRunUpdate = false;
        if (onLoadDone) onLoadDone();
    }
}

void StartPanelView::ShowVersion() {
    auto* child = GetChild("txtVersion");
    if (!child || !child->AsTextField()) return;
    auto& ver = Launcher::GameVerMgr::Inst();
    // The tag is empty until a version entry with an entrance URL has been matched, so the last
    // brackets may be empty.
    std::string serverTag = ver.GetCurServerTag();
    child->AsTextField()->SetText("app:" + ver.AppVer() + " res:" + ver.ResVer + "[" + ver.AppTag() + "][" + serverTag +
                                  "]");
}

void StartPanelView::OnStartLoadingGame(plat::SceneObject* goLoad) {
    if (!goLoad) return;
    // Dispose later destroys the new object through this same handle; a null argument has already
    // left the current background in place.
    _goBgAni.Reset(goLoad);
    if (_wrapperBgAni) _wrapperBgAni->SetWrapTarget(goLoad);
}

void StartPanelView::Dispose() {
    // The wrapper lets go of the object before it is destroyed further down.
    if (_wrapperBgAni) _wrapperBgAni->SetWrapTarget(nullptr);
    AppUIBase::Dispose();
    _eventGroup.RemoveAllListeners();
    // The weak handle gives null when the object was already destroyed elsewhere.
    if (auto* go = _goBgAni.Get()) {
        if (auto* e = plat::Engine::Current()) e->Destroy(go);
    }
    _goBgAni.Reset(nullptr);
    if (onDisposeSelf) {
        // Run from a copy: the hook may reassign itself while it runs.
        auto cb = onDisposeSelf;
        cb();
        // Clears also a hook that was installed during the call, so a second Dispose runs none.
        onDisposeSelf = nullptr;
    }
}

}  // namespace qel
