/*
 * Runs tables of text through the version parser, the ordering test and the range test, and checks
 * the answer for each row. Text that does not read as a version, which the first table pins down,
 * makes a comparison false and leaves a range check without an answer.
 */
#include <gtest/gtest.h>

#include "version/VersionUtils.h"

using Launcher::VersionUtils;

TEST(VersionUtils, ParseAcceptsTwoToFourNonNegativeComponents) {
    struct Case {
        const char* text;
        std::vector<int32_t> parts;  // empty: rejected
    } cases[] = {
        {"1.2", {1, 2}},
        {"1.2.3", {1, 2, 3}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"0.0", {0, 0}},
        {"01.002", {1, 2}},
        {"2147483647.0", {2147483647, 0}},
        {"1", {}},
        {"1.2.3.4.5", {}},
        {"", {}},
        {".", {}},
        {"1.", {}},
        {".1", {}},
        {"1..2", {}},
        {"-1.2", {}},
        {"1.-2", {}},
        {"+1.2", {}},
        {" 1.2", {}},
        {"1.2 ", {}},
        {"1. 2", {}},
        {"1.2a", {}},
        {"2147483648.0", {}},
        {"99999999999999999999.1", {}},
    };
    for (const auto& c : cases) {
        auto v = VersionUtils::Parse(c.text);
        // An empty list can stand for rejection because an accepted version has at least two
        // components.
        if (c.parts.empty()) {
            EXPECT_FALSE(v.has_value()) << c.text;
        } else {
            // The assertion ends the test here on an empty optional, which the next line would
            // otherwise dereference.
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_EQ(v->parts, c.parts) << c.text;
        }
    }
}

// Components compare as numbers, so 1.10 is newer than 1.9 although it sorts before it as text.
// The version that runs out of components first is the lower. Unreadable text on either side gives
// false: 1.0.0.0.0 has five components, so it is not newer even than 0.1.
TEST(VersionUtils, IsNewVersionComparesNumericallyWithMissingPartsLower) {
    struct Case {
        const char* cur;
        const char* other;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},   {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false},   {"1.2.0.0", "1.2.0", true}, {"1.2.0", "1.2.0", false},
        {"2.0", "1.99.99.99", true}, {"1.3", "1.2.9", true},  {"bad", "1.0", false},
        {"1.0", "bad", false},     {"1.0.0.0.0", "0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionUtils::IsNewVersion(c.cur, c.other), c.newer) << c.cur << " vs " << c.other;
}

TEST(VersionUtils, RangeHoldsBothEndsAndRejectsWhatDoesNotRead) {
    struct Case {
        const char* version;
        const char* range;
        std::optional<bool> inside;  // nothing: does not read
    } cases[] = {
        {"1.2", "1.0.0-1.2.0", true},       // 1.2 is lower than 1.2.0
        {"1.2.0.1", "1.0.0-1.2.0", false},
        {"1.0", "1.0-1.0", true},
        {"1.0.0", "1.0-1.0", false},
        {"1.5", "1.0-2.0", true},
        {"0.9", "1.0-2.0", false},
        {"2.0.1", "1.0-2.0", false},
        {"1.5", "1.0-2.0-0.1", true},        // further parts ignored
        {"1.5", "2.0-1.0", false},           // reversed bounds hold nothing
        {"1.5", "1.0", std::nullopt},        // one bound
        {"1.5", "1.0-", std::nullopt},
        {"1.5", "-2.0", std::nullopt},
        {"1.5", "", std::nullopt},
        {"1.5", "1.0 - 2.0", std::nullopt},
        {"1.2.3.4.5", "1.0-2.0", std::nullopt},
        {"", "1.0-2.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionUtils::InRange(c.version, c.range), c.inside) << c.version << " in " << c.range;
        // The second call answers with a plain bool, so a version outside the range and text that
        // does not read both come back as false.
        EXPECT_EQ(VersionUtils::IsValidateVersion(c.version, c.range), c.inside.value_or(false))
            << c.version << " in " << c.range;
    }
}
