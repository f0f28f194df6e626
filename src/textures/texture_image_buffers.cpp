/*
 * Stores decoded pixels in upload layout as bytes, halves or floats, and notes while doing so
 * whether the picture can lose channels. A reader calls setSize, then allocate, then one of the
 * two pixel setters for the pixels it has. The 8-bit buffers funnel float colours into the packed
 * setter, and the 16-bit and float buffers funnel packed colours into the float one, so storing
 * and flag tests sit in one method per buffer. The grey and opaque flags start true and are only
 * cleared here.
 */
#include "src/textures/texture_image_buffers.h"

#include <cmath>
#include <limits>

#include "platform/softgpu/kernel_math.h"

namespace nebx {

namespace {

// The byte of a float component: a multiplier of 256, so every value from 255/256 up is
// full; NaN and negatives give 0.
uint8_t toByte(float v) {
    float s = v * 256.0f;
    // Written as a negated test so that NaN lands here too; converting NaN to an integer would be
    // undefined.
    if (!(s > 0.0f)) s = 0.0f;
    if (s > 255.0f) s = 255.0f;
    return static_cast<uint8_t>(s);
}

uint32_t toPacked(const TsUtils::AColor& c) {
    return uint32_t(toByte(c.a)) << 24 | uint32_t(toByte(c.r)) << 16 | uint32_t(toByte(c.g)) << 8 |
           uint32_t(toByte(c.b));
}

TsUtils::AColor toFloatColor(uint32_t c) {
    constexpr float kScale = 1.0f / 255.0f;
    return {float((c >> 16) & 255u) * kScale, float((c >> 8) & 255u) * kScale, float(c & 255u) * kScale,
            float(c >> 24) * kScale};
}

// An alpha of at least this is full: the half nearest 0.999, so that what was written as
// 0.999 or more in a float still counts as opaque once it is a half.
constexpr float kHalfFullAlpha = 0.9990234375f;
constexpr float kFloatFullAlpha = 0.999999f;
constexpr float kFloatGreyTolerance = 1e-6f;

// A texel's half: the texture buffers' rounding, with the subnormals below 2^-14 kept, so that
// a dim environment or texture read from a half-float file keeps its values instead of going
// black.
TsUtils::half toHalf(float v) {
    // NaN fails the comparison and takes the second conversion.
    return std::fabs(v) < 6.103515625e-05f ? softgpu::floatToHalfBits(v) : TsUtils::floatToHalf(v);
}

bool floatsGrey(float r, float g, float b) {
    // A NaN difference compares false and so keeps the picture grey.
    return !(std::fabs(r - g) > kFloatGreyTolerance || std::fabs(g - b) > kFloatGreyTolerance);
}

}  // namespace

// Computed in 64 bits. For example, 300 one-byte pixels give (300 + 255) / 256 * 256 = 512.
int64_t textureRowBytes(int64_t width, int64_t bytesPerPixel) {
    const int64_t bytes = width * bytesPerPixel;
    return (bytes + 255) / 256 * 256;
}

template <class T, int N>
void TexMgrImgBufferBase<T, N>::setSize(int32_t w, int32_t h) {
    width = w;
    height = h;
    sizeRefused = w < 0 || h < 0 || w > kMaxTextureSize || h > kMaxTextureSize;
    // The division is exact because 256 is a multiple of 1, 2 and 4, the channel sizes in use. 100
    // pixels of three floats take 1200 bytes, padded to 1280, so the pitch is 320 values.
    rowPitch = sizeRefused ? 0 : int32_t(textureRowBytes(w, int64_t(N) * sizeof(T)) / int64_t(sizeof(T)));
}

template <class T, int N>
int32_t TexMgrImgBufferBase<T, N>::allocate() {
    // The old array is let go first, so a refused size or a failed allocation cannot leave an
    // earlier picture's pixels behind.
    pixels.release();
    if (sizeRefused) return 0;
    // The largest accepted picture, 16384 x 16384 with four floats, has 65536 * 16384 = 2^30
    // values, which still fits the int32_t count.
    const int64_t count = int64_t(rowPitch) * height;
    if (count > std::numeric_limits<int32_t>::max()) return 0;
    if (!pixels.allocate(int32_t(count))) {
        pixels.release();
        return 0;
    }
    return 1;
}

template <int N>
void TexMgrImgBuffer8bit<N>::setPixelPacked(int32_t x, int32_t y, uint32_t c) {
    uint8_t* p = this->pixelAt(x, y);
    const uint8_t r = uint8_t(c >> 16), a = uint8_t(c >> 24);
    if constexpr (N == 1) {
        p[0] = r;
    } else if constexpr (N == 2) {
        p[0] = r;
        p[1] = a;
        if (a < 255) this->isOpaque = false;
    } else {
        const uint8_t g = uint8_t(c >> 8), b = uint8_t(c);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
        if (a < 255) this->isOpaque = false;
        if (r != g || g != b) this->isGrey = false;
    }
}

template <int N>
void TexMgrImgBuffer8bit<N>::setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) {
    setPixelPacked(x, y, toPacked(color));
}

template <int N>
void TexMgrImgBuffer16bit<N>::setPixelPacked(int32_t x, int32_t y, uint32_t c) {
    setPixel(x, y, toFloatColor(c));
}

// The flags are judged on the stored halves, not the input: 0.5 and 0.5000005 round to the same
// half and stay grey. A NaN colour clears isGrey because it equals nothing, while a NaN alpha
// leaves isOpaque set.
template <int N>
void TexMgrImgBuffer16bit<N>::setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) {
    using softgpu::halfBitsToFloat;
    TsUtils::half* p = this->pixelAt(x, y);
    if constexpr (N == 1) {
        p[0] = toHalf(color.r);
    } else if constexpr (N == 2) {
        p[0] = toHalf(color.r);
        p[1] = toHalf(color.a);
        if (halfBitsToFloat(p[1]) < kHalfFullAlpha) this->isOpaque = false;
    } else {
        p[0] = toHalf(color.r);
        p[1] = toHalf(color.g);
        p[2] = toHalf(color.b);
        p[3] = toHalf(color.a);
        if (halfBitsToFloat(p[3]) < kHalfFullAlpha) this->isOpaque = false;
        const float r = halfBitsToFloat(p[0]), g = halfBitsToFloat(p[1]), b = halfBitsToFloat(p[2]);
        if (!(r == g && g == b)) this->isGrey = false;
    }
}

template <int N>
void TexMgrImgBufferFloat<N>::setPixelPacked(int32_t x, int32_t y, uint32_t c) {
    setPixel(x, y, toFloatColor(c));
}

template <int N>
void TexMgrImgBufferFloat<N>::setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) {
    float* p = this->pixelAt(x, y);
    if constexpr (N == 1) {
        p[0] = color.r;
    } else if constexpr (N == 2) {
        p[0] = color.r;
        p[1] = color.a;
        if (color.a < kFloatFullAlpha) this->isOpaque = false;
    } else {
        p[0] = color.r;
        p[1] = color.g;
        p[2] = color.b;
        // The three-channel layout has no room for alpha, so isOpaque stays true whatever alpha
        // arrives.
        if constexpr (N == 4) {
            p[3] = color.a;
            if (color.a < kFloatFullAlpha) this->isOpaque = false;
        }
        if (!floatsGrey(color.r, color.g, color.b)) this->isGrey = false;
    }
}

// The member bodies are visible in this source alone, so a new layout needs a line here and a
// matching extern one in the header. Bytes and halves have no three-channel form: their last
// branch writes p[3], which would fall into the next pixel.
template class TexMgrImgBufferBase<uint8_t, 1>;
template class TexMgrImgBufferBase<uint8_t, 2>;
template class TexMgrImgBufferBase<uint8_t, 4>;
template class TexMgrImgBufferBase<TsUtils::half, 1>;
template class TexMgrImgBufferBase<TsUtils::half, 2>;
template class TexMgrImgBufferBase<TsUtils::half, 4>;
template class TexMgrImgBufferBase<float, 1>;
template class TexMgrImgBufferBase<float, 2>;
template class TexMgrImgBufferBase<float, 3>;
template class TexMgrImgBufferBase<float, 4>;
template class TexMgrImgBuffer8bit<1>;
template class TexMgrImgBuffer8bit<2>;
template class TexMgrImgBuffer8bit<4>;
template class TexMgrImgBuffer16bit<1>;
template class TexMgrImgBuffer16bit<2>;
template class TexMgrImgBuffer16bit<4>;
template class TexMgrImgBufferFloat<1>;
template class TexMgrImgBufferFloat<2>;
template class TexMgrImgBufferFloat<3>;
template class TexMgrImgBufferFloat<4>;

}  // namespace nebx
