// The core's post-processing run of a frame, the resolve of the latest frame, the beauty
// copy into CPU memory and image saving through the core.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/numeric_conversions.h"
#include "src/renderer/post_process.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

using softgpu::ResourceStates;

namespace {

uint64_t alignPitch(uint64_t bytes) { return (bytes + 255) / 256 * 256; }

bool usesIntelDenoiser(int32_t mode) { return mode == kDenoiserIntel || mode == kDenoiserBuiltInThenIntel; }

uint8_t toByte(float v) { return uint8_t(std::floor(std::min(std::max(v * 256.0f, 0.0f), 255.0f))); }

// Saving as it reads the core.
class CoreSaveSource final : public ImageSaveSource {
public:
    explicit CoreSaveSource(TamiroCore& core) : m_core(core) {}
    int32_t outputWidth() override { return m_core.outputWidth(); }
    int32_t outputHeight() override { return m_core.outputHeight(); }
    int32_t renderWidth() override { return m_core.renderWidth(); }
    int32_t renderHeight() override { return m_core.renderHeight(); }
    bool grabFrame(uint32_t* pixels, bool keepAlpha) override {
        ImageSaveOptions options;
        options.keepAlpha = keepAlpha ? 1 : 0;
        return m_core.grabFrame(pixels, false, options);
    }
    bool saveRawOutputElements(RawOutputChannels& out, bool alpha, bool eightBit) override {
        auto data = std::make_unique<OutputRegionData>();
        if (!m_core.saveRawOutputElements(*data, alpha, eightBit)) return false;
        out.bytesPerPixel = data->bytesPerPixel();
        out.pixels = std::move(data);
        return true;
    }

private:
    TamiroCore& m_core;
};

}  // namespace

// ---- Post-processing

bool TamiroCore::ensurePostProcess(int32_t width, int32_t height) {
    if (m_devices->count() == 0 || width <= 0 || height <= 0) return false;
    if (!m_postProcess) {
        m_postProcess = new PostProcess(m_postProcessing);
        int32_t w = width, h = height, extraFrames = 0;
        m_postProcess->setHdrOutput(m_hdrOutput);
        if (!m_postProcess->init((*m_devices)[0], m_rasterPipelineBuilder, w, h, extraFrames)) {
            logError("ERROR: Failed to create the post-processing resources");
            return false;
        }
    }
    m_postProcess->setHdrOutput(m_hdrOutput);
    if (m_postProcess->outputWidth == width && m_postProcess->outputHeight == height &&
        m_postProcess->renderWidth == m_renderWidth && m_postProcess->renderHeight == m_renderHeight &&
        m_postProcess->denoiserMode == m_denoiserMode)
        return true;
    RenderSettings settings = m_renderSettings;
    settings.width = width;
    settings.height = height;
    settings.denoiserMode = m_denoiserMode;
    int32_t extraFrames = 0, w = width, h = height;
    const bool configured = m_postProcess->configure(settings, extraFrames, w, h);
    // The outputs are made at the core's render size, which the chain reads.
    m_postProcess->renderWidth = m_renderWidth;
    m_postProcess->renderHeight = m_renderHeight;
    return configured;
}

void TamiroCore::setHdrOutput(bool hdr) {
    if (hdr == m_hdrOutput) return;
    waitForDevices();
    m_hdrOutput = hdr;
    if (m_postProcess) m_postProcess->setHdrOutput(hdr);
}

void TamiroCore::postProcessFrame(bool atLimit, const softgpu::Ref<softgpu::Resource>& backBuffer,
                                  const softgpu::Ref<softgpu::Resource>& encoderTarget) {
    m_framePostProcessed = true;
    if (!m_postProcess || m_outputResources.outputElements.count() < 2 * kOutputKindCount) {
        m_displayedSampleCount = m_sampleCount;
        return;
    }
    // 17. One device shows the set the frame has just written: the other parity. Several
    // devices show the set of the previous frame, which the copy thread gathered on the
    // main device at the start of this one.
    const bool oneDevice = m_devices->count() < 2;
    const int32_t parity = oneDevice ? 1 - m_frameParity : m_frameParity;
    const RenderOutputs::ResourcePtr* inputs = &m_outputResources.outputElements[parity * kOutputKindCount];
    const RenderOutputs::ResourcePtr* second =
        oneDevice && atLimit ? &m_outputResources.outputElements[m_frameParity * kOutputKindCount] : nullptr;
    m_postProcess->setInputs(inputs, second);
    m_postProcess->setParameters(m_postProcessParams);

    // 18. The scene's very first frame is not post-processed.
    m_displayedSampleCount = m_sampleCount;
    if (m_scene && m_scene->frameCounter == 1) {
        m_framePostProcessed = false;
        m_postProcess->finishFrame();
        return;
    }
    const bool firstSample = m_displayedSampleCount == 1 && !m_firstSampleShown;
    DenoiserInput input;
    input.width = m_renderWidth;
    input.height = m_renderHeight;
    input.frame = m_scene ? m_scene->frameCounter : 0;
    const float rate =
        m_samplesPerSecondOverride > 0 ? m_samplesPerSecondOverride : float(m_samplesPerSecond);
    m_postProcess->denoise(m_displayedSampleCount, firstSample, m_exposure, input, rate);
    m_postProcess->render(nullptr, nullptr, backBuffer, encoderTarget);
    m_postProcessReadBackValue = m_postProcess->readBack(m_displayedSampleCount);
    m_postProcess->finishFrame();
}

// ---- Resolve

void TamiroCore::resolveOutputs() {
    waitForDevices();
    if (m_devices->count() < 2 || !m_postProcess) return;
    // Several devices: the latest frame exists only in bands on every device. Gather them
    // into the main device's set of the parity the last frame rendered, then post-process
    // that set once more.
    m_outputCopy.gather(copyFrame());
    m_postProcess->setInputs(&m_outputResources.outputElements[m_frameParity * kOutputKindCount], nullptr);
    DenoiserInput input;
    input.width = m_renderWidth;
    input.height = m_renderHeight;
    input.frame = m_scene ? (m_scene->frameCounter + 1) : 0;
    const bool firstSample = m_displayedSampleCount == 1 && !m_firstSampleShown;
    const float rate =
        m_samplesPerSecondOverride > 0 ? m_samplesPerSecondOverride : float(m_samplesPerSecond);
    m_postProcess->denoise(m_displayedSampleCount, firstSample, m_exposure, input, rate);
    m_postProcess->render(nullptr, nullptr, nullptr, nullptr);
    m_postProcess->finishFrame();
    (*m_devices)[0]->directWrapper->waitIdle();
}

// ---- Beauty copy

bool TamiroCore::copyBeauty(void* destination, bool hdr, bool swapRedBlue, bool keepAlpha) {
    const int32_t width = std::max(m_requestedWidth, 0), height = std::max(m_requestedHeight, 0);
    const size_t destinationBytes = size_t(width) * size_t(height) * (hdr ? 8 : 4);
    auto fail = [&] {
        if (destination) std::memset(destination, 0, destinationBytes);
        return false;
    };
    if (!destination || width == 0 || height == 0 || m_devices->count() == 0 || !m_postProcess) return fail();
    if (m_postProcess->outputWidth != width || m_postProcess->outputHeight != height) return fail();
    Device& main = *(*m_devices)[0];
    if (!main.directWrapper) return fail();
    CommandWrapper& wrapper = *main.directWrapper;

    // 1. With one device the ring's index already names the entry the next frame writes.
    const int32_t ring = (m_postProcess->taaIndex ^ (m_devices->count() == 1 ? 1 : 0)) & 1;
    const RenderOutputs::ResourcePtr source =
        hdr ? m_postProcess->texTAAOutput[ring] : m_postProcess->texFinalResult;
    if (!source) return fail();

    // 2, 3.
    const bool halfSource = hdr || m_postProcess->hdrOutput;
    const uint32_t p = halfSource ? 8 : 4;
    const uint64_t pitch = alignPitch(uint64_t(p) * width);
    uint64_t size = pitch * height;
    const bool alphaFixUp = (hdr || keepAlpha) && usesIntelDenoiser(m_postProcess->denoiserMode);
    if (alphaFixUp) size = std::max(size, alignPitch(8ull * width) * height);
    const RenderOutputs::ResourcePtr readback = createReadbackBuffer(main, size);
    if (!readback) return fail();

    // 4.
    softgpu::PlacedSubresourceFootprint footprint;
    footprint.offset = 0;
    footprint.footprint.format =
        halfSource ? softgpu::Format::R16G16B16A16Float : softgpu::Format::R8G8B8A8Unorm;
    footprint.footprint.width = uint32_t(width);
    footprint.footprint.height = uint32_t(height);
    footprint.footprint.depth = 1;
    footprint.footprint.rowPitch = uint32_t(pitch);
    const softgpu::TextureCopyLocation to =
        softgpu::TextureCopyLocation::footprint(readback.get(), footprint);
    const softgpu::TextureCopyLocation from = softgpu::TextureCopyLocation::subresource(source.get(), 0);
    wrapper.transition(source, ResourceStates::PixelShaderResource, ResourceStates::CopySource);
    wrapper.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    wrapper.transition(source, ResourceStates::CopySource, ResourceStates::PixelShaderResource);
    wrapper.execute();
    wrapper.waitIdle();

    // 5, 6.
    const auto* mapped =
        static_cast<const uint8_t*>(mapReadbackBuffer(readback, "nebx::TamiroCore::copyBeauty", __LINE__));
    if (!mapped) return fail();
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mapped + pitch * uint64_t(y);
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
                linearToSRGB(rgb);
                const uint8_t r = toByte(rgb[0]), g = toByte(rgb[1]), b = toByte(rgb[2]);
                const uint8_t a = toByte(keepAlpha ? halfToFloat(h[3]) : 1.0f);
                uint8_t* px = dst + size_t(x) * 4;
                px[0] = swapRedBlue ? b : r;
                px[1] = g;
                px[2] = swapRedBlue ? r : b;
                px[3] = a;
            }
        } else {
            std::memcpy(dst, row, size_t(width) * 4);
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* px = dst + size_t(x) * 4;
                if (swapRedBlue) std::swap(px[0], px[2]);
                if (!keepAlpha) px[3] = 255;
            }
        }
    }
    // 7.
    readback->unmap(0, nullptr);

    // 8. The Intel denoiser's output carries no alpha: take it from the beauty output.
    if (alphaFixUp) {
        const RenderOutputs::ResourcePtr& beauty = m_outputResources.element(0, m_frameParity, kBeautyOutput);
        if (!beauty) return fail();
        const uint64_t bytes = std::min<uint64_t>(
            uint64_t(std::max(m_renderWidth, 0)) * uint64_t(std::max(m_renderHeight, 0)) * 8, size);
        copyToReadback(main, readback, beauty, bytes);
        const auto* alpha = static_cast<const uint8_t*>(
            mapReadbackBuffer(readback, "nebx::TamiroCore::copyBeauty", __LINE__));
        if (!alpha) return fail();
        const size_t pixels = std::min<size_t>(size_t(width) * size_t(height), size_t(bytes / 8));
        for (size_t i = 0; i < pixels; ++i) {
            uint16_t a;
            std::memcpy(&a, alpha + i * 8 + 6, 2);
            if (hdr)
                std::memcpy(out + i * 8 + 6, &a, 2);
            else
                out[i * 4 + 3] = uint8_t(int(halfToFloat(a) * 255.999f));
        }
        readback->unmap(0, nullptr);
    }
    return true;
}

bool TamiroCore::grabFrame(void* destination, bool swapRedBlue, const ImageSaveOptions& options) {
    if (!hasOutputResources() || !m_scene || m_scene->brokenState != 0) return false;
    resolveOutputs();
    return copyBeauty(destination, false, swapRedBlue, options.keepAlpha != 0);
}

// ---- Saving

bool TamiroCore::saveImage(const char* path, const ImageSaveOptions& options) {
    CoreSaveSource source(*this);
    return nebx::saveImage(source, path, options);
}

void TamiroCore::saveImageAsync(const char* path, const ImageSaveOptions& options) {
    CoreSaveSource source(*this);
    if (!m_imageWriter) {
        nebx::saveImage(source, path, options);
        return;
    }
    nebx::saveImageAsync(source, *m_imageWriter, path, options);
}

}  // namespace nebx
