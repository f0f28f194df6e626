#include "sources/VerrinLib/net/net_utils.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::Stack;
using Verrin::String;
using Verrin::Net::AdapterFlag;
using Verrin::Net::BroadcastSocketSet;
using Verrin::Net::IpVersion;
using Verrin::Net::SocketAddress;
using Verrin::Net::UdpSocket;
using Verrin::Net::Detail::RawAdapter;

using Flags = Verrin::Flags<AdapterFlag>;
const Flags kDiscovery = Flags(AdapterFlag::Ipv4)
                             .set(AdapterFlag::OperationalOnly)
                             .set(AdapterFlag::Ethernet)
                             .set(AdapterFlag::Wireless);

RawAdapter adapter(const char16_t* name, bool up, int32_t type,
                   std::vector<std::pair<bool, const char16_t*>> addresses) {
    RawAdapter a;
    a.name = String(name);
    a.up = up;
    a.type = type;
    for (const auto& [v6, text] : addresses) a.addresses.add(RawAdapter::Address{v6, String(text)});
    return a;
}

// Nothing in these tests leaves the machine: the adapters are loopback addresses and the limited
// broadcast goes to 127.0.0.1. Discovery over real adapters cannot be tested here.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        m_adapters.add(adapter(u"lo", true, 6, {{false, u"127.0.0.1"}, {true, u"::1"}}));
        m_adapters.add(adapter(u"lo", true, 71, {{false, u"127.0.0.1"}}));
        m_adapters.add(adapter(u"down0", false, 6, {{false, u"127.0.0.1"}}));
        m_adapters.add(adapter(u"loop0", true, 24, {{false, u"127.0.0.1"}}));
        m_adapters.add(adapter(u"v6only", true, 6, {{true, u"::1"}}));
        Verrin::Net::Detail::setAdaptersForTests(&m_adapters);
        Verrin::Net::Detail::setBroadcastRedirectForTests(htonl(INADDR_LOOPBACK));
    }
    void TearDown() override {
        Verrin::Net::Detail::setAdaptersForTests(nullptr);
        Verrin::Net::Detail::setBroadcastRedirectForTests(0);
    }
    Stack<RawAdapter> m_adapters;
};

TEST_F(Discovery, AdapterFilters) {
    EXPECT_TRUE(Verrin::Net::getNetworkAdapters(AdapterFlag::OperationalOnly).value().empty());
    EXPECT_TRUE(Verrin::Net::getNetworkAdapters(AdapterFlag::Ipv4).value().empty());
    const auto listed = Verrin::Net::getNetworkAdapters(kDiscovery).value();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(utf8(listed[0].name), "lo");
    EXPECT_EQ(utf8(listed[0].friendlyName), "lo");
    ASSERT_EQ(listed[0].addresses.size(), 1);
    EXPECT_EQ(utf8(listed[0].addresses[0]), "127.0.0.1");
    EXPECT_EQ(utf8(listed[2].name), "v6only");
    EXPECT_TRUE(listed[2].addresses.empty());
    const auto both = Verrin::Net::getNetworkAdapters(
        Flags(AdapterFlag::Ipv4).set(AdapterFlag::Ipv6).set(AdapterFlag::Ethernet));
    ASSERT_EQ(both.value().size(), 3);  // down0 too, without OperationalOnly
    EXPECT_EQ(both.value()[0].addresses.size(), 2);
}

TEST_F(Discovery, BroadcastRepliesAndTimeLimits) {
    std::vector<std::u16string> errors;
    BroadcastSocketSet set([&](BroadcastSocketSet::ConstructionError, const String& text) {
        errors.push_back(std::u16string(text.text(), text.length()));
    });
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(set.socketCount(), 2);  // the two loopback adapters that are up; v6only skipped
    set.setReplyTimeout(20);

    UdpSocket peer;
    peer.setReadTimeout(1000);
    ASSERT_TRUE(peer.bind(SocketAddress(String(u"127.0.0.1"), 0, IpVersion::V4)).hasValue());
    const uint16_t port = peer.getLocalAddress().value().getPort().value();
    const std::byte hello[] = {std::byte{'h'}, std::byte{'i'}};
    ASSERT_TRUE(set.broadcast(port, hello));
    SocketAddress from;
    for (int i = 0; i < 2; ++i) {
        auto got = peer.readBytes(from, 512);
        ASSERT_TRUE(got.hasValue()) << utf8(got.error());
        EXPECT_EQ(got.value().size(), 2);
        const std::byte answer[] = {std::byte{'A'}, std::byte(i)};
        ASSERT_TRUE(peer.writeBytes(answer, from).hasValue());
    }
    auto replies = set.processReplies(BroadcastSocketSet::IterationBehavior::SinglePass, 0);
    int count = 0;
    while (auto reply = replies.getNext()) {
        EXPECT_EQ(reply->data.size(), 2);
        EXPECT_EQ(reply->sender.getPort().value(), port);
        ++count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(replies.getNext().hasValue());

    // An empty payload fails on every socket, each reported with the destination's text.
    std::vector<std::string> sendErrors;
    EXPECT_FALSE(set.broadcast(port, {}, [&](const String& text) { sendErrors.push_back(utf8(text)); }));
    ASSERT_EQ(sendErrors.size(), 2u);
    EXPECT_EQ(sendErrors[0],
              "There was an error sending data from 255.255.255.255 to port " + std::to_string(port));

    // Cycle over silent sockets ends once the limit has passed.
    auto cycle = set.processReplies(BroadcastSocketSet::IterationBehavior::Cycle, 300);
    const int64_t start = Verrin::monotonicNanoseconds();
    EXPECT_FALSE(cycle.getNext().hasValue());
    EXPECT_GE((Verrin::monotonicNanoseconds() - start) / 1000000, 300);
}

TEST_F(Discovery, UnreadableAdaptersFallBackToTheLimitedBroadcastSocket) {
    const String error(u"adapters unreadable");
    Verrin::Net::Detail::setAdaptersForTests(nullptr, &error);
    std::vector<std::pair<int, std::string>> reported;
    BroadcastSocketSet set([&](BroadcastSocketSet::ConstructionError kind, const String& text) {
        reported.emplace_back(static_cast<int>(kind), utf8(text));
    });
    // Linux lets a UDP socket bind to 255.255.255.255, so the fallback socket is kept.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(1, std::string("adapters unreadable")));
    EXPECT_EQ(set.socketCount(), 1);
}

TEST_F(Discovery, EveryBindFailingIsReportedThenThrown) {
    // Addresses of no local adapter (documentation ranges): their binds fail, nothing is sent.
    m_adapters.clear();
    m_adapters.add(adapter(u"eth0", true, 6, {{false, u"192.0.2.1"}}));
    m_adapters.add(adapter(u"wlan0", true, 71, {{false, u"198.51.100.1"}}));
    std::vector<std::pair<int, std::string>> reported;
    auto record = [&](BroadcastSocketSet::ConstructionError kind, const String& text) {
        reported.emplace_back(static_cast<int>(kind), utf8(text));
    };
    EXPECT_EQ(messageOf([&] { BroadcastSocketSet set(record); }), u"No sockets could be bound!");
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0],
              std::make_pair(0, std::string("Could not open directed broadcast socket 192.0.2.1")));
    EXPECT_EQ(reported[1],
              std::make_pair(0, std::string("Could not open directed broadcast socket 198.51.100.1")));
}

TEST(LocalIpAddress, NumericTextOrTheResolverText) {
    const auto a = Verrin::Net::getLocalIpAddress(IpVersion::V4);
    if (a.hasValue())
        EXPECT_TRUE(SocketAddress(a.value(), 0, IpVersion::V4).isValid()) << utf8(a.value());
    else
        EXPECT_FALSE(a.error().empty());
}

}  // namespace
