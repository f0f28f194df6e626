#include "sdkutils/texbuf/sat_buffer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "sdkutils/base/string_format.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {

namespace {

ErrorCode satFormatError() { return makeError(nullptr, 3, "error in file format"); }
ErrorCode satMemoryError() { return makeError(nullptr, 4, "cannot allocate memory"); }

using Sum = IColorT<double>;

Sum operator+(const Sum& a, const Sum& b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Sum operator-(const Sum& a, const Sum& b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
Sum operator*(const Sum& a, double s) { return {a.r * s, a.g * s, a.b * s, a.a * s}; }

// floor(x) and the fraction above it in double; a value that cannot be indexed gives the
// bound of splitTexelCoordinate with fraction 0.
void splitDouble(double x, int32_t& index, double& fraction) {
    index = texelIndex(x);
    fraction = (x > -1e9 && x < 1e9) ? x - double(index) : 0.0;
}

// The nearest texel's index on one axis: wrapped on an axis that tiles; on one that does not,
// the half texel past each edge holds the edge texel and anything further is outside.
bool nearestIndex(int32_t& i, int32_t size, bool wrap) {
    if (wrap) {
        i = wrapOrClamp(i, size, true);
        return true;
    }
    if (i == -1) i = 0;
    if (i == size) i = size - 1;
    return i >= 0 && i < size;
}

// How one axis of Σ(k) is made of prefix sums P of the stored axis: up to two terms of
// (index, sign). An axis that tiles reaches one period before or after the image; one that
// does not is empty before it and full after it.
struct AxisTerms {
    int32_t count = 0;
    int32_t index[2] = {0, 0};
    double sign[2] = {0, 0};
};
AxisTerms axisTerms(int64_t k, int32_t size, bool wrap) {
    AxisTerms t;
    if (!wrap) {
        if (k < 0) return t;
        t.count = 1;
        t.index[0] = k >= size ? size - 1 : int32_t(k);
        t.sign[0] = 1;
        return t;
    }
    const int32_t last = size - 1;
    int64_t e = k % size;
    if (e < 0) e += size;
    if (k < 0) {
        t = {2, {int32_t(e), last}, {1, -1}};
    } else if (k < size) {
        t = {1, {int32_t(k), 0}, {1, 0}};
    } else {
        t = {2, {last, int32_t(e)}, {1, 1}};
    }
    return t;
}

template <class T>
constexpr bool hasAlpha() {
    return PixelTraits<T>::kFormat != 2;
}

// A colour of the caller's pixels: the type's own layout, or a colour element.
template <class T>
AColor packedColor(const unsigned char* p, int64_t i);
template <>
AColor packedColor<RGB32Bmp>(const unsigned char* p, int64_t i) {
    RGB32Bmp px;
    std::memcpy(&px.v, p + i * 4, 4);
    return fromPixel(px);
}
template <>
AColor packedColor<RGBE32Bmp<0>>(const unsigned char* p, int64_t i) {
    const unsigned char* q = p + i * 4;
    return fromPixel(RGBE32Bmp<0>{q[0], q[1], q[2], q[3]});
}
template <>
AColor packedColor<AColorBmp>(const unsigned char* p, int64_t i) {
    AColor c;
    std::memcpy(&c, p + i * 16, 16);
    return c;
}

template <class T>
AColor elementColor(const unsigned char* p, int64_t i);
template <>
AColor elementColor<RGB32Bmp>(const unsigned char* p, int64_t i) {
    const unsigned char* q = p + i * 4;
    return {q[0] * kFactorU8, q[1] * kFactorU8, q[2] * kFactorU8, 1.0f};
}
template <>
AColor elementColor<RGBE32Bmp<0>>(const unsigned char* p, int64_t i) {
    return readBGRE32(p + i * 4);
}
template <>
AColor elementColor<AColorBmp>(const unsigned char* p, int64_t i) {
    float rgb[3];
    std::memcpy(rgb, p + i * 12, 12);
    return {rgb[0], rgb[1], rgb[2], 1.0f};
}

template <class T>
float elementAlpha(const unsigned char* p, int64_t i) {
    if constexpr (std::is_same_v<T, RGB32Bmp>) {
        return p[i] * kFactorU8;
    } else {
        float a;
        std::memcpy(&a, p + i * 4, 4);
        return a;
    }
}

}  // namespace

template <class T>
SATBmpFloatBuf<T>::SATBmpFloatBuf(TransferCurve* curve, int32_t colourFileFlag, ImageFileReader reader)
    : colourFile(colourFileFlag), imageFileReader(reader) {
    displayWindow = dataWindow = PixelWindow{};
    transfer.attach<T>(curve);
}

template <class T>
void SATBmpFloatBuf<T>::freeLevels() {
    image.freeRows();
    table.freeRows();
    width = height = 0;
}

template <class T>
void SATBmpFloatBuf<T>::adoptImage() {
    width = image.width;
    height = image.height;
    scale = 1.0f;
    displayWindow = dataWindow = PixelWindow{0, 0, width, height};
    cropActive = 0;
}

template <class T>
void SATBmpFloatBuf<T>::bakeCurve() {
    if constexpr (PixelTraits<T>::kRule == TransferRule::kKeepCurveOnly) {
        if (!transfer.transferCurve || !image.blocks) return;
        for (int32_t y = 0; y < height; ++y) {
            T* row = image.pixelAt(0, y);
            if constexpr (std::is_same_v<T, AColorBmp>)
                transfer.applyCurveToAColorRow(row, width);
            else
                transfer.applyCurveToRGBERow(row, width);
        }
    }
}

template <class T>
ErrorCode SATBmpFloatBuf<T>::loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                                      ProgressCallback*, int32_t useFileWindows) {
    freeLevels();
    if (!imageFileReader) return makeError(nullptr, 5, "format is not supported");
    ImageFileInfo info;
    ErrorCode result = imageFileReader(fileName, firstLayer, secondLayer, &image, &info);
    if (result.getCode() != 0 || !image.blocks) {
        freeLevels();
        return result.getCode() != 0 ? result : satFormatError();
    }
    adoptImage();
    if (useFileWindows && (info.dataWindow.width != 0 || info.dataWindow.height != 0)) {
        dataWindow = info.dataWindow;
        displayWindow = info.displayWindow;
        cropActive = std::memcmp(&dataWindow, &displayWindow, sizeof(PixelWindow)) != 0;
    }
    bakeCurve();
    return ErrorCode();
}

template <class T>
ErrorCode SATBmpFloatBuf<T>::loadPixels(const void* pixels, int32_t w, int32_t h, int32_t format) {
    const unsigned char *colors, *alphas;
    if (!pixelPlanes(pixels, format, colors, alphas) || w <= 0 || h <= 0) return satFormatError();
    freeLevels();
    image.setSize(w, h);
    if (!image.allocate()) {
        freeLevels();
        return satMemoryError();
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int64_t i = int64_t(y) * w + x;
            AColor c;
            if (format == 0) {
                c = packedColor<T>(colors, i);
            } else {
                c = elementColor<T>(colors, i);
                if constexpr (hasAlpha<T>()) {
                    if (alphas) c.a = elementAlpha<T>(alphas, format == 1 ? 0 : i);
                }
            }
            image.setPixel(x, y, c);
        }
    }
    adoptImage();
    bakeCurve();
    return ErrorCode();
}

template <class T>
ErrorCode SATBmpFloatBuf<T>::setResolution(int32_t w, int32_t h) {
    if (w == width && h == height) return ErrorCode();
    if (w < 0 || h < 0) return satFormatError();
    freeLevels();
    image.setSize(w, h);
    if (!image.allocate()) {
        freeLevels();
        return satMemoryError();
    }
    adoptImage();
    return ErrorCode();
}

template <class T>
void SATBmpFloatBuf<T>::alphaFromLuminance() {
    if (!image.blocks) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const T& p = *image.pixelAt(x, y);
            if constexpr (std::is_same_v<T, RGB32Bmp>) {
                if ((p.v >> 24) < 255u) return;
            } else if (fromPixel(p).a < 0.999999f) {
                return;
            }
        }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            T& p = *image.pixelAt(x, y);
            if constexpr (std::is_same_v<T, RGB32Bmp>) {
                constexpr float k = 256.0f / 255.0f;
                const float grey = 0.3f * k * float((p.v >> 16) & 255u) +
                                   0.59f * k * float((p.v >> 8) & 255u) + 0.11f * k * float(p.v & 255u);
                const uint32_t a = uint32_t(floorClamp(grey, 0, 255));
                p.v = (p.v & 0x00FFFFFFu) | (a << 24);
            } else if constexpr (std::is_same_v<T, AColorBmp>) {
                p.a = 0.3f * p.r + 0.59f * p.g + 0.11f * p.b;
            } else {
                toPixel(fromPixel(p), p);
            }
        }
}

template <class T>
void SATBmpFloatBuf<T>::initMipLevels(int32_t enable) {
    if (!enable || !image.blocks || table.blocks) return;
    table.setSize(width, height);
    if (!table.allocate()) {
        table.freeRows();
        return;
    }
    // The sums of the row above, overwritten one column behind.
    std::unique_ptr<Sum[]> above(new (std::nothrow) Sum[size_t(width)]());
    if (!above) {
        table.freeRows();
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        Sum left{0, 0, 0, 0}, aboveLeft{0, 0, 0, 0};
        for (int32_t x = 0; x < width; ++x) {
            const AColor c = texel(x, y);
            const Sum up = above[size_t(x)];
            const Sum s = Sum{c.r, c.g, c.b, c.a} + left + up - aboveLeft;
            aboveLeft = up;
            above[size_t(x)] = s;
            left = s;
            *table.pixelAt(x, y) = s * (1.0 / (double(x + 1) * double(y + 1)));
        }
    }
}

template <class T>
IColorT<double> SATBmpFloatBuf<T>::rawSum(int32_t x, int32_t y) const {
    return *table.pixelAt(x, y) * (double(x + 1) * double(y + 1));
}

template <class T>
IColorT<double> SATBmpFloatBuf<T>::areaSum(int64_t i, int64_t j, bool wrapU, bool wrapV) const {
    const AxisTerms tu = axisTerms(i, width, wrapU), tv = axisTerms(j, height, wrapV);
    Sum s{0, 0, 0, 0};
    for (int32_t a = 0; a < tu.count; ++a)
        for (int32_t b = 0; b < tv.count; ++b)
            s = s + rawSum(tu.index[a], tv.index[b]) * (tu.sign[a] * tv.sign[b]);
    return s;
}

template <class T>
IColorT<double> SATBmpFloatBuf<T>::continuousSum(double px, double py, bool wrapU, bool wrapV) const {
    const double X = double(width) * px - 1.0, Y = double(height) * py - 1.0;
    const double fi = std::floor(X), fj = std::floor(Y);
    const double fx = std::fmin(std::fmax(X - fi, 0.0), 1.0), fy = std::fmin(std::fmax(Y - fj, 0.0), 1.0);
    const int64_t i = int64_t(fi), j = int64_t(fj);
    const Sum s00 = areaSum(i, j, wrapU, wrapV), s10 = areaSum(i + 1, j, wrapU, wrapV);
    const Sum s01 = areaSum(i, j + 1, wrapU, wrapV), s11 = areaSum(i + 1, j + 1, wrapU, wrapV);
    return ((s11 + s00 - s10 - s01) * fx + (s01 - s00)) * fy + (s10 - s00) * fx + s00;
}

template <class T>
AColor& SATBmpFloatBuf<T>::getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                                             int32_t wrapMode) {
    if (!image.blocks || !table.blocks) return out = kNoDataColor;
    double x, y;
    if (!mapCropWindowUV(displayWindow, dataWindow, cropActive, uv, &x, &y, wrapMode))
        return out = kZeroColor;
    if (!std::isfinite(x) || !std::isfinite(y)) return out = kZeroColor;
    auto side = [](float size, int32_t texels) {
        double s = size;
        if (!(s >= 1.0 / texels)) s = 1.0 / texels;
        return s > 1.0 ? 1.0 : s;
    };
    const double sx = side(widths[0], width), sy = side(widths[1], height);
    const bool wu = wrapsU(wrapMode), wv = wrapsV(wrapMode);
    const Sum a00 = continuousSum(x - sx / 2, y - sy / 2, wu, wv);
    const Sum a10 = continuousSum(x + sx / 2, y - sy / 2, wu, wv);
    const Sum a01 = continuousSum(x - sx / 2, y + sy / 2, wu, wv);
    const Sum a11 = continuousSum(x + sx / 2, y + sy / 2, wu, wv);
    const double area = double(width) * sx * double(height) * sy * double(scale);
    const Sum m = (a11 + a00 - a10 - a01) * (1.0 / area);
    return out = {float(m.r), float(m.g), float(m.b), float(m.a)};
}

template <class T>
AColor& SATBmpFloatBuf<T>::getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) {
    if (!image.blocks) return out = kNoDataColor;
    double px, py;
    if (!mapCropWindowPixel(displayWindow, dataWindow, cropActive, uv, &px, &py, wrapMode))
        return out = kZeroColor;
    int32_t i = texelIndex(px), j = texelIndex(py);
    if (!nearestIndex(i, width, wrapsU(wrapMode)) || !nearestIndex(j, height, wrapsV(wrapMode)))
        return out = kZeroColor;
    const AColor c = texel(i, j);
    return out = {c.r / scale, c.g / scale, c.b / scale, c.a / scale};
}

template <class T>
AColor& SATBmpFloatBuf<T>::sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) {
    if (!image.blocks) return out = kNoDataColor;
    double x, y;
    if (!mapCropWindowUV(displayWindow, dataWindow, cropActive, uv, &x, &y, wrapMode))
        return out = kZeroColor;
    int32_t i, j;
    double fx, fy;
    splitDouble(double(width) * x - 0.5, i, fx);
    splitDouble(double(height) * y - 0.5, j, fy);
    const bool wu = wrapsU(wrapMode), wv = wrapsV(wrapMode);
    if ((!wu && !clampToEdgeTexel(i, fx, width)) || (!wv && !clampToEdgeTexel(j, fy, height)))
        return out = kZeroColor;
    const int32_t x0 = wrapOrClamp(i, width, wu), x1 = wrapOrClamp(i + 1, width, wu);
    const int32_t y0 = wrapOrClamp(j, height, wv), y1 = wrapOrClamp(j + 1, height, wv);
    const float w00 = float((1 - fy) * (1 - fx)), w10 = float((1 - fy) * fx);
    const float w01 = float(fy * (1 - fx)), w11 = float(fy * fx);
    const AColor c00 = texel(x0, y0), c10 = texel(x1, y0), c01 = texel(x0, y1), c11 = texel(x1, y1);
    return out = {w00 * c00.r + w10 * c10.r + w01 * c01.r + w11 * c11.r,
                  w00 * c00.g + w10 * c10.g + w01 * c01.g + w11 * c11.g,
                  w00 * c00.b + w10 * c10.b + w01 * c01.b + w11 * c11.b,
                  w00 * c00.a + w10 * c10.a + w01 * c01.a + w11 * c11.a};
}

template <class T>
void SATBmpFloatBuf<T>::getMinMax(AColor& minColor, AColor& maxColor) {
    minColor = image.minColor;
    maxColor = image.maxColor;
    transfer.convertMinMax(minColor, maxColor);
}

template <class T>
const char* SATBmpFloatBuf<T>::getTypeName(char* buffer, int32_t size) {
    formatString(buffer, size, "SATBmpFloatBuf<%s>", PixelTraits<T>::kTypeName);
    return buffer;
}

template <class T>
int32_t SATBmpFloatBuf<T>::getPixelFormatFlags() {
    const int32_t base = std::is_same_v<T, RGB32Bmp> ? 0 : kPixelFlagFloat;
    return base | (colourFile ? kPixelFlagSrgb : 0);
}

template class SATBmpFloatBuf<RGB32Bmp>;
template class SATBmpFloatBuf<RGBE32Bmp<0>>;
template class SATBmpFloatBuf<AColorBmp>;

BmpFloatBuf* createSATBuffer(int32_t pixelFormat, int32_t colourFile, TransferCurve* curve,
                             ImageFileReader reader) {
    switch (pixelFormat) {
        case 0:
            return new (std::nothrow) SATBmpFloatBuf<RGB32Bmp>(curve, colourFile, reader);
        case 2:
            return new (std::nothrow) SATBmpFloatBuf<RGBE32Bmp<0>>(curve, colourFile, reader);
        default:
            return new (std::nothrow) SATBmpFloatBuf<AColorBmp>(curve, colourFile, reader);
    }
}

}  // namespace TsUtils
