/*
 * Checks the host list through its public methods on one thread: results for unknown ids, the
 * cutting of long names, and which entry wins when an id is listed twice.
 */
#include "zelk_dr1/transport/host_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zdr {
namespace {

// Text that does not parse leaves the default address in place and reports nothing, so the tests
// pass only well-formed addresses.
HostAddress address(const char* text) {
    HostAddress a;
    parseHostAddress(text, a);
    return a;
}

TEST(HostNamesTest, UnknownIdsAndCutNames) {
    HostNameList list;
    char buffer[64];
    EXPECT_EQ(list.hostName(ConnectionId{4, 4}, buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "unknown");
    // Room for three characters and the terminator, so the fallback text is cut like a real name.
    char four[4];
    EXPECT_EQ(list.hostName(ConnectionId{4, 4}, four, sizeof four), -1);
    EXPECT_STREQ(four, "unk");
    EXPECT_EQ(list.peerAddress(ConnectionId{4, 4}), 0u);
    const HostNameEntry none = list.entryAt(3);
    EXPECT_TRUE(none.id.isNull());
    EXPECT_EQ(none.name[0], '\0');
}

TEST(HostNamesTest, DottedTextFirstThenTheHelloName) {
    HostNameList list;
    const ConnectionId id{10, 20};
    list.add(id, address("192.168.0.5"));
    char buffer[64];
    EXPECT_EQ(list.hostName(id, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "192.168.0.5");
    // Each octet is one byte, first octet highest: 192 is C0, 168 is A8, then 00 and 05.
    EXPECT_EQ(list.peerAddress(id), 0xC0A80005u);

    // Seventy characters exceed the 64-byte name field, so 63 remain. The buffer is just as large,
    // so the cut seen here is the one made by rename.
    const std::string longName(70, 'h');
    EXPECT_TRUE(list.rename(id, longName.c_str()));
    list.hostName(id, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), longName.substr(0, 63));
    EXPECT_FALSE(list.rename(ConnectionId{1, 2}, "nobody"));
}

TEST(HostNamesTest, NewestEntryWinsAndRemovalKeepsOrder) {
    HostNameList list;
    const ConnectionId a{1, 9};
    const ConnectionId b{2, 9};
    list.add(a, address("10.0.0.1"));
    list.add(b, address("10.0.0.2"));
    list.add(a, address("10.0.0.3"));
    EXPECT_EQ(list.findHost(a), 2);
    EXPECT_EQ(list.peerAddress(a), 0x0A000003u);

    // The list is a, b, a, and the last one goes. Had the oldest gone instead, b would be at index
    // 0 and a at 1.
    list.remove(a);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.findHost(a), 0);
    EXPECT_EQ(list.entryAt(1).id, b);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace zdr
