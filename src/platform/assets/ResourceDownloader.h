// assets: the downloader of a package's missing bundles. A ResourcePackage makes it
// (CreateResourceDownloader); it runs as an operation on the main thread, its
// transfers on the HTTP thread, and its callbacks run on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets/AssetObjects.h"
#include "platform/assets/AssetOperation.h"
#include "platform/assets/AssetServices.h"
#include "platform/assets/CacheIndex.h"

namespace plat {

class ResourcePackage;
class CacheIndex;
class WebRequestGroup;

// One bundle of a manifest, as the manager uses it.
struct BundleInfo {
    std::string name;
    int64_t size = 0;
    std::string sha256;
    std::vector<std::pair<std::string, AssetType>> assets;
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

// Downloads every bundle of the active manifest that the device lacks.
class ResourceDownloaderOperation : public AssetOperation {
public:
    int TotalDownloadCount() const { return (int)_files.size(); }
    int64_t TotalDownloadBytes() const { return _totalBytes; }
    int CurrentDownloadCount() const { return _doneCount; }
    // Never goes back: a file's bytes count once, also when its transfer is continued.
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
    void QueueMore(ResourcePackage& pkg);
    int QueuedAhead() const;
    bool RefillDue() const;
    // `folders`: the cache's folders as opened for this batch of requests.
    void Send(size_t fileIndex, CacheIndex& cache, IRemoteServices& remote, Result<CacheIndex::Folders>& folders);
    void AnnounceUpTo(size_t fileIndex);
    void FailAll(const std::string& fileName, const std::string& error);
    void ReportProgress(bool force);
    // The steps of a frame's update; each returns false once the operation has ended.
    bool ReadyToTransfer(const std::shared_ptr<ResourcePackage>& pkg);
    bool AnnounceStarted();
    bool TakeUpFinished(ResourcePackage& pkg);
    void FinishSucceeded();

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
    // One slot per file. Files go to one request group in order, a few per transfer
    // slot ahead of the running ones, so the HTTP thread starts the next file as soon
    // as one ends while only those few requests exist at a time.
    std::vector<std::unique_ptr<Slot>> _slots;
    size_t _nextToSend = 0;  // files before it have been sent at least once
    int _inFlight = 0;       // sent and not yet delivered
    std::shared_ptr<WebRequestGroup> _group;
    size_t _announced = 0;       // files whose begin callback ran (a prefix)
    size_t _firstUnfinished = 0;  // every file before it is in the cache
    size_t _lastKept = 0;         // last file that had bytes kept from an earlier attempt
    std::vector<size_t> _finished;  // files whose transfer ended since the last update
    int64_t _lastReportedBytes = -1;
};

}  // namespace plat
