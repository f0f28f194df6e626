/*
 * Two run-length encoders that write packets straight to a FILE, one over raw pixel bytes and one
 * over chosen channels of packed 32-bit pixels. Both turn three or more equal pixels into a run
 * and collect the rest in literal packets of at most 128, which stop where the next run of three
 * begins. A failed write ends the call at once, and packets already written stay in the stream.
 */
#include "sdkutils/bitmaps/writers/rle_encoders.h"

#include <cstring>

#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

namespace {

bool putByte(FILE* f, int v) { return std::fputc(v & 0xff, f) != EOF; }

}  // namespace

bool writeTgaRleRow(FILE* file, const uint8_t* pixels, int32_t n, int32_t s) {
    auto same = [&](int32_t i, int32_t j) {
        return std::memcmp(pixels + size_t(i) * s, pixels + size_t(j) * s, size_t(s)) == 0;
    };
    int32_t a = 0;
    while (a < n) {
        int32_t run = 1;
        while (a + run < n && run < 128 && same(a, a + run)) ++run;
        if (run >= 3) {
            // The high bit marks a run and the low seven bits hold its length minus one: 5 pixels
            // give 0x84, 128 give 0xff.
            if (!putByte(file, (run - 1) | 0x80) ||
                std::fwrite(pixels + size_t(a) * s, size_t(s), 1, file) != 1)
                return false;
            a += run;
            continue;
        }
        int32_t end = n;
        // Pixel a starts no run of three, so the search begins behind it and the literal part has
        // at least one pixel. The bound keeps i + 2 inside the row.
        for (int32_t i = a + 1; i <= n - 3; ++i)
            if (same(i, i + 1) && same(i, i + 2)) {
                end = i;
                break;
            }
        while (a < end) {
            const int32_t count = end - a < 128 ? end - a : 128;
            if (!putByte(file, count - 1) ||
                std::fwrite(pixels + size_t(a) * s, size_t(s), size_t(count), file) != size_t(count))
                return false;
            a += count;
        }
    }
    return true;
}

int32_t writePicMixedRle(FILE* file, const uint32_t* pixels, int32_t count, const int32_t* shifts,
                         int32_t channelCount) {
    if (count <= 0) return kImgNoError;
    uint32_t mask = 0;
    // Bits outside the listed channels are not written, so they must not break a run either.
    for (int32_t c = 0; c < channelCount; ++c) mask |= 0xffu << shifts[c];
    auto same = [&](int32_t i, int32_t j) { return ((pixels[i] ^ pixels[j]) & mask) == 0; };
    auto putPixel = [&](int32_t i) {
        for (int32_t c = 0; c < channelCount; ++c)
            if (!putByte(file, int((pixels[i] >> shifts[c]) & 0xffu))) return false;
        return true;
    };
    int32_t a = 0;
    while (a < count) {
        int32_t n = 1;
        // A long run's count is 16 bits.
        while (a + n < count && n < 65535 && same(a, a + n)) ++n;
        if (n >= 3) {
            // Lengths 3 to 128 fit one byte, 130 to 255. Longer runs take the marker 128 and two
            // bytes, high one first: 300 gives 128, 1, 44.
            const bool ok = n <= 128 ? putByte(file, n + 127)
                                     : putByte(file, 128) && putByte(file, n >> 8) && putByte(file, n);
            if (!ok || !putPixel(a)) return kImgWriteError;
            a += n;
            continue;
        }
        int32_t end = count;
        for (int32_t i = a + 1; i < count - 2; ++i)
            if (same(i, i + 1) && same(i, i + 2)) {
                end = i;
                break;
            }
        int32_t remaining = end - a;
        // Leaves 1 to 128 pixels for the last packet, so its header is 0 to 127: 200 literals give
        // headers 127 and 71.
        while (remaining > 128) {
            if (!putByte(file, 127)) return kImgWriteError;
            for (int32_t i = 0; i < 128; ++i)
                if (!putPixel(a + i)) return kImgWriteError;
            a += 128;
            remaining -= 128;
        }
        if (!putByte(file, remaining - 1)) return kImgWriteError;
        for (int32_t i = 0; i < remaining; ++i)
            if (!putPixel(a + i)) return kImgWriteError;
        a += remaining;
    }
    return kImgNoError;
}

}  // namespace TsUtils
