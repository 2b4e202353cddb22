// ads: the rewarded-video ad manager over the ad-mediation SDK of the platform
// bridge. May include the platform layer (core, engine, bridge) only.
//
//   auto* ads = engine.CreateObject("CAdvertisedManager")->AddComponent<CAdvertisedManager>();
//   ads->OnShowTip = [](int tip) { /* TIP_FAIL, TIP_LOADING or TIP_RELOAD */ };
//   ads->ShowRewardedAD(customInfo);   // after InitRewardedAdSdk; the result comes by callback
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/bridge/AdMediationSdk.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace qel {

// One rewarded-video ad unit: initialises the SDK once, keeps an ad loaded ahead of
// need, reloads after failures up to a limit, shows on request, and reports tips,
// the ad funnel, revenue and load errors through callbacks the game code installs.
class CAdvertisedManager : public plat::Component {
public:
    static constexpr int TIP_FAIL = 0;
    static constexpr int TIP_LOADING = 1;
    static constexpr int TIP_RELOAD = 2;
    // The deployment's rewarded ad unit; the game code may set its own.
    static constexpr const char* DefaultRewardedADUnitId = "3f9a0c5e7b2d4168";
    static constexpr const char* PlacementParseFailed = "广告ID解析失败";

    // The manager created last; null once it was destroyed.
    static CAdvertisedManager* instance();

    std::function<void(int)> OnShowTip;
    std::function<void(int adType, const std::string& adCpNo, int adOpt, const std::string& adSourceName)>
        OnRequestAdDataLog;
    std::function<void(double revenue, const std::string& currency, const std::string& adFormat,
                       const std::string& networkName, const std::string& adUnitId, const std::string& placement)>
        OnTrackAdRevenue;
    std::function<void(const std::string& eventName, const std::string& tag, const std::string& json)> OnCustomEvent;
    std::function<int64_t()> OnGetRoleId;

    void InitRewardedAdSdk();
    void SetRewardedADUnitId(const std::string& adUnitId);
    void InitializeRewardedAds();
    void LoadRewardedAd();
    void ShowRewardedAD(const std::string& customInfo);
    void RequestAdDataLogREWARDGET(const std::string& uuid, const std::string& networkName);
    void OpenDebugMode();

    // The placement that ShowRewardedAD passes for `customInfo`.
    static std::string PlacementOf(const std::string& customInfo);

    // Read-only views for the game code's diagnostics and tests.
    const std::string& GetRewardedADUnitId() const { return _rewardedADUnitId; }
    const std::string& GetRewardedUuid() const { return RewardedUuid; }
    int GetRetryAttempt() const { return _retryAttemptReward; }
    bool IsAdLoading() const { return _adisLoading; }
    bool HasAdInfo() const { return _rewardedAdInfo.has_value(); }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void OnRewardedAdLoadedEvent(const std::string& adUnitId, const plat::AdInfo& adInfo);
    void OnRewardedAdLoadFailedEvent(const std::string& adUnitId, const plat::AdErrorInfo& errorInfo);
    void OnRewardedAdDisplayedEvent(const std::string& adUnitId, const plat::AdInfo& adInfo);
    void OnRewardedAdClickedEvent(const std::string& adUnitId, const plat::AdInfo& adInfo);
    void OnRewardedAdRevenuePaidEvent(const std::string& adUnitId, const plat::AdInfo& adInfo);
    void OnRewardedAdHiddenEvent(const std::string& adUnitId, const plat::AdInfo& adInfo);
    void OnRewardedAdFailedToDisplayEvent(const std::string& adUnitId, const plat::AdErrorInfo& errorInfo,
                                          const plat::AdInfo& adInfo);
    void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId, const plat::AdReward& reward,
                                         const plat::AdInfo& adInfo);
    void OnRemoveAdSdkEvents();
    void RestoreAudio();
    plat::Routine DelayedReset();
    plat::Routine DelayedLoad(double seconds);
    void ShowTip(int type);
    void RequestAdDataLog(int adType, const std::string& adCpNo, int adOpt, const std::string& adSourceName);
    void Log(const std::string& str);

    std::string _rewardedADUnitId = DefaultRewardedADUnitId;
    std::string RewardedUuid;
    bool _isInitAdSdk = false;
    int32_t _retryAttemptReward = 0;
    bool _adisLoading = false;
    std::optional<plat::AdInfo> _rewardedAdInfo;
};

}  // namespace qel
