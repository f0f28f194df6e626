/*
 * Turns a decoded pixel buffer into the texture data handed on: it drops channels the picture does
 * not need, converts tangent-space normal maps to two channels, shrinks a one-colour picture to
 * one pixel, and fills in format, flags and pitch. storeDecodedLevel runs these steps in that
 * order on a Picture, which at first shares the buffer's array. A step that changes pixels builds
 * a new array and swaps it in, so the buffer's own pixels stay as decoded. Errors come back as
 * text, and the output is written only once the steps have succeeded.
 */
#include "src/textures/texture_image_loader.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "sdkutils/bitmaps/image_io.h"

namespace nebx {

namespace {

using TsUtils::half;
using TsUtils::SharedArray;

// How the loader reads, writes and compares one channel value of each type.
template <class T>
struct ChannelOps;

// Bytes map to 0..1 by 255 and back with rounding, so an unchanged value returns as itself. This
// differs from the pixel buffers, which multiply by 256 and truncate.
template <>
struct ChannelOps<uint8_t> {
    static constexpr uint32_t kBits = 8;
    static float toUnit(uint8_t v) { return float(v) / 255.0f; }
    static uint8_t fromUnit(float v) {
        float s = v * 255.0f;
        if (!(s > 0.0f)) s = 0.0f;
        if (s > 255.0f) s = 255.0f;
        return uint8_t(std::floor(s + 0.5f));
    }
    static bool same(uint8_t a, uint8_t b) { return a == b; }
};

template <>
struct ChannelOps<half> {
    static constexpr uint32_t kBits = 16;
    static float toUnit(half v) { return TsUtils::halfToFloat(v); }
    static half fromUnit(float v) { return TsUtils::floatToHalf(v); }
    // Read back as floats: +0 and -0, and any two subnormals, are the same value.
    static bool same(half a, half b) { return TsUtils::halfToFloat(a) == TsUtils::halfToFloat(b); }
};

template <>
struct ChannelOps<float> {
    static constexpr uint32_t kBits = 32;
    static float toUnit(float v) { return v; }
    static float fromUnit(float v) { return v; }
    // Plain equality: NaN differs even from itself, so a picture whose first pixel holds NaN is
    // not taken for a single colour.
    static bool same(float a, float b) { return a == b; }
};

// The picture as the loader works on it; pitch counts values of T.
template <class T>
struct Picture {
    SharedArray<T> pixels;
    int32_t width = 0;
    int32_t height = 0;
    // 64 bits wide, so that row offsets such as y * pitch are computed without overflow.
    int64_t pitch = 0;
    int channels = 0;
};

// The same padding rule as the buffers' setSize, applied again because fewer channels mean a
// shorter row: 100 byte pixels go from 512 with four channels to 256 with one.
template <class T>
int64_t pitchFor(int32_t width, int channels) {
    return textureRowBytes(width, int64_t(channels) * int64_t(sizeof(T))) / int64_t(sizeof(T));
}

// A new array of pitch x rows values (zeroed, so that the row padding is defined); false
// and an empty array when the memory cannot be had.
template <class T>
bool makeArray(SharedArray<T>& out, int64_t pitch, int64_t rows) {
    // The range is tested in 64 bits before the count is narrowed to int32_t for allocate.
    const int64_t count = pitch * rows;
    if (count < 0 || count > std::numeric_limits<int32_t>::max() || !out.allocate(int32_t(count))) {
        out.release();
        return false;
    }
    return true;
}

// Replaces every pixel by DstN channels, which write(source pixel, new pixel) fills.
template <class T, int SrcN, int DstN, class Write>
bool rewritePixels(Picture<T>& picture, Write write) {
    const int64_t pitch = pitchFor<T>(picture.width, DstN);
    SharedArray<T> out;
    // On failure the picture is left as it was. SrcN must equal picture.channels, since it sets
    // the step through the source row.
    if (!makeArray(out, pitch, picture.height)) return false;
    for (int32_t y = 0; y < picture.height; ++y) {
        const T* src = picture.pixels.data() + y * picture.pitch;
        T* dst = out.data() + y * pitch;
        for (int32_t x = 0; x < picture.width; ++x) write(src + x * SrcN, dst + x * DstN);
    }
    // Drops this picture's hold on the old array, which the decoded buffer may still share. Pitch
    // and channels must change along with the pixels.
    picture.pixels = std::move(out);
    picture.pitch = pitch;
    picture.channels = DstN;
    return true;
}

// Keeps the channels keep[0..DstN) of every pixel, in that order.
template <class T, int SrcN, int DstN>
bool keepChannels(Picture<T>& picture, const int (&keep)[DstN]) {
    return rewritePixels<T, SrcN, DstN>(picture, [&](const T* p, T* d) {
        for (int k = 0; k < DstN; ++k) d[k] = p[keep[k]];
    });
}

// Replaces the colour channels by x and y of the unit normal they encode, mapped to 0..1.
template <class T, int SrcN>
bool convertNormalMap(Picture<T>& picture, bool blue2Z) {
    using Ops = ChannelOps<T>;
    // Alpha is not carried over. As an example, (1, 0.5, 0.5) without blue2Z gives x = 1, y = 0, z
    // = 0.5 and length 1.118, so x becomes 0.894 and is stored as 0.947, with y at 0.5. With
    // blue2Z z is 0, raised to 1e-6, and x stays at about 1.
    return rewritePixels<T, SrcN, 2>(picture, [&](const T* p, T* d) {
        float nx = Ops::toUnit(p[0]) * 2.0f - 1.0f;
        float ny = Ops::toUnit(p[1]) * 2.0f - 1.0f;
        float nz = Ops::toUnit(p[2]);
        // Blue holds z either directly in 0..1 or, with this flag, spread over -1..1 like x and y.
        if (blue2Z) nz = nz * 2.0f - 1.0f;
        // A normal never points below the surface.
        nz = nz > 1e-6f ? nz : 1e-6f;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // With z at least 1e-6 the length passes this test even when x and y are 0; a NaN length
        // fails it and skips the division.
        if (length > 1e-12f) {
            nx /= length;
            ny /= length;
        }
        d[0] = Ops::fromUnit((nx + 1.0f) * 0.5f);
        d[1] = Ops::fromUnit((ny + 1.0f) * 0.5f);
    });
}

template <class T>
bool isSingleColour(const Picture<T>& picture) {
    // An empty picture has no first pixel to compare with, and collapseToOnePixel would have none
    // to copy.
    if (picture.width <= 0 || picture.height <= 0) return false;
    const T* first = picture.pixels.data();
    const int c = picture.channels;
    for (int32_t y = 0; y < picture.height; ++y) {
        const T* row = picture.pixels.data() + y * picture.pitch;
        for (int32_t x = 0; x < picture.width; ++x) {
            // Stops at the picture's width, so the padding at the end of a row has no say.
            for (int k = 0; k < c; ++k) {
                if (!ChannelOps<T>::same(row[x * c + k], first[k])) return false;
            }
        }
    }
    return true;
}

// One 256-byte row holding the first pixel.
template <class T>
bool collapseToOnePixel(Picture<T>& picture) {
    // The row keeps its full 256 bytes even for one pixel, which is 64 values for floats.
    const int64_t pitch = int64_t(kTextureRowAlignment / sizeof(T));
    SharedArray<T> out;
    if (!makeArray(out, pitch, 1)) return false;
    for (int k = 0; k < picture.channels; ++k) out[k] = picture.pixels[k];
    picture.pixels = std::move(out);
    picture.width = 1;
    picture.height = 1;
    picture.pitch = pitch;
    return true;
}

// The DXGI format of the stored channels: unorm bytes, half floats or floats.
uint32_t dxgiFormat(uint32_t channels, uint32_t bitsPerChannel) {
    static const uint32_t kFormats[3][4] = {
        {61, 49, 0, 28},  // R8, R8G8, -, R8G8B8A8 (unorm)
        {54, 34, 0, 10},  // R16, R16G16, -, R16G16B16A16 (float)
        {41, 16, 6, 2},   // R32, R32G32, R32G32B32, R32G32B32A32 (float)
    };
    // Tested before the lookup, because channels - 1 would wrap for 0. The table also yields 0 for
    // three channels of bytes or halves, which have no DXGI format here.
    if (channels < 1 || channels > 4) return 0;
    switch (bitsPerChannel) {
        case 8:
            return kFormats[0][channels - 1];
        case 16:
            return kFormats[1][channels - 1];
        case 32:
            return kFormats[2][channels - 1];
        default:
            return 0;
    }
}

TsUtils::CharString noMemoryText() { return TsUtils::imgErrorCodeText(TsUtils::kImgNoMemory); }

}  // namespace

// Even with two ten-digit sizes the text is 89 characters long, well inside the array.
TsUtils::CharString makeImageSizeError(uint32_t width, uint32_t height) {
    char text[128];
    std::snprintf(text, sizeof text, "One or both image dimensions (%u x %u) exceed the maximum allowed (%d)",
                  width, height, kMaxTextureSize);
    return text;
}

// Returns an empty text on success and the error text otherwise; on an error data is left
// untouched.
template <class Buffer>
TsUtils::CharString storeDecodedLevel(Buffer& buffer, const TsUtils::ErrorCode& decodeError, bool srgb,
                                      const TextureVariant& variant, const TsUtils::CharString& path,
                                      TextureData& data) {
    using T = typename Buffer::Channel;
    constexpr int N = Buffer::kChannels;
    constexpr bool kFloat = std::is_same_v<T, float>;

    // Checked first: a refused size also fails the reader's allocation.
    if (buffer.sizeRefused) return makeImageSizeError(uint32_t(buffer.width), uint32_t(buffer.height));
    if (decodeError) return TsUtils::getImageIOErrorText(decodeError);

    Picture<T> picture;
    picture.pixels = buffer.pixels;
    picture.width = buffer.width;
    picture.height = buffer.height;
    picture.pitch = buffer.rowPitch;
    picture.channels = N;
    // A reader that reports success must have delivered a whole picture.
    if (picture.width > 0 && picture.height > 0 &&
        (!picture.pixels.data() || picture.pixels.count() < picture.pitch * picture.height))
        return TsUtils::imgErrorCodeText(TsUtils::kImgInternalError);

    bool reduced = true;
    if constexpr (N == 2) {
        // A two-channel buffer holds red and alpha, so a full alpha leaves red alone.
        if (buffer.isOpaque) reduced = keepChannels<T, 2, 1>(picture, {0});
    } else if constexpr (N == 3) {
        if (buffer.isGrey) reduced = keepChannels<T, 3, 1>(picture, {0});
    } else if constexpr (N == 4) {
        if (buffer.isGrey) {
            // Grey means red stands for the three colours; alpha is kept beside it unless it is
            // full throughout.
            reduced = buffer.isOpaque ? keepChannels<T, 4, 1>(picture, {0})
                                      : keepChannels<T, 4, 2>(picture, {0, 3});
        } else if (kFloat && buffer.isOpaque) {
            // Limited to floats because theirs is the one type with a three-channel format. Opaque
            // coloured bytes and halves keep four channels.
            reduced = keepChannels<T, 4, 3>(picture, {0, 1, 2});
        }
    }
    if (!reduced) return noMemoryText();

    bool normalMap = false;
    // Runs after the reduction and looks at the channels left, so a picture found to be grey is
    // not converted. normalMap records that two channels now mean x and y rather than red and
    // alpha.
    if (variant.forLinearNormalMapInTangentSpace) {
        const bool blue2Z = variant.blue2Z != 0;
        bool converted = true;
        if constexpr (N == 4) {
            if (picture.channels == 4) {
                converted = convertNormalMap<T, 4>(picture, blue2Z);
                normalMap = true;
            } else if (kFloat && picture.channels == 3) {
                converted = convertNormalMap<T, 3>(picture, blue2Z);
                normalMap = true;
            }
        } else if constexpr (N == 3) {
            if (picture.channels == 3) {
                converted = convertNormalMap<T, 3>(picture, blue2Z);
                normalMap = true;
            }
        }
        if (!converted) return noMemoryText();
    }

    // Comes after the conversion, since colours that differ may encode the same normal. Here a
    // false result from the collapse means that memory ran out.
    if (isSingleColour(picture) && !collapseToOnePixel(picture)) return noMemoryText();

    uint32_t layout = 0;
    switch (picture.channels) {
        case 1:
            layout = 0;
            break;
        case 2:
            // Channel count alone cannot tell the two cases apart, as both x with y and red with
            // alpha take two.
            layout = normalMap ? 2 : 1;
            break;
        case 3:
            layout = 2;
            break;
        default:
            // Four channels can remain with a full alpha, for opaque coloured bytes and halves;
            // they get the same layout as three channels.
            layout = buffer.isOpaque ? 2 : 3;
            break;
    }

    data.path = path;
    data.format = dxgiFormat(uint32_t(picture.channels), ChannelOps<T>::kBits);
    data.width[0] = uint32_t(picture.width);
    data.height[0] = uint32_t(picture.height);
    data.flags = layout | (srgb ? kTextureSrgb : 0u);
    data.channels = uint32_t(picture.channels);
    data.bitsPerChannel = ChannelOps<T>::kBits;
    // Back from values to bytes: a pitch of 320 floats becomes 1280.
    data.rowPitch[0] = uint32_t(picture.pitch * int64_t(sizeof(T)));
    // The three arrays are cleared so that pixels of another channel type from earlier use of data
    // do not linger; the one matching T is then filled.
    data.pixels8.reset();
    data.pixels16.reset();
    data.pixels32.reset();
    if constexpr (std::is_same_v<T, uint8_t>)
        data.pixels8 = std::move(picture.pixels);
    else if constexpr (std::is_same_v<T, half>)
        data.pixels16 = std::move(picture.pixels);
    else
        data.pixels32 = std::move(picture.pixels);
    return {};
}

// The template's body is in this source, so callers elsewhere can link only to the buffer types
// listed below. A new buffer layout needs its own line.
#define KX_STORE_DECODED_LEVEL(BUFFER)                                                               \
    template TsUtils::CharString storeDecodedLevel<BUFFER>(BUFFER&, const TsUtils::ErrorCode&, bool, \
                                                           const TextureVariant&,                    \
                                                           const TsUtils::CharString&, TextureData&)
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer8bit<1>);
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer8bit<2>);
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer8bit<4>);
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer16bit<1>);
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer16bit<2>);
KX_STORE_DECODED_LEVEL(TexMgrImgBuffer16bit<4>);
KX_STORE_DECODED_LEVEL(TexMgrImgBufferFloat<1>);
KX_STORE_DECODED_LEVEL(TexMgrImgBufferFloat<2>);
KX_STORE_DECODED_LEVEL(TexMgrImgBufferFloat<3>);
KX_STORE_DECODED_LEVEL(TexMgrImgBufferFloat<4>);
#undef KX_STORE_DECODED_LEVEL

}  // namespace nebx
