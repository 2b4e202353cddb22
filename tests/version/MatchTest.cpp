/*
 * Feeds small service documents to the version manager and checks which entry it takes, which
 * error it ends with and what can be read from it afterwards. An app config sets the app version,
 * Parse hands over a document, and the getters, the recorded boxes and the log show the outcome.
 * The manager keeps its state between Parse calls, so table rows reset it first and must then set
 * the app version again, while the tests on earlier values parse twice without a reset.
 */
#include "VersionFixture.h"

using Launcher::CheckErrorType;
using SdkKind = qel::TargetSDKType;
using plat::LogType;

namespace {

class MatchTest : public vertest::VersionTest {
protected:
    void SetUp() override {
        VersionTest::SetUp();
        plat::Application::SetPlatform(plat::RuntimePlatform::Android);
        // The ranges in the tests are placed around this version: 1.0-2.0 holds it, while 1.3-2.0
        // and 3.0-4.0 miss it.
        SetAppVer("1.2");
    }
    // The version is pasted into the JSON text without escaping, so it must not hold quotes or
    // backslashes.
    void SetAppVer(const std::string& v) {
        Mgr().ReadAppConfigText(R"({"urlServer":"http://{cdnDomain}/c.json","appVer":")" + v + "\"}");
    }
};

// An entry with every required key; `extra` is spliced in.
std::string Entry(const std::string& range, const std::string& resVer, const std::string& extra = "") {
    // The download is derived from resVer, so the URL alone tells which entry was read: resVer "a"
    // gives "dl-a". The extra text lands right behind the value of noticeUrl and therefore has to
    // begin with a comma, or the document is no longer JSON.
    return R"({"appRange":")" + range + R"(","download":"dl-)" + resVer + R"(","patch":"http://{cdnDomain}/p","resVer":")" +
           resVer + R"(","serverList":"sl","sdk":"s","noticeUrl":"n")" + extra + "}";
}

// Order decides, not fit: 1.0-9.0 beats a later 1.2-1.2. When the entries of one matching key all
// miss, the search goes on to the next, so android_store delivers "b" after Android offered only
// 3.0-4.0. Keys match without regard to case. A range or required key that can't be read makes the
// whole document fail, whereas a misfit in structure, such as a number among the entries, is
// passed over.
TEST_F(MatchTest, DocumentsGiveTheirEntryOrTheirError) {
    struct Case {
        const char* name;
        std::string doc;
        CheckErrorType result;
        // Rows without a match expect "0.0.0", which is what PatchResVer gives on a reset manager
        // that has taken no entry.
        std::string resVer;  // of the matched entry
    } cases[] = {
        {"first platform key wins", "{\"Android\":[" + Entry("1.0-2.0", "a") + "],\"android_store\":[" +
                                        Entry("1.0-2.0", "b") + "]}",
         CheckErrorType::None, "a"},
        {"second key when first has none", "{\"Android\":[" + Entry("3.0-4.0", "a") + "],\"android_store\":[" +
                                               Entry("1.0-2.0", "b") + "]}",
         CheckErrorType::None, "b"},
        {"other platforms ignored", "{\"iOS\":[" + Entry("1.0-2.0", "i") + "],\"ANDROID\":[" + Entry("1.0-2.0", "a") + "]}",
         CheckErrorType::None, "a"},
        {"first entry wins over narrower", "{\"Android\":[" + Entry("1.0-9.0", "wide") + "," + Entry("1.2-1.2", "narrow") + "]}",
         CheckErrorType::None, "wide"},
        {"1.2 below 1.2.0", "{\"Android\":[" + Entry("1.0.0-1.2.0", "a") + "]}", CheckErrorType::None, "a"},
        {"non-array key and non-object elements skipped",
         "{\"Android\":{\"x\":1},\"android2\":[1,\"s\",null," + Entry("1.0-2.0", "a") + "]}", CheckErrorType::None, "a"},
        {"a number beyond a double's range is still JSON",
         "{\"Android\":[" + Entry("1.0-2.0", "a", R"(,"qwLoginType":1e400,"weight":-1e999)") + "]}",
         CheckErrorType::None, "a"},
        {"null text reads empty", "{\"Android\":[" + Entry("1.0-2.0", "a", R"(,"qwLoginType":null)") + "]}",
         CheckErrorType::None, "a"},
        {"no entries", R"({"Android":[],"iOS":[)" + Entry("1.0-2.0", "i") + "]}", CheckErrorType::CheckVersionFailed, "0.0.0"},
        {"outside every range", "{\"Android\":[" + Entry("1.3-2.0", "a") + "]}", CheckErrorType::CheckVersionFailed, "0.0.0"},
        {"empty body", "", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"array body", "[" + Entry("1.0-2.0", "a") + "]", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"not json", "<html>", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"range with one bound", "{\"Android\":[" + Entry("1.0", "a") + "]}", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"range with five parts", "{\"Android\":[" + Entry("1.0.0.0.0-2.0", "a") + "]}",
         CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"entry without appRange", R"({"Android":[{"download":"d"}]})", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"entry without download", R"({"Android":[{"appRange":"1.0-2.0","patch":"p"}]})",
         CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"match without resVer", R"({"Android":[{"appRange":"1.0-2.0","download":"d","patch":"p","serverList":"s","sdk":"s","noticeUrl":"n"}]})",
         CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"resVer of dots", "{\"Android\":[" + Entry("1.0-2.0", "..") + "]}", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"resVer of one dot", "{\"Android\":[" + Entry("1.0-2.0", ".") + "]}", CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
        {"resVer with a slash", "{\"Android\":[" + Entry("1.0-2.0", "1/../2") + "]}", CheckErrorType::ParseServiceConfigFailed,
         "0.0.0"},
        {"patch of the wrong kind", R"({"Android":[{"appRange":"1.0-2.0","download":"d","patch":["p"],"resVer":"1","serverList":"s","sdk":"s","noticeUrl":"n"}]})",
         CheckErrorType::ParseServiceConfigFailed, "0.0.0"},
    };
    for (const auto& c : cases) {
        // Drops the previous row's match along with the app version. Without it a faulty document
        // would still show the old values, because a failed parse leaves an earlier match alone.
        Launcher::GameVerMgr::ResetInstance();
        SetAppVer("1.2");
        // The boxes are recorded outside the manager, so the reset does not empty them and the
        // count below would include earlier rows.
        boxes.clear();
        Parse(c.doc);
        EXPECT_EQ(Mgr().CheckErrorType(), c.result) << c.name;
        EXPECT_EQ(Mgr().PatchResVer(), c.resVer) << c.name;
        // The update box belongs to a search that ended without a match. A document that can't be
        // read sets its error without opening a box.
        EXPECT_EQ(boxes.size(), c.result == CheckErrorType::CheckVersionFailed ? 1u : 0u) << c.name;
        if (c.result == CheckErrorType::None) {
            // CheckVersionFailed has no branch here because an unmatched search may still leave a
            // download URL: the row with 1.3-2.0 has examined an entry, the one with an empty
            // array has not.
            EXPECT_EQ(Mgr().GetAppDownloadUrl(), "dl-" + c.resVer) << c.name;
            EXPECT_EQ(Mgr().GetCfgValue("resVer"), plat::Json(c.resVer)) << c.name;
        } else if (c.result == CheckErrorType::ParseServiceConfigFailed) {
            // Nothing of a faulty document is kept.
            EXPECT_FALSE(Mgr().GetCfgValue("resVer").has_value()) << c.name;
            EXPECT_EQ(Mgr().GetAppDownloadUrl(), "") << c.name;
        }
    }
}

TEST_F(MatchTest, MatchedEntrySetsEveryValue) {
    Parse(R"({"Android":[{"appRange":"1.0-2.0","download":"https://store/app","patch":"http://{cdnDomain}/patch",
        "resVer":"1.2.7","serverList":"https://s/list","sdk":"gsdk","noticeUrl":"https://n","qwLoginType":3,
        "SabrelLoginUrl":"https://login","noCn":"1","hfClose":1,"urlEntrance":"https://login.game.com","custom":[1,2]}]})");
    ASSERT_EQ(Mgr().CheckErrorType(), CheckErrorType::None);
    EXPECT_EQ(Mgr().GetAppDownloadUrl(), "https://store/app");
    EXPECT_EQ(Mgr().PatchResVer(), "1.2.7");
    EXPECT_EQ(Mgr().UrlServerList(), "https://s/list");
    EXPECT_EQ(Mgr().SDK(), "gsdk");
    EXPECT_EQ(Mgr().NoticeUrl, "https://n");
    // The document holds the number 3, and the getter returns it as text.
    EXPECT_EQ(Mgr().LoginType(), "3");
    EXPECT_EQ(Mgr().SabrelLoginUrl(), "https://login");
    EXPECT_TRUE(Mgr().IsNoCN());
    // The flag is the number 1 here and the text "1" in FailedParseLeavesAnEarlierMatchInPlace;
    // both switch it on.
    EXPECT_TRUE(Mgr().IsCloseHf());
    // A key without a getter of its own stays readable by name and keeps its JSON type, here an
    // array.
    EXPECT_EQ(Mgr().GetCfgValue("custom"), plat::Json::parse("[1,2]"));
    EXPECT_EQ(Mgr().GetCurServerTag(), "p");
    // Before a domain is chosen the placeholder stays.
    EXPECT_EQ(Mgr().GetPatchUrl(), "http://{cdnDomain}/patch");
}

// Numbers are compared by value and texts as written: 1.0 and 1e0 count as 1, but the quoted "01"
// does not. The JSON value true is not 1 either, and null reads as empty text.
TEST_F(MatchTest, NoCnReadsAsTextEqualToOne) {
    struct Case {
        // Raw JSON, so quotes inside the string decide between text and number.
        const char* value;
        bool noCn;
    } cases[] = {{R"("1")", true}, {"1", true}, {"true", false}, {R"("true")", false}, {R"("01")", false},
                 {"1.0", true}, {"1e0", true}, {"1.5", false}, {"10.0", false}, {"null", false}};
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        SetAppVer("1.2");
        Parse("{\"Android\":[" + Entry("1.0-2.0", "a", std::string(",\"noCn\":") + c.value) + "]}");
        ASSERT_EQ(Mgr().CheckErrorType(), CheckErrorType::None) << c.value;
        EXPECT_EQ(Mgr().IsNoCN(), c.noCn) << c.value;
    }
    // A later match without the key keeps the earlier value.
    Parse("{\"Android\":[" + Entry("1.0-2.0", "a", R"(,"noCn":"1","qwLoginType":"q")") + "]}");
    // No reset stands between these two documents. The second match replaces resVer "a" with "b",
    // but it has neither noCn nor qwLoginType, and both keep what the first one set.
    Parse("{\"Android\":[" + Entry("1.0-2.0", "b") + "]}");
    EXPECT_TRUE(Mgr().IsNoCN());
    EXPECT_EQ(Mgr().LoginType(), "q");
    EXPECT_EQ(Mgr().PatchResVer(), "b");
}

// The restricted entry stands first and both ranges hold 1.2, so "restricted" means the filter let
// it through and "open" means it was skipped. Google skips "hw", HM skips "gp" and IOS skips both,
// while None filters nothing. The comparison is case-sensitive: HM still takes an entry marked
// "GP". An empty value does not restrict.
TEST_F(MatchTest, SdkPlatformFilter) {
    // Two entries: the first restricted by "sdkPlatform", the second open to all.
    auto doc = [](const char* sp) {
        return "{\"Android\":[" + Entry("1.0-2.0", "restricted", std::string(",\"sdkPlatform\":\"") + sp + "\"") + "," +
               Entry("1.0-2.0", "open") + "]}";
    };
    struct Case {
        SdkKind sdk;
        const char* sdkPlatform;
        const char* resVer;
    } cases[] = {
        {SdkKind::Google, "hw", "open"},       {SdkKind::Google, "gp", "restricted"}, {SdkKind::HM, "hw", "restricted"},
        {SdkKind::HM, "gp", "open"},           {SdkKind::IOS, "gp", "open"},          {SdkKind::IOS, "hw", "open"},
        {SdkKind::None, "gp", "restricted"},   {SdkKind::None, "hw", "restricted"},   {SdkKind::Google, "GP", "restricted"},
        {SdkKind::HM, "GP", "restricted"},     {SdkKind::IOS, "", "restricted"},
    };
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        SetAppVer("1.2");
        SetSdk(c.sdk);
        Parse(doc(c.sdkPlatform));
        EXPECT_EQ(Mgr().PatchResVer(), c.resVer) << int(c.sdk) << " " << c.sdkPlatform;
    }
}

// Of the three entries only "first" is examined: "skipped" is filtered out because the SDK is
// Google, and "ios" sits under another platform's key. The update link must come from an entry
// meant for this device, even though its range missed.
TEST_F(MatchTest, NoMatchKeepsLastExaminedDownloadAndOpensItOnEveryConfirm) {
    SetSdk(SdkKind::Google);
    Parse("{\"Android\":[" + Entry("3.0-4.0", "first") + "," + Entry("3.0-4.0", "skipped", R"(,"sdkPlatform":"hw")") +
          "],\"iOS\":[" + Entry("3.0-4.0", "ios") + "]}");
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::CheckVersionFailed);
    EXPECT_TRUE(log.Contains(LogType::Warning, "未找到对应的程序版本"));
    EXPECT_EQ(Mgr().GetAppDownloadUrl(), "dl-first");  // the filtered entry does not count
    // ASSERT rather than EXPECT, since the next lines index boxes[0] and must not run on an empty
    // list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].key, "UpdateApp");
    EXPECT_TRUE(boxes[0].keepOpen);
    // The box stays open after a press, so confirm can come again. Each press has to open the link
    // anew and write one Info line, hence two URLs and a count of two.
    boxes[0].confirm();
    boxes[0].confirm();
    EXPECT_EQ(plat::Application::OpenedURLs(), (std::vector<std::string>{"dl-first", "dl-first"}));
    EXPECT_EQ(log.Count(LogType::Info), 2);
}

// With an empty array no entry is examined, the download URL stays empty, and confirm has nothing
// to open.
TEST_F(MatchTest, ConfirmWithoutDownloadUrlOnlyLogs) {
    Parse(R"({"Android":[]})");
    ASSERT_EQ(boxes.size(), 1u);
    boxes[0].confirm();
    EXPECT_TRUE(log.Contains(LogType::Info, "Open url of app."));
    EXPECT_TRUE(plat::Application::OpenedURLs().empty());
}

// The Android entry holds 1.2 as well, so "u" shows that on this platform the search goes by
// "unknown platform" and does not fall back to another platform's key.
TEST_F(MatchTest, UnknownPlatformMatchesOnlyItsOwnName) {
    plat::Application::SetPlatform(plat::RuntimePlatform::WebGLPlayer);
    Parse("{\"Android\":[" + Entry("1.0-2.0", "a") + "],\"unknown platform-x\":[" + Entry("1.0-2.0", "u") + "]}");
    EXPECT_EQ(Mgr().PatchResVer(), "u");
}

// The second document offers download "d2" but lacks the other required keys. Not even that one
// value is taken over: the getters go on giving the first match, so only the error tells that the
// last parse failed.
TEST_F(MatchTest, FailedParseLeavesAnEarlierMatchInPlace) {
    Parse("{\"Android\":[" + Entry("1.0-2.0", "good", R"(,"hfClose":"1")") + "]}");
    Parse(R"({"Android":[{"appRange":"1.0-2.0","download":"d2"}]})");
    EXPECT_EQ(Mgr().CheckErrorType(), CheckErrorType::ParseServiceConfigFailed);
    EXPECT_EQ(Mgr().PatchResVer(), "good");
    EXPECT_EQ(Mgr().GetAppDownloadUrl(), "dl-good");
    EXPECT_TRUE(Mgr().IsCloseHf());
    EXPECT_TRUE(log.Contains(LogType::Error, "解析服务器配置失败."));
}

// The app version is read only by a range test: without one the search ends unmatched.
TEST_F(MatchTest, UnreadableAppVersionCountsOnlyWhenARangeIsTested) {
    // In the last row Google skips the "hw" entry before its range is looked at, so the bad
    // version is never compared.
    struct Case {
        const char* name;
        std::string doc;
        CheckErrorType result;
    } cases[] = {
        {"range tested", "{\"Android\":[" + Entry("1.0-2.0", "a") + "]}", CheckErrorType::ParseServiceConfigFailed},
        {"no entries", R"({"Android":[],"iOS":[)" + Entry("1.0-2.0", "i") + "]}", CheckErrorType::CheckVersionFailed},
        {"every entry filtered by the SDK",
         "{\"Android\":[" + Entry("1.0-2.0", "hw", R"(,"sdkPlatform":"hw")") + "]}", CheckErrorType::CheckVersionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher::GameVerMgr::ResetInstance();
        SetSdk(SdkKind::Google);
        // Five parts do not make a version, just as in a range bound. Setting it raises no error
        // by itself.
        SetAppVer("1.2.3.4.5");
        boxes.clear();
        // Otherwise a message logged by an earlier row could satisfy the Contains checks below.
        log.Clear();
        Parse(c.doc);
        EXPECT_EQ(Mgr().CheckErrorType(), c.result);
        if (c.result == CheckErrorType::CheckVersionFailed) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].key, "UpdateApp");
            EXPECT_TRUE(log.Contains(LogType::Warning, "未找到对应的程序版本"));
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(log.Contains(LogType::Error, "解析服务器配置失败."));
        }
    }
}

TEST_F(MatchTest, ServerTagFromUrlEntrance) {
    struct Case {
        const char* value;  // JSON
        const char* tag;
    } cases[] = {{R"("https://login.x.com")", "p"}, {R"("http://pre-x.com")", "v"},  {R"("dev-x")", "d"},
                 {R"("https://replay-x")", "c"},    {R"("https://Login.x.com")", "-"}, {R"("http://other")", "-"},
                 {"5", ""},                         {R"("   ")", ""},                  {R"("")", ""}};
    for (const auto& c : cases) {
        Launcher::GameVerMgr::ResetInstance();
        SetAppVer("1.2");
        Parse("{\"Android\":[" + Entry("1.0-2.0", "a", std::string(",\"urlEntrance\":") + c.value) + "]}");
        EXPECT_EQ(Mgr().GetCurServerTag(), c.tag) << c.value;
    }
}

}  // namespace
