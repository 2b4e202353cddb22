// launcher_core (qel_launcher_core): the launcher's meeting point with the platform SDK
// (SDKHelper), the SDK type, the log wrapper (AppLoger) and the constants (DefLauncher).
// The version check, the patch, the languages and the UI all read it, so it sits below
// them: it may include the platform layer and the ads manager, nothing of the system above.
//
//   SDKHelper::CurrentSDKType = TargetSDKType::Google; // before start-up, on a mobile build
//   SDKHelper::InitSDKHelper();                        // creates the "SDKHelper" object
//   SDKHelper::Instance()->GetGameDomains();           // the answer goes to the domains receiver
#pragma once
#include <functional>
#include <string>

#include "launcher_core/TargetSDKType.h"
#include "platform/engine/Object.h"

namespace qel {

// Receives the SDK's answers about the game's domains. The version library links
// this one, so it installs its handlers here rather than being called by name.
struct SDKDomainsReceiver {
    std::function<void(const std::string& jsonDomains)> onSucceed;
    std::function<void()> onFailed;
};

// The launcher's meeting point with the platform SDK; lives on the object
// "SDKHelper", the name under which the SDK sends its answers.
class SDKHelper : public plat::Component {
public:
    static constexpr const char* ObjectName = "SDKHelper";
    static constexpr const char* ConfigClass = "zuvSDKBridge.QELSDKConfig";
    static constexpr const char* LogicClass = "zuvSDKBridge.ZuvGameSDKBridgeLogic";

    // The component on "SDKHelper" (null before InitSDKHelper or once its object is gone).
    static SDKHelper* Instance();
    static TargetSDKType CurrentSDKType;

    static void InitSDKHelper();
    static TargetSDKType GetCurrentSDKType() { return CurrentSDKType; }
    static bool IsUseTamoSDK() { return CurrentSDKType != TargetSDKType::None; }
    static bool IsUseTAMOAndroidSDK() { return CurrentSDKType != TargetSDKType::None; }

    static void SetDomainsReceiver(SDKDomainsReceiver receiver);

    void GetGameDomains();
    void OnReceiveDomainsDataSucceed(const std::string& value);
    void OnReceiveDomainsDataFailed(const std::string& value);

protected:
    void Awake() override;

private:
    static void InitAD();
};

}  // namespace qel
