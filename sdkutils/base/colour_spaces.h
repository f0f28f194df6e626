// Colour spaces of the renderer, black-body colours and the CIE observers.
#pragma once

#include <cstdint>

namespace TsUtils {

// Three channels: R, G, B, or X, Y, Z for colours in CIE XYZ. The SDK parameter model's colour
// values are this type too.
struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Indices of the renderer's RGB colour spaces.
enum ColorSpaceIndex : int32_t {
    kColorSpaceCieRgb = 0,  // CIE 1931 RGB primaries, equal-energy white
    kColorSpaceSrgb = 1,    // sRGB / BT.709 primaries, D65
    kColorSpaceAcesCg = 2,  // ACES AP1 primaries, ACES white
};
constexpr int kColorSpaceCount = 3;

// The fixed colour tables. 3x3 matrices are stored column by column: the first three
// numbers multiply X (or R).
struct ColorTables {
    float xyzToRgb[kColorSpaceCount][9];
    float rgbToXyz[kColorSpaceCount][9];
    // The XYZ-to-RGB matrices row by row, each row padded by repeating its last number.
    float xyzToRgbRows[kColorSpaceCount][12];
    // Per channel: (1, 1, 1) for CIE RGB; else the reciprocal of a 6500 K black body's
    // unbalanced colour, so that 6500 K comes out neutral.
    float whiteBalance[kColorSpaceCount][3];
    float whitePoint[kColorSpaceCount][3];  // XYZ
    float bradford[9];
    float bradfordInverse[9];
    float acesAp0ToAp1[9];
    float acesAp1ToAp0[9];
    float xyzToAcesAp0[9];
    // Sums over the samples of the pairwise products of the 10-degree colour matching
    // functions, inverted.
    float cmf10ProductsInverse[9];
};

// Fills the tables once; also runs by itself on first use of colorTables().
void initColorTables();
const ColorTables& colorTables();

// The CIE 1964 10-degree and CIE 1931 2-degree observers, x, y and z functions at
// 380 nm + 5 nm * i (81 samples).
constexpr int kCmfSampleCount = 81;
extern const float kCieCmf1964[3][kCmfSampleCount];
extern const float kCieCmf1931[3][kCmfSampleCount];

Color xyzToRgb(const Color& xyz, int32_t colorSpace);
Color rgbToXyz(const Color& rgb, int32_t colorSpace);

// A black body's colour at a temperature in kelvin, balanced for the colour space and
// scaled so that the mean of its channels is 1.
Color blackBodyColor(float temperature, int32_t colorSpace);

// Inverts a 3x3 matrix in place through its adjugate. A singular matrix (determinant 0 or
// not finite) is left unchanged and gives false.
bool invertMatrix3(float* matrix);

// A spectral distribution, sampled by wavelength in nanometres.
class Spectrum {
public:
    virtual float getValue(float wavelength) const = 0;

protected:
    ~Spectrum() = default;
};

Color spectrumToXyz10(const Spectrum& spectrum);
Color spectrumToXyz2(const Spectrum& spectrum);

// Black-body colours per whole kelvin from 1000 K to 15,000 K for one colour space, and
// the inverse search from a colour to the nearest temperature.
class ColorTemperatureTable {
public:
    static constexpr int kFirstKelvin = 1000;
    static constexpr int kEntryCount = 14001;

    ColorTemperatureTable() = default;
    ColorTemperatureTable(const ColorTemperatureTable&) = delete;
    ColorTemperatureTable& operator=(const ColorTemperatureTable&) = delete;
    ~ColorTemperatureTable();

    // Fills the table; nothing happens when it was built for the same space already.
    void build(int32_t colorSpace);
    // The black-body colour of the whole-kelvin temperature nearest to the colour; the
    // table must have been built.
    Color findTemperature(const Color& color, int32_t& temperature) const;

    int32_t colourSpace() const { return m_colourSpace; }
    const Color* colours() const { return m_colours; }

private:
    int32_t m_colourSpace = 1;
    Color* m_colours = nullptr;
};

}  // namespace TsUtils
