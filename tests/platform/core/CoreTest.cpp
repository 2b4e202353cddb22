#include <gtest/gtest.h>

#include "platform/core/Json.h"
#include "platform/core/Log.h"

using namespace plat;

TEST(CoreTest, FormatsUsePositionalPlaceholdersAndSurviveBadFormats) {
    EXPECT_EQ(Format("{0}/{1}[{2}MB/{3}MB]", 3, 10, "1.50", "10.00"), "3/10[1.50MB/10.00MB]");
    EXPECT_EQ(Format("{1}-{0}", "a", "b"), "b-a");
    EXPECT_EQ(Format("{0} and {", 1), "{0} and {");
}

TEST(CoreTest, LogHandlersSeeEveryLineWithItsLevel) {
    LogCapture log;
    Log::Info("i");
    Log::WarningF("w {0}", 1);
    Log::ErrorF("e {0} {1}", "x", 2);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].type, LogType::Warning);
    EXPECT_EQ(lines[1].message, "w 1");
    EXPECT_EQ(lines[2].message, "e x 2");
}

TEST(CoreTest, JsonKeepsDocumentOrderAndRejectsNonJson) {
    auto j = ParseJson(R"({"zeta":1,"alpha":2,"mid":3})");
    ASSERT_TRUE(j);
    std::string keys;
    for (auto& [k, v] : j->items()) keys += k;
    EXPECT_EQ(keys, "zetaalphamid");
    for (const char* bad : {"", "{", "nope", "{\"a\":}"}) EXPECT_FALSE(ParseJson(bad)) << bad;
}
