// What the Photoshop reader's two halves share: reading, channel decoding and colour
// conversion on one side, compositing on the other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sdkutils/bitmaps/psd/psd_reader.h"

namespace TsUtils {

// A read that ended before its bytes.
struct PsdShortRead {};

// Big-endian reads of the open file; every failure throws PsdShortRead.
struct PsdReader {
    FILE* file;
    int64_t size;
    uint32_t u8() { return bigEndian(1); }
    uint32_t be16() { return bigEndian(2); }
    uint32_t be32() { return bigEndian(4); }
    // n bytes (at most 4), most significant first.
    uint32_t bigEndian(int bytes);
    void bytes(void* out, size_t n);
    int64_t tell() const;
    // Positions beyond the end of the file fail.
    void seek(int64_t position);
};

// Layers larger than this many pixels are left out: no real document needs them.
int64_t layerAreaLimit(const PsdDocument& d);
// The channel's rows over its rectangle at the document's depth; empty when the
// rectangle is empty or too large. Data that cannot be read or decoded read as zero.
std::vector<uint8_t> decodeLayerChannel(PsdDocument& d, const PsdChannel& c);
// Depth 16 keeps the high byte of each sample, depth 32 maps floats 0..1 to 0..255.
std::vector<uint8_t> reduceToEightBits(const std::vector<uint8_t>& data, int depth);
// The merged image's channels of the given numbers, in 8 bits (bitmap: packed bits).
int32_t readMergedChannels(PsdDocument& d, const std::vector<int>& wanted,
                           std::vector<std::vector<uint8_t>>& out);
int colorChannelsOfMode(int mode);
// Pixel i of the mode's colour channels as RGB.
void convertToRgb(const PsdDocument& d, const uint8_t* const* channels, size_t i, uint8_t rgb[3]);
void labToRgb(float L, float a, float b, uint8_t rgb[3]);

// Closes the document's file, if open.
void closePsd(PsdDocument& d);

int32_t composePsd(PsdDocument& d, const char* layerText, const char* alphaText);
int32_t composePsdSingleLayer(PsdDocument& d, const char* layerText);

}  // namespace TsUtils
