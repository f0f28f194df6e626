/*
 * Copies one render output of the main device from GPU memory into CPU memory and reshapes it into
 * the float channels an image save takes. Both read overloads go through readBytes, which checks
 * its inputs, copies the output into the caller's read-back buffer, maps that and copies the bytes
 * out. The two channel readers fetch a whole output into a scratch vector this way, then pick,
 * scale and encode components pixel by pixel.
 */
#include "src/outputs/element_readback.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/records/frame_params.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/device.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/outputs/render_outputs.h"

namespace nebx {

namespace {

// The scale goes in before the encoding because sRGB is not linear: 0.25 at scale 2 is encoded as
// 0.5.
float scaledAndEncoded(float v, float scale, bool eightBit) {
    if (scale != 1.0f) v *= scale;
    return eightBit ? encodeSRGB(v) : v;
}

}  // namespace

// Reads one kind into destination: bytes of the parity's buffer of the main device.
bool ElementReadback::readBytes(void* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                                int32_t kind) const {
    // Widened to 64 bits before multiplying, so large renders don't overflow; a negative size
    // counts as 0.
    const uint64_t length = uint64_t(outputBytesPerPixel(kind)) * uint64_t(std::max(m_width, 0)) *
                            uint64_t(std::max(m_height, 0));
    if (!destination) return false;
    // Zeroes the full length, so destination must have room for it even when the read fails.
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
    // Larger buffers are fine: only the first length bytes are used.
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

// The element type converts nothing: the kind's raw bytes arrive as stored, so the caller picks
// the overload that matches the kind.
bool ElementReadback::read(uint16_t* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                           int32_t kind) const {
    return readBytes(destination, buffer, kind);
}

bool ElementReadback::read(float* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                           int32_t kind) const {
    return readBytes(destination, buffer, kind);
}

bool ElementReadback::readHalfChannel(uint32_t bit, float* channel,
                                      const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                      bool eightBit, float scale) const {
    const size_t pixels = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    const uint32_t components = outputChannelCount(kind);
    std::vector<uint16_t> values(pixels * components);
    // On failure channel keeps its old contents; only the scratch vector is zeroed.
    if (!channel || components == 0 || !read(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t* v = &values[i * components];
        // Depth is the fourth component, written one float per pixel without scale or encoding.
        if (bit == kElementZ) {
            channel[i] = components > 3 ? halfToFloat(v[3]) : 0.0f;
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k)
            channel[i * 3 + k] = k < components ? scaledAndEncoded(halfToFloat(v[k]), scale, eightBit) : 0.0f;
    }
    return true;
}

bool ElementReadback::readFloatChannel(uint32_t bit, float* channel,
                                       const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                       bool eightBit, float scale) const {
    const size_t pixels = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    const uint32_t components = outputChannelCount(kind);
    std::vector<float> values(pixels * components);
    if (!channel || components == 0 || !read(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const float* v = &values[i * components];
        // Velocity is packed two floats per pixel and stays raw.
        if (bit == kElementVelocity) {
            channel[i * 2] = v[0];
            channel[i * 2 + 1] = components > 1 ? v[1] : 0.0f;
            continue;
        }
        const float w = components > 3 ? v[3] : 0.0f;
        // The fourth component decides which of the two elements owns a pixel: w = 0.5 goes to
        // self-illumination, w = 0 to the background. Kinds with fewer than four components count
        // as w = 0.
        const bool qualifies = bit == kElementSelfIllumination ? w > 0.0f
                               : bit == kElementBackground     ? w <= 0.0f
                                                               : true;
        for (uint32_t k = 0; k < 3; ++k) {
            float& out = channel[i * 3 + k];
            // A pixel that doesn't qualify keeps what channel already held, and that value is
            // still scaled and encoded below, so channel must be filled before the call.
            if (qualifies) out = k < components ? v[k] : 0.0f;
            out = scaledAndEncoded(out, scale, eightBit);
        }
    }
    return true;
}

}  // namespace nebx
