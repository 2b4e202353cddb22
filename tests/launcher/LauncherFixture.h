/*
 * Gives each launcher test its own temporary folder and points the process-wide data path,
 * settings and resources at it; a derived SetUp must call this one before using them.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "support/Globals.h"
#include "support/TempDir.h"

// A fresh engine, application state, settings store and resource folder per test.
class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "res");
        qeltest::ResetGlobals();
        plat::Application::SetPersistentDataPath(dir / "data");
        plat::Settings::Open(dir / "data");
        plat::Resources::SetRoot(dir / "res");
    }
    qeltest::TempDir tmp;
    // Members initialise in order: dir needs tmp, and the engine, declared last, is destroyed
    // while the folder still exists.
    const std::filesystem::path dir = tmp.path();
    plat::Engine engine;
};
