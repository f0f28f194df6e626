/*
 * Turns host texts into socket addresses and addresses back into text, on top of getaddrinfo and
 * getnameinfo. A host goes through expandIpv4Shorthand, then resolveInto copies the resolver's
 * first answer into a zeroed 128-byte block that one object owns. The family field of that block
 * decides the rest: ipVersion maps it, and comparison, systemLength and the text and port queries
 * build on that mapping. A family of 0 marks an empty address, which is also how a failed
 * resolution shows, so callers check isValid after construction. A move leaves a null block, which
 * counts as empty too.
 */
#include "sources/VerrinLib/net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin::Net {

namespace {

// The zero fill is what makes a new address empty: family 0 is neither AF_INET nor AF_INET6, so
// isValid stays false until something writes the block.
void* newStorage() {
    void* block = verrinMalloc(SocketAddress::kStorageBytes, 16);
    std::memset(block, 0, SocketAddress::kStorageBytes);
    return block;
}

// A null block, as a move leaves it, reads as family 0, so isValid and ipVersion need no null
// check of their own.
sa_family_t familyOf(const void* storage) {
    return storage ? static_cast<const sockaddr_storage*>(storage)->ss_family : sa_family_t(0);
}

// Matches two to four numbers from 0 to 255, each with optional white space around it and followed
// by a dot or the end. A lone 7 has too few numbers and 256.1 is out of range, so neither matches.
const RegExp& shorthandPattern() {
    static const RegExp pattern(String(u"(^(\\s*(([01]?\\d{1,2})|(2[0-4]\\d)|(25[0-5]))\\s*(\\.|$)){2,4}$)"));
    return pattern;
}

int32_t readDecimal(StringView part) {
    // The pattern let only digits and white space through; an empty part counts as 0.
    int32_t value = 0;
    for (char16_t c : part)
        if (c >= u'0' && c <= u'9') value = value * 10 + (c - u'0');
    return value;
}

// Writes the block only on success, so a failed first try leaves it zeroed for the second. A port
// of 0 is passed as a null service.
bool resolveInto(void* storage, const String& host, uint16_t port, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    const auto hostUtf8 = host.toUtf8();
    const String portText = int32ToText(port);
    const auto portUtf8 = portText.toUtf8();
    addrinfo* result = nullptr;
    if (getaddrinfo(hostUtf8.text(), port != 0 ? portUtf8.text() : nullptr, &hints, &result) != 0)
        return false;
    if (!result) return false;
    std::memset(storage, 0, SocketAddress::kStorageBytes);
    // The copy has to come before freeaddrinfo, which releases ai_addr together with the list.
    std::memcpy(storage, result->ai_addr,
                std::min<size_t>(result->ai_addrlen, static_cast<size_t>(SocketAddress::kStorageBytes)));
    freeaddrinfo(result);
    return true;
}

int familyForVersion(IpVersion version) {
    switch (version) {
        case IpVersion::V4:
            return AF_INET;
        case IpVersion::V6:
            return AF_INET6;
        case IpVersion::Unspecified:
            return AF_UNSPEC;
    }
    Verrin::Detail::throwStopException(Detail::kSocketsFile, 121);
}

// Asks for either the host or the service by giving a null buffer of size 0 for the other. An
// empty address has a systemLength of 0, so getnameinfo refuses it and the caller gets the
// resolver's error text.
Expected<String, String> nameInfo(const SocketAddress& address, bool wantHost, int flags) {
    char host[1025] = {};
    char service[32] = {};
    const int rc = getnameinfo(static_cast<const sockaddr*>(address.storage()), address.systemLength(),
                               wantHost ? host : nullptr, wantHost ? sizeof host : 0,
                               wantHost ? nullptr : service, wantHost ? 0 : sizeof service, flags);
    if (rc != 0) return makeUnexpected(Detail::resolverErrorText(rc));
    return String::fromUtf8(wantHost ? host : service, 0);
}

}  // namespace

namespace Detail {
String resolverErrorText(int code) {
    String text = String::fromUtf8(gai_strerror(code), 0);
    if (text.length() > 1024) text.erase(1024);
    return text;
}
int nativeFamily(IpVersion version) { return familyForVersion(version); }
}  // namespace Detail

String expandIpv4Shorthand(const String& host) {
    if (!shorthandPattern().match(host.view())) return host;
    const auto parts = host.view().explode(u".", StringView::ExplodeMode::KeepEmptyParts);
    // The pattern also accepts a dot after the fourth number, and 1.2.3.4. splits into five parts
    // because the empty one is kept. This check keeps the loop below within numbers; such a text
    // is returned as it came.
    if (parts.size() < 1 || parts.size() > 4) return host;
    int32_t numbers[4] = {};
    int count = 0;
    for (StringView part : parts) numbers[count++] = readDecimal(part.getTrimmed(StringView::Trim::Both));
    // Each pass moves the last number one place to the right and leaves 0 behind. 127.1 takes two
    // passes: 127, 0, 1 and then 127, 0, 0, 1. 10.1.2 takes one and becomes 10, 1, 0, 2.
    while (count < 4) {
        numbers[count] = numbers[count - 1];
        numbers[count - 1] = 0;
        ++count;
    }
    String result;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) result << u'.';
        result << int32ToText(numbers[i]);
    }
    return result;
}

SocketAddress::SocketAddress() : m_storage(newStorage()) {}

// The family found may differ from the version asked for: V4 retries with IPv6, while V6 and
// Unspecified retry with IPv4. Callers that depend on the version should read ipVersion
// afterwards.
SocketAddress::SocketAddress(const String& host, uint16_t port, IpVersion version) : m_storage(newStorage()) {
    const String expanded = expandIpv4Shorthand(host);
    const int family = familyForVersion(version);
    if (resolveInto(m_storage, expanded, port, family)) return;
    // One retry with the other family: a name that resolves only to IPv6 still yields an address.
    resolveInto(m_storage, expanded, port, family == AF_INET ? AF_INET6 : AF_INET);
}

SocketAddress::SocketAddress(const SocketAddress& o) : m_storage(newStorage()) {
    if (o.m_storage) std::memcpy(m_storage, o.m_storage, kStorageBytes);
}

SocketAddress::SocketAddress(SocketAddress&& o) noexcept : m_storage(o.m_storage) { o.m_storage = nullptr; }

// A moved-from target has no block and gets a new one; a moved-from source turns the target into
// an empty address. An existing block is reused, so pointers taken from storage() keep pointing at
// it.
SocketAddress& SocketAddress::operator=(const SocketAddress& o) {
    if (this == &o) return *this;
    if (!m_storage) m_storage = newStorage();
    if (o.m_storage)
        std::memcpy(m_storage, o.m_storage, kStorageBytes);
    else
        std::memset(m_storage, 0, kStorageBytes);
    return *this;
}

SocketAddress& SocketAddress::operator=(SocketAddress&& o) noexcept {
    if (this != &o) {
        if (m_storage) Verrin::Detail::verrinFreeNonNull(m_storage);
        m_storage = o.m_storage;
        o.m_storage = nullptr;
    }
    return *this;
}

SocketAddress::~SocketAddress() {
    if (m_storage) Verrin::Detail::verrinFreeNonNull(m_storage);
}

SocketAddress SocketAddress::anyAddress(uint16_t port, IpVersion version) {
    SocketAddress a;
    if (version == IpVersion::V4) {
        auto* in = static_cast<sockaddr_in*>(a.m_storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (version == IpVersion::V6) {
        // The address bytes stay zero from newStorage, which is the IPv6 wildcard. Unspecified
        // writes nothing and gives an empty address.
        auto* in6 = static_cast<sockaddr_in6*>(a.m_storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
    }
    return a;
}

SocketAddress SocketAddress::broadcast(uint16_t port) {
    SocketAddress a;
    auto* in = static_cast<sockaddr_in*>(a.m_storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return a;
}

SocketAddress SocketAddress::localhost(uint16_t port, IpVersion version) {
    if (version != IpVersion::V4 && version != IpVersion::V6) return SocketAddress();
    return SocketAddress(String(u"localhost"), port, version);
}

SocketAddress SocketAddress::fromStorage(const void* bytes, int32_t count) {
    SocketAddress a;
    std::memcpy(a.m_storage, bytes, static_cast<size_t>(std::min(count, kStorageBytes)));
    return a;
}

bool SocketAddress::isValid() const {
    const sa_family_t f = familyOf(m_storage);
    return f == AF_INET || f == AF_INET6;
}

bool SocketAddress::isValid(const String& host) {
    const auto utf8 = expandIpv4Shorthand(host).toUtf8();
    addrinfo* result = nullptr;
    if (getaddrinfo(utf8.text(), nullptr, nullptr, &result) != 0) return false;
    freeaddrinfo(result);
    return true;
}

IpVersion SocketAddress::ipVersion() const {
    switch (familyOf(m_storage)) {
        case AF_INET:
            return IpVersion::V4;
        case AF_INET6:
            return IpVersion::V6;
        default:
            return IpVersion::Unspecified;
    }
}

bool SocketAddress::isBroadcast() const {
    return ipVersion() == IpVersion::V4 &&
           static_cast<const sockaddr_in*>(m_storage)->sin_addr.s_addr == htonl(INADDR_BROADCAST);
}

// Compares address and port only. Different versions are simply unequal, but two empty addresses
// have nothing to compare and raise the stop exception, so check isValid first where both may be
// empty.
bool SocketAddress::operator==(const SocketAddress& o) const {
    const IpVersion v = ipVersion();
    if (v != o.ipVersion()) return false;
    if (v == IpVersion::V4) {
        const auto* a = static_cast<const sockaddr_in*>(m_storage);
        const auto* b = static_cast<const sockaddr_in*>(o.m_storage);
        return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
    }
    if (v == IpVersion::V6) {
        const auto* a = static_cast<const sockaddr_in6*>(m_storage);
        const auto* b = static_cast<const sockaddr_in6*>(o.m_storage);
        return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
               a->sin6_port == b->sin6_port;
    }
    Verrin::Detail::throwStopException(Detail::kSocketsFile, 331);
}

uint32_t SocketAddress::systemLength() const {
    switch (ipVersion()) {
        case IpVersion::V4:
            return sizeof(sockaddr_in);
        case IpVersion::V6:
            return sizeof(sockaddr_in6);
        default:
            return 0;
    }
}

Expected<String, String> SocketAddress::getHostName() const { return nameInfo(*this, true, 0); }

Expected<String, String> SocketAddress::toHumanReadableString() const {
    return nameInfo(*this, true, NI_NUMERICHOST);
}

Expected<uint16_t, String> SocketAddress::getPort() const {
    // NI_NUMERICSERV yields digits such as 8080 and not a service name, so the text can be parsed
    // back into a number.
    Expected<String, String> text = nameInfo(*this, false, NI_NUMERICSERV);
    if (!text) return makeUnexpected(text.error());
    int32_t value = -1;
    if (!textToInt32(text.value(), value) || value < 0 || value > 65535)
        return makeUnexpected(String(u"Invalid port text"));
    return static_cast<uint16_t>(value);
}

}  // namespace Verrin::Net
