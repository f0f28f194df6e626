// A small texture of two mips for the texture filter's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/texel_format.h"

namespace softgpu {

// A texture of two mips with varied texels, in one format.
struct TwoMipTexture {
    TwoMipTexture(Format format, uint32_t w, uint32_t h) {
        const TexelCodec codec = texelCodec(format);
        uint32_t mw = w, mh = h;
        for (int m = 0; m < 2; ++m, mw = std::max(1u, mw / 2), mh = std::max(1u, mh / 2)) {
            bytes[m].resize(size_t(mw) * mh * codec.bytes);
            for (uint32_t y = 0; y < mh; ++y)
                for (uint32_t x = 0; x < mw; ++x) {
                    const float4 v{float(x * 7 % 11) / 3.0f, float(y * 5 % 13) / 7.0f,
                                   float((x + y) % 5) * 0.3f, float(m) + 0.25f};
                    codec.encode(bytes[m].data() + (size_t(y) * mw + x) * codec.bytes, v);
                }
            mips[m] = {bytes[m].data(), mw, mh, mw * codec.bytes};
        }
        texture.setUp(format, codec, 2, mips, 0.0f);
    }
    std::vector<uint8_t> bytes[2];
    MipLevel mips[2];
    Texture2D texture;
};

}  // namespace softgpu
