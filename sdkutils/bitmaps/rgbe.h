// The Radiance RGBE (.hdr) codec: the text header, flat and run-length scanlines, and the
// float-to-RGBE pixel conversion. Failures print to standard error and answer -1; the
// callers turn that into an image I/O code.
#pragma once

#include <cstdint>

namespace TsUtils {

class ImgBuffer;
class PStream;

struct RgbeHeaderInfo {
    enum Valid : int32_t { kProgramType = 1, kGamma = 2, kExposure = 4 };
    int32_t valid = 0;
    char programType[16] = {};
    float gamma = 1.0f;
    float exposure = 1.0f;
    // Where the size line runs Y first: rows stored from the bottom up ("+Y"), pixels of a
    // row from right to left ("-X").
    bool bottomUp = false;
    bool rightToLeft = false;
};

// The header up to and with the size line. The first number of the size line is the
// height and the second the width, whatever the axis letters say.
int readRgbeHeader(PStream* stream, int* width, int* height, RgbeHeaderInfo* info);
// Flat pixels from (firstColumn, firstRow) to the end of the image.
int readRgbePixels(PStream* stream, ImgBuffer* sink, int firstColumn, int firstRow, int width, int height);
// Scanlines that may be run-length encoded per channel (flat for widths outside 8..32767).
int readRgbePixelsRle(PStream* stream, ImgBuffer* sink, int width, int height);
int writeRgbeHeader(PStream* stream, int width, int height, const RgbeHeaderInfo* info);
// count pixels of three floats, written flat.
int writeRgbePixels(PStream* stream, const float* rgb, int count);

// One line ending in '\n' or '\r' (kept), cut at size - 2 characters; null on a read failure.
char* readStreamLine(char* buffer, int size, PStream* stream);
// The formatted text written; its length, or -1 (also for texts of 1024 characters or more).
int streamPrintf(PStream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace TsUtils
