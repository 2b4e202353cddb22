#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <unistd.h>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "support/Globals.h"

// A fresh engine, application state, settings store and resource folder per test.
class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> n{0};
        dir = std::filesystem::temp_directory_path() /
              ("qel-launcher-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "res");
        qeltest::ResetGlobals();
        plat::Application::SetPersistentDataPath(dir / "data");
        plat::Settings::Open(dir / "data");
        plat::Resources::SetRoot(dir / "res");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    plat::Engine engine;
    std::filesystem::path dir;
};
