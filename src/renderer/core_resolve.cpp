// The core's post-processing run of a frame, the resolve of the latest frame, the final
// image it hands the read-back and image saving through the core.
#include <algorithm>
#include <memory>

#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/output_readback.h"
#include "src/outputs/raw_output_elements.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/post_process.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

bool usesIntelDenoiser(int32_t mode) { return mode == kDenoiserIntel || mode == kDenoiserBuiltInThenIntel; }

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
    if (m_scene && m_scene->frameCounter() == 1) {
        m_framePostProcessed = false;
        m_postProcess->finishFrame();
        return;
    }
    const bool firstSample = m_displayedSampleCount == 1 && !m_firstSampleShown;
    DenoiserInput input;
    input.width = m_renderWidth;
    input.height = m_renderHeight;
    input.frame = m_scene ? m_scene->frameCounter() : 0;
    const float rate =
        m_samplesPerSecondOverride > 0 ? m_samplesPerSecondOverride : float(m_samplesPerSecond);
    m_postProcess->denoise(m_displayedSampleCount, firstSample, m_exposure, input, rate);
    m_postProcess->denoiseFinalImage = m_finalDenoise;
    m_postProcess->render(nullptr, nullptr, backBuffer, encoderTarget);
    m_postProcessReadBackValue = m_postProcess->readBack(m_displayedSampleCount);
    m_postProcess->finishFrame();
}

bool TamiroCore::finalDenoiseFailed() const { return m_postProcess && m_postProcess->finalDenoiseFailed; }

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
    input.frame = m_scene ? (m_scene->frameCounter() + 1) : 0;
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
    FinalImage image;
    if (m_postProcess) {
        // With one device the ring's index already names the entry the next frame writes.
        const int32_t ring = (m_postProcess->taaIndex ^ (m_devices->count() == 1 ? 1 : 0)) & 1;
        image.texture = hdr ? m_postProcess->texTAAOutput[ring] : m_postProcess->texFinalResult;
        image.width = m_postProcess->outputWidth;
        image.height = m_postProcess->outputHeight;
        image.half = hdr || m_postProcess->hdrOutput;
        image.alphaFromBeauty = usesIntelDenoiser(m_postProcess->denoiserMode);
    }
    return outputReadback().copyImage(destination, m_requestedWidth, m_requestedHeight, image, hdr,
                                      swapRedBlue, keepAlpha);
}

bool TamiroCore::grabFrame(void* destination, bool swapRedBlue, const ImageSaveOptions& options) {
    if (!hasOutputResources() || !m_scene || m_scene->brokenState() != 0) return false;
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
