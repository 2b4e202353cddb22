#pragma once
#include <cstdint>
#include <string>

namespace qel {

// The platform SDK in use; None means no SDK is present.
enum class TargetSDKType : int32_t { None = 0, Google = 1, HM = 2, IOS = 3 };

const char* TargetSDKTypeName(TargetSDKType t);
// Exact member names only ("Google"); false for any other text.
bool ParseTargetSDKType(const std::string& text, TargetSDKType& out);

}  // namespace qel
