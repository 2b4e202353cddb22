#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/net/WebRequest.h"
#include "support/TestCdn.h"
#include "VersionFixture.h"

using Launcher::CheckErrorType;
using plat::LogType;

namespace {

constexpr const char* CfgPath = "/cfg/server-cfg-qel.json";

std::string Doc(const std::string& resVer) {
    return R"({"Android":[{"appRange":"1.0-2.0","download":"dl","patch":"http://{cdnDomain}/patch","resVer":")" + resVer +
           R"(","serverList":"sl","sdk":"s","noticeUrl":"n"}],"Unknown Platform":[{"appRange":"1.0-2.0","download":"dl","patch":"http://{cdnDomain}/patch","resVer":")" +
           resVer + R"(","serverList":"sl","sdk":"s","noticeUrl":"n"}]})";
}

// "host:port" of a base URL.
std::string DomainOf(const std::string& baseUrl) { return baseUrl.substr(baseUrl.find("//") + 2); }

class CheckVerTest : public vertest::VersionTest {
protected:
    void SetUp() override {
        VersionTest::SetUp();
        plat::WebRequests::SetTimeoutScale(1);
    }
    void TearDown() override {
        plat::WebRequests::SetTimeoutScale(1);
        VersionTest::TearDown();
    }
    std::unique_ptr<qeltest::TestCdn> Cdn(const std::string& host, const std::string& body) {
        auto cdn = std::make_unique<qeltest::TestCdn>(host);
        EXPECT_TRUE(cdn->Start()) << cdn->LastError();
        cdn->SetFile(CfgPath, body);
        return cdn;
    }
    void Config(const std::vector<std::string>& domains, const std::string& appVer = "1.5") {
        plat::Json cfg = {{"urlServer", std::string("http://{cdnDomain}") + CfgPath}, {"appVer", appVer}};
        cfg["cdnDomains"] = domains;
        Mgr().ReadAppConfigText(cfg.dump());
    }
    plat::RoutineHandle Start() { return host->StartRoutine(Mgr().CheckVer()); }
    std::vector<std::string> RequestErrors() const {
        std::vector<std::string> out;
        for (auto& m : log.Messages(LogType::Error))
            if (m.rfind("请求失败, url:", 0) == 0) out.push_back(m);
        return out;
    }
};

TEST_F(CheckVerTest, AnswersFromTheFirstBuiltInDomainWithTicksAndNoSave) {
    auto cdn = Cdn("127.0.0.2", Doc("3.4.5"));
    Config({DomainOf(cdn->BaseUrl()), "other.invalid"});
    using namespace std::chrono;
    int64_t before = (duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100) +
                     621355968000000000LL - 14LL * 3600 * 10000000;
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().PatchResVer(), "3.4.5");
    EXPECT_EQ(Mgr().GetCurCdnDomainName(), DomainOf(cdn->BaseUrl()));
    EXPECT_EQ(Mgr().GetPatchUrl(), "http://" + DomainOf(cdn->BaseUrl()) + "/patch");
    auto reqs = cdn->RequestLog();
    ASSERT_EQ(reqs.size(), 1u);
    ASSERT_EQ(reqs[0].rfind(std::string(CfgPath) + "?t=", 0), 0u) << reqs[0];
    int64_t ticks = std::stoll(reqs[0].substr(std::string(CfgPath).size() + 3));
    EXPECT_GT(ticks, before);  // ticks since the year 1, local time (within any zone offset)
    EXPECT_LT(ticks, before + 30LL * 3600 * 10000000);
    EXPECT_FALSE(plat::Settings::HasKey("ZevCdnDomain"));  // desktop: never saved
}

TEST_F(CheckVerTest, WithoutSdkRetriesTheBuiltInDomainThenAsksAndRetriesAtOnceOnConfirm) {
    auto cdn = Cdn("127.0.0.2", Doc("1.1.1"));
    qeltest::Fault f;
    f.status = 503;
    cdn->SetFault(CfgPath, f);
    Config({DomainOf(cdn->BaseUrl())});
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(cdn->TotalRequests(), 2);  // the first request and one polled 0.5 s later
    ASSERT_EQ(RequestErrors().size(), 2u);
    // "请求失败, url:{0}, result:{1}, error:{2}." with the URL as sent.
    std::regex line("请求失败, url:http://" + std::regex_replace(DomainOf(cdn->BaseUrl()), std::regex("\\."), "\\.") +
                    "/cfg/server-cfg-qel\\.json\\?t=[0-9]+, result:ProtocolError, error:.*503.*\\.");
    EXPECT_TRUE(std::regex_match(RequestErrors()[0], line)) << RequestErrors()[0];
    EXPECT_EQ(Mgr().GetPollingDomains(), std::vector<std::string>{DomainOf(cdn->BaseUrl())});
    EXPECT_EQ(boxes[0].key, "NetworkRetry");
    EXPECT_FALSE(boxes[0].keepOpen);
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::NoNetwork);
    // Nothing more is asked while the box waits.
    for (int i = 0; i < 60; ++i) engine->Step(0.02);
    EXPECT_EQ(cdn->TotalRequests(), 2);
    EXPECT_FALSE(h.IsDone());

    cdn->ClearFaults();
    double confirmedAt = engine->time;
    boxes[0].confirm();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_LT(engine->time - confirmedAt, 0.5);  // no polling pause after a confirm
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().PatchResVer(), "1.1.1");
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(CheckVerTest, PollingWaitsHalfASecondOnTheEngineClock) {
    std::string refusing = DomainOf(qeltest::RefusingUrl("127.0.0.2"));
    Config({refusing});
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return RequestErrors().size() == 1; }));
    double failedAt = engine->time;
    ASSERT_TRUE(StepUntil([&] { return RequestErrors().size() == 2; }, 0.01));
    EXPECT_GE(engine->time - failedAt, 0.5 - 1e-6);
    EXPECT_LT(engine->time - failedAt, 0.5 + 0.3);
}

TEST_F(CheckVerTest, NoDomainAtAllEndsWithNoNetwork) {
    Config({});
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::NoNetwork);
    auto errors = log.Messages(LogType::Error);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "获取CDN域名失败");
    EXPECT_EQ(errors[1].rfind("请求失败, url:?t=", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2], "Start ReqPolling, _listGameDomainsSDK.Count == 0");
    EXPECT_EQ(errors[3], "Start ReqPolling, _isReqPolling is false.");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CheckVerTest, BodyThatIsNotAnObjectGivesParseFailure) {
    auto cdn = Cdn("127.0.0.2", "[1,2,3]");
    Config({DomainOf(cdn->BaseUrl())});
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::ParseServiceConfigFailed);
    EXPECT_TRUE(log.Contains(LogType::Error, "解析服务器配置失败."));
}

// The document is bound only by the web requests' usual limit; one over it is the
// server's fault on every domain, so it fails the parse instead of polling.
TEST_F(CheckVerTest, LongDocumentIsReadAndAnOverLongOneFailsTheParse) {
    struct Case {
        const char* name;
        std::string body;
        CheckErrorType result;
    } cases[] = {
        {"9 MiB", "{\"pad\":\"" + std::string(9 << 20, 'x') + "\"," + Doc("3.4.5").substr(1), CheckErrorType::None},
        {"over 64 MiB", std::string((64 << 20) + 1, ' '), CheckErrorType::ParseServiceConfigFailed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher::GameVerMgr::ResetInstance();
        log.Clear();
        auto cdn = Cdn("127.0.0.2", c.body);
        Config({DomainOf(cdn->BaseUrl())});
        auto h = Start();
        ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
        EXPECT_EQ(Mgr().CheckErrorType(), c.result);
        EXPECT_EQ(cdn->TotalRequests(), 1);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(RequestErrors().empty());
        if (c.result == CheckErrorType::None) {
            EXPECT_EQ(Mgr().PatchResVer(), "3.4.5");
        } else {
            EXPECT_TRUE(log.Contains(LogType::Error, "解析服务器配置失败."));
        }
    }
}

TEST_F(CheckVerTest, VersionOutsideEveryRangeShowsKeptOpenUpdateBox) {
    auto cdn = Cdn("127.0.0.2", Doc("1.0.0"));
    Config({DomainOf(cdn->BaseUrl())}, "9.0");
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return h.IsDone(); }));
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::CheckVersionFailed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].key, "UpdateApp");
    EXPECT_TRUE(boxes[0].keepOpen);
    boxes[0].confirm();
    EXPECT_EQ(plat::Application::OpenedURLs(), std::vector<std::string>{"dl"});
}

TEST_F(CheckVerTest, TestMarkSwitchesEveryAttemptToStaging) {
    std::ofstream(dir / "test_mark.dat") << "1";
    std::string refusing = DomainOf(qeltest::RefusingUrl("127.0.0.2"));
    Config({refusing});
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(Mgr().urlServer(), "https://stg.{cdnDomain}/stg/server-cfg-qel-stg.json");
    auto infos = log.Messages(LogType::Info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "IsMarkTest"), 2);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "IsMarkTest set url"), 2);
    ASSERT_FALSE(RequestErrors().empty());
    EXPECT_NE(RequestErrors()[0].find("url:https://stg." + refusing + "/stg/server-cfg-qel-stg.json?t="),
              std::string::npos)
        << RequestErrors()[0];
}

TEST_F(CheckVerTest, MissingUrlPatternFailsLikeAnUnreachableServer) {
    Mgr().ReadAppConfigText(R"({"urlServer":null,"appVer":"1.5","cdnDomains":["127.0.0.2:9"]})");
    auto h = Start();
    ASSERT_TRUE(StepUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].key, "NetworkRetry");
    ASSERT_EQ(RequestErrors().size(), 2u);
    EXPECT_NE(RequestErrors()[0].find("urlServer"), std::string::npos) << RequestErrors()[0];
}

TEST_F(CheckVerTest, MobileReadsASavedDomainFirstAndIgnoresOneThatIsNotAHost) {
    plat::Application::SetPlatform(plat::RuntimePlatform::Android);
    auto saved = Cdn("127.0.0.3", Doc("7.7.7"));
    auto builtIn = Cdn("127.0.0.2", Doc("2.2.2"));
    struct Case {
        std::string saved;
        std::string resVer;
        bool warned;
    } cases[] = {
        {DomainOf(saved->BaseUrl()), "7.7.7", false},
        {"", "2.2.2", false},
        {"http://" + DomainOf(saved->BaseUrl()), "2.2.2", true},
        {DomainOf(saved->BaseUrl()) + "/evil", "2.2.2", true},
        {"evil.host?x=", "2.2.2", true},
    };
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        log.Clear();
        plat::Settings::SetString("ZevCdnDomain", c.saved);
        Config({DomainOf(builtIn->BaseUrl())});
        auto h = Start();
        ASSERT_TRUE(StepUntil([&] { return h.IsDone(); })) << c.saved;
        EXPECT_EQ(Mgr().PatchResVer(), c.resVer) << c.saved;
        EXPECT_EQ(log.Count(LogType::Warning), c.warned ? 1 : 0) << c.saved;
        // Without an SDK nothing is saved, so the stored text stays as it was.
        EXPECT_EQ(plat::Settings::GetString("ZevCdnDomain"), c.saved);
    }
}

}  // namespace
