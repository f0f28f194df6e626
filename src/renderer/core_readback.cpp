// Render elements of the main device read back into CPU memory and laid out as the channels
// of an EXR or multi-channel save.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/records/frame_params.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/device.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

constexpr const char* kRawElementsOperation = "nebx::TamiroCore::saveRawOutputElements";

float scaledAndEncoded(float v, float scale, bool eightBit) {
    if (scale != 1.0f) v *= scale;
    return eightBit ? encodeSRGB(v) : v;
}

// Reads one kind into destination: bytes of the current parity's buffer of the main device.
bool readElementBytes(TamiroCore& core, void* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                      int32_t kind) {
    const uint64_t length = uint64_t(TamiroCore::outputBytesPerPixel(kind)) *
                            uint64_t(std::max(core.renderWidth, 0)) *
                            uint64_t(std::max(core.renderHeight, 0));
    if (!destination) return false;
    auto fail = [&] {
        std::memset(destination, 0, size_t(length));
        return false;
    };
    if (core.devices->count() == 0 || !(*core.devices)[0]->directWrapper) return fail();
    const RenderOutputs::ResourcePtr& source = core.outputResources.element(0, core.frameParity, kind);
    if (!buffer || !source || length == 0) {
        logError("ERROR: No read-back of output %d: %s", kind,
                 buffer ? "no output buffer" : "no read-back buffer");
        return fail();
    }
    if (buffer->getDesc().width < length || source->getDesc().width < length) {
        logError("ERROR: No read-back of output %d: buffer too small", kind);
        return fail();
    }
    copyToReadback(*(*core.devices)[0], buffer, source, length);
    const void* mapped = mapReadbackBuffer(buffer, "nebx::TamiroCore::readRenderElement", __LINE__);
    if (!mapped) return fail();
    std::memcpy(destination, mapped, size_t(length));
    buffer->unmap(0, nullptr);
    return true;
}

}  // namespace

bool TamiroCore::readRenderElement(uint16_t* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                                   int32_t kind) {
    return readElementBytes(*this, destination, buffer, kind);
}

bool TamiroCore::readRenderElement(float* destination, const softgpu::Ref<softgpu::Resource>& buffer,
                                   int32_t kind) {
    return readElementBytes(*this, destination, buffer, kind);
}

bool TamiroCore::readHalfElementChannel(uint32_t bit, float* channel,
                                        const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                        bool eightBit, float scale) {
    const size_t pixels = size_t(std::max(renderWidth, 0)) * size_t(std::max(renderHeight, 0));
    const uint32_t components = outputChannelCount(kind);
    std::vector<uint16_t> values(pixels * components);
    if (!channel || components == 0 || !readRenderElement(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t* v = &values[i * components];
        if (bit == kElementZ) {
            channel[i] = components > 3 ? halfToFloat(v[3]) : 0.0f;
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k)
            channel[i * 3 + k] = k < components ? scaledAndEncoded(halfToFloat(v[k]), scale, eightBit) : 0.0f;
    }
    return true;
}

bool TamiroCore::readFloatElementChannel(uint32_t bit, float* channel,
                                         const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                                         bool eightBit, float scale) {
    const size_t pixels = size_t(std::max(renderWidth, 0)) * size_t(std::max(renderHeight, 0));
    const uint32_t components = outputChannelCount(kind);
    std::vector<float> values(pixels * components);
    if (!channel || components == 0 || !readRenderElement(values.data(), buffer, kind)) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const float* v = &values[i * components];
        if (bit == kElementVelocity) {
            channel[i * 2] = v[0];
            channel[i * 2 + 1] = components > 1 ? v[1] : 0.0f;
            continue;
        }
        const float w = components > 3 ? v[3] : 0.0f;
        const bool qualifies = bit == kElementSelfIllumination ? w > 0.0f
                               : bit == kElementBackground     ? w <= 0.0f
                                                               : true;
        for (uint32_t k = 0; k < 3; ++k) {
            float& out = channel[i * 3 + k];
            if (qualifies) out = k < components ? v[k] : 0.0f;
            out = scaledAndEncoded(out, scale, eightBit);
        }
    }
    return true;
}

bool TamiroCore::saveRawOutputElements(OutputRegionData& data, bool alpha, bool eightBit) {
    // 1.
    if (!hasOutputResources() || !scene || scene->brokenState != 0) return false;
    resolveOutputs();

    // 2.
    const int32_t rw = std::max(renderWidth, 0), rh = std::max(renderHeight, 0);
    const int32_t ow = std::max(requestedWidth, 0), oh = std::max(requestedHeight, 0);
    const int32_t mattes =
        std::min(outputResources.outputMattes.count() / std::max(devices->count(), 1), kMaxMattes);
    const std::vector<RawChannelSpec> layout =
        rawOutputChannelLayout(outputFlags, alpha, albedoChannelRequested(), mattes, elementNames);
    data.setRegion(rw, rh, int32_t(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i) {
        const RawChannelSpec& c = layout[i];
        data.setChannel(int32_t(i), c.type, c.alias, c.name.c_str(), c.flags);
        data.allocateChannel(int32_t(i));
    }
    const float e = getExposureMultiplier();
    bool ok = true;

    // 3. Colour image and alpha; a larger output is sampled by its ratio to the render size.
    OutputRegionData::Channel* color = data.channel(0);
    OutputRegionData::Channel* alphaChannel = alpha ? data.channel(1) : nullptr;
    const bool sameSize = ow == rw && oh == rh;
    // Sums the one or four output pixels of render pixel (x, y); read(p, v) adds pixel p as
    // R, G, B, A floats.
    auto gather = [&](const auto* pixels, int32_t x, int32_t y, float v[4], auto read) {
        const int32_t taps = sameSize ? 1 : 2;
        for (int32_t dy = 0; dy < taps; ++dy)
            for (int32_t dx = 0; dx < taps; ++dx) {
                const int32_t sx = outputCoordinate(x, rw, ow, dx), sy = outputCoordinate(y, rh, oh, dy);
                read(&pixels[(size_t(sy) * ow + sx) * 4], v);
            }
    };
    if (eightBit) {
        std::vector<uint8_t> pixels(size_t(ow) * size_t(oh) * 4);
        ok = copyBeauty(pixels.data(), false, true, true) && ok;
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                float v[4] = {0, 0, 0, 0};
                gather(pixels.data(), x, y, v, [](const uint8_t* p, float* sum) {
                    // Bytes B, G, R, A.
                    sum[0] += p[2] * 0.003921569f;
                    sum[1] += p[1] * 0.003921569f;
                    sum[2] += p[0] * 0.003921569f;
                    sum[3] += p[3] * 0.003921569f;
                });
                const float weight = sameSize ? 1.0f : 0.25f;
                const size_t i = size_t(y) * rw + x;
                for (int k = 0; k < 4; ++k) color->pixels[i * 4 + k] = v[k] * weight;
                if (alphaChannel) alphaChannel->pixels[i] = v[3] * weight;
            }
    } else {
        std::vector<uint16_t> pixels(size_t(ow) * size_t(oh) * 4);
        ok = copyBeauty(pixels.data(), true, false, false) && ok;
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                float v[4] = {0, 0, 0, 0};
                gather(pixels.data(), x, y, v, [](const uint16_t* p, float* sum) {
                    for (int k = 0; k < 4; ++k) sum[k] += halfToFloat(p[k]);
                });
                const size_t i = size_t(y) * rw + x;
                for (int k = 0; k < 4; ++k) {
                    // The sum of four is rounded to half precision before it is averaged.
                    float value = sameSize ? v[k] : halfToFloat(softgpu::floatToHalfBits(v[k])) * 0.25f;
                    if (k < 3 && e != 1.0f) value *= e;
                    color->pixels[i * 4 + k] = value;
                }
                if (alphaChannel) alphaChannel->pixels[i] = color->pixels[i * 4 + 3];
            }
    }

    // 4. Element channels through one read-back buffer.
    softgpu::Ref<softgpu::Resource> readback;
    if (layout.size() >= 2) {
        readback = createReadbackBuffer(*(*devices)[0], uint64_t(rw) * uint64_t(rh) * 16);
        if (!readback) ok = false;
    }
    int32_t rawIndex = -1, albedoIndex = -1, selfIndex = -1, backgroundIndex = -1;
    for (size_t i = 0; i < layout.size() && readback; ++i) {
        const RawChannelSpec& c = layout[i];
        if (c.kind < 0 || c.matte >= 0) continue;
        float* out = data.channel(int32_t(i))->pixels.data();
        const float scale = c.scale ? e : 1.0f;
        const bool encode = eightBit && c.srgb;
        const bool half = outputBytesPerPixel(c.kind) == 2 * outputChannelCount(c.kind);
        if (c.bit == kElementRawRGBA) {
            rawIndex = int32_t(i);
            // 6. The raw beauty as half RGBA, scaled.
            const size_t pixels = size_t(rw) * size_t(rh);
            std::vector<uint16_t> values(pixels * 4);
            if (!readRenderElement(values.data(), readback, c.kind)) {
                ok = false;
                continue;
            }
            for (size_t p = 0; p < pixels * 4; ++p) {
                float value = halfToFloat(values[p]);
                if (p % 4 < 3 && e != 1.0f) value *= e;
                out[p] = value;
            }
            continue;
        }
        if (c.alias == kAliasAlbedo) albedoIndex = int32_t(i);
        if (c.bit == kElementSelfIllumination) selfIndex = int32_t(i);
        if (c.bit == kElementBackground) backgroundIndex = int32_t(i);
        const bool read = half ? readHalfElementChannel(c.bit, out, readback, c.kind, encode, scale)
                               : readFloatElementChannel(c.bit, out, readback, c.kind, encode, scale);
        ok = read && ok;
    }

    // 5. MultiMatte channels: the matte's values over the pixel's sample count, at most 1.
    if (mattes > 0 && readback) {
        const size_t pixels = size_t(rw) * size_t(rh);
        const RenderOutputs::ResourcePtr& counter = scene->deviceData.count() > 0
                                                        ? scene->deviceData[0].gpu.matteCounter
                                                        : RenderOutputs::ResourcePtr();
        std::vector<uint8_t> counts(pixels, 0);
        bool countsRead = false;
        if (counter && counter->getDesc().width >= pixels) {
            copyToReadback(*(*devices)[0], readback, counter, pixels);
            if (const void* mapped = mapReadbackBuffer(readback, kRawElementsOperation, __LINE__)) {
                std::memcpy(counts.data(), mapped, pixels);
                readback->unmap(0, nullptr);
                countsRead = true;
            }
        }
        if (!countsRead) ok = false;
        for (size_t i = 0; i < layout.size() && countsRead; ++i) {
            const RawChannelSpec& c = layout[i];
            if (c.matte < 0 || c.matte >= outputResources.outputMattes.count()) continue;
            const RenderOutputs::ResourcePtr& matte = outputResources.outputMattes[c.matte];
            if (!matte || matte->getDesc().width < pixels * 4) {
                ok = false;
                continue;
            }
            copyToReadback(*(*devices)[0], readback, matte, pixels * 4);
            const auto* bytes = static_cast<const uint8_t*>(mapReadbackBuffer(
                readback, "nebx::TamiroCore::saveRawOutputElements matte conversion", __LINE__));
            if (!bytes) {
                ok = false;
                continue;
            }
            float* out = data.channel(int32_t(i))->pixels.data();
            for (size_t p = 0; p < pixels; ++p) {
                const float inverse = counts[p] ? 1.0f / float(counts[p]) : 0.0f;
                for (int k = 0; k < 4; ++k)
                    out[p * 4 + k] = std::min(float(bytes[p * 4 + k]) * inverse, 1.0f);
            }
            readback->unmap(0, nullptr);
        }
    }

    // 6. Recombined beauty: raw x albedo + self-illumination (or background).
    const int32_t emission = selfIndex >= 0 ? selfIndex : backgroundIndex;
    if (exposure.frameFlags[1] != 0 && rawIndex >= 0 && albedoIndex >= 0 && emission >= 0) {
        float* raw = data.channel(rawIndex)->pixels.data();
        const float* albedo = data.channel(albedoIndex)->pixels.data();
        const float* emitted = data.channel(emission)->pixels.data();
        const size_t pixels = size_t(rw) * size_t(rh);
        for (size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k)
                raw[p * 4 + k] = raw[p * 4 + k] * albedo[p * 3 + k] + emitted[p * 3 + k];
    }
    return ok;
}

}  // namespace nebx
