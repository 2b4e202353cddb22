/*
 * Checks the view manager from start to tear-down: screen fitting, layers, the table of open
 * views, the "Start" package, the view registry and the toolkit settings. All tests share the one
 * AppUIMgr instance, so those that run several cases call DestroySelf before starting again. A
 * request that the rules ignore (unknown name, view already open, manager torn down) still returns
 * ok; an error comes back when the package or a component cannot be had. IsOpen answers from the
 * manager's entry and GetUI from the living view, and one test drives the two apart.
 */
#include "UiFixture.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/core/Log.h"
#include "platform/uikit/UIPackage.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"

using namespace qel;
using qel::test::UiFixture;

namespace {
// The action keeps the raw pointer, so the counter must outlive any click on the box.
AnyList Box(const std::string& text, int* runs) {
    return MakeMessageBoxParams(text, [runs] { ++*runs; });
}
}  // namespace

// The root is 720 units wide on each of these screens and its height follows: 1080 x 2560 gives
// 2560 * 720 / 1080 = 1706.67. Views are capped at 1700, and a root counts as tall only above
// that, so 720 x 1700 does not.
TEST_F(UiFixture, TallScreensKeepViewsAtTheCappedHeight) {
    struct Case {
        int screenW, screenH;
        float rootH;
        bool tall;
        float viewH;
    } cases[] = {
        {1080, 1920, 1280, false, 1280},
        {1080, 2400, 1600, false, 1600},         // ratio 2.222
        {1080, 2560, 1706.6666f, true, 1700},    // ratio 2.370
        {720, 1700, 1700, false, 1700},          // exactly the cap: not tall
        {1440, 3440, 1720, true, 1700},
        {1200, 1600, 960, false, 960},           // a tablet, wider than the design
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH));
        // The old UI goes first, then the size changes, then the UI starts, so both views are laid
        // out for the new screen.
        AppUIMgr::Inst().DestroySelf();
        plat::Screen::SetSize(c.screenW, c.screenH);
        StartIn(DefLanguageId::English);
        auto& root = plat::UIRoot::Inst();
        EXPECT_FLOAT_EQ(root.Width(), 720);
        EXPECT_FLOAT_EQ(root.Height(), c.rootH);
        EXPECT_EQ(AppUIMgr::Inst().NeedAdaptTallScreen(), c.tall);
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());
        for (const char* name : {AppUIName::StartPanel, AppUIName::MessageBox}) {
            SCOPED_TRACE(name);
            auto* view = AppUIMgr::Inst().GetUI(name);
            ASSERT_NE(view, nullptr);
            EXPECT_FLOAT_EQ(view->Width(), 720);
            EXPECT_FLOAT_EQ(view->Height(), c.viewH);
            // A capped view stays at the origin and is not centred: on the 1720 high root the
            // spare 20 units are all at one end.
            EXPECT_FLOAT_EQ(view->X(), 0);
            EXPECT_FLOAT_EQ(view->Y(), 0);
        }
    }
}

TEST_F(UiFixture, LayersSitOnTheRootAndRiseTogether) {
    StartIn(DefLanguageId::English);
    auto& root = plat::UIRoot::Inst();
    auto* normal = AppUIMgr::Inst().LayerNormal();
    auto* top = AppUIMgr::Inst().LayerTop();
    ASSERT_TRUE(normal && top);
    EXPECT_EQ(normal->Name(), "InitLayerNormal");
    EXPECT_EQ(top->Name(), "InitLayerTop");
    EXPECT_EQ(normal->Parent(), &root);
    // Directly above, with nothing between: the two layers are meant to move as a pair.
    EXPECT_EQ(root.GetChildIndex(top), root.GetChildIndex(normal) + 1);
    // Both launcher views go on the normal layer.
    EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());
    EXPECT_EQ(AppUIMgr::Inst().GetUI(AppUIName::StartPanel)->Parent(), normal);
    EXPECT_EQ(AppUIMgr::Inst().GetUI(AppUIName::MessageBox)->Parent(), normal);
    EXPECT_EQ(top->NumChildren(), 0);

    // The game adds its own UI above; raising puts the launcher's layers back on top.
    auto* game = plat::UIComponent::Create();
    root.AddChild(game);
    // A new child goes in last, which puts it above both layers until they are raised.
    EXPECT_EQ(root.GetChildIndex(game), root.NumChildren() - 1);
    AppUIMgr::Inst().TopAppUILayer();
    EXPECT_EQ(root.GetChildIndex(top), root.NumChildren() - 1);
    // Raising keeps the order of the pair: normal ends second to last and top last.
    EXPECT_EQ(root.GetChildIndex(normal), root.NumChildren() - 2);
    EXPECT_LT(root.GetChildIndex(game), root.GetChildIndex(normal));

    // A second Init replaces the layers and their views instead of stacking more.
    EXPECT_TRUE(AppUIMgr::Inst().Init().ok());
    // Counts living layers by name; a disposed one that is still listed does not count.
    int layers = 0;
    for (auto* child : root.Children())
        if (!child->IsDisposed() && (child->Name() == "InitLayerNormal" || child->Name() == "InitLayerTop")) ++layers;
    EXPECT_EQ(layers, 2);
    // The one child is the new start panel. Init opens that view alone, so the box from before is
    // gone.
    EXPECT_EQ(AppUIMgr::Inst().LayerNormal()->NumChildren(), 1);
    EXPECT_FALSE(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox));
}

TEST_F(UiFixture, BadRequestsAreIgnored) {
    StartIn(DefLanguageId::English);
    auto& mgr = AppUIMgr::Inst();
    ASSERT_TRUE(mgr.IsOpen(AppUIName::StartPanel));
    // Kept to compare with later: the same pointer after the ignored requests shows that the panel
    // was neither closed nor rebuilt.
    auto* panel = mgr.GetUI(AppUIName::StartPanel);

    // A name outside the table, a view already open, a name that is not open.
    EXPECT_TRUE(mgr.ShowAppUI("Shop").ok());
    EXPECT_FALSE(mgr.IsOpen("Shop"));
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::StartPanel).ok());
    EXPECT_EQ(mgr.GetUI(AppUIName::StartPanel), panel);
    // The pointer alone would not reveal a second panel lying unregistered on the layer; the child
    // count does.
    EXPECT_EQ(mgr.LayerNormal()->NumChildren(), 1);
    mgr.CloseAppUI("Shop");
    mgr.CloseAppUI(AppUIName::MessageBox);
    EXPECT_EQ(mgr.GetUI(AppUIName::StartPanel), panel);

    // A second box while one is open keeps the first one's text and action.
    int first = 0, second = 0;
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, Box("first", &first)).ok());
    auto* box = mgr.GetUI(AppUIName::MessageBox);
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, Box("second", &second)).ok());
    EXPECT_EQ(mgr.GetUI(AppUIName::MessageBox), box);
    EXPECT_EQ(box->GetChild("txtContent")->AsTextField()->Text(), "first");
    // The click shows which action the box holds: `first` goes to 1 and `second` stays 0, so the
    // dropped request changed nothing in the open box.
    box->GetChild("btnConfirm")->AsButton()->FireClick();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(mgr.IsOpen(AppUIName::MessageBox));
}

// A view disposed behind the manager's back stays registered until closed through it.
TEST_F(UiFixture, AViewDisposedOutsideTheManagerKeepsItsEntryUntilClosed) {
    StartIn(DefLanguageId::English);
    auto& mgr = AppUIMgr::Inst();
    int first = 0, second = 0;
    ASSERT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, Box("first", &first)).ok());
    // Dispose works on the view alone; the manager's entry for the name is left as it was.
    mgr.GetUI(AppUIName::MessageBox)->Dispose();
    Frame();
    EXPECT_TRUE(mgr.IsOpen(AppUIName::MessageBox));
    EXPECT_EQ(mgr.GetUI(AppUIName::MessageBox), nullptr) << "a disposed view was handed out";
    // The stale entry still counts as open, so this request is ignored like one for a living box
    // and returns ok.
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, Box("second", &second)).ok());
    EXPECT_EQ(mgr.GetUI(AppUIName::MessageBox), nullptr) << "a second box opened over the stale entry";
    EXPECT_EQ(mgr.LayerNormal()->NumChildren(), 1);

    // Closing clears the entry even though there is no living view behind it, and the name can be
    // used again.
    mgr.CloseAppUI(AppUIName::MessageBox);
    EXPECT_FALSE(mgr.IsOpen(AppUIName::MessageBox));
    ASSERT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, Box("second", &second)).ok());
    ASSERT_NE(mgr.GetUI(AppUIName::MessageBox), nullptr);
    EXPECT_EQ(mgr.GetUI(AppUIName::MessageBox)->GetChild("txtContent")->AsTextField()->Text(), "second");

    // The start panel the same way; closing it through the manager still drops the package.
    mgr.GetUI(AppUIName::StartPanel)->Dispose();
    Frame();
    EXPECT_TRUE(mgr.IsOpen(AppUIName::StartPanel));
    // Disposing the panel directly left its package loaded; the close below is what removes it.
    ASSERT_NE(plat::UIPackages::GetByName("Start"), nullptr);
    mgr.CloseAppUI(AppUIName::StartPanel);
    EXPECT_FALSE(mgr.IsOpen(AppUIName::StartPanel));
    EXPECT_EQ(plat::UIPackages::GetByName("Start"), nullptr);
}

TEST_F(UiFixture, ClosingTheStartPanelUnloadsThePackage) {
    StartIn(DefLanguageId::English);
    auto& mgr = AppUIMgr::Inst();
    auto* pkg = plat::UIPackages::GetByName("Start");
    ASSERT_NE(pkg, nullptr);
    // The package is set to be unloaded, not merely forgotten, when it is removed.
    EXPECT_EQ(pkg->GetDestroyMethod(), plat::DestroyMethod::Unload);
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());

    mgr.CloseAppUI(AppUIName::StartPanel);
    EXPECT_FALSE(mgr.IsOpen(AppUIName::StartPanel));
    EXPECT_EQ(plat::UIPackages::GetByName("Start"), nullptr);
    // The box built from the package stays open.
    EXPECT_TRUE(mgr.IsOpen(AppUIName::MessageBox));
    Frame();
    // What is left on the layer is the box; it needs the package to be built but not to stay open.
    EXPECT_EQ(mgr.LayerNormal()->NumChildren(), 1);

    // Reopening the panel brings the package back by itself, with no new Init.
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::StartPanel).ok());
    EXPECT_TRUE(mgr.IsOpen(AppUIName::StartPanel));
    EXPECT_NE(plat::UIPackages::GetByName("Start"), nullptr);
}

TEST_F(UiFixture, TearDownStopsEverythingUntilTheNextInit) {
    auto& mgr = AppUIMgr::Inst();
    StartIn(DefLanguageId::English);
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());
    auto& root = plat::UIRoot::Inst();
    // Counted with both layers in place, so the tear-down must give exactly two fewer and the next
    // start the same number again.
    const int rootChildren = root.NumChildren();

    mgr.DestroySelf();
    EXPECT_TRUE(mgr.IsDisposed());
    EXPECT_EQ(mgr.GetUI(AppUIName::StartPanel), nullptr);
    EXPECT_FALSE(mgr.IsOpen(AppUIName::MessageBox));
    EXPECT_EQ(mgr.LayerNormal(), nullptr);
    EXPECT_EQ(mgr.LayerTop(), nullptr);
    EXPECT_EQ(plat::UIPackages::GetByName("Start"), nullptr);
    EXPECT_EQ(root.NumChildren(), rootChildren - 2);
    // From here to the next start, opening, closing and raising do nothing; above all, opening
    // must not load the package again.
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::StartPanel).ok());
    mgr.CloseAppUI(AppUIName::StartPanel);
    mgr.TopAppUILayer();
    EXPECT_FALSE(mgr.IsOpen(AppUIName::StartPanel));
    EXPECT_EQ(plat::UIPackages::GetByName("Start"), nullptr);
    mgr.DestroySelf();  // a second tear-down is harmless
    Frame();

    StartIn(DefLanguageId::English);
    EXPECT_FALSE(mgr.IsDisposed());
    EXPECT_TRUE(mgr.IsOpen(AppUIName::StartPanel));
    EXPECT_EQ(root.NumChildren(), rootChildren);  // both layers back
    // A new start does not restore what was open before: the box stays closed.
    EXPECT_FALSE(mgr.IsOpen(AppUIName::MessageBox));
}

TEST_F(UiFixture, ViewClassesComeFromTheRegistry) {
    StartIn(DefLanguageId::English);
    auto& mgr = AppUIMgr::Inst();
    // A class that is not a view: the object is dropped and nothing opens.
    auto previous = AppUIMgr::RegisterViewType("AppMessageBoxView", [] { return std::make_unique<plat::UIComponent>(); });
    // Registering returns the factory it replaced. It must be a real one, as it is put back at the
    // end of the test.
    ASSERT_TRUE(previous);
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());
    EXPECT_FALSE(mgr.IsOpen(AppUIName::MessageBox));
    // Still the start panel alone, so the object of the wrong type was not left on the layer.
    EXPECT_EQ(mgr.LayerNormal()->NumChildren(), 1);

    // A view sees itself registered inside OnShow; reopening from there is dropped.
    struct Probe : AppUIBase {
        // The manager owns the Probe, so it reports through pointers to the test's locals.
        int* shows;
        bool* sawSelf;
        Probe(int* s, bool* b) : shows(s), sawSelf(b) {}
        // Runs after the manager has entered the view. If the entry came later, the request below
        // would create another Probe, whose OnShow would ask again without end.
        void OnShow(const AnyList&) override {
            ++*shows;
            *sawSelf = AppUIMgr::Inst().GetUI(AppUIName::MessageBox) == this;
            EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("again", [] {})).ok());
        }
    };
    int shows = 0;
    bool sawSelf = false;
    AppUIMgr::RegisterViewType("AppMessageBoxView", [&] { return std::make_unique<Probe>(&shows, &sawSelf); });
    EXPECT_TRUE(mgr.ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {})).ok());
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(sawSelf);
    // The Probe factory refers to this test's locals, so it must not stay registered after they
    // are gone.
    AppUIMgr::RegisterViewType("AppMessageBoxView", previous);
}

TEST_F(UiFixture, InitWritesTheToolkitSettingsForTheLanguage) {
    // Taken before any start, so it is the unmirrored projection that the cases are measured
    // against.
    const plat::Mat4 initial = camera->ProjectionMatrix();
    struct Case {
        int id;
        bool rtl, ignoreSpacing, mirrored;
    } cases[] = {
        {DefLanguageId::ChineseSimplified, false, false, false},
        {DefLanguageId::Arabic, true, false, true},
        {DefLanguageId::Turkish, false, false, false},
        {DefLanguageId::English, false, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        AppUIMgr::Inst().DestroySelf();
        // Puts the toolkit's settings back before each case, so a flag that is true afterwards was
        // set by this start.
        plat::UIConfig::Reset();
        StartIn(c.id);
        EXPECT_EQ(plat::UIConfig::rightToLeft, c.rtl);
        EXPECT_EQ(plat::UIConfig::ignoreLetterSpacing, c.ignoreSpacing);
        EXPECT_EQ(plat::UIConfig::turkishText, c.id == DefLanguageId::Turkish);
        // Mirroring flips the sign of the horizontal scale and nothing else in it, hence the exact
        // comparison. The Turkish case after the Arabic one shows that the flip does not linger.
        EXPECT_EQ(camera->ProjectionMatrix()[0][0], c.mirrored ? -initial[0][0] : initial[0][0]);
        // Package text under the settings: +2 size and swapped alignment for right-to-left.
        auto* version = AppUIMgr::Inst().GetUI(AppUIName::StartPanel)->GetChild("txtVersion")->AsTextField();
        ASSERT_NE(version, nullptr);
        EXPECT_FLOAT_EQ(version->Format().size, c.rtl ? 20 : 18);
        EXPECT_EQ(version->EffectiveAlign(), c.rtl ? plat::TextAlign::Right : plat::TextAlign::Left);
    }
    // The letter-spacing flag is never set back.
    AppUIMgr::Inst().DestroySelf();
    // No Reset before this start, so the flag set by English, the last case of the loop, is still
    // there under Arabic.
    StartIn(DefLanguageId::Arabic);
    EXPECT_TRUE(plat::UIConfig::ignoreLetterSpacing);
}

TEST_F(UiFixture, InitWithoutTheMirroringComponentWarnsAndGoesOn) {
    // Must happen before the start, which looks for the mirroring component. Arabic is used
    // because it is the language that needs it.
    engine.Destroy(camObj);
    plat::LogCapture log;
    StartIn(DefLanguageId::Arabic);
    EXPECT_TRUE(AppUIMgr::Inst().IsOpen(AppUIName::StartPanel));
    EXPECT_EQ(log.Count(plat::LogType::Warning), 1);
}

// What the toolkit cannot do reaches the caller, naming the package or component.
TEST_F(UiFixture, AMissingOrBrokenPackageIsReportedToTheCaller) {
    std::string sample;
    {
        std::ifstream in(std::filesystem::path(QEL_SAMPLE_RESOURCES) / "UI" / "Start.json");
        sample.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A package that still loads but lacks one component: the real file with a single name
    // changed.
    std::string noBox = sample;
    auto at = noBox.find("\"MessageBox\"");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of the searched name with its two quotes. Searching with the quotes avoids
    // a match inside a longer name and keeps the JSON valid.
    noBox.replace(at, 12, "\"MessageBoxX\"");
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no package file
        const char* initError;               // "": the start panel opens
        const char* boxError;
    } cases[] = {
        {"missing", std::nullopt, "package \"Start\" could not be added", "package \"Start\" could not be added"},
        {"not JSON", "{\"name\": ", "package \"Start\" could not be added", "could not be added"},
        {"no components", "{\"name\": \"Start\"}", "package \"Start\" could not be added", "could not be added"},
        {"no message box", noBox, "", "has no component \"MessageBox\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppUIMgr::Inst().DestroySelf();
        // Packages from an earlier case would otherwise still be found by name and hide the broken
        // file.
        plat::UIPackages::RemoveAllPackages();
        auto res = dir / c.name;
        std::filesystem::create_directories(res / "UI");
        std::filesystem::copy(std::filesystem::path(QEL_SAMPLE_RESOURCES) / "AppLang", res / "AppLang");
        // Without content no file is written, which is the "missing" case; the UI folder itself
        // exists in all of them.
        if (c.content) std::ofstream(res / "UI" / "Start.json") << *c.content;
        plat::Resources::SetRoot(res);
        plat::LogCapture log;
        // The start is written out here because the test needs the result of Init. The language is
        // stored and loaded first, since the start panel is built in it.
        plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, DefLanguageId::English);
        AppLanguageMgr::Inst().Init();
        auto init = AppUIMgr::Inst().Init();
        // Changing the box's name leaves the start panel intact, so in that case Init succeeds and
        // the error comes only with the box request.
        EXPECT_EQ(init.ok(), std::string(c.initError).empty()) << init.error();
        if (!init) {
            EXPECT_NE(init.error().find(c.initError), std::string::npos) << init.error();
        }
        EXPECT_EQ(AppUIMgr::Inst().IsOpen(AppUIName::StartPanel), init.ok());
        // The manager keeps running: a box request fails and says why.
        auto box = AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("x", [] {}));
        // Fatal, because the next line reads the error, which is there only after a failure.
        ASSERT_FALSE(box.ok());
        EXPECT_NE(box.error().find(c.boxError), std::string::npos) << box.error();
        EXPECT_FALSE(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox));
        EXPECT_GE(log.Count(plat::LogType::Error), 1);
        // Requests the rules ignore are no failures.
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI("Shop").ok());
    }
}
