/*
 * Checks SocketAddress against the system's own resolver: the empty state, shorthand expansion,
 * resolution with its second try, the fixed addresses, and copying and moving. Results are
 * compared as numeric text, version, family value and length, so a wrong byte layout in the
 * storage block shows up as well as a wrong answer.
 */
#include "sources/VerrinLib/net/socket_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::String;
using Verrin::Net::IpVersion;
using Verrin::Net::SocketAddress;

TEST(SocketAddress, DefaultIsEmptyAndInvalid) {
    const SocketAddress a;
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a.ipVersion(), IpVersion::Unspecified);
    EXPECT_FALSE(a.isBroadcast());
    // Reads the raw block, so a constructor that left a byte unset would be noticed here.
    const auto* bytes = static_cast<const unsigned char*>(a.storage());
    for (int i = 0; i < SocketAddress::kStorageBytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Two empty addresses cannot be compared: an impossible state.
    EXPECT_EQ(messageOf([&] { (void)(a == SocketAddress()); }),
              u"VERRIN_STOP @ sources/VerrinLib/net/Sockets(331)");
}

// The rows cover both sides of the pattern. Short forms get zeros before their last number, and
// leading zeros are read as decimal, so 010 is 10 and not octal 8. Texts with five numbers, a
// number above 255 or a single number come back unchanged.
TEST(SocketAddress, ShorthandTable) {
    const struct {
        const char16_t* text;
        const char* expanded;
    } cases[] = {
        {u"127.1", "127.0.0.1"},
        {u"10.1.2", "10.1.0.2"},
        {u"010.001.002.003", "10.1.2.3"},
        {u" 127 . 1 ", "127.0.0.1"},
        {u"1.2.3.4.5", "1.2.3.4.5"},
        {u"256.1", "256.1"},
        {u"localhost", "localhost"},
        {u"::1", "::1"},
        {u"7", "7"},
        {u"192.168.0.1", "192.168.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(Verrin::Net::expandIpv4Shorthand(String(c.text))), c.expanded);
}

TEST(SocketAddress, ResolvesShorthandWithPortAndNumericText) {
    const SocketAddress a(String(u"127.1"), 8080, IpVersion::V4);
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(a.ipVersion(), IpVersion::V4);
    ASSERT_TRUE(a.getPort().hasValue());
    EXPECT_EQ(a.getPort().value(), 8080);
    ASSERT_TRUE(a.toHumanReadableString().hasValue());
    EXPECT_EQ(utf8(a.toHumanReadableString().value()), "127.0.0.1");
    EXPECT_TRUE(a.getHostName().hasValue());
    // The family is the system's own value.
    EXPECT_EQ(static_cast<const sockaddr*>(a.storage())->sa_family, AF_INET);
    EXPECT_EQ(a.systemLength(), 16u);

    // Port 0 takes the branch that passes no service to the resolver, and must still read back as
    // 0.
    const SocketAddress noService(String(u"127.0.0.1"), 0, IpVersion::V4);
    ASSERT_TRUE(noService.isValid());
    EXPECT_EQ(noService.getPort().value(), 0);
}

TEST(SocketAddress, Ipv6OnlyTextFoundThroughTheRetry) {
    // An IPv6 literal cannot resolve as AF_INET, so the first try fails and only the second, with
    // AF_INET6, fills the block.
    const SocketAddress a(String(u"::1"), 5000, IpVersion::V4);
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(a.ipVersion(), IpVersion::V6);
    EXPECT_EQ(static_cast<const sockaddr*>(a.storage())->sa_family, AF_INET6);
    EXPECT_EQ(a.systemLength(), 28u);
    EXPECT_EQ(utf8(a.toHumanReadableString().value()), "::1");
    EXPECT_FALSE(a == SocketAddress(String(u"127.0.0.1"), 5000, IpVersion::V4));
    EXPECT_TRUE(a == SocketAddress(String(u"::1"), 5000, IpVersion::V6));
}

TEST(SocketAddress, UnresolvableHostStaysEmptyWithoutReport) {
    const SocketAddress a(String(u"no-such-host.invalid"), 80, IpVersion::V4);
    EXPECT_FALSE(a.isValid());
    EXPECT_FALSE(SocketAddress::isValid(String(u"no-such-host.invalid")));
    EXPECT_TRUE(SocketAddress::isValid(String(u"127.1")));
    // The empty address has length 0, so the query gives an error and not an empty text.
    EXPECT_FALSE(a.toHumanReadableString().hasValue());
}

TEST(SocketAddress, FixedAddresses) {
    const SocketAddress b = SocketAddress::broadcast(5000);
    EXPECT_EQ(b.ipVersion(), IpVersion::V4);
    EXPECT_TRUE(b.isBroadcast());
    EXPECT_TRUE(b == SocketAddress::broadcast(5000));
    // Same address, different port: the port takes part in equality.
    EXPECT_FALSE(b == SocketAddress::broadcast(5001));
    EXPECT_EQ(utf8(b.toHumanReadableString().value()), "255.255.255.255");

    EXPECT_FALSE(SocketAddress::anyAddress(1, IpVersion::Unspecified).isValid());
    EXPECT_EQ(utf8(SocketAddress::anyAddress(1, IpVersion::V4).toHumanReadableString().value()), "0.0.0.0");
    EXPECT_EQ(SocketAddress::anyAddress(7, IpVersion::V6).ipVersion(), IpVersion::V6);
    EXPECT_TRUE(SocketAddress::localhost(9, IpVersion::V4).isValid());
    EXPECT_FALSE(SocketAddress::localhost(9, IpVersion::Unspecified).isValid());
    EXPECT_FALSE(SocketAddress::broadcast(5000) == SocketAddress(String(u"127.0.0.1"), 5000, IpVersion::V4));
}

TEST(SocketAddress, CopiesAndMoves) {
    SocketAddress a(String(u"127.0.0.1"), 42, IpVersion::V4);
    SocketAddress copy(a);
    EXPECT_NE(copy.storage(), a.storage());
    EXPECT_TRUE(copy == a);
    // Self-assignment has to return before the memcpy, whose source and target may not overlap.
    copy = copy;
    EXPECT_TRUE(copy == a);
    // The move hands over the block itself, so the copy assignment below has to allocate a new one
    // for a.
    SocketAddress moved(std::move(a));
    EXPECT_EQ(a.storage(), nullptr);
    a = moved;  // assignment revives a moved-from address
    EXPECT_TRUE(a == moved);
}

}  // namespace
