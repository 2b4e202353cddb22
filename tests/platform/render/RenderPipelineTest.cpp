/*
 * Builds small scenes on a 40 by 20 screen, steps the engine and checks what the render pipeline
 * did with their cameras. Order is checked through a shared list of strings: a feature and its
 * passes append to it from their callbacks, and the test compares the whole list. Other tests read
 * back each camera's colour image, ask for the main camera, or run a command list directly with no
 * engine at all. The screen size is global state, so the fixture sets it before each test and
 * clears it afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/render/RenderPipeline.h"

using namespace plat;

namespace {
// Points at the running fixture's list. The callbacks write through it without a null check, so
// the fixture must be constructed before any feature is created.
std::vector<std::string>* g_trace;

struct TracedPass : RenderPass {
    std::string tag;
    TracedPass(std::string t, RenderPassEvent e) : tag(std::move(t)) { renderPassEvent = e; }
    void OnCameraSetup(CommandList&, const RenderingData& d) override {
        g_trace->push_back(tag + ".setup " + d.cameraData.camera->Owner().Name());
    }
    void Execute(RenderContext&, const RenderingData& d) override {
        g_trace->push_back(tag + ".execute " + d.cameraData.camera->Owner().Name());
    }
};

// Enqueues its late pass before its early one, on game cameras only.
struct TracedFeature : RendererFeature {
    // The feature owns its passes and the renderer is handed raw pointers, so both must stay alive
    // while a frame is rendered.
    std::unique_ptr<TracedPass> late, early;
    void Create() override {
        g_trace->push_back("create");
        late = std::make_unique<TracedPass>("late", RenderPassEvent::AfterRendering);
        early = std::make_unique<TracedPass>("early", RenderPassEvent::AfterRenderingOpaques);
    }
    void AddRenderPasses(PipelineRenderer& r, const RenderingData& d) override {
        // Passes are gathered per camera, so returning here leaves the scene-view camera without a
        // single trace entry.
        if (d.cameraData.cameraType != CameraType::Game) return;
        r.EnqueuePass(late.get());
        r.EnqueuePass(early.get());
    }
    void Dispose() override { g_trace->push_back("dispose"); }
};

struct PipelineFixture : ::testing::Test {
    // Declared before the engine so that it is destroyed after it; g_trace stays valid while the
    // engine tears its objects down.
    std::vector<std::string> trace;
    Engine engine;
    PipelineFixture() {
        g_trace = &trace;
        Screen::SetSize(40, 20);
    }
    ~PipelineFixture() override { Screen::SetSize(0, 0); }
    Camera* MakeCamera(const char* name, int depth, CameraType type = CameraType::Game) {
        auto* c = engine.CreateObject(name)->AddComponent<Camera>();
        c->depth = depth;
        c->cameraType = type;
        return c;
    }
};
}  // namespace

TEST_F(PipelineFixture, FeatureGathersPassesPerCameraInDepthAndInjectionOrder) {
    auto* front = MakeCamera("front", 5);
    MakeCamera("back", -1);
    MakeCamera("scene", 0, CameraType::SceneView);
    {
        // The inner scope ends the pipeline's life before the last check, which expects that to
        // dispose the feature.
        RenderPipeline pipeline(engine);
        pipeline.AddFeature(std::make_unique<TracedFeature>());
        engine.Step(0.02);
        // Depth -1 comes before depth 5 although "front" was created first. Within a camera each
        // pass is set up and executed before the next pass is set up.
        EXPECT_EQ(trace, (std::vector<std::string>{"create", "early.setup back", "early.execute back", "late.setup back",
                                                   "late.execute back", "early.setup front", "early.execute front",
                                                   "late.setup front", "late.execute front"}));
        trace.clear();
        front->SetEnabled(false);
        engine.Step(0.02);
        // Two passes with a setup and an execute each, for "back" alone.
        EXPECT_EQ(trace.size(), 4u) << "a disabled camera does not render";
        trace.clear();
    }
    EXPECT_EQ(trace, (std::vector<std::string>{"dispose"}));
}

TEST_F(PipelineFixture, EachCameraHasAFinalColourImageThatFollowsTheScreen) {
    auto* cam = MakeCamera("main", 0);
    cam->backgroundColor = Color{1, 0, 0, 1};
    cam->targetFormat = RenderTextureFormat::ARGBHalf;
    cam->msaaSamples = 4;
    RenderPipeline pipeline(engine);
    EXPECT_EQ(cam->ColorTarget(), nullptr);
    engine.Step(0.02);
    ASSERT_NE(cam->ColorTarget(), nullptr);
    EXPECT_EQ(cam->ColorTarget()->Width(), 40);
    EXPECT_EQ(cam->ColorTarget()->Height(), 20);
    EXPECT_EQ(cam->ColorTarget()->Format(), RenderTextureFormat::ARGBHalf);
    // The last pixel of the 40 by 20 image, so the background colour has to reach the far corner.
    EXPECT_EQ(cam->ColorTarget()->Pixels().At(39, 19), (Rgba8{255, 0, 0, 255}));
    auto d = cam->TargetDescriptor();
    EXPECT_EQ(d.msaaSamples, 4);
    EXPECT_EQ(d.depthBufferBits, 24);
    EXPECT_FALSE(d.useMipMap);

    Screen::SetSize(30, 60);
    engine.Step(0.02);
    EXPECT_EQ(cam->ColorTarget()->Width(), 30);
    EXPECT_EQ(cam->ColorTarget()->Height(), 60);

    Screen::SetSize(0, 0);
    long framesBefore = pipeline.FramesRendered();
    engine.Step(0.02);
    // The frame is counted even though no camera image is drawn.
    EXPECT_EQ(pipeline.FramesRendered(), framesBefore + 1);
    EXPECT_EQ(cam->ColorTarget()->Width(), 30) << "no screen: nothing rendered, the last image stays";
}

TEST_F(PipelineFixture, MainCameraIsTheFirstEnabledTaggedOne) {
    auto* a = MakeCamera("a", 0);
    auto* b = MakeCamera("b", 0);
    EXPECT_EQ(Camera::MainCamera(), nullptr);
    b->isMainCamera = true;
    // Tagged after b, yet a is expected: the order of tagging does not decide.
    a->isMainCamera = true;
    EXPECT_EQ(Camera::MainCamera(), a);
    a->Owner().SetActive(false);
    EXPECT_EQ(Camera::MainCamera(), b);
    // No engine step follows, so the destroyed camera must drop out at once; a is still inactive,
    // which leaves none.
    engine.Destroy(&b->Owner());
    EXPECT_EQ(Camera::MainCamera(), nullptr);
}

TEST(CommandListTest, PlainCopyScalesAndIsReusedWithoutNewStorage) {
    Image src(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src.At(x, y) = Rgba8{uint8_t(x * 60), uint8_t(y * 200), 7, 255};
    Texture tex(src, "src");
    RenderTexture dst(RenderTextureDescriptor{2, 1}, "dst");
    CommandList cmd("copy");
    RenderContext ctx;
    cmd.Blit(&tex, &dst);
    // A blit without a target is accepted when recorded and counted as skipped when executed.
    cmd.Blit(&tex, nullptr);
    ctx.ExecuteCommandList(cmd);
    EXPECT_EQ(ctx.ExecutedCommands(), 1);
    EXPECT_EQ(ctx.SkippedCommands(), 1);
    // Centres of the two target pixels fall between source columns 0/1 and 2/3, row 0/1.
    EXPECT_EQ(dst.Pixels().At(0, 0), (Rgba8{30, 100, 7, 255}));
    // Red averages columns 2 and 3, (120 + 180) / 2 = 150; green averages the rows, (0 + 200) / 2
    // = 100.
    EXPECT_EQ(dst.Pixels().At(1, 0), (Rgba8{150, 100, 7, 255}));
    cmd.Clear();
    EXPECT_EQ(cmd.CommandCount(), 0u);
    cmd.Blit(&tex, &dst);
    EXPECT_EQ(cmd.CommandCount(), 1u);
}
