/*
 * Exercises the capture of a small copy of the screen for a popup's background. A request stores a
 * wanted width and a number of frames in a static cache; the renderer feature's pass then copies
 * the capture camera's picture into a texture, publishes it in the cache and uses up one pending
 * frame. Most fixture tests step whole frames, while some drive the pass by hand in the order
 * Setup, OnCameraSetup, Execute. Cache and screen size are global state, so they have to be put
 * back between tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/render/RenderPipeline.h"
#include "platform/uikit/UIRoot.h"
#include "world/PopupBlurRenderTextureRendererFeature.h"
#include "support/Globals.h"

using namespace plat;
using qel::PopupBlurRenderTextureCache;
using qel::PopupBlurRenderTextureRendererFeature;
using Cache = PopupBlurRenderTextureCache;

namespace {
// A game camera whose picture is a ramp: red = x, green = y (source pixels, below 256).
struct RampCamera : Camera {
    void Draw(Image& target) override {
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x) target.At(x, y) = Rgba8{uint8_t(x & 255), uint8_t(y & 255), 9, 255};
    }
};

// Columns alternate red 0 and 200, rows green 0 and 200: a copy at exactly half the size
// gives 100 everywhere when it blends neighbours, 0 or 200 when it picks one.
struct StripeCamera : Camera {
    void Draw(Image& target) override {
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x)
                target.At(x, y) = Rgba8{uint8_t(x % 2 ? 200 : 0), uint8_t(y % 2 ? 200 : 0), 9, 255};
    }
};

// Holds an engine with one main camera that draws the ramp, and a pipeline with the capture
// feature added. The pipeline owns the feature, so the raw pointer is good only as long as the
// pipeline keeps it. The pipeline is declared after the engine because it is built from it.
struct CaptureFixture : ::testing::Test {
    Engine engine;
    std::unique_ptr<RenderPipeline> pipeline = std::make_unique<RenderPipeline>(engine);
    PopupBlurRenderTextureRendererFeature* feature = nullptr;
    Camera* mainCam = nullptr;

    CaptureFixture() {
        qeltest::ResetGlobals();
        Screen::SetSize(1920, 1080);
        feature = static_cast<PopupBlurRenderTextureRendererFeature*>(
            pipeline->AddFeature(std::make_unique<PopupBlurRenderTextureRendererFeature>()));
        mainCam = AddCamera<RampCamera>("Main Camera");
        mainCam->isMainCamera = true;
    }
    ~CaptureFixture() override {
        // Drops the pipeline, and the feature with it, while the engine and its cameras still
        // exist. The screen size is global and would otherwise carry over into the next test.
        pipeline.reset();
        Screen::SetSize(0, 0);
    }
    template <class C = Camera>
    C* AddCamera(const char* name, CameraType type = CameraType::Game) {
        auto* c = engine.CreateObject(name)->AddComponent<C>();
        c->cameraType = type;
        return c;
    }
    std::shared_ptr<RenderTexture> Got() {
        std::shared_ptr<RenderTexture> t;
        return Cache::TryGetCurrent(t) ? t : nullptr;
    }
    void Frame() { engine.Step(1.0 / 30); }
    // One capture of a screen of this size; none when no capture is current.
    std::shared_ptr<RenderTexture> CaptureAt(int screenW, int screenH, int preferredWidth = 0) {
        // The size must be set before the frame is stepped, because the capture takes its shape
        // from the screen of that frame. A preferred width of 0 keeps the width requested earlier,
        // and the single requested frame is used up by the one step.
        Screen::SetSize(screenW, screenH);
        Cache::RequestCapture(preferredWidth, 1);
        Frame();
        return Got();
    }
};
}  // namespace

TEST(PopupBlurCacheTest, RequestsReplaceTheWidthAndAddFramesUpToTheCap) {
    struct Call {
        int width, frames;
        int wantWidth, wantPending;
    };
    struct Case {
        const char* what;
        std::vector<Call> calls;
    };
    // Each call lists its arguments, then the width and pending count expected after it. Three
    // requests of 2 frames go 2, 4 and then 4 again, not 6. Adding 2147483647 to a pending 3 does
    // not fit in a signed int, yet the result has to be the cap of 4.
    const Case cases[] = {
        {"zero width keeps the width", {{0, 2, 128, 2}}},
        {"zero frames request nothing", {{200, 0, 200, 0}}},
        {"negative values change nothing", {{-5, -1, 128, 0}}},
        {"three default requests cap at 4", {{128, 2, 128, 2}, {128, 2, 128, 4}, {128, 2, 128, 4}}},
        {"a large count is capped", {{64, 1000, 64, 4}}},
        {"the largest count neither wraps nor resets", {{0, 3, 128, 3}, {0, 2147483647, 128, 4}}},
        {"the count adds", {{0, 1, 128, 1}, {0, 1, 128, 2}}},
    };
    for (const auto& c : cases) {
        // The cache is static and calls within a case build on each other, so each case has to
        // start from the default width of 128 and no pending frames.
        Cache::Clear();
        for (const auto& call : c.calls) {
            Cache::RequestCapture(call.width, call.frames);
            EXPECT_EQ(Cache::PreferredWidth(), call.wantWidth) << c.what;
            EXPECT_EQ(Cache::PendingCaptureFrames(), call.wantPending) << c.what;
        }
    }
    Cache::Clear();
    Cache::RequestCapture(300);
    EXPECT_EQ(Cache::PendingCaptureFrames(), 2) << "two frames by default";
    Cache::Clear();
}

TEST(PopupBlurCacheTest, NothingBeforeTheFirstCapture) {
    Cache::Clear();
    // The pointer starts out set, so the null seen afterwards must have been written by
    // TryGetCurrent.
    auto t = std::make_shared<RenderTexture>(RenderTextureDescriptor{4, 4});
    EXPECT_FALSE(Cache::TryGetCurrent(t));
    EXPECT_EQ(t, nullptr) << "the out value is set to none";
    EXPECT_EQ(Cache::Current(), nullptr);
    EXPECT_EQ(Cache::CapturedFrame(), -1);
}

TEST_F(CaptureFixture, CaptureSizeFollowsTheWidthRuleAndTheCameraAspect) {
    struct Case {
        int preferred, screenW, screenH;
        int wantW, wantH;
    };
    // The width is the preferred one, held to the screen width, but at least 64: a 50-pixel screen
    // still gives 64. The height follows the aspect, 128 x 2400 / 1080 = 284.4 giving 284. Halves
    // go to the even number, so 50.5 becomes 50 and 51.5 becomes 52. On the 4000 x 10 screen the
    // height of 0.32 is raised to 1.
    const Case cases[] = {
        {32, 1920, 1080, 64, 36},  {128, 50, 50, 64, 64},    {128, 1920, 1080, 128, 72},
        {128, 1080, 2400, 128, 284}, {128, 256, 101, 128, 50}, {128, 256, 103, 128, 52},
        {500, 300, 100, 300, 100},   {128, 1, 1, 64, 64},      {128, 4000, 10, 128, 1},
    };
    for (const auto& c : cases) {
        auto t = CaptureAt(c.screenW, c.screenH, c.preferred);
        ASSERT_NE(t, nullptr) << c.screenW << "x" << c.screenH;
        EXPECT_EQ(t->Width(), c.wantW) << c.screenW << "x" << c.screenH << " at " << c.preferred;
        EXPECT_EQ(t->Height(), c.wantH) << c.screenW << "x" << c.screenH << " at " << c.preferred;
    }
}

TEST_F(CaptureFixture, CaptureTextureIsSmallPlainAndKeepsTheCameraFormat) {
    // The camera gets a format, a sample count and a depth buffer that differ from what the
    // capture expects. Of the three, the colour format alone carries over to the texture.
    mainCam->targetFormat = RenderTextureFormat::ARGBHalf;
    mainCam->msaaSamples = 4;
    mainCam->depthBufferBits = 24;
    Cache::RequestCapture(128, 1);
    Frame();
    auto t = Got();
    ASSERT_NE(t, nullptr);
    const auto& d = t->Descriptor();
    EXPECT_EQ(d.colorFormat, RenderTextureFormat::ARGBHalf);
    EXPECT_EQ(d.msaaSamples, 1);
    EXPECT_EQ(d.depthBufferBits, 0);
    EXPECT_FALSE(d.useMipMap);
    EXPECT_FALSE(d.autoGenerateMips);
    EXPECT_FALSE(d.bindMS);
    EXPECT_EQ(t->Name(), "_PopupBlurCacheRT");
    EXPECT_EQ(t->filterMode, FilterMode::Bilinear);
    EXPECT_EQ(t->wrapMode, TextureWrapMode::Clamp);
    ASSERT_NE(feature->Pass()->CommandBuffer(), nullptr);
    EXPECT_EQ(feature->Pass()->CommandBuffer()->name, "_PopupBlurCache");
    EXPECT_EQ(feature->Pass()->renderPassEvent, RenderPassEvent::AfterRendering);
}

TEST_F(CaptureFixture, CapturedPixelsAreABilinearDownscaleOfTheCameraImage) {
    auto t = CaptureAt(256, 144);  // 128 x 72: every target pixel sits between two source pixels
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Width(), 128);
    ASSERT_EQ(t->Height(), 72);
    // On a ramp, bilinear sampling at the target pixel's centre gives the ramp's value there.
    int worst = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 128; ++x) {
            const Rgba8 p = t->Sampled().At(x, y);
            // Each target pixel spans two source pixels, so its centre lies at 2x + 0.5. For x =
            // 10 that is 20.5, between source pixels 20 and 21; lround gives 21, and the tolerance
            // of 1 accepts either neighbour.
            double sx = (x + 0.5) * 2 - 0.5, sy = (y + 0.5) * 2 - 0.5;
            worst = std::max({worst, std::abs(p.r - int(std::lround(sx))), std::abs(p.g - int(std::lround(sy)))});
            ASSERT_EQ(p.b, 9);
            ASSERT_EQ(p.a, 255);
        }
    EXPECT_LE(worst, 1);
}

TEST_F(CaptureFixture, AtHalfSizeEachCapturedPixelBlendsItsFourSourcePixels) {
    // The flag moves to the striped camera, so the ramp is no longer the picture that gets
    // captured.
    mainCam->isMainCamera = false;
    AddCamera<StripeCamera>("Striped")->isMainCamera = true;
    auto t = CaptureAt(256, 144);
    ASSERT_NE(t, nullptr);
    // The odd strides visit both even and odd rows and columns. Blending 0 and 200 equally gives
    // 100, while picking a single pixel would miss by 100.
    for (int y = 0; y < 72; y += 7)
        for (int x = 0; x < 128; x += 5) {
            const Rgba8 p = t->Sampled().At(x, y);
            EXPECT_NEAR(p.r, 100, 1) << x << "," << y;
            EXPECT_NEAR(p.g, 100, 1) << x << "," << y;
        }
}

TEST_F(CaptureFixture, EachTestOfTheCameraRefusesOnItsOwn) {
    // The main camera is the capture camera here; each row breaks one test only.
    struct Case {
        const char* what;
        CameraType type;
        bool sceneView, preview;
        bool want;
    } cases[] = {
        {"the capture camera", CameraType::Game, false, false, true},
        {"a scene-view type", CameraType::SceneView, false, false, false},
        {"a preview type", CameraType::Preview, false, false, false},
        {"marked as the scene view", CameraType::Game, true, false, false},
        {"marked as a preview", CameraType::Game, false, true, false},
    };
    // The request stays pending through the whole table, since ShouldCapture is asked directly and
    // no frame is stepped. A refusal can therefore come only from the camera data of that row.
    Cache::RequestCapture(128, 1);
    for (const auto& c : cases) {
        mainCam->cameraType = c.type;
        RenderingData data;
        data.cameraData.camera.Reset(mainCam);
        data.cameraData.isSceneViewCamera = c.sceneView;
        data.cameraData.isPreviewCamera = c.preview;
        EXPECT_EQ(feature->Pass()->ShouldCapture(data), c.want) << c.what;
    }
    mainCam->cameraType = CameraType::Game;
}

TEST_F(CaptureFixture, ACaptureIsCurrentInItsFrameAndTheTwoAfter) {
    Cache::RequestCapture(128, 1);
    Frame();
    const long n = Time::frameCount();
    EXPECT_EQ(Cache::CapturedFrame(), n);
    auto first = Got();
    ASSERT_NE(first, nullptr);
    Frame();
    EXPECT_EQ(Got(), first) << "frame N+1";
    Frame();
    EXPECT_EQ(Got(), first) << "frame N+2";
    Frame();
    EXPECT_EQ(Got(), nullptr) << "frame N+3";
    EXPECT_EQ(Cache::Current(), first) << "Current has no age test";
}

TEST_F(CaptureFixture, DefaultRequestCapturesTheNextTwoFramesTheCaptureCameraRenders) {
    Cache::RequestCapture(128);
    // The camera is off while the request is pending, so this frame must leave the count at 2. The
    // two frames after it is switched on take the count to 1 and then 0.
    mainCam->SetEnabled(false);
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 2) << "a frame without the camera consumes nothing";
    mainCam->SetEnabled(true);
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 1);
    auto a = Got();
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 0);
    EXPECT_EQ(Cache::CapturedFrame(), Time::frameCount());
    EXPECT_EQ(Got(), a) << "successive captures overwrite the same texture";
    long captured = Cache::CapturedFrame();
    Frame();
    EXPECT_EQ(Cache::CapturedFrame(), captured) << "no pending request: no capture";
}

TEST_F(CaptureFixture, OnlyTheCaptureCameraEverCaptures) {
    // Now no camera qualifies: the ramp camera is untagged, the tagged one has the scene-view
    // type, and the remaining two are not main cameras. The frame passes and both requested
    // captures wait.
    mainCam->isMainCamera = false;
    AddCamera("scene view", CameraType::SceneView)->isMainCamera = true;  // tagged, but not a game camera
    AddCamera("preview", CameraType::Preview);
    AddCamera("secondary");
    Cache::RequestCapture(128, 2);
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 2) << "no capture camera at all";
    EXPECT_EQ(Cache::CapturedFrame(), -1);

    mainCam->isMainCamera = true;
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 1) << "only the main camera consumed one";

    // With the toolkit's stage camera present, the main camera stops capturing.
    auto* stage = AddCamera<StageCamera>("UICamera");
    // Pure blue tells this picture from the ramp, whose blue is 9 everywhere.
    stage->backgroundColor = Color{0, 0, 1, 1};
    stage->clearToBackground = true;  // its own picture alone, not drawn over the scene's
    stage->depth = 10;
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 0);
    auto t = Got();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Sampled().At(5, 5), (Rgba8{0, 0, 255, 255})) << "the stage camera's picture, not the ramp";
    // Width 0 keeps the 128 set before. The request adds one frame for the disabled stage camera
    // to leave untouched.
    Cache::RequestCapture(0, 1);
    stage->SetEnabled(false);
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 1) << "a live stage camera stays the capture camera while disabled";
    engine.Destroy(&stage->Owner());
    Frame();
    Frame();
    EXPECT_EQ(Cache::PendingCaptureFrames(), 0) << "once it is gone the main camera captures again";
    EXPECT_EQ(Got()->Sampled().At(5, 5).b, 9) << "the ramp again";
}

TEST_F(CaptureFixture, ResizeReplacesTheTextureAndTheNextCaptureHasTheNewSize) {
    Cache::RequestCapture(128, 1);
    Frame();
    auto before = Got();
    ASSERT_NE(before, nullptr);
    // The weak pointer watches the first texture without keeping it alive. The strong handle must
    // be dropped before the resize, or the test itself would stop the texture from expiring.
    std::weak_ptr<RenderTexture> old = before;
    before.reset();
    // Counted while one capture texture exists. The same count after the resize shows that one
    // texture went as the other came.
    int live = RenderTexture::LiveCount();

    auto after = CaptureAt(1080, 2400);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Width(), 128);
    EXPECT_EQ(after->Height(), 284);
    EXPECT_TRUE(old.expired()) << "the old texture was destroyed";
    EXPECT_EQ(RenderTexture::LiveCount(), live);

    // Between the set-up for a new size and the copy, the cache holds a destroyed texture.
    RenderingData data;
    data.cameraData.camera.Reset(mainCam);
    data.cameraData.cameraTargetDescriptor = mainCam->TargetDescriptor();
    // The size stays as it is and only the format changes, which is enough for the set-up to
    // replace the texture. Execute is left out on purpose, so that nothing new has been published
    // in the cache.
    data.cameraData.cameraTargetDescriptor.colorFormat = RenderTextureFormat::R8;
    CommandList unused;
    feature->Pass()->OnCameraSetup(unused, data);
    EXPECT_EQ(Got(), nullptr);
    EXPECT_EQ(Cache::Current(), nullptr);
    // The shared pointer keeps the object itself alive, but its contents are released. A holder
    // has to ask IsCreated rather than rely on having a non-null pointer.
    EXPECT_EQ(after->IsCreated(), false) << "a holder sees it destroyed";
    EXPECT_EQ(feature->Pass()->CacheTexture()->Format(), RenderTextureFormat::R8);
}

TEST_F(CaptureFixture, ExecutionWithoutRendererOrTextureLeavesThePendingCount) {
    Cache::RequestCapture(128, 3);
    auto* pass = feature->Pass();
    RenderingData data;
    data.cameraData.camera.Reset(mainCam);
    RenderContext ctx;
    // Nothing has been set up, so Execute records no command and uses none of the three pending
    // frames. The request is still good for a later camera.
    pass->Execute(ctx, data);  // no renderer, no texture yet
    EXPECT_EQ(Cache::PendingCaptureFrames(), 3);
    EXPECT_EQ(ctx.ExecutedCommands(), 0);
    EXPECT_TRUE(pass->ShouldCapture(data));
    data.cameraData.camera.Reset(nullptr);
    EXPECT_FALSE(pass->ShouldCapture(data)) << "no camera";

    // A renderer and a texture, but no colour target to copy from: the capture still counts.
    PipelineRenderer noTarget;
    pass->Setup(&noTarget);
    data.cameraData.camera.Reset(mainCam);
    data.cameraData.cameraTargetDescriptor = mainCam->TargetDescriptor();
    CommandList unused;
    pass->OnCameraSetup(unused, data);
    // With renderer and texture present the count drops from 3 to 2 and the texture is published,
    // although there was no source to copy. No frame is stepped in this test, so the captured
    // frame is the current one.
    pass->Execute(ctx, data);
    EXPECT_EQ(Cache::PendingCaptureFrames(), 2);
    EXPECT_EQ(Cache::CapturedFrame(), Time::frameCount());
    EXPECT_EQ(Cache::Current(), pass->CacheTexture());
}

TEST_F(CaptureFixture, DisposalFreesTheTextureAndResetsTheCache) {
    Cache::RequestCapture(96, 3);
    Frame();
    ASSERT_NE(Got(), nullptr);
    const int live = RenderTexture::LiveCount();  // the camera's image and the capture
    pipeline->RemoveFeature(feature);
    // The checks above keep no handle to the texture. A stored shared pointer could have kept it
    // counted here.
    EXPECT_EQ(RenderTexture::LiveCount(), live - 1);
    EXPECT_EQ(Got(), nullptr);
    EXPECT_EQ(Cache::PendingCaptureFrames(), 0);
    EXPECT_EQ(Cache::CapturedFrame(), -1);
    // The requested width of 96 does not outlive the feature; the cache is back at its default.
    EXPECT_EQ(Cache::PreferredWidth(), 128);
}
