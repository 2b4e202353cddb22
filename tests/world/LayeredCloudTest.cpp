/*
 * Enables, refreshes and disables a component that stacks copies of a template under its own
 * object, and checks the copies' positions, the two values written to their shared material and
 * the messages logged. Enabling builds the stack from the current fields and disabling removes it;
 * a field changed in between waits for the next enable or refresh. The list of layers is optional:
 * it does not exist until a build with a usable template, while a count of zero or less gives an
 * empty list. In play mode removed layers can linger as children until the frame ends.
 */
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"
#include "world/LayeredCloud.h"

using namespace plat;
using Cloud::LayeredCloud;

namespace {
struct CloudFixture : ::testing::Test {
    Engine engine;
    std::shared_ptr<Material> material;
    std::shared_ptr<SceneObjectTemplate> quad;
    SceneObject* object = nullptr;

    CloudFixture() {
        // The shader is registered before the material that asks for it by name.
        Shader::Register("Test/CloudLayer", {});
        material = Material::Create("Test/CloudLayer");
        // The copies share one material, so a test can read from the fixture's pointer what the
        // component wrote through a layer's renderer.
        quad = std::make_shared<SceneObjectTemplate>("CloudQuad", [m = material](SceneObject& o) {
            o.AddComponent<MeshRenderer>()->SetSharedMaterial(m);
        });
        object = engine.CreateObject("clouds");
        object->GetTransform().localPosition = Vec3(3, 10, -2);
        object->SetActive(false);  // set up, then enabled by the test
    }
    // Sets the fields after adding the component, which works as long as the object is inactive.
    // On an active object the component is enabled inside AddComponent, before it has a template.
    LayeredCloud* MakeCloud(int size, float height, std::shared_ptr<SceneObjectTemplate> tpl) {
        auto* c = object->AddComponent<LayeredCloud>();
        c->horizontalStackSize = size;
        c->cloudHeight = height;
        c->quadCloudTemplate = std::move(tpl);
        return c;
    }
    // Skips children that are marked destroyed but not yet taken out of the hierarchy, which would
    // otherwise be counted as layers.
    std::vector<SceneObject*> LiveChildren() const {
        std::vector<SceneObject*> out;
        for (auto* t : object->GetTransform().Children())
            if (!t->Owner().IsDestroyed()) out.push_back(&t->Owner());
        return out;
    }
    // Measures height in world space, so a rotated cloud gives the same numbers. The list must
    // exist, because it is dereferenced without a check.
    std::vector<float> LayerOffsets(const LayeredCloud& c) const {
        std::vector<float> out;
        for (auto& w : *c.Layers()) out.push_back(w->GetTransform().Position().y - object->GetTransform().Position().y);
        return out;
    }
};

bool ErrorContains(const LogCapture& log, std::string_view part) {
    for (const auto& m : log.Messages(LogType::Error))
        if (m.find(part) != std::string::npos) return true;
    return false;
}

void ExpectOffsets(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    // A failed assertion leaves this helper and not the calling test; it keeps the loop below from
    // indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " layer " << i;
}
}  // namespace

// The spacing is the height divided by the count, and the top layer lies half the height above the
// centre. Four layers over 2 are 0.5 apart: 1, 0.5, 0, -0.5. The next step would be -1, the mirror
// of the top, but no layer is placed there.
TEST_F(CloudFixture, StackLiesAlongWorldUpOneSpacingShortOfSymmetricWhateverTheRotation) {
    const Quat rotations[] = {Quat(1, 0, 0, 0), glm::angleAxis(glm::radians(90.f), Vec3(1, 0, 0)),
                              glm::angleAxis(glm::radians(30.f), glm::normalize(Vec3(1, 1, 1)))};
    auto* c = MakeCloud(4, 2, quad);
    for (const Quat& r : rotations) {
        object->GetTransform().localRotation = r;
        object->SetActive(true);
        ExpectOffsets(LayerOffsets(*c), {1, 0.5f, 0, -0.5f}, "4 layers over 2");
        for (auto& w : *c->Layers()) {
            Transform& t = w->GetTransform();
            EXPECT_EQ(t.Parent(), &object->GetTransform());
            EXPECT_NEAR(t.Position().x, 3, 1e-4f);
            EXPECT_NEAR(t.Position().z, -2, 1e-4f);
            EXPECT_NEAR(glm::length(t.Rotation() * Vec3(0, 0, 1) - r * Vec3(0, 0, 1)), 0, 1e-4f) << "turned as the cloud";
        }
        // The middle value is the cloud's own world height, 10, and does not change with the
        // rotation.
        EXPECT_FLOAT_EQ(material->GetFloat("_MidYValue"), 10);
        EXPECT_FLOAT_EQ(material->GetFloat("_CloudHeight"), 2);
        object->SetActive(false);
        // Disabling empties the list but keeps it, so it can still be dereferenced.
        EXPECT_TRUE(c->Layers()->empty());
        EXPECT_TRUE(LiveChildren().empty());
    }
}

TEST_F(CloudFixture, StackSizesFromDefaultToNone) {
    struct Case {
        const char* what;
        int size;
        float height;
        std::vector<float> want;
    };
    // An instance that belongs to no object is enough to read the default field values.
    const LayeredCloud fresh;
    EXPECT_EQ(fresh.horizontalStackSize, 20);
    EXPECT_FLOAT_EQ(fresh.cloudHeight, 1);
    std::vector<float> defaults;
    for (int i = 0; i < 20; ++i) defaults.push_back(0.5f - 0.05f * float(i));
    const Case cases[] = {
        {"defaults: 0.05 apart, 0.5 above to 0.45 below", 20, 1, defaults},
        {"one layer at half the height above", 1, 3, {1.5f}},
        {"zero layers", 0, 1, {}},
        {"negative count", -3, 1, {}},
    };
    for (const auto& k : cases) {
        auto* c = MakeCloud(k.size, k.height, quad);
        object->SetActive(true);
        ASSERT_TRUE(c->Layers().has_value()) << k.what << ": the list exists";
        ExpectOffsets(LayerOffsets(*c), k.want, k.what);
        EXPECT_EQ(LiveChildren().size(), k.want.size()) << k.what;
        // The object is left inactive for the next row, and the frame below finishes the removal
        // of the old component, so that one cloud at a time reacts to the enable.
        object->SetActive(false);
        engine.Destroy(c);
        engine.Step(0);
    }
}

// Without a template the component leaves the list unset, which tells this case apart from a count
// of zero.
TEST_F(CloudFixture, WithoutATemplateNothingIsBuiltOrRemovedAndTheEnableSaysWhy) {
    auto* c = MakeCloud(4, 2, nullptr);
    LogCapture log;
    object->SetActive(true);
    EXPECT_FALSE(c->Layers().has_value()) << "not even the list";
    EXPECT_EQ(log.Count(LogType::Error), 1);
    EXPECT_TRUE(ErrorContains(log, "LayeredCloud on 'clouds': no quadCloudTemplate (none set)"));
    object->SetActive(false);
    EXPECT_FALSE(c->Layers().has_value());
    EXPECT_EQ(log.Count(LogType::Error), 1) << "disabling says nothing";

    // A template destroyed with its asset counts as none.
    c->quadCloudTemplate = quad;
    // The shared pointer is still set at this point, so a test for null would not notice that the
    // template is gone.
    quad->Destroy();
    object->SetActive(true);
    EXPECT_FALSE(c->Layers().has_value());
    EXPECT_TRUE(LiveChildren().empty());
    EXPECT_TRUE(ErrorContains(log, "no quadCloudTemplate (its asset was destroyed)"));
}

TEST_F(CloudFixture, FieldsSetAfterAddingToAnActiveObjectWaitForRefresh) {
    object->SetActive(true);
    LogCapture log;
    auto* c = MakeCloud(3, 1, quad);  // enabled at once, before the fields were set
    EXPECT_EQ(log.Count(LogType::Error), 1);
    EXPECT_FALSE(c->Layers().has_value());
    // Refresh builds with the fields as they are now, without a disable and enable, and adds no
    // error to the one from the early enable.
    c->Refresh();
    EXPECT_EQ(c->Layers()->size(), 3u);
    EXPECT_EQ(log.Count(LogType::Error), 1);
}

// A refresh removes the old stack before it builds the new one, so three builds still leave five
// live layers and not fifteen.
TEST_F(CloudFixture, RefreshTwiceLeavesOneStack) {
    auto* c = MakeCloud(5, 1, quad);
    object->SetActive(true);
    c->Refresh();
    c->Refresh();
    EXPECT_EQ(c->Layers()->size(), 5u);
    EXPECT_EQ(LiveChildren().size(), 5u);
    engine.Step(0.02);
    EXPECT_EQ(object->GetTransform().Children().size(), 5u) << "the old layers are gone after the frame";
}

TEST_F(CloudFixture, ChangesTakeEffectAtTheNextEnable) {
    auto* c = MakeCloud(4, 2, quad);
    object->SetActive(true);
    // Here the component is switched and not its object; the layers are removed and rebuilt in the
    // same way.
    c->SetEnabled(false);
    c->cloudHeight = 4;
    c->horizontalStackSize = 2;
    EXPECT_FLOAT_EQ(material->GetFloat("_CloudHeight"), 2) << "not before the enable";
    c->SetEnabled(true);
    // The spacing is now 4 / 2 = 2, starting at half the height, so the layers lie at 2 and 0.
    ExpectOffsets(LayerOffsets(*c), {2, 0}, "2 layers over 4");
    EXPECT_FLOAT_EQ(material->GetFloat("_CloudHeight"), 4);
    EXPECT_EQ(LiveChildren().size(), 2u);
}

TEST_F(CloudFixture, LayersMoveWithTheCloudAndGoWithIt) {
    auto* c = MakeCloud(3, 1, quad);
    object->SetActive(true);
    engine.Step(0.02);
    SceneObject* top = c->Layers()->front().Get();
    object->GetTransform().localPosition += Vec3(0, 5, 0);
    // The cloud rises from 10 to 15, and the top of three layers over a height of 1 lies 0.5 above
    // it.
    EXPECT_NEAR(top->GetTransform().Position().y, 15.5f, 1e-4f);
    engine.Destroy(object);
    // The layer counts as destroyed as soon as its parent is, before another frame has run.
    EXPECT_TRUE(top->IsDestroyed());
}

TEST_F(CloudFixture, EditModeBuildsAndRemovesLayersAtOnce) {
    engine.SetPlaying(false);
    auto* c = MakeCloud(3, 1, quad);
    object->SetActive(true);
    EXPECT_EQ(c->Layers()->size(), 3u) << "runs in edit mode";
    c->SetEnabled(false);
    // The raw child list is checked here, not the filtered one, because in edit mode the layers
    // leave the hierarchy at once.
    EXPECT_TRUE(object->GetTransform().Children().empty()) << "no layer waits for a frame";
    c->Refresh();
    EXPECT_EQ(object->GetTransform().Children().size(), 3u);
    // The count is taken while the three layers exist, so the difference after the frame is
    // exactly those layers.
    size_t objects = engine.ObjectCount();
    c->SetEnabled(false);
    engine.Step(0.02);
    EXPECT_EQ(engine.ObjectCount(), objects - 3) << "freed at the end of the edit-mode frame";
}

TEST_F(CloudFixture, TemplateWithoutMeshRendererStillStacksAndSaysSo) {
    // The null builder adds no components, so the copies have no renderer to take a material from.
    auto bare = std::make_shared<SceneObjectTemplate>("BareQuad", nullptr);
    LogCapture log;
    auto* c = MakeCloud(3, 1, bare);
    object->SetActive(true);
    EXPECT_EQ(c->Layers()->size(), 3u);
    // Three layers lack a renderer, but the warning comes once for the stack and not once for each
    // layer.
    EXPECT_EQ(log.Count(LogType::Warning), 1) << "once a build";
    EXPECT_TRUE(log.Contains(LogType::Warning, "LayeredCloud on 'clouds': template 'BareQuad' has no mesh renderer with a "
                                                "shared material; \"_MidYValue\" and \"_CloudHeight\" are not set"));
}
