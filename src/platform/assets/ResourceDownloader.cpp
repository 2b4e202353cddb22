#include "platform/assets/ResourceDownloader.h"

#include <algorithm>
#include <system_error>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheIndex.h"
#include "platform/assets/ResourcePackage.h"
#include "platform/core/Log.h"
#include "platform/net/WebRequest.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
// A bundle arriving slower than this over a whole stall window fails and is tried
// again: a server trickling a few bytes a second must not hold the start for hours.
constexpr long kBundleLowSpeedBytesPerSecond = 1024;
// Requests handed to the HTTP thread at once: per transfer slot, and at least. Enough
// that the HTTP thread goes on for many files while no frame runs; the rest follow as
// deliveries come in, so that not every missing file holds a request at once.
constexpr int kQueuedAheadPerSlot = 16;
constexpr int kMinQueuedAhead = 256;
// Topped up once this many have gone, in one go: the cache's folders are opened once
// per batch, not once per file.
constexpr int kRefillBatch = 32;
}  // namespace

struct ResourceDownloaderOperation::Slot {
    int attempt = 0;  // 0 = first try
    bool done = false;  // verified and in the cache
    std::string url;
    // The running attempt; let go as soon as it ends (a request holds a kilobyte or
    // two, and thousands may end between two updates), its outcome kept below.
    std::shared_ptr<WebRequest> req;
    bool ended = false;      // the attempt's request has ended
    std::string failure;     // why it failed ("" when it succeeded)
    std::string setupError;  // the attempt could not start (no request was made)
    // Bytes of the file shown in the progress so far: what an earlier attempt left to
    // continue, then the most the transfers have had. Shown bytes never go back, also
    // while a continued transfer waits for its answer or starts over.
    int64_t shown = 0;
};


ResourceDownloaderOperation::ResourceDownloaderOperation(const Tag&, ResourcePackage& package, std::vector<BundleInfo> files,
                                                         int maxConcurrent, int failedTryAgain, double timeoutSeconds)
    : _package(package.weak_from_this()),
      _packageName(package.PackageName()),
      _files(std::move(files)),
      _maxConcurrent(maxConcurrent),
      _failedTryAgain(failedTryAgain),
      _timeoutSeconds(timeoutSeconds) {
    for (auto& f : _files) _totalBytes += f.size;
}

ResourceDownloaderOperation::~ResourceDownloaderOperation() {
    for (auto& s : _slots)
        if (s->req) s->req->Abort();
}

int64_t ResourceDownloaderOperation::CurrentDownloadBytes() const {
    int64_t b = _doneBytes;
    // Files start in queue order, so the running ones lie between the first
    // unfinished file and the first one that has not started (past the last file
    // that had bytes kept from before).
    for (size_t i = _firstUnfinished; i < _slots.size(); ++i) {
        Slot& s = *_slots[i];
        if (s.done) continue;
        if (s.req && s.req->HasStarted())
            s.shown = std::max(s.shown, std::min<int64_t>(s.req->downloadedBytes(), _files[i].size));
        else if (!s.ended && s.attempt == 0 && s.shown == 0 && i > _lastKept)
            break;
        b += s.shown;
    }
    return b;
}

void ResourceDownloaderOperation::BeginDownload() {
    if (_begun) return;
    _begun = true;
    AssetSystem::StartOperation(std::static_pointer_cast<AssetOperation>(shared_from_this()));
}

void ResourceDownloaderOperation::CancelDownload() {
    if (!_begun || IsDone()) return;
    OnAbort();
    Finish(AssetOperationStatus::Failed, "download of package " + _packageName + " aborted");
}

void ResourceDownloaderOperation::OnAbort() {
    // What the transfers wrote stays, to be continued by the next downloader (the
    // user's retry) as after a killed process; it is used only once its hash passes.
    for (size_t i = _firstUnfinished; i < _slots.size(); ++i) {
        Slot& s = *_slots[i];
        if (s.done || !s.req) continue;
        s.req->Abort();
    }
    _finished.clear();
}

void ResourceDownloaderOperation::OnStart() {
    // Queue at once: the first files start on the HTTP thread before the next frame.
    QueueAll();
}

bool ResourceDownloaderOperation::QueueAll() {
    if (_queued) return true;
    auto pkg = _package.lock();
    if (!pkg || !pkg->Cache() || !pkg->Params().remoteServices) return false;
    _queued = true;
    _group = WebRequestGroup::Create(_maxConcurrent);
    _slots.reserve(_files.size());
    for (size_t i = 0; i < _files.size(); ++i) {
        _slots.push_back(std::make_unique<Slot>());
        _slots.back()->shown = ResumableBytes(pkg->Cache()->TempPath(_files[i].name), _files[i].size);
        if (_slots.back()->shown > 0) _lastKept = i;
    }
    QueueMore(*pkg);
    return true;
}

// Keeps a few requests per transfer slot queued ahead on the HTTP thread (so that a
// freed slot is taken up at once) without holding a request for every missing file.
int ResourceDownloaderOperation::QueuedAhead() const {
    return std::max(kMinQueuedAhead, kQueuedAheadPerSlot * _maxConcurrent);
}

bool ResourceDownloaderOperation::RefillDue() const {
    return _inFlight <= QueuedAhead() - kRefillBatch || _inFlight <= _maxConcurrent;
}

void ResourceDownloaderOperation::QueueMore(ResourcePackage& pkg) {
    const int ahead = QueuedAhead();
    if (_nextToSend >= _files.size() || _inFlight >= ahead || IsDone()) return;
    // The cache's folders as they are now (made again if removed, refused if a link),
    // opened once for the requests sent together: the transfers write into and move
    // out of these handles only.
    auto folders = pkg.Cache()->OpenFolders();
    while (_nextToSend < _files.size() && _inFlight < ahead && !IsDone())
        Send(_nextToSend++, *pkg.Cache(), *pkg.Params().remoteServices, folders);
}

void ResourceDownloaderOperation::Send(size_t fileIndex, CacheIndex& cache, IRemoteServices& remote,
                                       Result<CacheIndex::Folders>& folders) {
    Slot& s = *_slots[fileIndex];
    const BundleInfo& f = _files[fileIndex];
    s.url = (s.attempt % 2 == 0) ? remote.GetMainUrl(f.name) : remote.GetFallbackUrl(f.name);
    if (!folders) {
        s.req.reset();
        s.setupError = folders.error();
        _finished.push_back(fileIndex);
        return;
    }
    s.setupError.clear();
    s.ended = false;
    s.failure.clear();
    WebRequestOptions o;
    o.timeoutSeconds = 0;  // large bundles: bounded by the low-speed limit instead
    o.stallSeconds = _timeoutSeconds;
    o.stallBytesPerSecond = kBundleLowSpeedBytesPerSecond;
    o.maxBodyBytes = f.size;
    o.downloadTo = cache.TempPath(f.name);  // opened only when the transfer starts
    o.downloadFolder = folders->tmp;
    o.computeSha256 = true;
    // What a cut transfer (or a killed process) left is continued; the hash still
    // covers the whole file, and a file that fails it is fetched again from byte 0.
    o.resume = true;
    // Checking, moving into the cache and recording run on the HTTP thread that wrote
    // the file; this thread only learns the outcome.
    o.finishFile = [cache = _package.lock()->CacheShared(), folders = *folders, name = f.name, size = f.size,
                    sha = f.sha256](
                       int64_t bytes, const std::string& got) -> std::string {
        if (bytes != size) return fmt::format("received {} bytes where the signed manifest says {}", bytes, size);
        if (got != sha)
            return "its SHA-256 differs from the signed manifest (the file on the server is damaged or was replaced)";
        if (auto st = CacheIndex::Promote(folders, name); !st)
            return "cannot move it into the cache: " + st.error() + " — check free space";
        if (auto st = cache->Record(name, size, sha); !st) return st.error();
        return {};
    };
    o.group = _group;
    o.queueAhead = s.attempt > 0;  // a retry goes before the files still waiting
    // (The address alternates between the main and the fallback one on retries.)
    s.req = WebRequest::Get(s.url, o);
    std::weak_ptr<AssetOperation> self = weak_from_this();
    s.req->OnDone([self, fileIndex](WebRequest& r) {
        auto op = self.lock();
        if (!op) return;
        auto& d = static_cast<ResourceDownloaderOperation&>(*op);
        // An aborted or replaced request is no longer the file's transfer.
        Slot& s = *d._slots[fileIndex];
        if (d.IsDone() || s.req.get() != &r) return;
        s.ended = true;
        s.shown = std::max(s.shown, std::min<int64_t>(r.downloadedBytes(), d._files[fileIndex].size));
        if (!r.Succeeded()) s.failure = r.error().empty() ? WebRequestResultName(r.result()) : r.error();
        s.req.reset();  // the caller holds the request while its callbacks run
        d._finished.push_back(fileIndex);
        --d._inFlight;
        // The next files go to the HTTP thread now, inside this pump, not a frame later;
        // ahead of them enough still wait there that a batch is soon enough.
        if (auto pkg = d._package.lock(); pkg && pkg->Cache() && pkg->Params().remoteServices && d.RefillDue())
            d.QueueMore(*pkg);
    });
    ++_inFlight;
    s.req->Send();
}

void ResourceDownloaderOperation::AnnounceUpTo(size_t fileIndex) {
    while (_announced <= fileIndex && _announced < _files.size() && !IsDone()) {
        const BundleInfo& f = _files[_announced++];
        if (DownloadFileBeginCallback) DownloadFileBeginCallback({_packageName, f.name, f.size});
    }
}

void ResourceDownloaderOperation::FailAll(const std::string& fileName, const std::string& error) {
    OnAbort();
    if (DownloadErrorCallback) DownloadErrorCallback({_packageName, fileName, error});
    if (DownloadFinishCallback) DownloadFinishCallback(false);
    Finish(AssetOperationStatus::Failed, error);
}

void ResourceDownloaderOperation::ReportProgress(bool force) {
    int64_t cur = CurrentDownloadBytes();
    if (!force && cur == _lastReportedBytes) return;
    _lastReportedBytes = cur;
    SetProgress(_totalBytes > 0 ? float(double(cur) / double(_totalBytes)) : 1.f);
    if (DownloadUpdateCallback)
        DownloadUpdateCallback({_packageName, Progress(), TotalDownloadCount(), _doneCount, _totalBytes, cur});
}

void ResourceDownloaderOperation::FinishSucceeded() {
    ReportProgress(true);
    if (DownloadFinishCallback) DownloadFinishCallback(true);
    Finish(AssetOperationStatus::Succeed);
}

// A package without a cache or remote services cannot download; with nothing to
// download the operation simply succeeds.
bool ResourceDownloaderOperation::ReadyToTransfer(const std::shared_ptr<ResourcePackage>& pkg) {
    if (!pkg || !pkg->Cache()) {
        if (_files.empty()) {
            FinishSucceeded();
            return false;
        }
        FailAll(_files.front().name, "package " + _packageName + " is gone or has no cache — initialise it in "
                                     "play mode Host before downloading");
        return false;
    }
    if (!QueueAll() && !_files.empty()) {
        FailAll(_files.front().name, "package " + _packageName +
                                         " has no remote services — initialise it in play mode Host "
                                         "with the server addresses before downloading");
        return false;
    }
    return true;
}

// Begin callbacks for the files whose transfer started, in queue order.
bool ResourceDownloaderOperation::AnnounceStarted() {
    while (_announced < _slots.size()) {
        const Slot& s = *_slots[_announced];
        if (!s.ended && (!s.req || !(s.req->HasStarted() || s.req->IsDone()))) break;
        AnnounceUpTo(_announced);
        if (IsDone()) return false;
    }
    return true;
}

// Transfers that ended: the HTTP thread has already verified, moved and recorded a good
// file; a failed one is tried again or, after the last attempt, fails the operation.
bool ResourceDownloaderOperation::TakeUpFinished(ResourcePackage& pkg) {
    auto finished = std::move(_finished);
    _finished.clear();
    for (size_t i : finished) {
        AnnounceUpTo(i);
        if (IsDone()) return false;
        Slot& s = *_slots[i];
        const BundleInfo& f = _files[i];
        std::string failure = s.setupError;
        if (failure.empty()) failure = s.failure;
        if (failure.empty()) {
            _doneBytes += f.size;
            ++_doneCount;
            s.done = true;
            s.req.reset();
            std::string().swap(s.url);
            continue;
        }
        // A refused file is removed by the transfer; bytes cut off by the connection
        // stay for the next attempt to continue. Further attempts go without a word;
        // a file that fails for good says so once.
        std::string error = fmt::format("download of {} from {} failed: {}", f.name, s.url, failure);
        if (s.attempt >= _failedTryAgain) {
            error += fmt::format(" (after {} attempts) — check the network and retry", s.attempt + 1);
            Log::Warning(fmt::format("{} failed for good: {}", f.name, error));
            FailAll(f.name, error);
            return false;
        }
        ++s.attempt;
        auto folders = pkg.Cache()->OpenFolders();
        Send(i, *pkg.Cache(), *pkg.Params().remoteServices, folders);
    }
    return true;
}

void ResourceDownloaderOperation::OnUpdate() {
    auto pkg = _package.lock();
    if (!ReadyToTransfer(pkg) || !AnnounceStarted() || !TakeUpFinished(*pkg)) return;
    while (_firstUnfinished < _slots.size() && _slots[_firstUnfinished]->done) ++_firstUnfinished;
    if (_group) _peak = std::max(_peak, _group->PeakRunning());

    ReportProgress(false);
    if (_doneCount == int(_files.size())) FinishSucceeded();
}

}  // namespace plat
