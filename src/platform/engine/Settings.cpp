/*
 * Keeps typed settings in one in-memory JSON object and moves it to and from disk. Open replaces
 * the whole store from a folder's file, the setters and getters work on memory alone, and Save
 * writes the result back. A change that is not followed by Save is therefore lost at exit or at
 * the next Open. The accessors share one static store and take its mutex.
 */
#include "platform/engine/Settings.h"

#include <chrono>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace plat {
namespace {
struct Store {
    std::recursive_mutex m;
    std::filesystem::path file;
    Json values = Json::object();  // key -> {"int": n} | {"float": x} | {"string": s}
};
Store& St() {
    static Store s;
    return s;
}

// An entry has exactly one member, whose name gives the type: {"int": 3} passes, {"int": 3.5} and
// {"int": 3, "float": 3} do not. A float may be written as a whole number.
bool ValidEntry(const Json& v) {
    if (!v.is_object() || v.size() != 1) return false;
    auto it = v.begin();
    if (it.key() == "int") return it->is_number_integer();
    if (it.key() == "float") return it->is_number();
    if (it.key() == "string") return it->is_string();
    return false;
}
}  // namespace

void Settings::Open(const std::filesystem::path& folder) {
    auto& s = St();
    std::lock_guard lock(s.m);
    s.file = folder / FileName;
    // Emptied before the file is looked at, so a missing file leaves an empty store rather than
    // the previous folder's values.
    s.values = Json::object();
    std::error_code ec;
    if (!std::filesystem::exists(s.file, ec)) return;
    auto text = ReadFile(s.file);
    std::optional<Json> doc;
    if (text) doc = ParseJson(text.value());
    bool good = doc && doc->is_object();
    // One bad entry rejects the whole document; nothing is loaded in part.
    if (good)
        for (auto& [k, v] : doc->items())
            if (!ValidEntry(v)) good = false;
    if (good) {
        s.values = std::move(*doc);
        return;
    }
    // Seconds since the epoch go into the new name, so copies set aside at different seconds do
    // not collide.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = s.file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::filesystem::rename(s.file, aside, ec);
    Log::Warning("settings file " + s.file.string() + " is " + (text ? "corrupt" : "unreadable (" + text.error() + ")") +
                 "; kept aside as " + aside.filename().string() + ", starting with empty settings");
}

const std::filesystem::path& Settings::FilePath() { return St().file; }

void Settings::SetInt(const std::string& key, int value) {
    std::lock_guard lock(St().m);
    // Replaces the whole entry, so a key holds one type at a time: after SetInt, GetString on the
    // same key returns its default.
    St().values[key] = Json{{"int", value}};
}
int Settings::GetInt(const std::string& key, int defaultValue) {
    std::lock_guard lock(St().m);
    auto it = St().values.find(key);
    // A missing key and a key stored under another type both give the default; there is no
    // conversion, so a stored float is not read as an int.
    if (it == St().values.end() || !it->contains("int")) return defaultValue;
    return (*it)["int"].get<int>();
}
void Settings::SetFloat(const std::string& key, float value) {
    std::lock_guard lock(St().m);
    St().values[key] = Json{{"float", value}};
}
float Settings::GetFloat(const std::string& key, float defaultValue) {
    std::lock_guard lock(St().m);
    auto it = St().values.find(key);
    if (it == St().values.end() || !it->contains("float")) return defaultValue;
    return (*it)["float"].get<float>();
}
void Settings::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(St().m);
    St().values[key] = Json{{"string", value}};
}
std::string Settings::GetString(const std::string& key, const std::string& defaultValue) {
    std::lock_guard lock(St().m);
    auto it = St().values.find(key);
    if (it == St().values.end() || !it->contains("string")) return defaultValue;
    return (*it)["string"].get<std::string>();
}
bool Settings::HasKey(const std::string& key) {
    std::lock_guard lock(St().m);
    return St().values.contains(key);
}
void Settings::DeleteKey(const std::string& key) {
    std::lock_guard lock(St().m);
    St().values.erase(key);
}
void Settings::DeleteAll() {
    std::lock_guard lock(St().m);
    St().values = Json::object();
}
bool Settings::Save() {
    std::string text;
    std::filesystem::path file;
    {
        std::lock_guard lock(St().m);
        if (St().file.empty()) {
            Log::Error("settings cannot be saved: no persistent data folder was opened");
            return false;
        }
        // The text is made under the lock and written after it is released, so other threads can
        // use the settings during the disk write.
        text = St().values.dump(2);
        file = St().file;
    }
    auto r = WriteFileAtomic(file, text);
    if (!r) Log::Error("settings were not saved: " + r.error());
    return r.ok();
}

}  // namespace plat
