#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/core/Result.h"

namespace plat {

// Objects keep their members in document order.
using Json = nlohmann::ordered_json;

// Nothing for a text that is not JSON (no exception escapes). A number beyond a double's
// range (1e400, -1e999) is valid JSON and reads as the largest double of its sign;
// one too small to hold reads as zero.
[[nodiscard]] std::optional<Json> ParseJson(std::string_view text);
// The same, with the parser's words on a text that is not JSON.
[[nodiscard]] Result<Json> ReadJson(std::string_view text);

}  // namespace plat
