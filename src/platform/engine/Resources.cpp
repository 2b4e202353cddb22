/*
 * Turns a resource path into a file and reads it whole. Locate checks the path, consults the
 * replacement map, then searches the root folder; LoadText builds on it, so a replacement reaches
 * both. The root and the map are function-local statics, created on first use, and a mutex guards
 * the map.
 */
#include "platform/engine/Resources.h"

#include <map>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace plat {
namespace {
std::filesystem::path& RootRef() {
    static std::filesystem::path root = "resources";
    return root;
}
// Accepts "UI/Start" but refuses an empty path, a leading slash or backslash, and ".." as a whole
// part; a name such as "a..b" passes.
bool SafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    for (auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}
struct Replacements {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> files;
};
Replacements& Repl() {
    static Replacements r;
    return r;
}
}  // namespace

void Resources::Replace(const std::string& path, std::filesystem::path file) {
    std::lock_guard lock(Repl().mutex);
    if (file.empty())
        Repl().files.erase(path);
    else
        Repl().files[path] = std::move(file);
}

void Resources::SetRoot(std::filesystem::path root) { RootRef() = std::move(root); }
const std::filesystem::path& Resources::Root() { return RootRef(); }

std::optional<std::filesystem::path> Resources::Locate(const std::string& path) {
    if (!SafeRelative(path)) return std::nullopt;
    {
        std::lock_guard lock(Repl().mutex);
        if (auto it = Repl().files.find(path); it != Repl().files.end()) return it->second;
    }
    // With an error_code, a failed lookup counts as false instead of throwing.
    std::error_code ec;
    auto base = RootRef() / path;
    if (std::filesystem::is_regular_file(base, ec)) return base;
    static const char* exts[] = {".json", ".txt", ".bytes", ".wav", ".ogg", ".png", ".ttf", ".otf", ".pub"};
    // The extension is appended, not substituted: "a.b" is tried as "a.b.json". List order decides
    // ties, so "x.json" wins over "x.txt".
    for (auto* e : exts) {
        auto p = base;
        p += e;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

std::optional<std::string> Resources::LoadText(const std::string& path) {
    auto file = Locate(path);
    if (!file) {
        Log::Error("built-in resource not found: \"" + path + "\" (looked in " + RootRef().string() + ")");
        return std::nullopt;
    }
    auto r = ReadFile(*file);
    if (!r) {
        Log::Error("built-in resource \"" + path + "\" cannot be read: " + r.error());
        return std::nullopt;
    }
    return std::move(r.value());
}

}  // namespace plat
