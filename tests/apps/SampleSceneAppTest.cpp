#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ChildProcess.h"
#include "platform/render/Image.h"

namespace {

namespace fs = std::filesystem;

int MinChannel(plat::Rgba8 p) { return std::min({int(p.r), int(p.g), int(p.b)}); }

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole program on its embedded default, twice at once: with --screenshot the game
// opens its world scene after taking over, and the host saves the whole screen before it
// quits. The scene runs on a fixed time step, so both runs give the same picture.
TEST(SampleSceneApp, TheScreenshotShowsTheWorldSceneTheSameEveryRunAndTheGameStillQuits) {
    const fs::path png = fs::path(QEL_TEST_OUTPUT_DIR) / "world_scene.png";
    const fs::path again = fs::path(QEL_TEST_OUTPUT_DIR) / "world_scene_again.png";
    fs::remove(png);
    fs::remove(again);
    apptest::ChildProcess app(QEL_LAUNCHER_EXE, {"--screenshot", png.string()});
    apptest::ChildProcess second(QEL_LAUNCHER_EXE, {"--screenshot", again.string()});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(second.Started());
    ASSERT_EQ(app.Wait(180), 0) << app.Transcript();
    ASSERT_EQ(second.Wait(180), 0) << second.Transcript();
    EXPECT_NE(app.Stdout().find("screenshot at the end (the world scene)"), std::string::npos) << app.Transcript();
    EXPECT_NE(app.Stdout().find("the game has ended"), std::string::npos) << app.Transcript();
    const std::string bytes = Bytes(png);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == Bytes(again)) << "two runs of the same build gave different pictures";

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
    // Inside the frame, the blurred capture of the screen: the scene (its cleared ground
    // green), not the launcher's start panel.
    long popupGround = 0;
    for (int y = 70; y < 350; y += 2)
        for (int x = 150; x < 570; x += 2) {
            plat::Rgba8 p = img.At(x, y);
            if (p.g > 120 && p.r < 120 && p.b < 110) ++popupGround;
        }
    EXPECT_GT(popupGround, 100) << "the popup shows no scene";
}

TEST(SampleSceneApp, WithoutAScreenshotTheGameOpensNoScene) {
    apptest::ChildProcess app(QEL_LAUNCHER_EXE, {});
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.Wait(60), 0) << app.Transcript();
    EXPECT_EQ(app.Stdout().find("the world scene is open"), std::string::npos) << app.Transcript();
}

}  // namespace
