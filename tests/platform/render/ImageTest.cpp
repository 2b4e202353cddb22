/*
 * Checks pixel blending, clipped copies, PNG storage, texture loading by resource path and a
 * camera's orthographic projection. The image cases work purely in memory, while the PNG cases
 * share a fixture that gives them a folder to write real files into. Within a case the steps build
 * on each other: later checks read pixels, files or matrices left by earlier ones, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/render/Camera.h"
#include "platform/render/Texture.h"
#include "support/TempDir.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

// Each case a fresh folder of its own.
class FolderTest : public ::testing::Test {
protected:
    qeltest::TempDir tmp;
    // Initialised from tmp, so it has to be declared after it.
    const fs::path dir = tmp.path();
};

TEST(ImageOps, BlendFillBlitAndSubImage) {
    Image img(4, 4, {0, 0, 0, 255});
    img.FillRect({1, 1, 2, 2}, {255, 255, 255, 128});  // half white over black
    EXPECT_NEAR(img.At(1, 1).r, 128, 2);
    EXPECT_EQ(img.At(1, 1).a, 255);
    EXPECT_EQ(img.At(0, 0), (Rgba8{0, 0, 0, 255}));
    // Covers -5 to 1 on both axes, so (1, 1) is the last pixel painted and (2, 1) and (2, 2) keep
    // the first fill.
    img.FillRect({-5, -5, 7, 7}, {255, 0, 0, 255});  // clipped
    EXPECT_EQ(img.At(1, 1), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(img.At(2, 2).r, img.At(2, 1).r);

    Image src(2, 2, {0, 0, 255, 255});
    src.At(1, 1) = {0, 255, 0, 0};  // transparent: leaves the target alone
    Image dst(3, 3, {10, 10, 10, 255});
    dst.Blit(src, 2, 2);            // only src (0,0) lands inside
    EXPECT_EQ(dst.At(2, 2), (Rgba8{0, 0, 255, 255}));
    // The source rectangle picks only the transparent pixel, so the target stays as it was.
    dst.Blit(src, {1, 1, 1, 1}, 0, 0);
    EXPECT_EQ(dst.At(0, 0), (Rgba8{10, 10, 10, 255}));
    dst.Blit(src, -1, -1);
    EXPECT_EQ(dst.At(0, 0), (Rgba8{10, 10, 10, 255}));  // src(1,1) is transparent

    // Cut down to the one pixel inside the 3 x 3 image, which the first blit made blue.
    Image sub = dst.SubImage({2, 2, 5, 5});
    EXPECT_EQ(sub.Width(), 1);
    EXPECT_EQ(sub.At(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_TRUE(dst.SubImage({7, 7, 2, 2}).Empty());
}

TEST(ImageOps, BlendOntoTransparentKeepsSourceColour) {
    Image img(1, 1);
    // Mixing with the empty pixel's black would halve the red to about 100; the colour must stay
    // 200 and only alpha carry the coverage.
    img.BlendPixel(0, 0, {200, 100, 50, 128});
    EXPECT_EQ(img.At(0, 0).r, 200);
    EXPECT_EQ(img.At(0, 0).a, 128);
}

using PngTest = FolderTest;

TEST_F(PngTest, RoundTripAndErrors) {
    Image img(5, 3);
    // Every pixel differs and alpha runs from 255 down to 251, so swapped rows or a dropped alpha
    // channel would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) img.At(x, y) = {uint8_t(x * 50), uint8_t(y * 80), 7, uint8_t(255 - x)};
    auto path = (dir / "a.png").string();
    ASSERT_TRUE(WritePng(path, img).ok());
    auto back = ReadPng(path);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->Pixels(), img.Pixels());
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    EXPECT_FALSE(WritePng((dir / "none" / "b.png").string(), img).ok());
    EXPECT_FALSE(WritePng(path, Image()).ok());
    auto missing = ReadPng((dir / "nothing.png").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("nothing.png"), std::string::npos);
    // A truncated file fails with a message instead of crashing.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(DecodePng(bytes.substr(0, bytes.size() / 2)).ok());
    EXPECT_FALSE(DecodePng("not a png at all").ok());
}

TEST_F(PngTest, TextureByResourcePath) {
    Resources::SetRoot(dir);
    fs::create_directories(dir / "UI");
    ASSERT_TRUE(WritePng((dir / "UI" / "logo.png").string(), Image(4, 2, {1, 2, 3, 255})).ok());
    auto t = Texture::Load("UI/logo");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Width(), 4);
    EXPECT_EQ(t->GetImage().At(3, 1), (Rgba8{1, 2, 3, 255}));
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load.
    std::ofstream(dir / "UI" / "bad.png") << "garbage";
    LogCapture log;
    EXPECT_FALSE(Texture::Load("UI/bad"));
    EXPECT_FALSE(Texture::Load("UI/missing"));
    EXPECT_EQ(log.Count(LogType::Error), 2);
}

TEST(CameraProjection, SetResetAndMirror) {
    Engine engine;
    auto* cam = engine.CreateObject("Cam")->AddComponent<Camera>();
    cam->orthographicSize = 5;
    cam->aspect = 2;
    Mat4 computed = cam->ProjectionMatrix();
    // Half height 5 times aspect 2 gives half width 10, so (10, 5) is the view's corner and maps
    // to (1, 1).
    Vec4 p = computed * Vec4(10, 5, 0, 1);
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 1);

    Mat4 mirrored = computed * glm::scale(Mat4(1), Vec3(-1, 1, 1));
    cam->SetProjectionMatrix(mirrored);
    EXPECT_TRUE(cam->HasCustomProjection());
    EXPECT_FLOAT_EQ((cam->ProjectionMatrix() * Vec4(10, 5, 0, 1)).x, -1);
    // A set projection no longer follows the parameters.
    cam->orthographicSize = 10;
    EXPECT_EQ(cam->ProjectionMatrix(), mirrored);
    cam->ResetProjectionMatrix();
    // Computed afresh from the current size, 5 / 10 = 0.5, not restored from the earlier matrix.
    EXPECT_FLOAT_EQ((cam->ProjectionMatrix() * Vec4(10, 5, 0, 1)).y, 0.5f);
}

}  // namespace
