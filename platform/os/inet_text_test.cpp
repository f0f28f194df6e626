#include "platform/os/inet_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

TEST(InetText, IPv4TextIsAStrictDottedQuad) {
    struct Case {
        const char* text;
        bool ok;
        std::array<uint8_t, 4> octets;
    } cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1.2.3.4x", false, {}},
        {"1.2.3.4 ", false, {}},
        {" 1.2.3.4", false, {}},
        {"256.1.1.1", false, {}},
        {"01.2.3.4", false, {}},
        {"1..2.3", false, {}},
        {"1.2.3.", false, {}},
        {".1.2.3", false, {}},
        {"1.2.3.0004", false, {}},
        {"+1.2.3.4", false, {}},
        {"0x1.2.3.4", false, {}},
        {"", false, {}},
        {"::1", false, {}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> out{9, 9, 9, 9};
        EXPECT_EQ(kxos::parseIPv4Text(c.text, out.data()), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(out, c.octets) << c.text;
        else
            EXPECT_EQ(out, (std::array<uint8_t, 4>{9, 9, 9, 9})) << c.text << " wrote on failure";
    }
    uint8_t out[4];
    EXPECT_FALSE(kxos::parseIPv4Text(nullptr, out));
}

TEST(InetText, IPv6TextParsesTheColonFormsOnly) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"::1", true},
                 {"::", true},
                 {"fe80::1", true},
                 {"::ffff:1.2.3.4", true},
                 {"1:2:3:4:5:6:7:8", true},
                 {"[::1]", false},
                 {"fe80::1%eth0", false},
                 {"1:2:3:4:5:6:7:8:9", false},
                 {":::", false},
                 {"1.2.3.4", false},
                 {"", false},
                 {"g::1", false}};
    for (const Case& c : cases) {
        uint8_t out[16];
        EXPECT_EQ(kxos::parseIPv6Text(c.text, out), c.ok) << c.text;
    }
    uint8_t loop[16];
    ASSERT_TRUE(kxos::parseIPv6Text("::1", loop));
    EXPECT_EQ(loop[15], 1);
    EXPECT_FALSE(kxos::parseIPv6Text(nullptr, loop));
}

TEST(InetText, FormattingRoundTripsAndRefusesASmallBuffer) {
    const uint8_t v4[4] = {10, 0, 0, 1};
    char text[kxos::kInetTextSize];
    ASSERT_TRUE(kxos::formatIPv4Text(v4, text, sizeof text));
    EXPECT_STREQ(text, "10.0.0.1");

    for (const char* form : {"fe80::1", "::ffff:1.2.3.4", "1:2:3:4:5:6:7:8", "::"}) {
        uint8_t bytes[16];
        ASSERT_TRUE(kxos::parseIPv6Text(form, bytes)) << form;
        ASSERT_TRUE(kxos::formatIPv6Text(bytes, text, sizeof text)) << form;
        EXPECT_STREQ(text, form);
    }

    char small[8];
    std::memset(small, 'z', sizeof small);
    EXPECT_FALSE(kxos::formatIPv4Text(v4, small, sizeof small));  // "10.0.0.1" needs 9 bytes
    EXPECT_EQ(std::string(small, sizeof small), std::string(8, 'z'));
    char fits[9];
    EXPECT_TRUE(kxos::formatIPv4Text(v4, fits, sizeof fits));
    EXPECT_STREQ(fits, "10.0.0.1");
}

}  // namespace
