/*
 * Checks the Java bridge, the scripted SDK behind it and the queue that carries calls to the main
 * thread. A JSON script becomes an SDK object, a scope installs that object as the runtime, and
 * class opens, field reads and static calls reach it until the scope ends. The answer to a domain
 * request comes back later, as a message to the object "SDKHelper" while the engine steps. A test
 * of those answers therefore installs the scope, creates the receiver, makes the call and only
 * then steps frames.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/MainThreadQueue.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "support/TempDir.h"

using namespace plat;

namespace {
// Stands in for the object "SDKHelper": records what the SDK sends it.
class Receiver : public Component {
public:
    // Grows in step with `frames`: entry i of both belongs to the same message.
    std::vector<std::pair<std::string, std::string>> got;
    std::vector<long> frames;

protected:
    void Awake() override {
        // Each handler copies the pointer `m`, which is fine after the loop because it points at a
        // string literal.
        for (const char* m : {"OnReceiveDomainsDataSucceed", "OnReceiveDomainsDataFailed"})
            OnMessage(m, [this, m](const std::string& a) {
                got.emplace_back(m, a);
                frames.push_back(Time::frameCount());
            });
    }
};

// A script that fails to parse is recorded as a test failure and gives null. EXPECT is used
// because ASSERT returns without a value and so cannot stand in a function that returns one.
std::shared_ptr<SimulatedPlatformSdk> Sdk(const std::string& json) {
    auto r = SimulatedPlatformSdk::FromJson(json);
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : nullptr;
}
}  // namespace

TEST(JavaBridgeTest, WithoutARuntimeEveryClassOpenFails) {
    EXPECT_FALSE(JavaBridge::Available());
    auto c = JavaClass::Open("zuvSDKBridge.QELSDKConfig");
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().find("unavailable"), std::string::npos);
}

TEST(JavaBridgeTest, ScopeInstallsAndRemovesTheRuntime) {
    Engine engine;
    {
        JavaBridge::Scope scope(engine, Sdk(R"({"QWSDKType":"Google"})"));
        auto c = JavaClass::Open("zuvSDKBridge.QELSDKConfig");
        ASSERT_TRUE(c) << c.error();
        auto v = c->GetStaticString("QWSDKType");
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(v.value(), "Google");
        // An unknown class fails even with a runtime installed, so a failed open alone does not
        // mean the bridge is unavailable.
        EXPECT_FALSE(JavaClass::Open("zuvSDKBridge.Nope"));
    }
    // The inner block has ended, so this sees the state after the scope's destructor.
    EXPECT_FALSE(JavaBridge::Available());
}

TEST(SimulatedPlatformSdkTest, MalformedScriptsGiveOneClearError) {
    // `mentions` is a piece of the expected error, not all of it. Rounds are counted from 1: in
    // the script whose second entry holds only "afterFrames", the first round is accepted although
    // its list is empty, and the error names round 2.
    struct Case {
        const char* script;
        const char* mentions;
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"QWSDKType\": \"Google\"", "not valid JSON"},
        {"[1,2]", "must be a JSON object"},
        {R"({"QWSDKType": 3})", "\"QWSDKType\""},
        {R"({"QWSDKTyp": "Google"})", "unknown key \"QWSDKTyp\""},
        {R"({"GetGameDomains": {"domains": []}})", "list of rounds"},
        {R"({"GetGameDomains": [{"domains": "a.com"}]})", "round 1: \"domains\" must be a list"},
        {R"({"GetGameDomains": [{"domains": []}, {"afterFrames": 2}]})", "round 2: give exactly one"},
        {R"({"GetGameDomains": [{"fail": "x", "domains": []}]})", "exactly one"},
        {R"({"GetGameDomains": [{"fail": "x", "afterFrames": -1}]})", "\"afterFrames\""},
        {R"({"GetGameDomains": [{"fail": "x", "afterFrames": 1.5}]})", "\"afterFrames\""},
        {R"({"GetSDKRegionLanguage": ["ar"]})", "\"GetSDKRegionLanguage\""},
        {R"({"missingClasses": "zuvSDKBridge.QELSDKConfig"})", "\"missingClasses\""},
    };
    for (auto& c : cases) {
        auto r = SimulatedPlatformSdk::FromJson(c.script, "script.json");
        ASSERT_FALSE(r) << c.script;
        EXPECT_NE(r.error().find(c.mentions), std::string::npos) << c.script << " -> " << r.error();
        // Searching backwards from position 0 can match only at the very start, so this demands
        // the script's name as a prefix.
        EXPECT_EQ(r.error().rfind("script.json: ", 0), 0u) << r.error();
        EXPECT_NE(r.error().find("README.md"), std::string::npos);
    }
}

TEST(SimulatedPlatformSdkTest, FieldAndClassReads) {
    Engine engine;
    // `opens` and `reads` are separate because a field can fail on a class that opens: a null
    // field still reads, a field left out of the script does not. `value` is compared only when
    // the read succeeds.
    struct Case {
        const char* script;
        bool opens;
        bool reads;
        const char* value;
    } cases[] = {
        {R"({"QWSDKType":"IOS"})", true, true, "IOS"},
        {R"({"QWSDKType":null})", true, true, ""},
        {R"({})", true, false, ""},
        {R"({"QWSDKType":"Google","missingClasses":["zuvSDKBridge.QELSDKConfig"]})", false, false, ""},
    };
    for (auto& c : cases) {
        // Lives for one pass of the loop, so each script's runtime is gone before the next is
        // installed.
        JavaBridge::Scope scope(engine, Sdk(c.script));
        auto cls = JavaClass::Open(SimulatedPlatformSdk::ConfigClass);
        EXPECT_EQ(cls.ok(), c.opens) << c.script;
        if (!cls) continue;
        auto v = cls->GetStaticString("QWSDKType");
        EXPECT_EQ(v.ok(), c.reads) << c.script;
        if (v) {
            EXPECT_EQ(v.value(), c.value);
        }
    }
}

TEST(SimulatedPlatformSdkTest, DomainRoundsAnswerAfterTheirFramesOnTheMainThreadAndTheLastRepeats) {
    Engine engine;
    auto sdk = Sdk(R"({"QWSDKType":"Google","GetGameDomains":[
        {"fail":"sdk busy","afterFrames":2},
        {"raw":"not json"},
        {"domains":["a.example","b.example"],"afterFrames":3}]})");
    JavaBridge::Scope scope(engine, sdk);
    // The answers are addressed by object name, so another name here would leave `got` empty.
    auto* rx = engine.CreateObject("SDKHelper")->AddComponent<Receiver>();
    auto logic = JavaClass::Open(SimulatedPlatformSdk::LogicClass);
    ASSERT_TRUE(logic);

    // Taken before the call, since the delay counts from there: with "afterFrames" 2 the first
    // step delivers nothing and the second delivers in frame `called` + 2.
    long called = engine.frameCount;
    ASSERT_TRUE(logic->CallStatic("GetGameDomains"));
    engine.Step(0.03);
    EXPECT_TRUE(rx->got.empty());
    engine.Step(0.03);
    ASSERT_EQ(rx->got.size(), 1u);
    EXPECT_EQ(rx->got[0], std::make_pair(std::string("OnReceiveDomainsDataFailed"), std::string("sdk busy")));
    EXPECT_EQ(rx->frames[0], called + 2);

    // The second round gives no "afterFrames" and answers in the next frame. Its "raw" text
    // arrives unchanged, although it is no JSON.
    ASSERT_TRUE(logic->CallStatic("GetGameDomains"));
    engine.Step(0.03);
    ASSERT_EQ(rx->got.size(), 2u);
    EXPECT_EQ(rx->got[1].second, "not json");

    for (int round = 0; round < 2; ++round) {  // the third round, then the same again
        ASSERT_TRUE(logic->CallStatic("GetGameDomains"));
        // Three steps match the round's "afterFrames" of 3. The total is then 3 after the first
        // pass and 4 after the second, which has no round of its own and gets the last one again.
        engine.StepFrames(3, 0.03);
        ASSERT_EQ(rx->got.size(), 3u + round);
        EXPECT_EQ(rx->got.back().first, "OnReceiveDomainsDataSucceed");
        EXPECT_EQ(rx->got.back().second, R"(["a.example","b.example"])");
    }
    // One failure, one raw answer and two lists make four calls, and each has been answered by
    // now.
    EXPECT_EQ(sdk->CallsOf("GetGameDomains").size(), 4u);
    EXPECT_EQ(sdk->PendingAnswers(), 0u);
}

// A script that says nothing about domains still produces an answer one frame later, so a caller
// waiting for either message is released.
TEST(SimulatedPlatformSdkTest, WithoutScriptedDomainsTheRequestFailsRatherThanHanging) {
    Engine engine;
    JavaBridge::Scope scope(engine, Sdk(R"({"QWSDKType":"Google"})"));
    auto* rx = engine.CreateObject("SDKHelper")->AddComponent<Receiver>();
    ASSERT_TRUE(JavaClass::Open(SimulatedPlatformSdk::LogicClass)->CallStatic("GetGameDomains"));
    engine.Step(0.03);
    ASSERT_EQ(rx->got.size(), 1u);
    EXPECT_EQ(rx->got[0].first, "OnReceiveDomainsDataFailed");
}

TEST(SimulatedPlatformSdkTest, RecordsEveryCallAndChecksArguments) {
    Engine engine;
    auto sdk = Sdk(R"({"QWSDKType":"Google","GetSDKRegionLanguage":"ar"})");
    JavaBridge::Scope scope(engine, sdk);
    auto logic = JavaClass::Open(SimulatedPlatformSdk::LogicClass);
    ASSERT_TRUE(logic);
    auto lang = logic->CallStaticString("GetSDKRegionLanguage");
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang.value(), "ar");
    EXPECT_TRUE(logic->CallStatic("SetLanguage", {"ar"}));
    EXPECT_TRUE(logic->CallStatic("UpdateGameBegin"));
    EXPECT_TRUE(logic->CallStatic("UpdateGameE", {"1532"}));
    EXPECT_TRUE(logic->CallStatic("ShowNetCheckView", {"0", "0"}));

    // Each row breaks one rule: too few arguments, too many, or a method the class does not have.
    // The error must state the expected count or the missing name.
    struct Bad {
        const char* method;
        std::vector<std::string> args;
        const char* mentions;
    } bad[] = {
        {"SetLanguage", {}, "takes 1"},
        {"ShowNetCheckView", {"0"}, "takes 2"},
        {"UpdateGameBegin", {"x"}, "takes 0"},
        {"Launch", {}, "no static method Launch"},
    };
    for (auto& b : bad) {
        auto r = logic->CallStatic(b.method, b.args);
        ASSERT_FALSE(r) << b.method;
        EXPECT_NE(r.error().find(b.mentions), std::string::npos) << r.error();
    }
    auto set = sdk->CallsOf("SetLanguage");
    // The refused call without arguments is recorded too, after the good one, so entry 0 is the
    // call with "ar".
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].args, std::vector<std::string>{"ar"});
    EXPECT_EQ(sdk->CallsOf("UpdateGameE")[0].args, std::vector<std::string>{"1532"});
    std::string t = sdk->Transcript();
    // A transcript line holds the full class name, the method and the quoted arguments, and ends
    // with a newline.
    EXPECT_NE(t.find("zuvSDKBridge.ZuvGameSDKBridgeLogic.SetLanguage(\"ar\")\n"), std::string::npos) << t;
    EXPECT_NE(t.find("ShowNetCheckView(\"0\", \"0\")"), std::string::npos) << t;
}

TEST(MainThreadQueueTest, CallsPostedFromOtherThreadsRunInTheNextPumpOnTheMainThread) {
    Engine engine;
    MainThreadQueue queue(engine);
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                queue.Post([&, t, i] {
                    // The value encodes poster and position: 207 is call 7 of poster 2. With 25
                    // calls each, `v / 100` gives the poster back. The vectors have no lock, which
                    // relies on the queue running these calls on one thread.
                    order.push_back(t * 100 + i);
                    ranOn.push_back(std::this_thread::get_id());
                });
        });
    // Joining first means all 4 * 25 = 100 calls are queued before the step, so a single pump must
    // run them all.
    for (auto& p : posters) p.join();
    EXPECT_TRUE(order.empty());  // nothing runs outside a frame
    engine.Step(0.03);
    ASSERT_EQ(order.size(), 100u);
    for (auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
    // Each poster's calls keep their order.
    for (int t = 0; t < 4; ++t) {
        // Starts below 0, the first value of poster 0. Order is checked within one poster only, as
        // the threads may interleave in any way.
        int last = -1;
        for (int v : order)
            if (v / 100 == t) {
                EXPECT_GT(v, last);
                last = v;
            }
    }
}

TEST(SimulatedPlatformSdkTest, HostInstallFromFileLogsOneErrorForABadFileAndStaysUnavailable) {
    Engine engine;
    qeltest::TempDir tmp;
    const auto dir = tmp.path();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. The key "domain" is the deliberate mistake.
    std::ofstream(dir / "bad.json") << R"({"QWSDKType": "Google", "GetGameDomains": [{"domain": ["a"]}]})";
    std::ofstream(dir / "good.json") << R"({"QWSDKType": "HM"})";
    {
        LogCapture log;
        auto scope = SimulatedPlatformSdk::InstallFromFile(engine, dir / "bad.json");
        EXPECT_EQ(scope, nullptr);
        // Collected before the missing file is tried below, so the count covers the bad file
        // alone.
        auto errors = log.Messages(LogType::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("bad.json"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("unknown key \"domain\""), std::string::npos) << errors[0];
        EXPECT_FALSE(JavaBridge::Available());
        EXPECT_EQ(SimulatedPlatformSdk::InstallFromFile(engine, dir / "missing.json"), nullptr);
        EXPECT_FALSE(JavaBridge::Available());
    }
    std::shared_ptr<SimulatedPlatformSdk> sdk;
    // The last argument is optional and hands out the installed SDK, so that its recorded calls
    // can be read.
    auto scope = SimulatedPlatformSdk::InstallFromFile(engine, dir / "good.json", &sdk);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(JavaClass::Open(SimulatedPlatformSdk::ConfigClass)->GetStaticString("QWSDKType").value(), "HM");
    // Opening the class and reading the field leave one recorded call between them.
    EXPECT_EQ(sdk->Calls().size(), 1u);
    scope.reset();
}
