/*
 * Lists the machine's primary IPv4 addresses outside 127.x.x.x, each with its interface name and
 * hardware address, and looks one up by its packed form. The first lookup fills the list; later
 * ones reuse it, even if that query failed.
 */
#include "zelk_dr1/session/adapter_list.h"

#include "platform/os/net_interfaces.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zdr {
namespace {

// The link-layer address as the kernel lists it ("aa:bb:cc:dd:ee:ff"); any unreadable group
// leaves all six bytes zero.
void readMac(const std::string& name, uint8_t mac[6]) {
    std::memset(mac, 0, 6);
    // A slash in the name would lead the path out of that interface's folder.
    if (name.empty() || name.find('/') != std::string::npos) return;
    FILE* file = std::fopen(("/sys/class/net/" + name + "/address").c_str(), "r");
    if (file == nullptr) return;
    unsigned bytes[6];
    const int read = std::fscanf(file, "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                                 &bytes[4], &bytes[5]);
    std::fclose(file);
    if (read != 6) return;
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(bytes[i]);
}

}  // namespace

bool AdapterList::queryAdapters() {
    adapters_.clear();
    std::vector<kxos::InterfaceAddressRow> rows;
    if (kxos::listInterfaceAddresses(rows) != kxos::InterfaceListStatus::Ok) return false;
    std::vector<kxos::AdapterDescription> names;
    kxos::listAdapterDescriptions(names);
    for (const auto& row : rows) {
        if (!(row.type & kxos::kAddressRowPrimary) || row.address[0] == 127) continue;
        AdapterInfo info;
        info.address = uint32_t(row.address[0]) << 24 | uint32_t(row.address[1]) << 16 |
                       uint32_t(row.address[2]) << 8 | row.address[3];
        std::string name;
        // With no matching index the name stays empty; the address is still listed, with an empty
        // caption and a zero MAC.
        for (const auto& adapter : names)
            if (adapter.index == row.index) name = adapter.description;
        std::snprintf(info.caption, sizeof info.caption, "%s", name.c_str());
        readMac(name, info.mac);
        adapters_.push_back(info);
    }
    return true;
}

int AdapterList::findAdapter(uint32_t packed) {
    if (!queried_) {
        result_ = queryAdapters();
        queried_ = true;
    }
    // The result is a position in adapters_, so it holds only until a new query refills the list.
    for (size_t i = 0; i < adapters_.size(); ++i)
        if (adapters_[i].address == packed) return int(i);
    return -1;
}

}  // namespace zdr
