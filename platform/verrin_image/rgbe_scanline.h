// The run-length scan lines of Radiance RGBE files, at the byte level: the one decoder of them,
// shared by the image library and the utility runtime's RGBE codec, each reading through its own
// stream. Header-only and on the standard library alone, so that it costs its users no link.
//
// A run-length scan line of 8 to 32767 pixels starts with the bytes 2, 2 and its width (high
// byte first, below 0x8000); then come the four channels one after another, each as packets:
// a count above 128 repeats the next byte count - 128 times, a count of 1 to 128 is followed by
// that many literal bytes.
#pragma once

#include <cstdint>

namespace Verrin::Rgbe {

inline constexpr int32_t kMinRunLengthWidth = 8;
inline constexpr int32_t kMaxRunLengthWidth = 32767;

enum class ScanlineStatus : int32_t {
    Decoded = 0,
    EndOfData = 1,   // the reader delivered fewer bytes than asked for
    WrongWidth = 2,  // the head names another width
    BadRun = 3,      // a packet of count 0, or one past the end of its channel
};

// Whether a scan line of this width may be run-length encoded at all.
inline bool mayBeRunLength(int32_t width) {
    return width >= kMinRunLengthWidth && width <= kMaxRunLengthWidth;
}

// Whether the four bytes start a run-length scan line (otherwise they are a flat pixel).
inline bool isRunLengthHead(const uint8_t head[4]) {
    return head[0] == 2 && head[1] == 2 && (head[2] & 0x80) == 0;
}

// Decodes the channels that follow a run-length head into `pixels`, width interleaved RGBE
// pixels. `read(destination, count)` returns whether it delivered all count bytes.
template <class Read>
ScanlineStatus decodeRunLengthScanline(Read&& read, const uint8_t head[4], int32_t width, uint8_t* pixels) {
    if (((int32_t(head[2]) << 8) | head[3]) != width) return ScanlineStatus::WrongWidth;
    uint8_t literal[128];
    for (int32_t channel = 0; channel < 4; ++channel) {
        uint8_t* out = pixels + channel;
        int32_t filled = 0;
        while (filled < width) {
            uint8_t packet[2];
            if (!read(packet, 2)) return ScanlineStatus::EndOfData;
            int32_t count = packet[0];
            const bool run = count > 128;
            if (run) count -= 128;
            if (count == 0 || count > width - filled) return ScanlineStatus::BadRun;
            if (run) {
                for (int32_t i = 0; i < count; ++i) out[4 * (filled + i)] = packet[1];
            } else {
                literal[0] = packet[1];
                if (count > 1 && !read(literal + 1, count - 1)) return ScanlineStatus::EndOfData;
                for (int32_t i = 0; i < count; ++i) out[4 * (filled + i)] = literal[i];
            }
            filled += count;
        }
    }
    return ScanlineStatus::Decoded;
}

}  // namespace Verrin::Rgbe
