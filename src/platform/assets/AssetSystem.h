// assets: the asset-package manager (packages, play modes, operations driven once per
// frame, version request, signed manifest update, resource downloader with a verified
// cache, cache clearing, asset loads with handles) and the code-module loader.
// May include core, engine, net and assets/package.
//
//   plat::AssetSystem::Initialize();
//   auto package = plat::AssetSystem::CreatePackage("MainPkg");
//   co_await package->InitializeAsync(params);   // then RequestPackageVersionAsync, and so on
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/AssetObjects.h"
#include "platform/assets/AssetOperation.h"
#include "platform/assets/ResourcePackage.h"

namespace plat {

class Engine;

// One manager per process, on the main thread.
class AssetSystem {
public:
    // Installs the per-frame pump on the current engine. A second call changes nothing
    // and returns false with a warning line.
    static bool Initialize();
    static bool IsInitialized();
    // Aborts running operations and forgets every package (tests, shut-down).
    static void Destroy();

    // Sets Processing and calls OnStart at once; then OnUpdate once per frame until the
    // operation ends. An operation already started is refused with an error line.
    static void StartOperation(std::shared_ptr<AssetOperation> operation);
    // Calls OnAbort and fails the operation with "aborted".
    static void Abort(const std::shared_ptr<AssetOperation>& operation);
    static size_t RunningOperationCount();

    static std::shared_ptr<ResourcePackage> GetPackage(const std::string& name);     // null when none
    static std::shared_ptr<ResourcePackage> CreatePackage(const std::string& name);  // null when it exists
    static std::shared_ptr<ResourcePackage> GetOrCreatePackage(const std::string& name);
    static bool ContainsPackage(const std::string& name) { return GetPackage(name) != nullptr; }

    static void SetDefaultPackage(std::shared_ptr<ResourcePackage> package);
    static std::shared_ptr<ResourcePackage> GetDefaultPackage();

    // Loads from the default package. A handle that fails says why.
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& name, AssetType type,
                                                       unsigned priority = 0);

private:
    static void Pump();
    static void IdlePump();
};

}  // namespace plat
