#pragma once
#include <filesystem>
#include <string>

namespace plat {

// The key-value settings store (int, float, string), one JSON file in the persistent
// data folder, written atomically on Save. A corrupt file is kept aside with one
// warning and the store starts empty.
class Settings {
public:
    static constexpr const char* FileName = "settings.json";

    // Opens the store of `folder` (the persistent data folder); unsaved changes of
    // the previous store are dropped.
    static void Open(const std::filesystem::path& folder);
    static const std::filesystem::path& FilePath();

    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // True when the file was written; a failure is logged with the reason.
    static bool Save();
};

}  // namespace plat
