#include "launcher_core/SDKHelper.h"

#include "ads/CAdvertisedManager.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace qel {
namespace {
plat::Weak<SDKHelper> g_instance;
SDKDomainsReceiver& Receiver() {
    static SDKDomainsReceiver r;
    return r;
}
}  // namespace

TargetSDKType SDKHelper::CurrentSDKType = TargetSDKType::None;

const char* TargetSDKTypeName(TargetSDKType t) {
    switch (t) {
        case TargetSDKType::None: return "None";
        case TargetSDKType::Google: return "Google";
        case TargetSDKType::HM: return "HM";
        case TargetSDKType::IOS: return "IOS";
    }
    return "None";
}

bool ParseTargetSDKType(const std::string& text, TargetSDKType& out) {
    for (auto t : {TargetSDKType::None, TargetSDKType::Google, TargetSDKType::HM, TargetSDKType::IOS})
        if (text == TargetSDKTypeName(t)) {
            out = t;
            return true;
        }
    return false;
}

SDKHelper* SDKHelper::Instance() { return g_instance.Get(); }

void SDKHelper::SetDomainsReceiver(SDKDomainsReceiver receiver) { Receiver() = std::move(receiver); }

void SDKHelper::Awake() {
    g_instance.Reset(this);
    OnMessage("OnReceiveDomainsDataSucceed", [this](const std::string& v) { OnReceiveDomainsDataSucceed(v); });
    OnMessage("OnReceiveDomainsDataFailed", [this](const std::string& v) { OnReceiveDomainsDataFailed(v); });
}

void SDKHelper::InitSDKHelper() {
    auto* engine = plat::Engine::Current();
    if (!engine) {
        plat::Log::Error("SDKHelper.InitSDKHelper needs a running engine; create the engine before the launcher");
        return;
    }
    engine->CreateObject(ObjectName)->AddComponent<SDKHelper>();

    std::string text;
    auto cls = plat::JavaClass::Open(ConfigClass);
    auto field = cls ? cls->GetStaticString("QWSDKType") : plat::Result<std::string>(plat::Error{cls.error()});
    if (field) {
        text = field.value();
        plat::Log::Info("Init Get SDKType：" + text);
    } else {
        plat::Log::Info("Get SDKType error use def:None");
    }
    TargetSDKType type = TargetSDKType::None;
    if (!text.empty() && !ParseTargetSDKType(text, type)) {
        // Only the four member names are meaningful; anything else means no SDK.
        plat::Log::Warning("SDK type \"" + text +
                           "\" is not one of None, Google, HM, IOS; going on without an SDK (check QWSDKType in the "
                           "SDK configuration)");
        type = TargetSDKType::None;
    }
    CurrentSDKType = type;
    plat::Log::Info(std::string("sdk初始化 目标平台") + TargetSDKTypeName(CurrentSDKType));
    InitAD();
}

void SDKHelper::InitAD() {
    auto* engine = plat::Engine::Current();
    engine->CreateObject("CAdvertisedManager")->AddComponent<CAdvertisedManager>();
    plat::Log::Info("AD INIT");
}

void SDKHelper::GetGameDomains() {
    if (CurrentSDKType == TargetSDKType::None) return;
    auto cls = plat::JavaClass::Open(LogicClass);
    auto done = cls ? cls->CallStatic("GetGameDomains") : plat::Status(plat::Error{cls.error()});
    if (!done) {
        // The version check waits for an answer; a call that never reached the SDK is a failed answer.
        plat::Log::Error("GetGameDomains could not reach the platform SDK: " + done.error());
        OnReceiveDomainsDataFailed(done.error());
    }
}

void SDKHelper::OnReceiveDomainsDataSucceed(const std::string& value) {
    auto& r = Receiver();
    if (r.onSucceed) r.onSucceed(value);
    else plat::Log::Error("SDK domain list arrived but no receiver is installed (the version manager installs it)");
}

void SDKHelper::OnReceiveDomainsDataFailed(const std::string&) {
    auto& r = Receiver();
    if (r.onFailed) r.onFailed();
    else plat::Log::Error("SDK domain request failed but no receiver is installed (the version manager installs it)");
}

}  // namespace qel
