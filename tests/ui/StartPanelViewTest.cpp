// The start panel with the real UI package "Start", the English texts, the event bus
// and the simulated platform SDK; the last test runs a real update from the
// loopback CDN and renders the panel mid-download.
#include <filesystem>
#include <regex>
#include <thread>

#include "UiFixture.h"
#include "launcher_core/SDKHelper.h"
#include "patch/AppResMgr.h"
#include "patch/PatchFixture.h"
#include "platform/assets/AssetSystem.h"
#include "patch/events/PatchEventDefine.h"
#include "patch/events/UserEventDefine.h"
#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Log.h"
#include "platform/messaging/EventBus.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIPackage.h"
#include "ui/AppUIName.h"
#include "ui/StartPanelView.h"
#include "support/StepUntil.h"
#include "support/TestCdn.h"
#include "version/GameVerMgr.h"
#include "support/Globals.h"

using namespace qel;
using P = qel::PatchEventDefine;
using U = qel::UserEventDefine;

namespace {

// Base for the panel's tests: it records the user messages the panel sends, can install a
// simulated SDK and captures the log of the whole test. A test calls Open, sends patch messages
// over the event bus and reads the panel's children by name.
class StartPanelViewTest : public qel::test::UiFixture {
protected:
    void SetUp() override {
        qeltest::ResetGlobals();
        // The empty handler keeps a click on the customer button from opening a real page; the
        // test reads the addresses from OpenedURLs.
        plat::Application::SetOpenURLHandler([](const std::string&) {});
        // Whatever each test's user messages are, the recorder sees them.
        Record<U::UserTryInitialize>("UserTryInitialize");
        Record<U::UserBeginDownloadWebFiles>("UserBeginDownloadWebFiles");
        Record<U::UserTryRequestPackageVersion>("UserTryRequestPackageVersion");
        Record<U::UserTryUpdatePackageManifest>("UserTryUpdatePackageManifest");
        Record<U::UserTryDownloadWebFiles>("UserTryDownloadWebFiles");
    }
    void TearDown() override {
        // The views go first, while the SDK and the globals they may use are still in place.
        AppUIMgr::Inst().DestroySelf();
        sdkScope.reset();
        qeltest::ResetGlobals();
    }
    // Only the name of the message is kept. It is captured by value because the listener lives
    // longer than this call.
    template <class M>
    void Record(std::string name) {
        userMessages.AddListener<M>([this, name](auto&) { sent.push_back(name); });
    }

    // Returns null when the view has another type. A fatal ASSERT cannot be used in a function
    // that returns a value, so each caller asserts the result itself.
    StartPanelView* Open() {
        StartIn(DefLanguageId::English);
        Frame();
        auto* view = dynamic_cast<StartPanelView*>(AppUIMgr::Inst().GetUI(AppUIName::StartPanel));
        EXPECT_NE(view, nullptr) << "StartPanel does not open as a StartPanelView";
        return view;
    }
    // A missing child gives a telling text instead of a crash, so the failed comparison names it.
    static std::string Text(plat::UIComponent* view, const char* child) {
        auto* o = view->GetChild(child);
        return o && o->AsTextField() ? o->AsTextField()->Text() : "<no text field " + std::string(child) + ">";
    }
    static double Bar(plat::UIComponent* view) { return view->GetChild("progEnter")->AsProgress()->Value(); }
    // Looks up in the current language, so it gives English texts only once Open has started the
    // UI.
    static std::string En(const std::string& key, const AnyList& args = {}) {
        return AppLanguageMgr::Inst().Lang(key, args);
    }
    // Null when no box is open. BoxText and Confirm use the result unchecked, so call them with a
    // box on screen.
    AppUIBase* Box() const { return AppUIMgr::Inst().GetUI(AppUIName::MessageBox); }
    std::string BoxText() const { return Text(Box(), "txtContent"); }
    void Confirm() { Box()->GetChild("btnConfirm")->AsButton()->FireClick(); }

    // The type goes into the JSON as it is, so pass a plain word. A failed ASSERT leaves only this
    // function, not the calling test.
    void UseSdk(const std::string& type) {
        auto sdk = plat::SimulatedPlatformSdk::FromJson("{\"QWSDKType\":\"" + type + "\"}");
        ASSERT_TRUE(sdk) << sdk.error();
        this->sdk = sdk.value();
        // The bridge reaches this SDK for as long as the scope lives; TearDown ends it.
        sdkScope = std::make_unique<plat::JavaBridge::Scope>(engine, this->sdk);
    }

    plat::EventListenerGroup userMessages;
    std::vector<std::string> sent;
    std::shared_ptr<plat::SimulatedPlatformSdk> sdk;
    std::unique_ptr<plat::JavaBridge::Scope> sdkScope;
    plat::LogCapture log;
};

TEST_F(StartPanelViewTest, StepMessagesSetTheirTexts) {
    auto* view = Open();
    ASSERT_TRUE(view);
    const char* keys[] = {"StepInitPackage",          "StepRequestPackageVersion", "StepUpdatePackageManifest",
                          "StepCreateDownloader",     "StepDownloadPackageFiles",  "StepDownloadPackageOver",
                          "StepClearCacheBundle",     "StepStartGame"};
    // The step number is the index into `keys`, so the table must keep the order of DefPatchStep.
    for (int step = 0; step < 8; ++step) {
        P::PatchStepsChange::SendEventMessage(DefPatchStep(step));
        EXPECT_EQ(Text(view, "txtTips"), En(keys[step])) << step;
        // Both sides of the check above come from Lang and would agree on an untranslated key;
        // this one catches that.
        EXPECT_NE(Text(view, "txtTips"), keys[step]) << "no English text for " << keys[step];
    }
    P::PatchStepsChange::SendEventMessage(DefPatchStep::CreateDownloader);
    // 8 is the first value past the last step. Unknown steps must leave the text of the step
    // before them.
    for (int bad : {8, -1, 1000}) {
        P::PatchStepsChange::SendEventMessage(DefPatchStep(bad));
        EXPECT_EQ(Text(view, "txtTips"), En("StepCreateDownloader")) << bad;
    }
    // The file-begin message is taken and ignored.
    P::DownloadFileBegin::SendEventMessage({"MainPkg", "a.bundle", 10});
    EXPECT_EQ(Text(view, "txtTips"), En("StepCreateDownloader"));
    EXPECT_EQ(Box(), nullptr);
}

TEST_F(StartPanelViewTest, DownloadProgressWritesTheLineAndTheBar) {
    auto* view = Open();
    ASSERT_TRUE(view);
    // The cases run in order on one panel: the second, with a total of 0, expects the 0.15 left by
    // the first (1.5 of 10 MB). The last has byte counts beyond 32 bits.
    struct Case {
        int current, total;
        int64_t currentBytes, totalBytes;
        std::string line;
        double bar;  // after the message
    } cases[] = {
        {3, 10, 3LL << 19, 10LL << 20, "3/10[1.5MB/10.0MB]", 0.15},
        {0, 0, 0, 0, "0/0[0.0MB/0.0MB]", 0.15},  // no total: the bar keeps its value
        {10, 10, 10LL << 20, 10LL << 20, "10/10[10.0MB/10.0MB]", 1.0},
        {1, 2, 40'000, 80'000, "1/2[0.0MB/0.1MB]", 0.5},
        {7, 9, 3'000'000'000LL, 6'000'000'000LL, "7/9[2861.0MB/5722.0MB]", 0.5},
    };
    for (auto& c : cases) {
        // The message takes the totals before the current values, the reverse of the order in the
        // table.
        P::DownloadUpdate::SendEventMessage({"MainPkg", 0, c.total, c.current, c.totalBytes, c.currentBytes});
        EXPECT_EQ(Text(view, "txtProgressValue"), c.line);
        EXPECT_NEAR(Bar(view), c.bar, 1e-6) << c.line;
    }
    // 3 << 19 is 1,572,864 bytes, one and a half times 1,048,576.
    EXPECT_EQ(StartPanelView::MegabyteText(3LL << 19), "1.5");
}

// Each failure opens one box with its text; its confirm sends the retry message,
// which reaches its listener before the confirm returns, and closes the box.
TEST_F(StartPanelViewTest, FailureMessagesOpenTheirRetryBoxes) {
    auto* view = Open();
    ASSERT_TRUE(view);
    // The expected texts are looked up while the table is built, so the panel must be open by
    // then. For found files the size has a floor: 1000 bytes, and even 0, are shown as 0.1MB.
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string text;
        std::string userMessage;
    } cases[] = {
        {"InitializeFailed", [] { P::InitializeFailed::SendEventMessage(); }, En("Reconnect"), "UserTryInitialize"},
        {"FoundUpdateFiles small", [] { P::FoundUpdateFiles::SendEventMessage(2, 1000); },
         En("NewDownloadTips", {2, std::string("0.1MB")}), "UserBeginDownloadWebFiles"},
        {"FoundUpdateFiles empty", [] { P::FoundUpdateFiles::SendEventMessage(0, 0); },
         En("NewDownloadTips", {0, std::string("0.1MB")}), "UserBeginDownloadWebFiles"},
        {"FoundUpdateFiles 50MB", [] { P::FoundUpdateFiles::SendEventMessage(12, 50LL << 20); },
         En("NewDownloadTips", {12, std::string("50.0MB")}), "UserBeginDownloadWebFiles"},
        {"PackageVersionRequestFailed", [] { P::PackageVersionRequestFailed::SendEventMessage(); },
         En("FailedPackageVersionRequest"), "UserTryRequestPackageVersion"},
        {"PackageManifestUpdateFailed", [] { P::PackageManifestUpdateFailed::SendEventMessage(); },
         En("FailedPackageManifestUpdate"), "UserTryUpdatePackageManifest"},
        {"WebFileDownloadFailed", [] { P::WebFileDownloadFailed::SendEventMessage({"MainPkg", "code.bundle", "HTTP 500"}); },
         En("FailedDownloadFile", {std::string("code.bundle")}), "UserTryDownloadWebFiles"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        c.send();
        ASSERT_NE(Box(), nullptr);
        EXPECT_EQ(BoxText(), c.text);
        EXPECT_EQ(BoxText().find('$'), std::string::npos) << BoxText();
        Confirm();
        // Checked before any frame runs: the message arrived during the click, and comparing the
        // whole list rules out a second one.
        EXPECT_EQ(sent, std::vector<std::string>{c.userMessage});
        EXPECT_EQ(Box(), nullptr);
        Frame();
    }
    // The comparison in the loop would pass if Lang lost the argument on both sides; this makes
    // sure the file name is in the text.
    EXPECT_NE(En("FailedDownloadFile", {std::string("code.bundle")}).find("code.bundle"), std::string::npos);

    // A second failure while a box is open is dropped; the open box keeps its action.
    P::PackageVersionRequestFailed::SendEventMessage();
    P::InitializeFailed::SendEventMessage();
    EXPECT_EQ(BoxText(), En("FailedPackageVersionRequest"));
    sent.clear();
    Confirm();
    EXPECT_EQ(sent, std::vector<std::string>{"UserTryRequestPackageVersion"});
}

TEST_F(StartPanelViewTest, LastStepStartsTheLoadingAnimation) {
    auto* view = Open();
    ASSERT_TRUE(view);
    Launcher::GameVerMgr::Inst().ReadAppConfigText(
        R"({"urlServer":"http://{cdnDomain}/c.json","appVer":"1.2.0","appTag":"p"})");
    // Sets the bar to 0.5 first, so that the drop to 0 at the last step can be seen.
    P::DownloadUpdate::SendEventMessage({"MainPkg", 0, 4, 2, 100, 50});
    Launcher::GameVerMgr::Inst().ResVer = "1.2.0.15";
    int done = 0;
    view->onLoadDone = [&] { ++done; };

    P::PatchStepsChange::SendEventMessage(DefPatchStep::StartGame);
    EXPECT_EQ(Text(view, "txtTips"), En("StepStartGame"));
    // ResVer changed after the panel opened, so this text shows that the last step writes the
    // version line anew.
    EXPECT_EQ(Text(view, "txtVersion"), "app:1.2.0 res:1.2.0.15[p][]");
    EXPECT_EQ(Bar(view), 0.0);
    EXPECT_TRUE(view->isLoadingGame);
    EXPECT_FLOAT_EQ(view->targetProgress, 0.1f);

    // Each frame covers its share of the remaining distance; the target is never passed.
    Frame();
    // One frame covers a thirtieth of the distance left: from 0 towards 0.1 that is 0.0033, shown
    // as 0%.
    EXPECT_NEAR(Bar(view), 0.1 / 30, 1e-6);
    EXPECT_EQ(Text(view, "txtProgressValue"), "0%");
    for (int i = 0; i < 300; ++i) Frame();
    // After 301 such frames about 0.000004 of the distance is left, so the text rounds to 10%
    // although the target is not quite reached.
    EXPECT_NEAR(Bar(view), 0.1, 1e-3);
    EXPECT_LE(Bar(view), 0.1 + 1e-7);
    EXPECT_EQ(Text(view, "txtProgressValue"), "10%");
    EXPECT_EQ(done, 0);

    view->targetProgress = 1;
    Frame();
    // A target of 1 ends the animation at once: a normal step would give 0.1 + 0.9 / 30 = 0.13,
    // but the bar goes to 0.999, which rounds to 100%.
    EXPECT_NEAR(Bar(view), 0.999, 1e-6);
    EXPECT_EQ(Text(view, "txtProgressValue"), "100%");
    EXPECT_FALSE(view->bRunUpdate);
    EXPECT_EQ(done, 1);
    Frame();
    // The callback belongs to the end of the animation, so a further frame must not call it again.
    EXPECT_EQ(done, 1);

    // Step 7 again resets the bar and the target, but the finished animation stays.
    P::PatchStepsChange::SendEventMessage(DefPatchStep::StartGame);
    EXPECT_EQ(Bar(view), 0.0);
    EXPECT_FLOAT_EQ(view->targetProgress, 0.1f);
    // bRunUpdate stays false after the finish, so the new target of 0.1 moves nothing.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Bar(view), 0.0);
    EXPECT_EQ(done, 1);
}

TEST_F(StartPanelViewTest, ATargetJustBelowTheTopCompletesOnTheFrameItReaches099) {
    auto* view = Open();
    ASSERT_TRUE(view);
    int done = 0;
    view->onLoadDone = [&] { ++done; };
    P::PatchStepsChange::SendEventMessage(DefPatchStep::StartGame);
    // The bar nears this value by ever smaller steps, so the end cannot wait for the target
    // itself; reaching 0.99 is enough.
    view->targetProgress = 0.995f;
    int frames = 0;
    // At a thirtieth of the remaining distance a frame, 0.99 is reached after about 157 frames;
    // the limit of 2000 only keeps a failure from looping forever.
    while (view->bRunUpdate && frames < 2000) {
        float before = float(Bar(view));
        // As long as the animation runs the bar is below 0.99, so it stops on the very frame that
        // gets there.
        EXPECT_LT(before, 0.99f);
        Frame();
        ++frames;
    }
    EXPECT_FALSE(view->bRunUpdate);
    EXPECT_GE(Bar(view), 0.99);
    EXPECT_LT(Bar(view), 0.995);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Text(view, "txtProgressValue"), "99%");
}

TEST_F(StartPanelViewTest, TestMarkShowsOnlyForExactlyOne) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        bool visible;
    } cases[] = {{"1", true}, {"0", false}, {"true", false}, {"01", false}, {nullptr, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        AppUIMgr::Inst().DestroySelf();
        // A settings file of its own for each case, so the value stored by one cannot be read by
        // the next. It must be open and written before the panel is.
        plat::Settings::Open(dir / (c.stored ? c.stored : "none"));
        if (c.stored) plat::Settings::SetString("ZEV_TEST_MARK", c.stored);
        auto* view = Open();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->GetChild("imgMark")->Visible(), c.visible);
    }
}

TEST_F(StartPanelViewTest, CheckNetworkCallsTheSdkOnlyWhenOneIsInUse) {
    UseSdk("Google");
    auto* view = Open();
    ASSERT_TRUE(view);
    auto* button = view->GetChild("btnCheckNet")->AsButton();
    // An SDK is installed in the bridge all the same; the current type alone decides that nothing
    // is called.
    SDKHelper::CurrentSDKType = TargetSDKType::None;
    button->FireClick();
    EXPECT_TRUE(sdk->CallsOf("ShowNetCheckView").empty());
    // Each of the three types leads to one call, although the simulated SDK was made as "Google".
    for (auto type : {TargetSDKType::Google, TargetSDKType::HM, TargetSDKType::IOS}) {
        SDKHelper::CurrentSDKType = type;
        Tap(button);
    }
    auto calls = sdk->CallsOf("ShowNetCheckView");
    ASSERT_EQ(calls.size(), 3u);
    for (auto& call : calls) EXPECT_EQ(call.args, (std::vector<std::string>{"0", "0"}));
}

TEST_F(StartPanelViewTest, CustomerButtonOpensTheEditionsPage) {
    auto* view = Open();
    ASSERT_TRUE(view);
    // The expected addresses are read from the same configuration, so the test holds when they are
    // changed there.
    auto cfg = plat::ParseJson(*plat::Resources::LoadText("appConfig"));
    ASSERT_TRUE(cfg && cfg->contains(StartPanelView::KeyCustomerPageUrl) &&
                cfg->contains(StartPanelView::KeyCustomerPageUrlLite))
        << "appConfig holds the two social-page addresses";
    auto* button = view->GetChild("btnCustomer")->AsButton();

    Launcher::GameVerMgr::Inst().ReadAppConfigText(R"({"urlServer":"u","appVer":"1.0.0"})");
    button->FireClick();
    ASSERT_FALSE(plat::Application::OpenedURLs().empty());
    EXPECT_EQ(plat::Application::OpenedURLs().back(), (*cfg)[StartPanelView::KeyCustomerPageUrl].get<std::string>());

    // The open panel is kept: the edition is looked up at each click, not once when the panel
    // opens.
    Launcher::GameVerMgr::Inst().ReadAppConfigText(R"({"urlServer":"u","appVer":"1.0.0","isLite":1})");
    ASSERT_TRUE(Launcher::GameVerMgr::Inst().IsLite());
    button->FireClick();
    EXPECT_EQ(plat::Application::OpenedURLs().back(),
              (*cfg)[StartPanelView::KeyCustomerPageUrlLite].get<std::string>());
    // If the two addresses were equal, the checks above could not tell the editions apart.
    EXPECT_NE((*cfg)[StartPanelView::KeyCustomerPageUrlLite], (*cfg)[StartPanelView::KeyCustomerPageUrl]);
}

TEST_F(StartPanelViewTest, ShowsTheLoadingAnimationAndTheLanguagesLogo) {
    auto* view = Open();
    ASSERT_TRUE(view);
    plat::SceneObject* bg = view->BackgroundObject();
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->GetTransform().localScale, plat::Vec3(100, 100, 100));
    EXPECT_EQ(bg->GetTransform().localPosition, plat::Vec3(0, 0, -10));
    auto* graph = view->GetChild("graphBgAni")->AsGraph();
    ASSERT_TRUE(graph->NativeObject());
    EXPECT_EQ(graph->NativeObject()->WrapTarget(), bg);
    auto* logo = view->GetChild("imgLogo")->AsLoader();
    EXPECT_EQ(logo->URL(), "ui://Start/" + AppLanguageMgr::Inst().GetCurrentLanguageLogoName());
    // The URL is only a name; loaded content shows that the package really has a logo for it.
    EXPECT_NE(logo->Content(), nullptr);
}

TEST_F(StartPanelViewTest, TheLoadingAnimationShowsInItsGraphAndTurns) {
    auto* view = Open();
    ASSERT_TRUE(view);
    auto* graph = view->GetChild("graphBgAni");
    ASSERT_NE(graph, nullptr);
    // The picture a 360 x 640 screenshot gives; the graph's box around its centre.
    const plat::Vec2 c = ScreenCentre(graph, 360, 640);
    // Half the graph's width in picture pixels, plus 2 for the edge. On a root 720 units wide, a
    // graph of 200 would give 200 / 2 * 360 / 720 + 2 = 52.
    const int half = int(graph->Width() / 2 * 360 / plat::UIRoot::Inst().Width()) + 2;
    // Strong red and green with little blue; wide limits, so that shaded and smoothed pixels of
    // the ring count too.
    auto gold = [](plat::Rgba8 p) { return p.r > 150 && p.g > 110 && p.b < 110; };
    plat::Image first = plat::UIRoot::Inst().RenderImage(360, 640);
    long goldInBox = 0, goldOutside = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 360; ++x) {
            bool in = std::abs(x - c.x) < half && std::abs(y - c.y) < half;
            if (gold(first.At(x, y))) ++(in ? goldInBox : goldOutside);
        }
    EXPECT_GT(goldInBox, 100) << "the spinner's gold ring in the graph";
    // Its centre is the ring's hole: the panel shows through.
    EXPECT_FALSE(gold(first.At(int(c.x), int(c.y))));
    for (int f = 0; f < 10; ++f) Frame();  // a third of a second: a quarter turn
    plat::Image later = plat::UIRoot::Inst().RenderImage(360, 640);
    long changed = 0;
    // Compares pixel by pixel inside the graph's box, so movement elsewhere on the panel cannot
    // pass for the turning ring.
    for (int y = int(c.y) - half; y < int(c.y) + half; ++y)
        for (int x = int(c.x) - half; x < int(c.x) + half; ++x) changed += !(first.At(x, y) == later.At(x, y));
    EXPECT_GT(changed, 50) << "the ring has turned";
    // The log has been captured since before the panel opened, so errors from loading the prefab
    // are in it.
    for (const auto& l : log.Lines())
        EXPECT_NE(l.type, plat::LogType::Error) << l.message << " (the prefab's types and sprite are found)";
}

TEST_F(StartPanelViewTest, WithoutTheLoadingAnimationThePanelWorksOn) {
    // The app's resources without "Loading/".
    auto res = dir / "res";
    std::filesystem::create_directories(res);
    // Folders are named one by one to leave the animation out, and the root must be switched
    // before the panel opens and tries to load it.
    for (auto sub : {"UI", "AppLang", "Launcher"})
        std::filesystem::copy(std::filesystem::path(QEL_SAMPLE_RESOURCES) / sub, res / sub,
                              std::filesystem::copy_options::recursive);
    plat::Resources::SetRoot(res);
    auto* view = Open();
    ASSERT_TRUE(view);
    EXPECT_TRUE(log.Contains(plat::LogType::Error, "Load loading prefab failed, path:Loading/Prefab/loading"));
    EXPECT_EQ(view->BackgroundObject(), nullptr);
    // The failed load must not cut the opening short: the panel still listens to patch messages.
    P::PatchStepsChange::SendEventMessage(DefPatchStep::DownloadPackageFiles);
    EXPECT_EQ(Text(view, "txtTips"), En("StepDownloadPackageFiles"));
}

TEST_F(StartPanelViewTest, DisposeDestroysTheHeldObjectStopsListeningAndTellsTheGame) {
    auto* view = Open();
    ASSERT_TRUE(view);
    // A weak reference turns false once its object is destroyed, which tells below who destroyed
    // what.
    plat::Weak<plat::SceneObject> loading(view->BackgroundObject());
    ASSERT_TRUE(loading);
    view->OnStartLoadingGame(nullptr);  // changes nothing
    EXPECT_EQ(view->BackgroundObject(), loading.Get());

    plat::SceneObject* game = engine.CreateObject("game_loading");
    // Swaps the shown object and takes the game's one over: from now on the panel destroys it when
    // it closes.
    view->OnStartLoadingGame(game);
    EXPECT_EQ(view->BackgroundObject(), game);
    EXPECT_EQ(view->BackgroundWrapper()->WrapTarget(), game);
    plat::Weak<plat::SceneObject> gameWeak(game);

    int disposed = 0;
    view->onDisposeSelf = [&] { ++disposed; };
    // Held here so that the wrapper can still be asked after its panel is gone.
    auto wrapper = view->BackgroundWrapper();
    AppUIMgr::Inst().CloseAppUI(AppUIName::StartPanel);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(wrapper->WrapTarget(), nullptr);
    EXPECT_FALSE(gameWeak);       // the panel owned it
    EXPECT_TRUE(loading);         // handed back to nobody: no longer the panel's
    EXPECT_EQ(plat::UIPackages::GetByName("Start"), nullptr);  // the launcher's UI package goes with it
    // Checked before the messages below, which would otherwise reach a disposed view.
    EXPECT_EQ(plat::EventBus::ListenerCount(typeid(P::PatchStepsChange)), 0);
    P::PatchStepsChange::SendEventMessage(DefPatchStep::StartGame);  // reaches nobody
    P::InitializeFailed::SendEventMessage();
    Frame();
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(disposed, 1);
}

}  // namespace

// ---- the panel over a real update ----


namespace {

// Adds to the panel tests a loopback CDN, a private copy of the resources and a resource manager,
// so that the messages come from a real update and not from the test.
class StartPanelUpdateTest : public StartPanelViewTest {
protected:
    void SetUp() override {
        StartPanelViewTest::SetUp();
        auto res = dir / "res";
        std::filesystem::create_directories(res);
        std::filesystem::copy(QEL_SAMPLE_RESOURCES, res, std::filesystem::copy_options::recursive);
        // Comes after the copy, so the key in place is the one that belongs to the packages
        // published here.
        patchtest::WriteBytes(res / "Keys" / "package.pub", patchtest::Keys().publicKeyPem);
        plat::Resources::SetRoot(res);
        // Must agree with the rest of the setup: the version document in Launch has its entry
        // under "Android", and the packages are published under patch/android.
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        plat::Application::SetPersistentDataPath(dir / "persist");
        ASSERT_TRUE(cdn.Start()) << cdn.LastError();
        cdn.ServeDirectory(dir / "cdn");
    }
    void TearDown() override {
        // The asset system ends before its server does, so no download is left talking to a
        // stopped CDN.
        plat::AssetSystem::Destroy();
        cdn.Stop();
        StartPanelViewTest::TearDown();
    }
    // A launch as the launcher runs it: the panel first, then the resource launch.
    StartPanelView* Launch(const std::string& resVer) {
        // Clears away the launch before, so a test can call Launch in a loop. The bus is reset
        // before the new manager and panel exist, as they need their listeners afterwards.
        AppUIMgr::Inst().DestroySelf();
        plat::AssetSystem::Destroy();
        plat::EventBus::ResetForTests();
        Launcher::GameVerMgr::ResetInstance();
        if (mgrObject) engine.Destroy(mgrObject);
        Frame();
        mgrObject = engine.CreateObject("Launcher");
        mgr = mgrObject->AddComponent<AppResMgr>();
        // Opened before the launch routine starts, or the first step messages would find no
        // listener.
        auto* view = Open();
        Launcher::GameVerMgr::Inst().ReadAppConfigText(
            R"({"urlServer":"http://{cdnDomain}/c.json","appVer":"1.0.0","appTag":"p"})");
        // The single entry covers app versions 1.0 to 9.0, so the 1.0.0 above matches. It points
        // the patch address at the local CDN.
        plat::Json doc = {{"Android", plat::Json::array({plat::Json{{"appRange", "1.0-9.0"},
                                                                    {"download", "dl"},
                                                                    {"patch", cdn.BaseUrl() + "/patch"},
                                                                    {"resVer", resVer},
                                                                    {"serverList", "sl"},
                                                                    {"sdk", "s"},
                                                                    {"noticeUrl", "n"},
                                                                    {"urlEntrance", "https://login.example/"}}})}};
        // The document is handed over directly, so urlServer is never asked for it.
        Launcher::GameVerMgrTestAccess::Parse(Launcher::GameVerMgr::Inst(), doc.dump());
        // The panel opened before the version data was there, so its line has to be written again.
        if (view) view->ShowVersion();
        launch = mgrObject->AddComponent<plat::Component>()->StartRoutine(mgr->Launch());
        return view;
    }
    // Steps the engine until `done` holds and returns false if that does not come about. The short
    // real pause gives the server's thread time to answer between frames.
    bool StepUntil(const std::function<bool()>& done) {
        return qeltest::StepUntil(engine, done, {.pause = std::chrono::microseconds(300)});
    }
    // Patch address, lower-case platform and version 1.0.1; a test that publishes another version
    // needs another folder.
    std::string Folder() const { return "/patch/android/1.0.1/"; }

    qeltest::TestCdn cdn;
    plat::SceneObject* mgrObject = nullptr;
    AppResMgr* mgr = nullptr;
    plat::RoutineHandle launch;
};

TEST_F(StartPanelUpdateTest, MidDownloadPictureShowsTheLineAndTheBar) {
    patchtest::PublishPackage(dir / "cdn/patch/android/1.0.1", "1.0.1",
                              {{"big.bundle", {{"Qel.Logic.dll", patchtest::Pseudo(900'000, 3)}}},
                               {"small.bundle", {{"game_entry", "{\"name\":\"game_entry\"}"}}}});
    qeltest::Fault slow;
    // 900,000 bytes at this rate take about 0.6 seconds, long enough to catch the bar between 0.3
    // and the end.
    slow.trickleBytesPerSecond = 1'500'000;
    cdn.SetFault(Folder() + "big.bundle", slow);
    auto* view = Launch("1.0.1");
    ASSERT_TRUE(view);
    EXPECT_EQ(Text(view, "txtVersion"), "app:1.0.0 res:0.0.0.0[p][p]");

    ASSERT_TRUE(StepUntil([&] { return Bar(view) > 0.3; }));
    EXPECT_EQ(Text(view, "txtTips"), En("StepDownloadPackageFiles"));
    const std::string line = Text(view, "txtProgressValue");
    std::smatch m;
    // The finished files and bytes depend on timing and are matched loosely; the totals are fixed:
    // 2 files and about 900,000 bytes, which is 0.9MB.
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(([0-9]+)/2\[([0-9]+\.[0-9])MB/0\.9MB\])"))) << line;
    EXPECT_LT(Bar(view), 1.0);

    plat::Image img = plat::UIRoot::Inst().RenderImage(360, 640);
    ASSERT_TRUE(plat::WritePng(std::string(QEL_TEST_OUTPUT_DIR) + "/startpanel_download.png", img).ok());
    // The bar is filled (its colour) from the left and empty (its back colour) at the right.
    auto* bar = view->GetChild("progEnter");
    // Reads the pixel at the fraction fx of the bar's width, halfway down. Walking up the parents
    // puts each outer transform to the left, and the stage transform comes last.
    auto at = [&](float fx) {
        plat::Mat4 mm(1);
        for (plat::UIObject* p = bar; p; p = p->Parent()) mm = p->LocalToParent() * mm;
        plat::Vec4 px = plat::UIRoot::Inst().StageToScreen(360, 640) * mm * plat::Vec4(bar->Width() * fx, bar->Height() / 2, 0, 1);
        return img.At(int(px.x), int(px.y));
    };
    // 0.05 lies well inside the part filled at 0.3 or more; 0.97 must still be ahead of the
    // download.
    EXPECT_EQ(at(0.05f), (plat::Rgba8{0xD6, 0xAA, 0x40, 255}));
    EXPECT_EQ(at(0.97f), (plat::Rgba8{0x0C, 0x14, 0x1C, 255}));

    ASSERT_TRUE(StepUntil([&] { return launch.IsDone(); }));
    EXPECT_EQ(Text(view, "txtTips"), En("StepStartGame"));
    EXPECT_EQ(Text(view, "txtVersion"), "app:1.0.0 res:1.0.1[p][p]");
    EXPECT_TRUE(view->isLoadingGame);
}

// Each failure of a real update reaches the user as its box; the user's tap on the
// confirm button retries, and the update completes.
TEST_F(StartPanelUpdateTest, EveryFailureBoxRetriesTheUpdateWhenConfirmed) {
    patchtest::PublishPackage(dir / "cdn/patch/android/1.0.1", "1.0.1",
                              {{"code.bundle", {{"Qel.Common.dll", std::string(5000, 'q')}}}});
    // The update's cache for the package: the first case puts a file in its place, the others need
    // it empty.
    auto cacheRoot = dir / "persist" / "Packages" / "MainPkg";
    qeltest::Fault e500;
    e500.status = 500;
    // Each case breaks one stage of the update and names the box that stage leads to. The
    // functions refer to the locals above, which outlive the loop.
    struct Case {
        const char* name;
        std::function<void()> breakIt, fixIt;
        std::string boxKey;
        AnyList boxArgs;
    } cases[] = {
        {"cache folder is a file", [&] { patchtest::WriteBytes(cacheRoot, "x"); },
         [&] { std::filesystem::remove(cacheRoot); }, "Reconnect", {}},
        {"version file answers 500", [&] { cdn.SetFault(Folder() + "MainPkg.version", e500); },
         [&] { cdn.ClearFaults(); }, "FailedPackageVersionRequest", {}},
        {"manifest answers 500", [&] { cdn.SetFault(Folder() + "MainPkg_1.0.1.json", e500); },
         [&] { cdn.ClearFaults(); }, "FailedPackageManifestUpdate", {}},
        {"bundle answers 500", [&] { cdn.SetFault(Folder() + "code.bundle", e500); }, [&] { cdn.ClearFaults(); },
         "FailedDownloadFile", {std::string("code.bundle")}},
        {"bundle tampered on the server",
         [&] {
             auto bytes = plat::ReadFile(dir / "cdn/patch/android/1.0.1/code.bundle").value();
             // Flips one bit and keeps the length, so only a check of the content can notice it.
             bytes[bytes.size() / 3] ^= 1;
             cdn.SetFile(Folder() + "code.bundle", bytes);
         },
         [&] { cdn.RemoveFile(Folder() + "code.bundle"); }, "FailedDownloadFile", {std::string("code.bundle")}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the bundle cached by the case before would be used and the download never
        // tried. It also clears the path for the file that the first case writes there.
        std::filesystem::remove_all(cacheRoot);
        c.breakIt();
        auto* view = Launch("1.0.1");
        ASSERT_TRUE(view);
        ASSERT_TRUE(StepUntil([&] { return Box() != nullptr; }));
        EXPECT_EQ(BoxText(), En(c.boxKey, c.boxArgs));
        EXPECT_NE(BoxText(), c.boxKey);
        // The update must wait for the user: a few frames with the box open neither finish it nor
        // retry.
        engine.StepFrames(5, 1.0 / 30);
        EXPECT_FALSE(launch.IsDone());
        // Whatever went wrong, nothing may lie under the bundle's final name, where it would pass
        // for a finished download.
        EXPECT_FALSE(std::filesystem::exists(cacheRoot / "bundles" / "code.bundle"));
        // Repaired before the tap, because the confirm starts the retry straight away.
        c.fixIt();
        Tap(Box()->GetChild("btnConfirm"));
        ASSERT_TRUE(StepUntil([&] { return launch.IsDone(); }));
        EXPECT_EQ(Box(), nullptr);
        EXPECT_EQ(Text(view, "txtTips"), En("StepStartGame"));
        EXPECT_EQ(Launcher::GameVerMgr::Inst().ResVer, "1.0.1");
    }
}

}  // namespace
