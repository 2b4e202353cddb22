#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/core/Json.h"
#include "platform/core/Log.h"

using namespace plat;

TEST(CoreTest, FormatsUsePositionalPlaceholdersAndSurviveBadFormats) {
    EXPECT_EQ(Format("{0}/{1}[{2}MB/{3}MB]", 3, 10, "1.50", "10.00"), "3/10[1.50MB/10.00MB]");
    EXPECT_EQ(Format("{1}-{0}", "a", "b"), "b-a");
    EXPECT_EQ(Format("{0} and {", 1), "{0} and {");
}

namespace stack_probe {
// Named, out-of-line callers: the stack's first frame must be theirs.
[[gnu::noinline]] void ReportsWithError() { Log::Error("e"); }
[[gnu::noinline]] void ReportsWithErrorF() { Log::ErrorF("e {0}", 1); }
[[gnu::noinline]] void ReportsWithWrite() { Log::Write(LogType::Error, "e"); }
[[gnu::noinline]] void ReportsWithWarning() { Log::Warning("w"); }
[[gnu::noinline]] void ReportsWithInfo() { Log::InfoF("i {0}", 1); }
}  // namespace stack_probe

TEST(CoreTest, AnErrorLineCarriesItsStackStartingAtTheCaller) {
    struct Case {
        void (*call)();
        const char* caller;  // empty: the line has no stack
    };
    const Case cases[] = {
        {stack_probe::ReportsWithError, "stack_probe::ReportsWithError"},
        {stack_probe::ReportsWithErrorF, "stack_probe::ReportsWithErrorF"},
        {stack_probe::ReportsWithWrite, "stack_probe::ReportsWithWrite"},
        {stack_probe::ReportsWithWarning, ""},
        {stack_probe::ReportsWithInfo, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        LogCapture log;
        c.call();
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string& stack = lines[0].stack;
        if (!*c.caller) {
            EXPECT_EQ(stack, "");
            continue;
        }
        std::string first = stack.substr(0, stack.find('\n'));
        EXPECT_NE(first.find(c.caller), std::string::npos) << stack;
        // ... and the frames below it lead back to this test.
        EXPECT_NE(stack.find("AnErrorLineCarriesItsStackStartingAtTheCaller"), std::string::npos) << stack;
    }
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

// Valid JSON holding a number beyond a double's range reads, that number as the largest
// double of its sign; the rest of the document is untouched.
TEST(CoreTest, JsonNumbersBeyondADoublesRangeReadAsTheLargestDouble) {
    const double max = std::numeric_limits<double>::max();
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"1e400", max},
        {"-1e400", -max},
        {"1E+309", max},
        {"0.001e400", max},
        {"1" + std::string(400, '0'), max},  // a whole number past every integer kind
        {"-12345678901234567890e300", -max},
        {"1.5e308", 1.5e308},  // within range: as it is
        {"1e-400", 0.0},       // too small: zero, as before
        {"0e99999", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto j = ParseJson(c.text);
        ASSERT_TRUE(j);
        ASSERT_TRUE(j->is_number());
        EXPECT_EQ(j->get<double>(), c.expected);
    }
    auto doc = ParseJson(R"({"big":[1e400,"1e400",2,{"e":-9e999}],"name":"x\"1e400","n":7})");
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["big"][0].get<double>(), max);
    EXPECT_EQ((*doc)["big"][1], "1e400");  // a text stays a text
    EXPECT_EQ((*doc)["big"][2], 2);
    EXPECT_EQ((*doc)["big"][3]["e"].get<double>(), -max);
    EXPECT_EQ((*doc)["name"], "x\"1e400");
    EXPECT_EQ((*doc)["n"], 7);
    EXPECT_EQ(doc->dump(), ParseJson(doc->dump())->dump());  // it writes back as it reads
    // A big number does not make a broken text JSON.
    for (const char* bad : {"[1e400,]", "{\"a\":1e400", "1e400 x", "1e400e5", "01e400", "1.e400", "-e400", "+1e400"}) EXPECT_FALSE(ParseJson(bad)) << bad;
    auto read = ReadJson("[1e400,]");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("parse error"), std::string::npos) << read.error();
}
