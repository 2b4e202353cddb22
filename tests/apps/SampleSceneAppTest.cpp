#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <filesystem>

#include "ChildProcess.h"
#include "platform/render/Image.h"

namespace {

namespace fs = std::filesystem;

int MinChannel(plat::Rgba8 p) { return std::min({int(p.r), int(p.g), int(p.b)}); }

// The whole program on its embedded default: with --screenshot the game opens its world
// scene after taking over, and the host saves the scene camera's picture before it quits.
TEST(SampleSceneApp, TheScreenshotShowsTheWorldSceneAndTheGameStillQuits) {
    const fs::path png = fs::path(QEL_TEST_OUTPUT_DIR) / "world_scene.png";
    fs::remove(png);
    apptest::ChildProcess app(QEL_LAUNCHER_EXE, {"--screenshot", png.string()});
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.Wait(120), 0) << app.Transcript();
    EXPECT_NE(app.Stdout().find("screenshot at the end (the world scene)"), std::string::npos) << app.Transcript();
    EXPECT_NE(app.Stdout().find("the game has ended"), std::string::npos) << app.Transcript();

    auto read = plat::ReadPng(png.string());
    ASSERT_TRUE(read) << read.error();
    const plat::Image& img = read.value();
    ASSERT_EQ(img.Width(), 720);
    ASSERT_EQ(img.Height(), 1280);
    // Counted over the picture: fog, cleared ground, the character, units, cloud white.
    long fog = 0, ground = 0, orange = 0, blue = 0, white = 0;
    for (int y = 0; y < img.Height(); y += 2)
        for (int x = 0; x < img.Width(); x += 2) {
            plat::Rgba8 p = img.At(x, y);
            if (p.r < 40 && p.g < 40 && p.b > 30 && p.b < 70) ++fog;
            if (p.g > 120 && p.r < 120 && p.b < 110) ++ground;
            if (p.r > 200 && p.g > 100 && p.g < 180 && p.b < 80) ++orange;
            if (p.b > 120 && p.b > p.r + 60 && p.b > p.g + 30) ++blue;
            if (MinChannel(p) > 200) ++white;
        }
    const std::string counts = "fog " + std::to_string(fog) + ", ground " + std::to_string(ground) + ", orange " +
                               std::to_string(orange) + ", blue " + std::to_string(blue) + ", white " + std::to_string(white);
    SCOPED_TRACE(counts);
    EXPECT_GT(fog, 40000);
    EXPECT_GT(ground, 5000);
    EXPECT_GT(orange, 200);
    EXPECT_GT(blue, 200);
    EXPECT_GT(white, 1000);
    // The joystick low on the left, over the fog; the popup's yellow frame at the top.
    EXPECT_GT(MinChannel(img.At(180, 1280 - 180)), 80);
    plat::Rgba8 frame = img.At(360, 62);
    EXPECT_GT(frame.r, 200);
    EXPECT_LT(frame.b, 140);
}

TEST(SampleSceneApp, WithoutAScreenshotTheGameOpensNoScene) {
    apptest::ChildProcess app(QEL_LAUNCHER_EXE, {});
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.Wait(60), 0) << app.Transcript();
    EXPECT_EQ(app.Stdout().find("the world scene is open"), std::string::npos) << app.Transcript();
}

}  // namespace
