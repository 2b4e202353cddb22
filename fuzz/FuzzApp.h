// For the targets that read through the app's singletons: an Android app whose data
// folder and settings are this process's scratch folder, set up once.
#pragma once
#include "FuzzSupport.h"
#include "platform/engine/Application.h"
#include "platform/engine/Settings.h"

namespace qelfuzz {

inline void AndroidAppOnce() {
    static bool once = [] {
        plat::Application::Reset();
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        plat::Application::SetPersistentDataPath(Scratch());
        plat::Application::SetOpenURLHandler([](const std::string&) {});
        plat::Settings::Open(Scratch());
        return true;
    }();
    (void)once;
}

}  // namespace qelfuzz
