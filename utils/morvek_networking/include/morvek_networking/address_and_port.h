// Addresses of the networking library: one 16-byte value for IPv4 and IPv6, its pairing with
// a port, lists of both, the machine's IPv4 interfaces with how likely each is the public one,
// the split of "host:port" text and the peer address of a connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"

struct sockaddr;
struct in_addr;
struct evhtp_connection;

namespace TsUtils {
template <class T>
class Table;
}

namespace Morvek::Networking {

// An IPv6 address as eight host-order groups, or an IPv4 address in the marked form: groups 0
// and 1 hold kV4Marker0 and kV4Marker1, bytes 4 to 7 the octets in network order, the rest 0.
class MORVEK_API IP {
public:
    static constexpr uint16_t kV4Marker0 = 0x6FFF;
    static constexpr uint16_t kV4Marker1 = 0xBFDA;
    // Room toString needs.
    static constexpr size_t kTextSize = 50;

    // IPv4 0.0.0.0.
    IP();
    // As set after leading blanks; text that does not parse gives IPv4 0.0.0.0 either way.
    explicit IP(const char* text);

    // Leading blanks are skipped; "ipv4:..." goes to setV4, other text with a ':' to setV6,
    // the rest to setV4.
    mvbool set(const char* text);
    // An optional "ipv4:" and a strict dotted quad with nothing after it; on failure IPv4 0.0.0.0.
    mvbool setV4(const char* text);
    // An optional "ipv6:", optionally in brackets, then the colon form; on failure all zero (::).
    mvbool setV6(const char* text);
    void setFromInAddrV4(const in_addr* address);
    // IPv4 and IPv6 socket addresses; any other family leaves the value and gives false.
    mvbool setFromSA(const sockaddr* address);
    // Sets IPv4 from four octets in network order.
    void setV4Octets(const uint8_t octets[4]);

    // Writes the text into buffer (kTextSize bytes) and returns it; on a failed conversion
    // returns "" and leaves the buffer as it was.
    char* toString(char* buffer) const;

    bool isV4() const { return m_groups[0] == kV4Marker0 && m_groups[1] == kV4Marker1; }
    // The four octets of an IPv4 value (network order).
    const uint8_t* v4Octets() const { return reinterpret_cast<const uint8_t*>(m_groups) + 4; }
    uint16_t group(int i) const { return m_groups[i]; }
    // The sixteen bytes in network order of an IPv6 value.
    void toNetworkBytes(uint8_t out[16]) const;

    // Two IPv4 values are the same address when their octets are; other values by all 16 bytes.
    friend bool operator==(const IP& a, const IP& b) { return a.sameAddress(b); }
    friend bool operator!=(const IP& a, const IP& b) { return !a.sameAddress(b); }

private:
    bool sameAddress(const IP& other) const;

    uint16_t m_groups[8];
};
static_assert(sizeof(IP) == 16, "an IP is 16 bytes");

// An address with a host-order port; a fresh one is IPv4 0.0.0.0 with port -1.
struct MORVEK_API IPPort {
    IP ip;
    int32_t port = -1;

    friend bool operator==(const IPPort& a, const IPPort& b) { return a.ip == b.ip && a.port == b.port; }
};

// A list of addresses behind one handle; no list counts as empty.
class MORVEK_API IPs {
public:
    IPs() = default;
    IPs(IPs&& other) noexcept : m_list(other.m_list) { other.m_list = nullptr; }
    IPs& operator=(IPs&& other) noexcept;
    IPs(const IPs&) = delete;
    IPs& operator=(const IPs&) = delete;
    ~IPs();

    int count() const;
    // No range check.
    const IP& operator[](int index) const;
    // Appends; false when memory ran out.
    bool add(const IP& ip);

private:
    TsUtils::Table<IP>* m_list = nullptr;
};

// A list of address-and-port pairs; its storage grows to the first size asked for, then by
// doubling. New entries are IPv4 0.0.0.0 with port -1.
class MORVEK_API IPPortPairs {
public:
    IPPortPairs() = default;
    IPPortPairs(const IPPortPairs& other);
    IPPortPairs& operator=(const IPPortPairs& other);
    ~IPPortPairs();

    int count() const;
    // No range checks.
    const IPPort& operator[](int index) const;
    void set(int index, const IPPort& value);
    // Ignored outside 0 .. count-1; later entries move down.
    void remove(int index);
    // Shrinking keeps the storage.
    void resize(int count);

private:
    TsUtils::Table<IPPort>* m_list = nullptr;
};

// One IPv4 interface address of the machine.
struct MORVEK_API NetworkInterfaceInfo {
    static constexpr uint32_t kPrimary = 0x1;
    static constexpr uint32_t kDynamic = 0x2;
    static constexpr uint32_t kDisconnected = 0x4;

    IP address;
    IP mask;
    // How likely this is the machine's real public interface: 0 loopback .. 100.
    int32_t likelihood = 0;
    IP broadcast;
    uint32_t index = 0;
    uint32_t flags = 0;
    // The adapter's description (the interface name here); empty when none is known.
    TsUtils::CharString description;

    class MORVEK_API Array {
    public:
        Array() = default;
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;
        ~Array();

        int count() const { return m_count; }
        const NetworkInterfaceInfo& operator[](int index) const { return m_entries[index]; }
        void clear();
        // Replaces the entries; false when memory ran out (the array is then empty).
        bool resize(int count);
        NetworkInterfaceInfo& at(int index) { return m_entries[index]; }
        // The entry with the highest likelihood, the earliest on ties; null when empty.
        NetworkInterfaceInfo* findLikelyRealPublicInterface();

    private:
        NetworkInterfaceInfo* m_entries = nullptr;
        int m_count = 0;
    };

    // The machine's IPv4 interface addresses, scored. -813 or -819 when the interface helper or
    // its address table is unavailable, -803 when the table cannot be read.
    static mvbool listLocalInterfaces(Err& err, Array& array);
    // The likelihood of an address with an adapter description.
    static int32_t scoreAddress(const IP& address, const char* description);
};

// Splits "host:port", "[v6]:port", "host" or "[v6]" in [begin, end) (to the terminator when end
// is null). host keeps its brackets; port is -1 without one. False, with host empty and port -1,
// for text that is none of these (a bare IPv6 address must be bracketed).
MORVEK_API mvbool parseServerWithPort(const char* begin, const char* end, TsUtils::CharString& host,
                                      int& port);

// The peer of a connection: 0 done, -1 no connection, -2 no socket, -3 the system could not
// tell, -4 a peer that is neither IPv4 nor IPv6.
MORVEK_API int getPeerAddress(const evhtp_connection* connection, IP& out);

}  // namespace Morvek::Networking
