#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/Object.h"

namespace qel {

enum class DeviceLevel : int32_t { None = 0, Low = 1, Medium = 2, High = 3, Ultra = 4 };
// Values of the stored frame-rate choice.
enum class GameFrameRateType : int32_t { Low = 0, High = 1 };

// Sets the graphics quality level and the target frame rate once at start-up.
class DeviceAgent : public plat::Component {
public:
    static constexpr const char* KeyGraphQuality = "GameGraphQualityV2";
    static constexpr const char* KeyTargetFrameRate = "targetFrameRate";

    // The cached component; else the first active one in the loaded scenes (null when none).
    static DeviceAgent* Instance();

    void InitDeviceSetting();
    DeviceLevel GetDeviceLevel() const { return _deviceLevel; }
    // Every level but High counts as low, Ultra included (as the game code expects).
    bool IsLowDevice() const { return _deviceLevel != DeviceLevel::High; }

    static const char* QualityName(DeviceLevel level);

private:
    void SetGameQuality();
    void SetTargetFrameRate();
    bool IsEmulator() const;
    void SetGraphQualityByName(const std::string& levelName);

    DeviceLevel _deviceLevel = DeviceLevel::None;
    bool _isEmulator = false;
    static constexpr int LowTargetFrameRate = 30;
    static constexpr int HighTargetFrameRate = 60;
};

}  // namespace qel
