// Addresses, address lists, name look-up, the machine's interfaces and host-and-port text.
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"

#include <arpa/inet.h>
#include <event2/util.h>
#include <evhtp/evhtp.h>
#include <netinet/in.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/os/inet_text.h"
#include "platform/os/net_interfaces.h"
#include "platform/os/peer_address.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/table.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking_private/address_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"

namespace Morvek::Networking {
namespace {

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// Returns a pointer into the same text, unchanged if the prefix is absent. The match is
// case-sensitive.
const char* dropPrefix(const char* text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 ? text + length : text;
}

// An IPv4 address is marked by the first two groups, with its octets in bytes 4 to 7 and the rest
// zero; this gives 0.0.0.0.
void setV4Zero(uint16_t (&groups)[8]) {
    std::memset(groups, 0, sizeof groups);
    groups[0] = IP::kV4Marker0;
    groups[1] = IP::kV4Marker1;
}

void setAllZero(uint16_t (&groups)[8]) { std::memset(groups, 0, sizeof groups); }

// What toString gives when the system cannot write the text.
char g_noText[1] = {0};

}  // namespace

IP::IP() { setV4Zero(m_groups); }

IP::IP(const char* text) {
    if (!set(text ? skipBlanks(text) : text)) setV4Zero(m_groups);
}

// The octets are stored as raw bytes in written order, unlike IPv6 groups, which hold numbers in
// the machine's own byte order.
void IP::setV4Octets(const uint8_t octets[4]) {
    setV4Zero(m_groups);
    std::memcpy(reinterpret_cast<uint8_t*>(m_groups) + 4, octets, 4);
}

mvbool IP::set(const char* text) {
    if (!text) return setV4(text);
    text = skipBlanks(text);
    if (std::strncmp(text, "ipv4:", 5) == 0) return setV4(text);
    if (std::strchr(text, ':')) return setV6(text);
    return setV4(text);
}

mvbool IP::setV4(const char* text) {
    setV4Zero(m_groups);
    if (!text) return false;
    uint8_t octets[4];
    if (!kxos::parseIPv4Text(dropPrefix(text, "ipv4:"), octets)) return false;
    setV4Octets(octets);
    return true;
}

// Accepts "::1", "[::1]" and "ipv6:[::1]", the prefix being removed before the bracket. A failure
// leaves all groups zero.
mvbool IP::setV6(const char* text) {
    setAllZero(m_groups);
    if (!text) return false;
    text = dropPrefix(text, "ipv6:");
    char inner[kTextSize + 1];
    if (*text == '[') {
        // At most kTextSize characters of a bracketed form are looked at.
        const size_t length = strnlen(text, kTextSize);
        // Refuses "[]" as well as text whose closing bracket is not the last character looked at.
        // For "[::1]" the length is 5 and 3 characters are copied, which with the terminator fits
        // in inner.
        if (length < 3 || text[length - 1] != ']') return false;
        std::memcpy(inner, text + 1, length - 2);
        inner[length - 2] = '\0';
        text = inner;
    }
    uint8_t bytes[16];
    if (!kxos::parseIPv6Text(text, bytes)) return false;
    // Network order puts the high byte first: 0x20 and 0x01 make the group 0x2001.
    for (int i = 0; i < 8; ++i) m_groups[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

void IP::setFromInAddrV4(const in_addr* address) {
    uint8_t octets[4];
    // s_addr is already in network order, so a plain byte copy puts the first octet first.
    std::memcpy(octets, &address->s_addr, 4);
    setV4Octets(octets);
}

// Takes the address alone, dropping the port and any IPv6 scope. A null pointer or another family
// returns false and leaves the address unchanged.
mvbool IP::setFromSA(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        setFromInAddrV4(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        return true;
    }
    if (address->sa_family != AF_INET6) return false;
    const uint8_t* bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    for (int i = 0; i < 8; ++i) m_groups[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

// The inverse of the loop in setV6. It suits IPv6 contents, since an IPv4 address would come out
// with its marker groups; toString therefore deals with IPv4 first.
void IP::toNetworkBytes(uint8_t out[16]) const {
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = uint8_t(m_groups[i] >> 8);
        out[2 * i + 1] = uint8_t(m_groups[i]);
    }
}

// The buffer must hold kTextSize characters. Callers should use the returned pointer, as a failed
// conversion returns a separate empty text and not the buffer.
char* IP::toString(char* buffer) const {
    if (isV4()) {
        const uint8_t* o = v4Octets();
        TsUtils::formatString(buffer, int(kTextSize), "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
        return buffer;
    }
    uint8_t bytes[16];
    toNetworkBytes(bytes);
    bool mapped = m_groups[5] == 0xFFFF;
    for (int i = 0; i < 5; ++i) mapped = mapped && m_groups[i] == 0;
    if (mapped) {
        TsUtils::formatString(buffer, int(kTextSize), "::ffff:%u.%u.%u.%u", bytes[12], bytes[13], bytes[14],
                              bytes[15]);
        return buffer;
    }
    return kxos::formatIPv6Text(bytes, buffer, kTextSize) ? buffer : g_noText;
}

// Two IPv4 addresses are compared by their octets alone. An IPv4-mapped IPv6 address does not
// equal the plain IPv4 one, because the octets lie in different groups.
bool IP::sameAddress(const IP& other) const {
    if (isV4() && other.isV4()) return std::memcmp(v4Octets(), other.v4Octets(), 4) == 0;
    return std::memcmp(m_groups, other.m_groups, sizeof m_groups) == 0;
}

// ---------------------------------------------------------------- lists

IPs& IPs::operator=(IPs&& other) noexcept {
    // Without this test a self-move would delete the list and then lose it.
    if (this != &other) {
        delete m_list;
        m_list = other.m_list;
        other.m_list = nullptr;
    }
    return *this;
}

IPs::~IPs() { delete m_list; }

int IPs::count() const { return m_list ? m_list->count() : 0; }

// The list must exist and index must be below count(); neither is checked here.
const IP& IPs::operator[](int index) const { return (*m_list)[index]; }

// The list is created on the first add. False means that memory ran out or the table refused the
// entry.
bool IPs::add(const IP& ip) {
    if (!m_list) m_list = new (std::nothrow) TsUtils::Table<IP>();
    return m_list && m_list->add(ip) >= 0;
}

IPPortPairs::IPPortPairs(const IPPortPairs& other) { *this = other; }

IPPortPairs& IPPortPairs::operator=(const IPPortPairs& other) {
    if (this == &other) return *this;
    resize(other.count());
    // The loop runs to this object's own count, so if resize could not allocate a list, nothing is
    // written.
    for (int i = 0; i < count(); ++i) set(i, other[i]);
    return *this;
}

IPPortPairs::~IPPortPairs() { delete m_list; }

int IPPortPairs::count() const { return m_list ? m_list->count() : 0; }

const IPPort& IPPortPairs::operator[](int index) const { return (*m_list)[index]; }

void IPPortPairs::set(int index, const IPPort& value) { (*m_list)[index] = value; }

void IPPortPairs::remove(int index) {
    if (m_list) m_list->remove(index);
}

void IPPortPairs::resize(int newCount) {
    if (!m_list) {
        // With no list yet, a size of zero or less needs none, since count() already gives 0
        // without one.
        if (newCount <= 0) return;
        m_list = new (std::nothrow) TsUtils::Table<IPPort>();
        if (!m_list) return;
    }
    // Exactly the first size asked for, then doubling.
    m_list->setCount(newCount, m_list->capacity() == 0);
}

// ---------------------------------------------------------------- name look-up

void collectLookupAddresses(const evutil_addrinfo* answers, unsigned flags, IPs& out) {
    // Keeps the resolver's order, skips unwanted families and repeated addresses, and stops at
    // kMaxLookupAddresses, counting what out already held.
    for (const evutil_addrinfo* a = answers; a && out.count() < kMaxLookupAddresses; a = a->ai_next) {
        const int family = a->ai_addr ? a->ai_addr->sa_family : AF_UNSPEC;
        if (family != AF_INET && family != AF_INET6) continue;
        if ((family == AF_INET6 && (flags & NetworkingContext::kLookupIPv4Only)) ||
            (family == AF_INET && (flags & NetworkingContext::kLookupIPv6Only)))
            continue;
        IP ip;
        ip.setFromSA(a->ai_addr);
        bool seen = false;
        for (int i = 0; i < out.count() && !seen; ++i) seen = out[i] == ip;
        // A failed add ends the collection and keeps the addresses gathered so far.
        if (!seen && !out.add(ip)) return;
    }
}

// Blocks until the resolver answers. An error already in err, a null name or both family flags
// together give an empty list without setting a new error.
IPs NetworkingContext::DNSLookup(Err& err, const char* name, unsigned flags) {
    IPs result;
    const unsigned both = kLookupIPv4Only | kLookupIPv6Only;
    if (err.isError() || !name || (flags & both) == both) return result;

    evutil_addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asks the resolver to leave out families for which this machine has no address configured.
    hints.ai_flags = EVUTIL_AI_ADDRCONFIG;
    // Fixing the socket type and protocol keeps the resolver from repeating each address for other
    // socket types.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_family = (flags & kLookupIPv4Only) ? AF_INET : (flags & kLookupIPv6Only) ? AF_INET6 : AF_UNSPEC;
    evutil_addrinfo* answers = nullptr;
    const int rc = evutil_getaddrinfo(name, nullptr, &hints, &answers);
    if (rc != 0) {
        // Resolver codes without a case below keep this general code, which also selects the
        // message that carries the underlying socket error.
        int code = ErrCode::kLookupOrBindFailed;
        switch (rc) {
            case EVUTIL_EAI_AGAIN:
                code = ErrCode::kLookupTryAgain;
                break;
            case EVUTIL_EAI_FAMILY:
            case EVUTIL_EAI_SOCKTYPE:
                code = ErrCode::kLookupFamily;
                break;
            case EVUTIL_EAI_NODATA:
                code = ErrCode::kLookupNoAddress;
                break;
            case EVUTIL_EAI_NONAME:
                code = ErrCode::kLookupUnknownHost;
                break;
            default:
                break;
        }
        if (code == ErrCode::kLookupOrBindFailed)
            MV_SET_ERROR(err, code, "evutil_getaddrinfo error %d: %s - underlying error %d", rc,
                         evutil_gai_strerror(rc), EVUTIL_SOCKET_ERROR());
        else
            MV_SET_ERROR(err, code, "evutil_getaddrinfo error %d: %s", rc, evutil_gai_strerror(rc));
        return result;
    }
    if (!answers) {
        MV_SET_ERROR(err, ErrCode::kLookupNoAddress, "No addresses returned for %s", name);
        return result;
    }
    // The list may still come out empty with no error set, if the filters drop each answer.
    collectLookupAddresses(answers, flags, result);
    evutil_freeaddrinfo(answers);
    return result;
}

// ---------------------------------------------------------------- interfaces

NetworkInterfaceInfo::Array::~Array() { clear(); }

void NetworkInterfaceInfo::Array::clear() {
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
}

// Earlier entries are discarded, not carried over. The count is set after the allocation succeeds,
// so a failure leaves an empty array.
bool NetworkInterfaceInfo::Array::resize(int newCount) {
    clear();
    if (newCount <= 0) return true;
    m_entries = new (std::nothrow) NetworkInterfaceInfo[size_t(newCount)];
    if (!m_entries) return false;
    m_count = newCount;
    return true;
}

// The first of equal scores wins, because a later entry must be strictly better: scores 50, 100,
// 100 give the second entry. An empty array gives null. The pointer is into the array and ends
// with its next clear or resize.
NetworkInterfaceInfo* NetworkInterfaceInfo::Array::findLikelyRealPublicInterface() {
    NetworkInterfaceInfo* best = nullptr;
    for (int i = 0; i < m_count; ++i)
        if (!best || m_entries[i].likelihood > best->likelihood) best = &m_entries[i];
    return best;
}

int32_t NetworkInterfaceInfo::scoreAddress(const IP& address, const char* description) {
    static const IP loopbackV4("127.0.0.1");
    static const IP loopbackV6("::1");
    if (address == loopbackV4 || address == loopbackV6) return 0;
    if (!address.isV4()) return 100;
    const uint8_t* o = address.v4Octets();
    if (o[0] == 169 && o[1] == 254) return 1;
    if (o[0] != 192 || o[1] != 168) return 100;
    const char* text = description ? description : "";
    const size_t length = std::strlen(text);
    static const char kVmware[] = "VMware Virtual Ethernet Adapter";
    static const char kTap[] = "TAP-Windows";
    // The description must be longer than the prefix, so the bare adapter name without a suffix
    // falls through to 50.
    if (length > sizeof kVmware - 1 && std::strncmp(text, kVmware, sizeof kVmware - 1) == 0) return 20;
    if (length > sizeof kTap - 1 && std::strncmp(text, kTap, sizeof kTap - 1) == 0) return 10;
    return 50;
}

mvbool NetworkInterfaceInfo::listLocalInterfaces(Err& err, Array& array) {
    if (err.isError()) return false;
    // Cleared before the query, so a failure does not leave entries from an earlier call.
    array.clear();
    std::vector<kxos::InterfaceAddressRow> rows;
    switch (kxos::listInterfaceAddresses(rows)) {
        case kxos::InterfaceListStatus::Ok:
            break;
        case kxos::InterfaceListStatus::HelperUnavailable:
            return MV_SET_ERROR(err, ErrCode::kFileFailed, nullptr);
        case kxos::InterfaceListStatus::AddressTableUnavailable:
            return MV_SET_ERROR(err, ErrCode::kSizeMismatch, nullptr);
        case kxos::InterfaceListStatus::OutOfMemory:
        case kxos::InterfaceListStatus::QueryFailed:
            return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, nullptr);
    }
    // Without descriptions the addresses are still listed.
    std::vector<kxos::AdapterDescription> adapters;
    kxos::listAdapterDescriptions(adapters);
    if (!array.resize(int(rows.size()))) return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, nullptr);

    for (size_t i = 0; i < rows.size(); ++i) {
        const kxos::InterfaceAddressRow& row = rows[i];
        NetworkInterfaceInfo& info = array.at(int(i));
        info.address.setV4Octets(row.address);
        info.mask.setV4Octets(row.mask);
        info.broadcast.setV4Octets(row.broadcast);
        info.index = row.index;
        // The system's row bits are translated one by one into this class's own flags; other type
        // bits are dropped.
        info.flags = ((row.type & kxos::kAddressRowPrimary) ? kPrimary : 0) |
                     ((row.type & kxos::kAddressRowDynamic) ? kDynamic : 0) |
                     ((row.type & kxos::kAddressRowDisconnected) ? kDisconnected : 0);
        // Adapters are matched by interface index and the first match is taken, so several
        // addresses on one interface share its description. With no match the description stays as
        // constructed.
        for (const kxos::AdapterDescription& adapter : adapters)
            if (adapter.index == row.index) {
                info.description = crtString(adapter.description.c_str());
                break;
            }
        // Must follow the address and the description, since the score is worked out from both.
        info.likelihood = scoreAddress(info.address, info.description.c_str());
    }
    return true;
}

// ---------------------------------------------------------------- host and port text

mvbool parseServerWithPort(const char* begin, const char* end, TsUtils::CharString& host, int& port) {
    // The outputs are reset first, so a failure leaves an empty host and port -1. On success, port
    // -1 means that the text named no port.
    host = TsUtils::CharString();
    port = -1;
    if (!begin || begin == end || *begin == '\0') return false;
    // The text stops at end or at a terminator before it, whichever comes first.
    size_t length = 0;
    if (end) {
        if (end < begin) return false;
        const void* zero = std::memchr(begin, '\0', size_t(end - begin));
        length = zero ? size_t(static_cast<const char*>(zero) - begin) : size_t(end - begin);
    } else {
        length = std::strlen(begin);
    }

    size_t hostLength = length;
    int parsedPort = -1;
    // Searches from the back for the port's colon and stops at a closing bracket, so colons inside
    // a bracketed IPv6 address are not taken. "[::1]:80" gives host length 5 and port 80; "[::1]"
    // gives no port. An IPv6 address without brackets would have its last colon read as the port
    // separator.
    for (size_t i = length; i-- > 0;) {
        if (begin[i] == ']') break;
        if (begin[i] != ':') continue;
        const std::string digits(begin + i + 1, length - i - 1);
        if (!TsUtils::parseDecimalInt(parsedPort, digits.c_str())) return false;
        hostLength = i;
        break;
    }
    // Text such as ":80" has a port but no host.
    if (hostLength == 0) return false;
    const char first = begin[0], last = begin[hostLength - 1];
    if (first == '[') {
        // An opening bracket needs its partner at the end of the host and something between them;
        // "[]" is refused.
        if (last != ']' || hostLength <= 2) return false;
        for (size_t i = 1; i + 1 < hostLength; ++i)
            if (begin[i] == '[' || begin[i] == ']') return false;
    } else if (last == ']') {
        return false;
    }
    // The brackets stay in the host text; IP::setV6 accepts them.
    host = crtString(begin, hostLength);
    port = parsedPort;
    return true;
}

// ---------------------------------------------------------------- peers

int getPeerAddress(const evhtp_connection* connection, IP& out) {
    // Failures return one of the peer status codes and leave out unchanged.
    if (!connection) return kxos::kPeerNoConnection;
    sockaddr_storage peer;
    const int rc = kxos::peerSocketAddress(connection->sock, peer);
    if (rc != kxos::kPeerAddressOk) return rc;
    out.setFromSA(reinterpret_cast<const sockaddr*>(&peer));
    return 0;
}

}  // namespace Morvek::Networking
