/*
 * Drives a fog layer through its life inside a small engine: set-up, reveals, blur, disabling,
 * mode changes and bad settings. A layer that sets up builds a material and pixel buffers around a
 * fog texture. SetFogOfWarAlpha then requests a change, an engine step works it into the buffers
 * and uploads it, and the blur, when on, redraws its targets from the upload. Tests read the
 * result back as buffer alpha, upload counts, the bound texture and logged lines. Field changes
 * reach the material only through NotifyValuesEdited or a new set-up. Shader registrations and
 * live-object counts are static, so tests compare counts with an earlier reading and put back
 * shaders they replace or remove.
 */
#include <gtest/gtest.h>

#include "FogTestSupport.h"
#include "platform/core/Log.h"
#include "platform/engine/FieldInfo.h"
#include "platform/jobs/Allocator.h"

using namespace fogtest;
using namespace plat;

namespace {
// Adds nothing to the fixture; it only gives the tests their suite name. TEST_F builds a new
// fixture object for each test.
class FogLayerTest : public FogFixture {};

// The material's properties by the names the fog shader reads.
std::shared_ptr<GpuTexture> Bound(ProbeLayer* l) { return l->fowMaterial->GetTexture("_FogOfWarTexture"); }

// A blur shader whose two passes do different, order-sensitive things to the alpha: pass 0
// inverts it, pass 1 halves it.
void RegisterMarkingBlurShader() {
    // Builds one pass. The inner lambda captures the flag by value because it outlives this call,
    // being stored with the shader. It reads the source at the target's coordinates, so the source
    // must be at least as large as the target.
    auto pass = [](bool invert) {
        return [invert](const Material&, const Image& source, Image& target) {
            for (int y = 0; y < target.Height(); ++y)
                for (int x = 0; x < target.Width(); ++x) {
                    // A copy, so red, green and blue go through unchanged and only alpha carries
                    // the mark.
                    Rgba8 p = source.At(x, y);
                    // Both branches truncate to a byte: 55 halved is 27. The order shows in the
                    // result: 200 inverted then halved gives 27, halved then inverted gives 155.
                    p.a = invert ? uint8_t(255 - p.a) : uint8_t(p.a / 2);
                    target.At(x, y) = p;
                }
        };
    };
    // The position in the list is the pass index. The name is the one the layer looks up, so this
    // pair stands in for the real blur until RegisterFogShaders is called.
    Shader::Register("Hidden/FogOfWar/FogOfWarBlur", {pass(true), pass(false)});
}
}  // namespace

// Follows one layer from set-up through a reveal to an edit, checking that the fields arrive in
// the material and that the assigned texture keeps its pixels throughout.
TEST_F(FogLayerTest, EnableSetsUpMaterialBuffersAndACopyOfTheTexture) {
    auto assigned = FogTexture(64);
    // The callback fills the fields before the layer is enabled. Set-up reads them at that moment,
    // so values written later would miss the material.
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
    EXPECT_EQ(l->fowMaterial->GetVector("_FogOfWarCenter"), Vec4(10, -20, 0, 0));
    EXPECT_EQ(l->fowMaterial->GetFloat("_FogOfWarSize"), 64.f);
    const Color color = l->fowMaterial->GetColor("_FogOfWarColor");
    EXPECT_EQ(color.r, 0.1f);
    EXPECT_EQ(color.g, 0.2f);
    EXPECT_EQ(color.b, 0.3f);
    EXPECT_EQ(color.a, 1.f);
    // A new set-up has no fade under way, so the slot count, the enabled slots and the index map
    // must all start at zero.
    EXPECT_EQ(l->slotsUsedCount, 0);
    EXPECT_EQ(l->EnabledSlots(), 0);
    EXPECT_EQ(l->fowTransitionSlotIndexMap.Count(), 0);
    EXPECT_EQ(l->fowColorBuffer.Length(), 64 * 64);

    // The reveal sits on the fog's centre, which is the middle of the texture: 64 units over 64
    // pixels is one pixel a unit, so world (10, -20) lands on pixel (32, 32). With a duration of 0
    // a single step completes it.
    l->SetFogOfWarAlpha({10, 0, -20}, 4, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->AlphaAt(32, 32), 0);
    EXPECT_EQ(assigned->GetImage().At(32, 32).a, 255) << "the assigned texture is never changed in play mode";
    EXPECT_EQ(assigned->UploadCount(), 0);

    // Values edited in the editor reach the material.
    l->fowCenterWS = {1, 2};
    l->fogColor = Color{1, 0, 0, 0.5f};
    l->Owner().GetComponent<ProbeLayer>()->NotifyValuesEdited();
    EXPECT_EQ(l->fowMaterial->GetVector("_FogOfWarCenter"), Vec4(1, 2, 0, 0));
    EXPECT_EQ(l->fowMaterial->GetColor("_FogOfWarColor").a, 0.5f);
}

// Calls FogOfWarInit in the middle of a fade, with and without blur, and checks that everything
// from the first set-up is replaced rather than added to.
TEST_F(FogLayerTest, InitOnALayerThatIsSetUpStartsAfreshAndLeaksNothing) {
    for (bool blur : {false, true}) {
        auto* l = MakeLayer(FogTexture(64), [blur](ProbeLayer& p) {
            p.fowSizeWS = 64;
            p.fowTextureBlur = blur;
        });
        l->SetFogOfWarAlpha({0, 0, 0}, 6, 0, 0.2f, 1);
        engine.Step(0.1);
        // Half of the 0.2 second fade has run: 255 falling to 0 stands at 127.5, stored as 127.
        ASSERT_EQ(l->AlphaAt(32, 32), 127);
        ASSERT_GT(l->slotsUsedCount, 0);
        // Counted while the layer is set up, so equal numbers after the second set-up mean that it
        // released as much as it allocated.
        const long blocks = NativeMemory::LiveBlocks(Allocator::Persistent);
        const int targets = RenderTexture::LiveCount();
        // Holding the old texture and material keeps their addresses in use, so the later
        // inequality checks cannot be upset by a new object landing at the same address. The old
        // blur targets are not held, as that would raise the live count checked below.
        const auto oldTexture = l->fowTexture;
        const auto oldMaterial = l->fowMaterial;
        l->fowCenterWS = {3, 4};  // set from code: reaches the material at the next set-up
        l->FogOfWarInit();
        ASSERT_TRUE(l->IsSetUp());
        EXPECT_EQ(l->slotsUsedCount, 0) << "blur " << blur;
        EXPECT_EQ(l->EnabledSlots(), 0);
        EXPECT_EQ(l->fowTransitionSlotIndexMap.Count(), 0);
        EXPECT_NE(l->fowTexture, oldTexture) << "a fresh copy";
        EXPECT_NE(l->fowMaterial, oldMaterial) << "a fresh material";
        EXPECT_EQ(l->Owner().GetComponent<MeshRenderer>()->SharedMaterial(), l->fowMaterial);
        EXPECT_EQ(l->fowMaterial->GetVector("_FogOfWarCenter"), Vec4(3, 4, 0, 0));
        // The cast gives both branches of the conditional one type, since the blur target and the
        // texture are held through different pointer types.
        EXPECT_EQ(Bound(l), blur ? std::shared_ptr<GpuTexture>(l->fowBlurRT) : l->fowTexture);
        EXPECT_EQ(NativeMemory::LiveBlocks(Allocator::Persistent), blocks) << "the old buffers went first";
        EXPECT_EQ(RenderTexture::LiveCount(), targets) << "and the old blur targets";
        EXPECT_EQ(l->AlphaAt(32, 32), 127) << "the copy shows the fog as last uploaded";
        // The fade had 0.1 seconds left, so these 0.3 seconds would take the pixel to 0 if it had
        // survived.
        engine.StepFrames(3, 0.1);
        EXPECT_EQ(l->AlphaAt(32, 32), 127) << "the running fade went with the old table";
        // World (3, 4) is the new centre, so the reveal lands on pixel (32, 32) only if the second
        // set-up took the changed centre.
        l->SetFogOfWarAlpha({3, 0, 4}, 6, 0, 0, 1);
        engine.Step(0.02);
        EXPECT_EQ(l->fowTexture->Sampled().At(32, 32).a, 0) << "and the fresh set-up works";
    }
}

// Counts uploads through idle frames, a forced call, a fade and the frames after it, with and
// without blur.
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
        // The upload must leave the texture readable: set-up refuses an unreadable one, and later
        // changes have to be written to it again.
        EXPECT_TRUE(tex->IsReadable());
        // A 0.1 second fade seen in two steps: at 0.05 it is halfway and uploads, and the next
        // step of 0.1 runs past the end and uploads the final value. After that no pixel changes,
        // so the count stays at 3.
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

// Blurs a single clear pixel, whose spread shows the shape of the filter, then follows the targets
// through switching blur off and disabling the layer.
TEST_F(FogLayerTest, BlurIsARealSeparableBlurAndTogglingItOffRebindsTheTexture) {
    auto fog = FogTexture(32);
    fog->GetImage().At(16, 16).a = 0;  // one clear pixel in full fog
    fog->Apply();
    // No reveal or engine step follows before the checks, so the blurred picture must already be
    // there once the layer is made.
    auto* l = MakeLayer(fog, [](ProbeLayer& p) { p.fowTextureBlur = true; });
    ASSERT_TRUE(l->fowBlurRT && l->fowBlurRTDummy && l->fowBlurMaterial);
    EXPECT_TRUE(l->fowBlurMaterial->hideAndDontSave);
    EXPECT_EQ(l->fowBlurRT->Format(), RenderTextureFormat::ARGB32);
    EXPECT_EQ(l->fowBlurRT->Descriptor().depthBufferBits, 0);
    EXPECT_EQ(l->fowBlurRT->Width(), 32);
    const Image& b = l->fowBlurRT->Sampled();
    // The hole spreads to its neighbours alike in every direction and fades with distance.
    EXPECT_GT(b.At(16, 16).a, 0);
    EXPECT_LT(b.At(16, 16).a, b.At(17, 16).a);
    EXPECT_LT(b.At(17, 16).a, 255);
    EXPECT_LT(b.At(17, 16).a, b.At(18, 16).a);
    for (auto [x, y] : {std::pair{15, 16}, std::pair{16, 17}, std::pair{16, 15}})
        EXPECT_EQ(b.At(x, y).a, b.At(17, 16).a) << x << "," << y;
    EXPECT_EQ(b.At(17, 17).a, b.At(15, 15).a);
    EXPECT_EQ(b.At(0, 0).a, 255) << "far from the hole: full fog";
    // Adds up how much alpha is missing from full fog. The source lacks exactly 255, all in one
    // pixel, and a blur whose weights add up to one keeps that sum; the margin of 12 allows for
    // rounding to whole bytes.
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
    // These extra references keep the two targets alive after the layer lets go, so IsCreated can
    // still be asked. They must be reset before the live count can fall by two.
    auto rt = l->fowBlurRT, dummy = l->fowBlurRTDummy;
    l->SetEnabled(false);
    EXPECT_FALSE(rt->IsCreated()) << "disable releases the targets' storage";
    EXPECT_FALSE(dummy->IsCreated());
    rt.reset();
    dummy.reset();
    EXPECT_EQ(RenderTexture::LiveCount(), live - 2);
    EXPECT_FALSE(l->fowBlurRT);
    EXPECT_FALSE(l->fowBlurMaterial);
}

// Uses the marking passes to prove the order and the input of each blur pass, which a real blur
// would not reveal.
TEST_F(FogLayerTest, TheBlurDrawsTheTextureThroughPassZeroThenTheIntermediateThroughPassOne) {
    RegisterMarkingBlurShader();
    auto fog = FogTexture(16, 200);
    auto* l = MakeLayer(fog, [](ProbeLayer& p) {
        p.fowSizeWS = 16;
        p.fowTextureBlur = true;
    });
    ASSERT_TRUE(l->fowBlurRT);
    // 200 inverted is 55, halved 27: pass 0 on the texture, pass 1 on what pass 0 drew.
    EXPECT_EQ(l->fowBlurRTDummy->Sampled().At(3, 3).a, 55);
    EXPECT_EQ(l->fowBlurRT->Sampled().At(3, 3).a, 27);
    EXPECT_EQ(Bound(l), l->fowBlurRT);
    // After an upload the blur runs again on the uploaded pixels: 0 inverted 255, halved 127.
    l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);
    // The reveal covers the middle of the 16-pixel texture, pixel (8, 8). Its radius of 4 does not
    // reach the corner, which keeps its earlier 27.
    engine.Step(0.02);
    EXPECT_EQ(l->fowBlurRT->Sampled().At(8, 8).a, 127);
    EXPECT_EQ(l->fowBlurRT->Sampled().At(0, 0).a, 27);
    // Puts the real blur back under the name the marking passes took.
    FogOfWar::RegisterFogShaders();
}

// Disables a layer halfway through a fade and enables it again: the pixels reached so far survive,
// while buffers, material and the fade itself do not.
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
    // Even a forced upload must do nothing here, because the buffers it would read have been
    // freed.
    l->UpdateFogOfWarAndTryUpload(true);
    l->SetEnabled(true);
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_EQ(l->AlphaAt(32, 32), reached);
    EXPECT_EQ(l->slotsUsedCount, 0);
    engine.StepFrames(3, 0.1);
    EXPECT_EQ(l->AlphaAt(32, 32), reached) << "the fade stopped where the last upload left it";
}

// Goes from edit mode to play mode and back, checking at each stage which texture receives the
// changes. The mode switch is picked up during the engine step that follows it.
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
    // World (20, 20) is pixel (52, 52), 20 pixels from the middle. It is away from the edit-mode
    // hole, so the two changes can be told apart.
    l->SetFogOfWarAlpha({20, 0, 20}, 4, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->AlphaAt(52, 52), 0);
    EXPECT_EQ(assigned->GetImage().At(52, 52).a, 255);
    EXPECT_EQ(assigned->UploadCount(), 1);
    // And back: edit mode works on the asset again.
    engine.SetPlaying(false);
    engine.Step(0.02);
    EXPECT_EQ(l->fowTexture, assigned);
    // The reveal made in play mode was written to the copy only, so it disappears when the layer
    // returns to the asset.
    EXPECT_EQ(l->AlphaAt(52, 52), 255);
}

// Runs each reason for refusing set-up and checks that the layer logs one error, builds no
// material and ignores later calls.
TEST_F(FogLayerTest, ALayerThatCannotSetUpSaysWhyAndDoesNothing) {
    struct Case {
        const char* name;
        std::shared_ptr<Texture> texture;
        bool unregisterShader;
        const char* error;
        float size = 512;
    };
    auto unreadable = FogTexture(16);
    // Makes the texture unreadable. This is itself an upload, which is why the "locked" case
    // expects a count of 1 where the others expect 0.
    unreadable->Apply(true, true);
    // The expected text may be just part of the logged line. The NaN row stops before the printed
    // value, whose spelling differs between C libraries.
    const Case cases[] = {
        {"none", nullptr, false,
         "FogOfWarWithJob on 'none': no fog texture is assigned (fowTexture); the layer stays off. Set it before the "
         "layer is enabled, or call FogOfWarInit() after setting it"},
        {"negative", FogTexture(16), false,
         "FogOfWarWithJob on 'negative': fowSizeWS must be a finite length of more than 0 (it is -64.000000); the "
         "layer is off until it is set up again with a usable size",
         -64},
        {"zero", FogTexture(16), false,
         "FogOfWarWithJob on 'zero': fowSizeWS must be a finite length of more than 0 (it is 0.000000)", 0},
        {"nan", FogTexture(16), false, "FogOfWarWithJob on 'nan': fowSizeWS must be a finite length", NAN},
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
        // A new capture for each case, so the count of one error below belongs to this layer
        // alone.
        LogCapture log;
        auto* l = MakeLayer(c.texture, [&](ProbeLayer& p) { p.fowSizeWS = c.size; }, true, c.name);
        EXPECT_FALSE(l->IsSetUp()) << c.name;
        EXPECT_FALSE(l->fowMaterial) << c.name;
        EXPECT_TRUE(Logged(log, LogType::Error, c.error)) << c.name;
        l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);
        l->UpdateFogOfWarAndTryUpload(true);
        l->NotifyValuesEdited();
        EXPECT_EQ(log.Count(LogType::Error), 1) << c.name << ": one line says why";
        if (c.texture) {
            EXPECT_EQ(c.texture->UploadCount(), c.name == std::string("locked") ? 1 : 0) << c.name;
        }
        FogOfWar::RegisterFogShaders();
    }
}

// A bad size can be noticed by an edit notification or by the next reveal; either way the layer
// turns off and logs once.
TEST_F(FogLayerTest, ASizeMadeZeroOrLessWhileSetUpTurnsTheLayerOffWithOneLine) {
    struct Case {
        const char* name;
        bool byEditor;  // else set from code, seen at the next reveal
        float size;
    };
    for (const Case& c : {Case{"edited", true, -32}, Case{"coded", false, -32}, Case{"zero", false, 0}}) {
        auto* l = MakeLayer(FogTexture(32), [](ProbeLayer& p) { p.fowSizeWS = 32; }, true, c.name);
        ASSERT_TRUE(l->IsSetUp());
        // This reference keeps the material readable after the layer has turned itself off.
        const auto material = l->fowMaterial;
        LogCapture log;
        l->fowSizeWS = c.size;
        if (c.byEditor) l->NotifyValuesEdited();
        // Repeats every call that could notice the bad size, so an error logged on each attempt
        // would push the count past 1.
        for (int i = 0; i < 3; ++i) {
            l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);
            l->NotifyValuesEdited();
            engine.Step(0.02);
        }
        EXPECT_FALSE(l->IsSetUp()) << c.name;
        EXPECT_EQ(log.Count(LogType::Error), 1) << c.name;
        EXPECT_TRUE(Logged(log, LogType::Error, "fowSizeWS must be a finite length of more than 0")) << c.name;
        EXPECT_EQ(material->GetFloat("_FogOfWarSize"), 32.f) << "the material never gets the bad size";
    }
}

// Enabling, three edits and a second set-up all ask for the missing blur, yet one error is logged:
// the note that it was reported outlives FogOfWarInit. It belongs to the layer, so a second layer
// reports for itself.
TEST_F(FogLayerTest, AMissingBlurShaderIsReportedOncePerLayer) {
    Shader::Unregister("Hidden/FogOfWar/FogOfWarBlur");
    LogCapture log;
    auto* l = MakeLayer(FogTexture(32), [](ProbeLayer& p) { p.fowTextureBlur = true; }, true, "blurless");
    for (int i = 0; i < 3; ++i) l->NotifyValuesEdited();
    l->FogOfWarInit();
    EXPECT_EQ(log.Count(LogType::Error), 1);
    EXPECT_TRUE(log.Contains(LogType::Error, "FogOfWarWithJob on 'blurless': no shader named "
                                             "\"Hidden/FogOfWar/FogOfWarBlur\" is registered; the fog shows unblurred"));
    EXPECT_EQ(Bound(l), l->fowTexture);
    auto* other = MakeLayer(FogTexture(32), [](ProbeLayer& p) { p.fowTextureBlur = true; }, true, "second");
    EXPECT_TRUE(other->IsSetUp());
    EXPECT_EQ(log.Count(LogType::Error), 2) << "each layer says it once";
    FogOfWar::RegisterFogShaders();
}

// Edited values are clamped in NotifyValuesEdited: delay to 0 to 100, duration to 0 to 25, restore
// alpha and smoothness to 0 to 1. A size of 5000 passes unchanged.
TEST_F(FogLayerTest, TheEditorHoldsTheFogFieldsInsideTheirRanges) {
    struct Case {
        const char* field;
        float edited, held;
    };
    const Case cases[] = {
        {"fowRestoreDelay", 150, 100}, {"fowRestoreDelay", -1, 0},       {"fowRestoreDelay", 37, 37},
        {"fowRestoreDuration", 30, 25}, {"fowRestoreDuration", -2, 0},   {"fowRestoreDuration", 25, 25},
        {"fowRestoreAlphaValue", 1.5f, 1}, {"fowRestoreAlphaValue", -0.2f, 0}, {"fowSmoothness", 2, 1},
        {"fowSmoothness", -0.5f, 0},   {"fowSmoothness", 0.3f, 0.3f},    {"fowSizeWS", 5000, 5000},
    };
    auto* l = MakeLayer(FogTexture(32));
    // Returns a reference, so the same lookup writes the edited value and reads back the held one.
    // Any name not listed falls through to fowSizeWS, so a row for another field needs its own
    // branch here.
    auto field = [&](const std::string& name) -> float& {
        if (name == "fowRestoreDelay") return l->fowRestoreDelay;
        if (name == "fowRestoreDuration") return l->fowRestoreDuration;
        if (name == "fowRestoreAlphaValue") return l->fowRestoreAlphaValue;
        if (name == "fowSmoothness") return l->fowSmoothness;
        return l->fowSizeWS;
    };
    for (const Case& c : cases) {
        field(c.field) = c.edited;
        l->NotifyValuesEdited();
        EXPECT_EQ(field(c.field), c.held) << c.field << " " << c.edited;
    }
    const FieldInfo* tip = Fields::Find(*l, "fowTexture");
    ASSERT_NE(tip, nullptr);
    // The tooltip says that the R channel stores the maximum alpha and the G channel stores the
    // fog areas that cannot be cleared.
    EXPECT_EQ(tip->tooltip, "R通道中存储Alpha的最大值, G通道中存储无法被驱散的迷雾区域");
    // No notification follows this write, so nothing clamps the 3.
    l->fowRestoreAlphaValue = 3;
    EXPECT_EQ(l->fowRestoreAlphaValue, 3) << "code may write any value";
}

// Covers the two ways to build a layer by hand: enabled too early and then set up with
// FogOfWarInit, or filled in while its object is inactive.
TEST_F(FogLayerTest, OutsideASceneLoadTheLayerSaysWhyAndTheBannersOrderWorks) {
    LogCapture log;
    // Added to an active object, the layer is enabled inside AddComponent, before its
    // fields are set.
    auto* early = engine.CreateObject("Early")->AddComponent<ProbeLayer>();
    early->fowTexture = FogTexture(32);
    EXPECT_FALSE(early->IsSetUp());
    EXPECT_TRUE(Logged(log, LogType::Error, "FogOfWarWithJob on 'Early': no fog texture is assigned (fowTexture)"));
    early->FogOfWarInit();
    EXPECT_TRUE(early->IsSetUp()) << "set up once the fields are set";

    // The banner's order: an inactive object, the fields, then active.
    auto* o = engine.CreateObject("Fog");
    o->SetActive(false);
    o->AddComponent<MeshRenderer>();
    auto* layer = o->AddComponent<ProbeLayer>();
    layer->fowTexture = FogTexture(32);
    layer->fowSizeWS = 256;
    o->SetActive(true);
    ASSERT_TRUE(layer->IsSetUp());
    EXPECT_EQ(layer->fowMaterial->GetFloat("_FogOfWarSize"), 256.f);
    // The one error is the early layer's; the second order of calls adds none.
    EXPECT_EQ(log.Count(LogType::Error), 1);
}

// Neither a missing renderer nor a missing blur shader stops set-up: the first is logged as a
// warning, the second as an error, and reveals are still uploaded.
TEST_F(FogLayerTest, WithoutAMeshRendererOrBlurShaderTheFogStillRuns) {
    LogCapture log;
    Shader::Unregister("Hidden/FogOfWar/FogOfWarBlur");
    auto* l = MakeLayer(
        FogTexture(32), [](ProbeLayer& p) { p.fowTextureBlur = true; }, false, "bare");
    ASSERT_TRUE(l->IsSetUp());
    EXPECT_TRUE(
        log.Contains(LogType::Warning,
                     "FogOfWarWithJob on 'bare': the object has no mesh renderer; the fog is computed but not drawn"));
    EXPECT_TRUE(Logged(log, LogType::Error, "no shader named \"Hidden/FogOfWar/FogOfWarBlur\" is registered"));
    EXPECT_EQ(Bound(l), l->fowTexture) << "without the blur shader the plain texture is bound";
    l->SetFogOfWarAlpha({0, 0, 0}, 64, 0, 0, 1);
    engine.Step(0.02);
    EXPECT_EQ(l->fowTexture->UploadCount(), 1);
    FogOfWar::RegisterFogShaders();
}

// Swaps the texture under a running layer, for a larger one, one of the same size, and one in edit
// mode. The buffers still belong to the first texture, so the new one must stay untouched until
// the layer is enabled again.
TEST_F(FogLayerTest, ATextureReplacedWhileEnabledIsNotWrittenUntilTheNextEnable) {
    struct Case {
        bool editMode;
        int newSize;
    };
    for (const Case c : {Case{false, 64}, Case{false, 32}, Case{true, 32}}) {
        // Set before the layer is made, since the mode decides whether set-up works on a copy or
        // on the asset.
        engine.SetPlaying(!c.editMode);
        LogCapture log;
        auto* l = MakeLayer(FogTexture(32), [](ProbeLayer& p) { p.fowSizeWS = 32; });
        auto other = FogTexture(c.newSize, 200);
        l->fowTexture = other;
        l->NotifyValuesEdited();  // the editor assigned it
        l->SetFogOfWarAlpha({0, 0, 0}, 4, 0, 0, 1);  // works on the 32-pixel buffers
        engine.StepFrames(2, 0.02);
        l->UpdateFogOfWarAndTryUpload(true);
        EXPECT_EQ(other->UploadCount(), 0) << c.newSize;
        EXPECT_EQ(other->GetImage().At(16, 16).a, 200) << "its pixels stay its own";
        // The alpha comes from the buffers, not from the texture now in the field, which still
        // holds 200 at this pixel.
        EXPECT_EQ(l->AlphaAt(16, 16), 0);
        ASSERT_NE(Bound(l), other) << "a texture that does not follow the buffers is never shown";
        EXPECT_EQ(Bound(l)->Sampled().At(16, 16).a, 0) << "the one shown does";
        EXPECT_EQ(log.Count(LogType::Warning), 1) << "said once";
        // Disabling drops the old buffers, and enabling builds new ones from the texture now in
        // the field, taking over its resolution and its alpha of 200.
        l->SetEnabled(false);
        l->SetEnabled(true);
        EXPECT_EQ(l->Resolution(), c.newSize);
        EXPECT_EQ(l->AlphaAt(16, 16), 200) << "the next enable starts from the new texture";
    }
}
