// The machine's IPv4 interface addresses as an address table with one row per address, and
// the adapters' descriptions by interface index, on getifaddrs and if_nameindex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

// Row type bits, as the address table gives them.
inline constexpr uint32_t kAddressRowPrimary = 0x1;       // the first IPv4 address of its interface
inline constexpr uint32_t kAddressRowDynamic = 0x4;       // leased (not known here: never set)
inline constexpr uint32_t kAddressRowDisconnected = 0x8;  // the interface is not running

struct InterfaceAddressRow {
    uint8_t address[4] = {};    // network order
    uint8_t mask[4] = {};       // network order
    uint8_t broadcast[4] = {};  // network order; zero when the interface has none
    uint32_t index = 0;         // interface index
    uint32_t type = 0;          // kAddressRow* bits
};

struct AdapterDescription {
    uint32_t index = 0;
    std::string description;  // the interface name: Linux has no adapter descriptions
};

enum class InterfaceListStatus {
    Ok,
    HelperUnavailable,        // the interface helper cannot be used at all
    AddressTableUnavailable,  // the helper has no address table
    OutOfMemory,              // the table did not fit its first buffer and a larger one was not had
    QueryFailed,              // the system call failed
};

// The address table, in the system's order. The table is read into a one-row buffer first
// and, when that is too small, again into a buffer of the size the first answer gave.
InterfaceListStatus listInterfaceAddresses(std::vector<InterfaceAddressRow>& rows);

// The adapters' descriptions; false (and out empty) when they cannot be had.
bool listAdapterDescriptions(std::vector<AdapterDescription>& out);

// Tests: what the two listings report instead of the machine's interfaces (null restores the
// machine's), and a fault to raise on the way.
struct InterfaceSnapshot {
    std::vector<InterfaceAddressRow> rows;
    std::vector<AdapterDescription> adapters;
};
void setInterfaceSnapshotForTests(const InterfaceSnapshot* snapshot);

enum class InterfaceFault {
    None,
    HelperUnavailable,        // listInterfaceAddresses gives HelperUnavailable
    AddressTableUnavailable,  // ... AddressTableUnavailable
    LargerBufferFails,        // the larger buffer cannot be allocated: OutOfMemory
    QueryFails,               // the system call fails: QueryFailed
    NoDescriptions,           // listAdapterDescriptions fails
};
void setInterfaceFaultForTests(InterfaceFault fault);

}  // namespace kxos
