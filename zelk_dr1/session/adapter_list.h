#pragma once
// This machine's network adapters with their first IPv4 address, read once, so that a render
// server announcing itself with a LAN address can be told apart from a remote one.
#include <cstdint>
#include <vector>

namespace zdr {

struct AdapterInfo {
    char caption[128] = {};
    // a << 24 | b << 16 | c << 8 | d; 0 when the adapter has no IPv4 address.
    uint32_t address = 0;
    uint8_t mac[6] = {};
};

class AdapterList {
public:
    // Fills the list: one adapter per non-loopback interface with an IPv4 address. True when the
    // interfaces could be read.
    bool queryAdapters();
    // The index of the first adapter with that packed address, or -1. The first call reads the
    // list; the caller serialises the calls (the render client's host-list lock).
    int findAdapter(uint32_t packed);

    const std::vector<AdapterInfo>& adapters() const { return adapters_; }
    bool queried() const { return queried_; }
    bool result() const { return result_; }

private:
    std::vector<AdapterInfo> adapters_;
    bool queried_ = false;
    bool result_ = false;
};

}  // namespace zdr
