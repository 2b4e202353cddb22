/*
 * Downloads a version document, picks the entry that fits this platform, SDK and app version, and
 * keeps its server and patch settings. ReadAppConfig has to run first, because it supplies the URL
 * pattern, the app version and the built-in domains. CheckVer sends one request; a received
 * document settles the check, while a failed request leads through the SDK's domain list to
 * FailOver, which chooses another domain and runs CheckVer again. The SDK's domain replies arrive
 * through callbacks and change the state that the waiting coroutines poll once per frame. The
 * outcome is left in _checkErrorType.
 */
#include "version/GameVerMgr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/engine/Application.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/net/WebRequest.h"
#include "launcher_core/SDKHelper.h"

namespace Launcher {

using plat::Json;
using plat::Log;

std::unique_ptr<GameVerMgr> GameVerMgr::_inst;

namespace {

// Lives outside the instance, so ResetInstance does not drop an installed presenter.
MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter p;
    return p;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // An empty search text matches at every position and would keep the loop from ending.
    if (what.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Moves past the inserted text, so a replacement that contains the search text is not
        // replaced again.
        pos += with.size();
    }
    return text;
}

// Local time in 100-ns intervals since midnight of 1 January of the year 1.
int64_t NowTicks() {
    using namespace std::chrono;
    // The ticks from year 1 to 1970: 719162 days of 864000000000 ticks each.
    constexpr int64_t UnixEpochTicks = 621355968000000000LL;
    auto now = system_clock::now();
    int64_t unix100ns = duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The zone offset is in seconds, and a second has 10000000 ticks; at UTC+8 this adds
    // 288000000000.
    return UnixEpochTicks + unix100ns + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL;
}

// A value read as text: strings as they are, null as "", numbers in decimal, booleans
// as a text that never equals "1". Arrays and objects do not read as text.
std::optional<std::string> ReadText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return std::string();
    if (v.is_number_float()) {
        // A whole number reads without a fraction part, so 1.0 reads as "1".
        double d = v.get<double>();
        // The bound lies just under the largest int64_t, about 9.22e18, so the cast cannot
        // overflow. Infinities, fractions and larger values keep their JSON form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return std::to_string(static_cast<int64_t>(d));
        return v.dump();
    }
    if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
    return std::nullopt;
}

bool SdkPresent() { return qel::SDKHelper::CurrentSDKType != qel::TargetSDKType::None; }

// The values of a fitting entry, held apart from the manager until the entry has been read in
// full. The optional members tell an absent key from an empty text, so ParseVersionInfo can keep
// the earlier value for an absent one.
struct Matched {
    std::shared_ptr<const Json> entry;
    std::string patch, resVer, serverList, sdk, noticeUrl;
    std::optional<std::string> loginType, sabrelLoginUrl, noCn, hfClose;
};

// What one entry of a platform's list says about this app.
struct EntryRead {
    // Skip sends the search on to the next entry, Match ends it, and Reject makes the whole
    // document unusable, not just this entry.
    enum class Kind { Skip, Match, Reject } kind = Kind::Skip;
    // Read before the range test, so it is known even when the entry does not match.
    std::optional<std::string> download;
    // Meaningful only when kind is Match; a rejected entry may leave it partly filled.
    Matched match;
    std::string why;  // what makes the document unusable (Reject)
};

// Reads entry `entry` (described as `where` in messages) of `doc` for app version
// `appVer` under SDK `sdkType`.
EntryRead ReadEntry(const std::shared_ptr<const Json>& doc, const Json& entry, const std::string& where,
                    const std::string& appVer, qel::TargetSDKType sdkType) {
    // Starts as Skip, so returning r early means that the entry is not for this app.
    EntryRead r;
    auto reject = [&r](std::string why) {
        r.kind = EntryRead::Kind::Reject;
        r.why = std::move(why);
        return std::move(r);
    };
    // An entry without the key, or with an empty text, is open to every SDK. Only "gp" and "hw"
    // restrict it; another text has no effect.
    if (sdkType != qel::TargetSDKType::None && entry.contains("sdkPlatform")) {
        auto sp = ReadText(entry["sdkPlatform"]);
        if (!sp) return reject(where + ": \"sdkPlatform\" is not a text");
        if (!sp->empty()) {
            if (*sp == "gp" && sdkType != qel::TargetSDKType::Google) return r;
            if (*sp == "hw" && sdkType != qel::TargetSDKType::HM) return r;
        }
    }
    // Required even of an entry whose range does not fit, because its link may be the one offered
    // by the update box.
    if (!entry.contains("download")) return reject(where + " has no \"download\"");
    auto dl = ReadText(entry["download"]);
    if (!dl) return reject(where + ": \"download\" is not a text");
    r.download = *dl;
    if (!entry.contains("appRange")) return reject(where + " has no \"appRange\"");
    auto range = ReadText(entry["appRange"]);
    if (!range) return reject(where + ": \"appRange\" is not a text");
    // A failure can come from either argument, so the app version is then parsed alone to decide
    // which text the message blames.
    auto inside = VersionUtils::InRange(appVer, *range);
    if (!inside) {
        // The app version is read only here, when a range is tested.
        if (!VersionUtils::Parse(appVer))
            return reject(plat::Format("the app version \"{0}\" of appConfig is not a dotted version", appVer));
        return reject(plat::Format("{0}: \"appRange\" \"{1}\" is not \"min-max\" of dotted versions", where, *range));
    }
    if (!*inside) return r;

    Matched& m = r.match;
    // Points at the entry but shares ownership of the whole document, so the entry stays valid
    // after the caller drops its own handle.
    m.entry = std::shared_ptr<const Json>(doc, &entry);
    struct Req {
        const char* key;
        std::string* out;
    } required[] = {{"patch", &m.patch}, {"resVer", &m.resVer}, {"serverList", &m.serverList},
                    {"sdk", &m.sdk}, {"noticeUrl", &m.noticeUrl}};
    // Only presence and readability count here: a null value reads as an empty text and passes,
    // while an array or object rejects the document.
    for (auto& q : required) {
        if (!entry.contains(q.key)) return reject(plat::Format("{0} has no \"{1}\"", where, q.key));
        auto t = ReadText(entry[q.key]);
        if (!t) return reject(plat::Format("{0}: \"{1}\" is not a text", where, q.key));
        *q.out = *t;
    }
    // The resource version becomes a folder of the package's URLs.
    if (auto st = plat::ValidateVersionText(m.resVer); !st)
        return reject(plat::Format("{0}: \"resVer\" cannot be used: {1}", where, st.error()));
    struct Opt {
        const char* key;
        std::optional<std::string>* out;
    } optional[] = {{"qwLoginType", &m.loginType},
                    {"SabrelLoginUrl", &m.sabrelLoginUrl},
                    {"noCn", &m.noCn},
                    {"hfClose", &m.hfClose}};
    for (auto& o : optional) {
        // An absent key leaves the optional empty; a present one must still read as text.
        if (!entry.contains(o.key)) continue;
        auto t = ReadText(entry[o.key]);
        if (!t) return reject(plat::Format("{0}: \"{1}\" is not a text", where, o.key));
        *o.out = *t;
    }
    // Set last, so Match is reported only after every field has passed.
    r.kind = EntryRead::Kind::Match;
    return r;
}

}  // namespace

GameVerMgr& GameVerMgr::Inst() {
    if (!_inst) {
        // The receiver stays installed after ResetInstance. Its callbacks ask Inst() each time
        // instead of holding a pointer, so a late reply reaches the current instance, creating one
        // if needed.
        _inst = std::make_unique<GameVerMgr>(Tag{});
        // The SDK helper sits below this library, so its answers reach us through the
        // receiver installed here rather than by name.
        qel::SDKHelper::SetDomainsReceiver(
            {[](const std::string& json) { GameVerMgr::Inst().OnSDKRespGameDomainsSuccess(json); },
             [] { GameVerMgr::Inst().OnSDKRespGameDomainsFail(); }});
    }
    return *_inst;
}

// References obtained from Inst() before this call dangle afterwards; the next Inst() builds a
// fresh instance with no configuration.
void GameVerMgr::ResetInstance() { _inst.reset(); }

void GameVerMgr::SetMessageBoxPresenter(MessageBoxPresenter presenter) { Presenter() = std::move(presenter); }

// Without a presenter the confirm action is dropped without being run. FailOver waits for that
// action, so the presenter has to be installed before the version check starts.
void GameVerMgr::ShowBox(const std::string& key, std::function<void()> confirm, bool keepOpen) {
    auto& p = Presenter();
    if (!p) {
        Log::ErrorF("Cannot show the box \"{0}\": no message-box presenter is installed; the launcher UI must "
                    "call GameVerMgr::SetMessageBoxPresenter at start-up.",
                    key);
        return;
    }
    p(key, std::move(confirm), keepOpen);
}

// ---------------------------------------------------------------- app configuration

void GameVerMgr::ReadAppConfig() {
    auto text = plat::Resources::LoadText("appConfig");
    if (!text) {
        Log::Error("解析appConfig失败.");
        return;
    }
    ReadAppConfigText(*text);
}

// Both required keys are tested before anything is written, so an unusable text leaves the earlier
// configuration as it was.
void GameVerMgr::ReadAppConfigText(const std::string& text) {
    auto parsed = plat::ParseJson(text);
    if (!parsed || !parsed->is_object()) {
        Log::Error("解析appConfig失败.");
        return;
    }
    const Json& cfg = *parsed;
    if (!cfg.contains("urlServer")) {
        Log::Error("appConfig没有urlServer字段.");
        return;
    }
    if (!cfg.contains("appVer")) {
        Log::Error("appConfig没有appVer字段.");
        return;
    }
    // The presence of the key decides; its value is not read.
    _isLite = cfg.contains("isLite");
    const Json& ver = cfg["appVer"];
    // A value that is not a string becomes empty. An empty app version fails later, when a range
    // is tested, and an empty urlServer fails the request.
    _appVer = ver.is_string() ? ver.get<std::string>() : std::string();
    if (cfg.contains("appTag")) {
        const Json& tag = cfg["appTag"];
        _appTag = tag.is_string() ? tag.get<std::string>() : std::string();
    } else {
        _appTag = "-";
    }
    const Json& url = cfg["urlServer"];
    _urlServer = url.is_string() ? url.get<std::string>() : std::string();
    // Reading again replaces the list instead of adding to it. Order matters: the first domain is
    // the default and the one FailOver uses.
    _localCdnDomains.clear();
    if (cfg.contains("cdnDomains") && cfg["cdnDomains"].is_array()) {
        for (const auto& d : cfg["cdnDomains"])
            if (d.is_string() && !d.get<std::string>().empty()) _localCdnDomains.push_back(d.get<std::string>());
    }
}

// ---------------------------------------------------------------- values and tests

bool GameVerMgr::IsMarkTest() const {
    const auto& dir = plat::Application::persistentDataPath();
    std::error_code ec;
    // An empty path would look for the marker in the working directory, so it is skipped. With the
    // error code, a file system error counts as no marker instead of throwing.
    if (!dir.empty() && std::filesystem::exists(dir / "test_mark.dat", ec)) return true;
    std::string mark = plat::Settings::GetString("ZEV_TEST_MARK", "0");
    return !mark.empty() && mark == "1";
}

// Leaves the {cdnDomain} placeholder in the text, so GetVerInfoUrl fills it like the configured
// pattern and failover works for both.
std::string GameVerMgr::StagingPattern() {
    return std::string("https://") + StagingHostLabel + ".{cdnDomain}" + StagingPath;
}

std::string GameVerMgr::GetPatchUrl() const {
    // Until a domain has been chosen, the placeholder stays in the returned text.
    if (_curCdnDomain.empty()) return _urlPatch;
    return ReplaceAll(_urlPatch, "{cdnDomain}", _curCdnDomain);
}

std::optional<Json> GameVerMgr::GetCfgValue(const std::string& key) const {
    if (!_jsonVersionCfg || !_jsonVersionCfg->contains(key)) return std::nullopt;
    // Returned by value, so the caller's copy is unaffected when a later check replaces the
    // document.
    return (*_jsonVersionCfg)[key];
}

// Gives an empty text when no entry is matched or its URL is missing or blank, and "-" for a host
// with none of the known prefixes.
std::string GameVerMgr::GetCurServerTag() const {
    try {
        auto v = GetCfgValue("urlEntrance");
        if (!v || !v->is_string()) return "";
        std::string s = v->get<std::string>();
        if (std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); })) return "";
        // The scheme is removed so that the prefix tests see the host: a host beginning with
        // "pre-" gives "v" with or without a scheme.
        s = ReplaceAll(s, "https://", "");
        s = ReplaceAll(s, "http://", "");
        auto starts = [&s](const char* p) { return s.rfind(p, 0) == 0; };
        if (starts("login.")) return "p";
        if (starts("pre-")) return "v";
        if (starts("dev-")) return "d";
        if (starts("replay-")) return "c";
        return "-";
    } catch (const std::exception& e) {
        Log::Error(plat::Format("GetCurServerTag error:{0}.", e.what()));
        return "-";
    }
}

bool GameVerMgr::IsProduction() const {
    if (_appTag.empty()) return false;
    // Accepts "p", any tag containing "prod", and two-character tags starting with p. So "p1"
    // passes, while "pre" and the default "-" do not.
    return _appTag == "p" || _appTag.find("prod") != std::string::npos || (_appTag.size() == 2 && _appTag[0] == 'p');
}

bool GameVerMgr::IsUseTAMOAndroidSDK() const { return qel::SDKHelper::CurrentSDKType != qel::TargetSDKType::None; }

qel::TargetSDKType GameVerMgr::GetCurrentSDKType() const { return qel::SDKHelper::CurrentSDKType; }

std::string GameVerMgr::GetPlatformName() const {
    // ParseVersionInfo searches the document's keys for these names in lower case, so changing one
    // changes which lists are found.
    switch (plat::Application::platform()) {
        case plat::RuntimePlatform::OSXPlayer: return "macOS";
        case plat::RuntimePlatform::WindowsPlayer: return "Windows";
        case plat::RuntimePlatform::IPhonePlayer: return "iOS";
        case plat::RuntimePlatform::Android: return "Android";
        default: return "Unknown Platform";
    }
}

// ---------------------------------------------------------------- request and failover

bool GameVerMgr::IsSaveLocal() const { return plat::Application::isMobilePlatform(); }

std::string GameVerMgr::GetVerInfoUrl() {
    // A domain chosen by an earlier call or by FailOver stays in use. Otherwise a mobile device
    // tries the saved domain first, and the first built-in domain comes next.
    if (_curCdnDomain.empty()) {
        if (IsSaveLocal()) {
            std::string saved = plat::Settings::GetString(KeyZevCdnDomain, "");
            if (!saved.empty()) {
                if (plat::IsCdnDomain(saved))
                    _curCdnDomain = saved;
                else
                    Log::WarningF("Ignoring the saved CDN domain \"{0}\" under \"{1}\": it is not a host name; "
                                  "using the built-in domain instead.",
                                  saved, KeyZevCdnDomain);
            }
        }
        if (_curCdnDomain.empty() && !_localCdnDomains.empty()) _curCdnDomain = _localCdnDomains.front();
        if (_curCdnDomain.empty()) {
            Log::Error("获取CDN域名失败");
            return "";
        }
    }
    return ReplaceAll(_urlServer, "{cdnDomain}", _curCdnDomain);
}

// Called both when a request succeeds and when the SDK's list arrives, since either may come
// first; the guard lets only the later of the two save.
void GameVerMgr::TrySaveLocalDomain() {
    if (!_isReqSuccess || _domainReqSuccess.empty() || _stateReqGameDomains != ReqGameDomainsState::RespSuccess)
        return;
    std::string value = _domainReqSuccess;
    // A working domain that the SDK does not list gives way to the first listed one. With b
    // working, the list [a, c] saves a, [a, b] saves b, and an empty list saves b.
    if (!_listGameDomainsSDK.empty() &&
        std::find(_listGameDomainsSDK.begin(), _listGameDomainsSDK.end(), value) == _listGameDomainsSDK.end())
        value = _listGameDomainsSDK.front();
    plat::Settings::SetString(KeyZevCdnDomain, value);
    plat::Settings::Save();
}

void GameVerMgr::OnConfirmNetworkRetry() { _isConfirmTryAgain = true; }

plat::Routine GameVerMgr::CheckVer() {
    // A retry from FailOver enters here again and is awaited, so the outermost call finishes only
    // when the last attempt has set the result.
    _checkErrorType = Launcher::CheckErrorType::None;
    if (IsMarkTest()) {
        Log::Info("IsMarkTest");
        Log::Info("IsMarkTest set url");
        // Replaces the pattern from appConfig until the configuration is read again.
        _urlServer = StagingPattern();
    }
    VerAttempt attempt;
    co_await SendVerRequest(attempt);
    // True means the check is decided, for good or bad; only a request that brought no document
    // goes on to the domains.
    if (OnVerRequestCompleted(attempt)) co_return;
    if (SdkPresent()) {
        bool roundFailed = false;
        co_await WaitForSdkDomains(roundFailed);
        if (roundFailed) co_return;
    }
    co_await FailOver();
}

// Fills the caller's attempt by reference, so that object must live until this coroutine ends;
// CheckVer awaits it for that reason.
plat::Routine GameVerMgr::SendVerRequest(VerAttempt& a) {
    std::string baseUrl = GetVerInfoUrl();
    // The changing number makes each URL different, so a cache keyed by the full URL cannot answer
    // with an older document.
    a.url = plat::Format("{0}?t={1}", baseUrl, NowTicks());
    if (baseUrl.empty() || _urlServer.empty()) {
        // No pattern or no domain: there is no server to ask, so the attempt fails.
        a.resultName = plat::WebRequestResultName(plat::WebRequest::Result::ConnectionError);
        a.errorText = _urlServer.empty()
                          ? "no version-configuration URL: \"urlServer\" of appConfig is missing or not a text"
                          : "no CDN domain: nothing saved and \"cdnDomains\" of appConfig is empty";
        co_return;
    }
    plat::WebRequestOptions options;
    options.timeoutSeconds = VerRequestTimeout;
    options.connectTimeoutSeconds = VerRequestTimeout;
    // The web requests' usual body limit; a longer document is the server's fault, not the network's.
    auto request = plat::WebRequest::Get(a.url, options);
    request->Send();
    co_await request;
    a.succeeded = request->Succeeded();
    a.bodyTooLong = request->bodyOverLimit();
    a.resultName = plat::WebRequestResultName(request->result());
    a.errorText = request->error();
    if (request->result() == plat::WebRequest::Result::ProtocolError) a.httpStatus = request->responseCode();
    if (a.succeeded) a.body = request->text();
}

bool GameVerMgr::OnVerRequestCompleted(const VerAttempt& a) {
    if (a.bodyTooLong) {
        // Every domain serves the same document, so polling could not help.
        Log::Error("解析服务器配置失败.");
        Log::Error(plat::Format("The version configuration cannot be used: {0}. The server's document must be fixed.",
                                a.errorText));
        _checkErrorType = Launcher::CheckErrorType::ParseServiceConfigFailed;
        return true;
    }
    if (a.succeeded) {
        // Forgets the failure of an earlier attempt, so a stored one belongs to the latest
        // request.
        _lastRequestFailure.reset();
        if (IsSaveLocal()) {
            _isReqSuccess = true;
            // Remembers which domain answered. If the SDK's list is not here yet, the save happens
            // when it arrives.
            _domainReqSuccess = _curCdnDomain;
            TrySaveLocalDomain();
        }
        ParseVersionInfo(a.body);
        return true;
    }
    Log::Error(plat::Format("请求失败, url:{0}, result:{1}, error:{2}.", a.url, a.resultName, a.errorText));
    _lastRequestFailure = RequestFailure{a.url, a.resultName, a.httpStatus, a.errorText};
    return false;
}

plat::Routine GameVerMgr::WaitForSdkDomains(bool& roundFailed) {
    // Leaves only on success or after the whole round has failed; a single failed reply keeps it
    // waiting, because the request routine tries again. Nothing here starts a request, so
    // RequestGameDomainsFromSDK has to be run by the caller's side.
    while (_stateReqGameDomains != ReqGameDomainsState::RespSuccess) {
        if (_stateReqGameDomains == ReqGameDomainsState::RoundFail) {
            // Puts the request state back to its start, so a new round can follow the reported
            // failure.
            _timesReqGameDomainsSDK = 0;
            _stateReqGameDomains = ReqGameDomainsState::None;
            _listGameDomainsSDK.clear();
            _checkErrorType = Launcher::CheckErrorType::NoNetwork;
            roundFailed = true;
            co_return;
        }
        co_await plat::EndOfFrame{};
    }
}

plat::Routine GameVerMgr::FailOver() {
    // Stands as the result if no attempt follows; a retry resets it on entering CheckVer.
    _checkErrorType = Launcher::CheckErrorType::NoNetwork;
    if (_isReqPolling) {
        // The last domain has failed too. With three domains the indexes are 0 to 2, so a failure
        // at 2 asks the user, and the confirm action sets the flag that the loop below polls.
        if (_indexReq >= _cntReqTotal - 1) {
            _isConfirmTryAgain = false;
            ShowBox("NetworkRetry", [this] { OnConfirmNetworkRetry(); }, false);
            while (!_isConfirmTryAgain) co_await plat::EndOfFrame{};
            _indexReq = 0;
            _cntReqTotal = static_cast<int32_t>(_listPollingDomains.size());
            _curCdnDomain = _listPollingDomains.front();
            _isReqPolling = true;
            co_await CheckVer();
            co_return;
        }
        co_await plat::WaitForSeconds{PollingInterval};
        // The test above ensures that the index is below the last one, so the raised index stays
        // inside the list.
        _indexReq += 1;
        _curCdnDomain = _listPollingDomains.at(static_cast<size_t>(_indexReq));
        co_await CheckVer();
        co_return;
    }

    _listPollingDomains.clear();
    _listPollingDomains.insert(_listPollingDomains.end(), _listGameDomainsSDK.begin(), _listGameDomainsSDK.end());
    // The built-in domain goes last and appears once: the SDK list [a, b, c] with the built-in
    // domain b gives [a, c, b].
    if (!_localCdnDomains.empty() && !_localCdnDomains.front().empty()) {
        const std::string& local = _localCdnDomains.front();
        auto it = std::find(_listPollingDomains.begin(), _listPollingDomains.end(), local);
        if (it != _listPollingDomains.end()) _listPollingDomains.erase(it);
        _listPollingDomains.push_back(local);
    }
    if (_listPollingDomains.empty()) {
        Log::Error("Start ReqPolling, _listGameDomainsSDK.Count == 0");
        Log::Error("Start ReqPolling, _isReqPolling is false.");
        co_return;
    }
    _indexReq = 0;
    _cntReqTotal = static_cast<int32_t>(_listPollingDomains.size());
    _curCdnDomain = _listPollingDomains.front();
    // Set before the retry, so a further failure steps through this list instead of building it
    // again.
    _isReqPolling = true;
    co_await plat::WaitForSeconds{PollingInterval};
    co_await CheckVer();
}

// ---------------------------------------------------------------- matching

void GameVerMgr::OnConfirmUpdateApp() {
    Log::Info("Open url of app.");
    if (!_downloadURL.empty()) plat::Application::OpenURL(_downloadURL);
}

void GameVerMgr::ParseVersionInfo(const std::string& versionInfo) {
    auto parsed = plat::ParseJson(versionInfo);
    if (!parsed || !parsed->is_object()) {
        Log::Error("解析服务器配置失败.");
        _checkErrorType = Launcher::CheckErrorType::ParseServiceConfigFailed;
        return;
    }
    auto doc = std::make_shared<const Json>(std::move(*parsed));
    const auto sdkType = qel::SDKHelper::CurrentSDKType;
    const std::string platformName = plat::Lower(GetPlatformName());

    // Everything is gathered first and written only when the document reads in full,
    // so a faulty document never leaves half of its values behind.
    auto reject = [this](const std::string& why) {
        Log::Error("解析服务器配置失败.");
        Log::Error(plat::Format("The version configuration cannot be used: {0}. The server's document must be fixed.",
                                why));
        _checkErrorType = Launcher::CheckErrorType::ParseServiceConfigFailed;
    };
    // Collected locally because a later entry may still reject the document.
    std::optional<std::string> downloadURL;
    std::optional<Matched> match;
    for (auto it = doc->begin(); it != doc->end() && !match; ++it) {
        // The platform name may be any part of the key, without regard to case, so "Android" finds
        // "android_cn". Several lists can fit and are searched in turn.
        if (plat::Lower(it.key()).find(platformName) == std::string::npos || !it.value().is_array()) continue;
        const Json& list = it.value();
        for (size_t i = 0; i < list.size() && !match; ++i) {
            const Json& entry = list[i];
            if (!entry.is_object()) continue;
            std::string where = plat::Format("entry {0} of \"{1}\"", i, it.key());
            auto read = ReadEntry(doc, entry, where, _appVer, sdkType);
            // Each entry read replaces the link, so without a match the update box offers the link
            // of the last entry that gave one.
            if (read.download) downloadURL = read.download;
            if (read.kind == EntryRead::Kind::Reject) return reject(read.why);
            if (read.kind == EntryRead::Kind::Match) match = std::move(read.match);
        }
    }

    if (downloadURL) _downloadURL = *downloadURL;
    if (match) {
        // Takes over shared ownership, and the previous document is freed once nobody else holds
        // it.
        _jsonVersionCfg = match->entry;
        _urlPatch = match->patch;
        _patchResVer = match->resVer;
        _urlServerList = match->serverList;
        _sdk = match->sdk;
        NoticeUrl = match->noticeUrl;
        // Optional keys missing from this entry leave the values of an earlier match in force.
        if (match->loginType) _loginType = *match->loginType;
        if (match->sabrelLoginUrl) _sabrelLoginUrl = *match->sabrelLoginUrl;
        // Only the text "1" switches this on. The JSON number 1 reads as "1" and counts, while
        // true reads as "true" and does not.
        if (match->noCn) _isNoCN = *match->noCn == "1";
        if (match->hfClose) _isCloseHf = *match->hfClose == "1";
        return;
    }
    Log::Warning("未找到对应的程序版本");
    // The true keeps the box open after the link has been opened, so the user can press it again.
    ShowBox("UpdateApp", [this] { OnConfirmUpdateApp(); }, true);
    _checkErrorType = Launcher::CheckErrorType::CheckVersionFailed;
}

// ---------------------------------------------------------------- SDK domain list

plat::Routine GameVerMgr::RequestGameDomainsFromSDK(bool bReset) {
    _timesReqGameDomainsSDK = bReset ? 1 : _timesReqGameDomainsSDK + 1;
    // Set before asking, so an answer that arrives during the call is not overwritten.
    _stateReqGameDomains = ReqGameDomainsState::Request;
    if (auto* helper = qel::SDKHelper::Instance()) {
        helper->GetGameDomains();
    } else {
        // Nobody could answer; count it as the SDK's failure so that the round goes on.
        Log::Error("RequestGameDomainsFromSDK: the object \"SDKHelper\" does not exist; SDKHelper::InitSDKHelper "
                   "must run before the version check.");
        OnSDKRespGameDomainsFail();
    }
    while (_stateReqGameDomains == ReqGameDomainsState::Request) co_await plat::EndOfFrame{};
    if (_stateReqGameDomains == ReqGameDomainsState::RespFail) {
        // The third failure ends the round, and WaitForSdkDomains reports it.
        if (_timesReqGameDomainsSDK >= 3) {
            _stateReqGameDomains = ReqGameDomainsState::RoundFail;
            co_return;
        }
        // The pause grows with the attempt: 2 seconds after the first failure, 4 after the second.
        co_await plat::WaitForSeconds{_timesReqGameDomainsSDK * 2.0};
        co_await RequestGameDomainsFromSDK(false);
    }
}

void GameVerMgr::OnSDKRespGameDomainsSuccess(const std::string& jsonDomains) {
    // Any reply counts as success, even an empty or unreadable one, which leaves the list empty
    // and FailOver with the built-in domain. The state has to be set before the save below, which
    // tests it.
    _stateReqGameDomains = ReqGameDomainsState::RespSuccess;
    _listGameDomainsSDK.clear();
    if (jsonDomains.empty()) return;
    auto parsed = plat::ParseJson(jsonDomains);
    if (parsed && parsed->is_array()) {
        for (const auto& d : *parsed) {
            if (!d.is_string() || d.get<std::string>().empty()) continue;
            const std::string& domain = d.get<std::string>();
            // Each domain goes into a request URL and may be saved: a scheme or a path would redirect it.
            if (!plat::IsCdnDomain(domain)) {
                Log::WarningF("Skipping the SDK's CDN domain \"{0}\": it is not a host name (host or host:port); "
                              "the SDK's domain list must hold bare host names.",
                              domain);
                continue;
            }
            _listGameDomainsSDK.push_back(domain);
        }
    }
    // The version request may have succeeded before this list came, and then this call does the
    // save.
    TrySaveLocalDomain();
}

// Only marks the failure; RequestGameDomainsFromSDK sees it in its wait and decides whether to try
// again.
void GameVerMgr::OnSDKRespGameDomainsFail() { _stateReqGameDomains = ReqGameDomainsState::RespFail; }

}  // namespace Launcher
