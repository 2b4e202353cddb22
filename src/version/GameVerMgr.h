// version: what the launcher knows about versions and servers: the built-in app
// configuration, the version check against the configuration server with CDN-domain
// failover, the matched entry's settings and the SDK's domain list.
// May include the platform layer (core, engine, net) and the launcher's SDK helper
// (qel_launcher_core, which sits below this library).
// The launcher UI sits above this library (it reads these values), so message boxes
// are shown through a presenter that the UI layer installs (SetMessageBoxPresenter).
//
//   auto& ver = GameVerMgr::Inst();
//   ver.ReadAppConfig();                         // the built-in "appConfig.json"
//   co_await ver.CheckVer();                     // inside a routine; then CheckErrorType()
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "launcher_core/TargetSDKType.h"
#include "platform/engine/Routine.h"
#include "version/CheckErrorType.h"
#include "version/VersionUtils.h"

namespace Launcher {

// Shows the box "MessageBox": `langKey` is the text key (looked up in the current
// language by the presenter), `confirm` runs on the user's confirm, `keepOpen` keeps
// the box open after it.
using MessageBoxPresenter =
    std::function<void(const std::string& langKey, std::function<void()> confirm, bool keepOpen)>;

class GameVerMgr {
public:
    enum class ReqGameDomainsState : int32_t { None = 0, Request = 1, RespSuccess = 2, RespFail = 3, RoundFail = 4 };

    static GameVerMgr& Inst();
    // Drops the instance so that the next Inst() starts from the initial values
    // (tests and a host that restarts its launcher in one process). Only while no
    // check or SDK round is running: their routines use the instance.
    static void ResetInstance();

    static void SetMessageBoxPresenter(MessageBoxPresenter presenter);

    // Reads the built-in "appConfig"; called once on the launcher's first frame.
    void ReadAppConfig();
    // Same, from a text (the host's or a test's own configuration).
    void ReadAppConfigText(const std::string& text);

    // The matching alone, on a version configuration the caller holds (a tool that
    // checks a file it writes): the same effects as a successful request's body.
    void ReadVersionInfoText(const std::string& text) { ParseVersionInfo(text); }

    // The version check: one attempt, which may run nested attempts; the caller
    // starts it on its component, waits for it and then reads CheckErrorType().
    plat::Routine CheckVer();

    // The SDK's domain list (started beside the check when an SDK is present).
    plat::Routine RequestGameDomainsFromSDK(bool bReset);
    void OnSDKRespGameDomainsSuccess(const std::string& jsonDomains);
    void OnSDKRespGameDomainsFail();

    // Values. An empty text stands for "not set".
    const std::string& AppVer() const { return _appVer; }
    const std::string& PatchResVer() const { return _patchResVer; }
    std::string ResVer = "0.0.0.0";  // written by the last patch node
    const std::string& AppTag() const { return _appTag; }
    const std::string& UrlServerList() const { return _urlServerList; }
    const std::string& SDK() const { return _sdk; }
    const std::string& LoginType() const { return _loginType; }
    bool IsNoCN() const { return _isNoCN; }
    bool IsCloseHf() const { return _isCloseHf; }
    const std::string& urlServer() const { return _urlServer; }
    const std::string& SabrelLoginUrl() const { return _sabrelLoginUrl; }
    bool IsLite() const { return _isLite; }
    std::string NoticeUrl;
    Launcher::CheckErrorType CheckErrorType() const { return _checkErrorType; }

    bool IsMarkTest() const;
    std::string GetPatchUrl() const;
    // The matched entry's value for `key`; nothing while no entry matched or when absent.
    std::optional<plat::Json> GetCfgValue(const std::string& key) const;
    std::string GetCurServerTag() const;
    bool IsProduction() const;
    bool IsUseTAMOAndroidSDK() const;
    qel::TargetSDKType GetCurrentSDKType() const;
    const std::string& GetAppDownloadUrl() const { return _downloadURL; }
    const std::string& GetCurCdnDomainName() const { return _curCdnDomain; }
    std::string GetPlatformName() const;

    // The last version request that failed (cleared by one that succeeds), so that a
    // host can say what really failed beside the box.
    struct RequestFailure {
        std::string url;
        std::string result;    // the request's result name
        long httpStatus = 0;   // the server's status when it answered, else 0
        std::string error;     // what failed and how to fix it
    };
    const std::optional<RequestFailure>& LastRequestFailure() const { return _lastRequestFailure; }

    // Read-only views for the host's diagnostics and tests.
    ReqGameDomainsState GetReqGameDomainsState() const { return _stateReqGameDomains; }
    int GetTimesReqGameDomainsSDK() const { return _timesReqGameDomainsSDK; }
    const std::vector<std::string>& GetGameDomainsSDK() const { return _listGameDomainsSDK; }
    const std::vector<std::string>& GetLocalCdnDomains() const { return _localCdnDomains; }
    const std::vector<std::string>& GetPollingDomains() const { return _listPollingDomains; }

    // The staging configuration's path and the fixed label of its host.
    static constexpr const char* StagingPath = "/stg/server-cfg-qel-stg.json";
    static constexpr const char* StagingHostLabel = "stg";
    static std::string StagingPattern();
    // The version request's time-out (seconds).
    static constexpr double VerRequestTimeout = 10;
    static constexpr double PollingInterval = 0.5;

private:
    struct Tag {};

public:
    // Made only by Inst(): the tag cannot be named outside.
    explicit GameVerMgr(const Tag&) {}

private:
    friend struct GameVerMgrTestAccess;  // tests drive the matching directly

    std::string GetVerInfoUrl();
    bool IsSaveLocal() const;
    void TrySaveLocalDomain();
    void ParseVersionInfo(const std::string& versionInfo);

    // The version check's steps, in their order; CheckVer runs them.
    struct VerAttempt {
        std::string url;
        bool succeeded = false, bodyTooLong = false;
        long httpStatus = 0;  // the server's status on a protocol error, else 0
        std::string body, resultName, errorText;
    };
    plat::Routine SendVerRequest(VerAttempt& attempt);
    // True when the check ends with this attempt (read, or a document no domain can mend).
    bool OnVerRequestCompleted(const VerAttempt& attempt);
    // Waits for the SDK's domain list; `roundFailed` when the SDK gave up (the check ends).
    plat::Routine WaitForSdkDomains(bool& roundFailed);
    // The next domain, or the retry box after the last one; runs the check again.
    plat::Routine FailOver();
    void OnConfirmUpdateApp();
    void OnConfirmNetworkRetry();
    void ShowBox(const std::string& key, std::function<void()> confirm, bool keepOpen);

    std::optional<RequestFailure> _lastRequestFailure;
    std::shared_ptr<const plat::Json> _jsonVersionCfg;
    std::string _appVer;
    std::string _patchResVer = "0.0.0";
    std::string _appTag;
    std::string _urlServerList;
    std::string _urlPatch;
    std::string _sdk;
    std::string _loginType;
    bool _isNoCN = false;
    bool _isCloseHf = false;
    std::string _urlServer;
    std::string _sabrelLoginUrl;
    bool _isLite = false;
    std::vector<std::string> _localCdnDomains;
    std::string _downloadURL;
    Launcher::CheckErrorType _checkErrorType = Launcher::CheckErrorType::None;
    std::string _curCdnDomain;
    bool _isReqPolling = false;
    int32_t _indexReq = 0;
    int32_t _cntReqTotal = 0;
    std::vector<std::string> _listPollingDomains;
    static constexpr const char* KeyZevCdnDomain = "ZevCdnDomain";
    bool _isConfirmTryAgain = false;
    int32_t _timesReqGameDomainsSDK = 0;
    ReqGameDomainsState _stateReqGameDomains = ReqGameDomainsState::None;
    std::vector<std::string> _listGameDomainsSDK;
    std::string _domainReqSuccess;
    bool _isReqSuccess = false;

    static std::unique_ptr<GameVerMgr> _inst;
};

}  // namespace Launcher
