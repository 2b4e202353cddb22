#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Resources.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIPackage.h"
#include "platform/uikit/UIRoot.h"
#include "support/Globals.h"

namespace uitest {

namespace fs = std::filesystem;

// A unique resource folder holding the test package and its images, and a
// toolkit reset to its first-run state.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qel_uikit_" + std::to_string(rd()) + "_" + std::to_string(::getpid()));
        fs::create_directories(dir / "UI");
        fs::copy_file(fs::path(QEL_UIKIT_FIXTURES) / "UI" / "Test.json", dir / "UI" / "Test.json");
        // logo: a green box; arrow: blue on its left half, white on its right half.
        plat::Image logo(16, 8, {30, 200, 60, 255});
        ASSERT_TRUE(plat::WritePng((dir / "UI" / "Test_logo.png").string(), logo).ok());
        plat::Image arrow(16, 16, {255, 255, 255, 255});
        arrow.FillRect({0, 0, 8, 16}, {20, 60, 230, 255});
        ASSERT_TRUE(plat::WritePng((dir / "UI" / "Test_arrow.png").string(), arrow).ok());
        plat::Resources::SetRoot(dir);
        qeltest::ResetGlobals();
        plat::Screen::SetSize(360, 640);
        plat::UIRoot::Inst().SetContentScaleFactor(360, 640, plat::ScreenMatchMode::MatchWidth);
    }
    void TearDown() override {
        qeltest::ResetGlobals();
        std::error_code ec;
        if (!getenv("QEL_KEEP_UI_PICTURES")) fs::remove_all(dir, ec);
    }
    void WriteResource(const std::string& rel, const std::string& text) {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel) << text;
    }
    fs::path dir;
};

}  // namespace uitest
