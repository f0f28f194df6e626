// Colour look-up tables read from .cube, .3dl and .look files and baked for the post-
// processing, which applies them to display-encoded (sRGB) colours. A table holds either
// nothing or one validated, baked table. Rests on the utility runtime alone, so that the
// readers can be fuzzed on their own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/table.h"

namespace nebx {

// The colour spaces a file's table expects and returns: "Linear", "sRGB", "Zelk Log.".
enum LutColorSpace : int32_t { kLutLinear = 0, kLutSrgb = 1, kLutLog = 2 };

struct LutColor {
    float r, g, b;
};
static_assert(sizeof(LutColor) == 12, "the GPU reads 12-byte entries");

class ColorLUT {
public:
    ColorLUT() = default;
    ColorLUT(const ColorLUT&) = delete;
    ColorLUT& operator=(const ColorLUT&) = delete;

    // Reads the file by its extension, validates, prepares the scale and bakes the table for
    // sRGB use. False leaves the table reset: an empty path, a file that cannot be opened, an
    // unknown extension, a table of fewer than two entries per axis, a wrong entry count or a
    // domain that does not rise in every channel; failure then says which, for the user.
    bool load(const char* path, int32_t colorSpace);
    // Why the last load failed ("the file holds 2 entries where a size of 17 needs 4913"),
    // empty after one that succeeded.
    const char* failure() const { return m_failure; }
    void reset();

    // The readers report nothing; load judges what they leave.
    static void readCube(ColorLUT& table, FILE* file);
    static void read3dl(ColorLUT& table, FILE* file);
    static void readLook(ColorLUT& table, const char* path);

    // Applies the table as read, in place; an empty table leaves the colour unchanged.
    void evaluate(float* rgb) const;
    // Replaces the table by its form over sRGB-encoded input and output.
    void bakeForSRGB(int32_t colorSpace);

    bool threeDimensional = false;
    int32_t size = 0;         // entries per axis
    int32_t planeStride = 0;  // size squared, once validated
    bool shaperActive = false;
    float domainMin[3] = {0, 0, 0};
    float domainMax[3] = {1, 1, 1};
    float scale[3] = {1, 1, 1};
    // The .3dl input breakpoints normalised to [0, 1] and the reciprocals of their spacings.
    TsUtils::Table<float> shaper{-1};
    TsUtils::Table<float> shaperInverseSpacing{-1};
    // 3D: entry (r, g, b) at r + g * size + b * size^2; 1D: entry k holds the curves at k.
    TsUtils::Table<LutColor> entries{-1};

private:
    // Whether the table read is whole; when not, failure says why.
    bool validate();
    char m_failure[160] = "";
    // The first line of the file that began as an entry but was none (1-based; 0: none).
    int32_t m_strayLine = 0;
    // Cell index and fraction of one channel.
    void locate(float x, int32_t channel, int32_t& i, float& f) const;
};

// Reads one number of a .cube data line: blanks, an optional sign, digits with an optional
// fraction and exponent. False (out untouched) when no digit and no point came; the cursor
// then stays. On success the cursor ends after the last character used.
bool parseLUTNumber(const char*& cursor, float& out);

}  // namespace nebx
