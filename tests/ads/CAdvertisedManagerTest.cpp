/*
 * Drives CAdvertisedManager through its public calls against a scripted ad SDK simulator and
 * checks the recorded tips, reports, custom events and revenue lines. AdsFixture owns the engine,
 * the simulator and the recording vectors; a test writes a script, calls the manager and then
 * steps the engine. SDK answers arrive in a later frame, so an expectation before a step sees the
 * request and one after it sees the outcome. Retry and reload delays run on engine time, which
 * StepSeconds advances without real waiting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>
#include <utility>

#include "ads/CAdvertisedManager.h"
#include "platform/bridge/AdMediationSimulator.h"
#include "platform/engine/Application.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "support/Globals.h"

using namespace plat;
using qel::CAdvertisedManager;

namespace {
// One call of OnRequestAdDataLog, kept in arrival order so that tests can compare whole sequences.
struct Report {
    int adType;
    std::string adCpNo;
    // The step of the ad's life: 1 load sent, 2 loaded, 3 show requested with an ad held, 4
    // displayed, 5 reward received, 6 sent by RequestAdDataLogREWARDGET.
    int adOpt;
    std::string source;
};

AdMediationSimulator::LoadOutcome Fail(AdErrorCode code = AdErrorCode::NoFill, std::string msg = "no fill") {
    AdMediationSimulator::LoadOutcome o;
    o.ok = false;
    o.error = code;
    o.message = std::move(msg);
    return o;
}
AdMediationSimulator::LoadOutcome Ok(std::string network = "NetA", double revenue = 0.25) {
    AdMediationSimulator::LoadOutcome o;
    o.network = std::move(network);
    o.revenue = revenue;
    return o;
}

// A manager on its own object over a scripted SDK, with every callback recorded.
class AdsFixture : public ::testing::Test {
protected:
    // The order matters: globals are reset first, the simulator is put in scope before the manager
    // exists, and the callbacks are hooked before the first frame runs.
    void SetUpManager(AdMediationSimulator::Script script) {
        qeltest::ResetGlobals();
        sim = std::make_shared<AdMediationSimulator>(engine, std::move(script));
        scope = std::make_unique<AdMediation::Scope>(sim);
        mgr = engine.CreateObject("CAdvertisedManager")->AddComponent<CAdvertisedManager>();
        Hook(mgr);
        engine.Step(0.02);  // first frame
    }
    void Hook(CAdvertisedManager* m) {
        m->OnShowTip = [this](int t) {
            tips.push_back(t);
            // The thread is kept beside the tip so that the worker-thread test can prove where the
            // callback ran.
            tipThreads.push_back(std::this_thread::get_id());
        };
        m->OnRequestAdDataLog = [this](int a, const std::string& c, int o, const std::string& s) {
            reports.push_back({a, c, o, s});
        };
        m->OnCustomEvent = [this](const std::string& n, const std::string& t, const std::string& j) {
            events.push_back(n + "|" + t + "|" + j);
        };
        m->OnTrackAdRevenue = [this](double r, const std::string& cur, const std::string& fmt, const std::string& net,
                                     const std::string& unit, const std::string& pl) {
            // to_string gives six decimals, so four characters keep two of them: 0.25 becomes
            // "0.250000" and then "0.25".
            revenues.push_back(std::to_string(r).substr(0, 4) + "|" + cur + "|" + fmt + "|" + net + "|" + unit + "|" + pl);
        };
    }
    // Initialises the SDK and lets the init event and the first load's outcome arrive.
    void Init() {
        mgr->InitRewardedAdSdk();
        engine.Step(0.02);  // init event -> subscribe + first load
        engine.Step(0.02);  // first load's outcome
    }
    void StepSeconds(double s) {
        // The small tolerance stops rounding in the running sum from adding a frame: 1.05 s gives
        // 21 steps of 0.05 s.
        for (double t = 0; t < s - 1e-9; t += 0.05) engine.Step(0.05);
    }
    std::vector<int> Opts() const {
        std::vector<int> o;
        for (auto& r : reports) o.push_back(r.adOpt);
        return o;
    }
    // Counts load requests that reached the SDK, whatever their outcome, so a reload stopped by
    // the manager does not show here.
    size_t Loads() const { return sim->CallsOf("LoadRewardedAd").size(); }

    Engine engine;
    std::shared_ptr<AdMediationSimulator> sim;
    std::unique_ptr<AdMediation::Scope> scope;
    // Not owned here: the engine destroys the component. A test that replaces the manager must
    // point this at the new one, because TearDown uses it.
    CAdvertisedManager* mgr = nullptr;
    std::vector<int> tips;
    std::vector<std::thread::id> tipThreads;
    std::vector<Report> reports;
    std::vector<std::string> events;
    std::vector<std::string> revenues;

    void TearDown() override {
        // Destruction is deferred to the end of a frame, so one more step runs while the simulator
        // is still in scope; scope and simulator go after that.
        engine.Destroy(&mgr->Owner());
        engine.Step(0.02);
        scope.reset();
        sim.reset();
    }
};
}  // namespace

TEST_F(AdsFixture, InitialisesOnceThenSubscribesAndLoadsTheFirstAd) {
    SetUpManager({});
    EXPECT_EQ(CAdvertisedManager::instance(), mgr);
    EXPECT_EQ(mgr->GetRewardedUuid(), "");
    mgr->InitRewardedAdSdk();
    // The second call comes before the init event has arrived and must not start the SDK again.
    mgr->InitRewardedAdSdk();
    EXPECT_EQ(sim->CallsOf("InitializeSdk").size(), 1u);
    engine.Step(0.02);
    ASSERT_EQ(Loads(), 1u);
    EXPECT_EQ(sim->CallsOf("LoadRewardedAd")[0].args[0], CAdvertisedManager::DefaultRewardedADUnitId);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].adType, 1);
    // A load request drops the uuid to "unknown" until an ad arrives, so its report cannot carry
    // the id of an earlier ad.
    EXPECT_EQ(reports[0].adCpNo, "unknown");
    EXPECT_EQ(reports[0].adOpt, 1);
    EXPECT_EQ(reports[0].source, "UnKnown");
    EXPECT_TRUE(mgr->IsAdLoading());
    engine.Step(0.02);
    EXPECT_FALSE(mgr->IsAdLoading());
    EXPECT_TRUE(mgr->HasAdInfo());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].adOpt, 2);
    EXPECT_EQ(reports[1].source, "SimNetwork");
    // The uuid is created when the ad loads: 36 characters, lower-case hex in groups of
    // 8-4-4-4-12. The "loaded" report must carry the same one.
    EXPECT_TRUE(std::regex_match(mgr->GetRewardedUuid(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << mgr->GetRewardedUuid();
    EXPECT_EQ(reports[1].adCpNo, mgr->GetRewardedUuid());
}

TEST_F(AdsFixture, OfflineLoadClearsTheAdAndOfflineShowDoesNothing) {
    SetUpManager({});
    Init();
    ASSERT_TRUE(mgr->HasAdInfo());
    reports.clear();
    // A snapshot of the whole call log, so that the last check also catches a ready test or a
    // show, not just a load.
    size_t calls = sim->Calls().size();
    Application::SetInternetReachability(NetworkReachability::NotReachable);
    mgr->LoadRewardedAd();
    EXPECT_FALSE(mgr->HasAdInfo());
    EXPECT_FALSE(mgr->IsAdLoading());
    EXPECT_EQ(mgr->GetRewardedUuid(), "unknown");
    mgr->ShowRewardedAD("12_shop");
    // Long enough for a retry of about one second to fire if the offline load had scheduled one.
    StepSeconds(3);
    EXPECT_TRUE(tips.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(sim->Calls().size(), calls);  // no load, no ready test, no show
}

TEST_F(AdsFixture, FourFailuresInARowEndInTipFailAndStopReloading) {
    AdMediationSimulator::Script s;
    // The single scripted outcome serves every load of this test, so no reload can succeed.
    s.loads = {Fail()};
    SetUpManager(s);
    Init();  // first failure arrives
    EXPECT_EQ(mgr->GetRetryAttempt(), 1);
    // A failure schedules a reload about one second later; the extra 0.05 s leaves a frame for
    // that reload's own failure to arrive.
    StepSeconds(1.05);  // reload 2 fails
    StepSeconds(1.05);  // reload 3 fails
    StepSeconds(1.05);  // reload 4 fails
    EXPECT_EQ(Loads(), 4u);
    EXPECT_EQ(mgr->GetRetryAttempt(), 4);
    // The fourth failure alone gives no tip. The limit is tested when the next reload starts,
    // which is why the tip comes one delay later.
    EXPECT_TRUE(tips.empty());
    StepSeconds(1.05);  // the fourth reload: the limit
    // With the count at 4 the reload sends nothing: it tips, sets the count back to 0 and
    // schedules no further attempt, so loads stay at 4.
    EXPECT_EQ(tips, std::vector<int>{CAdvertisedManager::TIP_FAIL});
    EXPECT_EQ(Loads(), 4u);
    EXPECT_EQ(mgr->GetRetryAttempt(), 0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], R"(ad_error|QW|{"errorCode":"NoFill","errorMsg":"no fill"})");
    StepSeconds(5);
    EXPECT_EQ(Loads(), 4u);
    EXPECT_FALSE(mgr->IsAdLoading());
}

TEST_F(AdsFixture, AShowBetweenTheFourthFailureAndItsReloadGivesReloadThenFail) {
    AdMediationSimulator::Script s;
    s.loads = {Fail()};
    SetUpManager(s);
    Init();
    StepSeconds(3.15);  // failures 2..4 have arrived; the fourth reload is pending
    ASSERT_EQ(mgr->GetRetryAttempt(), 4);
    // No ad is held, so the show tips RELOAD and calls for a load; that load finds the count at 4
    // and tips FAIL at once instead of reaching the SDK.
    mgr->ShowRewardedAD("3");
    EXPECT_EQ(tips, (std::vector<int>{CAdvertisedManager::TIP_RELOAD, CAdvertisedManager::TIP_FAIL}));
    EXPECT_EQ(Loads(), 4u);
    // The reload scheduled by the fourth failure was not cancelled. It now finds the count cleared
    // and sends load number 5.
    StepSeconds(1.05);  // the pending reload starts a new series
    EXPECT_EQ(Loads(), 5u);
}

TEST_F(AdsFixture, ASuccessAfterThreeFailuresResetsTheCount) {
    AdMediationSimulator::Script s;
    s.loads = {Fail(), Fail(), Fail(), Ok()};
    SetUpManager(s);
    Init();
    // Two delays bring failures 2 and 3, one short of the limit; the next reload takes the
    // scripted success.
    StepSeconds(2.1);
    EXPECT_EQ(mgr->GetRetryAttempt(), 3);
    StepSeconds(1.05);
    EXPECT_EQ(mgr->GetRetryAttempt(), 0);
    EXPECT_TRUE(mgr->HasAdInfo());
}

// The placement is the text before the first underscore, read as a signed 32-bit number and
// printed back, so leading zeros and a plus sign vanish. Blanks around the number are accepted,
// blanks inside it are not.
TEST(AdPlacementTest, FirstFieldAsA32BitInteger) {
    const std::string bad = CAdvertisedManager::PlacementParseFailed;
    // The range ends are covered on both sides: 2147483647 passes and 2147483648, one more, gives
    // the failure text.
    struct Case {
        const char* custom;
        std::string placement;
    } cases[] = {
        {"12_shop", "12"}, {"shop_12", bad}, {"abc", bad},      {"_12", bad},          {"", bad},
        {"0012", "12"},    {"+12_x", "12"},  {"-3_x", "-3"},    {" 7 _x", "7"},        {"007", "7"},
        {"2147483647_a", "2147483647"},      {"-2147483648", "-2147483648"},            {"2147483648_a", bad},
        {"99999999999999999999", bad},       {"1 2_x", bad},    {"+_x", bad},
    };
    for (auto& c : cases) EXPECT_EQ(CAdvertisedManager::PlacementOf(c.custom), c.placement) << '"' << c.custom << '"';
}

TEST_F(AdsFixture, ShowingAReadyAdRunsTheFunnelRestoresAudioAndReloads) {
    AdMediationSimulator::Script s;
    auto slow = Ok("NetB");
    // Keeps the second load in flight to the end of the test, so the uuid stays "unknown" when a
    // late reward arrives.
    slow.afterFrames = 1000;
    s.loads = {Ok("NetA", 0.25), slow};
    SetUpManager(s);
    Init();
    std::string uuid = mgr->GetRewardedUuid();
    reports.clear();
    // Paused beforehand so that the later check proves the manager resumed the sound; the reset
    // count is compared as a difference because it is global.
    AudioListener::SetPause(true);
    int resets = AudioSettings::ResetCount();

    mgr->ShowRewardedAD("12_shop");
    EXPECT_TRUE(tips.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].adOpt, 3);
    EXPECT_EQ(reports[0].adCpNo, uuid);
    EXPECT_EQ(reports[0].source, "NetA");
    auto shows = sim->CallsOf("ShowRewardedAd");
    ASSERT_EQ(shows.size(), 1u);
    // The placement parsed from the custom data goes in as its own argument, and the full custom
    // data follows unchanged.
    EXPECT_EQ(shows[0].args, (std::vector<std::string>{CAdvertisedManager::DefaultRewardedADUnitId, "12", "12_shop"}));

    engine.Step(0.02);  // displayed, revenue, reward, hidden
    // The three reports of one showing share the uuid taken before the show, which lets them be
    // matched to one ad.
    EXPECT_EQ(Opts(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(reports[1].adCpNo, uuid);
    EXPECT_EQ(reports[2].adCpNo, uuid);
    ASSERT_EQ(revenues.size(), 1u);
    EXPECT_EQ(revenues[0], std::string("0.25|USD|REWARDED|NetA|") + CAdvertisedManager::DefaultRewardedADUnitId + "|12");
    EXPECT_FALSE(AudioListener::pause());
    EXPECT_EQ(AudioSettings::ResetCount(), resets + 1);
    EXPECT_EQ(AudioSettings::GetConfiguration().sampleRate, 44100);
    EXPECT_EQ(Loads(), 1u);
    // The ad was hidden in the step before, so these checks bracket the reload delay: none after
    // 0.45 s, sent by 0.55 s.
    StepSeconds(0.45);
    EXPECT_EQ(Loads(), 1u);  // still loaded until the delayed reset
    StepSeconds(0.1);
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(mgr->GetRewardedUuid(), "unknown");

    // A reward that arrives after that reload carries "unknown".
    sim->Emit([](AdMediationSdk& sdk) { sdk.OnAdReceivedRewardEvent.Raise("u", AdReward{}, AdInfo{}); });
    // This report takes its uuid and source from the arguments, not from the ad the manager holds
    // at the moment, which is "unknown" by now.
    mgr->RequestAdDataLogREWARDGET("given-uuid", "NetZ");
    engine.Step(0.02);
    ASSERT_GE(reports.size(), 2u);
    // Searched by value rather than by index, so the test does not depend on the order of the late
    // reward and the direct report.
    bool sawLate = false;
    for (auto& r : reports)
        if (r.adOpt == 5 && r.adCpNo == "unknown") sawLate = true;
    EXPECT_TRUE(sawLate);
    auto six = std::find_if(reports.begin(), reports.end(), [](const Report& r) { return r.adOpt == 6; });
    ASSERT_NE(six, reports.end());
    EXPECT_EQ(six->adCpNo, "given-uuid");
    EXPECT_EQ(six->source, "NetZ");
}

TEST_F(AdsFixture, ShowWhileLoadingTipsLoadingWithoutReport) {
    AdMediationSimulator::Script s;
    auto slow = Ok();
    slow.afterFrames = 50;
    s.loads = {slow};
    SetUpManager(s);
    mgr->InitRewardedAdSdk();
    engine.Step(0.02);
    ASSERT_TRUE(mgr->IsAdLoading());
    reports.clear();
    mgr->ShowRewardedAD("1");
    EXPECT_EQ(tips, std::vector<int>{CAdvertisedManager::TIP_LOADING});
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(sim->CallsOf("ShowRewardedAd").empty());
    // A further load while one is in flight is sent again, with its report.
    mgr->LoadRewardedAd();
    // Loading in flight blocks a show but not another load call: LoadRewardedAd sends again and
    // reports 1 again.
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(Opts(), std::vector<int>{1});
}

TEST_F(AdsFixture, AHeldAdThatIsNoLongerReadyGivesReportTipAndANewLoad) {
    SetUpManager({});
    Init();
    ASSERT_TRUE(mgr->HasAdInfo());
    // The manager still holds its ad info while the SDK no longer has a ready ad, so the mismatch
    // is found during the show.
    sim->ExpireLoadedAd();
    reports.clear();
    mgr->ShowRewardedAD("5_x");
    // Report 3 goes out before the ready test, so it appears even though nothing is shown; the 1
    // comes from the replacement load.
    EXPECT_EQ(Opts(), (std::vector<int>{3, 1}));
    EXPECT_EQ(tips, std::vector<int>{CAdvertisedManager::TIP_RELOAD});
    EXPECT_EQ(Loads(), 2u);
    EXPECT_FALSE(mgr->HasAdInfo());
    EXPECT_EQ(mgr->GetRewardedUuid(), "unknown");
}

TEST_F(AdsFixture, DisplayFailureReloadsAtOnceWithoutTipOrReport) {
    AdMediationSimulator::Script s;
    AdMediationSimulator::ShowOutcome failed;
    failed.result = AdMediationSimulator::ShowOutcome::Result::Failed;
    s.shows = {failed};
    SetUpManager(s);
    Init();
    AudioListener::SetPause(true);
    mgr->ShowRewardedAD("1");
    // Drops the show's own report 3, so what remains comes from the display failure and its
    // reload.
    reports.clear();
    engine.Step(0.02);
    // The reload is sent in the frame that delivers the failure, unlike the half-second delay
    // after a hidden ad.
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(Opts(), std::vector<int>{1});
    EXPECT_TRUE(tips.empty());
    EXPECT_TRUE(AudioListener::pause());  // not touched
    // The pause flag is global and would otherwise carry over into later tests.
    AudioListener::SetPause(false);
}

TEST_F(AdsFixture, UnitIdRoleIdAndDoubleSubscription) {
    SetUpManager({});
    mgr->SetRewardedADUnitId("");
    EXPECT_EQ(mgr->GetRewardedADUnitId(), CAdvertisedManager::DefaultRewardedADUnitId);
    mgr->SetRewardedADUnitId("00112233aabbccdd");
    mgr->LoadRewardedAd();
    // Without an OnGetRoleId callback the load skips SetUserId altogether.
    EXPECT_TRUE(sim->CallsOf("SetUserId").empty());
    // This is -(2^53 + 1), which a double cannot hold; a detour through floating point would
    // change the last digit of the id sent to the SDK.
    mgr->OnGetRoleId = [] { return int64_t{-9007199254740993}; };
    mgr->LoadRewardedAd();
    auto ids = sim->CallsOf("SetUserId");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].args[0], "-9007199254740993");
    EXPECT_EQ(sim->CallsOf("LoadRewardedAd").back().args[0], "00112233aabbccdd");

    engine.Step(0.02);  // the two loads answer before the handlers exist
    mgr->InitializeRewardedAds();
    // Subscribing is not guarded: a second call adds a second set of handlers, so one displayed
    // event yields two reports with 4.
    mgr->InitializeRewardedAds();
    reports.clear();
    sim->Emit([](AdMediationSdk& sdk) { sdk.OnAdDisplayedEvent.Raise("u", AdInfo{}); });
    engine.Step(0.02);
    EXPECT_EQ(Opts(), (std::vector<int>{4, 4}));
}

TEST_F(AdsFixture, ErrorPayloadIsCompactEscapedJson) {
    SetUpManager({});
    mgr->InitializeRewardedAds();
    // Quotes and newlines must be escaped, and the byte 0xFF, which is not valid UTF-8, must
    // become U+FFFD, whose bytes are EF BF BD.
    struct Case {
        AdErrorInfo err;
        std::string payload;
    } cases[] = {
        {{AdErrorCode::NetworkTimeout, "said \"no\"\n"}, R"({"errorCode":"NetworkTimeout","errorMsg":"said \"no\"\n"})"},
        {{AdErrorCode::Unspecified, ""}, R"({"errorCode":"Unspecified","errorMsg":""})"},
        {{AdErrorCode::NoFill, "bad \xff byte"}, "{\"errorCode\":\"NoFill\",\"errorMsg\":\"bad \xEF\xBF\xBD byte\"}"},
    };
    for (auto& c : cases) {
        events.clear();
        auto err = c.err;
        sim->Emit([err](AdMediationSdk& sdk) { sdk.OnAdLoadFailedEvent.Raise("u", err); });
        engine.Step(0.02);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], "ad_error|QW|" + c.payload);
    }
}

// Runs `fn` in its first per-frame callback: work done inside a frame, as game code does it.
struct InFrame : Component {
    std::function<void()> fn;
    void Update() override {
        // The callback is emptied before it is called, so it runs in a single frame even if the
        // component lives on.
        if (auto f = std::exchange(fn, nullptr)) f();
    }
};

// The old manager's destruction is deferred to the end of the frame: it is alive and
// subscribed while the new one is created, gone after the frame, and an SDK report
// that arrives later does not reach it.
TEST_F(AdsFixture, ANewManagerReplacesTheOldOneAtTheEndOfTheFrame) {
    SetUpManager({});
    mgr->InitializeRewardedAds();
    ASSERT_EQ(sim->OnAdLoadedEvent.Count(), 1u);
    // A weak handle turns false once the object is destroyed, so it can be tested where the raw
    // pointer could not.
    Weak<CAdvertisedManager> old(mgr);
    CAdvertisedManager* second = nullptr;
    bool aliveAfterCreation = false;
    size_t subscribedAfterCreation = 0;
    auto* spawner = engine.CreateObject("spawner")->AddComponent<InFrame>();
    // The swap has to happen inside a frame; that makes the gap between creating the new manager
    // and destroying the old one observable.
    spawner->fn = [&] {
        mgr->InitRewardedAdSdk();  // its init event comes in the next frame
        second = engine.CreateObject("CAdvertisedManager")->AddComponent<CAdvertisedManager>();
        aliveAfterCreation = bool(old);
        subscribedAfterCreation = sim->OnAdLoadedEvent.Count();
    };
    engine.Step(0.02);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CAdvertisedManager::instance(), second);
    EXPECT_TRUE(aliveAfterCreation) << "the old manager was destroyed inside the new one's creation";
    // One and not two: a new manager does not subscribe on creation, so the handler counted here
    // is the old one's.
    EXPECT_EQ(subscribedAfterCreation, 1u) << "its handlers went before the end of the frame";
    EXPECT_FALSE(old) << "the old manager outlived the frame";
    EXPECT_EQ(sim->OnAdLoadedEvent.Count(), 0u);
    engine.Step(0.02);  // the init event must not reach the destroyed manager
    // The init event would normally cause a subscription and a first load; zero of both shows that
    // nobody received it.
    EXPECT_EQ(Loads(), 0u);
    EXPECT_EQ(sim->OnAdLoadedEvent.Count(), 0u);
    // The old pointer is dangling by now, and TearDown destroys the owner of whatever this points
    // to.
    mgr = second;
}

TEST_F(AdsFixture, EventsRaisedOnAnotherThreadAreHandledOnTheMainThread) {
    AdMediationSimulator::Script s;
    s.workerThread = true;
    s.loads = {Fail()};
    SetUpManager(s);
    mgr->InitializeRewardedAds();
    std::thread other([this] {
        for (int i = 0; i < 4; ++i)
            sim->Emit([](AdMediationSdk& sdk) { sdk.OnAdLoadFailedEvent.Raise("u", AdErrorInfo{}); });
    });
    other.join();
    // All four events have been raised and the thread has ended, yet nothing is recorded: handling
    // waits for the main thread's next step.
    EXPECT_TRUE(events.empty());
    engine.Step(0.02);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(mgr->GetRetryAttempt(), 4);
    // The first reload finds the count at 4, tips and clears it; the ones after it start from 0
    // and send loads again.
    StepSeconds(1.05);  // four reloads, each at the limit or after it
    ASSERT_FALSE(tipThreads.empty());
    for (auto id : tipThreads) EXPECT_EQ(id, std::this_thread::get_id());
}
