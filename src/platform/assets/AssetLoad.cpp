/*
 * Carries an asset load from name to finished handle. LoadAssetAsync starts the operation; OnStart
 * then picks a source by play mode: a plain file, a bundle on the device or a web download. Worker
 * lambdas read and check the bytes and leave a Loaded result in _future, and OnUpdate polls for it
 * on the engine's side. Members of the handle are changed only there, so the lambdas work on
 * copies and never touch the operation itself.
 */
#include <future>
#include <system_error>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheIndex.h"
#include "platform/assets/ManifestCheck.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/OffMainThread.h"
#include "platform/net/WebRequest.h"

namespace fs = std::filesystem;

namespace plat {

// Loads one asset: finds its bundle in the verified manifest, reads the bundle file
// once, checks its size and SHA-256 against the manifest (so a file changed on disk
// is never served), then takes the entry. Runs the file work off the main thread.
class AssetLoadOperation : public AssetHandle {
public:
    AssetLoadOperation(std::shared_ptr<ResourcePackage> p, std::string name, AssetType type)
        : AssetHandle(std::move(name), type), _p(std::move(p)) {}

protected:
    // Result of the worker. A non-empty error means failure; verified is set only at the end of
    // Take, so a file read in EditorSimulate mode stays unverified.
    struct Loaded {
        std::string error;
        std::string bytes;
        bool verified = false;
    };

    void OnStart() override {
        if (!_p->IsInitialized())
            return Fail("package " + _p->PackageName() + " is not initialised — initialise it before loading");
        const auto& params = _p->Params();
        if (params.mode == AssetPlayMode::EditorSimulate) {
            // Only this mode joins the asset name to a directory, so the name is checked first.
            // The other modes merely compare it with names in the manifest.
            if (!IsSafeAssetName(_assetName)) return Fail("asset name \"" + _assetName + "\" is not a safe file name");
            auto path = params.simulateRoot / _assetName;
            _future = OffMainThread<Loaded>([path] {
                Loaded l;
                auto r = ReadFile(path);
                if (r) l.bytes = std::move(*r);
                else l.error = r.error();
                return l;
            });
            return;
        }
        if (!_p->ActiveManifest())
            return Fail("package " + _p->PackageName() + " has no manifest — update the manifest before loading");
        const BundleInfo* bundle = nullptr;
        // The first bundle in manifest order that lists the name wins. The listed type t is not
        // compared, so asking for an Object that is really text shows up only when OnUpdate parses
        // it.
        for (auto& b : _p->ActiveManifest()->bundles) {
            for (auto& [n, t] : b.assets)
                if (n == _assetName) {
                    bundle = &b;
                    break;
                }
            if (bundle) break;
        }
        if (!bundle)
            return Fail("asset " + _assetName + " is not in package " + _p->PackageName() + " version " +
                        _p->GetPackageVersion());
        // The worker may still run after the package has switched manifests, so it gets its own
        // copy of the bundle record instead of a pointer into the active one.
        BundleInfo b = *bundle;
        std::string asset = _assetName;
        if (params.mode == AssetPlayMode::Web) return StartWeb(b);

        // Where the bundle lives: the verified cache, else the app's own copy.
        fs::path path;
        std::error_code ec;
        // (An unverified cached file of an older version must not hide a matching built-in one.)
        if (_p->Cache() && _p->Cache()->IsVerified(b.name, b.size, b.sha256)) path = _p->Cache()->BundlePath(b.name);
        // A built-in bundle counts only if its hash equals the active manifest's. If bundle "a"
        // was changed by an update, the built-in "a" has the old hash and is passed over.
        if (path.empty() && _p->_builtinManifest) {
            for (auto& bb : _p->_builtinManifest->bundles)
                if (bb.name == b.name && bb.sha256 == b.sha256) path = params.builtinRoot / b.name;
        }
        if (path.empty() && _p->Cache() && fs::exists(_p->Cache()->BundlePath(b.name), ec))
            path = _p->Cache()->BundlePath(b.name);  // checked against the manifest below
        if (path.empty())
            return Fail("bundle " + b.name + " of asset " + _assetName + " is not on the device — download the "
                        "package's files first");
        // Set only when the chosen path is the cached one. For a built-in file it stays null, so a
        // bad built-in copy never causes a cache entry to be removed.
        std::shared_ptr<CacheIndex> cache =
            _p->Cache() && path == _p->Cache()->BundlePath(b.name) ? _p->CacheShared() : nullptr;
        _future = OffMainThread<Loaded>([path, b, asset, cache] {
            Loaded l;
            auto bytes = ReadFile(path);
            if (!bytes) {
                l.error = bytes.error();
                return l;
            }
            l = Take(b, asset, *bytes, nullptr, path.string());
            // Take also fails when the bundle cannot be opened or lacks the entry. Size and hash
            // are compared again here so that those failures keep the cached file: its bytes are
            // what the manifest asks for, and fetching them again would change nothing.
            if (!l.verified && cache && (int64_t(bytes->size()) != b.size || Sha256Hex(*bytes) != b.sha256)) {
                // A damaged cached file is dropped so that the next downloader fetches it again.
                cache->RemoveBundle(b.name);
            }
            return l;
        });
    }

    // Checks the bytes against the manifest record before parsing them, then copies out one entry.
    // A null loaded means the bytes are parsed here as a bundle; the web path passes the bundle
    // its decryption service made. The origin only serves the error texts.
    static Loaded Take(const BundleInfo& b, const std::string& asset, const std::string& bytes,
                       std::shared_ptr<AssetBundle> loaded, const std::string& origin) {
        Loaded l;
        if (int64_t(bytes.size()) != b.size || Sha256Hex(bytes) != b.sha256) {
            l.error = "bundle " + origin + " does not match the signed manifest (changed or damaged on disk) — "
                      "download the package's files again";
            return l;
        }
        if (!loaded) {
            auto r = AssetBundle::LoadFromMemory(bytes);
            if (!r) {
                l.error = "bundle " + origin + ": " + r.error();
                return l;
            }
            loaded = *r;
        }
        auto* entry = loaded->Entry(asset);
        if (!entry) {
            l.error = "bundle " + origin + " has no entry " + asset + " although the manifest lists it";
            return l;
        }
        l.bytes = *entry;
        l.verified = true;
        return l;
    }

    void StartWeb(const BundleInfo& b) {
        auto& params = _p->Params();
        WebRequestOptions o;
        // A body longer than the manifest's size could not pass the later check, so that size is
        // the download limit.
        o.maxBodyBytes = b.size;
        _webUrl = params.remoteServices->GetMainUrl(b.name);
        _web = WebRequest::Get(_webUrl, o);
        _web->Send();
        _webBundle = b;
    }

    void OnUpdate() override {
        if (_web) {
            if (!_web->IsDone()) return;
            // Moving the request out leaves _web null, which sends the next OnUpdate on to _future
            // and gives OnAbort nothing to abort.
            auto req = std::move(_web);
            if (!req->Succeeded()) return Fail("bundle download from " + _webUrl + " failed: " + req->error());
            std::string bytes = req->text();
            auto dec = _p->Params().webDecryption;
            auto b = _webBundle;
            auto asset = _assetName;
            auto url = _webUrl;
            _future = OffMainThread<Loaded>([bytes = std::move(bytes), dec, b, asset, url] {
                // Checked before the decryption service sees the bytes, so it is handed only what
                // the manifest describes. Take repeats the check for its own callers.
                if (int64_t(bytes.size()) != b.size || Sha256Hex(bytes) != b.sha256) {
                    Loaded l;
                    l.error = "bundle " + url + " does not match the signed manifest — check the web server";
                    return l;
                }
                // The info points at the lambda's own bytes, which live only as long as this
                // worker call.
                WebDecryptFileInfo info{b.name, b.sha256, &bytes};
                auto result = dec->LoadBundle(info);
                if (!result.bundle) {
                    Loaded l;
                    l.error = "the web-decryption service could not load bundle " + b.name;
                    return l;
                }
                return Take(b, asset, bytes, result.bundle, url);
            });
            return;
        }
        // Not ready yet: the operation stays Processing and asks again at its next update.
        if (!_future.ready()) return;
        Loaded l = _future.get();
        if (!l.error.empty()) return Fail("cannot load " + _assetName + ": " + l.error);
        if (_type == AssetType::Text) {
            _text = std::make_unique<TextAsset>(_assetName, std::move(l.bytes));
            _text->_verified = l.verified;
        } else {
            // Text takes any bytes, while an object asset must parse to a JSON object; a valid
            // array such as [1, 2] still fails the load.
            auto j = ParseJson(l.bytes);
            if (!j || !j->is_object())
                return Fail("asset " + _assetName + " is not a scene-object description (a JSON object)");
            _object = std::make_unique<SceneObjectAsset>(_assetName, std::move(*j));
        }
        Finish(AssetOperationStatus::Succeed);
    }

    void OnAbort() override {
        if (_web) _web->Abort();
    }

    void Fail(std::string e) { Finish(AssetOperationStatus::Failed, std::move(e)); }

private:
    std::shared_ptr<ResourcePackage> _p;
    OffMainThread<Loaded> _future;
    std::shared_ptr<WebRequest> _web;
    std::string _webUrl;
    BundleInfo _webBundle;
};

// The operation holds a shared pointer to the package, which therefore outlives the load.
// StartOperation runs OnStart before returning, so the handle may already be Failed here; a
// callback added afterwards still runs, at once.
std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const std::string& assetName, AssetType type,
                                                             unsigned /*priority: loads run in start order*/) {
    auto op = std::make_shared<AssetLoadOperation>(shared_from_this(), assetName, type);
    AssetSystem::StartOperation(op);
    return op;
}

}  // namespace plat
