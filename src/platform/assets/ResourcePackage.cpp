#include "platform/assets/ResourcePackage.h"

#include <chrono>
#include <future>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheIndex.h"
#include "platform/assets/ManifestCheck.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/OffMainThread.h"
#include "platform/engine/Resources.h"
#include "platform/net/WebRequest.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

constexpr int64_t kVersionBodyLimit = 1024;
constexpr int64_t kManifestBodyLimit = 16LL << 20;
constexpr int64_t kSignatureBodyLimit = 4096;
// A bundle transfer slower than the low-speed limit for this long has stalled (scaled in tests).
constexpr double kBundleStallSeconds = 30;

// The active manifest in the cache folder: its exact bytes, signature and compact index.
constexpr const char* kStoredManifest = "active.json";
constexpr const char* kStoredSignature = "active.json.sig";
constexpr const char* kStoredIndex = "active.idx";

// Stores a verified manifest as the cache's active one: signature, bytes, index, each
// replaced atomically, the three at once (each waits for its own fsyncs). Whatever mix
// of old and new files a crash leaves, the signature or the index does not match the
// bytes, which the next start notices.
Status StoreManifest(CacheIndex& cache, const std::string& bytes, const PackageManifestView& m) {
    auto small = std::async(std::launch::async, [&] {
        auto st = cache.WriteRootFile(kStoredSignature, m.signature);
        return st ? cache.WriteRootFile(kStoredIndex, WriteManifestIndex(m, m.sha256)) : st;
    });
    auto st = cache.WriteRootFile(kStoredManifest, bytes);
    auto other = small.get();
    if (st) st = std::move(other);
    if (!st)
        return Status::Fail(fmt::format("cannot store the manifest in {}: {} — check free space",
                                        cache.Root().string(), st.error()));
    return {};
}

// Runs `work` on a worker thread; `apply` takes its result on the main thread inside
// the per-frame update and ends the operation.
template <class R, class Base = AssetOperation>
class AsyncWork : public Base {
public:
    AsyncWork(std::function<R()> work, std::function<void(R&, AsyncWork&)> apply)
        : _work(std::move(work)), _apply(std::move(apply)) {}
    void End(AssetOperationStatus s, std::string e = {}) { this->Finish(s, std::move(e)); }

protected:
    void OnStart() override { _future = OffMainThread<R>(_work); }
    void OnUpdate() override {
        if (!_future.ready()) return;
        R r = _future.get();
        _apply(r, *this);
    }

private:
    std::function<R()> _work;
    std::function<void(R&, AsyncWork&)> _apply;
    OffMainThread<R> _future;
};

// Fails inside StartOperation: a request that cannot be made at all.
class FailedOperation : public AssetOperation {
public:
    explicit FailedOperation(std::string e) : _e(std::move(e)) {}

protected:
    void OnStart() override { Finish(AssetOperationStatus::Failed, _e); }

private:
    std::string _e;
};

// One GET, main address first, then the fallback, all within one time-out: the
// fallback gets only what the main address left of it.
struct Fetch {
    std::vector<std::string> urls;
    WebRequestOptions options;
    std::string what;  // "version request", "manifest download", ...
    size_t index = 0;
    std::shared_ptr<WebRequest> req;
    bool done = false, ok = false;
    std::string body, error;
    std::chrono::steady_clock::time_point deadline{};

    void Start() {
        WebRequestOptions o = options;
        if (options.timeoutSeconds > 0) {
            // Web requests scale their time-outs; the deadline is kept in real time.
            double scale = WebRequests::TimeoutScale();
            auto now = std::chrono::steady_clock::now();
            if (index == 0)
                deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(options.timeoutSeconds * scale));
            o.timeoutSeconds = std::chrono::duration<double>(deadline - now).count() / scale;
        }
        req = WebRequest::Get(urls[index], std::move(o));
        req->Send();
    }
    bool TimeLeft() const {
        return options.timeoutSeconds <= 0 || std::chrono::steady_clock::now() + std::chrono::milliseconds(1) < deadline;
    }
    static std::string Reason(const WebRequest& r) {
        if (r.result() == WebRequest::Result::ProtocolError && r.responseCode() >= 400)
            return fmt::format("HTTP {}", r.responseCode());
        return r.error().empty() ? WebRequestResultName(r.result()) : r.error();
    }
    // True once finished.
    bool Poll() {
        if (done) return true;
        if (!req) Start();
        if (!req->IsDone()) return false;
        if (req->Succeeded()) {
            ok = done = true;
            body = req->TakeText();  // a manifest's body is megabytes: no second copy
            req.reset();
            return true;
        }
        std::string e = fmt::format("{} to {} failed: {}", what, urls[index], Reason(*req));
        error = error.empty() ? e : error + "; then " + e;
        if (index + 1 < urls.size()) {
            if (TimeLeft()) {
                ++index;
                Start();
                return false;
            }
            error += fmt::format("; the {} s time-out was spent before {} could be asked", options.timeoutSeconds,
                                 urls[index + 1]);
        }
        // A server that answered is not a network fault.
        const long status = req->result() == WebRequest::Result::ProtocolError ? req->responseCode() : 0;
        if (status == 404)
            error += " — the resource server does not have the file: check that this version is published there "
                     "and that \"patch\" and \"resVer\" of the version configuration point at it";
        else if (status >= 400)
            error += " — the resource server answered with an error; check the resource server";
        else
            error += " — check the network and the resource server";
        done = true;
        return true;
    }
    void Abort() {
        if (req) req->Abort();
    }
};

// The main address, then the fallback unless it is the same address.
std::vector<std::string> Addresses(IRemoteServices& remote, const std::string& file) {
    std::vector<std::string> urls{remote.GetMainUrl(file)};
    if (auto fallback = remote.GetFallbackUrl(file); fallback != urls.front()) urls.push_back(std::move(fallback));
    return urls;
}

class VersionRequest : public RequestPackageVersionOperation {
public:
    VersionRequest(std::shared_ptr<ResourcePackage> p, bool appendTime, int timeout)
        : _p(std::move(p)), _appendTime(appendTime), _timeout(timeout) {}

protected:
    void OnStart() override {
        auto& params = _p->Params();
        if (!_p->IsInitialized()) return Finish(AssetOperationStatus::Failed, NotReady());
        if (params.mode == AssetPlayMode::Offline || params.mode == AssetPlayMode::EditorSimulate) {
            // No server: the version is the one shipped with the app.
            _version = _p->_manifest ? _p->_manifest->version : std::string("Simulate");
            return Finish(AssetOperationStatus::Succeed);
        }
        auto file = VersionFileName(_p->PackageName());
        _fetch.urls = Addresses(*params.remoteServices, file);
        if (_appendTime) {
            auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
            for (auto& u : _fetch.urls) u += (u.find('?') == std::string::npos ? "?t=" : "&t=") + std::to_string(ticks);
        }
        _fetch.options.timeoutSeconds = _timeout;
        _fetch.options.maxBodyBytes = kVersionBodyLimit;
        _fetch.what = "version request";
        _fetch.Start();
    }
    void OnUpdate() override {
        if (!_fetch.Poll()) return;
        if (!_fetch.ok) return Finish(AssetOperationStatus::Failed, _fetch.error);
        auto v = ParseVersionFileText(_fetch.body);
        if (!v)
            return Finish(AssetOperationStatus::Failed,
                          fmt::format("the version file at {} is not a valid version: {} — check the version file "
                                      "on the resource server",
                                      _fetch.urls[_fetch.index], v.error()));
        _version = v->version;
        _manifestSha256 = v->manifestSha256;
        _p->_announcedVersion = _version;
        _p->_announcedManifestSha256 = _manifestSha256;
        Finish(AssetOperationStatus::Succeed);
    }
    void OnAbort() override { _fetch.Abort(); }
    std::string NotReady() const {
        return "package " + _p->PackageName() + " is not initialised — initialise it before requesting its version";
    }

private:
    std::shared_ptr<ResourcePackage> _p;
    bool _appendTime;
    int _timeout;
    Fetch _fetch;
};

class ManifestUpdate : public AssetOperation {
public:
    ManifestUpdate(std::shared_ptr<ResourcePackage> p, std::string version, int timeout)
        : _p(std::move(p)), _version(std::move(version)), _timeout(timeout) {}

protected:
    void OnStart() override {
        auto& params = _p->Params();
        if (!_p->IsInitialized())
            return Finish(AssetOperationStatus::Failed, "package " + _p->PackageName() +
                                                            " is not initialised — initialise it before updating "
                                                            "its manifest");
        if (params.mode == AssetPlayMode::Offline || params.mode == AssetPlayMode::EditorSimulate) {
            if (params.mode == AssetPlayMode::EditorSimulate || (_p->_manifest && _p->_manifest->version == _version))
                return Finish(AssetOperationStatus::Succeed);
            return Finish(AssetOperationStatus::Failed,
                          fmt::format("package {} has no built-in manifest of version {} — ship that version with "
                                      "the app or use play mode Host",
                                      _p->PackageName(), _version));
        }
        if (auto v = ValidateVersionText(_version); !v)
            return Finish(AssetOperationStatus::Failed,
                          fmt::format("cannot update package {} to version \"{}\": {}", _p->PackageName(), _version,
                                      v.error()));
        if (params.mode == AssetPlayMode::Host && _p->_activeFromCache && _p->_manifest && _p->Cache() &&
            _p->_manifest->version == _version && StoredIsAnnounced()) {
            // Same manifest as the stored one, whose signature passed when the package
            // was initialised in this run: it is used as verified then.
            return Finish(AssetOperationStatus::Succeed);
        }
        StartDownload();
    }
    // A version rebuilt in place keeps its name but not its manifest: the stored copy
    // counts only when the server's version file names no other.
    bool StoredIsAnnounced() const {
        if (_p->_announcedVersion != _version || _p->_announcedManifestSha256.empty()) return true;
        if (_p->_announcedManifestSha256 == _p->_manifest->sha256) return true;
        Log::Info("package " + _p->PackageName() + ": version " + _version +
                  " was rebuilt on the server since its manifest was stored; fetching the new manifest");
        return false;
    }
    void StartDownload() {
        auto& params = _p->Params();
        auto mf = ManifestFileName(_p->PackageName(), _version);
        _manifest.urls = Addresses(*params.remoteServices, mf);
        _manifest.options.timeoutSeconds = _timeout;
        _manifest.options.maxBodyBytes = kManifestBodyLimit;
        _manifest.what = "manifest download";
        _sig.urls = Addresses(*params.remoteServices, SignatureFileName(_p->PackageName(), _version));
        _sig.options.timeoutSeconds = _timeout;
        _sig.options.maxBodyBytes = kSignatureBodyLimit;
        _sig.what = "signature download";
        _manifest.Start();
        _sig.Start();
    }
    void OnUpdate() override {
        if (_verify.valid()) return Apply();
        bool a = _manifest.Poll(), b = _sig.Poll();
        if (!a || !b) return;
        if (!_manifest.ok) return Finish(AssetOperationStatus::Failed, _manifest.error);
        if (!_sig.ok) return Finish(AssetOperationStatus::Failed, _sig.error);
        // Verifying and storing the manifest run off the main thread.
        auto p = _p;
        auto cache = p->Params().mode == AssetPlayMode::Host ? p->CacheShared() : nullptr;
        std::string origin = _manifest.urls[_manifest.index];
        _verify = OffMainThread<Result<PackageManifestView>>([p, cache, origin, version = _version,
                                                              bytes = std::move(_manifest.body),
                                                              sig = std::move(_sig.body)]() -> Result<PackageManifestView> {
            auto m = VerifyManifest(bytes, sig, p->_publicKeyPem, p->PackageName(), version, origin);
            if (!m || !cache) return m;
            if (auto st = StoreManifest(*cache, bytes, *m); !st) return Result<PackageManifestView>::Fail(st.error());
            return m;
        });
    }
    void Apply() {
        if (!_verify.ready()) return;
        auto m = _verify.get();
        if (!m) return Finish(AssetOperationStatus::Failed, m.error());
        if (_p->_announcedVersion == _version && !_p->_announcedManifestSha256.empty() &&
            _p->_announcedManifestSha256 != m->sha256)
            Log::Warning("package " + _p->PackageName() + ": the manifest of version " + _version +
                         " is not the one its version file names (a cache in front of the resource server may hold "
                         "an earlier build); it is used, and asked for again at the next start");
        _p->_manifest = std::move(*m);
        _p->_activeFromCache = false;
        Finish(AssetOperationStatus::Succeed);
    }
    void OnAbort() override {
        _manifest.Abort();
        _sig.Abort();
    }

private:
    std::shared_ptr<ResourcePackage> _p;
    std::string _version;
    int _timeout;
    Fetch _manifest, _sig;
    OffMainThread<Result<PackageManifestView>> _verify;
};

// Reads "<Package>.version", the manifest and its signature from a folder and verifies them.
Result<PackageManifestView> ReadLocalManifest(const fs::path& dir, const std::string& package,
                                              const std::string& pubPem) {
    auto vtext = ReadFile(dir / VersionFileName(package));
    if (!vtext) return Result<PackageManifestView>::Fail(vtext.error());
    auto v = CheckVersionText(*vtext);
    if (!v)
        return Result<PackageManifestView>::Fail(
            fmt::format("{}: {}", (dir / VersionFileName(package)).string(), v.error()));
    auto mpath = dir / ManifestFileName(package, *v);
    auto bytes = ReadFile(mpath);
    if (!bytes) return Result<PackageManifestView>::Fail(bytes.error());
    auto sig = ReadFile(dir / SignatureFileName(package, *v));
    if (!sig) return Result<PackageManifestView>::Fail(sig.error());
    return VerifyManifest(*bytes, *sig, pubPem, package, *v, mpath.string());
}

// The last manifest that passed verification, kept in the cache folder with its
// signature and its compact index. The signature is checked at every start; the
// index, made from the verified bytes, spares parsing them again.
std::optional<PackageManifestView> ReadStoredManifest(CacheIndex& cache, const std::string& name,
                                                      const std::string& publicKey) {
    const fs::path& root = cache.Root();
    auto bytes = cache.ReadRootFile(kStoredManifest);
    auto sig = cache.ReadRootFile(kStoredSignature);
    if (!bytes || !sig) return std::nullopt;
    const std::string origin = (root / kStoredManifest).string();
    const std::string sha = Sha256Hex(*bytes);
    if (auto index = cache.ReadRootFile(kStoredIndex)) {
        auto m = ReadManifestIndex(*index, sha, name);
        if (m) {
            if (auto st = Ed25519::Verify(publicKey, *bytes, *sig); !st) {
                Log::Warning(fmt::format("package {}: ignoring the cached manifest {}: its signature check failed ({})",
                                         name, origin, st.error()));
                return std::nullopt;
            }
            m->signature = std::move(*sig);
            return std::move(*m);
        }
        Log::Info(fmt::format("package {}: {} ({}); reading the stored manifest itself", name,
                              (root / kStoredIndex).string(), m.error()));
    }
    // No usable index (a data folder of an older build, or a damaged index): the
    // manifest is parsed, whatever version it names, and the index made once.
    auto m = VerifyManifest(*bytes, *sig, publicKey, name, std::string(), origin);
    if (!m) {
        Log::Warning("package " + name + ": ignoring the cached manifest: " + m.error());
        return std::nullopt;
    }
    if (auto st = cache.WriteRootFile(kStoredIndex, WriteManifestIndex(*m, m->sha256)); !st)
        Log::Warning(fmt::format("package {}: cannot write the manifest index: {}", name, st.error()));
    return std::move(*m);
}

struct InitResult {
    Status status;
    std::string publicKey;
    std::optional<PackageManifestView> builtin, active;
    bool activeFromCache = false;
    std::shared_ptr<CacheIndex> cache;
};

// What initialising a package reads from disk, off the main thread: the public key,
// the built-in manifest, the cache and the last manifest that passed verification
// (verified again here).
InitResult ReadPackageState(const InitializeParameters& params, const std::string& name, const fs::path& cacheBase) {
    InitResult r;
    if (params.mode == AssetPlayMode::EditorSimulate) {
        std::error_code ec;
        if (!fs::is_directory(params.simulateRoot, ec))
            r.status = Status::Fail("simulated package folder " + params.simulateRoot.string() +
                                    " does not exist — build the package's assets there first");
        return r;
    }
    auto keyPath = Resources::Locate(params.publicKeyResource);
    auto key = keyPath ? ReadFile(*keyPath) : Result<std::string>::Fail("missing");
    if (!key) {
        r.status = Status::Fail("the package public key (built-in resource \"" + params.publicKeyResource +
                                "\") is missing — add the key the packages are signed with to the app's resources");
        return r;
    }
    r.publicKey = *key;
    std::error_code ec;
    bool hasBuiltin = fs::exists(params.builtinRoot / VersionFileName(name), ec);
    if (hasBuiltin) {
        auto m = ReadLocalManifest(params.builtinRoot, name, r.publicKey);
        if (!m) {
            r.status = Status::Fail("the built-in copy of package " + name + " is damaged: " + m.error() +
                                    " — reinstall the app");
            return r;
        }
        r.builtin = std::move(*m);
    } else if (params.mode == AssetPlayMode::Offline) {
        r.status = Status::Fail("package " + name + " is not built into the app (looked in " +
                                params.builtinRoot.string() + ") — ship the package or use play mode Host");
        return r;
    }
    if (params.mode == AssetPlayMode::Host) {
        r.cache = std::make_shared<CacheIndex>(params.cacheRoot, cacheBase);
        if (auto st = r.cache->OpenRoot(); !st) {
            r.status = st;
            return r;
        }
        // The stored manifest (megabytes to hash and read) and the journal (a stat per
        // bundle) are independent: read both at once.
        auto stored = std::async(std::launch::async,
                                 [&] { return ReadStoredManifest(*r.cache, name, r.publicKey); });
        auto st = r.cache->LoadJournal();
        auto m = stored.get();
        if (!st) {
            r.status = st;
            return r;
        }
        if (m) {
            r.active = std::move(*m);
            r.activeFromCache = true;
        }
    }
    if (!r.active && r.builtin) r.active = r.builtin;
    return r;
}

}  // namespace

// ---- parameters ----

InitializeParameters InitializeParameters::Simulate(fs::path root) {
    InitializeParameters p;
    p.mode = AssetPlayMode::EditorSimulate;
    p.simulateRoot = std::move(root);
    return p;
}
InitializeParameters InitializeParameters::Offline() {
    InitializeParameters p;
    p.mode = AssetPlayMode::Offline;
    return p;
}
InitializeParameters InitializeParameters::Host(std::shared_ptr<IRemoteServices> remote) {
    InitializeParameters p;
    p.mode = AssetPlayMode::Host;
    p.remoteServices = std::move(remote);
    return p;
}
InitializeParameters InitializeParameters::Web(std::shared_ptr<IRemoteServices> remote,
                                               std::shared_ptr<IWebDecryptionServices> decryption) {
    InitializeParameters p;
    p.mode = AssetPlayMode::Web;
    p.remoteServices = std::move(remote);
    p.webDecryption = std::move(decryption);
    return p;
}

// ---- package ----

ResourcePackage::ResourcePackage(std::string name) : _name(std::move(name)) {}
ResourcePackage::~ResourcePackage() = default;

fs::path ResourcePackage::CacheBundlePath(const std::string& bundleName) const {
    return _cache ? _cache->BundlePath(bundleName) : fs::path();
}
fs::path ResourcePackage::CacheTempPath(const std::string& bundleName) const {
    return _cache ? _cache->TempPath(bundleName) : fs::path();
}

std::string ResourcePackage::GetPackageVersion() const { return _manifest ? _manifest->version : std::string(); }

std::shared_ptr<AssetOperation> ResourcePackage::InitializeAsync(InitializeParameters params) {
    auto self = shared_from_this();
    std::string name = _name;
    auto fail = [&](std::string e) {
        auto op = std::make_shared<FailedOperation>(std::move(e));
        AssetSystem::StartOperation(op);
        return std::shared_ptr<AssetOperation>(op);
    };
    if (!ValidatePackageName(_name))
        return fail("package name \"" + _name + "\" is not a safe file name — use letters, digits, '.', '_' or '-'");
    switch (params.mode) {
        case AssetPlayMode::Custom:
            return fail("package " + _name + ": play mode Custom has no initialisation of its own — choose "
                        "EditorSimulate, Offline, Host or Web");
        case AssetPlayMode::Host:
        case AssetPlayMode::Web:
            if (!params.remoteServices)
                return fail("package " + _name + ": play mode " + AssetPlayModeName(params.mode) +
                            " needs remote services that name the file addresses");
            if (params.mode == AssetPlayMode::Web && !params.webDecryption)
                return fail("package " + _name + ": play mode Web needs a web-decryption service");
            break;
        case AssetPlayMode::EditorSimulate:
            if (params.simulateRoot.empty()) params.simulateRoot = Resources::Root() / "Simulate" / _name;
            break;
        case AssetPlayMode::Offline: break;
    }
    if (params.builtinRoot.empty()) params.builtinRoot = Resources::Root() / "Packages" / _name;
    // The default cache lies in the data folder: every folder below it is ours.
    fs::path cacheBase;
    if (params.mode == AssetPlayMode::Host && params.cacheRoot.empty()) {
        cacheBase = Application::persistentDataPath();
        params.cacheRoot = cacheBase / "Packages" / _name;
    }
    if (params.mode != AssetPlayMode::Host) params.cacheRoot.clear();
    _initialized = false;

    auto work = [params, name, cacheBase]() { return ReadPackageState(params, name, cacheBase); };
    auto apply = [self, params](InitResult& r, AsyncWork<InitResult>& op) {
        if (!r.status) return op.End(AssetOperationStatus::Failed, r.status.error());
        self->_params = params;
        self->_publicKeyPem = std::move(r.publicKey);
        self->_builtinManifest = std::move(r.builtin);
        self->_manifest = std::move(r.active);
        self->_activeFromCache = r.activeFromCache;
        self->_cache = std::move(r.cache);
        self->_initialized = true;
        op.End(AssetOperationStatus::Succeed);
    };
    auto op = std::make_shared<AsyncWork<InitResult>>(work, apply);
    AssetSystem::StartOperation(op);
    return op;
}

std::shared_ptr<RequestPackageVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                            int timeoutSeconds) {
    auto op = std::make_shared<VersionRequest>(shared_from_this(), appendTimeTicks, timeoutSeconds);
    AssetSystem::StartOperation(op);
    return op;
}

std::shared_ptr<AssetOperation> ResourcePackage::UpdatePackageManifestAsync(const std::string& version,
                                                                            int timeoutSeconds) {
    auto op = std::make_shared<ManifestUpdate>(shared_from_this(), version, timeoutSeconds);
    AssetSystem::StartOperation(op);
    return op;
}

std::shared_ptr<ResourceDownloaderOperation> ResourcePackage::CreateResourceDownloader(int maxConcurrent,
                                                                                       int failedTryAgain,
                                                                                       int timeoutSeconds) {
    std::vector<BundleInfo> missing;
    if (_manifest && _params.mode == AssetPlayMode::Host && _cache) {
        std::map<std::string, const BundleInfo*> builtin;
        if (_builtinManifest)
            for (auto& b : _builtinManifest->bundles) builtin[b.name] = &b;
        for (auto& b : _manifest->bundles) {
            auto it = builtin.find(b.name);
            if (it != builtin.end() && it->second->sha256 == b.sha256 && it->second->size == b.size) continue;
            if (_cache->IsVerified(b.name, b.size, b.sha256)) continue;
            missing.push_back(b);
        }
    }
    auto op = std::make_shared<ResourceDownloaderOperation>(
        ResourceDownloaderOperation::Tag{}, *this, std::move(missing), std::max(1, maxConcurrent), std::max(0, failedTryAgain),
        timeoutSeconds > 0 ? timeoutSeconds : kBundleStallSeconds);
    return op;
}

std::shared_ptr<AssetOperation> ResourcePackage::ClearCacheFilesAsync(int clearMode) {
    auto cache = _cache;
    // The names of now (the manifest may change meanwhile) are copied flat here; the set
    // of them is made and let go on the worker, so that a package of many bundles costs
    // the frame no tree (nor copies of one in the work's closure).
    auto names = std::make_shared<std::vector<std::string>>();
    if (_manifest) {
        names->reserve(_manifest->bundles.size());
        for (auto& b : _manifest->bundles) names->push_back(b.name);
    }
    bool haveManifest = _manifest.has_value();
    auto work = [cache, names, clearMode, haveManifest]() -> Status {
        if (clearMode != 1) return Status::Fail(fmt::format("clear mode {} is not supported; use 1", clearMode));
        if (!cache) return {};  // nothing cached in this play mode
        if (!haveManifest)
            return Status::Fail("no active manifest: the cache is left as it is — update the manifest first");
        std::set<std::string> used(std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
        std::vector<std::string>().swap(*names);
        return cache->RemoveBundlesExcept(used);
    };
    auto op = std::make_shared<AsyncWork<Status>>(work, [](Status& st, AsyncWork<Status>& o) {
        if (st) o.End(AssetOperationStatus::Succeed);
        else o.End(AssetOperationStatus::Failed, st.error());
    });
    AssetSystem::StartOperation(op);
    return op;
}

}  // namespace plat
