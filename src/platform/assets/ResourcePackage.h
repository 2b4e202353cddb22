#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AssetObjects.h"
#include "platform/assets/AssetOperation.h"
#include "platform/assets/AssetServices.h"
#include "platform/assets/ResourceDownloader.h"

namespace plat {

class ResourcePackage;
class CacheIndex;

// How a package is initialised; build one with the factory for the play mode.
struct InitializeParameters {
    AssetPlayMode mode = AssetPlayMode::Custom;
    // EditorSimulate: a folder of loose assets, one file per asset, named as the asset;
    // empty = Resources::Root()/"Simulate"/<name>.
    std::filesystem::path simulateRoot;
    // Offline/Host: the app's own copy; empty = Resources::Root()/"Packages"/<name>.
    std::filesystem::path builtinRoot;
    // Host: the cache; empty = Application::persistentDataPath()/"Packages"/<name>.
    std::filesystem::path cacheRoot;
    std::shared_ptr<IRemoteServices> remoteServices;         // Host, Web
    std::shared_ptr<IWebDecryptionServices> webDecryption;   // Web
    bool disableWebCache = false;                            // Web (kept for callers)
    // Built-in resource holding the PEM public key that manifests must be signed with.
    std::string publicKeyResource = "Keys/package.pub";

    static InitializeParameters Simulate(std::filesystem::path root = {});
    static InitializeParameters Offline();
    static InitializeParameters Host(std::shared_ptr<IRemoteServices> remote);
    static InitializeParameters Web(std::shared_ptr<IRemoteServices> remote,
                                    std::shared_ptr<IWebDecryptionServices> decryption);
};

// A verified manifest.
struct PackageManifestView {
    std::string package;
    std::string version;
    std::vector<BundleInfo> bundles;
    std::string signature;  // exact signature file bytes
    std::string sha256;     // of the exact signed bytes, lowercase hex
};

class RequestPackageVersionOperation : public AssetOperation {
public:
    const std::string& PackageVersion() const { return _version; }
    // The SHA-256 of that version's manifest as the version file names it ("" when the
    // file names none).
    const std::string& ManifestSha256() const { return _manifestSha256; }

protected:
    std::string _version;
    std::string _manifestSha256;
};

class ResourcePackage : public std::enable_shared_from_this<ResourcePackage> {
public:
    explicit ResourcePackage(std::string name);
    ~ResourcePackage();
    const std::string& PackageName() const { return _name; }
    AssetPlayMode PlayMode() const { return _params.mode; }
    bool IsInitialized() const { return _initialized; }

    std::shared_ptr<AssetOperation> InitializeAsync(InitializeParameters params);
    // Asks the server for the current version ("<Package>.version"); main URL first,
    // then the fallback. `appendTimeTicks` adds "?t=<ticks>" so no cache answers.
    std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true,
                                                                               int timeoutSeconds = 60);
    // Fetches the manifest of `version` and its signature, verifies, makes it active.
    // The stored manifest of that version is used instead when the last version request
    // named no manifest SHA-256 for it, or named the stored one's.
    std::shared_ptr<AssetOperation> UpdatePackageManifestAsync(const std::string& version, int timeoutSeconds = 60);
    // Version of the active manifest ("" before one is active).
    std::string GetPackageVersion() const;
    const PackageManifestView* ActiveManifest() const { return _manifest ? &*_manifest : nullptr; }

    // A downloader for every bundle of the active manifest that is neither built in
    // nor verified in the cache. A file that receives fewer than 1 KiB a second over
    // `timeoutSeconds` (0 = the default 30 s, scaled like every web time-out) fails
    // and is tried again.
    std::shared_ptr<ResourceDownloaderOperation> CreateResourceDownloader(int maxConcurrent, int failedTryAgain,
                                                                         int timeoutSeconds = 0);
    // clearMode 1: removes cached bundles the active manifest does not use.
    std::shared_ptr<AssetOperation> ClearCacheFilesAsync(int clearMode = 1);

    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& assetName, AssetType type, unsigned priority = 0);

    // Folders (empty when the mode has none).
    const std::filesystem::path& BuiltinRoot() const { return _params.builtinRoot; }
    const std::filesystem::path& CacheRoot() const { return _params.cacheRoot; }
    std::filesystem::path CacheBundlePath(const std::string& bundleName) const;
    std::filesystem::path CacheTempPath(const std::string& bundleName) const;

    // Internal, for the operations of this folder.
    CacheIndex* Cache() { return _cache.get(); }
    std::shared_ptr<CacheIndex> CacheShared() { return _cache; }
    const InitializeParameters& Params() const { return _params; }
    std::optional<PackageManifestView> _manifest;
    std::optional<PackageManifestView> _builtinManifest;
    // The active manifest is the one stored in the cache, verified at initialisation:
    // an update to its version (and announced manifest) uses it instead of downloading.
    bool _activeFromCache = false;
    // What the last successful version request announced: version and manifest SHA-256.
    std::string _announcedVersion, _announcedManifestSha256;
    std::string _publicKeyPem;

private:
    std::string _name;
    InitializeParameters _params;
    bool _initialized = false;
    std::shared_ptr<CacheIndex> _cache;
    friend class PackageInitializeOperation;
};

}  // namespace plat
