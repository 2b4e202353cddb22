#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class RuntimePlatform { Android, IPhonePlayer, WebGLPlayer, WindowsPlayer, OSXPlayer, LinuxPlayer };
const char* RuntimePlatformName(RuntimePlatform p);
// "android", "ios", "webgl", "pc" and the long names; false when unknown.
bool ParseRuntimePlatform(const std::string& text, RuntimePlatform& out);

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

// The engine's numbering of device languages.
enum class DeviceLanguage : int {
    Afrikaans = 0, Arabic = 1, Basque = 2, Belarusian = 3, Bulgarian = 4, Catalan = 5, Chinese = 6, Czech = 7,
    Danish = 8, Dutch = 9, English = 10, Estonian = 11, Faroese = 12, Finnish = 13, French = 14, German = 15,
    Greek = 16, Hebrew = 17, Hungarian = 18, Icelandic = 19, Indonesian = 20, Italian = 21, Japanese = 22,
    Korean = 23, Latvian = 24, Lithuanian = 25, Norwegian = 26, Polish = 27, Portuguese = 28, Romanian = 29,
    Russian = 30, SerboCroatian = 31, Slovak = 32, Slovenian = 33, Spanish = 34, Swedish = 35, Thai = 36,
    Turkish = 37, Ukrainian = 38, Vietnamese = 39, ChineseSimplified = 40, ChineseTraditional = 41, Hindi = 42,
    Unknown = 43
};
// Maps a locale text such as "ar_EG.UTF-8", "zh-CN" or "tr" to a device language.
DeviceLanguage DeviceLanguageFromLocale(const std::string& locale);

// Application information and process settings. The host fills them in; tests
// call Reset() and choose a platform so that mobile paths can be tried.
class Application {
public:
    static void Reset();

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform p);
    static bool isMobilePlatform();
    static bool isEditor();

    static const std::filesystem::path& persistentDataPath();
    static void SetPersistentDataPath(std::filesystem::path p);

    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static bool runInBackground();
    static void SetRunInBackground(bool on);

    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability r);

    static DeviceLanguage systemLanguage();
    static void SetSystemLanguage(DeviceLanguage l);

    static const std::string& version();
    static void SetVersion(std::string v);

    // Opening a URL goes through the host's handler (a browser on a desktop);
    // the last URL is kept so that callers and tests can see it.
    static void OpenURL(const std::string& url);
    static void SetOpenURLHandler(std::function<void(const std::string&)> handler);
    static const std::vector<std::string>& OpenedURLs();
};

class Screen {
public:
    static constexpr int NeverSleep = -1;
    static int sleepTimeout();
    static void SetSleepTimeout(int t);
    static int width();
    static int height();
    static void SetSize(int w, int h);
};

class SystemInfo {
public:
    static const std::string& deviceModel();
    static void SetDeviceModel(std::string m);
    static const std::string& processorType();
    static void SetProcessorType(std::string p);
    static int graphicsTier();  // 1, 2 or 3
    static void SetGraphicsTier(int tier);
    // The processor text of this machine, read once at start-up.
    static std::string DetectProcessorType();
};

class QualitySettings {
public:
    static const std::vector<std::string>& names();
    static void SetNames(std::vector<std::string> names);
    static int GetQualityLevel();
    static void SetQualityLevel(int level);
};

}  // namespace plat
