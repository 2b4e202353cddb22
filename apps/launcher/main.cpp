// qel-launcher: the app on a desktop. Builds the launcher scene, runs the frame loop
// in real time, shows the start panel and its boxes in the terminal and ends when
// the game has taken over and quit, or on a failure with a code that names it.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "EmbeddedCdn.h"
#include "platform/net/WebRequest.h"
#include "HostScene.h"
#include "TerminalPanel.h"
#include "launcher/GameLauncher.h"
#include "localization/AppLanguageMgr.h"
#include "patch/events/PatchEventDefine.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/messaging/EventBus.h"
#include "platform/uikit/UIObject.h"
#include "platform/uikit/UIRoot.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"
#include "version/GameVerMgr.h"

namespace fs = std::filesystem;
using qel::GameLauncher;

namespace {

// Exit codes.
enum Exit : int {
    Ok = 0,
    HostError = 1,        // the host itself could not start (files missing, no port)
    BadArguments = 2,
    NoNetwork = 3,
    VersionRejected = 4,
    ConfigUnparsable = 5,
    UpdateFailed = 6,
    GameDidNotStart = 7,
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
    bool autoConfirm = false;
    int retries = 3;
};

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

bool IsBareDomain(const std::string& d) {
    if (d.empty() || d.size() > 260) return false;
    for (unsigned char c : d)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    return true;
}

class Host {
public:
    Host(Options o) : _o(std::move(o)), _panel(::isatty(1), ::isatty(2)) {}

    int Run();

private:
    int Setup();
    int Loop();
    int Finish(int code, const std::string& message);
    void TakeScreenshot(const std::string& why);
    void HandleBox();

    Options _o;
    qelhost::TerminalPanel _panel;
    std::unique_ptr<plat::Engine> _engine;
    qelhost::EmbeddedCdn _cdn;
    std::unique_ptr<plat::JavaBridge::Scope> _sdk;
    qelhost::HostScene _scene;
    fs::path _tempData;
    int _logHandler = 0;
    StdinLines _stdin;
    std::unique_ptr<plat::EventListenerGroup> _steps;
    bool _screenshotTaken = false;
    bool _stepReached = false;

    plat::Weak<plat::UIComponent> _box;
    enum class BoxKind { NoNetwork, Update } _boxKind = BoxKind::Update;
    double _boxSince = 0;
    int _confirms = 0;
    std::optional<int> _exit;
    std::string _exitMessage;
};

int Host::Run() {
    if (int rc = Setup(); rc != Ok) return Finish(rc, _exitMessage);
    return Loop();
}

int Host::Setup() {
    _logHandler = plat::Log::AddHandler([this](const plat::LogLine& l) { _panel.Log(l); });
    plat::Application::Reset();
    plat::RuntimePlatform platform;
    plat::ParseRuntimePlatform(_o.platform, platform);  // checked while parsing
    plat::Application::SetPlatform(platform);
    plat::Application::SetInternetReachability(plat::NetworkReachability::ReachableViaLocalAreaNetwork);
    plat::Application::SetOpenURLHandler([this](const std::string& url) {
        _panel.Say("open this address in a browser: " + url);
    });

    fs::path data;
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
        fs::create_directories(data, ec);
        if (ec || !fs::is_directory(data, ec)) {
            _exitMessage = "cannot use the data folder " + data.string() + ": " + ec.message();
            return HostError;
        }
    }
    plat::Application::SetPersistentDataPath(data);
    plat::Settings::Open(data);
    plat::Resources::SetRoot(_o.resources);
    if (!fs::is_directory(_o.resources, ec)) {
        _exitMessage = "the resource folder " + _o.resources + " does not exist; pass --resources DIR";
        return HostError;
    }
    // The device language: the option, else the locale of this session.
    std::string locale = _o.language;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); locale.empty() && v && *v) locale = v;
    if (auto l = plat::DeviceLanguageFromLocale(locale); l != plat::DeviceLanguage::Unknown)
        plat::Application::SetSystemLanguage(l);
    plat::Screen::SetSize(720, 1280);
    plat::SystemInfo::SetDeviceModel("desktop");
    plat::SystemInfo::SetProcessorType(plat::SystemInfo::DetectProcessorType());

    _engine = std::make_unique<plat::Engine>();
    if (!_o.sdkScript.empty()) {
        _sdk = plat::SimulatedPlatformSdk::InstallFromFile(*_engine, _o.sdkScript);
        if (!_sdk) {
            _exitMessage = "the SDK script " + _o.sdkScript + " could not be used (see the error above); fix it or leave "
                           "out --sdk-script";
            return BadArguments;
        }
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
    auto appConfig = MakeAppConfig(urlServer, cdnDomain, &error);
    if (!appConfig) {
        _exitMessage = error;
        return HostError;
    }

    _steps = std::make_unique<plat::EventListenerGroup>();
    _steps->AddListener<qel::PatchEventDefine::PatchStepsChange>([this](auto& m) {
        auto* s = static_cast<qel::PatchEventDefine::PatchStepsChange*>(m.get());
        if (static_cast<int>(s->PatchStep) == _o.screenshotStep) _stepReached = true;
        // Several steps may pass within one frame: each is shown as it comes (the start
        // panel, registered later, has taken the step first).
        _panel.Show(ReadPanel());
    });
    _scene = qelhost::BuildLauncherScene(*_engine, std::move(appConfig));
    return Ok;
}

void Host::TakeScreenshot(const std::string& why) {
    if (_o.screenshot.empty() || _screenshotTaken) return;
    _screenshotTaken = true;
    auto st = plat::UIRoot::Inst().SaveScreenshot(_o.screenshot, plat::Screen::width(), plat::Screen::height());
    if (st)
        _panel.Say("screenshot " + why + ": " + _o.screenshot);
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
        if (outcome == GameLauncher::Outcome::VersionRejected ||
            Launcher::GameVerMgr::Inst().CheckErrorType() == Launcher::CheckErrorType::CheckVersionFailed) {
            _panel.ShowBox(text, "this app version is not served; install the new version");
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
        _panel.ShowBox(text, hint);
    }
    bool confirm = false;
    if (_o.autoConfirm) {
        if (plat::Time::realtimeSinceStartup() - _boxSince < 1.0) return;
        if (_confirms >= _o.retries) {
            _exit = _boxKind == BoxKind::NoNetwork ? NoNetwork : UpdateFailed;
            _exitMessage = std::string(_boxKind == BoxKind::NoNetwork
                                           ? "the configuration server could not be reached"
                                           : "the resource update failed") +
                           " after " + std::to_string(_o.retries) +
                           " retries; check the network and the servers (--config, --cdn) and start again";
            return;
        }
        confirm = true;
    } else {
        _stdin.Poll();
        confirm = _stdin.Take();
        if (!confirm && _stdin.Ended()) {
            _exit = _boxKind == BoxKind::NoNetwork ? NoNetwork : UpdateFailed;
            _exitMessage = std::string(_boxKind == BoxKind::NoNetwork ? "the configuration server could not be reached"
                                                                      : "the resource update failed") +
                           " and stdin has ended, so nobody can confirm the retry; pass --auto-confirm to retry "
                           "automatically";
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
    btn->FireClick();
    _box.Reset(nullptr);
    // A box that stays open after its confirm is presented again.
}

int Host::Loop() {
    auto* launcher = _scene.launcher;
    _engine->Run([&] {
        _panel.Show(ReadPanel());
        if (_stepReached) TakeScreenshot("at step " + std::to_string(_o.screenshotStep));
        if (g_interrupted) {
            _exit = Interrupted;
            _exitMessage = "interrupted";
        } else if (_scene.host && _scene.host->quitCode) {
            _exit = *_scene.host->quitCode;
            _exitMessage = _exit == 0 ? "the game has ended" : "the game ended with code " + std::to_string(*_exit);
        } else if (launcher->LastOutcome() == GameLauncher::Outcome::ConfigUnparsable) {
            _exit = ConfigUnparsable;
            _exitMessage = "the server's version configuration is not a JSON object; fix the file behind the "
                           "configuration URL";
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
    if (_engine && _o.screenshotStep >= 0 && !_screenshotTaken && !_o.screenshot.empty())
        _panel.Say("step " + std::to_string(_o.screenshotStep) + " was not reached");
    if (_engine) TakeScreenshot("at the end");
    _panel.Close();
    if (code == Ok)
        std::fprintf(stdout, "qel-launcher: %s\n", message.c_str());
    else
        std::fprintf(stderr, "qel-launcher: %s (exit code %d)\n", message.c_str(), code);
    std::fflush(stdout);
    _steps.reset();
    if (_engine) {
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
    CLI::App app{"qel-launcher: starts the app on this desktop: version check, resource update, then the game"};
    app.add_option("--screenshot", o.screenshot, "write a PNG of the UI at the end (or at --screenshot-step)");
    app.add_option("--screenshot-step", o.screenshotStep, "take the screenshot when the update reaches step N (0..7)")
        ->check(CLI::Range(0, 7));
    app.add_option("--platform", o.platform, "android, ios, webgl or pc")
        ->check(CLI::IsMember({"android", "ios", "webgl", "pc"}))
        ->capture_default_str();
    app.add_option("--language", o.language, "device language as a locale (en, zh-CN, ar, tr, ...)");
    app.add_option("--sdk-script", o.sdkScript, "JSON script of the simulated platform SDK")->check(CLI::ExistingFile);
    app.add_option("--config", o.config, "URL of the version configuration (may hold {cdnDomain})");
    app.add_option("--cdn", o.cdn, "content-delivery domain: host or host:port");
    app.add_option("--data-dir", o.dataDir, "persistent data folder (default: a new temporary folder)");
    app.add_option("--resources", o.resources, "the app's built-in resource folder")->capture_default_str();
    app.add_flag("--auto-confirm", o.autoConfirm, "confirm every message box after 1 s instead of waiting for Enter");
    app.add_option("--retries", o.retries, "with --auto-confirm: confirms before giving up")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return BadArguments;
    }
    if (!o.config.empty() && o.config.rfind("http://", 0) != 0 && o.config.rfind("https://", 0) != 0) {
        std::fprintf(stderr, "qel-launcher: --config must be an http:// or https:// URL, got \"%s\"\n", o.config.c_str());
        return BadArguments;
    }
    if (!o.cdn.empty() && !IsBareDomain(o.cdn)) {
        std::fprintf(stderr, "qel-launcher: --cdn must be a host or host:port without scheme or path, got \"%s\"\n",
                     o.cdn.c_str());
        return BadArguments;
    }
    if (!o.language.empty() && plat::DeviceLanguageFromLocale(o.language) == plat::DeviceLanguage::Unknown) {
        std::fprintf(stderr, "qel-launcher: unknown language \"%s\" (use a locale such as en, zh-CN, ar, tr)\n",
                     o.language.c_str());
        return BadArguments;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Host host(std::move(o));
    return host.Run();
}
