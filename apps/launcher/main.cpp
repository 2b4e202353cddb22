// qel-launcher: the app on a desktop. Builds the launcher scene, runs the frame loop
// in real time, shows the start panel and its boxes in the terminal and ends when
// the game has taken over and quit, or on a failure with a code that names it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "DataFolderLock.h"
#include "EmbeddedCdn.h"
#include "platform/net/WebRequest.h"
#include "HostScene.h"
#include "TerminalPanel.h"
#include "launcher/GameLauncher.h"
#include "localization/AppLanguageMgr.h"
#include "localization/DefLanguageId.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/assets/CacheIndex.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/messaging/EventBus.h"
#include "platform/uikit/UIObject.h"
#include "platform/uikit/UIRoot.h"
#include "scene/SampleScene.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "version/GameVerMgr.h"

namespace fs = std::filesystem;
using qel::GameLauncher;

namespace {

// How long a start waits for another one to leave the data folder.
constexpr double kDataFolderWaitSeconds = 3;
constexpr double kPictureFrameSeconds = 1.0 / 32;

// Exit codes.
enum Exit : int {
    Ok = 0,
    HostError = 1,        // the host itself could not start (files missing, no port, data folder not writable)
    BadArguments = 2,
    NoNetwork = 3,        // the configuration server could not be reached
    VersionRejected = 4,
    ConfigUnparsable = 5,
    UpdateFailed = 6,
    GameDidNotStart = 7,
    DataFolderInUse = 8,  // another qel-launcher runs on the same data folder
    ConfigHttpError = 9,  // the configuration server answered with an HTTP error status
    Interrupted = 130,
};

std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted = true; }

struct Options {
    std::string screenshot;
    int screenshotStep = -1;
    std::string platform = "android";
    std::string language;
    std::string sdkScript;
    std::string config;
    std::string cdn;
    std::string dataDir;
    std::string resources = QEL_DEFAULT_RESOURCES;
    std::string sampleCdn = QEL_DEFAULT_SAMPLE_CDN;
    std::string caFile;      // --ca-file, else from the environment (see CaFileFromEnvironment)
    std::string caFileFrom;  // where caFile came from, for the start line
    std::string publicKey;
    bool autoConfirm = false;
    int retries = 3;
};

// The CA bundle named by the environment, read as the usual command-line HTTP
// client reads it: CURL_CA_BUNDLE first, then SSL_CERT_FILE. Empty values count as unset.
std::pair<std::string, std::string> CaFileFromEnvironment() {
    for (const char* var : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* v = std::getenv(var); v && *v) return {v, var};
    return {};
}

std::string TextOf(plat::UIComponent* view, const char* child) {
    if (!view) return "";
    auto* o = view->GetChild(child);
    auto* t = o ? o->AsTextField() : nullptr;
    return t ? t->Text() : "";
}

qelhost::PanelState ReadPanel() {
    qelhost::PanelState s;
    auto* view = qel::AppUIMgr::Inst().GetUI(qel::AppUIName::StartPanel);
    if (!view) return s;
    s.step = TextOf(view, "txtTips");
    s.download = TextOf(view, "txtProgressValue");
    s.version = TextOf(view, "txtVersion");
    if (auto* o = view->GetChild("progEnter"))
        if (auto* bar = o->AsProgress(); bar && bar->Visible() && bar->Max() > 0) s.progress = bar->Value() / bar->Max();
    return s;
}

// Enter presses waiting on stdin, read without blocking the frame loop.
class StdinLines {
public:
    // Lines read since the last call; false once stdin has ended.
    bool Poll() {
        if (_eof) return false;
        pollfd p{0, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
            char buf[256];
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                _eof = true;
                return false;
            }
            for (ssize_t i = 0; i < n; ++i) _pending += buf[i] == '\n';
        }
        return true;
    }
    bool Take() {
        if (_pending == 0) return false;
        --_pending;
        return true;
    }
    bool Ended() const { return _eof && _pending == 0; }

private:
    int _pending = 0;
    bool _eof = false;
};

// Builds the app configuration the launcher reads: the built-in one with the
// servers of the command line or of the embedded CDN.
std::optional<std::string> MakeAppConfig(const std::string& urlServer, const std::string& cdnDomain,
                                         std::string* error) {
    auto text = plat::Resources::LoadText("appConfig");
    if (!text) {
        *error = "the built-in \"appConfig\" is missing from " + plat::Resources::Root().string() +
                 "; pass --resources with the app's resource folder";
        return std::nullopt;
    }
    auto doc = plat::ParseJson(*text);
    if (!doc || !doc->is_object()) {
        *error = "the built-in \"appConfig\" in " + plat::Resources::Root().string() + " is not a JSON object";
        return std::nullopt;
    }
    if (!urlServer.empty()) (*doc)["urlServer"] = urlServer;
    if (!cdnDomain.empty()) (*doc)["cdnDomains"] = plat::Json::array({cdnDomain});
    return doc->dump();
}

// Whether files can be made in `dir`; the reason when not.
std::string CannotWriteIn(const fs::path& dir) {
    fs::path probe = dir / (".qel-write-check-" + std::to_string(::getpid()));
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    bool ok = ::write(fd, "x", 1) == 1;
    int err = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return ok ? "" : std::strerror(err);
}

std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

class Host {
public:
    Host(Options o) : _o(std::move(o)), _panel(::isatty(1), ::isatty(2)) {}

    int Run();

private:
    // Setup's steps, in their order; a step that fails sets _exitMessage and returns the exit code.
    int Setup();
    void WatchLog();
    void SetUpApplication();
    int OpenDataFolder(fs::path& data);
    void SayKeptLanguage(const fs::path& data);
    int OpenResources();
    void SetUpDevice();
    int StartEngine();
    int MakeConfig(const fs::path& data, std::string& appConfig);
    void BuildScene(std::string appConfig);
    int Loop();
    int Finish(int code, const std::string& message);
    void TakeScreenshot(const std::string& why);
    void HandleBox();
    // Ends on the open box: its code and the cause; `when` says why now.
    void GiveUp(const std::string& when);
    std::string CauseOfBox(bool noNetworkBox) const;

    Options _o;
    qelhost::TerminalPanel _panel;
    std::unique_ptr<plat::Engine> _engine;
    qelhost::EmbeddedCdn _cdn;
    std::unique_ptr<plat::JavaBridge::Scope> _sdk;
    qelhost::HostScene _scene;
    fs::path _tempData;
    qelhost::DataFolderLock _dataLock;
    int _logHandler = 0;
    StdinLines _stdin;
    std::unique_ptr<plat::EventListenerGroup> _steps;
    bool _screenshotTaken = false;
    std::vector<int> _stepsShown;  // the patch steps, in the order they came

    plat::Weak<plat::UIComponent> _box;
    enum class BoxKind { NoNetwork, Update } _boxKind = BoxKind::Update;
    double _boxSince = 0;
    int _confirms = 0;
    std::optional<int> _exit;
    std::string _exitMessage;
    // The last warning or error of the log since the last confirm: what a box is about.
    mutable std::mutex _problemMutex;
    std::string _lastProblem;
    std::string _configProblem;  // why the version configuration cannot be used, when the reader said
    bool _keySaid = false;
    std::string KeyLine() const;
};

std::string Host::KeyLine() const {
    if (!_o.publicKey.empty())
        return "package key: the signature was checked with --public-key " + _o.publicKey +
               "; the package was signed with another key: pass --public-key with the package.pub of the key it "
               "was built with (qelpkg build --key)";
    return "package key: the signature was checked with the app's built-in key " +
           (plat::Resources::Root() / "Keys" / "package.pub").string() +
           "; a package signed with another key needs --public-key FILE (the package.pub of that key)";
}

int Host::Run() {
    if (int rc = Setup(); rc != Ok) return Finish(rc, _exitMessage);
    return Loop();
}

int Host::Setup() {
    WatchLog();
    SetUpApplication();
    fs::path data;
    if (int rc = OpenDataFolder(data); rc != Ok) return rc;
    if (int rc = OpenResources(); rc != Ok) return rc;
    SetUpDevice();
    if (int rc = StartEngine(); rc != Ok) return rc;
    std::string appConfig;
    if (int rc = MakeConfig(data, appConfig); rc != Ok) return rc;
    BuildScene(std::move(appConfig));
    return Ok;
}

void Host::WatchLog() {
    _logHandler = plat::Log::AddHandler([this](const plat::LogLine& l) {
        bool sayKey = false;
        if (l.type != plat::LogType::Info) {
            std::lock_guard lock(_problemMutex);
            _lastProblem = l.message;
            // A package signed with another key: which key was used is said once.
            if (!_keySaid && l.message.find("failed its signature check") != std::string::npos)
                sayKey = _keySaid = true;
            // The reader's own words on a document it cannot use: the entry and the key.
            static const std::string prefix = "The version configuration cannot be used: ";
            if (l.message.rfind(prefix, 0) == 0) {
                _configProblem = l.message.substr(prefix.size());
                if (auto end = _configProblem.rfind(". The server's document"); end != std::string::npos)
                    _configProblem.resize(end);
            }
        }
        _panel.Log(l);
        if (sayKey) _panel.Say(KeyLine());
    });
}

void Host::SetUpApplication() {
    plat::Application::Reset();
    plat::RuntimePlatform platform;
    plat::ParseRuntimePlatform(_o.platform, platform);  // checked while parsing
    plat::Application::SetPlatform(platform);
    plat::Application::SetInternetReachability(plat::NetworkReachability::ReachableViaLocalAreaNetwork);
    plat::Application::SetOpenURLHandler([this](const std::string& url) {
        _panel.Say("open this address in a browser: " + url);
    });
}

int Host::OpenDataFolder(fs::path& data) {
    std::error_code ec;
    if (_o.dataDir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "qel-launcher-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            _exitMessage = "cannot make a temporary data folder; pass --data-dir DIR";
            return HostError;
        }
        data = _tempData = tmpl;
    } else {
        data = _o.dataDir;
        // Only the last level is made: a mistyped path must not grow a tree of folders
        // and a fresh download somewhere unexpected.
        if (!fs::exists(data, ec)) {
            fs::path full = fs::absolute(data, ec).lexically_normal();
            if (!full.has_filename()) full = full.parent_path();  // "dir/" names "dir"
            fs::path parent = full.parent_path();
            if (!fs::is_directory(parent, ec)) {
                _exitMessage = "the data folder " + data.string() + " does not exist and neither does the folder " +
                               parent.string() + " that would hold it; check --data-dir (only its last folder is "
                               "made)";
                return HostError;
            }
            fs::create_directory(data, ec);
        }
        if (ec || !fs::is_directory(data, ec)) {
            _exitMessage = "cannot use the data folder " + data.string() + ": " +
                           (ec ? ec.message() : std::string("it is not a folder"));
            return HostError;
        }
        if (auto why = CannotWriteIn(data); !why.empty()) {
            _exitMessage = "the data folder " + data.string() + " cannot be written (" + why +
                           "); make it writable or pass --data-dir with a folder you can write";
            return HostError;
        }
    }
    // Before anything reads or writes the folder: one process at a time updates its cache.
    if (auto st = _dataLock.Acquire(data, kDataFolderWaitSeconds); !st) {
        _exitMessage = st.error();
        return _dataLock.HeldElsewhere() ? DataFolderInUse : HostError;
    }
    // The package caches are written and cleaned without following links; one planted in
    // place of their folders would lead that outside the data folder, so the start stops.
    if (auto st = plat::CheckPackageFolders(data / "Packages"); !st) {
        _exitMessage = st.error();
        return HostError;
    }
    plat::Application::SetPersistentDataPath(data);
    plat::Settings::Open(data);
    SayKeptLanguage(data);
    return Ok;
}

void Host::SayKeptLanguage(const fs::path& data) {
    // The device language is read at a folder's first start only; the app keeps its choice.
    if (_o.language.empty()) return;
    const auto& table = qel::AppLanguageMgr::Inst().LanguageTable();
    const int saved = plat::Settings::GetInt(qel::AppLanguageMgr::SaveKeyLang, -1);
    const plat::DeviceLanguage asked = plat::DeviceLanguageFromLocale(_o.language);
    int wanted = qel::DefLanguageId::English;  // what a first start with --language would choose
    for (const auto& [id, info] : table)
        if (std::find(info.sysLan.begin(), info.sysLan.end(), asked) != info.sysLan.end()) {
            wanted = id;
            break;
        }
    auto keptInfo = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == saved; });
    if (keptInfo == table.end() || saved == wanted) return;
    // A production build shows English for Chinese: then the kept English is what was asked for.
    if (wanted == qel::DefLanguageId::ChineseSimplified && saved == qel::DefLanguageId::English) return;
    _panel.Say("language: this data folder keeps the language of its first start (" + keptInfo->second.shortName +
               "), so --language " + _o.language + " is not used; to start in another language pass a new "
               "--data-dir, or remove \"" + qel::AppLanguageMgr::SaveKeyLang + "\" from " +
               (data / plat::Settings::FileName).string());
}

int Host::OpenResources() {
    std::error_code ec;
    plat::Resources::SetRoot(_o.resources);
    if (!fs::is_directory(_o.resources, ec)) {
        _exitMessage = "the resource folder " + _o.resources + " does not exist; pass --resources DIR";
        return HostError;
    }
    if (!_o.publicKey.empty()) {
        plat::Resources::Replace("Keys/package.pub", fs::absolute(_o.publicKey, ec));
        _panel.Say("package public key: " + _o.publicKey);
    }
    return Ok;
}

void Host::SetUpDevice() {
    // The device language: the option, else the locale of this session.
    std::string locale = _o.language;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); locale.empty() && v && *v) locale = v;
    if (auto l = plat::DeviceLanguageFromLocale(locale); l != plat::DeviceLanguage::Unknown)
        plat::Application::SetSystemLanguage(l);
    plat::Screen::SetSize(720, 1280);
    plat::SystemInfo::SetDeviceModel("desktop");
    plat::SystemInfo::SetProcessorType(plat::SystemInfo::DetectProcessorType());
}

int Host::StartEngine() {
    _engine = std::make_unique<plat::Engine>();
    if (!_o.sdkScript.empty()) {
        _sdk = plat::SimulatedPlatformSdk::InstallFromFile(*_engine, _o.sdkScript);
        if (!_sdk) {
            _exitMessage = "the SDK script " + _o.sdkScript + " could not be used (see the error above); fix it or leave "
                           "out --sdk-script";
            return BadArguments;
        }
    }
    return Ok;
}

int Host::MakeConfig(const fs::path& data, std::string& appConfig) {
    if (!_o.caFile.empty()) {
        plat::WebRequests::SetCaFile(_o.caFile);
        _panel.Say("HTTPS trusts the CA file " + _o.caFile + " (" + _o.caFileFrom + ")");
    }

    std::string urlServer = _o.config, cdnDomain = _o.cdn;
    if (_o.config.empty() && _o.cdn.empty()) {
        if (auto st = _cdn.Start(_o.sampleCdn); !st) {
            _exitMessage = st.error();
            return HostError;
        }
        cdnDomain = _cdn.Domain();
        _panel.Say("embedded CDN: http://" + cdnDomain + " serving " + _o.sampleCdn);
    }
    _panel.Say("data folder: " + data.string() + (_tempData.empty() ? "" : " (a new one, removed at exit)"));
    std::string error;
    auto made = MakeAppConfig(urlServer, cdnDomain, &error);
    if (!made) {
        _exitMessage = error;
        return HostError;
    }
    appConfig = std::move(*made);
    return Ok;
}

void Host::BuildScene(std::string appConfig) {
    _steps = std::make_unique<plat::EventListenerGroup>();
    _steps->AddListener<qel::PatchEventDefine::PatchStepsChange>([this](auto& m) {
        auto* s = static_cast<qel::PatchEventDefine::PatchStepsChange*>(m.get());
        const int step = static_cast<int>(s->PatchStep);
        _stepsShown.push_back(step);
        // Several steps may pass within one frame: each is shown as it comes (the start
        // panel, registered later, has taken the step first), and its picture is taken
        // now, before a later step of the same frame replaces its text.
        _panel.Show(ReadPanel());
        if (step == _o.screenshotStep) TakeScreenshot("at step " + std::to_string(step));
    });
    _steps->AddListener<qel::PatchEventDefine::DownloadUpdate>([this](auto& m) {
        auto* d = static_cast<qel::PatchEventDefine::DownloadUpdate*>(m.get());
        _panel.Transfer(plat::Time::realtimeSinceStartup(), d->CurrentDownloadSizeBytes, d->TotalDownloadSizeBytes);
    });
    _scene = qelhost::BuildLauncherScene(*_engine, std::move(appConfig));
    if (!_o.screenshot.empty() && _o.screenshotStep < 0) {
        // A picture at the end: the game opens its world scene for it. The clock runs on a
        // fixed step, the physics step the same, so that the same build gives the same
        // picture however long the update took: 1/32 s, which binary floating point holds
        // exactly, so times and their differences do not depend on the frame the scene
        // opens in.
        _engine->DontDestroyOnLoad(_engine->CreateObject(qelsample::SceneRequestObject));
        _engine->fixedFrameTime = kPictureFrameSeconds;
        _engine->fixedDeltaTime = kPictureFrameSeconds;
    }
}

void Host::TakeScreenshot(const std::string& why) {
    if (_o.screenshot.empty() || _screenshotTaken) return;
    _screenshotTaken = true;
    const plat::Image* world = _o.screenshotStep < 0 ? qelsample::SampleScenePicture() : nullptr;
    auto st = world ? plat::WritePng(_o.screenshot, *world)
                    : plat::UIRoot::Inst().SaveScreenshot(_o.screenshot, plat::Screen::width(), plat::Screen::height());
    if (st)
        _panel.Say("screenshot " + why + (world ? " (the world scene)" : "") + ": " + _o.screenshot);
    else
        _panel.Say("cannot write the screenshot " + _o.screenshot + ": " + st.error());
}

void Host::HandleBox() {
    auto* launcher = GameLauncher::Instance();
    auto* view = qel::AppUIMgr::Inst().GetUI(qel::AppUIName::MessageBox);
    if (!view) {
        _box.Reset(nullptr);
        return;
    }
    if (view != _box.Get()) {
        _box.Reset(view);
        _boxSince = plat::Time::realtimeSinceStartup();
        std::string text = TextOf(view, "txtContent");
        auto outcome = launcher ? launcher->LastOutcome() : GameLauncher::Outcome::Running;
        auto stage = launcher ? launcher->CurrentStage() : GameLauncher::Stage::NotStarted;
        auto& ver = Launcher::GameVerMgr::Inst();
        if (outcome == GameLauncher::Outcome::VersionRejected ||
            ver.CheckErrorType() == Launcher::CheckErrorType::CheckVersionFailed) {
            _panel.ShowBox(text, "this app version is not served; install the new version",
                           "no entry under \"" + ver.GetPlatformName() + "\" of the version configuration has an "
                           "\"appRange\" holding app version " + ver.AppVer() +
                           " (the publisher adds one with qelpkg config)");
            auto url = Launcher::GameVerMgr::Inst().GetAppDownloadUrl();
            _exit = VersionRejected;
            _exitMessage = "the server serves no resources for app version " + Launcher::GameVerMgr::Inst().AppVer() +
                           (url.empty() ? "" : "; the new app is at " + url);
            return;
        }
        _boxKind = (stage == GameLauncher::Stage::CheckVersion || outcome == GameLauncher::Outcome::NoNetwork ||
                    outcome == GameLauncher::Outcome::CheckStopped)
                       ? BoxKind::NoNetwork
                       : BoxKind::Update;
        std::string hint = !_o.autoConfirm        ? "press Enter to confirm"
                           : _confirms >= _o.retries ? "no retries left (--retries " + std::to_string(_o.retries) + ")"
                                                     : "confirming in 1 s (--auto-confirm, " +
                                                           std::to_string(_confirms + 1) + " of " +
                                                           std::to_string(_o.retries) + ")";
        _panel.ShowBox(text, hint, CauseOfBox(_boxKind == BoxKind::NoNetwork));
    }
    bool confirm = false;
    if (_o.autoConfirm) {
        if (plat::Time::realtimeSinceStartup() - _boxSince < 1.0) return;
        if (_confirms >= _o.retries) {
            GiveUp("after " + std::to_string(_o.retries) + " retries");
            return;
        }
        confirm = true;
    } else {
        _stdin.Poll();
        confirm = _stdin.Take();
        if (!confirm && _stdin.Ended()) {
            GiveUp("and stdin has ended, so nobody can confirm the retry (pass --auto-confirm to retry "
                   "automatically)");
            return;
        }
    }
    if (!confirm) return;
    ++_confirms;
    auto* btnObj = view->GetChild("btnConfirm");
    auto* btn = btnObj ? btnObj->AsButton() : nullptr;
    if (!btn) {
        _exit = HostError;
        _exitMessage = "the message box has no confirm button";
        return;
    }
    _panel.Say("confirmed");
    {
        std::lock_guard lock(_problemMutex);
        _lastProblem.clear();
    }
    btn->FireClick();
    _box.Reset(nullptr);
    // A box that stays open after its confirm is presented again.
}

std::string Host::CauseOfBox(bool noNetworkBox) const {
    const auto& failure = Launcher::GameVerMgr::Inst().LastRequestFailure();
    if (noNetworkBox && failure) {
        const std::string url = WithoutQuery(failure->url);
        if (failure->httpStatus == 404)
            return "the configuration server answered HTTP 404 for " + url +
                   ": there is no version configuration at that address; check --config (or \"urlServer\" of "
                   "appConfig) and the file on the server";
        if (failure->httpStatus >= 400)
            return "the configuration server answered HTTP " + std::to_string(failure->httpStatus) + " for " + url +
                   ": the server has a fault; try again later or tell its operator";
        return failure->error;
    }
    std::lock_guard lock(_problemMutex);
    return _lastProblem;
}

void Host::GiveUp(const std::string& when) {
    const bool noNetworkBox = _boxKind == BoxKind::NoNetwork;
    const auto& failure = Launcher::GameVerMgr::Inst().LastRequestFailure();
    const std::string cause = CauseOfBox(noNetworkBox);
    if (noNetworkBox && failure && failure->httpStatus >= 400) {
        _exit = ConfigHttpError;
        _exitMessage = "the version configuration could not be fetched " + when + ": " + cause;
    } else if (noNetworkBox) {
        _exit = NoNetwork;
        _exitMessage = "the configuration server could not be reached " + when + ": " +
                       (cause.empty() ? "check the network and the servers (--config, --cdn)" : cause);
    } else {
        _exit = UpdateFailed;
        _exitMessage = "the resource update failed " + when + ": " +
                       (cause.empty() ? "check the network and the CDN (--cdn)" : cause);
    }
}

int Host::Loop() {
    auto* launcher = _scene.launcher;
    _engine->Run([&] {
        _panel.Show(ReadPanel());
        if (g_interrupted) {
            _exit = Interrupted;
            _exitMessage = "interrupted";
        } else if (_scene.host && _scene.host->quitCode) {
            _exit = *_scene.host->quitCode;
            _exitMessage = _exit == 0 ? "the game has ended" : "the game ended with code " + std::to_string(*_exit);
        } else if (launcher->LastOutcome() == GameLauncher::Outcome::ConfigUnparsable) {
            _exit = ConfigUnparsable;
            std::lock_guard lock(_problemMutex);
            _exitMessage = "the server's version configuration cannot be used: " +
                           (_configProblem.empty() ? "it is not a JSON object" : _configProblem) +
                           " (fix the file behind the configuration URL)";
        } else if (launcher->LastOutcome() == GameLauncher::Outcome::StartPanelFailed) {
            _exit = HostError;
            _exitMessage = "the start panel could not open (see the errors above); the app's built-in UI package "
                           "\"Start\" is missing or damaged";
        } else if (launcher->LastOutcome() == GameLauncher::Outcome::EntryFailed) {
            _exit = GameDidNotStart;
            _exitMessage = "the game's entry object \"game_entry\" could not be created (see the errors above); "
                           "check the package";
        } else {
            HandleBox();
        }
        return !_exit.has_value();
    });
    return Finish(*_exit, _exitMessage);
}

int Host::Finish(int code, const std::string& message) {
    if (_engine && _o.screenshotStep >= 0 && !_screenshotTaken && !_o.screenshot.empty()) {
        // A picture of another step would pass for the one asked for.
        std::string shown;
        for (int step : _stepsShown) shown += (shown.empty() ? "" : ", ") + std::to_string(step);
        _panel.Say("screenshot: the update never reached step " + std::to_string(_o.screenshotStep) + " (steps shown: " +
                   (shown.empty() ? "none" : shown) + "), so no picture was written to " + _o.screenshot);
        _screenshotTaken = true;
    }
    if (_engine) TakeScreenshot("at the end");
    _panel.Close();
    if (code == Ok)
        std::fprintf(stdout, "qel-launcher: %s\n", message.c_str());
    else
        std::fprintf(stderr, "qel-launcher: %s (exit code %d)\n", message.c_str(), code);
    std::fflush(stdout);
    _steps.reset();
    if (_engine) {
        _engine->Quit();  // the application-quit callbacks, before anything is torn down
        qel::AppUIMgr::Inst().DestroySelf();
        _sdk.reset();
    }
    // Close the client's kept-alive connections first, so the embedded CDN stops at once.
    plat::WebRequests::Shutdown();
    _cdn.Stop();
    if (_logHandler) plat::Log::RemoveHandler(_logHandler);
    if (!_tempData.empty()) {
        std::error_code ec;
        fs::remove_all(_tempData, ec);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"qel-launcher: starts the app on this desktop: version check, resource update, then the game",
                 "qel-launcher"};
    app.add_option("--screenshot", o.screenshot,
                   "write a PNG at the end: of the game's world scene, which the game then opens (or of the UI at "
                   "--screenshot-step)");
    app.add_option("--screenshot-step", o.screenshotStep, "take the screenshot of the UI in the frame the update shows step N (0..7); a step never "
                   "reached is said, and no picture written")
        ->check(CLI::Range(0, 7));
    app.add_option("--platform", o.platform, "android, ios, webgl or pc")
        ->check(CLI::IsMember({"android", "ios", "webgl", "pc"}))
        ->capture_default_str();
    app.add_option("--language", o.language,
                   "device language as a locale (en, zh-CN, ar, tr, ...); read at the first start of a data folder, "
                   "which keeps it (a later start asking for another says so); a production build (appTag \"p\", as the sample's) shows English for zh-CN");
    app.add_option("--sdk-script", o.sdkScript, "JSON script of the simulated platform SDK")->check(CLI::ExistingFile);
    app.add_option("--config", o.config, "URL of the version configuration (may hold {cdnDomain})");
    app.add_option("--cdn", o.cdn, "content-delivery domain: host or host:port");
    app.add_option("--data-dir", o.dataDir,
                   "persistent data folder; made when missing, but the folder that holds it must exist (default: a "
                   "new temporary folder)");
    app.add_option("--resources", o.resources, "the app's built-in resource folder")->capture_default_str();
    app.add_option("--ca-file", o.caFile,
                   "PEM file of the certificate authorities HTTPS trusts instead of the system's (default: "
                   "CURL_CA_BUNDLE or SSL_CERT_FILE when set)")
        ->check(CLI::ExistingFile);
    app.add_option("--public-key", o.publicKey,
                   "the package's public key (package.pub of qelpkg keygen) in place of the built-in Keys/package.pub")
        ->check(CLI::ExistingFile);
    app.add_flag("--auto-confirm", o.autoConfirm, "confirm every message box after 1 s instead of waiting for Enter");
    app.add_option("--retries", o.retries, "with --auto-confirm: confirms before giving up")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    app.set_version_flag("--version", std::string("qel-launcher ") + QEL_VERSION);
    if (auto rc = qelapp::ParseCommandLine(app, argc, argv, BadArguments)) return *rc;  // --help, --version, usage
    if (!o.config.empty() && o.config.rfind("http://", 0) != 0 && o.config.rfind("https://", 0) != 0) {
        std::fprintf(stderr, "qel-launcher: --config must be an http:// or https:// URL, got \"%s\"\n", o.config.c_str());
        return BadArguments;
    }
    if (!o.cdn.empty() && !plat::IsCdnDomain(o.cdn)) {
        std::fprintf(stderr,
                     "qel-launcher: --cdn must be a host or host:port (a host name or IPv4 address, a port 1 to "
                     "65535) without scheme or path, got \"%s\"\n",
                     o.cdn.c_str());
        return BadArguments;
    }
    if (!o.publicKey.empty()) {
        auto key = plat::ReadFile(o.publicKey);
        if (!key || key->find("-----BEGIN PUBLIC KEY-----") == std::string::npos) {
            bool isPrivate = key && key->find("PRIVATE KEY") != std::string::npos;
            std::fprintf(stderr, "qel-launcher: --public-key %s is not a PEM public key%s\n", o.publicKey.c_str(),
                         isPrivate ? " but a private key: give the app package.pub, never package.key"
                                   : " (qelpkg keygen writes one as package.pub)");
            return BadArguments;
        }
    }
    if (!o.language.empty() && plat::DeviceLanguageFromLocale(o.language) == plat::DeviceLanguage::Unknown) {
        std::fprintf(stderr, "qel-launcher: unknown language \"%s\" (use a locale such as en, zh-CN, ar, tr)\n",
                     o.language.c_str());
        return BadArguments;
    }
    if (!o.caFile.empty()) {
        o.caFileFrom = "--ca-file";
    } else if (auto [file, var] = CaFileFromEnvironment(); !file.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            std::fprintf(stderr, "qel-launcher: %s names \"%s\", which is not a file; fix or unset it, or pass "
                                 "--ca-file\n", var.c_str(), file.c_str());
            return BadArguments;
        }
        o.caFile = file;
        o.caFileFrom = var;
    }
    // Read now, as a missing file is: a file that is no certificate file would only
    // show at the first HTTPS connection, as an unreachable server.
    if (!o.caFile.empty()) {
        if (auto st = plat::WebRequests::CheckCaFile(o.caFile); !st) {
            std::fprintf(stderr, "qel-launcher: %s %s is not a certificate file: %s\n", o.caFileFrom.c_str(),
                         o.caFile.c_str(), st.error().c_str());
            return BadArguments;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Host host(std::move(o));
    return host.Run();
}
