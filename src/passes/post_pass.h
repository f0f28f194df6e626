// What the passes of the post-processing chain share: the inputs and frame state the chain
// keeps (PostShared), the device objects and the full-screen quad they draw with
// (PostContext), and the small interface each pass implements (PostPass).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Data/records/frame_params.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/shader_bytecode.h"
#include "src/passes/render_pass_helper.h"
#include "src/passes/svgf_filter.h"

namespace nebx {

class CommandWrapper;

inline uint32_t divideUp(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The configuration's sizes, the frame's settings and the path tracer's outputs, which the
// chain binds and every pass reads.
struct PostShared {
    SvgfFilter rgbDenoiser, checkerDenoiser;

    int32_t parity = 0;  // c; the previous frame's is 1 - c
    int32_t renderWidth = 0, renderHeight = 0;
    int32_t outputWidth = 0, outputHeight = 0;
    int32_t sampleCount = 0;
    bool restart = false;
    bool offline = false;
    bool hdrOutput = false;
    PostProcessParams settings{};
    // Whether this frame's image is shown or saved. Bloom and the composite only make that
    // image and keep nothing for the next frame, so a frame nobody sees goes without them,
    // without a single-frame AI denoise unless the exposure reads it, and without the resolve
    // unless a later frame reads it; the filters, the temporal denoisers and the exposure
    // still run for their histories.
    bool imageWanted = true;

    // Inputs bound by setInputs.
    TrackedResource albedo, reflectedAlbedo, worldPosition, materialParams, additional, overlay, noiseLevel;
    // The core's exposure buffer.
    TrackedResource autoExposure;
    // The white balance and exposure stops the composite applies to the frame (its
    // exposureAndWB), set before process: the bloom's threshold holds for the exposed colour.
    float exposureAndWB[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    // The scale the beauty was stored with (preExposureOf): the resolve and the filters scale
    // the 32-bit "Additional" by it before adding it to the colour, the exposure measure
    // divides it out.
    float preExposure = 1.0f;
};

// The denoise blend the core computes for the frame: 1 leaves the denoised image unused.
float denoiseBlendOf(const PostProcessParams& settings);

// What a pass records with: the first device's direct wrapper and helper, the chain's quad,
// the shared state, and whether an AI denoiser makes the frame.
struct PostContext {
    CommandWrapper* device = nullptr;
    RenderPassHelper* helper = nullptr;
    PostShared* shared = nullptr;
    OverlayMesh quad;
    TsUtils::Table<DrawRange> quadRanges{100};
    bool aiActive = false;

    // A render target of the chain in the render-target state; `bytes` a channel.
    TrackedResource createTarget(uint32_t width, uint32_t height, uint32_t channels, uint32_t bytes,
                                 const char* name) const;
    // A full-screen pass of the quad with pixel visibility, made once.
    void rasterPass(RenderPass& pass, const softgpu::KernelBlob& kernel, softgpu::Format target,
                    std::initializer_list<uint32_t> samplers, int32_t inputs, int32_t constants,
                    int32_t structuredInputs = 0) const;
};

// A pass of the chain. It owns its pipelines and textures; the chain makes them for each
// configuration, and runs each pass with the inputs of its own kind in the chain's order.
class PostPass {
public:
    virtual ~PostPass() = default;
    // Makes the pipelines when missing and sizes them to the configuration.
    virtual void createPipelines(PostContext& context) = 0;
    // The configuration's textures; their render-target views take the slots from `slots` on.
    // False when a texture is refused.
    virtual bool createTextures(PostContext& context, int32_t& slots) {
        (void)context;
        (void)slots;
        return true;
    }
};

}  // namespace nebx
