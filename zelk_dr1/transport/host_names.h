#pragma once
// The names of the connected hosts, one entry per registered connection other than the
// broadcast one, in order of registration. Searches run from the end: the newest entry for an
// id wins.
#include "zelk_dr1/transport/frame.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zdr {

struct HostNameEntry {
    static constexpr size_t kNameSize = 64;
    HostAddress peerAddress;
    // The dotted address at first, the peer's computer name once its hello reply arrives.
    char name[kNameSize] = {};
    ConnectionId id;
};

class HostNameList {
public:
    void add(ConnectionId id, const HostAddress& peer);
    // Sets the newest entry's name, cut to 63 characters; false when the id is not listed.
    bool rename(ConnectionId id, const char* name);
    int findHost(ConnectionId id) const;
    // Removes the newest entry of the id, keeping the order of the others.
    void remove(ConnectionId id);
    void clear();
    // Copies at most size - 1 characters of the name, or of "unknown" for an id not listed,
    // and terminates them. Returns the entry's index or -1.
    int hostName(ConnectionId id, char* buffer, size_t size) const;
    // Packed as a << 24 | b << 16 | c << 8 | d; 0 when not listed.
    uint32_t peerAddress(ConnectionId id) const;
    // A copy of the entry; all zero when the index is out of range.
    HostNameEntry entryAt(int index) const;
    int count() const;
    // The listed ids in list order.
    std::vector<ConnectionId> ids() const;

private:
    int findLocked(ConnectionId id) const;

    mutable std::mutex lock_;
    std::vector<HostNameEntry> entries_;
};

}  // namespace zdr
