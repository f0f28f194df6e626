// The message record that the SDK and the distributed-rendering plug-in hand each other: the
// plug-in queues and sends them, and the SDK's renderer reads the reply of a request it had the
// plug-in send to a client (ZelkDR1API::sendMessageToClient). Both are built together.
#pragma once

#include <cstdint>

namespace zdr {

// A connection's name: two 32-bit halves, low half first. Opaque: nothing in it comes from
// an address.
struct ConnectionId {
    uint32_t low = 0;
    uint32_t high = 0;

    uint64_t value() const { return (uint64_t(high) << 32) | low; }
    bool isNull() const { return low == 0 && high == 0; }
    friend bool operator==(ConnectionId a, ConnectionId b) { return a.low == b.low && a.high == b.high; }
    friend bool operator!=(ConnectionId a, ConnectionId b) { return !(a == b); }
};

// An IPv4 address as four octets, first octet first (127.0.0.1 is 127, 0, 0, 1).
struct HostAddress {
    int32_t octets[4] = {0, 0, 0, 0};

    // Packed as a << 24 | b << 16 | c << 8 | d.
    uint32_t packed() const {
        return uint32_t(octets[0] & 0xFF) << 24 | uint32_t(octets[1] & 0xFF) << 16 |
               uint32_t(octets[2] & 0xFF) << 8 | uint32_t(octets[3] & 0xFF);
    }
    static HostAddress fromPacked(uint32_t packed) {
        HostAddress a;
        for (int i = 0; i < 4; ++i) a.octets[i] = int32_t((packed >> (24 - 8 * i)) & 0xFF);
        return a;
    }
};

struct ThreadMessage {
    ConnectionId connectionId;
    HostAddress peerAddress;
    int32_t sessionId = 0;
    int32_t code = 0;
    int32_t param1 = 0;
    void* data = nullptr;
    uint32_t dataLength = 0;
    int32_t param2 = 0;
    int32_t param3 = 0;
    ThreadMessage* next = nullptr;
};

// A server's data request to its client, and the replies whose codes carry the client's status.
constexpr int32_t kDataRequestCode = 4097;
constexpr int32_t kReplyCodeDone = 8192;

// The status a reply code carries: 8192 0 (done), 8195 1, 8194 2, 8193 3; any other code, 8196
// among them (the client's other statuses and refusals), -1, a failure.
inline int32_t statusOfReplyCode(int32_t code) {
    switch (code) {
        case kReplyCodeDone:
            return 0;
        case kReplyCodeDone + 3:
            return 1;
        case kReplyCodeDone + 2:
            return 2;
        case kReplyCodeDone + 1:
            return 3;
        default:
            return -1;
    }
}

}  // namespace zdr
