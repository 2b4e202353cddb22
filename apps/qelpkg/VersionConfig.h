// qelpkg config: writes or updates one entry of the server's version configuration
// (the document the launcher fetches from "urlServer") and checks the result with the
// launcher's own reader before the file is replaced.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/Result.h"

namespace qelpkg {

struct ConfigEntryEdit {
    std::string platform;  // android, ios, webgl or pc
    std::string appRange;  // "min-max": the entry's key
    // Values to set; unset ones keep the entry's value (a new entry needs resVer,
    // patch and download; serverList, sdk and noticeUrl default to the empty text).
    std::optional<std::string> resVer, patch, download, serverList, sdk, noticeUrl;
};

// The section the launcher reads for a --platform ("Android", "iOS", "Unknown Platform").
std::string SectionFor(const std::string& platform);

// A usage fault of the values themselves (range, URLs, version text), or empty.
std::string CheckEditValues(const ConfigEntryEdit& edit);

// Applies `edit` to `file` (created when missing). The new document is read back as
// the launcher on that platform would, at both ends of the range; the file is written
// (atomically) only when both get this entry. Returns lines that say what changed.
plat::Result<std::string> EditVersionConfig(const std::filesystem::path& file, const ConfigEntryEdit& edit);

}  // namespace qelpkg
