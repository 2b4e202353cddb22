#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace plat {

Result<std::string> ReadFile(const std::filesystem::path& path);

// Writes to a temporary file beside `path`, syncs it, then renames it over `path`,
// so that a crash leaves either the old or the new content, never a torn file.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content);

}  // namespace plat
