#include "platform/os/net_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace kxos {
namespace {

std::atomic<const InterfaceSnapshot*> g_snapshot{nullptr};
std::atomic<InterfaceFault> g_fault{InterfaceFault::None};

void copyIPv4(const sockaddr* address, uint8_t out[4]) {
    if (address && address->sa_family == AF_INET)
        std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
}

bool readMachineRows(std::vector<InterfaceAddressRow>& rows) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::vector<uint32_t> seen;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddressRow row;
        copyIPv4(entry->ifa_addr, row.address);
        copyIPv4(entry->ifa_netmask, row.mask);
        if (entry->ifa_flags & IFF_BROADCAST) copyIPv4(entry->ifa_broadaddr, row.broadcast);
        row.index = if_nametoindex(entry->ifa_name);
        bool first = true;
        for (uint32_t index : seen) first = first && index != row.index;
        if (first) {
            row.type |= kAddressRowPrimary;
            seen.push_back(row.index);
        }
        if (!(entry->ifa_flags & IFF_RUNNING)) row.type |= kAddressRowDisconnected;
        rows.push_back(row);
    }
    freeifaddrs(list);
    return true;
}

enum class TableAnswer { Ok, TooSmall, Failed };

// One query of the table into a caller's buffer of capacity rows; needed tells how many it takes.
TableAnswer queryTable(InterfaceAddressRow* buffer, size_t capacity, size_t& needed) {
    std::vector<InterfaceAddressRow> rows;
    if (const InterfaceSnapshot* snapshot = g_snapshot.load(std::memory_order_acquire))
        rows = snapshot->rows;
    else if (!readMachineRows(rows))
        return TableAnswer::Failed;
    needed = rows.size();
    if (rows.size() > capacity) return TableAnswer::TooSmall;
    for (size_t i = 0; i < rows.size(); ++i) buffer[i] = rows[i];
    return TableAnswer::Ok;
}

}  // namespace

InterfaceListStatus listInterfaceAddresses(std::vector<InterfaceAddressRow>& rows) {
    rows.clear();
    const InterfaceFault fault = g_fault.load(std::memory_order_acquire);
    if (fault == InterfaceFault::HelperUnavailable) return InterfaceListStatus::HelperUnavailable;
    if (fault == InterfaceFault::AddressTableUnavailable) return InterfaceListStatus::AddressTableUnavailable;
    if (fault == InterfaceFault::QueryFails) return InterfaceListStatus::QueryFailed;

    InterfaceAddressRow first;
    size_t needed = 0;
    TableAnswer answer = queryTable(&first, 1, needed);
    if (answer == TableAnswer::Ok) {
        rows.assign(&first, &first + needed);
        return InterfaceListStatus::Ok;
    }
    if (answer == TableAnswer::Failed) return InterfaceListStatus::QueryFailed;

    std::unique_ptr<InterfaceAddressRow[]> larger;
    if (fault != InterfaceFault::LargerBufferFails)
        larger.reset(new (std::nothrow) InterfaceAddressRow[needed]);
    if (!larger) return InterfaceListStatus::OutOfMemory;
    const size_t capacity = needed;
    // A table that grew between the two queries fails the second one, as on the first system.
    if (queryTable(larger.get(), capacity, needed) != TableAnswer::Ok)
        return InterfaceListStatus::QueryFailed;
    rows.assign(larger.get(), larger.get() + needed);
    return InterfaceListStatus::Ok;
}

bool listAdapterDescriptions(std::vector<AdapterDescription>& out) {
    out.clear();
    if (g_fault.load(std::memory_order_acquire) == InterfaceFault::NoDescriptions) return false;
    if (const InterfaceSnapshot* snapshot = g_snapshot.load(std::memory_order_acquire)) {
        out = snapshot->adapters;
        return true;
    }
    struct if_nameindex* names = if_nameindex();
    if (!names) return false;
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
        out.push_back({n->if_index, n->if_name});
    if_freenameindex(names);
    return true;
}

void setInterfaceSnapshotForTests(const InterfaceSnapshot* snapshot) {
    g_snapshot.store(snapshot, std::memory_order_release);
}

void setInterfaceFaultForTests(InterfaceFault fault) { g_fault.store(fault, std::memory_order_release); }

}  // namespace kxos
