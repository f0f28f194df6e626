// Run-length encoders of the TGA and Softimage PIC writers.
#pragma once

#include <cstdint>
#include <cstdio>

namespace TsUtils {

// One TGA row of n pixels of pixelBytes bytes each: runs of 3 to 128 equal pixels as
// run packets, everything else as raw packets of at most 128. False on a short write.
bool writeTgaRleRow(FILE* file, const uint8_t* pixels, int32_t n, int32_t pixelBytes);

// One PIC scanline packet in the mixed run-length encoding, for the 8-bit channels at
// the given bit shifts of each 32-bit pixel (in output order). Nothing for count <= 0.
// 0, or image I/O code 7 when a byte cannot be written.
int32_t writePicMixedRle(FILE* file, const uint32_t* pixels, int32_t count, const int32_t* shifts,
                         int32_t channelCount);

}  // namespace TsUtils
