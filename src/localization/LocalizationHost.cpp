/*
 * Carries the language manager's requests to the SDK's Java class, the version manager and the
 * toolkit's settings. Reported failures of the Java calls are logged here and go no further, so
 * language set-up continues without the SDK's help.
 */
#include "localization/LocalizationHost.h"

#include "launcher_core/SDKHelper.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/core/Log.h"
#include "platform/render/Texture.h"
#include "platform/uikit/UIConfig.h"
#include "version/GameVerMgr.h"

namespace qel::localization_host {

// Google, HM and IOS all count as in use.
bool SdkInUse() { return SDKHelper::CurrentSDKType != TargetSDKType::None; }

std::optional<std::string> SdkRegionLanguage() {
    // Opening the class and calling its method can fail separately; both end as nullopt, which the
    // language manager turns into Unknown.
    auto cls = plat::JavaClass::Open(SDKHelper::LogicClass);
    if (!cls) {
        plat::Log::Error("GetSDKRegionLanguage: " + cls.error());
        return std::nullopt;
    }
    auto r = cls->CallStaticString("GetSDKRegionLanguage");
    if (!r) {
        plat::Log::Error("GetSDKRegionLanguage: " + r.error());
        return std::nullopt;
    }
    return r.value();
}

void SdkSetLanguage(const std::string& shortName) {
    auto cls = plat::JavaClass::Open(SDKHelper::LogicClass);
    if (!cls) {
        plat::Log::Error("SetLanguage(" + shortName + "): " + cls.error());
        return;
    }
    if (auto s = cls->CallStatic("SetLanguage", {shortName}); !s)
        plat::Log::Error("SetLanguage(" + shortName + "): " + s.error());
}

bool IsProduction() { return Launcher::GameVerMgr::Inst().IsProduction(); }

void SetTurkishText(bool on) { plat::UIConfig::turkishText = on; }

void SetDefaultFont(const std::string& font) { plat::UIConfig::defaultFont = font; }

std::shared_ptr<plat::Texture> LoadTexture(const std::string& path) { return plat::Texture::Load(path); }

}  // namespace qel::localization_host
