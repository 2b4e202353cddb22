/*
 * Keeps a rewarded ad loaded ahead of need and moves it through load, show and reload by the SDK's
 * events. InitRewardedAdSdk starts the SDK, whose initialized event subscribes the handlers and
 * then asks for the first ad. A loaded ad waits for ShowRewardedAD; once it is hidden or fails to
 * display, the next load begins, and a failed load is tried again after a second until the retry
 * limit. The loading flag, ad info, uuid and retry count carry the state between these steps, and
 * LoadRewardedAd resets all but the count on entry.
 */
#include "ads/CAdvertisedManager.h"

#include <cctype>
#include <climits>
#include <random>

#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/engine/Application.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"

using plat::TryParseInt32;

namespace qel {
namespace {
plat::Weak<CAdvertisedManager> g_instance;


std::string NewGuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    // The low 16 bits of a print as the third group, so its first digit becomes 4: 0xABCD turns
    // into 0x4BCD.
    a = (a & ~0xF000ULL) | 0x4000ULL;                           // version 4
    // The top two bits of b become 10, so the fourth group starts with 8, 9, a or b.
    b = (b & ~(0xC000000000000000ULL)) | 0x8000000000000000ULL;  // variant
    // 32 hex digits, 4 hyphens and the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return out;
}

bool Online() { return plat::Application::internetReachability() != plat::NetworkReachability::NotReachable; }

// Handlers hold the manager weakly: an SDK that outlives it never calls into a dead one.
template <class... A>
std::function<void(const A&...)> Bind(CAdvertisedManager* self, void (CAdvertisedManager::*fn)(const A&...)) {
    plat::Weak<CAdvertisedManager> weak(self);
    return [weak, fn](const A&... a) {
        if (auto* m = weak.Get()) (m->*fn)(a...);
    };
}
}  // namespace

CAdvertisedManager* CAdvertisedManager::instance() { return g_instance.Get(); }

void CAdvertisedManager::Awake() {
    // The old manager goes at the end of the frame; its destruction then unsubscribes it.
    if (auto* old = g_instance.Get(); old && old != this) GetEngine().DestroyAtEndOfFrame(&old->Owner());
    // instance() gives the new manager from here on, though the old one lives until the frame
    // ends.
    g_instance.Reset(this);
}

void CAdvertisedManager::Start() { _retryAttemptReward = 0; }

void CAdvertisedManager::OnDestroy() { OnRemoveAdSdkEvents(); }

void CAdvertisedManager::InitRewardedAdSdk() {
    if (_isInitAdSdk) return;
    // Set before the SDK starts, so a repeated call can neither subscribe nor initialise twice.
    _isInitAdSdk = true;
    auto& sdk = plat::AdMediation::Sdk();
    plat::Weak<CAdvertisedManager> weak(this);
    // Subscribed ahead of InitializeSdk, so the event is caught even if it is raised inside that
    // call. The ad handlers in turn are in place before the first load can report its result.
    sdk.OnSdkInitializedEvent.Subscribe(this, [weak](const plat::AdSdkConfiguration&) {
        if (auto* m = weak.Get()) {
            m->InitializeRewardedAds();
            m->LoadRewardedAd();
        }
    });
    sdk.InitializeSdk();
}

// An empty id keeps the current one. A new id starts no load; it is used from the next load or
// show call on.
void CAdvertisedManager::SetRewardedADUnitId(const std::string& adUnitId) {
    if (adUnitId.empty()) return;
    _rewardedADUnitId = adUnitId;
}

// Each subscription is keyed by this, the key OnRemoveAdSdkEvents uses to drop it. An event added
// here needs its counterpart there.
void CAdvertisedManager::InitializeRewardedAds() {
    auto& sdk = plat::AdMediation::Sdk();
    sdk.OnAdLoadedEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdLoadedEvent));
    sdk.OnAdLoadFailedEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdLoadFailedEvent));
    sdk.OnAdDisplayedEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdDisplayedEvent));
    sdk.OnAdClickedEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdClickedEvent));
    sdk.OnAdRevenuePaidEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdRevenuePaidEvent));
    sdk.OnAdHiddenEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdHiddenEvent));
    sdk.OnAdDisplayFailedEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdFailedToDisplayEvent));
    sdk.OnAdReceivedRewardEvent.Subscribe(this, Bind(this, &CAdvertisedManager::OnRewardedAdReceivedRewardEvent));
}

void CAdvertisedManager::OnRemoveAdSdkEvents() {
    auto& sdk = plat::AdMediation::Sdk();
    sdk.OnAdLoadedEvent.Unsubscribe(this);
    sdk.OnAdLoadFailedEvent.Unsubscribe(this);
    sdk.OnAdDisplayedEvent.Unsubscribe(this);
    sdk.OnAdClickedEvent.Unsubscribe(this);
    sdk.OnAdRevenuePaidEvent.Unsubscribe(this);
    sdk.OnAdHiddenEvent.Unsubscribe(this);
    sdk.OnAdDisplayFailedEvent.Unsubscribe(this);
    sdk.OnAdReceivedRewardEvent.Unsubscribe(this);
}

// Clears the previous ad's state first, so the early returns leave no stale info behind. Offline
// it stops there and schedules no retry; a later call has to start the load.
void CAdvertisedManager::LoadRewardedAd() {
    _adisLoading = false;
    _rewardedAdInfo.reset();
    RewardedUuid = "unknown";
    if (!Online()) return;
    // Four failures in a row raise the count from 0 to 4, each followed by a delayed load. The
    // load after the fourth shows the tip instead of asking the SDK, and zeroes the count so that
    // the next call starts afresh.
    if (_retryAttemptReward >= 4) {
        ShowTip(TIP_FAIL);
        _retryAttemptReward = 0;
        return;
    }
    // Set before the SDK call, so a handler run inside it could still clear the flag.
    _adisLoading = true;
    auto& sdk = plat::AdMediation::Sdk();
    if (OnGetRoleId) sdk.SetUserId(std::to_string(OnGetRoleId()));
    sdk.LoadRewardedAd(_rewardedADUnitId);
    // The uuid is still "unknown" here; a real one is made only when the ad has loaded.
    RequestAdDataLog(1, RewardedUuid, 1, "UnKnown");
}

// Reads the text before the first underscore as an integer: "12_abc" gives "12". Without an
// underscore the whole string is tried, and text that is no number gives PlacementParseFailed.
std::string CAdvertisedManager::PlacementOf(const std::string& customInfo) {
    std::string first = customInfo.substr(0, customInfo.find('_'));
    int32_t v = 0;
    return TryParseInt32(first, v) ? std::to_string(v) : std::string(PlacementParseFailed);
}

void CAdvertisedManager::ShowRewardedAD(const std::string& customInfo) {
    std::string placement = PlacementOf(customInfo);
    if (!Online()) return;
    // Reported before the readiness check, so it counts requests to show, not ads shown. While a
    // load runs the info is empty and nothing is reported.
    if (_rewardedAdInfo) RequestAdDataLog(1, RewardedUuid, 3, _rewardedAdInfo->networkName);
    if (_adisLoading) {
        ShowTip(TIP_LOADING);
        return;
    }
    auto& sdk = plat::AdMediation::Sdk();
    if (sdk.IsRewardedAdReady(_rewardedADUnitId)) {
        sdk.ShowRewardedAd(_rewardedADUnitId, placement, customInfo);
        return;
    }
    // Neither loading nor ready: this request shows no ad, and the player has to ask again once
    // the new load is done.
    ShowTip(TIP_RELOAD);
    LoadRewardedAd();
}

void CAdvertisedManager::OnRewardedAdLoadedEvent(const std::string&, const plat::AdInfo& adInfo) {
    _adisLoading = false;
    _rewardedAdInfo = adInfo;
    // This uuid ties together the later reports on the same ad, until the next load resets it.
    RewardedUuid = NewGuid();
    RequestAdDataLog(1, RewardedUuid, 2, adInfo.networkName);
    // A success ends the run of failures, so the limit counts consecutive ones only.
    _retryAttemptReward = 0;
}

void CAdvertisedManager::OnRewardedAdLoadFailedEvent(const std::string&, const plat::AdErrorInfo& errorInfo) {
    _adisLoading = false;
    plat::Json payload = plat::Json::object();
    payload["errorCode"] = plat::AdErrorCodeName(errorInfo.code);
    payload["errorMsg"] = errorInfo.message;
    // A message that is not valid UTF-8 must not stop the report: bad bytes become U+FFFD.
    std::string text = payload.dump(-1, ' ', false, plat::Json::error_handler_t::replace);
    if (OnCustomEvent) OnCustomEvent("ad_error", "QW", text);
    // Raised before the delayed load, which compares the count with the limit.
    _retryAttemptReward += 1;
    StartRoutine(DelayedLoad(1.0));
}

void CAdvertisedManager::OnRewardedAdDisplayedEvent(const std::string&, const plat::AdInfo& adInfo) {
    RequestAdDataLog(1, RewardedUuid, 4, adInfo.networkName);
}

void CAdvertisedManager::OnRewardedAdClickedEvent(const std::string&, const plat::AdInfo&) {}

void CAdvertisedManager::OnRewardedAdRevenuePaidEvent(const std::string&, const plat::AdInfo& adInfo) {
    if (OnTrackAdRevenue)
        OnTrackAdRevenue(adInfo.revenue, "USD", adInfo.adFormat, adInfo.networkName, adInfo.adUnitIdentifier,
                         adInfo.placement);
}

void CAdvertisedManager::OnRewardedAdHiddenEvent(const std::string&, const plat::AdInfo&) {
    RestoreAudio();
    // Until the delayed load runs, the uuid stays, so a reward event arriving within that half
    // second is still reported under this ad.
    StartRoutine(DelayedReset());
}

void CAdvertisedManager::OnRewardedAdFailedToDisplayEvent(const std::string&, const plat::AdErrorInfo&,
                                                          const plat::AdInfo&) {
    // Reloads at once and leaves the retry count alone, since only failed loads count towards the
    // limit.
    LoadRewardedAd();
}

void CAdvertisedManager::OnRewardedAdReceivedRewardEvent(const std::string&, const plat::AdReward&,
                                                         const plat::AdInfo& adInfo) {
    RequestAdDataLog(1, RewardedUuid, 5, adInfo.networkName);
}

void CAdvertisedManager::RestoreAudio() {
    plat::AudioListener::SetPause(false);
    auto config = plat::AudioSettings::GetConfiguration();
    // Only the sample rate is changed; the other settings go back as they were read.
    config.sampleRate = 44100;
    plat::AudioSettings::Reset(config);
}

plat::Routine CAdvertisedManager::DelayedReset() {
    co_await plat::WaitForSeconds{0.5};
    LoadRewardedAd();
}

plat::Routine CAdvertisedManager::DelayedLoad(double seconds) {
    co_await plat::WaitForSeconds{seconds};
    LoadRewardedAd();
}

// Takes the uuid from the caller, because RewardedUuid may by then have been reset by the next
// load.
void CAdvertisedManager::RequestAdDataLogREWARDGET(const std::string& uuid, const std::string& networkName) {
    RequestAdDataLog(1, uuid, 6, networkName);
}

void CAdvertisedManager::OpenDebugMode() { plat::AdMediation::Sdk().ShowMediationDebugger(); }

void CAdvertisedManager::ShowTip(int type) {
    if (OnShowTip) OnShowTip(type);
}

// adOpt is the step in the ad's life: 1 load requested, 2 loaded, 3 show requested, 4 displayed, 5
// reward received, 6 sent by RequestAdDataLogREWARDGET. adType is 1 in every call here.
void CAdvertisedManager::RequestAdDataLog(int adType, const std::string& adCpNo, int adOpt,
                                          const std::string& adSourceName) {
    if (OnRequestAdDataLog) OnRequestAdDataLog(adType, adCpNo, adOpt, adSourceName);
}

void CAdvertisedManager::Log(const std::string& str) { plat::Log::Info(str); }

}  // namespace qel
