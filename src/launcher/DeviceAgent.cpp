#include "launcher/DeviceAgent.h"

#include <cctype>
#include <climits>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Settings.h"

namespace qel {
namespace {
plat::Weak<DeviceAgent> g_instance;

// A 32-bit signed decimal, white space around it and a leading sign allowed.
bool TryParseInt32(const std::string& s, int32_t& out) {
    size_t i = 0, n = s.size();
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT32_MAX) + 1) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}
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
