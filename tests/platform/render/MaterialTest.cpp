/*
 * Checks the path from pixels to a draw: textures that publish CPU writes on request, render
 * textures that hold storage on demand, shaders registered by name as lists of passes, and
 * materials that carry properties into those passes. Blits run one pass of a material from a
 * source into a target, and renderers choose between a shared material and their own copy. Shaders
 * are registered in a static table, so each case registers the name it needs before creating a
 * material from it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"

using namespace plat;

TEST(TextureTest, CpuWritesReachDrawsOnlyThroughApplyWhichIsCounted) {
    auto t = std::make_shared<Texture>(Image(4, 2, {1, 2, 3, 255}), "fog");
    EXPECT_EQ(t->UploadCount(), 0);
    // Row 1 times width 4 plus column 3 is index 7, the last of the eight pixels.
    t->GetPixelData()[1 * 4 + 3].a = 7;  // pixel (3, 1): row 0 first
    EXPECT_EQ(t->GetImage().At(3, 1).a, 7);
    // Draws still see the old alpha, because the write has only touched the CPU side.
    EXPECT_EQ(t->Sampled().At(3, 1).a, 255);
    t->Apply();
    EXPECT_EQ(t->UploadCount(), 1);
    EXPECT_EQ(t->Sampled().At(3, 1).a, 7);

    // A 4 x 2 texture takes exactly 8 pixels, so 7 are refused.
    std::vector<Rgba8> wrong(7);
    EXPECT_FALSE(t->LoadRawTextureData(wrong));
    std::vector<Rgba8> right(8, Rgba8{9, 9, 9, 9});
    ASSERT_TRUE(t->LoadRawTextureData(right));
    EXPECT_EQ(t->GetImage().At(0, 0), (Rgba8{9, 9, 9, 9}));
    // Loading raw data replaces the CPU pixels but does not count as an upload; that still takes
    // Apply.
    EXPECT_EQ(t->UploadCount(), 1);

    auto copy = t->Copy();
    copy->GetPixelData()[0].a = 0;
    copy->Apply();
    EXPECT_EQ(t->GetImage().At(0, 0).a, 9) << "a copy owns its pixels";
    EXPECT_EQ(t->UploadCount(), 1);
    // The copy counts from zero: its single Apply gives 1, not the source's 1 plus another.
    EXPECT_EQ(copy->UploadCount(), 1);
}

TEST(RenderTextureTest, StorageLivesBetweenCreateAndRelease) {
    // The count is shared by all render textures, so the checks compare against this starting
    // value instead of zero.
    int before = RenderTexture::LiveCount();
    {
        RenderTexture rt(RenderTextureDescriptor{16, 8});
        EXPECT_FALSE(rt.IsCreated());
        EXPECT_TRUE(rt.Create());
        EXPECT_EQ(RenderTexture::LiveCount(), before + 1);
        EXPECT_EQ(rt.Pixels().Width(), 16);
        rt.Release();
        EXPECT_FALSE(rt.IsCreated());
        EXPECT_EQ(RenderTexture::LiveCount(), before);
        // Called only for its side effect: asking for the pixels brings the released storage back.
        rt.Pixels();  // a draw creates it again
        EXPECT_TRUE(rt.IsCreated());
    }
    EXPECT_EQ(RenderTexture::LiveCount(), before) << "destruction releases";
    // A zero width leaves nothing to allocate, so Create reports failure.
    RenderTexture empty(RenderTextureDescriptor{0, 8});
    EXPECT_FALSE(empty.Create());
}

TEST(ShaderTest, OnePropertyIdPerNameAcrossThreads) {
    std::vector<int> ids(8);
    std::vector<std::thread> ts;
    // Each thread writes its own element, so the vector needs no lock; the contended part is the
    // lookup of the same name. The ids are read only after every thread is joined.
    for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { ids[size_t(i)] = Shader::PropertyToID("_SameNameEverywhere"); });
    for (auto& t : ts) t.join();
    for (int id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_NE(Shader::PropertyToID("_Other"), ids[0]);
    EXPECT_EQ(Shader::PropertyName(ids[0]), "_SameNameEverywhere");
}

TEST(MaterialTest, MissingShaderGivesNothingAndNamesIt) {
    LogCapture log;
    EXPECT_EQ(Material::Create("No/Such/Shader"), nullptr);
    EXPECT_TRUE(log.Contains(LogType::Error, "Material: no shader named \"No/Such/Shader\" is registered"));
}

TEST(MaterialTest, PropertiesReadBackAndUnsetDefaults) {
    // An empty pass list still registers the name, which is enough for Create to succeed.
    Shader::Register("Test/Props", {});
    auto m = Material::Create("Test/Props");
    ASSERT_NE(m, nullptr);
    m->SetFloat("_F", 2.5f);
    m->SetVector("_V", Vec4(1, 2, 3, 4));
    m->SetColor("_C", Color{0.5f, 0.25f, 0, 1});
    auto tex = std::make_shared<Texture>(Image(1, 1));
    m->SetTexture("_T", tex);
    EXPECT_EQ(m->GetFloat("_F"), 2.5f);
    EXPECT_EQ(m->GetVector("_V"), Vec4(1, 2, 3, 4));
    EXPECT_EQ(m->GetColor("_C").g, 0.25f);
    EXPECT_EQ(m->GetTexture("_T"), tex);
    EXPECT_EQ(m->GetFloat("_Unset"), 0.f);
    EXPECT_EQ(m->GetColor("_Unset").a, 1.f);
    // The two reads above returned defaults without adding the property.
    EXPECT_FALSE(m->HasProperty("_Unset"));
}

TEST(GraphicsTest, BlitRunsTheChosenPassIntoTheTarget) {
    // Pass 0 copies, pass 1 inverts: a two-pass draw goes through both in order.
    Shader::Register("Test/TwoPass",
                     {[](const Material&, const Image& src, Image& dst) { Graphics::ScaleBilinear(src, dst); },
                      [](const Material&, const Image& src, Image& dst) {
                          for (int y = 0; y < dst.Height(); ++y)
                              for (int x = 0; x < dst.Width(); ++x) {
                                  auto p = src.At(x, y);
                                  // Only red is inverted, so 10 becomes 245. Source and target are
                                  // read at the same coordinates, which relies on both being 2 x
                                  // 2.
                                  dst.At(x, y) = {uint8_t(255 - p.r), p.g, p.b, p.a};
                              }
                      }});
    auto m = Material::Create("Test/TwoPass");
    Texture src(Image(2, 2, {10, 0, 0, 255}));
    // Create is not called on either one; the draws into them must provide the storage.
    RenderTexture a(RenderTextureDescriptor{2, 2}), b(RenderTextureDescriptor{2, 2});
    ASSERT_TRUE(Graphics::Blit(src, a, *m, 0));
    ASSERT_TRUE(Graphics::Blit(a, b, *m, 1));
    EXPECT_EQ(b.Sampled().At(1, 1).r, 245);
    // The shader has passes 0 and 1, so index 2 is out of range.
    EXPECT_FALSE(Graphics::Blit(src, b, *m, 2)) << "no such pass";
    EXPECT_EQ(b.Sampled().At(1, 1).r, 245) << "a failed draw leaves the target";
}

TEST(GraphicsTest, ScaledCopyIsBilinearWithCentresAligned) {
    // 4x1 ramp 0, 100, 200, 250 halved: centres at 0.5 and 2.5 give 50 and 225.
    Image src(4, 1);
    const uint8_t ramp[] = {0, 100, 200, 250};
    for (int x = 0; x < 4; ++x) src.At(x, 0) = {ramp[x], 0, 0, 255};
    Image dst(2, 1);
    // Target pixel x samples the source at (x + 0.5) * 2 - 0.5. Sampling at x * 2 instead would
    // give 0 and 200.
    Graphics::ScaleBilinear(src, dst);
    EXPECT_EQ(dst.At(0, 0).r, 50);
    EXPECT_EQ(dst.At(1, 0).r, 225);
    EXPECT_EQ(dst.At(1, 0).a, 255);
}

TEST(RendererTest, OwnMaterialIsACopyMadeOnFirstUse) {
    Shader::Register("Test/Plain", {});
    Engine engine;
    auto* r = engine.CreateObject("r")->AddComponent<MeshRenderer>();
    EXPECT_EQ(r->GetMaterial(), nullptr) << "no shared material, nothing to copy";
    auto shared = Material::Create("Test/Plain");
    shared->SetFloat("_X", 1);
    r->SetSharedMaterial(shared);
    // Until an own material is asked for, the renderer draws with the shared object itself, not a
    // copy.
    EXPECT_EQ(r->DrawMaterial(), shared.get());
    // This call makes the copy, and from here on the renderer draws with it. Changes made through
    // it stay with this renderer, so the shared value remains 1.
    Material* own = r->GetMaterial();
    ASSERT_NE(own, nullptr);
    own->SetFloat("_X", 2);
    EXPECT_EQ(shared->GetFloat("_X"), 1.f);
    EXPECT_EQ(r->DrawMaterial(), own);
    // Asking again returns the same copy, so earlier property changes are kept.
    EXPECT_EQ(r->GetMaterial(), own);
}
