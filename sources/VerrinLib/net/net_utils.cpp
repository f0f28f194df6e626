#include "sources/VerrinLib/net/net_utils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/platform/system_info.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin::Net {

namespace {

constexpr int32_t kTypeEthernet = 6;
constexpr int32_t kTypeWireless = 71;
constexpr int32_t kTypeLoopback = 24;
constexpr int32_t kTypeOther = 1;

const Stack<Detail::RawAdapter>* g_testAdapters = nullptr;
const String* g_testAdapterError = nullptr;
uint32_t g_broadcastRedirect = 0;

std::string sysNetText(const std::string& name, const char* file) {
    std::ifstream in("/sys/class/net/" + name + "/" + file);
    std::string text;
    std::getline(in, text);
    return text;
}

// The interface type from /sys/class/net: ARPHRD_ETHER is Ethernet unless the device is a
// wireless one; ARPHRD_LOOPBACK is loopback.
int32_t typeOf(const std::string& name) {
    const std::string type = sysNetText(name, "type");
    if (type == "772") return kTypeLoopback;
    if (type != "1") return kTypeOther;
    std::ifstream wireless("/sys/class/net/" + name + "/wireless");
    std::ifstream phy("/sys/class/net/" + name + "/phy80211/name");
    return wireless.good() || phy.good() ? kTypeWireless : kTypeEthernet;
}

// Up by the operational state; a state the driver does not report counts by its flags.
bool isUp(const std::string& name, unsigned flags) {
    const std::string state = sysNetText(name, "operstate");
    if (state == "up") return true;
    if (state == "unknown" || state.empty()) return (flags & IFF_UP) && (flags & IFF_RUNNING);
    return false;
}

Expected<Stack<Detail::RawAdapter>, String> systemAdapters() {
    if (g_testAdapterError) return makeUnexpected(*g_testAdapterError);
    if (g_testAdapters) return *g_testAdapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return makeUnexpected(String::fromUtf8(std::strerror(errno), 0));
    Stack<Detail::RawAdapter> adapters;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        const String name = String::fromUtf8(a->ifa_name, 0);
        int32_t at = -1;
        for (int32_t i = 0; i < adapters.size(); ++i)
            if (adapters[i].name == name) at = i;
        if (at < 0) {
            Detail::RawAdapter adapter;
            adapter.name = name;
            adapter.up = isUp(a->ifa_name, a->ifa_flags);
            adapter.type = typeOf(a->ifa_name);
            adapters.add(std::move(adapter));
            at = adapters.size() - 1;
        }
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6))
            continue;
        char text[1025] = {};
        const bool v6 = a->ifa_addr->sa_family == AF_INET6;
        const void* bytes =
            v6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr)
               : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr);
        if (::inet_ntop(a->ifa_addr->sa_family, bytes, text, sizeof text))
            adapters[at].addresses.add(Detail::RawAdapter::Address{v6, String::fromUtf8(text, 0)});
    }
    ::freeifaddrs(list);
    return adapters;
}

}  // namespace

namespace Detail {
void setAdaptersForTests(const Stack<RawAdapter>* adapters, const String* error) {
    g_testAdapters = adapters;
    g_testAdapterError = error;
}
void setBroadcastRedirectForTests(uint32_t networkOrderAddress) { g_broadcastRedirect = networkOrderAddress; }
uint32_t broadcastRedirect() { return g_broadcastRedirect; }
}  // namespace Detail

Expected<Stack<AdapterInfo>, String> getNetworkAdapters(Flags<AdapterFlag> flags) {
    Stack<AdapterInfo> result;
    const bool v4 = flags.has(AdapterFlag::Ipv4), v6 = flags.has(AdapterFlag::Ipv6);
    if (!v4 && !v6) return result;
    Expected<Stack<Detail::RawAdapter>, String> adapters = systemAdapters();
    if (!adapters) return makeUnexpected(adapters.error());
    for (const Detail::RawAdapter& a : adapters.value()) {
        if (flags.has(AdapterFlag::OperationalOnly) && !a.up) continue;
        if (!((flags.has(AdapterFlag::Ethernet) && a.type == kTypeEthernet) ||
              (flags.has(AdapterFlag::Wireless) && a.type == kTypeWireless)))
            continue;
        AdapterInfo info;
        // Linux has one name for both.
        info.name = a.name;
        info.friendlyName = a.name;
        for (const Detail::RawAdapter::Address& address : a.addresses)
            if (address.ipv6 ? v6 : v4) info.addresses.add(address.text);
        result.add(std::move(info));
    }
    return result;
}

Expected<String, String> getLocalIpAddress(IpVersion version) {
    const auto host = getComputerName().toUtf8();
    addrinfo hints{};
    hints.ai_flags = AI_ALL;
    hints.ai_family = version == IpVersion::V4 ? AF_INET : version == IpVersion::V6 ? AF_INET6 : AF_UNSPEC;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(host.text(), nullptr, &hints, &result);
    if (rc != 0) return makeUnexpected(Detail::resolverErrorText(rc));
    char text[1025] = {};
    const sockaddr* a = result->ai_addr;
    if (a->sa_family != AF_INET && a->sa_family != AF_INET6) {
        ::freeaddrinfo(result);
        Verrin::Detail::throwStopException("sources/VerrinLib/net/NetUtils", 63);
    }
    const void* bytes = a->sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    ::inet_ntop(a->sa_family, bytes, text, sizeof text);
    ::freeaddrinfo(result);
    return String::fromUtf8(text, 0);
}

// BroadcastSocketSet

namespace {
String addressText(const SocketAddress& a) {
    Expected<String, String> text = a.toHumanReadableString();
    return text ? text.value() : text.error();
}
}  // namespace

BroadcastSocketSet::BroadcastSocketSet(const ErrorCallback& onError) {
    Expected<Stack<AdapterInfo>, String> adapters = getNetworkAdapters(Flags<AdapterFlag>(AdapterFlag::Ipv4)
                                                                           .set(AdapterFlag::OperationalOnly)
                                                                           .set(AdapterFlag::Ethernet)
                                                                           .set(AdapterFlag::Wireless));
    if (adapters) {
        for (const AdapterInfo& adapter : adapters.value()) {
            if (adapter.addresses.empty()) continue;
            const SocketAddress local(adapter.addresses[0], 0, IpVersion::V4);
            UdpSocket socket(UdpSocketFlags::Broadcast);
            // Linux sends the limited broadcast by the routing table, whatever address the
            // socket is bound to: the device binding makes it leave through this adapter.
            Expected<bool, String> bound = socket.bind(local);
            if (bound) bound = socket.bindToDevice(adapter.name);
            if (bound) {
                m_sockets.add(std::move(socket));
            } else {
                if (onError)
                    onError(ConstructionError::SocketNotOpened,
                            String(u"Could not open directed broadcast socket ") + addressText(local));
                socket.close();
            }
        }
    } else {
        if (onError) onError(ConstructionError::AdaptersUnavailable, adapters.error());
        // Binding to 255.255.255.255 fails on Linux; the callback then tells so.
        const SocketAddress any = SocketAddress::broadcast(0);
        UdpSocket socket(UdpSocketFlags::Broadcast);
        if (socket.bind(any))
            m_sockets.add(std::move(socket));
        else if (onError)
            onError(ConstructionError::SocketNotOpened,
                    String(u"Could not open limited broadcast socket ") + addressText(any));
    }
    if (m_sockets.empty()) throw Exception(String(u"No sockets could be bound!"));
}

BroadcastSocketSet::~BroadcastSocketSet() {
    for (UdpSocket& s : m_sockets) s.close();
}

void BroadcastSocketSet::setReplyTimeout(int64_t ms) {
    for (UdpSocket& s : m_sockets) s.setReadTimeout(ms);
}

bool BroadcastSocketSet::broadcast(uint16_t port, ArrayView<const std::byte> payload,
                                   const Function<void(const String&)>& onError) {
    bool sent = false;
    const SocketAddress destination = SocketAddress::broadcast(port);
    SocketAddress target = destination;
    if (Detail::broadcastRedirect() != 0) {
        target = SocketAddress::fromStorage(destination.storage(), SocketAddress::kStorageBytes);
        static_cast<sockaddr_in*>(target.storage())->sin_addr.s_addr = Detail::broadcastRedirect();
    }
    for (UdpSocket& s : m_sockets) {
        if (s.writeBytes(payload, target)) {
            sent = true;
        } else if (onError) {
            onError(String(u"There was an error sending data from ") + addressText(destination) +
                    " to port " + int32ToText(port));
        }
    }
    return sent;
}

BroadcastSocketSet::ReplyIterator BroadcastSocketSet::processReplies(IterationBehavior behavior,
                                                                     int64_t limitMs) {
    return ReplyIterator(this, behavior, limitMs);
}

BroadcastSocketSet::ReplyIterator::ReplyIterator(BroadcastSocketSet* set, IterationBehavior behavior,
                                                 int64_t limitMs)
    : m_set(set), m_behavior(behavior) {
    if (limitMs > 0) m_deadline.emplace(limitMs);
}

Optional<BroadcastSocketSet::Reply> BroadcastSocketSet::ReplyIterator::getNext() {
    const int32_t count = m_set->m_sockets.size();
    if (m_behavior == IterationBehavior::SinglePass && m_current >= count) return {};
    int32_t failed = 0;
    for (;;) {
        if (m_deadline.hasValue() && m_deadline->check()) return {};
        SocketAddress sender;
        Expected<Stack<std::byte>, String> data = m_set->m_sockets[m_current].readBytes(sender, 512);
        if (data) return Reply{std::move(data.value()), std::move(sender)};
        ++failed;
        if (m_behavior == IterationBehavior::Cycle && failed % count == 0) sleep(200);
        if (++m_current >= count) {
            if (m_behavior == IterationBehavior::SinglePass) return {};
            m_current = 0;
        }
    }
}

}  // namespace Verrin::Net
