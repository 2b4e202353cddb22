/*
 * Drives the toolkit from package to pointer: packages are loaded, components built from them and
 * put on the shared root, and the tree is then updated, clicked, dragged or rendered. The root,
 * the package list, the settings and the screen size are global, so a test changes state that its
 * later steps also see. Disposing takes an object off the tree at once, but its memory stays until
 * the toolkit's frame ends, which tests bring about with an Update of the root or an engine step.
 * Many expected numbers, such as the button's place, come from the "Panel" component of the
 * UI/Test package.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/uikit/Text.h"
#include "support/Globals.h"

namespace {

using namespace plat;
using uitest::UiFixture;

// A view that counts its updates and Dispose calls, so a test can tell which views a frame reached
// and how often.
class CountingView : public UIComponent {
public:
    int updates = 0;
    // Points to a counter held by the test, not by the view, so it can still be read once the view
    // is gone. Null means that nobody counts.
    int* disposed = nullptr;
    void OnUpdate() override { ++updates; }
    // Counts every call, also one on a view already disposed. The Name() call after the base
    // Dispose touches the object on purpose: it would be a use after free if the base released the
    // memory at once.
    void Dispose() override {
        if (disposed) ++*disposed;
        UIComponent::Dispose();
        // The object lives on until the end of the toolkit's frame.
        Name();
    }
};

using PackageTest = UiFixture;

TEST_F(PackageTest, AddFindCreateRemove) {
    EXPECT_EQ(UIPackages::GetByName("Test"), nullptr);
    UIPackage* pkg = UIPackages::AddPackage("UI/Test");
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(UIPackages::GetByName("Test"), pkg);
    EXPECT_EQ(UIPackages::AddPackage("UI/Test"), pkg);  // once per path

    auto* view = UIPackages::CreateObject<CountingView>("Test", "Panel");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Width(), 360);
    ASSERT_NE(view->GetChild("txtTitle"), nullptr);
    EXPECT_EQ(view->GetChild("txtTitle")->AsTextField()->Text(), "Hello");
    EXPECT_EQ(view->GetChild("nothing"), nullptr);
    EXPECT_EQ(view->GetChild("btnOk")->AsButton()->Title(), "OK");
    EXPECT_EQ(view->GetChild("progEnter")->AsProgress()->Max(), 1);
    ASSERT_NE(view->GetChild("imgLogo")->AsLoader()->Content(), nullptr);
    EXPECT_EQ(view->GetChild("imgLogo")->AsLoader()->Content()->Width(), 16);
    // A nested component by name, hidden as authored.
    auto* mark = view->GetChild("imgMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->Visible());
    EXPECT_NE(mark->AsCom()->GetChild("markBg"), nullptr);

    // Removed by its path here, while other tests pass the package's name; both forms have to find
    // it.
    UIPackages::RemovePackage("UI/Test");
    EXPECT_EQ(UIPackages::GetByName("Test"), nullptr);
    // Unloaded, not destroyed: what the loader shows stays.
    EXPECT_EQ(view->GetChild("imgLogo")->AsLoader()->Content()->Width(), 16);
}

TEST_F(PackageTest, LoaderCallbackServesFilesAndChoosesDestroy) {
    std::vector<std::string> asked;
    // Answers Destroy for every asset and records what was asked, as "name|ext". The name carries
    // no extension, so the two are kept apart in the record.
    auto loader = [&](const std::string& name, const std::string& ext, PackageAssetKind, DestroyMethod& dm) {
        asked.push_back(name + "|" + ext);
        dm = DestroyMethod::Destroy;
        return Resources::LoadBytes(name);
    };
    UIPackage* pkg = UIPackages::AddPackage("UI/Test", loader);
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->GetDestroyMethod(), DestroyMethod::Destroy);
    auto* view = UIPackages::CreateObject("Test", "Panel");
    ASSERT_NE(view, nullptr);
    // The description has to be the first request, since it is what names the images. An image is
    // then asked for as the package path, an underscore and the image's name.
    EXPECT_EQ(asked.front(), "UI/Test|.json");
    EXPECT_NE(std::find(asked.begin(), asked.end(), "UI/Test_logo|.png"), asked.end());
    // Held across the removal: destroying empties the image, while the Texture object can still be
    // read through this handle.
    auto tex = view->GetChild("imgLogo")->AsLoader()->Content();
    ASSERT_TRUE(tex);
    UIPackages::RemovePackage("Test");
    EXPECT_TRUE(tex->GetImage().Empty());  // destroyed with the package
}

// Each resource goes as its own loader call said, whatever the description file said.
TEST_F(PackageTest, EachImageGoesAsItsOwnLoaderAnswerSaid) {
    struct Case {
        const char* label;
        // The answers the loader gives for the description file and for each of the two images.
        DestroyMethod description, logo, arrow;
    };
    // In each row one image agrees with the description and the other does not, so neither a
    // single answer for the whole package nor the description's answer alone could pass.
    const Case cases[] = {
        {"description unload, logo destroy, arrow unload", DestroyMethod::Unload, DestroyMethod::Destroy,
         DestroyMethod::Unload},
        {"description destroy, logo unload, arrow destroy", DestroyMethod::Destroy, DestroyMethod::Unload,
         DestroyMethod::Destroy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto loader = [&](const std::string& name, const std::string&, PackageAssetKind kind, DestroyMethod& dm) {
            if (kind == PackageAssetKind::Description) dm = c.description;
            else dm = name == "UI/Test_logo" ? c.logo : c.arrow;
            return Resources::LoadBytes(name);
        };
        UIPackage* pkg = UIPackages::AddPackage("UI/Test", loader);
        ASSERT_NE(pkg, nullptr);
        EXPECT_EQ(pkg->GetDestroyMethod(), c.description);
        // Both images are fetched before the removal, because a URL into a removed package no
        // longer resolves.
        auto logo = UIPackages::ResolveURL("ui://Test/logo");
        auto arrow = UIPackages::ResolveURL("ui://Test/arrow");
        ASSERT_TRUE(logo && arrow);
        UIPackages::RemovePackage("Test");
        // An image is empty exactly when its own answer was Destroy. In the first row the logo is
        // emptied and the arrow keeps its pixels, although the description said Unload for the
        // package.
        EXPECT_EQ(logo->GetImage().Empty(), c.logo == DestroyMethod::Destroy);
        EXPECT_EQ(arrow->GetImage().Empty(), c.arrow == DestroyMethod::Destroy);
    }
}

// A loader that leaves an image's answer alone: the image goes as the description said.
TEST_F(PackageTest, AnImageWithoutItsOwnAnswerGoesAsTheDescriptionSaid) {
    // For an image the loader returns without writing to dm, so whatever value was handed in
    // stands.
    auto loader = [](const std::string& name, const std::string&, PackageAssetKind kind, DestroyMethod& dm) {
        if (kind == PackageAssetKind::Description) dm = DestroyMethod::Destroy;
        return Resources::LoadBytes(name);
    };
    ASSERT_NE(UIPackages::AddPackage("UI/Test", loader), nullptr);
    auto logo = UIPackages::ResolveURL("ui://Test/logo");
    ASSERT_TRUE(logo);
    UIPackages::RemovePackage("Test");
    EXPECT_TRUE(logo->GetImage().Empty());
}

TEST_F(PackageTest, BadPackagesLogOneErrorAndAreNotAdded) {
    struct Case {
        const char* label;
        const char* file;  // nullptr: no file
        const char* expectInError;
    };
    const Case cases[] = {
        {"missing", nullptr, "file not found"},
        {"malformed", "{\"name\": \"Bad\", \"components\": {", "malformed JSON"},
        {"not an object", "[1, 2]", "not an object"},
        {"no name", "{\"components\": {}}", "\"name\""},
        {"no components", "{\"name\": \"Bad\"}", "\"components\""},
        {"escaping image path", "{\"name\": \"Bad\", \"components\": {}, \"images\": {\"x\": \"../../etc/passwd\"}}",
         "safe resource path"},
        {"absolute image path", "{\"name\": \"Bad\", \"components\": {}, \"images\": {\"x\": \"/etc/passwd\"}}",
         "safe resource path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The row's index gives each case its own path, UI/Bad_0, UI/Bad_1 and so on. A file
        // written for one row is therefore not found by another, which the "missing" row depends
        // on.
        std::string path = std::string("UI/Bad_") + std::to_string(&c - cases);
        if (c.file) WriteResource(path + ".json", c.file);
        LogCapture log;
        EXPECT_EQ(UIPackages::AddPackage(path), nullptr);
        auto errors = log.Messages(LogType::Error);
        // Stops the test unless there is exactly one message, because the next lines read
        // errors[0].
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(path + ".json"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.expectInError), std::string::npos) << errors[0];
        // Several rows do carry the name "Bad", so this shows that a package refused late, for its
        // image path for instance, was not left registered.
        EXPECT_EQ(UIPackages::GetByName("Bad"), nullptr);
    }
    LogCapture log;
    EXPECT_EQ(UIPackages::AddPackage("../UI/Test"), nullptr);
    EXPECT_EQ(log.Count(LogType::Error), 1);
}

// A number beyond a double's range is valid JSON: the package is added, and the number
// is held to the toolkit's range like any large authored number.
TEST_F(PackageTest, APackageHoldingANumberBeyondADoublesRangeIsAdded) {
    // Both numbers overflow a double. The first sits in a field beside the name and must not spoil
    // the parse; the second is a real width and must come out as a finite size.
    WriteResource("UI/Big.json", R"({"name": "Big", "w": 7e777777, "components": {"Panel": {"width": 1e400,
        "height": 20}}})");
    LogCapture log;
    ASSERT_NE(UIPackages::AddPackage("UI/Big"), nullptr);
    auto* view = UIPackages::CreateObject("Big", "Panel");
    ASSERT_NE(view, nullptr);
    // 1e400 is held to 1e6, not turned into infinity or zero.
    EXPECT_EQ(view->Width(), 1e6f);
    EXPECT_EQ(log.Count(LogType::Error), 0);
}

// A component that nests itself ten times over would make 10^8 objects at depth 8:
// the build stops at its bound with one error line.
TEST_F(PackageTest, SelfRepeatingComponentsStopAtTheObjectBound) {
    std::string kids;
    // Builds ten child entries that all name "Loop" itself; the comma goes before every entry but
    // the first, to keep the JSON valid.
    for (int i = 0; i < 10; ++i) kids += std::string(i ? "," : "") + R"({"type": "component", "src": "Loop"})";
    WriteResource("UI/Loop.json", R"({"name": "Loop", "components": {"Loop": {"children": [)" + kids + "]}}}");
    ASSERT_NE(UIPackages::AddPackage("UI/Loop"), nullptr);
    LogCapture log;
    auto* view = UIPackages::CreateObject("Loop", "Loop");
    ASSERT_NE(view, nullptr);
    // Counts an object and everything below it. It is a std::function because a lambda held in an
    // auto variable could not call itself by name.
    std::function<int(const UIObject&)> count = [&](const UIObject& o) {
        int n = 1;
        // AsCom gives null for an object that cannot have children, which ends the recursion
        // there. The const_cast only serves to call it; nothing is changed.
        if (auto* c = const_cast<UIObject&>(o).AsCom())
            for (auto* k : c->Children()) n += count(*k);
        return n;
    };
    // The top object is left out of the bound, hence the minus one. The build has to use the bound
    // up exactly, not stop early.
    EXPECT_EQ(count(*view) - 1, UIPackages::MaxObjectsPerCreate);
    auto errors = log.Messages(LogType::Error);
    // Many branches are cut off when the bound is reached, yet the log must get one line for the
    // whole build.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("more than"), std::string::npos) << errors[0];
}

TEST_F(PackageTest, UnknownComponentOrPackageGivesNone) {
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    LogCapture log;
    EXPECT_EQ(UIPackages::CreateObject("Test", "NoSuch"), nullptr);
    EXPECT_EQ(UIPackages::CreateObject("NoPkg", "Panel"), nullptr);
    // One error for each of the two failed creations. The count is taken before the URL lookups,
    // so it says nothing about what those log.
    EXPECT_EQ(log.Count(LogType::Error), 2);
    EXPECT_EQ(UIPackages::ResolveURL("ui://Test/none"), nullptr);
    EXPECT_EQ(UIPackages::ResolveURL("ui://NoPkg/logo"), nullptr);
    EXPECT_NE(UIPackages::ResolveURL("ui://Test/logo"), nullptr);
}

using TreeTest = UiFixture;

TEST_F(TreeTest, LayersChildIndexFullScreenAndDispose) {
    auto& root = UIRoot::Inst();
    EXPECT_FLOAT_EQ(root.Width(), 360);
    auto* normal = UIComponent::Create();
    normal->SetName("InitLayerNormal");
    auto* top = UIComponent::Create();
    top->SetName("InitLayerTop");
    root.AddChild(normal);
    root.AddChild(top);
    auto* other = UIComponent::Create();
    root.AddChild(other);
    EXPECT_EQ(root.GetChildIndex(other), 2);
    root.SetChildIndex(normal, root.NumChildren());  // clamped to the last index
    // The children go from [normal, top, other] to [top, other, normal] with the first move, and
    // to [other, normal, top] with this one. Moving the layers in this order leaves top above
    // normal.
    root.SetChildIndex(top, root.NumChildren() - 1);
    EXPECT_EQ(root.GetChildAt(1), normal);
    EXPECT_EQ(root.GetChildAt(2), top);
    EXPECT_EQ(root.GetChild("InitLayerTop"), top);

    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    int disposed = 0;
    auto* view = UIPackages::CreateObject<CountingView>("Test", "Panel");
    view->disposed = &disposed;
    normal->AddChild(view);
    view->MakeFullScreen();
    Screen::SetSize(720, 1440);
    root.ApplyContentScale();  // match width: 360 wide, taller root
    EXPECT_FLOAT_EQ(root.Width(), 360);
    // The width sets the scale: 720 / 360 = 2, so the height is 1440 / 2 = 720 stage units.
    EXPECT_FLOAT_EQ(root.Height(), 720);
    // The root has grown from 640 to 720 since the first call, so the view is sized again before
    // its height is checked.
    view->MakeFullScreen();
    EXPECT_FLOAT_EQ(view->Height(), 720);

    // Weak handles to the view and to one of its children. Both must go empty as soon as the view
    // is disposed, even though the memory is kept until the frame ends.
    Weak<UIObject> weakView(view), weakChild(view->GetChild("txtTitle"));
    view->Dispose();
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(weakView);
    EXPECT_FALSE(weakChild);
    EXPECT_EQ(normal->NumChildren(), 0);  // taken off its layer
    view->Dispose();                      // a second dispose is harmless (still kept until the frame ends)
    // Two, because the counter sits in the override and goes up on each call; the base must simply
    // bear the repeat.
    EXPECT_EQ(disposed, 2);
    // Ends the toolkit's frame. From here on, view must not be touched.
    root.Update();
    // Cannot be re-added once disposed.
    auto* fresh = UIComponent::Create();
    fresh->Dispose();
    // A refused add returns null. Besides the disposed object, the root is refused under itself
    // and under its own child, since either would close a loop in the tree.
    EXPECT_EQ(root.AddChild(fresh), nullptr);
    EXPECT_EQ(root.AddChild(&root), nullptr);
    EXPECT_EQ(normal->AddChild(&root), nullptr);
}

TEST_F(TreeTest, StageCameraRunsViewUpdatesEachFrame) {
    Engine engine;
    auto* camObj = engine.CreateObject("UICamera");
    camObj->AddComponent<StageCamera>();
    ASSERT_NE(StageCamera::Main(), nullptr);
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* view = UIPackages::CreateObject<CountingView>("Test", "Panel");
    UIRoot::Inst().AddChild(view);
    // Hidden views, and views under a hidden parent, are still part of the UI: their
    // animations and callbacks keep running. A view taken off the tree is not updated.
    auto* hidden = UIPackages::CreateObject<CountingView>("Test", "Panel");
    hidden->SetVisible(false);
    UIRoot::Inst().AddChild(hidden);
    auto* hiddenLayer = UIComponent::Create();
    hiddenLayer->SetVisible(false);
    UIRoot::Inst().AddChild(hiddenLayer);
    auto* underHidden = UIPackages::CreateObject<CountingView>("Test", "Panel");
    hiddenLayer->AddChild(underHidden);
    auto* detached = UIPackages::CreateObject<CountingView>("Test", "Panel");
    UIRoot::Inst().AddChild(detached);
    detached->RemoveFromParent();
    // Nothing here calls the root's Update: the stage camera does it as part of the engine's
    // frame. Three frames must give exactly three updates for each view on the tree.
    engine.StepFrames(3, 1.0 / 30);
    EXPECT_EQ(view->updates, 3);
    EXPECT_EQ(hidden->updates, 3);
    EXPECT_EQ(underHidden->updates, 3);
    EXPECT_EQ(detached->updates, 0);
    detached->Dispose();
    engine.Destroy(camObj);
    engine.Step(1.0 / 30);
    // Read after one more step, by which time the destroyed camera must no longer be the main one.
    EXPECT_EQ(StageCamera::Main(), nullptr);
}

using ClickTest = UiFixture;

TEST_F(ClickTest, ClickFiresOnUpOverTheSameButtonAndCallbacksReplace) {
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* view = UIPackages::CreateObject("Test", "Panel");
    UIRoot::Inst().AddChild(view);
    auto* btn = view->GetChild("btnOk")->AsButton();
    int a = 0, b = 0;
    // This callback must never run: a stays 0 to the end, which shows that Set dropped it and did
    // not just add a second one.
    btn->onClick().Add([&] { ++a; });
    btn->onClick().Set([&] { ++b; });  // replaces the first
    EXPECT_EQ(btn->onClick().Count(), 1u);

    struct Case {
        const char* label;
        Vec2 down, up;
        int clicks;
    };
    // Picture 360x640 = stage; button at (20,480) 100x50.
    const Case cases[] = {
        {"inside", {70, 500}, {75, 505}, 1},
        {"on the title text", {70, 520}, {70, 520}, 1},
        {"up outside", {70, 500}, {300, 300}, 0},
        {"down outside", {300, 300}, {70, 500}, 0},
        {"beside", {130, 500}, {130, 500}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The counter runs on through the rows, so each row is judged by its difference.
        int before = b;
        UIRoot::Inst().PointerDown(c.down, 360, 640);
        UIRoot::Inst().PointerUp(c.up, 360, 640);
        EXPECT_EQ(b - before, c.clicks);
    }
    EXPECT_EQ(a, 0);
    // A hidden button takes no clicks.
    btn->SetVisible(false);
    UIRoot::Inst().PointerDown({70, 500}, 360, 640);
    UIRoot::Inst().PointerUp({70, 500}, 360, 640);
    // Still the two clicks from the "inside" and "on the title text" rows; the hidden button added
    // none.
    EXPECT_EQ(b, 2);
}

TEST_F(ClickTest, MirroredCameraTakesClicksWhereTheButtonShows) {
    Engine engine;
    auto* cam = engine.CreateObject("UICamera")->AddComponent<StageCamera>();
    // The flip is multiplied on the right, so it acts on x before the projection does. A stage
    // point x then shows at 360 - x.
    cam->SetProjectionMatrix(cam->ProjectionMatrix() * glm::scale(Mat4(1), Vec3(-1, 1, 1)));
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* view = UIPackages::CreateObject("Test", "Panel");
    UIRoot::Inst().AddChild(view);
    int clicks = 0;
    view->GetChild("btnOk")->AsButton()->onClick().Set([&] { ++clicks; });
    // Authored at x 20..120, it shows at 240..340.
    UIRoot::Inst().PointerDown({70, 500}, 360, 640);
    UIRoot::Inst().PointerUp({70, 500}, 360, 640);
    EXPECT_EQ(clicks, 0);
    // Screen x 290 leads back to stage x 360 - 290 = 70, inside the button's 20 to 120.
    UIRoot::Inst().PointerDown({290, 500}, 360, 640);
    UIRoot::Inst().PointerUp({290, 500}, 360, 640);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ClickTest, CallbackMayDisposeItsOwnButton) {
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* view = UIPackages::CreateObject("Test", "Panel");
    UIRoot::Inst().AddChild(view);
    auto* btn = view->GetChild("btnOk")->AsButton();
    int calls = 0;
    // Disposing the view also disposes the button whose callback is running. This works because
    // the objects are kept until the frame ends, so the code that called back still has a live
    // button to return to.
    btn->onClick().Set([&] {
        ++calls;
        view->Dispose();
    });
    UIRoot::Inst().PointerDown({70, 500}, 360, 640);
    UIRoot::Inst().PointerUp({70, 500}, 360, 640);
    EXPECT_EQ(calls, 1);
    UIRoot::Inst().Update();
    EXPECT_EQ(UIRoot::Inst().NumChildren(), 0);
}

// ---- the right-to-left rules and the other settings ----

using SettingsTest = UiFixture;

TEST_F(SettingsTest, RightToLeftChangesPackageObjectsMadeAfterIt) {
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* before = UIPackages::CreateObject("Test", "Panel");
    // The package objects take the setting when they are built, so the panel above must be made
    // before this line and the one below after it.
    UIConfig::rightToLeft = true;
    auto* after = UIPackages::CreateObject("Test", "Panel");

    auto* t0 = before->GetChild("txtTitle")->AsTextField();
    auto* t1 = after->GetChild("txtTitle")->AsTextField();
    EXPECT_EQ(t0->Format().size, 24);
    EXPECT_EQ(t1->Format().size, 26);  // +2
    EXPECT_EQ(t0->EffectiveAlign(), TextAlign::Left);
    EXPECT_EQ(t1->EffectiveAlign(), TextAlign::Right);  // swapped
    EXPECT_EQ(after->GetChild("txtCenter")->AsTextField()->EffectiveAlign(), TextAlign::Center);

    // "rtl-nf": images keep their mesh as authored, components get scale -1.
    EXPECT_FALSE(before->GetChild("imgMarked")->KeepsAuthoredDirection());
    EXPECT_TRUE(after->GetChild("imgMarked")->KeepsAuthoredDirection());
    EXPECT_FALSE(after->GetChild("imgPlain")->KeepsAuthoredDirection());
    EXPECT_EQ(before->GetChild("groupMarked")->ScaleX(), 1);
    EXPECT_EQ(after->GetChild("groupMarked")->ScaleX(), -1);

    // A marked graph is flipped when it is given a native object.
    auto* graph = after->GetChild("graphBg")->AsGraph();
    // Unlike the marked group, the graph is not flipped when built; it waits for its native
    // object.
    EXPECT_EQ(graph->ScaleX(), 1);
    graph->SetNativeObject(std::make_shared<NativeObjectWrapper>());
    EXPECT_EQ(graph->ScaleX(), -1);
    graph->SetNativeObject(std::make_shared<NativeObjectWrapper>());
    EXPECT_EQ(graph->ScaleX(), -1);  // not flipped back by a second object
    // The setting is still on here, yet the older graph stays at 1: what counts is the setting at
    // the time it was built.
    before->GetChild("graphBg")->AsGraph()->SetNativeObject(std::make_shared<NativeObjectWrapper>());
    EXPECT_EQ(before->GetChild("graphBg")->ScaleX(), 1);
}

TEST_F(SettingsTest, TextFieldMadeInCodeCountsAsLeftAligned) {
    UIConfig::rightToLeft = true;
    UITextField t;
    TextFormat f;
    f.align = TextAlign::Center;
    t.SetFormat(f);
    // The Center given in the format is passed over. The field counts as Left, and right-to-left
    // swaps Left to Right.
    EXPECT_EQ(t.EffectiveAlign(), TextAlign::Right);
    UIConfig::rightToLeft = false;
    UITextField plain;
    plain.SetFormat(f);
    EXPECT_EQ(plain.EffectiveAlign(), TextAlign::Center);
}

TEST_F(SettingsTest, LetterSpacingIgnoredOnlyWhenSet) {
    ASSERT_NE(UIPackages::AddPackage("UI/Test"), nullptr);
    auto* authored = UIPackages::CreateObject("Test", "Panel");
    EXPECT_EQ(authored->GetChild("txtTitle")->AsTextField()->Format().letterSpacing, 3);
    UIConfig::ignoreLetterSpacing = true;
    auto* english = UIPackages::CreateObject("Test", "Panel");
    auto* t = english->GetChild("txtTitle")->AsTextField();
    EXPECT_EQ(t->Format().letterSpacing, 0);
    // Spacing is visible in the layout: the authored one is wider.
    UITextField* a = authored->GetChild("txtTitle")->AsTextField();
    // "Hello" has four gaps between its letters, so a spacing of 3 adds 12 units. The check asks
    // for more than 9, which leaves some room for how the glyphs are measured.
    EXPECT_GT(a->InkBounds().width, t->InkBounds().width + 3 * 3);
}

TEST_F(SettingsTest, TurkishPercentRuleAtLayout) {
    UITextField t;
    t.SetText("50%");
    EXPECT_EQ(t.VisualText(), U"50%");
    UIConfig::turkishText = true;
    // The text was not set again, so a layout kept from the first call would still give 50% here.
    EXPECT_EQ(t.VisualText(), U"%50");  // laid out again under the new setting
    t.SetText("Hazır");
    EXPECT_EQ(t.VisualText(), U"Hazır");
}

TEST_F(SettingsTest, MissingFontFallsBackWithOneWarning) {
    LogCapture log;
    // Both fields ask for the same missing font. They must still draw with another one, and the
    // miss is reported once, not once per field.
    UIConfig::defaultFont = "NoSuchFontAnywhere-Bold";
    UITextField a, b;
    a.SetText("Hello");
    b.SetText("World");
    EXPECT_GT(a.InkBounds().width, 0);
    EXPECT_GT(b.InkBounds().width, 0);
    EXPECT_EQ(log.Count(LogType::Warning), 1);
}

TEST_F(SettingsTest, DefaultFontServesTextsWithoutAFont) {
    UITextField latin;
    latin.SetText("Hello");
    // Measured before the default font is set, so this is the width without one.
    float widthChain = latin.InkBounds().width;
    UIConfig::defaultFont = "DejaVuSansMono";
    UITextField mono;
    mono.SetText("Hello");
    // A monospaced font gives other widths to these letters. The test needs DejaVuSansMono to be
    // found; a missing font would fall back and could give the same width again.
    EXPECT_NE(mono.InkBounds().width, widthChain);
}

}  // namespace

namespace {

using namespace plat;
using DragTest = uitest::UiFixture;

TEST_F(DragTest, DraggedObjectFollowsTheFingerOnEitherCamera) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored camera" : "plain camera");
        Engine engine;
        auto* cam = engine.CreateObject("UICamera")->AddComponent<StageCamera>();
        if (mirrored) cam->SetProjectionMatrix(cam->ProjectionMatrix() * glm::scale(Mat4(1), Vec3(-1, 1, 1)));
        // The root takes ownership and hands back a plain pointer of a base type, hence the cast.
        // The box is released through Dispose and Update, not by delete.
        auto* box = static_cast<UIImage*>(UIRoot::Inst().Keep(std::make_unique<UIImage>()));
        box->SetSize(40, 40);
        box->SetPosition(100, 100);
        box->SetDraggable(true);
        UIRoot::Inst().AddChild(box);
        // The mirrored box covers stage x 100 to 140 and so shows at 220 to 260. Pressing 20
        // further in hits its middle with either camera.
        float shownX = mirrored ? 360 - 100 - 40 : 100;  // left edge on screen
        UIRoot::Inst().PointerDown({shownX + 20, 120}, 360, 640);
        UIRoot::Inst().PointerMove({shownX + 30, 125}, 360, 640);
        UIRoot::Inst().PointerUp({shownX + 30, 125}, 360, 640);
        // Screen +10: the stage moves by -10 under the mirrored camera.
        EXPECT_FLOAT_EQ(box->X(), mirrored ? 90 : 110);
        EXPECT_FLOAT_EQ(box->Y(), 105);
        // Still under the finger.
        EXPECT_EQ(UIRoot::Inst().HitTestScreen({shownX + 30, 125}, 360, 640), box);
        UIRoot::Inst().PointerMove({0, 0}, 360, 640);  // no drag after pointer up
        EXPECT_FLOAT_EQ(box->Y(), 105);
        box->Dispose();
        // Releases the box, and the lines after it the camera, so that the second round does not
        // start with those of the first.
        UIRoot::Inst().Update();
        engine.Destroy(cam->Owner().GetComponent<StageCamera>());
        engine.Step(0.01);
    }
}

}  // namespace

namespace {

using namespace plat;

TEST(TextLayout, WrapsWholeWordsInLogicalOrder) {
    struct Case {
        const char* label;
        const char* text;
        float width;
        std::vector<std::u32string> firstWordOfLines;  // visual text of each line contains it
    };
    const Case cases[] = {
        {"latin", "alpha beta gamma delta", 130, {U"alpha", U"gamma"}},
        {"no wrap needed", "alpha beta", 400, {U"alpha"}},
        {"word longer than the field", "extraordinarily", 20, {U"extraordinarily"}},
        {"chinese breaks between characters", "正在更新资源请稍候", 60, {U"正在"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UITextField t;
        TextFormat f;
        f.size = 20;
        f.wordWrap = true;
        t.SetFormat(f);
        t.SetSize(c.width, 100);
        t.SetText(c.text);
        std::u32string vis = t.VisualText();
        std::vector<std::u32string> lines;
        size_t s = 0;
        // Cuts the visual text at its line breaks. The last line has no break after it, so it is
        // added after the loop.
        for (size_t e; (e = vis.find(U'\n', s)) != std::u32string::npos; s = e + 1) lines.push_back(vis.substr(s, e - s));
        lines.push_back(vis.substr(s));
        // More lines than listed are allowed, since the exact breaks depend on the font's widths.
        ASSERT_GE(lines.size(), c.firstWordOfLines.size());
        // rfind with position 0 can only match at the start, so this tests that the line begins
        // with the word.
        for (size_t i = 0; i < c.firstWordOfLines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.firstWordOfLines[i], 0), 0u) << plat::U32ToUtf8(lines[i]);
        // A single word that is wider than the field stays whole on its line and sticks out, so
        // the width limit cannot hold for that row.
        if (std::string(c.label) != "word longer than the field") {
            EXPECT_LE(t.InkBounds().width, c.width + 1);
        }
    }
}

TEST(TextLayout, ArabicWrapKeepsTheFirstWordsOnTheFirstLine) {
    UITextField t;
    TextFormat f;
    f.size = 20;
    f.wordWrap = true;
    t.SetFormat(f);
    t.SetSize(80, 100);
    t.SetText("واحد اثنان ثلاثة أربعة");
    std::u32string vis = t.VisualText();
    std::u32string first = vis.substr(0, vis.find(U'\n'));
    // The first logical word ends the first visual line: it is read first, at the right.
    std::u32string one = plat::VisualOrder(U"\u0648\u0627\u062D\u062F", true);
    // Without this check a shorter line would make the unsigned subtraction below wrap round, and
    // substr would throw.
    ASSERT_GE(first.size(), one.size());
    EXPECT_EQ(first.substr(first.size() - one.size()), one);
}

}  // namespace

namespace {

using namespace plat;
using ExtremeTest = uitest::UiFixture;

TEST_F(ExtremeTest, OutlandishAuthoredValuesRenderWithoutHarm) {
    WriteResource("UI/Odd.json", R"({"name": "Odd", "components": {"P": {"width": 1e300, "height": -5, "children": [
        {"type": "image", "name": "huge", "x": -1e308, "y": 1e30, "width": 1e300, "height": 1e300, "color": "#zzzzzz"},
        {"type": "text", "name": "t", "text": "Hello \u0645\u0631\u062d\u0628\u0627", "fontSize": 1e30, "width": 0, "height": 0},
        {"type": "text", "name": "tiny", "text": "x", "fontSize": -3},
        {"type": "component", "name": "loop", "src": "P"},
        {"type": "mystery", "name": "m"},
        "not an object",
        {"type": "progress", "name": "p", "max": 0, "value": 5, "width": 10, "height": 10}
    ]}}})");
    ASSERT_NE(UIPackages::AddPackage("UI/Odd"), nullptr);
    auto* view = UIPackages::CreateObject("Odd", "P");
    ASSERT_NE(view, nullptr);
    UIRoot::Inst().AddChild(view);
    // Rendering puts those values through layout and drawing. Getting a picture of the asked size
    // back is the test; its pixels are not checked.
    Image img = UIRoot::Inst().RenderImage(64, 64);
    EXPECT_EQ(img.Width(), 64);
    EXPECT_NE(view->GetChild("loop"), nullptr);  // self-nesting stops at a bounded depth
}

}  // namespace

namespace {

TEST(ButtonTitle, MadeTitleStaysCentredUnderRightToLeft) {
    // This test has no fixture, so it resets the globals itself, here and again at the end, where
    // right-to-left would otherwise stay on for later tests.
    qeltest::ResetGlobals();
    plat::UIConfig::rightToLeft = true;
    auto* b = static_cast<plat::UIButton*>(plat::UIRoot::Inst().Keep(std::make_unique<plat::UIButton>()));
    b->SetSize(100, 40);
    b->SetTitle("OK");
    EXPECT_EQ(b->Title(), "OK");
    // A plain text field made in code turns Right under this setting; the title a button makes for
    // itself must not.
    EXPECT_EQ(b->TitleField()->EffectiveAlign(), plat::TextAlign::Center);
    EXPECT_EQ(b->NumChildren(), 1);  // the title field is made once
    b->Dispose();
    plat::UIRoot::Inst().Update();
    qeltest::ResetGlobals();
}

}  // namespace
