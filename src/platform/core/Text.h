#pragma once
#include <cstdint>
#include <string_view>

namespace plat {

// A 32-bit signed decimal, white space around it and a leading sign allowed;
// false (out untouched) for anything else, including overflow.
bool TryParseInt32(std::string_view s, int32_t& out);

}  // namespace plat
