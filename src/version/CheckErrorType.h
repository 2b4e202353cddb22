#pragma once
#include <cstdint>

namespace Launcher {

// Result of the latest version check; the start-up sequence branches on it.
enum class CheckErrorType : int32_t { None = 0, NoNetwork = 1, ParseServiceConfigFailed = 2, CheckVersionFailed = 3 };

const char* CheckErrorTypeName(CheckErrorType t);

}  // namespace Launcher
