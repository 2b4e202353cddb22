#include "platform/core/Json.h"

namespace plat {
std::optional<Json> ParseJson(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}
}  // namespace plat
