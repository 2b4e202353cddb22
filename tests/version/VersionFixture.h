#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Settings.h"
#include "version/GameVerMgr.h"
#include "support/GameVerMgrTestAccess.h"
#include "launcher_core/SDKHelper.h"
#include "support/StepUntil.h"
#include "support/Globals.h"
#include "support/TempDir.h"

namespace vertest {

// A box the version check asked for, as the presenter received it.
struct ShownBox {
    std::string key;
    std::function<void()> confirm;
    bool keepOpen = false;
};

// One engine, a fresh data folder and settings store, a fresh GameVerMgr and a
// presenter that records the boxes.
class VersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qeltest::ResetGlobals();
        plat::Application::SetPlatform(plat::RuntimePlatform::LinuxPlayer);
        plat::Application::SetPersistentDataPath(dir);
        plat::Application::SetOpenURLHandler([](const std::string&) {});
        plat::Settings::Open(dir);
        Launcher::GameVerMgr::SetMessageBoxPresenter(
            [this](const std::string& key, std::function<void()> confirm, bool keepOpen) {
                boxes.push_back({key, std::move(confirm), keepOpen});
            });
        engine = std::make_unique<plat::Engine>();
        host = engine->CreateObject("GameLauncher")->AddComponent<plat::Component>();
    }
    // Frames of `dt` engine seconds; real network I/O needs a moment of real time between them.
    bool StepUntil(const std::function<bool()>& done, double dt = 0.02) {
        return qeltest::StepUntil(*engine, done, {.frameSeconds = dt, .pause = std::chrono::milliseconds(1)});
    }
    void TearDown() override {
        engine.reset();
        qeltest::ResetGlobals();
    }

    void SetSdk(qel::TargetSDKType t) { qel::SDKHelper::CurrentSDKType = t; }
    Launcher::GameVerMgr& Mgr() { return Launcher::GameVerMgr::Inst(); }
    void Parse(const std::string& body) { Launcher::GameVerMgrTestAccess::Parse(Mgr(), body); }

    qeltest::TempDir tmp;
    const std::filesystem::path dir = tmp.path();
    std::unique_ptr<plat::Engine> engine;
    plat::Component* host = nullptr;
    std::vector<ShownBox> boxes;
    plat::LogCapture log;
};

}  // namespace vertest
