/*
 * Draws the finished frame into the back buffer and, when there is one, into a video encoder's
 * target. The path starts in run, which wraps the raw targets, picks the primary one and calls
 * finalBlit; that call may first enlarge the image with a compute scaler, then composes it with
 * the overlay, noise and gizmo layers in a raster pass. The upscaled texture and the scaler's
 * constants are kept between frames, and setDisplaySize rebuilds them when size or sharpness
 * changes. createPipelines has to run before the first run, because finalBlit returns without
 * drawing while its pass is missing.
 */
#include "src/passes/present_pass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/post_process_kernels.h"
#include "platform/nvidia/image_scaling.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/raster.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/passes/post_process.h"

namespace nebx {

using softgpu::Format;
using softgpu::Ref;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

namespace {

// The encoder's copy of the displayed image: sampled at the target's size, written as blue,
// green, red and alpha bytes (the encoder's input order).
struct EncoderBgraPixel {
    explicit EncoderBgraPixel(const softgpu::Bindings& b) : image(b.texture2D(0)), sampler(b.sampler(0)) {}
    void shade(softgpu::PixelQuad& q) const {
        // A quad holds four pixels, each with its own interpolated coordinates, so each is sampled
        // separately, at mip level 0.
        for (int l = 0; l < 4; ++l) {
            const softgpu::float4 c =
                image.sampleLevel(sampler, {q.varying[0][l].x, q.varying[0][l].y}, 0.0f);
            // The target is declared as R8G8B8A8, so swapping red and blue here is what produces
            // the byte order: a colour of (1, 0.5, 0, 1) is stored as 0, 128, 255, 255.
            q.target[0][l] = {c.z, c.y, c.x, c.w};
        }
    }
    softgpu::Texture2D image;
    softgpu::Sampler sampler;
};

void registerEncoderKernels() {
    softgpu::registerPixelShader("nebx_encoder_bgra_ps", softgpu::quadKernel<EncoderBgraPixel>);
}

// The name has to equal the one given to registerPixelShader, since that string is what ties this
// blob to the kernel.
const softgpu::KernelBlob kEncoderBgraPS =
    softgpu::pixelShaderBlob("nebx_encoder_bgra_ps", registerEncoderKernels);

}  // namespace

void PresentPass::createPipelines(PostContext& c) {
    createBlit(c, false);
    createUpscaler(c);
}

// The target format follows hdrOutput, so a change of that setting needs force: it drops the
// pipeline state, and the test below then makes the pass again. Without force an existing pass is
// kept.
void PresentPass::createBlit(PostContext& c, bool force) {
    if (force) finalBlitPass.pipelineState.reset();
    if (!finalBlitPass)
        c.rasterPass(finalBlitPass, kernels::kFinalBlitPS,
                     c.shared->hdrOutput ? Format::R16G16B16A16Float : Format::R8G8B8A8Unorm, {0x14, 0x190},
                     6, int32_t(sizeof(FinalBlitConstants) / 4), 1);
}

// The outlined-instance words into the blit's buffer, grown when they do not fit; false when
// there are none or no buffer can be had (the blit then draws no outline).
bool PresentPass::uploadOutlineWords(PostContext& c, const DisplayFlags& flags) {
    if (!c.helper || !c.helper->device() || !flags.outlinedInstances || flags.outlinedWordCount == 0)
        return false;
    if (!outlineWords || outlineWordCapacity < flags.outlinedWordCount) {
        // Buffer and capacity are cleared together before the new buffer is requested, so a failed
        // creation leaves an empty state and the next call tries again. The capacity is at least
        // 64 words: 3 words get a 256-byte buffer, and a later list of 100 words replaces it with
        // one of 400 bytes.
        outlineWords.reset();
        outlineWordCapacity = 0;
        const uint32_t capacity = std::max(flags.outlinedWordCount, 64u);
        Device& device = *c.helper->device();
        softgpu::HeapProperties upload = heapOf(device, softgpu::HeapType::Upload);
        const CommandWrapper* commands = c.helper->commands();
        upload.creationNodeMask = upload.visibleNodeMask = commands ? commands->nodeMask : 1;
        if (softgpu::failed(device.device->createCommittedResource(
                upload, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(uint64_t(capacity) * 4),
                ResourceStates::GenericRead, outlineWords)))
            return false;
        outlineWordCapacity = capacity;
    }
    // The frame before has run (the core waits for it before recording), so the words can be
    // written over; the words past the count are cleared for the ids beyond them.
    TsUtils::Table<uint32_t> words;
    // The whole capacity is written, not just the new words: after a list of 100, a list of 3
    // writes 3 words and 97 zeros, so no instance of the longer list stays outlined.
    words.setCount(int32_t(outlineWordCapacity));
    for (uint32_t i = 0; i < outlineWordCapacity; ++i)
        words[int32_t(i)] = i < flags.outlinedWordCount ? flags.outlinedInstances[i] : 0u;
    fillBuffer(outlineWords, words.items(), uint64_t(outlineWordCapacity) * 4);
    return true;
}

void PresentPass::createUpscaler(PostContext& c) {
    if (!c.helper || !c.helper->device()) return;
    // The scaler's configuration holds the output's size: each configuration makes it anew,
    // or a still of another size would be read with the viewport's (a part of it stretched).
    if (upscalePass) {
        if (displayWidth > 0 && displayHeight > 0) setDisplaySize(c, displayWidth, displayHeight);
        return;
    }
    RenderPassDesc d;
    // The three textures are the source, the scaler coefficients and the sharpening coefficients,
    // in the order in which finalBlit binds them.
    d.textureInputCount = 3;
    d.unorderedAccess = 1;
    d.renderTargetFormats.add(Format::R8G8B8A8Unorm);
    d.samplers.add({0x15, uint32_t(softgpu::TextureAddressMode::Clamp)});
    d.constantBufferSizes.add(sizeof(kxnv::ImageScalingConfig));
    c.helper->createComputePass(upscalePass, {&kxnv::kImageScalingCS, sizeof kxnv::kImageScalingCS}, d);
    // Turns a coefficient table into a texture with one row per phase and two four-channel float
    // texels per row. Phase p starts at byte p * 256 of the staging rows, so phase 3 is at 768,
    // and the bytes behind its coefficients stay zero. An empty texture is returned when creation
    // fails.
    auto table = [&](const float(&t)[kxnv::kScalerPhases][kxnv::kScalerTaps], const char* name) {
        TrackedResource r = c.helper->createTexture(2, kxnv::kScalerPhases, 4, 4, 0.0f, 2,
                                                    ResourceFlags::None, ResourceStates::CopyDest, name);
        if (!r) return r;
        // Rows of 8 floats (two texels) at a 256-byte pitch.
        std::vector<uint8_t> rows(size_t(kxnv::kScalerPhases) * 256, 0);
        for (uint32_t p = 0; p < kxnv::kScalerPhases; ++p)
            std::memcpy(&rows[size_t(p) * 256], t[p], sizeof t[p]);
        TextureRecord record{r.resource, uint32_t(r.format), r.state, 2, kxnv::kScalerPhases, 16};
        c.helper->device()->uploadTexture2D(record, rows.data(), rows.size());
        // The upload works on the record, so the state it ends in is copied back; otherwise later
        // transitions would start from a stale one.
        r.state = record.state;
        return r;
    };
    scalerCoefficients = table(kxnv::scalerCoefficients(), "nisCoefScaler");
    sharpenCoefficients = table(kxnv::sharpenCoefficients(), "nisCoefUSM");
    if (displayWidth > 0 && displayHeight > 0) setDisplaySize(c, displayWidth, displayHeight);
}

// The size is stored before any test, so createUpscaler and finalBlit can apply it again later.
// The upscaled texture is dropped for HDR output, for an empty size, and when the display exceeds
// the output in neither direction. With an output of 1920x1080, a display of 1920x1200 still keeps
// it, because the height is larger.
void PresentPass::setDisplaySize(PostContext& c, int32_t width, int32_t height) {
    displayWidth = width;
    displayHeight = height;
    const PostShared& s = *c.shared;
    if (!c.helper || s.hdrOutput || (width <= s.outputWidth && height <= s.outputHeight) || width <= 0 ||
        height <= 0) {
        upscaled = TrackedResource{};
        return;
    }
    if (!upscaled || upscaled.width != uint32_t(width) || upscaled.height != uint32_t(height))
        upscaled = c.helper->createTexture(uint32_t(width), uint32_t(height), 4, 1, 0.0f, 2,
                                           ResourceFlags::AllowUnorderedAccess,
                                           ResourceStates::UnorderedAccess, "texFinalUpscaled");
    // Remembered so that finalBlit can notice a changed setting and come back here for new
    // constants.
    upscaleSharpness = s.settings.vpUpscaleSharpness;
    kxnv::ImageScalingConfig config{};
    const uint32_t ow = uint32_t(s.outputWidth), oh = uint32_t(s.outputHeight);
    // Input and output viewports both start at the origin and cover their whole textures. The
    // constants are replaced only when the configuration call succeeds.
    if (kxnv::updateImageScalingConfig(config, upscaleSharpness, 0, 0, ow, oh, ow, oh, 0, 0, uint32_t(width),
                                       uint32_t(height), uint32_t(width), uint32_t(height)))
        upscalePass.updateConstantBuffer(0, &config);
}

void PresentPass::finalBlit(PostContext& c, const DisplayFlags& flags, TrackedResource& gizmoLayer,
                            TrackedResource& sourceIn, TrackedResource& target) {
    if (!c.helper || !finalBlitPass || !sourceIn.resource || !target.resource) return;
    PostShared& s = *c.shared;
    TrackedResource* source = &sourceIn;
    if (upscalesBeforeBlit(source->width, source->height, target.width, target.height, s.hdrOutput) &&
        upscalePass) {
        // setDisplaySize may leave the texture empty, for example when the display is no larger
        // than the output, hence the second test below. In that case the blit reads the source
        // directly.
        if (upscaleSharpness != s.settings.vpUpscaleSharpness || !upscaled)
            setDisplaySize(c, displayWidth, displayHeight);
        if (upscaled) {
            upscalePass.textureInputs[0] = source;
            upscalePass.textureInputs[1] = &scalerCoefficients;
            upscalePass.textureInputs[2] = &sharpenCoefficients;
            upscalePass.outputs[0] = &upscaled;
            c.helper->transition(upscaled, ResourceStates::UnorderedAccess);
            upscalePass.dispatch(divideUp(upscaled.width, kxnv::kScalerBlockWidth),
                                 divideUp(upscaled.height, kxnv::kScalerBlockHeight));
            c.helper->transition(*source, ResourceStates::NonPixelShaderResource);
            source = &upscaled;
        }
    }
    // The order gives the texture slots of the blit shader, and the six entries match the input
    // count that createBlit asks for. The first one is the upscaled texture if the scaler ran.
    TrackedResource* inputs[6] = {
        source, &s.overlay, &s.noiseLevel, &gizmoLayer, &s.checkerDenoiser.colour, &s.rgbDenoiser.svgfID};
    for (int32_t i = 0; i < 6; ++i) finalBlitPass.textureInputs[i] = inputs[i];
    finalBlitPass.outputs[0] = &target;
    // Zeroed at the start, so the outline fields filled in further down stay 0 when nothing is
    // outlined.
    FinalBlitConstants k{};
    k.blendOverlay = flags.blendOverlay;
    k.displayActivePixels = flags.displayActivePixels;
    k.rasterBorderWidth = flags.rasterBorder ? 2 : 0;
    k.noiseThreshold = flags.noiseThreshold;
    for (int i = 0; i < 3; ++i) k.gridColor[i] = flags.gridColor[i];
    k.gridLineWidth = flags.gridLineWidth;
    k.highlightTransparentPixels = flags.highlightTransparentPixels;
    k.checkeredAlpha = s.checkerDenoiser.colour.resource ? 1 : 0;
    // Compares the image actually sampled with the noise texture: widths of 3840 and 1920 give 1,
    // while 2560 and 1920 give 0.
    k.upscaled2x = source->width == 2 * s.noiseLevel.width ? 1 : 0;
    // The outline reads the surface ids the path tracer writes into the overlay texture.
    const bool outline =
        flags.outlineWidth > 0 && s.overlay.resource && !flags.blendOverlay && uploadOutlineWords(c, flags);
    // The slot is set on each call, also without an outline, so that a buffer from an earlier
    // frame does not stay bound.
    if (finalBlitPass.structuredInputs.count() > 0)
        finalBlitPass.structuredInputs[0] =
            outline ? StructuredInput{outlineWords, outlineWordCapacity, 4} : StructuredInput{};
    if (outline) {
        k.outlineWidth = flags.outlineWidth;
        k.outlineInnerContours = flags.outlineInnerContours;
        for (int i = 0; i < 3; ++i) {
            k.outlineColor[i] = flags.outlineColor[i];
            k.outlineHoverColor[i] = flags.outlineHoverColor[i];
        }
        // The ids have the overlay's resolution, which can differ from the target's, so the shader
        // is given that size separately.
        k.idWidth = s.overlay.width;
        k.idHeight = s.overlay.height;
    }
    // The constants are copied as raw words, so createBlit must reserve sizeof(FinalBlitConstants)
    // / 4 of them; a change to the struct carries over through that expression.
    std::memcpy(finalBlitPass.rootConstants.items(), &k, sizeof k);
    finalBlitPass.setFullViewport(target.width, target.height);
    finalBlitPass.draw(c.quadRanges);
}

void PresentPass::run(PostContext& c, const DisplayFlags& flags, TrackedResource& gizmoLayer,
                      TrackedResource& image, const Ref<softgpu::Resource>& backBuffer,
                      const Ref<softgpu::Resource>& videoTarget, PresentOverlay* overlay) {
    RenderPassHelper* helper = c.helper;
    if (!helper || !backBuffer) return;
    // Wraps a raw resource for state tracking. It is taken to be in the Common state on entry,
    // which is why both targets are returned to Common before run ends.
    auto targetOf = [](const Ref<softgpu::Resource>& r) {
        TrackedResource t;
        t.resource = r;
        t.dimension = 3;
        t.format = r->getDesc().format;
        t.state = ResourceStates::Common;
        t.width = uint32_t(r->getDesc().width);
        t.height = r->getDesc().height;
        t.depth = 4;
        return t;
    };
    TrackedResource back = targetOf(backBuffer);
    TrackedResource video = videoTarget ? targetOf(videoTarget) : TrackedResource{};
    // The route is chosen from the upscaled size as it stands before finalBlit, so a texture that
    // finalBlit makes or drops counts from the next call on.
    const PresentRoute route = presentRoute(back.width, back.height, video.width > 0 && video.height > 0,
                                            video.width, video.height, upscaled.width, upscaled.height);
    if (route.videoPrimary) {
        // The video takes the upscaled frame and the narrower back buffer is drawn from it. The
        // encoder reads blue, green, red bytes, so the frame is drawn into a texture of our own
        // at the video's size and converted from there.
        if (!videoFrame || videoFrame.width != video.width || videoFrame.height != video.height)
            videoFrame = helper->createTexture(video.width, video.height, 4, 1, 0.0f, 2,
                                               ResourceFlags::AllowRenderTarget, ResourceStates::RenderTarget,
                                               "texVideoFrame");
    }
    // If the intermediate texture could not be created, the back buffer serves as the primary
    // target.
    TrackedResource* primary = route.videoPrimary && videoFrame ? &videoFrame : &back;
    helper->createRenderTargetView(*primary, 1);
    finalBlit(c, flags, gizmoLayer, image, *primary);
    if (primary != &back) {
        helper->createRenderTargetView(back, 2);
        // The second blit reads the frame just drawn, not the original image, so the back buffer
        // shows a scaled version of what the video gets.
        finalBlit(c, flags, gizmoLayer, *primary, back);
    }
    // The encoder target takes the displayed image (without the overlay). A target of a third
    // size, which the route leaves out, is scaled to as well: a recording of a fixed size would
    // otherwise get no frames at all.
    if (videoTarget) {
        c.rasterPass(encoderPass, kEncoderBgraPS, Format::R8G8B8A8Unorm, {0x15}, 1, 0);
        if (encoderPass && video.width > 0 && video.height > 0) {
            helper->createRenderTargetView(video, 2);
            encoderPass.textureInputs[0] = primary;
            encoderPass.outputs[0] = &video;
            encoderPass.setFullViewport(video.width, video.height);
            encoderPass.draw(c.quadRanges);
            // Both pointers can refer to locals of this function, so they are cleared before it
            // returns.
            encoderPass.textureInputs[0] = nullptr;
            encoderPass.outputs[0] = nullptr;
        }
        helper->transition(video, ResourceStates::Common);
    }
    // This has to follow the encoder copy: the primary image may be the back buffer itself, and an
    // overlay drawn earlier would end up in the recording.
    if (overlay) {
        helper->createRenderTargetView(back, 3);
        // The overlay records straight into the command list, so the back buffer is made a render
        // target for it here, and the view index 3 must be the one created above.
        helper->transition(back, ResourceStates::RenderTarget);
        overlay->draw(helper->list(), back, helper->renderTargetCpu(3));
    }
    helper->transition(back, ResourceStates::Common);
}

}  // namespace nebx
