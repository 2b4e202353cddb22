/*
 * Runs the version check against local HTTP servers and a scripted platform SDK to follow how the
 * manager moves from one CDN domain to the next. One routine asks the SDK for domains, up to three
 * times with growing pauses. The other requests the document from the first built-in domain and,
 * if that fails, waits for the SDK round and tries the merged polling list. Both work on the round
 * state and domain lists held in the manager. On mobile the domain to use next time is saved once
 * both the document and the SDK's answer are there.
 */
#include <chrono>
#include <thread>

#include "platform/bridge/JavaBridge.h"
#include "platform/bridge/SimulatedPlatformSdk.h"
#include "platform/net/WebRequest.h"
#include "support/TestCdn.h"
#include "VersionFixture.h"

using Launcher::CheckErrorType;
using State = Launcher::GameVerMgr::ReqGameDomainsState;
using plat::LogType;

namespace {

// Config puts this path into urlServer and Cdn serves the document under it, so both have to use
// the same constant.
constexpr const char* CfgPath = "/cfg/server-cfg-qel.json";
// The range holds the 1.5 that Config sets as app version. The placeholder in patch lets a test
// see which domain was filled in.
const std::string Doc =
    R"({"android":[{"appRange":"1.0-2.0","download":"dl","patch":"http://{cdnDomain}/patch","resVer":"5.0.1",)"
    R"("serverList":"sl","sdk":"s","noticeUrl":"n"}]})";

std::string DomainOf(const std::string& baseUrl) { return baseUrl.substr(baseUrl.find("//") + 2); }
std::string Refusing(const char* host) { return DomainOf(qeltest::RefusingUrl(host)); }

// The SDK helper on its object, answering through the scripted platform SDK over the bridge.
class SdkDomainsTest : public vertest::VersionTest {
protected:
    void SetUp() override {
        VersionTest::SetUp();
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        plat::WebRequests::SetTimeoutScale(1);
        // SDK answers are delivered by object name, so the helper has to sit on an object of
        // exactly this name.
        engine->CreateObject(qel::SDKHelper::ObjectName)->AddComponent<qel::SDKHelper>();
        SetSdk(qel::TargetSDKType::Google);
    }
    void TearDown() override {
        // The bridge scope was built on the engine, so it is released while the base fixture is
        // still up.
        scope.reset();
        // The scale is static, and a test that shortened the time-outs would otherwise pass its
        // setting on to the next one.
        plat::WebRequests::SetTimeoutScale(1);
        VersionTest::TearDown();
    }
    // Takes the answers in the order of the requests: "fail" carries an error text, "domains" a
    // list, and "afterFrames" delays the answer. A script that can't be read ends only this
    // helper, because ASSERT returns from the function it stands in.
    void Script(const plat::Json& rounds) {
        plat::Json script = {{"QWSDKType", "Google"}, {"GetGameDomains", rounds}};
        auto s = plat::SimulatedPlatformSdk::FromJson(script.dump());
        ASSERT_TRUE(s.ok()) << s.error();
        sdk = s.value();
        scope = std::make_unique<plat::JavaBridge::Scope>(*engine, sdk);
    }
    // The domains given here are the built-in ones. The first of them gets the first request and
    // also closes the polling list.
    void Config(const std::vector<std::string>& domains) {
        plat::Json cfg = {{"urlServer", std::string("http://{cdnDomain}") + CfgPath}, {"appVer", "1.5"}};
        cfg["cdnDomains"] = domains;
        Mgr().ReadAppConfigText(cfg.dump());
    }
    std::unique_ptr<qeltest::TestCdn> Cdn(const std::string& host) {
        auto cdn = std::make_unique<qeltest::TestCdn>(host);
        // EXPECT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(cdn->Start()) << cdn->LastError();
        cdn->SetFile(CfgPath, Doc);
        return cdn;
    }
    // What the start-up sequence does: the SDK round beside the check.
    plat::RoutineHandle StartBoth() {
        // Starting a routine runs it up to its first wait, so the SDK request is already under way
        // when the check begins.
        host->StartRoutine(Mgr().RequestGameDomainsFromSDK(true));
        return host->StartRoutine(Mgr().CheckVer());
    }
    std::vector<std::string> FailedUrls() const {
        std::vector<std::string> out;
        for (auto& m : log.Messages(LogType::Error))
            if (m.rfind("请求失败, url:http://", 0) == 0) {
                auto rest = m.substr(std::string("请求失败, url:http://").size());
                out.push_back(rest.substr(0, rest.find('/')));
            }
        return out;
    }

    std::shared_ptr<plat::SimulatedPlatformSdk> sdk;
    std::unique_ptr<plat::JavaBridge::Scope> scope;
};

// The built-in domain fails first. The SDK's three domains follow in their own order: one refuses,
// one never answers, the third delivers. The built-in one also ends the polling list but isn't
// reached a second time, so three failures are expected and not four.
TEST_F(SdkDomainsTest, FailsOverThroughRefusedAndTimedOutDomainsToTheOneThatAnswers) {
    std::string builtIn = Refusing("127.0.0.2");
    std::string refused = Refusing("127.0.0.3");
    qeltest::TestCdn silent("127.0.0.4");
    ASSERT_TRUE(silent.Start());
    qeltest::Fault never;
    never.neverAnswer = true;
    silent.SetDefaultFault(never);
    auto good = Cdn("127.0.0.5");
    std::string timedOut = DomainOf(silent.BaseUrl()), answers = DomainOf(good->BaseUrl());

    plat::WebRequests::SetTimeoutScale(0.02);  // the 10-second time-out becomes 0.2 s of real time
    // The answer comes some frames late, so the check starts without a list and has to wait for
    // it.
    Script({{{"domains", {refused, timedOut, answers}}, {"afterFrames", 3}}});
    Config({builtIn});
    auto h = StartBoth();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));

    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().PatchResVer(), "5.0.1");
    EXPECT_EQ(FailedUrls(), (std::vector<std::string>{builtIn, refused, timedOut}));
    auto errors = log.Messages(LogType::Error);
    // Index 2 is the domain that never answered: running out of time is reported as
    // ConnectionError.
    EXPECT_NE(errors[2].find("result:ConnectionError"), std::string::npos) << errors[2];
    EXPECT_EQ(Mgr().GetPollingDomains(), (std::vector<std::string>{refused, timedOut, answers, builtIn}));
    EXPECT_EQ(Mgr().GetCurCdnDomainName(), answers);
    EXPECT_EQ(Mgr().GetPatchUrl(), "http://" + answers + "/patch");
    EXPECT_EQ(plat::Settings::GetString("ZevCdnDomain"), answers);  // mobile with an SDK: saved
    EXPECT_EQ(sdk->CallsOf("GetGameDomains").size(), 1u);
    EXPECT_TRUE(boxes.empty());
}

// Both servers are up but answer with status 500, which counts as a failure just like a refused
// connection.
TEST_F(SdkDomainsTest, AfterAFailedPassTheRetryBoxStartsAgainFromTheFirstDomain) {
    auto a = Cdn("127.0.0.2"), b = Cdn("127.0.0.3");
    qeltest::Fault down;
    down.status = 500;
    a->SetDefaultFault(down);
    b->SetDefaultFault(down);
    Script({{{"domains", {DomainOf(a->BaseUrl())}}}});
    Config({DomainOf(b->BaseUrl())});
    auto h = StartBoth();
    ASSERT_TRUE(StepUntil([&] { return !boxes.empty(); }));
    // first request (built-in), then the pass: a, b
    EXPECT_EQ(FailedUrls(), (std::vector<std::string>{DomainOf(b->BaseUrl()), DomainOf(a->BaseUrl()),
                                                      DomainOf(b->BaseUrl())}));
    EXPECT_EQ(boxes[0].key, "NetworkRetry");
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::NoNetwork);

    // Only this server recovers. The other one stays down, so a success after the retry must come
    // from the first domain of the list.
    a->ClearFaults();
    a->SetDefaultFault({});
    // The check was waiting on the box: confirm lets the same routine go on, and its handle
    // finishes without a new start.
    boxes[0].confirm();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().GetCurCdnDomainName(), DomainOf(a->BaseUrl()));
    EXPECT_EQ(plat::Settings::GetString("ZevCdnDomain"), DomainOf(a->BaseUrl()));
}

TEST_F(SdkDomainsTest, ThreeFailuresEndTheRoundAndTheCheckWithNoNetwork) {
    std::string builtIn = Refusing("127.0.0.2");
    Script({{{"fail", "offline"}}, {{"fail", "offline"}}, {{"fail", "offline"}}});
    Config({builtIn});
    std::vector<double> asked;
    auto h = StartBoth();
    // Kept outside the lambda, which runs on every step, so that each request gets its time noted
    // once.
    size_t seen = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            auto calls = sdk->CallsOf("GetGameDomains");
            for (; seen < calls.size(); ++seen) asked.push_back(engine->time);
            return h.IsDone();
        },
        0.05));
    ASSERT_EQ(asked.size(), 3u);
    // A pause of 2 s after the first failure and 4 s after the second (answers take one frame).
    EXPECT_NEAR(asked[1] - asked[0], 2.0 + 0.05, 0.051);
    // With steps of 0.05 s the expected gap is 4.05 s, and the tolerance allows one step either
    // way: 3.999 to 4.101.
    EXPECT_NEAR(asked[2] - asked[1], 4.0 + 0.05, 0.051);
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::NoNetwork);
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::None);  // the check reset the round
    EXPECT_EQ(Mgr().GetTimesReqGameDomainsSDK(), 0);
    EXPECT_TRUE(Mgr().GetPollingDomains().empty());
    EXPECT_EQ(FailedUrls().size(), 1u);
    // NoNetwork comes in two forms. After a failed pass over the polling list a retry box opens
    // and the check waits; here the SDK round failed, no list was built, and the check simply
    // ends.
    EXPECT_TRUE(boxes.empty());
}

// The first three answers serve the first round and the fourth the new one. The counter keeps its
// 3 after the success and goes back to 1 only when the next round sends its request.
TEST_F(SdkDomainsTest, FailFailSucceedMakesThreeRequestsAndCountsFromOneOnANewRound) {
    Script({{{"fail", "x"}}, {{"fail", "x"}}, {{"domains", {"a.example"}}}, {{"fail", "x"}}});
    auto h = host->StartRoutine(Mgr().RequestGameDomainsFromSDK(true));
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }, 0.1));
    EXPECT_EQ(sdk->CallsOf("GetGameDomains").size(), 3u);
    EXPECT_EQ(Mgr().GetTimesReqGameDomainsSDK(), 3);
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::RespSuccess);
    EXPECT_EQ(Mgr().GetGameDomainsSDK(), std::vector<std::string>{"a.example"});

    auto again = host->StartRoutine(Mgr().RequestGameDomainsFromSDK(true));
    EXPECT_EQ(Mgr().GetTimesReqGameDomainsSDK(), 1);
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::Request);
    engine->Step(0.1);  // the failure answer arrives in the next frame
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::RespFail);
    // Ends the round in its pause after the failure, before it asks again.
    again.Stop();
}

// The round is over before the check starts. The check still tries the built-in domain once, then
// finds the failed round and stops without waiting. It clears the state, the counter and both
// lists, so nothing of this round reaches a later check.
TEST_F(SdkDomainsTest, RoundFailedBeforeTheFirstFailureEndsAtOnceWithoutPolling) {
    Script({{{"fail", "x"}}});
    auto round = host->StartRoutine(Mgr().RequestGameDomainsFromSDK(true));
    ASSERT_TRUE(StepUntil([&] { return round.IsDone(); }, 0.5));
    ASSERT_EQ(Mgr().GetReqGameDomainsState(), State::RoundFail);
    Config({Refusing("127.0.0.2")});
    auto h = host->StartRoutine(Mgr().CheckVer());
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::NoNetwork);
    EXPECT_EQ(FailedUrls().size(), 1u);
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::None);
    EXPECT_EQ(Mgr().GetTimesReqGameDomainsSDK(), 0);
    EXPECT_TRUE(Mgr().GetGameDomainsSDK().empty());
    EXPECT_TRUE(Mgr().GetPollingDomains().empty());
}

// The first built-in domain is taken out of the SDK list once, at its first place, and appended.
// {B, A, B} with built-in B becomes {A, B} and then {A, B, B}, so other duplicates stay. Further
// built-in domains are not used: {A, B} with {C, D} gives {A, B, C}.
TEST_F(SdkDomainsTest, PollingListPutsTheFirstBuiltInDomainLast) {
    std::string A = Refusing("127.0.0.2"), B = Refusing("127.0.0.3"), C = Refusing("127.0.0.4"),
                D = Refusing("127.0.0.5");
    struct Case {
        std::vector<std::string> sdkList, builtIn, polling;
    } cases[] = {
        {{A, B}, {B, C}, {A, B}},
        {{A, B}, {C, D}, {A, B, C}},
        {{B, A, B}, {B}, {A, B, B}},
        {{}, {C, D}, {C}},
    };
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        Config(c.builtIn);
        // Hands the answer straight to the manager, so the list is there before the check starts
        // and no script is needed.
        Mgr().OnSDKRespGameDomainsSuccess(plat::Json(c.sdkList).dump());
        auto h = host->StartRoutine(Mgr().CheckVer());
        ASSERT_TRUE(StepUntil([&] { return !Mgr().GetPollingDomains().empty(); }));
        EXPECT_EQ(Mgr().GetPollingDomains(), c.polling);
        EXPECT_EQ(Mgr().GetCurCdnDomainName(), c.polling.front());
        // The domains refuse, so the check would run on; it is stopped before the next row resets
        // the manager.
        h.Stop();
    }
}

// Entries that are empty, not text or not plain hosts are dropped from the list. The domain that
// served the document is saved if the list holds it or is empty; otherwise the list's first is
// saved, so ["a","",5,"b"] saves "a". An empty answer saves nothing, although it still counts as a
// success.
TEST_F(SdkDomainsTest, AnswersFillTheListAndSaveOnceTheRequestHasSucceeded) {
    auto cdn = Cdn("127.0.0.2");
    std::string answered = DomainOf(cdn->BaseUrl());
    struct Case {
        std::string answer;
        std::vector<std::string> list;
        std::string saved;  // empty: nothing saved
    } cases[] = {
        {R"(["a","",5,"b"])", {"a", "b"}, "a"},  // the answering domain is not in the list: its first
        {"[]", {}, answered},
        {"", {}, ""},                            // no save attempt
        {"not json", {}, answered},
        {R"({"a":"b"})", {}, answered},
        {R"(["http://a/x","b/c","c.example:80"])", {"c.example:80"}, "c.example:80"},  // not host names: skipped
        {"[\"x\",\"" + answered + "\"]", {"x", answered}, answered},
    };
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        // Settings outlive the manager's reset, and a domain saved by the previous row would make
        // the HasKey check below fail.
        plat::Settings::DeleteKey("ZevCdnDomain");
        Config({answered});
        // The request succeeds before the SDK has answered: nothing is saved yet.
        auto h = host->StartRoutine(Mgr().CheckVer());
        ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
        ASSERT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
        EXPECT_FALSE(plat::Settings::HasKey("ZevCdnDomain")) << c.answer;
        engine->SendMessage(qel::SDKHelper::ObjectName, "OnReceiveDomainsDataSucceed", c.answer);
        EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::RespSuccess) << c.answer;
        EXPECT_EQ(Mgr().GetGameDomainsSDK(), c.list) << c.answer;
        EXPECT_EQ(plat::Settings::GetString("ZevCdnDomain"), c.saved) << c.answer;
    }
    // A failure answer sets the state whatever it was.
    engine->SendMessage(qel::SDKHelper::ObjectName, "OnReceiveDomainsDataFailed", "");
    EXPECT_EQ(Mgr().GetReqGameDomainsState(), State::RespFail);
}

TEST_F(SdkDomainsTest, DesktopNeitherReadsNorWritesTheSavedDomain) {
    plat::Application::SetPlatform(plat::RuntimePlatform::WindowsPlayer);
    auto cdn = Cdn("127.0.0.2");
    std::string windowsDoc = Doc;
    // The search finds the document's platform key, since "android" occurs there first; 7 is the
    // length of the word replaced. Without this the document would have no entry for Windows.
    windowsDoc.replace(windowsDoc.find("android"), 7, "Windows");
    cdn->SetFile(CfgPath, windowsDoc);
    std::string saved = Refusing("127.0.0.3");
    plat::Settings::SetString("ZevCdnDomain", saved);
    Script({{{"domains", {"z.example"}}}});
    Config({DomainOf(cdn->BaseUrl())});
    auto h = StartBoth();
    // Waits for the SDK's answer too. Saving needs both the document and the answer, so checking
    // the setting earlier would prove nothing.
    ASSERT_TRUE(StepUntil([&] { return h.IsDone() && Mgr().GetReqGameDomainsState() == State::RespSuccess; }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(plat::Settings::GetString("ZevCdnDomain"), saved);
    // One request in all, and no failure before it: the saved domain, which refuses connections,
    // was not tried.
    EXPECT_EQ(cdn->TotalRequests(), 1);
}

}  // namespace
