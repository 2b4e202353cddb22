#include <gtest/gtest.h>

#include "FogTestSupport.h"
#include "fog/FogOfWarShaderParams.h"
#include "platform/core/Log.h"
#include "platform/jobs/Allocator.h"

using namespace fogtest;
using namespace plat;

namespace {
class FogLayerTest : public FogFixture {};

std::shared_ptr<GpuTexture> Bound(ProbeLayer* l) {
    return l->fowMaterial->GetTexture(FogOfWarShaderParams::FogOfWarTexture);
}
}  // namespace

TEST_F(FogLayerTest, EnableSetsUpMaterialBuffersAndACopyOfTheTexture) {
    auto assigned = FogTexture(64);
    auto* l = MakeLayer(assigned, [](ProbeLayer& p) {
        p.fowCenterWS = {10, -20};
        p.fowSizeWS = 64;
        p.fogColor = Color{0.1f, 0.2f, 0.3f, 1};
    });
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_NE(l->fowTexture, assigned) << "play mode works on a copy";
    EXPECT_EQ(l->Owner().GetComponent<MeshRenderer>()->SharedMaterial(), l->fowMaterial);
    EXPECT_EQ(l->fowMaterial->GetShader()->Name(), "FogOfWar/FogOfWar");
    EXPECT_EQ(Bound(l), l->fowTexture);
    EXPECT_EQ(l->fowMaterial->GetVector(FogOfWarShaderParams::FogOfWarCenter), Vec4(10, -20, 0, 0));
    EXPECT_EQ(l->fowMaterial->GetFloat(FogOfWarShaderParams::FogOfWarSize), 64.f);
    EXPECT_EQ(l->fowMaterial->GetColor(FogOfWarShaderParams::FogOfWarColor).b, 0.3f);
    EXPECT_EQ(l->slotsUsedCount, 0);
    EXPECT_EQ(l->EnabledSlots(), 0);
    EXPECT_EQ(l->fowTransitionSlotIndexMap.Count(), 0);
    EXPECT_EQ(l->fowColorBuffer.Length(), 64 * 64);

    l->SetFogOfWarAlpha({10, 0, -20}, 4, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->AlphaAt(32, 32), 0);
    EXPECT_EQ(assigned->GetImage().At(32, 32).a, 255) << "the assigned texture is never changed in play mode";
    EXPECT_EQ(assigned->UploadCount(), 0);

    // Values edited in the editor reach the material.
    l->fowCenterWS = {1, 2};
    l->fogColor = Color{1, 0, 0, 0.5f};
    l->Owner().GetComponent<ProbeLayer>()->NotifyValuesEdited();
    EXPECT_EQ(l->fowMaterial->GetVector(FogOfWarShaderParams::FogOfWarCenter), Vec4(1, 2, 0, 0));
    EXPECT_EQ(l->fowMaterial->GetColor(FogOfWarShaderParams::FogOfWarColor).a, 0.5f);
}

TEST_F(FogLayerTest, UploadsOnlyInFramesInWhichAPixelChangedOrWhenForced) {
    for (bool blur : {false, true}) {
        auto* l = MakeLayer(FogTexture(64), [blur](ProbeLayer& p) {
            p.fowSizeWS = 64;
            p.fowTextureBlur = blur;
        });
        ASSERT_TRUE(l->IsSetUp());
        auto tex = l->fowTexture;
        engine.StepFrames(3, 0.02);
        EXPECT_EQ(tex->UploadCount(), 0) << "nothing runs: no upload";
        l->UpdateFogOfWarAndTryUpload(true);
        EXPECT_EQ(tex->UploadCount(), 1) << "forced";
        EXPECT_TRUE(tex->MipmapsUpdated());
        EXPECT_TRUE(tex->IsReadable());
        l->SetFogOfWarAlpha({0, 0, 0}, 6, 0, 0.1f, 1);
        engine.Step(0.05);
        EXPECT_EQ(tex->UploadCount(), 2);
        int halfway = 0;
        if (blur) {
            // The blurred target follows every upload: the hole shows in it.
            EXPECT_EQ(Bound(l), l->fowBlurRT);
            halfway = l->fowBlurRT->Sampled().At(32, 32).a;
            EXPECT_LT(halfway, 255);
        } else {
            EXPECT_EQ(Bound(l), tex);
            EXPECT_EQ(l->fowBlurRT, nullptr);
        }
        engine.Step(0.1);
        EXPECT_EQ(tex->UploadCount(), 3);
        if (blur) {
            EXPECT_LT(l->fowBlurRT->Sampled().At(32, 32).a, halfway);
        }
        engine.StepFrames(2, 0.1);
        EXPECT_EQ(tex->UploadCount(), 3);
    }
}

TEST_F(FogLayerTest, BlurIsARealSeparableBlurAndTogglingItOffRebindsTheTexture) {
    auto fog = FogTexture(32);
    fog->GetImage().At(16, 16).a = 0;  // one clear pixel in full fog
    fog->Apply();
    auto* l = MakeLayer(fog, [](ProbeLayer& p) { p.fowTextureBlur = true; });
    ASSERT_TRUE(l->fowBlurRT && l->fowBlurRTDummy && l->fowBlurMaterial);
    EXPECT_TRUE(l->fowBlurMaterial->hideAndDontSave);
    EXPECT_EQ(l->fowBlurRT->Format(), RenderTextureFormat::ARGB32);
    EXPECT_EQ(l->fowBlurRT->Descriptor().depthBufferBits, 0);
    EXPECT_EQ(l->fowBlurRT->Width(), 32);
    const Image& b = l->fowBlurRT->Sampled();
    // 1 4 6 4 1 along both axes: the centre keeps 36/256 of the hole, (18, 18) 1/256.
    EXPECT_EQ(b.At(16, 16).a, 255 - (255 * 36 + 128) / 256);
    EXPECT_LT(b.At(18, 18).a, 255);
    EXPECT_EQ(b.At(19, 16).a, 255) << "the kernel reaches two pixels";
    long clear = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) clear += 255 - b.At(x, y).a;
    EXPECT_NEAR(double(clear), 255.0, 12.0) << "a blur moves the clearing, it does not add any";
    EXPECT_EQ(b.At(16, 16).r, 10) << "colour channels are blurred alike";

    const int live = RenderTexture::LiveCount();
    l->fowTextureBlur = false;
    l->NotifyValuesEdited();
    EXPECT_EQ(Bound(l), l->fowTexture);
    EXPECT_TRUE(l->fowBlurRT) << "the targets stay until disable";
    l->SetEnabled(false);
    EXPECT_EQ(RenderTexture::LiveCount(), live - 2);
    EXPECT_FALSE(l->fowBlurRT);
    EXPECT_FALSE(l->fowBlurMaterial);
}

TEST_F(FogLayerTest, DisableAndEnableKeepTheLookAndDropRunningTransitions) {
    const long liveBefore = NativeMemory::LiveBlocks(Allocator::Persistent);
    auto* l = MakeLayer(FogTexture(64), [](ProbeLayer& p) { p.fowSizeWS = 64; });
    l->SetFogOfWarAlpha({0, 0, 0}, 6, 0, 0.2f, 1);
    engine.Step(0.1);
    const uint8_t reached = l->AlphaAt(32, 32);
    EXPECT_EQ(reached, 127);
    l->SetEnabled(false);
    EXPECT_FALSE(l->IsSetUp());
    EXPECT_FALSE(l->fowMaterial);
    EXPECT_EQ(NativeMemory::LiveBlocks(Allocator::Persistent), liveBefore) << "the buffers are freed";
    l->SetFogOfWarAlpha({0, 0, 0}, 6, 0, 0.2f, 1);  // not set up: nothing
    l->UpdateFogOfWarAndTryUpload(true);
    l->SetEnabled(true);
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_EQ(l->AlphaAt(32, 32), reached);
    EXPECT_EQ(l->slotsUsedCount, 0);
    engine.StepFrames(3, 0.1);
    EXPECT_EQ(l->AlphaAt(32, 32), reached) << "the fade stopped where the last upload left it";
}

TEST_F(FogLayerTest, EditModeWorksOnTheAssignedTextureItself) {
    engine.SetPlaying(false);
    auto assigned = FogTexture(64);
    auto* l = MakeLayer(assigned, [](ProbeLayer& p) { p.fowSizeWS = 64; });
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_EQ(l->fowTexture, assigned);
    l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);
    engine.Step(0.02);  // the editor's frame drives the upload step
    EXPECT_EQ(assigned->GetImage().At(32, 32).a, 0);
    EXPECT_EQ(assigned->UploadCount(), 1);

    // Entering play mode: the layer moves to a copy, the asset is not written any more.
    engine.SetPlaying(true);
    engine.Step(0.02);
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_NE(l->fowTexture, assigned);
    EXPECT_EQ(l->AlphaAt(32, 32), 0) << "the copy starts from the asset's pixels";
    l->SetFogOfWarAlpha({20, 0, 20}, 4, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->AlphaAt(52, 52), 0);
    EXPECT_EQ(assigned->GetImage().At(52, 52).a, 255);
    EXPECT_EQ(assigned->UploadCount(), 1);
    // And back: edit mode works on the asset again.
    engine.SetPlaying(false);
    engine.Step(0.02);
    EXPECT_EQ(l->fowTexture, assigned);
    EXPECT_EQ(l->AlphaAt(52, 52), 255);
}

TEST_F(FogLayerTest, ALayerThatCannotSetUpSaysWhyAndDoesNothing) {
    struct Case {
        const char* name;
        std::shared_ptr<Texture> texture;
        bool unregisterShader;
        const char* error;
    };
    auto unreadable = FogTexture(16);
    unreadable->Apply(true, true);
    const Case cases[] = {
        {"none", nullptr, false, nullptr},
        {"wide", std::make_shared<Texture>(Image(32, 16, Rgba8{0, 0, 0, 255})), false,
         "FogOfWarWithJob on 'wide': the fog texture must be square, readable and at most 32768 pixels a side (it is "
         "32x16); the layer stays off"},
        {"locked", unreadable, false,
         "FogOfWarWithJob on 'locked': the fog texture must be square, readable and at most 32768 pixels a side (it is "
         "16x16, not readable); the layer stays off"},
        {"noshader", FogTexture(16), true,
         "FogOfWarWithJob on 'noshader': no shader named \"FogOfWar/FogOfWar\" is registered; the layer stays off"},
    };
    for (const Case& c : cases) {
        if (c.unregisterShader) Shader::Unregister("FogOfWar/FogOfWar");
        LogCapture log;
        auto* l = MakeLayer(c.texture, {}, true, c.name);
        EXPECT_FALSE(l->IsSetUp()) << c.name;
        EXPECT_FALSE(l->fowMaterial) << c.name;
        if (c.error) {
            EXPECT_TRUE(log.Contains(LogType::Error, c.error)) << c.name;
        } else {
            EXPECT_EQ(log.Count(LogType::Error), 0);
        }
        l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);
        l->UpdateFogOfWarAndTryUpload(true);
        if (c.texture) {
            EXPECT_EQ(c.texture->UploadCount(), c.name == std::string("locked") ? 1 : 0) << c.name;
        }
        FogOfWar::RegisterFogShaders();
    }
}

TEST_F(FogLayerTest, WithoutAMeshRendererOrBlurShaderTheFogStillRuns) {
    LogCapture log;
    Shader::Unregister("Hidden/FogOfWar/FogOfWarBlur");
    auto* l = MakeLayer(
        FogTexture(32), [](ProbeLayer& p) { p.fowTextureBlur = true; }, false, "bare");
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_TRUE(
        log.Contains(LogType::Warning,
                     "FogOfWarWithJob on 'bare': the object has no mesh renderer; the fog is computed but not drawn"));
    EXPECT_TRUE(
        log.Contains(LogType::Error, "Material: no shader named \"Hidden/FogOfWar/FogOfWarBlur\" is registered"));
    EXPECT_EQ(Bound(l), l->fowTexture) << "without the blur shader the plain texture is bound";
    l->SetFogOfWarAlpha({0, 0, 0}, 64, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->fowTexture->UploadCount(), 1);
    FogOfWar::RegisterFogShaders();
}

TEST_F(FogLayerTest, ATextureReplacedWhileEnabledIsNotWrittenUntilTheNextEnable) {
    struct Case {
        bool editMode;
        int newSize;
    };
    for (const Case c : {Case{false, 64}, Case{false, 32}, Case{true, 32}}) {
        engine.SetPlaying(!c.editMode);
        LogCapture log;
        auto* l = MakeLayer(FogTexture(32), [](ProbeLayer& p) { p.fowSizeWS = 32; });
        auto other = FogTexture(c.newSize, 200);
        l->fowTexture = other;
        l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);  // works on the 32-pixel buffers
        engine.StepFrames(2, 0.02);
        l->UpdateFogOfWarAndTryUpload(true);
        EXPECT_EQ(other->UploadCount(), 0) << c.newSize;
        EXPECT_EQ(other->GetImage().At(16, 16).a, 200) << "its pixels stay its own";
        EXPECT_EQ(l->AlphaAt(16, 16), 0);
        EXPECT_EQ(log.Count(LogType::Warning), 1) << "said once";
        l->SetEnabled(false);
        l->SetEnabled(true);
        EXPECT_EQ(l->Resolution(), c.newSize);
        EXPECT_EQ(l->AlphaAt(16, 16), 200) << "the next enable starts from the new texture";
    }
}
