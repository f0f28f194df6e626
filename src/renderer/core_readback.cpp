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
#include "src/outputs/output_readback.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// Fills a region of float channels in a fixed order: the layout is decided first, then the final
// picture goes into the colour and alpha channels, then the elements and mattes pass one after
// another through a single shared read-back buffer, and last the raw beauty may be recombined in
// place. The resolve at the start has to come first, since each later copy relies on idle devices
// and a complete image on the main one. A step that fails clears the result flag, but the steps
// after it still run.
constexpr const char* kRawElementsOperation = "nebx::TamiroCore::saveRawOutputElements";

}  // namespace

// Built anew on each call, so it takes the parity and render size of the moment; ask for it after
// the outputs are resolved. Without devices it gets a null one.
OutputReadback TamiroCore::outputReadback() const {
    return OutputReadback(m_devices->count() > 0 ? (*m_devices)[0] : nullptr, m_outputResources,
                          m_frameParity, m_renderWidth, m_renderHeight);
}

// Returns false with data untouched when there is nothing to save. A false after that point means
// some channel could not be filled, while data already has its layout and whatever was read.
bool TamiroCore::saveRawOutputElements(OutputRegionData& data, bool alpha, bool eightBit) {
    // 1.
    if (!hasOutputResources() || !m_scene || m_scene->brokenState() != 0) return false;
    // Waits for the devices; with two or more it also gathers their bands on the main device and
    // post-processes that set again. Reading before this could catch a half-finished image.
    resolveOutputs();

    // 2.
    const int32_t rw = std::max(m_renderWidth, 0), rh = std::max(m_renderHeight, 0);
    const int32_t ow = std::max(m_requestedWidth, 0), oh = std::max(m_requestedHeight, 0);
    // The matte array holds the entries of all devices, so its count is divided by the device
    // count: 8 entries on 2 devices are 4 mattes. The inner max keeps the divisor from being zero.
    const int32_t mattes =
        std::min(m_outputResources.outputMattes.count() / std::max(m_devices->count(), 1), kMaxMattes);
    const std::vector<RawChannelSpec> layout =
        rawOutputChannelLayout(m_outputFlags, alpha, albedoChannelRequested(), mattes, m_elementNames);
    data.setRegion(rw, rh, int32_t(layout.size()));
    // Pixel pointers are taken only after this loop, when the channels have their storage.
    for (size_t i = 0; i < layout.size(); ++i) {
        const RawChannelSpec& c = layout[i];
        data.setChannel(int32_t(i), c.type, c.alias, c.name.c_str(), c.flags);
        data.allocateChannel(int32_t(i));
    }
    // Applies to the linear colour, the raw beauty and the elements whose layout entry asks for
    // scaling. The 8-bit picture is not multiplied by it, nor is any alpha.
    const float e = getExposureMultiplier();
    bool ok = true;

    // 3. Colour image and alpha; a larger output is sampled by its ratio to the render size.
    OutputRegionData::Channel* color = data.channel(0);
    // Relies on the layout placing the colour first and, when asked for, the alpha second.
    OutputRegionData::Channel* alphaChannel = alpha ? data.channel(1) : nullptr;
    const bool sameSize = ow == rw && oh == rh;
    // Sums the one or four output pixels of render pixel (x, y); read(p, v) adds pixel p as
    // R, G, B, A floats.
    auto gather = [&](const auto* pixels, int32_t x, int32_t y, float v[4], auto read) {
        // A difference in either dimension switches to 2 x 2 taps, and the factor 0.25 further
        // down counts on exactly four.
        const int32_t taps = sameSize ? 1 : 2;
        for (int32_t dy = 0; dy < taps; ++dy)
            for (int32_t dx = 0; dx < taps; ++dx) {
                const int32_t sx = outputCoordinate(x, rw, ow, dx), sy = outputCoordinate(y, rh, oh, dy);
                // The cast to size_t comes before the multiplication, so a large image does not
                // overflow 32 bits.
                read(&pixels[(size_t(sy) * ow + sx) * 4], v);
            }
    };
    if (eightBit) {
        std::vector<uint8_t> pixels(size_t(ow) * size_t(oh) * 4);
        // The copy stands left of && so that it runs whatever ok holds; the same order is kept
        // below.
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
        // Asks for the linear half-float image with red first, so the components need no swapping
        // here.
        ok = copyBeauty(pixels.data(), true, false, false) && ok;
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                float v[4] = {0, 0, 0, 0};
                gather(pixels.data(), x, y, v, [](const uint16_t* p, float* sum) {
                    for (int k = 0; k < 4; ++k) sum[k] += halfToFloat(p[k]);
                });
                const size_t i = size_t(y) * rw + x;
                // With four taps of 0.5 the sum is 2.0 and the average 0.5; an exposure of 2 then
                // stores 1.0. The fourth component skips the exposure, as coverage is not light.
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
        // Sixteen bytes a pixel hold four 32-bit floats. The mattes at four bytes and the sample
        // counts at one fit in the same buffer.
        readback = createReadbackBuffer(*(*m_devices)[0], uint64_t(rw) * uint64_t(rh) * 16);
        // A null buffer also ends the element loop and the matte step before they start, leaving
        // only colour and alpha filled.
        if (!readback) ok = false;
    }
    const OutputReadback elements = outputReadback();
    int32_t rawIndex = -1, albedoIndex = -1, selfIndex = -1, backgroundIndex = -1;
    for (size_t i = 0; i < layout.size() && readback; ++i) {
        const RawChannelSpec& c = layout[i];
        // Entries without an output kind have no element to read, and mattes wait for the step
        // that divides them by their sample counts.
        if (c.kind < 0 || c.matte >= 0) continue;
        float* out = data.channel(int32_t(i))->pixels.data();
        const float scale = c.scale ? e : 1.0f;
        const bool encode = eightBit && c.srgb;
        // Two bytes per component mean half floats: 8 bytes for 4 components is half, 16 bytes is
        // 32-bit float.
        const bool half = outputBytesPerPixel(c.kind) == 2 * outputChannelCount(c.kind);
        if (c.bit == kElementRawRGBA) {
            rawIndex = int32_t(i);
            // 6. The raw beauty as half RGBA, scaled.
            const size_t pixels = size_t(rw) * size_t(rh);
            std::vector<uint16_t> values(pixels * 4);
            if (!elements.read(values.data(), readback, c.kind)) {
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
        const bool read = half ? elements.readHalfChannel(c.bit, out, readback, c.kind, encode, scale)
                               : elements.readFloatChannel(c.bit, out, readback, c.kind, encode, scale);
        ok = read && ok;
    }

    // 5. MultiMatte channels: the matte's values over the pixel's sample count, at most 1.
    if (mattes > 0 && readback) {
        const size_t pixels = size_t(rw) * size_t(rh);
        // The conditional yields a temporary, whose life this const reference extends to the end
        // of the block.
        const RenderOutputs::ResourcePtr& counter = m_scene->deviceData().count() > 0
                                                        ? m_scene->deviceData()[0].gpu.matteCounter
                                                        : RenderOutputs::ResourcePtr();
        std::vector<uint8_t> counts(pixels, 0);
        bool countsRead = false;
        // The counter holds one byte a pixel, so a buffer shorter than the pixel count would be
        // read past its end.
        if (counter && counter->getDesc().width >= pixels) {
            copyToReadback(*(*m_devices)[0], readback, counter, pixels);
            if (const void* mapped = mapReadbackBuffer(readback, kRawElementsOperation, __LINE__)) {
                std::memcpy(counts.data(), mapped, pixels);
                // The buffer is unmapped before the next copy writes into it; the counts live on
                // in their own vector.
                readback->unmap(0, nullptr);
                countsRead = true;
            }
        }
        if (!countsRead) ok = false;
        for (size_t i = 0; i < layout.size() && countsRead; ++i) {
            const RawChannelSpec& c = layout[i];
            // The index is used without a device offset, which picks from the first device's
            // entries.
            if (c.matte < 0 || c.matte >= m_outputResources.outputMattes.count()) continue;
            const RenderOutputs::ResourcePtr& matte = m_outputResources.outputMattes[c.matte];
            if (!matte || matte->getDesc().width < pixels * 4) {
                ok = false;
                continue;
            }
            copyToReadback(*(*m_devices)[0], readback, matte, pixels * 4);
            const auto* bytes = static_cast<const uint8_t*>(mapReadbackBuffer(
                readback, "nebx::TamiroCore::saveRawOutputElements matte conversion", __LINE__));
            if (!bytes) {
                ok = false;
                continue;
            }
            float* out = data.channel(int32_t(i))->pixels.data();
            for (size_t p = 0; p < pixels; ++p) {
                // A pixel without samples gives 0 instead of a division by zero. With 4 samples, a
                // byte of 3 becomes 0.75 and a byte of 6 is capped from 1.5 to 1.
                const float inverse = counts[p] ? 1.0f / float(counts[p]) : 0.0f;
                for (int k = 0; k < 4; ++k)
                    out[p * 4 + k] = std::min(float(bytes[p * 4 + k]) * inverse, 1.0f);
            }
            readback->unmap(0, nullptr);
        }
    }

    // 6. Recombined beauty: raw x albedo + self-illumination (or background).
    const int32_t emission = selfIndex >= 0 ? selfIndex : backgroundIndex;
    // An index stays -1 when its channel is not in the layout or no read-back buffer was made, and
    // the raw beauty is then left as read.
    if (m_exposure.frameFlags[1] != 0 && rawIndex >= 0 && albedoIndex >= 0 && emission >= 0) {
        float* raw = data.channel(rawIndex)->pixels.data();
        const float* albedo = data.channel(albedoIndex)->pixels.data();
        const float* emitted = data.channel(emission)->pixels.data();
        const size_t pixels = size_t(rw) * size_t(rh);
        // Raw has four floats a pixel, the other two have three, hence the different strides. Raw
        // 0.5, albedo 0.8 and emission 0.1 give 0.5; raw's alpha is kept.
        for (size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k)
                raw[p * 4 + k] = raw[p * 4 + k] * albedo[p * 3 + k] + emitted[p * 3 + k];
    }
    return ok;
}

}  // namespace nebx
