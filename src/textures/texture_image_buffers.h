// The pixel sinks the image readers decode textures into: one per GPU texture layout. The
// pixels land straight in upload layout (bottom row first, rows padded to a multiple of
// 256 bytes, channels interleaved as in the DXGI format), and while they arrive each buffer
// records whether the picture is grey and whether it is opaque, so that the loader can
// store fewer channels without another look at the pixels.
#pragma once

#include <cstdint>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace nebx {

// Textures wider or higher than this are refused.
constexpr int32_t kMaxTextureSize = 16384;

// Bytes of one upload row of width pixels: width x bytesPerPixel rounded up to a multiple
// of 256 (0 for width 0).
int64_t textureRowBytes(int64_t width, int64_t bytesPerPixel);

// T is one channel value, N the channels of a pixel. The loader reads the fields once the
// reader is done.
template <class T, int N>
class TexMgrImgBufferBase : public TsUtils::ImgBuffer {
public:
    using Channel = T;
    static constexpr int kChannels = N;

    // Stores the size and the row pitch; a size outside 0 to kMaxTextureSize is kept for
    // the error message but marks the buffer refused, and allocate then fails: the
    // readers' own sizes are held to the limit as the header's are.
    void setSize(int32_t width, int32_t height) override;
    // A fresh zeroed array of rowPitch x height values; 0 (and no pixels) when it cannot
    // be had.
    int32_t allocate() override;
    void freeStorage() override { pixels.release(); }

    int32_t width = 0;
    int32_t height = 0;
    int32_t rowPitch = 0;  // in values of T, not bytes
    bool isGrey = true;    // every pixel so far had equal red, green and blue
    bool isOpaque = true;  // every alpha so far was full
    bool sizeRefused = false;
    TsUtils::SharedArray<T> pixels;

protected:
    // Row y of the reader (0 at the top) is stored at row height - 1 - y.
    T* pixelAt(int32_t x, int32_t y) {
        return pixels.data() + int64_t(height - 1 - y) * rowPitch + int64_t(x) * N;
    }
};

// Bytes; one channel R, two R and A, four R, G, B and A. Float colours are turned into
// packed ones.
template <int N>
class TexMgrImgBuffer8bit final : public TexMgrImgBufferBase<uint8_t, N> {
public:
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override;
    void setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) override;
};

// Half floats, in the same layouts; packed colours are turned into float ones.
template <int N>
class TexMgrImgBuffer16bit final : public TexMgrImgBufferBase<TsUtils::half, N> {
public:
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override;
    void setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) override;
};

// Floats; also a three-channel R, G, B layout.
template <int N>
class TexMgrImgBufferFloat final : public TexMgrImgBufferBase<float, N> {
public:
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override;
    void setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) override;
};

extern template class TexMgrImgBufferBase<uint8_t, 1>;
extern template class TexMgrImgBufferBase<uint8_t, 2>;
extern template class TexMgrImgBufferBase<uint8_t, 4>;
extern template class TexMgrImgBufferBase<TsUtils::half, 1>;
extern template class TexMgrImgBufferBase<TsUtils::half, 2>;
extern template class TexMgrImgBufferBase<TsUtils::half, 4>;
extern template class TexMgrImgBufferBase<float, 1>;
extern template class TexMgrImgBufferBase<float, 2>;
extern template class TexMgrImgBufferBase<float, 3>;
extern template class TexMgrImgBufferBase<float, 4>;
extern template class TexMgrImgBuffer8bit<1>;
extern template class TexMgrImgBuffer8bit<2>;
extern template class TexMgrImgBuffer8bit<4>;
extern template class TexMgrImgBuffer16bit<1>;
extern template class TexMgrImgBuffer16bit<2>;
extern template class TexMgrImgBuffer16bit<4>;
extern template class TexMgrImgBufferFloat<1>;
extern template class TexMgrImgBufferFloat<2>;
extern template class TexMgrImgBufferFloat<3>;
extern template class TexMgrImgBufferFloat<4>;

}  // namespace nebx
