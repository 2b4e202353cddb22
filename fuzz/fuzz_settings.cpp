// The settings file of the data folder: opened, every key read as each type, saved.
#include "FuzzSupport.h"
#include "platform/core/Json.h"
#include "platform/engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    auto dir = qelfuzz::Scratch() / "settings";
    std::filesystem::remove_all(dir);
    std::string bytes = qelfuzz::Bytes(data, size);
    qelfuzz::WriteFile(dir / plat::Settings::FileName, bytes);
    plat::Settings::Open(dir);
    if (auto doc = plat::ParseJson(bytes); doc && doc->is_object()) {
        for (auto& [key, value] : doc->items()) {
            (void)plat::Settings::GetInt(key);
            (void)plat::Settings::GetFloat(key);
            (void)plat::Settings::GetString(key);
            (void)plat::Settings::HasKey(key);
        }
    }
    plat::Settings::SetString("fuzz", "x");
    if (!plat::Settings::Save()) std::abort();
    plat::Settings::Open(dir);
    if (plat::Settings::GetString("fuzz") != "x") std::abort();  // what was saved reads back
    return 0;
}
