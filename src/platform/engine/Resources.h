#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace plat {

// Resources built into the app, by path without extension ("appConfig",
// "AppLang/en", "UI/Start", "Audio/bgm_launch"), from the app's resource folder.
class Resources {
public:
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();
    // The resource `path` is read from `file` instead of the folder (the host trusting
    // a key of its own, say); an empty `file` undoes it. Any thread.
    static void Replace(const std::string& path, std::filesystem::path file);

    // The file behind a path: the exact name, else the name with a known extension.
    static std::optional<std::filesystem::path> Locate(const std::string& path);
    static bool Exists(const std::string& path) { return Locate(path).has_value(); }
    // Nothing, with one error line naming the path, when the resource is missing.
    static std::optional<std::string> LoadText(const std::string& path);
    static std::optional<std::string> LoadBytes(const std::string& path) { return LoadText(path); }
};

}  // namespace plat
