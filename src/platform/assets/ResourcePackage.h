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

namespace plat {

class ResourcePackage;
class CacheIndex;
class WebRequestGroup;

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

// One bundle of a manifest, as the manager uses it.
struct BundleInfo {
    std::string name;
    int64_t size = 0;
    std::string sha256;
    std::vector<std::pair<std::string, AssetType>> assets;
};

// A verified manifest.
struct PackageManifestView {
    std::string package;
    std::string version;
    std::vector<BundleInfo> bundles;
    std::string bytes;      // exact signed bytes
    std::string signature;  // exact signature file bytes
};

// Records handed to the downloader's callbacks.
struct DownloadErrorData {
    std::string packageName;
    std::string fileName;
    std::string errorInfo;
};
struct DownloadUpdateData {
    std::string packageName;
    float progress = 0;
    int totalDownloadCount = 0;
    int currentDownloadCount = 0;
    int64_t totalDownloadBytes = 0;
    int64_t currentDownloadBytes = 0;
};
struct DownloadFileData {
    std::string packageName;
    std::string fileName;
    int64_t fileSize = 0;
};

class RequestPackageVersionOperation : public AssetOperation {
public:
    const std::string& PackageVersion() const { return _version; }

protected:
    std::string _version;
};

// Downloads every bundle of the active manifest that the device lacks.
class ResourceDownloaderOperation : public AssetOperation {
public:
    int TotalDownloadCount() const { return (int)_files.size(); }
    int64_t TotalDownloadBytes() const { return _totalBytes; }
    int CurrentDownloadCount() const { return _doneCount; }
    int64_t CurrentDownloadBytes() const;
    // Highest number of transfers that ran at the same time (observability).
    int PeakConcurrency() const { return _peak; }

    std::function<void(const DownloadErrorData&)> DownloadErrorCallback;
    std::function<void(const DownloadUpdateData&)> DownloadUpdateCallback;
    std::function<void(const DownloadFileData&)> DownloadFileBeginCallback;
    std::function<void(bool succeed)> DownloadFinishCallback;

    // Starts the transfers (once); with nothing to fetch it succeeds at the next frame.
    void BeginDownload();
    // Stops every transfer; the operation fails with "download aborted".
    void CancelDownload();

    ~ResourceDownloaderOperation() override;

private:
    friend class ResourcePackage;
    struct Tag {};

public:
    // Made only by ResourcePackage::CreateResourceDownloader: the tag cannot be named elsewhere.
    ResourceDownloaderOperation(const Tag&, ResourcePackage& package, std::vector<BundleInfo> files,
                                int maxConcurrent, int failedTryAgain, double timeoutSeconds);

private:
    struct Slot;
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;
    bool QueueAll();
    void Send(size_t fileIndex, CacheIndex& cache, IRemoteServices& remote);
    void AnnounceUpTo(size_t fileIndex);
    void FailAll(const std::string& fileName, const std::string& error);
    void ReportProgress(bool force);

    std::weak_ptr<ResourcePackage> _package;
    std::string _packageName;
    std::vector<BundleInfo> _files;
    int _maxConcurrent;
    int _failedTryAgain;
    double _timeoutSeconds;
    int64_t _totalBytes = 0;
    int64_t _doneBytes = 0;
    int _doneCount = 0;
    int _peak = 0;
    bool _begun = false;
    bool _queued = false;
    // One slot per file. Every missing file is queued in one request group at the
    // start, so the HTTP thread starts the next file as soon as one ends.
    std::vector<std::unique_ptr<Slot>> _slots;
    std::shared_ptr<WebRequestGroup> _group;
    size_t _announced = 0;       // files whose begin callback ran (a prefix)
    size_t _firstUnfinished = 0;  // every file before it is in the cache
    std::vector<size_t> _finished;  // files whose transfer ended since the last update
    int64_t _lastReportedBytes = -1;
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
    // The active manifest is the one stored in the cache at initialisation: an update
    // to its version checks it again from disk instead of downloading it.
    bool _activeFromCache = false;
    std::string _publicKeyPem;

private:
    std::string _name;
    InitializeParameters _params;
    bool _initialized = false;
    std::shared_ptr<CacheIndex> _cache;
    friend class PackageInitializeOperation;
};

}  // namespace plat
