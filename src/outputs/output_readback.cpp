/*
 * Brings rendered outputs from the main device into plain CPU memory. Render elements pass through
 * readBytes, which copies one output buffer into a read-back buffer supplied by the caller; the
 * channel readers then unpack those records into float planes, scaling and encoding colours as
 * they go. The final image takes its own path: a texture copy with padded rows, conversion to
 * packed rows, then a second copy through the same read-back buffer when alpha has to come from
 * the beauty output. Elements and beauty are both looked up on device 0 at the parity given to the
 * constructor.
 */
#include "src/outputs/output_readback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Data/records/frame_params.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texel_format.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/outputs/render_outputs.h"

namespace nebx {

using softgpu::ResourceStates;

namespace {

// Rounds up to a multiple of 256, the row alignment of the texture copy: 800 becomes 1024, 512
// stays 512.
uint64_t alignPitch(uint64_t bytes) { return (bytes + 255) / 256 * 256; }

uint8_t toByte(float v) { return uint8_t(std::floor(std::min(std::max(v * 256.0f, 0.0f), 255.0f))); }

// The scale belongs to linear light, so it has to come before the curve: 0.25 at scale 2 is
// encoded as 0.5, about 0.735.
float scaledAndEncoded(float v, float scale, bool eightBit) {
    if (scale != 1.0f) v *= scale;
    return eightBit ? encodeSRGB(v) : v;
}

// Self-Illumination and Background share one output of four floats, the fourth the share of
// samples that hit. A partly covered pixel (a silhouette's) holds both: its background is its
// uncovered share of what the uncovered pixels (share 0) of the 5 x 5 around it show, at most
// the light there is; without such pixels it is all self-illumination.
void backgroundPart(const float* values, uint32_t components, int32_t width, int32_t height, size_t i,
                    float part[3]) {
    const float* v = &values[i * components];
    const float hit = v[3];
    // Settles the clear cases: share 0 is all background, share 1 leaves zeros. The zeros are also
    // the answer for a partly covered pixel that finds no uncovered neighbour.
    for (uint32_t k = 0; k < 3; ++k) part[k] = hit <= 0.0f ? v[k] : 0.0f;
    if (!(hit > 0.0f && hit < 1.0f) || width <= 0) return;
    const int32_t x = int32_t(i % size_t(width)), y = int32_t(i / size_t(width));
    float sum[3] = {0.0f, 0.0f, 0.0f};
    int32_t n = 0;
    // The window is cut off at the image's edges. The pixel itself does not count, since its share
    // is above 0 here.
    for (int32_t py = std::max(y - 2, 0); py <= std::min(y + 2, height - 1); ++py)
        for (int32_t px = std::max(x - 2, 0); px <= std::min(x + 2, width - 1); ++px) {
            const float* b = &values[(size_t(py) * size_t(width) + size_t(px)) * components];
            if (b[3] != 0.0f) continue;
            for (uint32_t k = 0; k < 3; ++k) sum[k] += b[k];
            ++n;
        }
    if (n == 0) return;
    // With hit 0.25, an uncovered mean of 0.8 and a pixel value of 0.7, the background is 0.75 *
    // 0.8 = 0.6, leaving 0.1 as self-illumination. A pixel value of 0.5 would cap it at 0.5, so
    // the remainder does not go negative. The max keeps the upper bound from dropping below the
    // lower one, which std::clamp requires.
    for (uint32_t k = 0; k < 3; ++k)
        part[k] = std::clamp((1.0f - hit) * sum[k] / float(n), 0.0f, std::max(v[k], 0.0f));
}

}  // namespace

// Reads one kind into destination: bytes of the parity's buffer of the main device.
bool OutputReadback::readBytes(void* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                               bool whole) const {
    const uint64_t pixels = uint64_t(std::max(m_width, 0)) * uint64_t(std::max(m_height, 0));
    const uint64_t length =
        whole ? outputBufferBytes(kind, pixels) : uint64_t(outputBytesPerPixel(kind)) * pixels;
    // Has to precede the first use of fail, which writes to destination.
    if (!destination) return false;
    auto fail = [&] {
        std::memset(destination, 0, size_t(length));
        return false;
    };
    if (!m_main || !m_main->directWrapper) return fail();
    const RenderOutputs::ResourcePtr& source = m_outputs.element(0, m_parity, kind);
    if (!buffer || !source || length == 0) {
        logError("ERROR: No read-back of output %d: %s", kind,
                 buffer ? "no output buffer" : "no read-back buffer");
        return fail();
    }
    // Both ends are checked in bytes, a buffer's width being its size. A render size larger than
    // the output was made for is refused here instead of being read past the end.
    if (buffer->getDesc().width < length || source->getDesc().width < length) {
        logError("ERROR: No read-back of output %d: buffer too small", kind);
        return fail();
    }
    copyToReadback(*m_main, buffer, source, length);
    const void* mapped = mapReadbackBuffer(buffer, "nebx::TamiroCore::readRenderElement", __LINE__);
    if (!mapped) return fail();
    std::memcpy(destination, mapped, size_t(length));
    buffer->unmap(0, nullptr);
    return true;
}

// Copies raw bytes, so the pointer type converts nothing: the caller must pick the overload that
// matches what the kind stores and provide outputBytesPerPixel(kind) bytes per pixel.
bool OutputReadback::read(uint16_t* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                          int32_t kind) const {
    return readBytes(destination, buffer, kind);
}

bool OutputReadback::read(float* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                          int32_t kind) const {
    return readBytes(destination, buffer, kind);
}

// Unpacks from a temporary array, so a failed read leaves channel untouched, whereas read() zeroes
// its destination. The array is sized by the channel count but filled by bytes per pixel; the two
// agree only for kinds that store half floats.
bool OutputReadback::readHalfChannel(uint32_t bit, float* channel,
                                     const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                     bool eightBit, const float scale[3]) const {
    const size_t pixels = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    const uint32_t components = outputChannelCount(kind);
    if (bit == kElementZ && kind == kNormalDepthOutput) {
        // The float plane after the half records: the depth a half would turn to inf.
        const size_t records = size_t(outputBytesPerPixel(kind)) * pixels;
        // Sized for the whole buffer, because that is what readBytes copies with whole set. With
        // records of 8 bytes and 32 pixels, the depth plane would start at byte 256.
        std::vector<uint8_t> bytes(size_t(outputBufferBytes(kind, pixels)));
        if (!channel || !readBytes(bytes.data(), buffer, kind, true)) return false;
        std::memcpy(channel, bytes.data() + records, pixels * sizeof(float));
        return true;
    }
    std::vector<uint16_t> values(pixels * components);
    if (!channel || components == 0 || !read(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t* v = &values[i * components];
        // Other kinds carry the depth in their fourth half. It is not a colour, so neither scale
        // nor encoding is applied.
        if (bit == kElementZ) {
            channel[i] = components > 3 ? halfToFloat(v[3]) : 0.0f;
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k)
            channel[i * 3 + k] =
                k < components ? scaledAndEncoded(halfToFloat(v[k]), scale[k], eightBit) : 0.0f;
    }
    return true;
}

bool OutputReadback::readFloatChannel(uint32_t bit, float* channel,
                                      const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                      bool eightBit, const float scale[3]) const {
    const size_t pixels = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    const uint32_t components = outputChannelCount(kind);
    std::vector<float> values(pixels * components);
    if (!channel || components == 0 || !read(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const float* v = &values[i * components];
        if (bit == kElementVelocity) {
            channel[i * 2] = v[0];
            channel[i * 2 + 1] = components > 1 ? v[1] : 0.0f;
            continue;
        }
        // The split is made on the values as read, before scale and encoding, because averaging
        // neighbours needs linear light. Both elements use the same part, so before scaling they
        // add up to the stored value.
        if ((bit == kElementSelfIllumination || bit == kElementBackground) && components > 3) {
            float part[3];
            backgroundPart(values.data(), components, m_width, m_height, i, part);
            for (uint32_t k = 0; k < 3; ++k) {
                const float value = bit == kElementBackground ? part[k] : v[k] - part[k];
                channel[i * 3 + k] = scaledAndEncoded(value, scale[k], eightBit);
            }
            continue;
        }
        const float w = components > 3 ? v[3] : 0.0f;
        const bool qualifies = bit == kElementSelfIllumination ? w > 0.0f
                               : bit == kElementBackground     ? w <= 0.0f
                                                               : true;
        for (uint32_t k = 0; k < 3; ++k) {
            float& out = channel[i * 3 + k];
            if (qualifies) out = k < components ? v[k] : 0.0f;
            out = scaledAndEncoded(out, scale[k], eightBit);
        }
    }
    return true;
}

// Works in two passes, colour and then, where needed, alpha. A failure in the second pass also
// zeroes the colour already written.
bool OutputReadback::copyImage(void* destination, int32_t outputWidth, int32_t outputHeight,
                               const FinalImage& image, bool hdr, bool swapRedBlue, bool keepAlpha) const {
    const int32_t width = std::max(outputWidth, 0), height = std::max(outputHeight, 0);
    const size_t destinationBytes = size_t(width) * size_t(height) * (hdr ? 8 : 4);
    auto fail = [&] {
        if (destination) std::memset(destination, 0, destinationBytes);
        return false;
    };
    if (!destination || width == 0 || height == 0 || !m_main) return fail();
    // Colour is not resampled, so the image must have exactly the output size.
    if (image.width != width || image.height != height) return fail();
    Device& main = *m_main;
    if (!main.directWrapper) return fail();
    CommandWrapper& wrapper = *main.directWrapper;

    // The image's texture.
    const RenderOutputs::ResourcePtr& source = image.texture;
    if (!source) return fail();

    // A readback buffer of aligned rows, big enough for the alpha fix-up too.
    const bool halfSource = image.half;
    const uint32_t p = halfSource ? 8 : 4;
    const uint64_t pitch = alignPitch(uint64_t(p) * width);
    uint64_t size = pitch * height;
    const bool alphaFixUp = (hdr || keepAlpha) && image.alphaFromBeauty;
    // The beauty copy reuses this buffer at 8 bytes per pixel even when the image has 4. For an
    // RGBA image 100 wide the pitch is 512, but the beauty is allowed 1024 per row, so the larger
    // total wins.
    if (alphaFixUp) size = std::max(size, alignPitch(8ull * width) * height);
    const RenderOutputs::ResourcePtr readback = createReadbackBuffer(main, size);
    if (!readback) return fail();

    // Copy the texture into it and wait.
    const softgpu::TextureCopyLocation to = bufferRows(
        readback.get(), halfSource ? softgpu::Format::R16G16B16A16Float : softgpu::Format::R8G8B8A8Unorm,
        uint32_t(width), uint32_t(height), uint32_t(pitch));
    const softgpu::TextureCopyLocation from = softgpu::TextureCopyLocation::subresource(source.get(), 0);
    // The texture must arrive in the shader-resource state, and it is put back into that state
    // after the copy.
    wrapper.transition(source, ResourceStates::PixelShaderResource, ResourceStates::CopySource);
    wrapper.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    wrapper.transition(source, ResourceStates::CopySource, ResourceStates::PixelShaderResource);
    // Until now the copy is only recorded. It must have finished before the buffer is mapped, or
    // the CPU would read rows not yet written.
    wrapper.execute();
    wrapper.waitIdle();

    // Rows out: HDR as stored, else 8-bit sRGB with red and blue swapped if asked.
    const auto* mapped =
        static_cast<const uint8_t*>(mapReadbackBuffer(readback, "nebx::TamiroCore::copyBeauty", __LINE__));
    if (!mapped) return fail();
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t y = 0; y < height; ++y) {
        // Source rows lie pitch bytes apart while destination rows are packed, so the image cannot
        // be copied in one block.
        const uint8_t* row = mapped + pitch * uint64_t(y);
        // The stored halves go out bit for bit; swapRedBlue and keepAlpha have no effect on this
        // branch.
        if (hdr) {
            std::memcpy(out + size_t(y) * width * 8, row, size_t(width) * 8);
            continue;
        }
        uint8_t* dst = out + size_t(y) * width * 4;
        if (halfSource) {
            for (int32_t x = 0; x < width; ++x) {
                uint16_t h[4];
                std::memcpy(h, row + size_t(x) * 8, 8);
                float rgb[3] = {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2])};
                for (float& c : rgb) c = softgpu::linearToSrgb(c);
                const uint8_t r = toByte(rgb[0]), g = toByte(rgb[1]), b = toByte(rgb[2]);
                // Alpha skips the sRGB curve that turns a linear 0.5 into byte 188; without
                // keepAlpha the pixel becomes opaque.
                const uint8_t a = toByte(keepAlpha ? halfToFloat(h[3]) : 1.0f);
                uint8_t* px = dst + size_t(x) * 4;
                px[0] = swapRedBlue ? b : r;
                px[1] = g;
                px[2] = swapRedBlue ? r : b;
                px[3] = a;
            }
        } else {
            // Bytes are passed on without encoding; only the channel order and alpha are patched
            // in place.
            std::memcpy(dst, row, size_t(width) * 4);
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* px = dst + size_t(x) * 4;
                if (swapRedBlue) std::swap(px[0], px[2]);
                if (!keepAlpha) px[3] = 255;
            }
        }
    }
    // Done with the mapping.
    readback->unmap(0, nullptr);

    // The Intel denoiser's output carries no alpha: take it from the beauty output.
    if (alphaFixUp) {
        const RenderOutputs::ResourcePtr& beauty = m_outputs.element(0, m_parity, kBeautyOutput);
        if (!beauty) return fail();
        // Limited to what the buffer holds, so a render larger than the output may be copied only
        // in part.
        const uint64_t bytes =
            std::min<uint64_t>(uint64_t(std::max(m_width, 0)) * uint64_t(std::max(m_height, 0)) * 8, size);
        copyToReadback(main, readback, beauty, bytes);
        const auto* alpha = static_cast<const uint8_t*>(
            mapReadbackBuffer(readback, "nebx::TamiroCore::copyBeauty", __LINE__));
        if (!alpha) return fail();
        // The beauty is at the render's size: each output pixel takes the alpha of the render
        // pixel it shows, as the composite reads it.
        const int32_t rw = std::max(m_width, 0), rh = std::max(m_height, 0);
        const size_t rendered = size_t(bytes / 8);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Samples at pixel centres: with a render 4 wide shown 8 wide, x = 5 gives 4 * 5.5
                // / 8 = 2.75, so column 2. The min catches rounding up to rw; for an empty render
                // it yields -1, which the test below skips.
                const int32_t rx = std::min(int32_t(float(rw) * ((float(x) + 0.5f) / float(width))), rw - 1);
                const int32_t ry = std::min(int32_t(float(rh) * ((float(y) + 0.5f) / float(height))), rh - 1);
                const size_t from = size_t(ry) * size_t(rw) + size_t(rx),
                             i = size_t(y) * size_t(width) + size_t(x);
                // A pixel whose render pixel was not copied keeps the alpha it already has.
                if (rx < 0 || ry < 0 || from >= rendered) continue;
                uint16_t a;
                std::memcpy(&a, alpha + from * 8 + 6, 2);
                // Bytes 6 and 7 hold the fourth half. HDR takes its bits unchanged; for bytes, the
                // factor 255.999 makes 1.0 truncate to 255.
                if (hdr)
                    std::memcpy(out + i * 8 + 6, &a, 2);
                else
                    out[i * 4 + 3] = uint8_t(int(halfToFloat(a) * 255.999f));
            }
        readback->unmap(0, nullptr);
    }
    return true;
}

}  // namespace nebx
