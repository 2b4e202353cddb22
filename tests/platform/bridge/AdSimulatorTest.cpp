/*
 * Drives the ad simulator from scripts and checks the events it raises, the threads involved and
 * the state of loaded ads. A script says how loads and shows turn out; calls on the simulator only
 * start the work, and the results arrive while the engine steps through frames. In worker mode an
 * event first passes through another thread, so a test has to step, wait for the worker and step
 * again before it looks at results. Subscribers are identified by the address of a key variable,
 * which must outlive its subscriptions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/bridge/AdMediationSimulator.h"
#include "platform/engine/Engine.h"

using namespace plat;

TEST(AdSimulatorTest, MalformedScriptsGiveOneClearError) {
    Engine engine;
    // Outcomes are counted from 1 in messages: in the script with an empty first load and a bad
    // revenue in the next, the error speaks of outcome 2.
    struct Case {
        const char* script;
        const char* mentions;
    } cases[] = {
        {"{", "not valid JSON"},
        {"3", "must be a JSON object"},
        {R"({"thread":"other"})", "\"thread\""},
        {R"({"loads":[{"fail":"Nope"}]})", "outcome 1: \"fail\" must name an error code"},
        {R"({"loads":[{}, {"revenue":"1"}]})", "outcome 2: \"revenue\""},
        {R"({"shows":[{"result":"maybe"}]})", "\"result\""},
        {R"({"shows":[{"afterFrames":-2}]})", "\"afterFrames\""},
        {R"({"load":[]})", "unknown key \"load\""},
    };
    for (auto& c : cases) {
        auto r = AdMediationSimulator::FromJson(engine, c.script, "ads.json");
        ASSERT_FALSE(r) << c.script;
        EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
    }
}

TEST(AdSimulatorTest, EventsLearntOnAWorkerThreadReachSubscribersOnTheMainThread) {
    Engine engine;
    auto sim = AdMediationSimulator::FromJson(engine, R"({"thread":"worker","loads":[{"network":"Net1","revenue":0.5}],
        "shows":[{"result":"rewarded"}]})");
    ASSERT_TRUE(sim) << sim.error();
    auto& sdk = *sim.value();
    std::vector<std::string> seen;
    std::vector<std::thread::id> handledOn;
    int key = 0;
    // Records the thread beside the event, so that order and delivery thread can both be checked
    // once the run is over.
    auto note = [&](const std::string& what) {
        seen.push_back(what);
        handledOn.push_back(std::this_thread::get_id());
    };
    sdk.OnSdkInitializedEvent.Subscribe(&key, [&](const AdSdkConfiguration&) { note("init"); });
    sdk.OnAdLoadedEvent.Subscribe(&key, [&](const std::string&, const AdInfo& i) { note("loaded " + i.networkName); });
    sdk.OnAdDisplayedEvent.Subscribe(&key, [&](const std::string&, const AdInfo&) { note("displayed"); });
    // std::to_string(0.5) gives "0.500000", and its first four characters are "0.50". With the
    // placement passed to ShowRewardedAd, the note reads "revenue 0.50 12".
    sdk.OnAdRevenuePaidEvent.Subscribe(&key, [&](const std::string&, const AdInfo& i) {
        note("revenue " + std::to_string(i.revenue).substr(0, 4) + " " + i.placement);
    });
    sdk.OnAdReceivedRewardEvent.Subscribe(&key, [&](const std::string&, const AdReward&, const AdInfo&) { note("reward"); });
    sdk.OnAdHiddenEvent.Subscribe(&key, [&](const std::string&, const AdInfo&) { note("hidden"); });

    // A frame hands due events to the worker; the next frame delivers what it queued.
    auto frame = [&] {
        engine.Step(0.03);
        sdk.WaitForWorker();
        engine.Step(0.03);
    };
    sdk.InitializeSdk();
    frame();
    ASSERT_EQ(seen.size(), 1u);
    sdk.LoadRewardedAd("unit");
    frame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(sdk.IsRewardedAdReady("unit"));
    EXPECT_FALSE(sdk.IsRewardedAdReady("other"));
    sdk.ShowRewardedAd("unit", "12", "12_shop");
    EXPECT_FALSE(sdk.IsRewardedAdReady("unit"));  // a shown ad is used up
    frame();
    // The two earlier events plus four from a single show: displayed, revenue, reward and hidden.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen, (std::vector<std::string>{"init", "loaded Net1", "displayed", "revenue 0.50 12", "reward", "hidden"}));
    for (auto id : handledOn) EXPECT_EQ(id, std::this_thread::get_id());
    // The opposite check to the one above: the events are raised away from the main thread, so
    // handling them there proves that they were handed over.
    for (auto id : sdk.RaisingThreads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(sdk.CallsOf("ShowRewardedAd")[0].args, (std::vector<std::string>{"unit", "12", "12_shop"}));
}

TEST(AdSimulatorTest, SubscriptionsCountPerKeyAndUnsubscribeRemovesOne) {
    AdEvent<int> ev;
    int a = 0, b = 0, calls = 0;
    ev.Subscribe(&a, [&](const int&) { ++calls; });
    ev.Subscribe(&a, [&](const int&) { ++calls; });
    ev.Subscribe(&b, [&](const int&) { calls += 100; });
    ev.Raise(1);
    // Two subscriptions under a add 1 each and b adds 100, so 102 shows that a second subscription
    // with the same key does not replace the first.
    EXPECT_EQ(calls, 102);
    ev.Unsubscribe(&a);
    ev.Unsubscribe(&a);
    ev.Unsubscribe(&a);  // nothing left of a: does nothing
    calls = 0;
    ev.Raise(1);
    EXPECT_EQ(calls, 100);
}

TEST(AdSimulatorTest, ALoadedAdExpiresAndAShowWithoutAnAdFailsToDisplay) {
    Engine engine;
    AdMediationSimulator::Script script;
    AdMediationSimulator::LoadOutcome load;
    // The ad is ready after the frame that reports the load and is gone three frames later, which
    // is what StepFrames(3, 0.03) passes through.
    load.expireAfterFrames = 3;
    script.loads.push_back(load);
    AdMediationSimulator sim(engine, script);
    int loaded = 0;
    std::vector<std::string> failed;
    int key = 0;
    sim.OnAdLoadedEvent.Subscribe(&key, [&](const std::string&, const AdInfo&) { ++loaded; });
    sim.OnAdDisplayFailedEvent.Subscribe(&key, [&](const std::string&, const AdErrorInfo& e, const AdInfo&) {
        failed.push_back(AdErrorCodeName(e.code));
    });
    sim.LoadRewardedAd("u");
    engine.Step(0.03);
    ASSERT_EQ(loaded, 1);
    EXPECT_TRUE(sim.IsRewardedAdReady("u"));
    engine.StepFrames(3, 0.03);
    EXPECT_FALSE(sim.IsRewardedAdReady("u"));
    // Showing without a ready ad does not fail at the call. The AdNotReady error arrives as an
    // event in the next frame.
    sim.ShowRewardedAd("u", "1", "1");
    engine.Step(0.03);
    EXPECT_EQ(failed, std::vector<std::string>{"AdNotReady"});
}
