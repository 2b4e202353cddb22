// qelpkg config: writes or updates one entry of the server's version configuration
// (the document the launcher fetches from "urlServer") and checks the result with the
// launcher's own reader before the file is replaced. Runs on one file are serialised by
// an advisory lock on its folder, held from the read to the replace, so that two runs
// at once both keep their change.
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
    // Place the entry (new or existing) just before the entry of this range.
    std::optional<std::string> before;
    // The CDN folder that holds the patch URL's path (e.g. ROOT/patch/<platform>/); when
    // empty, the file's folder and the one above it are tried. A resVer (given or of a
    // new entry) must be built there unless `allowUnbuilt`.
    std::filesystem::path cdnRoot;
    bool allowUnbuilt = false;
};

// The section the launcher reads for a --platform ("Android", "iOS", "Unknown Platform").
std::string SectionFor(const std::string& platform);

// A usage fault of the values themselves (range, URLs, placeholders, version text), or empty.
std::string CheckEditValues(const ConfigEntryEdit& edit);

// Applies `edit` to `file` (created when missing). The new document is read back as
// the launcher on that platform would, at both ends of the range; the file is written
// (atomically) only when both get this entry. Returns lines that say what changed.
plat::Result<std::string> EditVersionConfig(const std::filesystem::path& file, const ConfigEntryEdit& edit);

}  // namespace qelpkg
