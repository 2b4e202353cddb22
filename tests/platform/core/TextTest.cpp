/*
 * Checks three text helpers with tables of inputs: ASCII lower-casing, hex output and the test for
 * a CDN host with an optional port. Rows use EXPECT, so one wrong row does not hide the others.
 */
#include <gtest/gtest.h>

#include "platform/core/Text.h"

using namespace plat;

TEST(TextTest, LowerTouchesOnlyAsciiLetters) {
    // Held as std::string with an explicit length where needed, so that a zero byte inside the
    // text is compared too and does not end it.
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Android", "android"},
        {"IPhonePlayer", "iphoneplayer"},
        {"ABC-xyz_09.Z", "abc-xyz_09.z"},
        {"\xC3\x84pfel", "\xC3\x84pfel"},  // bytes of UTF-8 stay as they are
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Lower(c.in), c.out) << c.in;
}

TEST(TextTest, HexLowerWritesTwoDigitsAByte) {
    // 0x00 and 0x0f would lose a digit without zero padding. A count of 0 gives an empty text.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(HexLower(bytes, 0), "");
    EXPECT_EQ(HexLower(bytes, 1), "00");
    EXPECT_EQ(HexLower(bytes, sizeof bytes), "000fa5ff10");
}

TEST(TextTest, CdnDomainIsOneHostWithAnOptionalPort) {
    struct Case {
        std::string domain;
        bool ok;
    };
    // 63 characters is the longest label DNS allows: this one passes with ".com" after it, and one
    // more "a" makes it fail.
    const std::string label63(63, 'a');
    // A port, when given, is plain digits from 1 to 65535 without sign or leading zero, so "08080"
    // fails although its number is in range. A scheme, path, query or user part also fails.
    const Case cases[] = {
        {"cdn.example.com", true},
        {"localhost", true},
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"cdn-1.example.com:1", true},
        {"cdn.example.com:65535", true},
        {label63 + ".com", true},
        {"", false},
        {":8080", false},
        {"cdn.example.com:", false},
        {"cdn.example.com:0", false},
        {"cdn.example.com:08080", false},
        {"cdn.example.com:65536", false},
        {"cdn.example.com:123456", false},
        {"127.0.0.1:9:9", false},
        {"127.0.0.1:-9", false},
        {"127.0.0.1:+9", false},
        {"http://cdn.example.com", false},
        {"cdn.example.com/path", false},
        {"cdn.example.com?q=1", false},
        {"cdn..example.com", false},
        {".cdn.example.com", false},
        {"cdn.example.com.", false},
        {"-cdn.example.com", false},
        {"cdn-.example.com", false},
        {"cdn_1.example.com", false},
        {"cdn example.com", false},
        {"user@cdn.example.com", false},
        {label63 + "a.com", false},
        {std::string(254, 'a'), false},
        {std::string("cdn\0.com", 8), false},
        {"c\xC3\xA9n.example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCdnDomain(c.domain), c.ok) << '"' << c.domain << '"';
}
