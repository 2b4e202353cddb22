#include <system_error>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheIndex.h"
#include "platform/core/Log.h"
#include "platform/net/WebRequest.h"

namespace fs = std::filesystem;

namespace plat {

struct ResourceDownloaderOperation::Slot {
    size_t file = 0;
    int attempt = 0;  // 0 = first try
    std::string url;
    std::shared_ptr<WebRequest> req;
};

ResourceDownloaderOperation::ResourceDownloaderOperation(ResourcePackage& package, std::vector<BundleInfo> files,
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
    for (auto& s : _active)
        if (s->req) s->req->Abort();
}

int64_t ResourceDownloaderOperation::CurrentDownloadBytes() const {
    int64_t b = _doneBytes;
    for (auto& s : _active)
        if (s->req) b += std::min<int64_t>(s->req->downloadedBytes(), _files[s->file].size);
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
    auto pkg = _package.lock();
    for (auto& s : _active) {
        if (s->req) s->req->Abort();
        std::error_code ec;
        if (pkg) fs::remove(pkg->CacheTempPath(_files[s->file].name), ec);
    }
    _active.clear();
}

void ResourceDownloaderOperation::Launch(size_t fileIndex) {
    auto slot = std::make_unique<Slot>();
    slot->file = fileIndex;
    _active.push_back(std::move(slot));
    if (DownloadFileBeginCallback) DownloadFileBeginCallback({_packageName, _files[fileIndex].name, _files[fileIndex].size});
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

void ResourceDownloaderOperation::OnUpdate() {
    auto pkg = _package.lock();
    if (!pkg || !pkg->Cache()) {
        if (_files.empty()) {
            ReportProgress(true);
            if (DownloadFinishCallback) DownloadFinishCallback(true);
            return Finish(AssetOperationStatus::Succeed);
        }
        return FailAll(_files.front().name, "package " + _packageName + " is gone or has no cache — initialise it in "
                                            "play mode Host before downloading");
    }
    auto& remote = pkg->Params().remoteServices;
    CacheIndex& cache = *pkg->Cache();

    // Finished transfers.
    for (size_t i = 0; i < _active.size();) {
        Slot& s = *_active[i];
        const BundleInfo& f = _files[s.file];
        if (!s.req) {  // waiting to start (new, or a retry)
            ++i;
            continue;
        }
        if (!s.req->IsDone()) {
            ++i;
            continue;
        }
        std::error_code ec;
        auto tmp = cache.TempPath(f.name);
        std::string failure;
        if (!s.req->Succeeded()) {
            failure = s.req->error().empty() ? WebRequestResultName(s.req->result()) : s.req->error();
        } else if (s.req->downloadedBytes() != f.size) {
            failure = fmt::format("received {} bytes where the signed manifest says {}", s.req->downloadedBytes(),
                                  f.size);
        } else if (s.req->sha256Hex() != f.sha256) {
            failure = "its SHA-256 differs from the signed manifest (the file on the server is damaged or was "
                      "replaced)";
        } else {
            fs::rename(tmp, cache.BundlePath(f.name), ec);
            if (ec) failure = "cannot move it into the cache: " + ec.message() + " — check free space";
            else if (auto st = cache.Record(f.name, f.size, f.sha256); !st) failure = st.error();
        }
        if (failure.empty()) {
            _doneBytes += f.size;
            ++_doneCount;
            _active.erase(_active.begin() + long(i));
            continue;
        }
        fs::remove(tmp, ec);
        std::string error = fmt::format("download of {} from {} failed: {}", f.name, s.url, failure);
        if (s.attempt >= _failedTryAgain) {
            return FailAll(f.name, error + fmt::format(" (after {} attempts) — check the network and retry",
                                                       s.attempt + 1));
        }
        Log::Warning(error + "; trying again");
        ++s.attempt;
        s.req.reset();
        ++i;
    }

    // Start transfers: retries first, then new files, up to the limit.
    int running = 0;
    for (auto& s : _active) running += s->req ? 1 : 0;
    auto start = [&](Slot& s) {
        const BundleInfo& f = _files[s.file];
        WebRequestOptions o;
        o.timeoutSeconds = 0;  // large bundles: bounded by the stall time-out instead
        o.stallSeconds = _timeoutSeconds;
        o.stallBytesPerSecond = 1;
        o.maxBodyBytes = f.size;
        o.downloadTo = cache.TempPath(f.name);
        o.computeSha256 = true;
        // Alternate between the main and the fallback address on retries.
        s.url = (s.attempt % 2 == 0) ? remote->GetMainUrl(f.name) : remote->GetFallbackUrl(f.name);
        s.req = WebRequest::Get(s.url, o);
        s.req->Send();
        ++running;
    };
    for (auto& s : _active)
        if (!s->req && running < _maxConcurrent) start(*s);
    while (running < _maxConcurrent && _next < _files.size()) {
        Launch(_next++);
        start(*_active.back());
    }
    _peak = std::max(_peak, running);

    ReportProgress(false);
    if (_active.empty() && _next >= _files.size()) {
        ReportProgress(true);
        if (DownloadFinishCallback) DownloadFinishCallback(true);
        Finish(AssetOperationStatus::Succeed);
    }
}

}  // namespace plat
