/*
 * Converts frames and the headers inside them between structs and bytes, and IPv4 addresses
 * between text and HostAddress. The header functions all go through readU32 and writeU32, which
 * work byte by byte and so give the same layout on any host. Writers and readers are pairs that
 * share fixed offsets, so a change to one must be made in the other. Buffer sizes are the caller's
 * to ensure: the functions check no bounds.
 */
#include "zelk_dr1/transport/frame.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zdr {

uint32_t readU32(const uint8_t* p) {
    // The casts come before the shifts because a byte is otherwise promoted to int, where 0x80 <<
    // 24 would run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t frameTimeNow() { return uint32_t(uint64_t(std::time(nullptr))); }

// Needs 32 writable bytes. The start marker goes out as 00 09 27 63, and the last word is written
// as 0 so that no old buffer content is sent.
void writeFrameHeader(uint8_t* out, const FrameHeader& header) {
    writeU32(out + 0, kFrameStartMarker);
    writeU32(out + 4, header.time);
    writeU32(out + 8, header.version);
    writeU32(out + 12, header.counter);
    writeU32(out + 16, header.flag);
    writeU32(out + 20, header.type);
    writeU32(out + 24, header.length);
    writeU32(out + 28, 0);
}

void writeFrameEnd(uint8_t* payloadEnd) { writeU32(payloadEnd, kFrameEndMarker); }

FrameHeader readFrameHeader(const uint8_t* in) {
    FrameHeader header;
    header.time = readU32(in + 4);
    header.version = readU32(in + 8);
    header.counter = readU32(in + 12);
    header.flag = readU32(in + 16);
    header.type = readU32(in + 20);
    header.length = readU32(in + 24);
    return header;
}

std::vector<uint8_t> buildFrame(const FrameHeader& header, const uint8_t* payload) {
    // A payload of 5 bytes gives 41: header at 0, payload at 32, end marker at 37.
    std::vector<uint8_t> frame(size_t(frameSize(header.length)));
    writeFrameHeader(frame.data(), header);
    // The payload pointer may be null when the length is 0, since it is not touched then.
    if (header.length > 0) std::memcpy(frame.data() + kFrameHeaderSize, payload, header.length);
    writeFrameEnd(frame.data() + kFrameHeaderSize + header.length);
    return frame;
}

void AppMessageHeader::write(uint8_t* out) const {
    const uint32_t words[] = {sessionId, code, param1, param2, param3, reserved, direct};
    // The array order is the wire order: sessionId at 0, code at 4, up to direct at 24, matching
    // the offsets in read.
    for (size_t i = 0; i < 7; ++i) writeU32(out + 4 * i, words[i]);
}

AppMessageHeader AppMessageHeader::read(const uint8_t* in) {
    AppMessageHeader h;
    h.sessionId = readU32(in);
    h.code = readU32(in + 4);
    h.param1 = readU32(in + 8);
    h.param2 = readU32(in + 12);
    h.param3 = readU32(in + 16);
    h.reserved = readU32(in + 20);
    h.direct = readU32(in + 24);
    return h;
}

void StreamHeader::write(uint8_t* out) const {
    writeU32(out, sessionId);
    writeU32(out + 4, kind);
    // Slots are signed but travel as their bit pattern: -1 goes out as 0xFFFFFFFF, and the cast in
    // read makes it -1 again.
    writeU32(out + 8, uint32_t(sourceSlot));
    writeU32(out + 12, uint32_t(sinkSlot));
    writeU32(out + 16, reserved);
    writeU32(out + 20, position);
}

StreamHeader StreamHeader::read(const uint8_t* in) {
    StreamHeader h;
    h.sessionId = readU32(in);
    h.kind = readU32(in + 4);
    h.sourceSlot = int32_t(readU32(in + 8));
    h.sinkSlot = int32_t(readU32(in + 12));
    h.reserved = readU32(in + 16);
    h.position = readU32(in + 20);
    return h;
}

std::string formatHostAddress(const HostAddress& address) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(address.octets[0]) & 0xFFu,
                  unsigned(address.octets[1]) & 0xFFu, unsigned(address.octets[2]) & 0xFFu,
                  unsigned(address.octets[3]) & 0xFFu);
    return text;
}

void parseHostAddress(const char* text, HostAddress& address) {
    // inet_aton reads the forms inet_addr does ("10.1", hex and octal parts) and, unlike it,
    // tells 255.255.255.255 from a failure.
    in_addr parsed{};
    if (text == nullptr || inet_aton(text, &parsed) == 0) return;
    address = HostAddress::fromPacked(ntohl(parsed.s_addr));
}

}  // namespace zdr
