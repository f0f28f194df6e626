#pragma once
// Frames on the wire and the fixed headers they carry. Every integer is an unsigned 32-bit
// little-endian word, whatever the host's byte order.
#include "platform/zelk/dr_thread_message.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdr {

constexpr uint32_t kFrameStartMarker = 0x63270900u;
constexpr uint32_t kFrameEndMarker = 0x63270901u;
constexpr uint32_t kFrameVersion = 0x123u;
// The header before the payload; the end marker follows the payload.
constexpr uint32_t kFrameHeaderSize = 32;
constexpr uint32_t kFrameOverhead = kFrameHeaderSize + 4;
// A sender keeps N + 36 in a signed 32-bit value, so no sound peer sends more.
constexpr uint32_t kMaxFramePayload = 2147483611u;
constexpr uint32_t kFirstFrameCounter = 7000;

enum TransportType : uint32_t {
    NT_MESSAGE = 1002,
    NT_UNUSED_1003 = 1003,  // never sent; received ones are ignored
    NT_OPEN_STREAM = 1004,
    NT_STREAM_DONE = 1005,
    NT_STREAM_NEXT = 1006,
    NT_STREAM_DATA = 1007,
    NT_HELLO = 1008,
    NT_HELLO_REPLY = 1009,
    NT_STREAM_ABORT = 1010,
};

// The option word of NT_OPEN_STREAM when request data follows its stream header.
constexpr uint32_t kOpenStreamWithRequest = 1;

uint32_t readU32(const uint8_t* p);
void writeU32(uint8_t* p, uint32_t value);

// Whole frame size for a payload of n bytes, in 64 bits so that no n overflows it.
constexpr uint64_t frameSize(uint64_t n) { return n + kFrameOverhead; }

struct FrameHeader {
    uint32_t time = 0;
    uint32_t version = kFrameVersion;
    uint32_t counter = 0;
    uint32_t flag = 0;
    uint32_t type = 0;
    uint32_t length = 0;
};

// The sending manager's frame counter: each frame takes the current value and moves it on in
// one atomic step, so frames built on different threads never share a number.
class FrameCounter {
public:
    uint32_t take() { return next_.fetch_add(1, std::memory_order_relaxed); }
    uint32_t peek() const { return next_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> next_{kFirstFrameCounter};
};

// Low 32 bits of the calendar time in seconds, as frames carry it.
uint32_t frameTimeNow();

// Writes the 32 header bytes; the payload goes at out + 32 and the end marker after it.
void writeFrameHeader(uint8_t* out, const FrameHeader& header);
void writeFrameEnd(uint8_t* payloadEnd);
// Reads the header words of the 32 bytes at in; the markers and the version are the caller's
// to check (the parser tells them apart).
FrameHeader readFrameHeader(const uint8_t* in);

// A whole frame in one buffer: for hello frames, small messages and tests.
std::vector<uint8_t> buildFrame(const FrameHeader& header, const uint8_t* payload);

// The seven words at the start of an NT_MESSAGE payload; the message data follows.
struct AppMessageHeader {
    static constexpr uint32_t kSize = 28;
    // Direct-flag values by the operation that sent the message.
    static constexpr uint32_t kDirectSend = 1;
    static constexpr uint32_t kDirectBroadcast = 2;
    static constexpr uint32_t kQueued = 0;

    uint32_t sessionId = 0;
    uint32_t code = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    uint32_t param3 = 0;
    uint32_t reserved = 0;
    uint32_t direct = 0;

    void write(uint8_t* out) const;
    static AppMessageHeader read(const uint8_t* in);
};

// The first 24 bytes of every stream frame. Each side finds its own table entry by its own
// slot, so the header travels back and forth with only the source slot and position changed.
struct StreamHeader {
    static constexpr uint32_t kSize = 24;
    static constexpr uint32_t kSceneStream = 4096;
    static constexpr uint32_t kAssetStream = 8192;
    static constexpr uint32_t kOtherStream = 0x3000;

    uint32_t sessionId = 0;
    uint32_t kind = 0;
    int32_t sourceSlot = -1;
    int32_t sinkSlot = 0;
    uint32_t reserved = 0;
    uint32_t position = 0;

    void write(uint8_t* out) const;
    static StreamHeader read(const uint8_t* in);
};

// ConnectionId and HostAddress come with the message record the SDK reads too.
// The UDP broadcast pseudo-connection, and "every listed host" where an operation takes it.
constexpr ConnectionId kUdpConnectionId{1, 1};
constexpr ConnectionId kAllHostsId{0xFFFFFFFFu, 0xFFFFFFFFu};

std::string formatHostAddress(const HostAddress& address);
// Reads dotted text as inet_addr does; leaves the address as it was when the text is not an
// IPv4 address.
void parseHostAddress(const char* text, HostAddress& address);

}  // namespace zdr
