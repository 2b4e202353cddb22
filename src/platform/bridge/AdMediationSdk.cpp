/*
 * Holds the process's current ad SDK in one function-local shared pointer and serves a do-nothing
 * object while that pointer is null. Scopes replace the pointer and put the former one back, so
 * nested scopes should end in the reverse order of their creation. Nothing here locks, so install
 * and remove on the thread that uses the SDK.
 */
#include "platform/bridge/AdMediationSdk.h"

#include "platform/core/Log.h"

namespace plat {
namespace {
class UnavailableAdSdk : public AdMediationSdk {
public:
    void InitializeSdk() override { Log::Info("ad-mediation SDK unavailable on this platform: no ads"); }
    void SetUserId(const std::string&) override {}
    void LoadRewardedAd(const std::string&) override {}
    bool IsRewardedAdReady(const std::string&) override { return false; }
    void ShowRewardedAd(const std::string&, const std::string&, const std::string&) override {}
    void ShowMediationDebugger() override {}
};

std::shared_ptr<AdMediationSdk>& Current() {
    static std::shared_ptr<AdMediationSdk> s;
    return s;
}
AdMediationSdk& Fallback() {
    static UnavailableAdSdk s;
    return s;
}
}  // namespace

const char* AdErrorCodeName(AdErrorCode c) {
    switch (c) {
        case AdErrorCode::Unspecified: return "Unspecified";
        case AdErrorCode::NoFill: return "NoFill";
        case AdErrorCode::NetworkError: return "NetworkError";
        case AdErrorCode::NetworkTimeout: return "NetworkTimeout";
        case AdErrorCode::NoNetwork: return "NoNetwork";
        case AdErrorCode::AdNotReady: return "AdNotReady";
        case AdErrorCode::InvalidAdUnit: return "InvalidAdUnit";
    }
    return "Unspecified";
}

AdMediationSdk& AdMediation::Sdk() { return Current() ? *Current() : Fallback(); }
bool AdMediation::Installed() { return Current() != nullptr; }

// A null `sdk` hides whatever was installed: Sdk() then gives the fallback until the scope ends.
AdMediation::Scope::Scope(std::shared_ptr<AdMediationSdk> sdk) : _sdk(std::move(sdk)), _previous(Current()) {
    Current() = _sdk;
}
AdMediation::Scope::~Scope() {
    // Restores only while this scope's own SDK is current, so one installed later is not
    // displaced.
    if (Current() == _sdk) Current() = _previous;
}

}  // namespace plat
