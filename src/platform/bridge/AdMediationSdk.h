#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// What the SDK tells about a loaded or shown ad.
struct AdInfo {
    std::string adUnitIdentifier;
    std::string adFormat = "REWARDED";
    std::string networkName;
    std::string placement;
    double revenue = 0;  // US dollars
};

enum class AdErrorCode { Unspecified, NoFill, NetworkError, NetworkTimeout, NoNetwork, AdNotReady, InvalidAdUnit };
// The code's name as the SDK spells it ("NoFill").
const char* AdErrorCodeName(AdErrorCode c);

struct AdErrorInfo {
    AdErrorCode code = AdErrorCode::Unspecified;
    std::string message;
};

struct AdReward {
    std::string label;
    int amount = 0;
};

struct AdSdkConfiguration {
    bool consentRequired = false;
};

// An SDK event: subscriptions keyed by their subscriber, a key may be subscribed
// more than once (each subscription is called), Unsubscribe removes the last one
// of the key. Raised on the main thread only.
template <class... A>
class AdEvent {
public:
    using Fn = std::function<void(const A&...)>;
    void Subscribe(const void* key, Fn fn) { _subs.push_back({key, std::move(fn)}); }
    void Unsubscribe(const void* key) {
        for (auto it = _subs.rbegin(); it != _subs.rend(); ++it)
            if (it->key == key) {
                _subs.erase(std::next(it).base());
                return;
            }
    }
    size_t Count() const { return _subs.size(); }
    void Raise(const A&... a) const {
        auto copy = _subs;  // handlers may subscribe or unsubscribe
        for (auto& s : copy) s.fn(a...);
    }

private:
    struct Sub {
        const void* key;
        Fn fn;
    };
    std::vector<Sub> _subs;
};

// The ad-mediation SDK as the ads manager uses it. Its events reach subscribers on
// the main thread only; an SDK that learns of them on other threads queues them first.
class AdMediationSdk {
public:
    virtual ~AdMediationSdk() = default;

    virtual void InitializeSdk() = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void LoadRewardedAd(const std::string& adUnitId) = 0;
    virtual bool IsRewardedAdReady(const std::string& adUnitId) = 0;
    virtual void ShowRewardedAd(const std::string& adUnitId, const std::string& placement,
                                const std::string& customData) = 0;
    virtual void ShowMediationDebugger() = 0;

    AdEvent<AdSdkConfiguration> OnSdkInitializedEvent;
    AdEvent<std::string, AdInfo> OnAdLoadedEvent;
    AdEvent<std::string, AdErrorInfo> OnAdLoadFailedEvent;
    AdEvent<std::string, AdInfo> OnAdDisplayedEvent;
    AdEvent<std::string, AdInfo> OnAdClickedEvent;
    AdEvent<std::string, AdInfo> OnAdRevenuePaidEvent;
    AdEvent<std::string, AdInfo> OnAdHiddenEvent;
    AdEvent<std::string, AdErrorInfo, AdInfo> OnAdDisplayFailedEvent;
    AdEvent<std::string, AdReward, AdInfo> OnAdReceivedRewardEvent;
};

// The process's SDK. Without an installed one it is an SDK that never becomes
// ready and never has an ad (a desktop without the simulator).
class AdMediation {
public:
    static AdMediationSdk& Sdk();
    static bool Installed();
    // Installs `sdk` for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<AdMediationSdk> sdk);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<AdMediationSdk> _sdk;
        std::shared_ptr<AdMediationSdk> _previous;
    };
};

}  // namespace plat
