#include "launcher/DeviceAgent.h"

#include <cctype>
#include <climits>

#include "platform/core/Text.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Settings.h"

using plat::TryParseInt32;

namespace qel {
namespace {
plat::Weak<DeviceAgent> g_instance;
}  // namespace

DeviceAgent* DeviceAgent::Instance() {
    if (auto* d = g_instance.Get()) return d;
    auto* engine = plat::Engine::Current();
    if (!engine) return nullptr;
    for (auto* d : engine->FindComponents<DeviceAgent>())
        if (d->IsActiveAndEnabled()) {
            g_instance.Reset(d);
            return d;
        }
    return nullptr;
}

const char* DeviceAgent::QualityName(DeviceLevel level) {
    switch (level) {
        case DeviceLevel::Low: return "Performant";
        case DeviceLevel::Medium: return "Balanced";
        case DeviceLevel::High: return "High Fidelity";
        case DeviceLevel::Ultra: return "Ultra";
        case DeviceLevel::None: break;
    }
    return "";
}

void DeviceAgent::InitDeviceSetting() {
    SetGameQuality();
    SetTargetFrameRate();
}

void DeviceAgent::SetGameQuality() {
    int level = plat::Settings::GetInt(KeyGraphQuality, -1);
    if (level < 1 || level > 4) {
        _isEmulator = IsEmulator();
        level = static_cast<int>(_isEmulator ? DeviceLevel::High : DeviceLevel::Medium);
    }
    _deviceLevel = static_cast<DeviceLevel>(level);
    SetGraphQualityByName(QualityName(_deviceLevel));
    plat::SystemInfo::SetGraphicsTier(1);
}

void DeviceAgent::SetGraphQualityByName(const std::string& levelName) {
    const auto& names = plat::QualitySettings::names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == levelName) {
            plat::QualitySettings::SetQualityLevel(static_cast<int>(i));
            return;
        }
}

bool DeviceAgent::IsEmulator() const {
    const std::string& cpu = plat::SystemInfo::processorType();
    if (!cpu.empty() && cpu.find("Intel") != std::string::npos) return true;
    if (plat::SystemInfo::deviceModel() == "Netease MuMu") return true;
    return cpu.find("x86") != std::string::npos;
}

void DeviceAgent::SetTargetFrameRate() {
    std::string s = plat::Settings::GetString(KeyTargetFrameRate, "");
    int rate;
    if (s.empty()) {
        rate = _isEmulator ? HighTargetFrameRate : LowTargetFrameRate;
    } else {
        int32_t v = 0;
        rate = TryParseInt32(s, v) && v == static_cast<int32_t>(GameFrameRateType::High) ? HighTargetFrameRate
                                                                                          : LowTargetFrameRate;
    }
    plat::Application::SetTargetFrameRate(rate);
}

}  // namespace qel
