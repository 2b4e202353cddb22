#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace plat {

// Objects keep their members in document order.
using Json = nlohmann::ordered_json;

// Nothing for a text that is not JSON (no exception escapes).
[[nodiscard]] std::optional<Json> ParseJson(std::string_view text);

}  // namespace plat
