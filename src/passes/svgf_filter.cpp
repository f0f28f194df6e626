/*
 * Filters a noisy colour image over time and then over space, keeping two sets of histories that
 * swap roles by parity. setUp comes first, then createResources for a size, then one run a frame.
 * Each run writes the ids of parity c, accumulates from parity p into c, and smooths the result by
 * bouncing it between the two colorVar textures. The once-smoothed colour goes back into parity c,
 * where the next frame finds it as its history. finalVariance must be asked with the settings of
 * the last run, since it works out from them which texture was written last.
 */
#include "src/passes/svgf_filter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"

namespace nebx {

using softgpu::Format;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

void SvgfFilter::setUp(RenderPassHelper* helper, int32_t kind_, const char* name_) {
    m_helper = helper;
    kind = kind_;
    name = name_;
    temporalOn = 1;
    spatialOn = 1;
    strength = 0.5f;
    makeFullScreenQuad(m_quad, m_ranges);
    if (m_helper) m_quad.upload(*m_helper);
}

bool SvgfFilter::createResources(bool skip, int32_t width_, int32_t height_, int32_t& slots) {
    width = width_;
    height = height_;
    // Negative sizes become 0 before the unsigned conversion, which would otherwise turn -1 into
    // 4294967295.
    const uint32_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
    // These four inputs stay placeholders here even in a full creation; the caller has to bind
    // real ones before run.
    velocity = TrackedResource::placeholder(w, h, 8);
    colour = TrackedResource::placeholder(w, h, 8);
    normDepth = TrackedResource::placeholder(w, h, 8);
    svgfID = TrackedResource::placeholder(w, h, 4);
    normDepthPrev = TrackedResource::placeholder(w, h, 8);
    svgfIDPrev = TrackedResource::placeholder(w, h, 4);
    for (int i = 0; i < 2; ++i) {
        filterIds[i] = TrackedResource::placeholder(w, h, 4);
        // Emptied records test false, so after a skipped creation no history from an earlier size
        // can pass for a usable one.
        colorHistory[i] = momentsHistory[i] = historyCounter[i] = colorVar[i] = TrackedResource{};
    }
    if (skip || !m_helper) return true;

    // Pipelines do not depend on the size, so a later call for a new size keeps them and replaces
    // only the resources.
    if (!temporalPass)
        m_helper->createPixelPass(temporalPass, kernels::kTemporalFilterPS, kernels::kFullScreenVS, m_quad,
                                  {Format::R16G16B16A16Float, Format::R16G16Float, Format::R16Float}, {0}, 12,
                                  int32_t(sizeof(TemporalFilterConstants) / 4));
    if (!filterIdPass) {
        RenderPassDesc d;
        d.textureInputCount = 3;
        d.unorderedAccess = 1;
        d.renderTargetFormats.add(Format::R32Uint);
        d.rootConstantCount = int32_t(sizeof(FilterIdConstants) / 4);
        m_helper->createComputePass(filterIdPass, {&kernels::kFilterIdsCS, sizeof kernels::kFilterIdsCS}, d);
    }
    if (!waveletPass)
        m_helper->createPixelPass(waveletPass, kernels::kWaveletFilterPS, kernels::kFullScreenVS, m_quad,
                                  {Format::R16G16B16A16Float}, {0}, 7,
                                  int32_t(sizeof(WaveletFilterConstants) / 4));
    // Set outside the creation guards, because passes kept from an earlier call still hold the old
    // size.
    temporalPass.setFullViewport(w, h);
    waveletPass.setFullViewport(w, h);

    // Returns a string by value; the c_str() taken from it below is valid only until the end of
    // the call that uses it.
    auto named = [&](const char* what) { return std::string(name.c_str()) + "_" + what; };
    normDepthPrev = m_helper->createUavBuffer(w, h, 8, false, ResourceStates::UnorderedAccess,
                                              named("texNormDepthPrev").c_str());
    svgfIDPrev = m_helper->createUavBuffer(w, h, 4, false, ResourceStates::UnorderedAccess,
                                           named("texSvgfIDPrev").c_str());
    const ResourceFlags rt = ResourceFlags::AllowRenderTarget;
    for (int i = 0; i < 2; ++i) {
        const std::string index = "[" + std::to_string(i) + "]";
        filterIds[i] = m_helper->createUavBuffer(w, h, 4, false, ResourceStates::UnorderedAccess,
                                                 named(("texFilterIds" + index).c_str()).c_str());
        colorHistory[i] = m_helper->createTexture(w, h, 4, 2, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                                  named(("texColorHistory" + index).c_str()).c_str());
        momentsHistory[i] = m_helper->createTexture(w, h, 2, 2, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                                    named(("texMomentsHistory" + index).c_str()).c_str());
        historyCounter[i] = m_helper->createTexture(w, h, 1, 2, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                                    named(("texHistoryCounter" + index).c_str()).c_str());
        colorVar[i] = m_helper->createTexture(w, h, 4, 2, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                              named(("texColorVar" + index).c_str()).c_str());
    }
    TrackedResource* textures[8] = {&colorHistory[0],   &colorHistory[1],   &momentsHistory[0],
                                    &momentsHistory[1], &historyCounter[0], &historyCounter[1],
                                    &colorVar[0],       &colorVar[1]};
    // All twelve resources are checked before the first view is made, so a failure leaves `slots`
    // as it came in.
    bool complete = normDepthPrev && svgfIDPrev && filterIds[0] && filterIds[1];
    for (TrackedResource* t : textures) complete = complete && bool(*t);
    if (!complete) return false;
    // The array's order fixes the slots: starting from 20, colorHistory[0] gets 20 and colorVar[1]
    // gets 27.
    for (TrackedResource* t : textures) m_helper->createRenderTargetView(*t, slots++);
    return true;
}

void SvgfFilter::clearHistory(int32_t parity) {
    if (!m_helper || parity < 0 || parity > 1) return;
    const float zero[4] = {0, 0, 0, 0};
    m_helper->clearRenderTarget(colorHistory[parity], zero);
    m_helper->clearRenderTarget(momentsHistory[parity], zero);
    m_helper->clearRenderTarget(historyCounter[parity], zero);
    m_helper->clearRenderTarget(colorVar[parity], zero);
}

TrackedResource& SvgfFilter::finalVariance() {
    if (!spatialOn) return colorVar[1];
    // Even iterations write [1] and odd ones [0], so 5 passes end in [1] (last i = 4) and 4 in
    // [0]. Adding 2 keeps the index in range for a negative count: -1 % 2 is -1, which becomes 1.
    return colorVar[(iterations % 2 + 2) % 2];
}

// c and p must be opposite parities, since the temporal pass reads p's textures while it writes
// c's. normDepthPrev and svgfIDPrev are only read here; the caller refreshes them after the run,
// for the next frame.
void SvgfFilter::run(int32_t c, int32_t p, TrackedResource& albedo, TrackedResource& reflectedAlbedo,
                     TrackedResource& additional, int32_t sampleCount, int32_t frameIndex) {
    if (!m_helper || !temporalPass || !filterIdPass || !waveletPass || c < 0 || c > 1 || p < 0 || p > 1)
        return;
    const FilterIdConstants f{uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), uint32_t(kind),
                              uint32_t(frameIndex)};
    TrackedResource* idInputs[3] = {&svgfID, &albedo, &reflectedAlbedo};
    for (int i = 0; i < 3; ++i) filterIdPass.textureInputs[i] = idInputs[i];
    filterIdPass.outputs[0] = &filterIds[c];
    std::memcpy(filterIdPass.rootConstants.items(), &f, sizeof f);
    // The buffer served as a shader input in earlier runs, so it has to be made writable again
    // before the dispatch.
    m_helper->transition(filterIds[c], ResourceStates::UnorderedAccess);
    // Rounds up so that a partial group still covers the edge: with groups 8 wide, 9 pixels give
    // (9 + 7) / 8 = 2.
    filterIdPass.dispatch((f.width + kFilterIdGroupX - 1) / kFilterIdGroupX,
                          (f.height + kFilterIdGroupY - 1) / kFilterIdGroupY);

    // historyStale turns accumulation off without touching temporalOn. It is not reset here, so it
    // holds for later runs until the caller clears it.
    TemporalFilterConstants t{uint32_t(temporalOn && !historyStale), uint32_t(kind),
                              uint32_t(std::max(sampleCount, 0))};
    // Both parities' ids are bound, so the dispatch above must come first: it fills filterIds[c].
    TrackedResource* temporalInputs[12] = {
        &colorHistory[p], &momentsHistory[p], &historyCounter[p], &velocity, &colour,
        &normDepthPrev,   &normDepth,         &svgfIDPrev,        &svgfID,   &albedo,
        &filterIds[p],    &filterIds[c]};
    for (int i = 0; i < 12; ++i) temporalPass.textureInputs[i] = temporalInputs[i];
    temporalPass.outputs[0] = &colorHistory[c];
    temporalPass.outputs[1] = &momentsHistory[c];
    temporalPass.outputs[2] = &historyCounter[c];
    std::memcpy(temporalPass.rootConstants.items(), &t, sizeof t);
    temporalPass.draw(m_ranges);

    // With spatial filtering off one pass runs, disabled, into variance [1].
    const int32_t passes = spatialOn ? iterations : 1;
    for (int32_t i = 0; i < passes; ++i) {
        // Iteration 0 reads the temporal result and writes [1], 1 reads [1] and writes [0], 2
        // reads [0] and writes [1]; no pass reads its own target.
        TrackedResource& in = i == 0 ? colorHistory[c] : (i & 1) ? colorVar[1] : colorVar[0];
        TrackedResource& out = (i & 1) ? colorVar[0] : colorVar[1];
        TrackedResource* inputs[7] = {&in,     &normDepth,       &filterIds[c], &historyCounter[c],
                                      &albedo, &reflectedAlbedo, &additional};
        for (int k = 0; k < 7; ++k) waveletPass.textureInputs[k] = inputs[k];
        waveletPass.outputs[0] = &out;
        const WaveletFilterConstants w{uint32_t(spatialOn), uint32_t(i),          uint32_t(passes), strength,
                                       uint32_t(kind),      uint32_t(frameIndex), preExposure};
        std::memcpy(waveletPass.rootConstants.items(), &w, sizeof w);
        waveletPass.draw(m_ranges);
        // The copy has to happen now: iteration 0 has finished reading colorHistory[c], and
        // iteration 2 will overwrite colorVar[1]. With spatial filtering off, the history keeps
        // the temporal pass's own output.
        if (i == 0) {
            if (!spatialOn) break;
            // The next frame accumulates on the once-filtered colour.
            m_helper->copyTexture(colorVar[1], colorHistory[c]);
        }
    }
}

}  // namespace nebx
