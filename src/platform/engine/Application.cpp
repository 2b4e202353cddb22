/*
 * Keeps the process-wide settings of the application, screen, machine and quality levels in one
 * AppState, which the static methods read and write through S(). Setters mostly store what they
 * get; the graphics tier and the quality level are clamped to their ranges first. Two free
 * functions turn platform and locale texts into enum values. No lock guards the state, so callers
 * must not change it on one thread while another uses it.
 */
#include "platform/engine/Application.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/core/Text.h"

namespace plat {
namespace {
// The initial values are also what Reset restores, so a new setting belongs here with its default.
struct AppState {
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    // A folder under the system's temporary directory, until SetPersistentDataPath names another.
    std::filesystem::path dataPath = std::filesystem::temp_directory_path() / "qel-data";
    int targetFrameRate = -1;
    bool runInBackground = false;
    NetworkReachability reach = NetworkReachability::ReachableViaLocalAreaNetwork;
    DeviceLanguage language = DeviceLanguage::English;
    std::string version = "1.0.0";
    std::function<void(const std::string&)> openUrl;
    std::vector<std::string> opened;
    int sleepTimeout = -2;  // the system setting
    int width = 720, height = 1280;
    std::string model = "PC";
    std::string processor;
    int tier = 3;
    std::vector<std::string> qualityNames{"Performant", "Balanced", "High Fidelity", "Ultra"};
    int quality = 1;
};
// Built on first use, so it is ready even when called while other static objects are being
// initialised.
AppState& S() {
    static AppState s;
    return s;
}
}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::WebGLPlayer: return "WebGLPlayer";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
        case RuntimePlatform::OSXPlayer: return "OSXPlayer";
        case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new enumerator lacks a name.
    return "?";
}

bool ParseRuntimePlatform(const std::string& text, RuntimePlatform& out) {
    // Lowering the text lets every name from RuntimePlatformName be read back: "IPhonePlayer"
    // matches "iphoneplayer". Unknown text leaves `out` unchanged.
    const std::string t = Lower(text);
    if (t == "android") out = RuntimePlatform::Android;
    else if (t == "ios" || t == "iphoneplayer") out = RuntimePlatform::IPhonePlayer;
    else if (t == "webgl" || t == "webglplayer") out = RuntimePlatform::WebGLPlayer;
    else if (t == "pc" || t == "linux" || t == "linuxplayer") out = RuntimePlatform::LinuxPlayer;
    else if (t == "windows" || t == "windowsplayer") out = RuntimePlatform::WindowsPlayer;
    else if (t == "mac" || t == "osx" || t == "osxplayer") out = RuntimePlatform::OSXPlayer;
    else return false;
    return true;
}

// Normalises the locale, takes the part before the first underscore as the language code and looks
// that up. "ar_EG.UTF-8" becomes "ar_eg", then "ar", which gives Arabic.
DeviceLanguage DeviceLanguageFromLocale(const std::string& locale) {
    std::string l;
    for (char c : locale) {
        // The encoding and modifier are cut off, so they cannot be mistaken for a region or
        // script.
        if (c == '.' || c == '@') break;
        l += static_cast<char>(std::tolower(static_cast<unsigned char>(c == '-' ? '_' : c)));
    }
    // Without an underscore find gives npos, and substr then takes the whole text, as for "tr".
    std::string lang = l.substr(0, l.find('_'));
    if (lang == "zh") {
        // Chinese is chosen by region or script, not by the code alone: "zh-Hant-HK" becomes
        // "zh_hant_hk" and is Traditional, "zh-CN" is Simplified, and so is a bare "zh".
        if (l.find("tw") != std::string::npos || l.find("hk") != std::string::npos || l.find("hant") != std::string::npos)
            return DeviceLanguage::ChineseTraditional;
        return DeviceLanguage::ChineseSimplified;
    }
    // Codes are compared whole, so a longer code that starts with "fi" is not taken for Finnish.
    // "c" and "posix" are the default locales of POSIX systems, so "C.UTF-8" counts as English.
    // "zh" has no row because it returns above.
    static const std::pair<const char*, DeviceLanguage> table[] = {
        {"af", DeviceLanguage::Afrikaans}, {"ar", DeviceLanguage::Arabic}, {"eu", DeviceLanguage::Basque},
        {"be", DeviceLanguage::Belarusian}, {"bg", DeviceLanguage::Bulgarian}, {"ca", DeviceLanguage::Catalan},
        {"cs", DeviceLanguage::Czech}, {"da", DeviceLanguage::Danish}, {"nl", DeviceLanguage::Dutch},
        {"en", DeviceLanguage::English}, {"c", DeviceLanguage::English}, {"posix", DeviceLanguage::English},
        {"et", DeviceLanguage::Estonian}, {"fo", DeviceLanguage::Faroese}, {"fi", DeviceLanguage::Finnish},
        {"fr", DeviceLanguage::French}, {"de", DeviceLanguage::German}, {"el", DeviceLanguage::Greek},
        {"he", DeviceLanguage::Hebrew}, {"hu", DeviceLanguage::Hungarian}, {"is", DeviceLanguage::Icelandic},
        {"id", DeviceLanguage::Indonesian}, {"it", DeviceLanguage::Italian}, {"ja", DeviceLanguage::Japanese},
        {"ko", DeviceLanguage::Korean}, {"lv", DeviceLanguage::Latvian}, {"lt", DeviceLanguage::Lithuanian},
        {"nb", DeviceLanguage::Norwegian}, {"no", DeviceLanguage::Norwegian}, {"pl", DeviceLanguage::Polish},
        {"pt", DeviceLanguage::Portuguese}, {"ro", DeviceLanguage::Romanian}, {"ru", DeviceLanguage::Russian},
        {"sh", DeviceLanguage::SerboCroatian}, {"sk", DeviceLanguage::Slovak}, {"sl", DeviceLanguage::Slovenian},
        {"es", DeviceLanguage::Spanish}, {"sv", DeviceLanguage::Swedish}, {"th", DeviceLanguage::Thai},
        {"tr", DeviceLanguage::Turkish}, {"uk", DeviceLanguage::Ukrainian}, {"vi", DeviceLanguage::Vietnamese},
        {"hi", DeviceLanguage::Hindi},
    };
    for (auto& [code, value] : table)
        if (lang == code) return value;
    return DeviceLanguage::Unknown;
}

// Assigns fresh defaults into the same object. This also drops the URL handler and the list of
// opened URLs, and references handed out by the getters now show the default values.
void Application::Reset() { S() = AppState{}; }
RuntimePlatform Application::platform() { return S().platform; }
void Application::SetPlatform(RuntimePlatform p) { S().platform = p; }
// Derived from the platform on each call, so SetPlatform takes effect at once.
bool Application::isMobilePlatform() {
    return S().platform == RuntimePlatform::Android || S().platform == RuntimePlatform::IPhonePlayer;
}
bool Application::isEditor() { return false; }
const std::filesystem::path& Application::persistentDataPath() { return S().dataPath; }
void Application::SetPersistentDataPath(std::filesystem::path p) { S().dataPath = std::move(p); }
int Application::targetFrameRate() { return S().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { S().targetFrameRate = fps; }
bool Application::runInBackground() { return S().runInBackground; }
void Application::SetRunInBackground(bool on) { S().runInBackground = on; }
NetworkReachability Application::internetReachability() { return S().reach; }
void Application::SetInternetReachability(NetworkReachability r) { S().reach = r; }
DeviceLanguage Application::systemLanguage() { return S().language; }
void Application::SetSystemLanguage(DeviceLanguage l) { S().language = l; }
const std::string& Application::version() { return S().version; }
void Application::SetVersion(std::string v) { S().version = std::move(v); }
void Application::OpenURL(const std::string& url) {
    // Recorded before the handler runs, so the handler already finds the URL in OpenedURLs. The
    // list keeps every URL in order until Reset.
    S().opened.push_back(url);
    // With no handler set, the URL is only logged.
    if (S().openUrl) S().openUrl(url);
    else Log::Info("open URL: " + url);
}
void Application::SetOpenURLHandler(std::function<void(const std::string&)> handler) { S().openUrl = std::move(handler); }
const std::vector<std::string>& Application::OpenedURLs() { return S().opened; }

int Screen::sleepTimeout() { return S().sleepTimeout; }
void Screen::SetSleepTimeout(int t) { S().sleepTimeout = t; }
int Screen::width() { return S().width; }
int Screen::height() { return S().height; }
void Screen::SetSize(int w, int h) {
    S().width = w;
    S().height = h;
}

const std::string& SystemInfo::deviceModel() { return S().model; }
void SystemInfo::SetDeviceModel(std::string m) { S().model = std::move(m); }
const std::string& SystemInfo::processorType() { return S().processor; }
void SystemInfo::SetProcessorType(std::string p) { S().processor = std::move(p); }
int SystemInfo::graphicsTier() { return S().tier; }
// Out-of-range tiers are pulled to the nearest end: 0 becomes 1 and 7 becomes 3.
void SystemInfo::SetGraphicsTier(int tier) { S().tier = std::clamp(tier, 1, 3); }
// Returns the text and stores nothing; the caller passes it to SetProcessorType if processorType()
// is to report it.
std::string SystemInfo::DetectProcessorType() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The first matching line wins, since Linux repeats it for each logical processor. Where
        // the file or the line does not exist, the result is empty.
        if (line.rfind("model name", 0) == 0) {
            auto p = line.find(':');
            // The search starts after the colon and skips the blanks, so "model name : X" gives
            // "X".
            if (p != std::string::npos) return line.substr(line.find_first_not_of(' ', p + 1));
        }
    }
    return {};
}

const std::vector<std::string>& QualitySettings::names() { return S().qualityNames; }
void QualitySettings::SetNames(std::vector<std::string> names) { S().qualityNames = std::move(names); }
int QualitySettings::GetQualityLevel() { return S().quality; }
void QualitySettings::SetQualityLevel(int level) {
    int n = static_cast<int>(S().qualityNames.size());
    // With the four default names, level 9 becomes 3 and -1 becomes 0. An empty list needs its own
    // case because clamp must not get an upper bound below the lower one.
    S().quality = n == 0 ? 0 : std::clamp(level, 0, n - 1);
}

}  // namespace plat
