// The region message a region serialises itself into and reads back, and the host stamp
// that marks which machine produced a region read from a message.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/sysinfo.h"
#include "sdkutils/bitmaps/encoding_routines.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/region_data.h"

namespace TsUtils {

namespace {

// Size of the host name field in the message, ending zero included, so at most 31 characters of a
// name arrive.
constexpr int32_t kHostBytes = 32;

// Advances the caller's cursor through the reference, so the order of the calls is the layout of
// the message. Going through memcpy allows any alignment; the bytes stay in the machine's own
// order.
void putInt(uint8_t*& at, int32_t v) {
    std::memcpy(at, &v, 4);
    at += 4;
}

int32_t getInt(const uint8_t* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

}  // namespace

// Hashes the name and uses the low 16 bits as a hue, so one host gets the same dark colour in
// every region. A null name counts as an empty one.
void regionNameColor(const char* name, float rgb[3]) {
    uint32_t h = 0x71E0FC17u, acc = 0;
    for (const char* p = name ? name : ""; *p; ++p) {
        // The explicit signed char gives bytes above 127 the same value on platforms where plain
        // char is unsigned; the colour would otherwise depend on the platform.
        const uint32_t b = uint32_t(int32_t(static_cast<signed char>(*p)));
        acc = (acc << 8) | b;
        const uint32_t t = (acc >> 7) | (acc << 3);
        h = (h ^ t) * (acc + 0x2370CEFCu);
        h += 0x7761001Fu;
    }
    // Maps the 16 bits to 0 up to just below 6, one unit per row of the table. 0x4000 gives 1.5:
    // row 1 with f = 0.5, which is (0.09, 0.18, 0).
    const float hue = float(h & 0xFFFFu) * 6.0f / 65536.0f;
    const int i = int(std::floor(hue));
    const float f = hue - float(i), v = 0.18f;
    const float table[6][3] = {{v, f * v, 0},       {(1 - f) * v, v, 0}, {0, v, f * v},
                               {0, (1 - f) * v, v}, {f * v, 0, v},       {v, 0, (1 - f) * v}};
    const int row = i >= 0 && i < 6 ? i : 0;
    for (int k = 0; k < 3; ++k) rgb[k] = table[row][k];
}

int64_t TsRegionData::getBuffer(void* buffer, int64_t size) {
    const int64_t pixels = int64_t(m_width) * m_height;
    // An upper bound: a channel without storage is counted with its pixels although only its type
    // is written. Two channels of 4-byte elements at 8 x 8 give 60 + 8 + 512 = 580.
    int64_t needed = 60 + 4 * int64_t(m_channels.count());
    for (const RegionChannel& c : m_channels) needed += pixels * getChannelElementSize(c.type);
    // A null buffer turns the call into a size query; otherwise the result is 1 for success and 0
    // for failure.
    if (!buffer) return needed;
    if (size < needed) {
        debugPrintf("[TsRegionData::getBuffer] buffer not large enough\n");
        return 0;
    }
    auto* at = static_cast<uint8_t*>(buffer);
    putInt(at, kRegionMessageMagic);
    std::memcpy(at, m_hostName, kHostBytes);
    at[kHostBytes - 1] = '\0';
    at += kHostBytes;
    putInt(at, m_x0);
    putInt(at, m_y0);
    putInt(at, m_x1);
    putInt(at, m_y1);
    putInt(at, m_channels.count());
    for (const RegionChannel& c : m_channels) {
        putInt(at, c.type);
        // Only the type is written here and nothing marks the absent data, so the receiver has to
        // have storage for the same channels to stay in step.
        if (!c.storage) continue;
        const int32_t n = int32_t(pixels < c.storage->capacity() ? pixels : c.storage->capacity());
        c.storage->copyRange(at, 0, n);
        // Steps over the full pixel count even when the storage held fewer elements, because the
        // reader computes the next channel's place from the pixel count.
        at += pixels * c.storage->elementSize();
    }
    return 1;
}

// Works in two passes: the first only measures, the second changes the region. Every return of
// false comes before setRegion, so a refused message leaves the region as it was.
bool TsRegionData::setBuffer(const void* message, int64_t length) {
    if (!message || length < kRegionMessageHeaderBytes) return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    if (getInt(bytes) != kRegionMessageMagic) return false;
    // One byte longer than the field and zeroed, so the name ends in a zero even when all 32
    // received bytes are used.
    char host[kHostBytes + 1] = {};
    std::memcpy(host, bytes + 4, kHostBytes);
    const int32_t x0 = getInt(bytes + 36), y0 = getInt(bytes + 40);
    const int32_t x1 = getInt(bytes + 44), y1 = getInt(bytes + 48);
    const int32_t n = getInt(bytes + 52);
    // The sizes come from another machine: nothing is allocated for a region the message
    // cannot carry.
    const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
    if (w < 0 || h < 0 || n < 0 || w * h > INT32_MAX) return false;
    const int64_t pixels = w * h;
    const bool reallocating = pixels > m_allocatedPixels;
    // Whether channel i has storage once initBuffers has run.
    auto stored = [&](const RegionChannel& c) {
        if (!reallocating || (c.flags & kChannelExternalStorage)) return c.storage != nullptr;
        // Has to match what initBuffers allocates: the first pass steps over blocks by this
        // forecast, the second by the storage that is really there.
        return getChannelElementSize(c.type) > 0 && !(c.flags & kChannelNoStorage) &&
               !((c.flags & kChannelNoStorageWhenFlagged) && (regionFlags & 1));
    };
    // A region whose storage grows must cost its message at least a byte per pixel.
    if (reallocating && pixels > length)
        for (const RegionChannel& c : m_channels)
            if (stored(c)) return false;
    // Channels beyond the shorter of the two lists are ignored, whichever side has more.
    const int32_t k = n < m_channels.count() ? n : m_channels.count();
    // The blocks that will be read: each must lie whole inside the message; reading ends
    // early only at a type that differs.
    int64_t at = kRegionMessageHeaderBytes;
    for (int32_t i = 0; i < k; ++i) {
        const RegionChannel& c = m_channels[i];
        if (at + 4 > length) return false;
        if (getInt(bytes + at) != c.type) break;
        // A block is its 4-byte type plus the pixels if the channel is stored: 4 x 4 pixels of 12
        // bytes make 4 + 192 = 196.
        at += 4 + (stored(c) ? pixels * getChannelElementSize(c.type) : 0);
        if (at > length) return false;
    }

    RegionRect rect;
    rect.x0 = x0;
    rect.y0 = y0;
    rect.x1 = x1;
    rect.y1 = y1;
    setRegion(rect);
    initBuffers();
    at = kRegionMessageHeaderBytes;
    int32_t stamp = -1;
    for (int32_t i = 0; i < k; ++i) {
        RegionChannel& c = m_channels[i];
        if (at + 4 > length || getInt(bytes + at) != c.type) break;
        at += 4;
        if (c.storage) {
            const int64_t channelBytes = pixels * c.storage->elementSize();
            if (c.storage->capacity() < pixels || at + channelBytes > length) break;
            c.storage->copyIn(bytes + at, 0, int32_t(pixels));
            at += channelBytes;
        }
        // With several stamp channels the last one read wins. The drawing follows the loop and
        // replaces the pixels received for that channel.
        if (c.alias == kAliasHostStamp) stamp = i;
    }
    if (stamp >= 0) drawHostStamp(stamp, host);
    return true;
}

void TsRegionData::drawHostStamp(int32_t index, const char* name) {
    RegionChannel& c = m_channels[index];
    MBVTable* s = c.storage;
    // The stamp is drawn into colour elements: the first three floats of each.
    if (!s || s->elementSize() < 12 || c.type == kRegionFloat2 || s->capacity() < m_width * m_height) return;
    // Mode 1, right-aligned, holds when there is no callback or it lacks the interface. Mode 3
    // limits the text to the width less a margin of two pixels on each side.
    int32_t mode = 1;
    if (c.callback)
        if (auto* a =
                static_cast<StampAlignmentInterface*>(c.callback->newInterface(kStampAlignmentInterfaceID)))
            mode = a->getStampAlignment();
    const int maxWidth = mode == 3 ? m_width - 4 : 0xFFFFFF;
    int maskWidth = 0, maskHeight = 0;
    uint8_t* mask = renderTextMask(name, &maskWidth, &maskHeight, maxWidth);
    if (!mask) return;
    float background[3];
    regionNameColor(name, background);
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            // Mode 1 puts the last text column one pixel before the right edge: with width 100 and
            // a mask 30 wide, x = 69 reads column 0 and x = 98 column 29. Text that is too wide
            // loses its start. Other modes begin at x = 2.
            const int32_t mx = mode == 1 ? maskWidth + x - m_width + 1 : x - 2;
            const int32_t my = y - 2;
            const float m = mx >= 0 && mx < maskWidth && my >= 0 && my < maskHeight
                                ? float(mask[size_t(my) * size_t(maskWidth) + size_t(mx)])
                                : 0.0f;
            auto* p = reinterpret_cast<float*>(s->element(y * m_width + x));
            // The mask value is the blend weight, 0 for background and 1 for white. Bytes of the
            // element after the third float keep what the message brought.
            for (int k = 0; k < 3; ++k) p[k] = background[k] * (1.0f - m) + m;
        }
    std::free(mask);
}

}  // namespace TsUtils
