#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <event2/util.h>
#include <evhtp/evhtp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/net_interfaces.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking_private/address_private.h"

using Morvek::Err;
using Morvek::Networking::IP;
using Morvek::Networking::IPPort;
using Morvek::Networking::IPPortPairs;
using Morvek::Networking::IPs;
using Morvek::Networking::NetworkingContext;
using Morvek::Networking::NetworkInterfaceInfo;

namespace {

std::string text(const IP& ip) {
    char buffer[IP::kTextSize];
    return ip.toString(buffer);
}

bool isV4Zero(const IP& ip) { return ip.isV4() && text(ip) == "0.0.0.0"; }

bool isAllZero(const IP& ip) {
    for (int i = 0; i < 8; ++i)
        if (ip.group(i) != 0) return false;
    return true;
}

TEST(IP, TextFormsParseAndPrint) {
    struct Case {
        const char* input;
        bool ok;
        const char* printed;
        bool v4;
    } cases[] = {
        {"192.168.1.20", true, "192.168.1.20", true},
        {"ipv4:10.0.0.1", true, "10.0.0.1", true},
        {"[::1]", true, "::1", false},
        {"ipv6:fe80::1", true, "fe80::1", false},
        {"ipv6:[fe80::2]", true, "fe80::2", false},
        {"1.2.3", false, "0.0.0.0", true},
        {"::ffff:1.2.3.4", true, "::ffff:1.2.3.4", false},
        {" \t10.1.2.3", true, "10.1.2.3", true},
        {"2001:db8::7:8", true, "2001:db8::7:8", false},
        {"::", true, "::", false},
    };
    for (const Case& c : cases) {
        IP ip;
        EXPECT_EQ(bool(ip.set(c.input)), c.ok) << c.input;
        EXPECT_EQ(text(ip), c.printed) << c.input;
        EXPECT_EQ(ip.isV4(), c.v4) << c.input;
        // The constructor agrees, except that any failure leaves IPv4 0.0.0.0.
        EXPECT_EQ(IP(c.input), ip) << c.input;
    }
    IP ip;
    EXPECT_FALSE(ip.setV4("1.2.3"));
    EXPECT_TRUE(isV4Zero(ip));
    EXPECT_FALSE(ip.setV6("[::1"));
    EXPECT_TRUE(isAllZero(ip));
    EXPECT_EQ(text(ip), "::");
    EXPECT_TRUE(isV4Zero(IP("[::1")));
}

TEST(IP, HoldsIPv4MarkedAndIPv6InHostOrderGroups) {
    const IP v4("10.20.30.40");
    EXPECT_EQ(v4.group(0), IP::kV4Marker0);
    EXPECT_EQ(v4.group(1), IP::kV4Marker1);
    const uint8_t octets[4] = {10, 20, 30, 40};
    EXPECT_EQ(std::memcmp(v4.v4Octets(), octets, 4), 0);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(v4.group(i), 0) << i;
    const IP v6("fe80::1:2");
    EXPECT_EQ(v6.group(0), 0xfe80);
    EXPECT_EQ(v6.group(6), 1);
    EXPECT_EQ(v6.group(7), 2);
    EXPECT_TRUE(isV4Zero(IP()));
    EXPECT_TRUE(isV4Zero(IPPort().ip));
    EXPECT_EQ(IPPort().port, -1);
}

TEST(IP, SocketAddressesOfBothFamiliesAndNoOther) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7F000001);
    IP ip;
    EXPECT_TRUE(ip.setFromSA(reinterpret_cast<sockaddr*>(&in)));
    EXPECT_EQ(text(ip), "127.0.0.1");
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    EXPECT_TRUE(ip.setFromSA(reinterpret_cast<sockaddr*>(&in6)));
    EXPECT_EQ(text(ip), "::1");
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    EXPECT_FALSE(ip.setFromSA(reinterpret_cast<sockaddr*>(&un)));
    EXPECT_EQ(text(ip), "::1");
    in_addr raw{};
    raw.s_addr = htonl(0xC0A80001);
    ip.setFromInAddrV4(&raw);
    EXPECT_EQ(text(ip), "192.168.0.1");
}

// Text from outside: each either parses or leaves the documented reset value, and what parses
// prints as text that parses back to the same address.
TEST(IP, HostileTextLeavesTheResetValue) {
    const std::string longDigits(10000, '1');
    const std::string longColons(10000, ':');
    const std::string bracketedLong = "[" + std::string(60, '0') + "::1]";  // past the 50 looked at
    const std::vector<std::string> inputs = {"",
                                             " ",
                                             "ipv4:",
                                             "ipv6:",
                                             "ipv4:::1",
                                             "ipv6:1.2.3.4",
                                             "[",
                                             "]",
                                             "[]",
                                             "[ ]",
                                             "[::1]x",
                                             "[[::1]]",
                                             "::1%lo",
                                             "fe80::1%1",
                                             "1.2.3.4 ",
                                             "1.2.3.4\n",
                                             "01.2.3.4",
                                             "256.0.0.1",
                                             "1.2.3.-4",
                                             "0x7f.0.0.1",
                                             "\xff\xfe\xfd",
                                             "%s%n%x",
                                             ":::",
                                             "1:2:3:4:5:6:7:8:9",
                                             "ipv4:ipv4:1.2.3.4",
                                             "IPV4:1.2.3.4",
                                             longDigits,
                                             longColons,
                                             bracketedLong,
                                             std::string("1.2.3.4\0junk", 12)};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size() > 40 ? input.substr(0, 40) + "..." : input);
        IP ip;
        const bool ok = ip.set(input.c_str());
        const bool v6Path = input.rfind("ipv4:", 0) != 0 && input.find(':') != std::string::npos;
        if (!ok) {
            EXPECT_TRUE(v6Path ? isAllZero(ip) : isV4Zero(ip));
            EXPECT_TRUE(isV4Zero(IP(input.c_str())));
        } else {
            IP again;
            EXPECT_TRUE(again.set(text(ip).c_str()));
            EXPECT_EQ(again, ip);
        }
    }
    IP ip("10.0.0.1");
    EXPECT_FALSE(ip.set(nullptr));
    EXPECT_TRUE(isV4Zero(ip));
    EXPECT_FALSE(ip.setV6(nullptr));
    EXPECT_TRUE(isV4Zero(IP(nullptr)));
    // The longest bracketed forms are read whole.
    EXPECT_TRUE(ip.setV6("[0000:0000:0000:0000:0000:0000:0000:0001]"));
    EXPECT_EQ(text(ip), "::1");
}

TEST(IPPortPairs, ResizeSetRemoveAndDeepCopy) {
    IPPortPairs pairs;
    EXPECT_EQ(pairs.count(), 0);
    pairs.remove(0);
    pairs.resize(3);
    ASSERT_EQ(pairs.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(isV4Zero(pairs[i].ip));
        EXPECT_EQ(pairs[i].port, -1);
    }
    pairs.set(0, IPPort{IP("10.0.0.1"), 80});
    pairs.set(1, IPPort{IP("::1"), 443});
    pairs.set(2, IPPort{IP("10.0.0.3"), 8080});
    pairs.remove(-1);
    pairs.remove(3);
    EXPECT_EQ(pairs.count(), 3);

    IPPortPairs copy(pairs);
    pairs.remove(1);
    ASSERT_EQ(pairs.count(), 2);
    EXPECT_EQ(pairs[1].port, 8080);
    ASSERT_EQ(copy.count(), 3);
    EXPECT_EQ(copy[1], (IPPort{IP("::1"), 443}));

    pairs.resize(5);
    ASSERT_EQ(pairs.count(), 5);
    EXPECT_EQ(pairs[4].port, -1);
    pairs.resize(1);
    EXPECT_EQ(pairs.count(), 1);
    EXPECT_EQ(pairs[0], (IPPort{IP("10.0.0.1"), 80}));
    copy = pairs;
    EXPECT_EQ(copy.count(), 1);
}

TEST(ParseServerWithPort, HostAndPortForms) {
    struct Case {
        const char* input;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"example:8080", true, "example", 8080},
        {"[::1]:443", true, "[::1]", 443},
        {"[::1]", true, "[::1]", -1},
        {"host:", false, "", -1},
        {"host:80x", false, "", -1},
        {"::1", true, ":", 1},
        {"example", true, "example", -1},
        {"host:+80", true, "host", 80},
        {"host:-5", true, "host", -5},
        {"host:2147483647", true, "host", 2147483647},
        {"host:2147483648", false, "", -1},
        {"host:-2147483648", true, "host", -2147483647 - 1},
        {"host:-", false, "", -1},
        {"host: 80", false, "", -1},
        {":80", false, "", -1},
        {"[]", false, "", -1},
        {"[]:80", false, "", -1},
        {"[a]]", false, "", -1},
        {"[a[b]", false, "", -1},
        {"[::1", false, "", -1},
        {"[::1:80", false, "", -1},
        {"host]", false, "", -1},
        {"host]:80", false, "", -1},
        {"]", false, "", -1},
        {":", false, "", -1},
        {"a[b", true, "a[b", -1},
        {"", false, "", -1},
    };
    for (const Case& c : cases) {
        TsUtils::CharString host("stale");
        int port = 7;
        EXPECT_EQ(bool(Morvek::Networking::parseServerWithPort(c.input, nullptr, host, port)), c.ok)
            << c.input;
        EXPECT_EQ(host, c.host) << c.input;
        EXPECT_EQ(port, c.port) << c.input;
    }
}

TEST(ParseServerWithPort, ReadsOnlyUpToEndOrTheTerminator) {
    TsUtils::CharString host;
    int port = 0;
    const char text[] = "example:8080junk";
    EXPECT_TRUE(Morvek::Networking::parseServerWithPort(text, text + 12, host, port));
    EXPECT_EQ(host, "example");
    EXPECT_EQ(port, 8080);
    EXPECT_FALSE(Morvek::Networking::parseServerWithPort(text, text, host, port));
    EXPECT_FALSE(Morvek::Networking::parseServerWithPort(nullptr, nullptr, host, port));
    EXPECT_FALSE(Morvek::Networking::parseServerWithPort(text + 4, text, host, port));
    // A terminator before end ends the text there.
    const char embedded[] = "host:81\0:99";
    EXPECT_TRUE(
        Morvek::Networking::parseServerWithPort(embedded, embedded + sizeof embedded - 1, host, port));
    EXPECT_EQ(host, "host");
    EXPECT_EQ(port, 81);
    // Host names of any length are kept whole; the string carries the C run-time's free.
    const std::string longHost(100000, 'h');
    const std::string longText = longHost + ":1";
    EXPECT_TRUE(Morvek::Networking::parseServerWithPort(longText.c_str(), nullptr, host, port));
    EXPECT_EQ(host.length(), longHost.size());
    ASSERT_NE(host.block(), nullptr);
    EXPECT_EQ(host.block()->freeFunction, &std::free);
    const std::string longPort = "h:" + std::string(5000, '9');
    EXPECT_FALSE(Morvek::Networking::parseServerWithPort(longPort.c_str(), nullptr, host, port));
}

TEST(DNSLookup, LocalHostGivesTheLoopbackAddress) {
    NetworkingContext context;
    Err err;
    IPs ips = context.DNSLookup(err, "localhost", NetworkingContext::kLookupIPv4Only);
    ASSERT_FALSE(err.isError()) << err.getErrMsg();
    ASSERT_EQ(ips.count(), 1);
    EXPECT_EQ(text(ips[0]), "127.0.0.1");

    // Numeric names need no resolver; repeats of one address are kept once.
    ips = context.DNSLookup(err, "10.9.8.7", 0);
    ASSERT_FALSE(err.isError()) << err.getErrMsg();
    ASSERT_EQ(ips.count(), 1);
    EXPECT_EQ(text(ips[0]), "10.9.8.7");
}

TEST(DNSLookup, NothingAskedGivesAnEmptyListWithoutAnError) {
    NetworkingContext context;
    Err err;
    EXPECT_EQ(context.DNSLookup(err, nullptr, 0).count(), 0);
    EXPECT_EQ(context.DNSLookup(err, "localhost", 3).count(), 0);
    EXPECT_FALSE(err.isError());
    err.setError(Morvek::ErrCode::kInvalidArgument, nullptr, 0, "earlier");
    EXPECT_EQ(context.DNSLookup(err, "localhost", 0).count(), 0);
    EXPECT_STREQ(err.getErrMsg(), "earlier");
}

// The resolver's answers, kept in order: other families and repeats skipped, at most 32.
TEST(DNSLookup, AnswersAreFilteredDeduplicatedAndCapped) {
    std::vector<sockaddr_storage> addresses;
    auto v4 = [&](uint32_t host) {
        sockaddr_storage s{};
        auto* in = reinterpret_cast<sockaddr_in*>(&s);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(host);
        addresses.push_back(s);
    };
    auto v6 = [&](uint8_t last) {
        sockaddr_storage s{};
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr.s6_addr[0] = 0x20;
        in6->sin6_addr.s6_addr[15] = last;
        addresses.push_back(s);
    };
    v6(1);
    v4(0x0A000001);
    v4(0x0A000001);  // a repeat
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    addresses.push_back(local);
    v6(1);  // a repeat
    for (uint32_t i = 2; i <= 40; ++i) v4(0x0A000000 + i);
    std::vector<evutil_addrinfo> chain(addresses.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i].ai_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
        chain[i].ai_next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    evutil_addrinfo noAddress{};
    chain.back().ai_next = &noAddress;

    IPs all;
    Morvek::Networking::collectLookupAddresses(chain.data(), 0, all);
    ASSERT_EQ(all.count(), 32);
    EXPECT_EQ(text(all[0]), "2000::1");
    EXPECT_EQ(text(all[1]), "10.0.0.1");
    EXPECT_EQ(text(all[2]), "10.0.0.2");
    EXPECT_EQ(text(all[31]), "10.0.0.31");

    IPs v4only;
    Morvek::Networking::collectLookupAddresses(chain.data(), NetworkingContext::kLookupIPv4Only, v4only);
    ASSERT_EQ(v4only.count(), 32);
    EXPECT_EQ(text(v4only[0]), "10.0.0.1");
    EXPECT_EQ(text(v4only[31]), "10.0.0.32");

    IPs v6only;
    Morvek::Networking::collectLookupAddresses(chain.data(), NetworkingContext::kLookupIPv6Only, v6only);
    ASSERT_EQ(v6only.count(), 1);
    EXPECT_EQ(text(v6only[0]), "2000::1");
}

// Names the resolver refuses without asking the network: each gives one look-up error and no list.
TEST(DNSLookup, HostileNamesOfAnyLengthGiveALookupError) {
    const std::vector<std::string> names = {
        "", std::string(64, 'a') + ".test", std::string(300, 'b'), std::string(100000, 'c'), "a..b", "..",
        "."};
    NetworkingContext context;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 30) + " (" + std::to_string(name.size()) + ")");
        Err err;
        IPs ips = context.DNSLookup(err, name.c_str(), 0);
        EXPECT_EQ(ips.count(), 0);
        ASSERT_TRUE(err.isError());
        EXPECT_LE(err.getCode(), Morvek::ErrCode::kLookupTryAgain);
        EXPECT_GE(err.getCode(), Morvek::ErrCode::kLookupOrBindFailed);
        EXPECT_EQ(std::strncmp(err.getErrMsg(), "evutil_getaddrinfo error ", 25), 0) << err.getErrMsg();
    }
}

// Leaves the interface listing as the machine gives it whatever a test did.
struct InterfaceTest : ::testing::Test {
    ~InterfaceTest() override {
        kxos::setInterfaceSnapshotForTests(nullptr);
        kxos::setInterfaceFaultForTests(kxos::InterfaceFault::None);
    }
    static kxos::InterfaceAddressRow row(const char* address, uint32_t index, uint32_t type = 0) {
        kxos::InterfaceAddressRow r;
        inet_pton(AF_INET, address, r.address);
        inet_pton(AF_INET, "255.255.255.0", r.mask);
        r.index = index;
        r.type = type;
        return r;
    }
};

TEST_F(InterfaceTest, InjectedRowsAreScoredAndTheLikeliestPublicOneFound) {
    kxos::InterfaceSnapshot snapshot;
    snapshot.rows = {row("127.0.0.1", 1, kxos::kAddressRowPrimary),
                     row("192.168.1.5", 2, kxos::kAddressRowPrimary | kxos::kAddressRowDynamic),
                     row("169.254.3.4", 3, kxos::kAddressRowDisconnected),
                     row("10.1.2.3", 4),
                     row("192.168.50.2", 5),
                     row("192.168.60.2", 6),
                     row("192.168.70.2", 7),
                     row("192.168.80.2", 8),
                     row("172.16.0.9", 9)};
    snapshot.adapters = {{5, "VMware Virtual Ethernet Adapter for VMnet1"},
                         {6, "TAP-Windows Adapter V9"},
                         {7, "VMware Virtual Ethernet Adapter"},  // no longer than the prefix: not a match
                         {8, "TAP-Windows"},
                         {2, "eth0"}};
    kxos::setInterfaceSnapshotForTests(&snapshot);

    Err err;
    NetworkInterfaceInfo::Array array;
    ASSERT_TRUE(NetworkInterfaceInfo::listLocalInterfaces(err, array));
    ASSERT_EQ(array.count(), 9);
    const int expected[] = {0, 50, 1, 100, 20, 10, 50, 50, 100};
    for (int i = 0; i < array.count(); ++i)
        EXPECT_EQ(array[i].likelihood, expected[i]) << text(array[i].address);
    EXPECT_EQ(text(array[1].address), "192.168.1.5");
    EXPECT_EQ(text(array[1].mask), "255.255.255.0");
    EXPECT_EQ(array[1].flags, NetworkInterfaceInfo::kPrimary | NetworkInterfaceInfo::kDynamic);
    EXPECT_EQ(array[2].flags, NetworkInterfaceInfo::kDisconnected);
    EXPECT_EQ(array[1].description, "eth0");
    EXPECT_EQ(array[1].index, 2u);
    EXPECT_TRUE(array[3].description.empty());
    // 10.x and 172.16.x both score 100: the first listed wins.
    const NetworkInterfaceInfo* best = array.findLikelyRealPublicInterface();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(text(best->address), "10.1.2.3");

    NetworkInterfaceInfo::Array empty;
    EXPECT_EQ(empty.findLikelyRealPublicInterface(), nullptr);
    EXPECT_EQ(NetworkInterfaceInfo::scoreAddress(IP("::1"), ""), 0);
    EXPECT_EQ(NetworkInterfaceInfo::scoreAddress(IP("fe80::1"), nullptr), 100);
}

TEST_F(InterfaceTest, ListingFaultsRaiseTheirCodesWithoutMessages) {
    kxos::InterfaceSnapshot snapshot;
    snapshot.rows = {row("10.0.0.1", 1), row("10.0.0.2", 2)};
    snapshot.adapters = {{1, "eth0"}};
    kxos::setInterfaceSnapshotForTests(&snapshot);
    struct Case {
        kxos::InterfaceFault fault;
        int code;
    } cases[] = {{kxos::InterfaceFault::HelperUnavailable, Morvek::ErrCode::kFileFailed},
                 {kxos::InterfaceFault::AddressTableUnavailable, Morvek::ErrCode::kSizeMismatch},
                 {kxos::InterfaceFault::LargerBufferFails, Morvek::ErrCode::kSystemCallFailed},
                 {kxos::InterfaceFault::QueryFails, Morvek::ErrCode::kSystemCallFailed}};
    for (const Case& c : cases) {
        kxos::setInterfaceFaultForTests(c.fault);
        Err err;
        NetworkInterfaceInfo::Array array;
        EXPECT_FALSE(NetworkInterfaceInfo::listLocalInterfaces(err, array)) << int(c.fault);
        EXPECT_EQ(err.getCode(), c.code) << int(c.fault);
        EXPECT_STREQ(err.getErrMsg(), "unspecified error") << int(c.fault);
        EXPECT_EQ(array.count(), 0);
    }
    // Without descriptions the addresses are still listed.
    kxos::setInterfaceFaultForTests(kxos::InterfaceFault::NoDescriptions);
    Err err;
    NetworkInterfaceInfo::Array array;
    ASSERT_TRUE(NetworkInterfaceInfo::listLocalInterfaces(err, array));
    ASSERT_EQ(array.count(), 2);
    EXPECT_TRUE(array[0].description.empty());
    // An Err that holds an error stops the call.
    Err failed;
    failed.setError(Morvek::ErrCode::kInvalidArgument, nullptr, 0, "earlier");
    EXPECT_FALSE(NetworkInterfaceInfo::listLocalInterfaces(failed, array));
    EXPECT_EQ(array.count(), 2);
}

TEST_F(InterfaceTest, TheMachinesLoopbackIsListedWithItsName) {
    Err err;
    NetworkInterfaceInfo::Array array;
    ASSERT_TRUE(NetworkInterfaceInfo::listLocalInterfaces(err, array)) << err.getErrMsg();
    bool found = false;
    for (int i = 0; i < array.count(); ++i) {
        if (text(array[i].address) != "127.0.0.1") continue;
        found = true;
        EXPECT_EQ(array[i].likelihood, 0);
        EXPECT_EQ(array[i].description, "lo");
        EXPECT_TRUE(array[i].flags & NetworkInterfaceInfo::kPrimary);
    }
    EXPECT_TRUE(found);
}

TEST(GetPeerAddress, ConnectionsGiveTheirPeerOrTheReasonWhyNot) {
    IP out("10.0.0.1");
    EXPECT_EQ(Morvek::Networking::getPeerAddress(nullptr, out), -1);
    evhtp_connection_t connection{};
    connection.sock = -1;
    EXPECT_EQ(Morvek::Networking::getPeerAddress(&connection, out), -2);

    kxos::LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    connection.sock = pair.accepted;
    EXPECT_EQ(Morvek::Networking::getPeerAddress(&connection, out), 0);
    EXPECT_EQ(text(out), "127.0.0.1");
    EXPECT_TRUE(out.isV4());

    connection.sock = pair.listener;  // listening, not connected
    EXPECT_EQ(Morvek::Networking::getPeerAddress(&connection, out), -3);
    int local[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, local), 0);
    connection.sock = local[0];
    EXPECT_EQ(Morvek::Networking::getPeerAddress(&connection, out), -4);
    EXPECT_EQ(text(out), "127.0.0.1");
    close(local[0]);
    close(local[1]);
}

}  // namespace
