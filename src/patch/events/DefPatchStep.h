// patch/events: the message families of the resource update (patch progress, user
// retries) and the scene and battle messages kept for the game code, with the patch
// step numbers. May include the platform layer's core, messaging and the asset
// manager's downloader records only, so that the ui library links it without cycles.
#pragma once
#include <cstdint>

namespace qel {

// The patch steps, one per state node, in the order a full update passes them.
enum class DefPatchStep : int32_t {
    InitPackage = 0,
    RequestPackageVersion = 1,
    UpdatePackageManifest = 2,
    CreateDownloader = 3,
    DownloadPackageFiles = 4,
    DownloadPackageOver = 5,
    ClearCacheBundle = 6,
    StartGame = 7,
};

}  // namespace qel
