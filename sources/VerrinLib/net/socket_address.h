// One IPv4 or IPv6 socket address with its port, made by name resolution or from the fixed
// wildcard, broadcast and loopback addresses.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Net {

enum class IpVersion : int32_t { V4 = 0, V6 = 1, Unspecified = 2 };

// The system's generic socket-address storage in a 128-byte heap block. The family is the
// native value (IPv6 is 10 here); an empty address is all zero and invalid.
class VERRIN_API SocketAddress {
public:
    static constexpr int32_t kStorageBytes = 128;

    SocketAddress();
    // Resolves the host (IPv4 shorthand such as 127.1 expanded first). Never fails: an address
    // that cannot be resolved stays empty.
    SocketAddress(const String& host, uint16_t port, IpVersion version);
    SocketAddress(const SocketAddress& o);
    SocketAddress(SocketAddress&& o) noexcept;
    SocketAddress& operator=(const SocketAddress& o);
    SocketAddress& operator=(SocketAddress&& o) noexcept;
    ~SocketAddress();

    static SocketAddress anyAddress(uint16_t port, IpVersion version);
    static SocketAddress broadcast(uint16_t port);
    static SocketAddress localhost(uint16_t port, IpVersion version);
    // From raw storage bytes (at most kStorageBytes are taken).
    static SocketAddress fromStorage(const void* bytes, int32_t count);

    bool isValid() const;
    // Whether the text, after shorthand expansion, resolves.
    static bool isValid(const String& host);
    IpVersion ipVersion() const;
    bool isBroadcast() const;
    bool operator==(const SocketAddress& o) const;

    Expected<String, String> getHostName() const;
    Expected<uint16_t, String> getPort() const;
    // The host in numeric notation, without the port.
    Expected<String, String> toHumanReadableString() const;

    // The storage, for the socket calls; null after a move.
    const void* storage() const { return m_storage; }
    void* storage() { return m_storage; }
    // 16 for IPv4, 28 for IPv6, 0 otherwise.
    uint32_t systemLength() const;

private:
    void* m_storage = nullptr;
};

// The four-number form of an IPv4 shorthand text; any other text unchanged.
VERRIN_API String expandIpv4Shorthand(const String& host);

}  // namespace Verrin::Net
