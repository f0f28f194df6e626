/*
 * Draws the viewport's gizmos through five passes and keeps the four window-sized targets they
 * render into. updateResources drops the targets or has createResources build them, and render
 * returns at once while they are missing. Within a frame the light icons go straight to
 * colorLayer, whereas the manipulation and special gizmos go to preFxaaLayer and reach colorLayer
 * through fxaaPass; the read-out text comes last. The draw methods take no camera or gizmo
 * arguments: they read cameraData, which render fills first, and gizmoState. The helper and device
 * pointers are set from outside, and without a helper nothing is created or drawn.
 */
#include "src/passes/raster_gizmo_renderer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/passes/gizmo_projection.h"
#include "src/passes/raster_gizmo_kernels.h"

namespace nebx {

using softgpu::Format;
using softgpu::ResourceStates;

namespace {
// The result points at the blob itself, not at a copy, so the blob has to outlive every use of the
// bytecode.
softgpu::ShaderBytecode code(const softgpu::KernelBlob& b) { return {&b, sizeof b}; }
constexpr Format kColor = Format::R8G8B8A8Unorm;
// Signed, because empty pixels hold -1 and gizmo parts are stored as negative numbers: part 1 of
// the move tool is written as -2.
constexpr Format kIds = Format::R32Sint;
}  // namespace

// cameraData has no initialiser in the class, so it is zeroed here and holds no stray values
// before the first render copies a camera into it.
RasterGizmoRenderer::RasterGizmoRenderer() { std::memset(&cameraData, 0, sizeof cameraData); }

// ---- Font atlas -------------------------------------------------------------------------------

void RasterGizmoRenderer::loadFontTexture(const uint8_t* pixels, uint64_t byteCount, uint32_t w, uint32_t h) {
    if (!helper || !device || !pixels || w == 0 || h == 0) return;
    fontTexture = helper->createTexture(w, h, 4, 1, 0.0f, 2, softgpu::ResourceFlags::None,
                                        ResourceStates::Common, "fontTexture");
    if (!fontTexture) return;
    // The bytes go up unchanged; rows are re-pitched to 256 bytes only when they are not already.
    const uint32_t row = w * 4, pitch = (row + 255u) & ~255u;
    // Widened before the multiplication, so a large atlas cannot wrap around 32 bits. This is the
    // tightly packed size: 100 x 50 texels need 400 * 50 = 20000 bytes.
    const uint64_t needed = uint64_t(row) * h;
    if (byteCount < needed) {
        logError("ERROR: The font atlas holds %llu bytes, %u x %u needs %llu", (unsigned long long)byteCount,
                 w, h, (unsigned long long)needed);
        return;
    }
    TextureRecord record;
    record.resource = fontTexture.resource;
    record.format = uint32_t(kColor);
    record.width = w;
    record.height = h;
    record.bytesPerPixel = 4;
    helper->transition(fontTexture, ResourceStates::CopyDest);
    if (pitch == row) {
        device->uploadTexture2D(record, pixels, needed);
    } else {
        // At w = 100 a row is 400 bytes and the pitch 512, so each row is followed by 112 bytes
        // that the vector has set to zero. At w = 64 both are 256 and the copy is skipped.
        std::vector<uint8_t> pitched(uint64_t(pitch) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(pitched.data() + uint64_t(y) * pitch, pixels + uint64_t(y) * row, row);
        device->uploadTexture2D(record, pitched.data(), pitched.size());
    }
    // The upload was given record, not fontTexture, so the state is carried back by hand; the test
    // below and later transitions start from it.
    fontTexture.state = record.state;
    if (fontTexture.state != ResourceStates::NonPixelShaderResource) {
        helper->transition(fontTexture, ResourceStates::NonPixelShaderResource);
        if (CommandWrapper* c = helper->commands()) {
            // The transition is only recorded until the list is executed. Waiting here stalls the
            // caller, which is acceptable for a one-time load but not for per-frame use.
            c->execute();
            c->waitIdle();
        }
    }
}

// ---- Passes and targets -----------------------------------------------------------------------

namespace {
// Runs on every create call, even when the pass already exists, so the viewport follows the
// current size. The names are set only on objects that were really created.
void name(RenderPass& pass, const char* pipeline, const char* signature, int32_t w, int32_t h) {
    if (pass.pipelineState) pass.pipelineState->setName(pipeline);
    if (pass.rootSignature) pass.rootSignature->setName(signature);
    pass.setFullViewport(uint32_t(w), uint32_t(h));
}
}  // namespace

void RasterGizmoRenderer::createLightGizmosPass() {
    // The root signature marks a pass as built, so calling this again after a resize keeps the
    // pipeline. The two formats are in the order of outputs[0] and outputs[1] in drawLightGizmos
    // and must change together with them.
    if (!lightGizmosPass.rootSignature && helper) {
        RenderPassDesc d;
        d.renderTargetFormats.add(kColor);
        d.renderTargetFormats.add(kIds);
        d.rootConstantCount = 4;
        d.constantBufferSizes.add(256);
        d.structuredInputCount = 1;
        d.topology = softgpu::PrimitiveTopology::LineList;
        d.topologyType = softgpu::PrimitiveTopologyType::Line;
        helper->createGraphicsPass(lightGizmosPass, code(kLightGizmoPS), code(kLightGizmoVS),
                                   &lightGizmoMesh.vertexBufferView, &lightGizmoMesh.indexBufferView, d);
    }
    name(lightGizmosPass, "lightGizmosPipelineState", "lightGizmosPass", width, height);
}

void RasterGizmoRenderer::createManipulationGizmosPass() {
    if (!manipulationGizmosPass.rootSignature && helper) {
        RenderPassDesc d;
        d.renderTargetFormats.add(kColor);
        d.renderTargetFormats.add(kIds);
        d.rootConstantCount = 8;
        d.constantBufferSizes.add(256);
        // 64 bytes are the sixteen floats that gizmoTransform writes and placeGizmo uploads to
        // buffer 1.
        d.constantBufferSizes.add(64);
        d.depth = 1;
        helper->createGraphicsPass(manipulationGizmosPass, code(kManipulationGizmoPS),
                                   code(kManipulationGizmoVS), &manipulationMesh.vertexBufferView,
                                   &manipulationMesh.indexBufferView, d);
    }
    name(manipulationGizmosPass, "manipulationGizmosPipelineState", "manipulationGizmosPass", width, height);
}

void RasterGizmoRenderer::createSpecialGizmosPass() {
    if (!specialGizmosPass.rootSignature && helper) {
        RenderPassDesc d;
        // A single target: special gizmos write no ids, so unlike the manipulation gizmo they
        // leave nothing in idLayer to pick.
        d.renderTargetFormats.add(kColor);
        d.rootConstantCount = 2;
        d.constantBufferSizes.add(256);
        d.constantBufferSizes.add(64);
        d.depth = 1;
        helper->createGraphicsPass(specialGizmosPass, code(kSpecialGizmoPS), code(kSpecialGizmoVS),
                                   &specialMesh.vertexBufferView, &specialMesh.indexBufferView, d);
    }
    name(specialGizmosPass, "specialGizmosPipelineState", "specialGizmosPass", width, height);
}

void RasterGizmoRenderer::createTextRenderingPass() {
    if (!textRenderingPass.rootSignature && helper) {
        helper->createPixelPass(textRenderingPass, kTextPS, kFullScreenVS, textMesh, {kColor},
                                {uint32_t(softgpu::Filter::MinMagMipPoint)}, 1, 0);
    }
    name(textRenderingPass, "textRenderingPassPipelineState", "textRenderingPass", width, height);
}

void RasterGizmoRenderer::createFxaaPass() {
    if (!fxaaPass.rootSignature && helper) {
        helper->createPixelPass(fxaaPass, kGizmoFxaaPS, kFullScreenVS, screenQuadMesh, {kColor},
                                {uint32_t(softgpu::Filter::MinMagMipLinear)}, 1, 2);
    }
    name(fxaaPass, "manipulationGizmosFxaaPassPipelineState", "manipulationGizmosFxaaPass", width, height);
}

// Only the targets go; the passes and the font atlas stay. An empty colorLayer is also what makes
// render return early and updateResources build again.
void RasterGizmoRenderer::releaseTargets() {
    colorLayer = TrackedResource();
    idLayer = TrackedResource();
    preFxaaLayer = TrackedResource();
    depthBuffer = TrackedResource();
}

// Builds the passes first, then the targets, and ends with either all four targets or none. The
// passes survive a failure, so a later attempt only has to allocate the targets.
bool RasterGizmoRenderer::createResources() {
    if (!helper) return false;
    createLightGizmosPass();
    createManipulationGizmosPass();
    createSpecialGizmosPass();
    createTextRenderingPass();
    createFxaaPass();
    const auto rt = softgpu::ResourceFlags::AllowRenderTarget;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    colorLayer =
        helper->createTexture(w, h, 4, 1, 0.0f, 2, rt, ResourceStates::RenderTarget, "texRasterGizmos");
    // The -1 agrees with the value render clears this layer to.
    idLayer =
        helper->createTexture(w, h, 1, 4, -1.0f, 0, rt, ResourceStates::RenderTarget, "texRasterGizmosIds");
    preFxaaLayer = helper->createTexture(w, h, 4, 1, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                         "texPreFxaaManipulationGizmos");
    depthBuffer = helper->createDepthBuffer(w, h, "Raster Gizmo Depth Buffer");
    if (colorLayer && idLayer && preFxaaLayer && depthBuffer) {
        // The passes keep the address of the member, not of the resource in it, so it stays valid
        // when depthBuffer is released and filled again.
        manipulationGizmosPass.depthTarget = &depthBuffer;
        specialGizmosPass.depthTarget = &depthBuffer;
        // Three consecutive views, matching kRenderTargetViews: with a base of 4 they take slots
        // 4, 5 and 6.
        helper->createRenderTargetView(colorLayer, renderTargetBase);
        helper->createRenderTargetView(idLayer, renderTargetBase + 1);
        helper->createRenderTargetView(preFxaaLayer, renderTargetBase + 2);
        softgpu::DepthStencilViewDesc dsv;
        dsv.format = Format::D16Unorm;
        dsv.viewDimension = softgpu::DsvDimension::Texture2D;
        device->device->createDepthStencilView(depthBuffer.resource.get(), &dsv, helper->depthCpu(0));
        // placeGizmo finds the view to clear through this slot, so it must name the descriptor
        // just written.
        depthBuffer.viewSlot = 0;
        return true;
    }
    logError("ERROR: Failed to allocate raster gizmo buffers");
    releaseTargets();
    return false;
}

// slot is the next free render target view on entry and is moved past this renderer's three on
// return, even if creation fails; a release leaves it alone. Starting from 4, the caller gets 7
// back.
bool RasterGizmoRenderer::updateResources(bool release, int32_t& slot) {
    if (release) {
        released = 1;
        releaseTargets();
        return true;
    }
    released = 0;
    // Existing targets are kept when their views are still at the same slot, or when the window
    // has no area, as a minimised one does. With an unchanged slot a new width or height therefore
    // takes effect only after a call with release set.
    if (colorLayer && (slot == renderTargetBase || width == 0 || height == 0)) {
        const bool same = slot == renderTargetBase;
        slot += kRenderTargetViews;
        return same;
    }
    renderTargetBase = slot;
    const bool ok = createResources();
    slot += kRenderTargetViews;
    return ok;
}

// ---- Frame ------------------------------------------------------------------------------------

void RasterGizmoRenderer::gizmoTransform(const float position[3], const float axes[9], float out[16]) const {
    out[0] = position[0], out[1] = position[1], out[2] = position[2], out[3] = 1.0f;
    for (int row = 0; row < 3; ++row) {
        // Transposes: axes holds one axis after another, while each output row holds one component
        // of all three. The second axis, axes[3] to axes[5], lands in out[5], out[9] and out[13].
        for (int axis = 0; axis < 3; ++axis) out[4 + row * 4 + axis] = axes[axis * 3 + row];
        out[4 + row * 4 + 3] = 1.0f;
    }
}

void RasterGizmoRenderer::render(const HLSLCameraData& camera, ResourceRef lightBuffer,
                                 const TsUtils::Table<DrawRange>& lightRanges, bool showLightGizmos,
                                 bool manipulationActive, float renderScale) {
    // Two layers are enough to test, since createResources leaves all the targets set or none.
    if (!helper || !colorLayer || !idLayer) return;
    bool manipulationVisible = false;
    if (manipulationActive) {
        float pixel[2];
        uint8_t onScreen = 0;
        // The gizmo's origin must lie inside the camera's view.
        manipulationVisible = projectToPixel(camera, gizmoState.position, pixel, onScreen) && onScreen;
    }
    const bool special = gizmoState.specialKind != 0;
    const float none[4] = {0, 0, 0, 0}, minusOne[4] = {-1, -1, -1, -1};
    // Cleared even when nothing will be drawn, so that gizmos and pickable ids of the previous
    // frame do not linger.
    helper->clearRenderTarget(colorLayer, none);
    helper->clearRenderTarget(preFxaaLayer, none);
    helper->clearRenderTarget(idLayer, minusOne);
    if (showLightGizmos || manipulationVisible || special) cameraData = camera;
    if (showLightGizmos) drawLightGizmos(lightBuffer, lightRanges);
    if (manipulationVisible) drawManipulationGizmos();
    if (special) drawSpecialGizmos();
    // Smooths only what was drawn into preFxaaLayer. The ids went directly to idLayer and are not
    // blended at edges, which would produce ids of no object.
    if ((manipulationVisible || special) && fxaaPass) {
        fxaaPass.textureInputs[0] = &preFxaaLayer;
        fxaaPass.setConstant(0, int32_t(width));
        fxaaPass.setConstant(1, int32_t(height));
        fxaaPass.outputs[0] = &colorLayer;
        fxaaPass.setFullViewport(uint32_t(width), uint32_t(height));
        fxaaPass.draw(screenQuadRange);
    }
    // Comes after the FXAA pass, so the glyphs lie on top and are not softened by it.
    if (manipulationVisible && textRenderingPass) {
        readout.state = gizmoState;
        readout.displayWidth = logicalWidth();
        readout.displayHeight = logicalHeight();
        // update stands first in the condition, so the read-out keeps its own state current even
        // while no font atlas is loaded.
        if (readout.update(camera, renderScale, textMesh) && fontTexture) {
            textMesh.upload(*helper);
            // The text's length varies, so the single range is rebuilt from the new index count;
            // without the clear, ranges of earlier frames would be drawn too.
            textRange.clear();
            textRange.add(DrawRange{uint32_t(textMesh.indices.count()), 0, 0, 0, 0});
            textRenderingPass.vertexBufferView = &textMesh.vertexBufferView;
            textRenderingPass.indexBufferView = &textMesh.indexBufferView;
            textRenderingPass.textureInputs[0] = &fontTexture;
            textRenderingPass.outputs[0] = &colorLayer;
            textRenderingPass.setFullViewport(uint32_t(width), uint32_t(height));
            textRenderingPass.draw(textRange);
        }
    }
    lightBuffer.reset();
}

void RasterGizmoRenderer::drawLightGizmos(const ResourceRef& lightBuffer,
                                          const TsUtils::Table<DrawRange>& ranges) {
    if (!lightGizmosPass) return;
    lightGizmosPass.setConstant(0, int32_t(std::lround(logicalWidth())));
    // World units per logical pixel in an orthographic view. A 2560 pixel wide layer at pixelRatio
    // 2 is 1280 logical pixels, so an orthographic width of 12.8 gives 0.01.
    lightGizmosPass.setConstant(3, gizmoState.orthographicWidth / logicalWidth());
    lightGizmosPass.outputs[0] = &colorLayer;
    lightGizmosPass.outputs[1] = &idLayer;
    lightGizmosPass.updateConstantBuffer(0, &cameraData);
    if (lightBuffer && lightBuffer.resource()) {
        // The element count is taken from the ranges, not from the buffer, so the caller must
        // supply a record for each range.
        lightGizmosPass.structuredInputs[0] =
            StructuredInput{lightBuffer.getD3D12Resource(), uint32_t(ranges.count()), 208};
    }
    lightGizmosPass.setFullViewport(uint32_t(width), uint32_t(height));
    lightGizmosPass.draw(ranges);
    // The pass outlives the frame but the light buffer need not, so the pass must not keep
    // pointing at it.
    lightGizmosPass.structuredInputs[0] = StructuredInput{};
}

void RasterGizmoRenderer::drawManipulationGizmos() {
    if (!manipulationGizmosPass) return;
    RenderPass& p = manipulationGizmosPass;
    const GizmoState& g = gizmoState;
    p.setConstant(0, g.highlightedPart);
    p.setConstant(1, int32_t(std::lround(logicalWidth())));
    p.setConstant(2, int32_t(g.partInDrag));
    p.setConstant(3, g.currentTool);
    p.setConstant(4, g.orthographicWidth / logicalWidth());
    p.setConstant(5, g.rotationStartAngle);
    p.setConstant(6, g.rotationAngle);
    p.setConstant(7, int32_t(g.rotationColorByClockDirection));
    p.outputs[0] = &preFxaaLayer;
    p.outputs[1] = &idLayer;
    placeGizmo(p, g.position, g.rotation);
    // Tools 2 and 5 draw the same ranges and differ through constant 3: by the shading tests, wide
    // pick part 24 is discarded under tool 2 but writes its id with no colour under tool 5. Other
    // tools draw nothing.
    switch (g.currentTool) {
        case 2:
        case 5:
            p.draw(moveRanges);
            break;
        case 3:
            p.draw(rotateRanges);
            break;
        case 4:
            p.draw(scaleRanges);
            break;
        default:
            break;
    }
}

void RasterGizmoRenderer::placeGizmo(RenderPass& p, const float position[3], const float axes[9]) {
    p.updateConstantBuffer(0, &cameraData);
    float transform[16];
    gizmoTransform(position, axes, transform);
    p.updateConstantBuffer(1, transform);
    p.setFullViewport(uint32_t(width), uint32_t(height));
    if (softgpu::CommandList* l = helper->list()) {
        // A depth view can be cleared only in the write state. Clearing for each gizmo also means
        // that depth left by the manipulation gizmo cannot hide a special gizmo placed after it.
        helper->transition(depthBuffer, ResourceStates::DepthWrite);
        l->clearDepthStencilView(helper->depthCpu(depthBuffer.viewSlot), softgpu::ClearFlags::Depth, 1.0f, 0,
                                 0, nullptr);
    }
}

void RasterGizmoRenderer::drawSpecialGizmos() {
    if (!specialGizmosPass) return;
    RenderPass& p = specialGizmosPass;
    const GizmoState& g = gizmoState;
    p.setConstant(0, int32_t(std::lround(logicalWidth())));
    p.setConstant(1, g.orthographicWidth / logicalWidth());
    p.outputs[0] = &preFxaaLayer;
    placeGizmo(p, g.specialPosition, g.specialRotation);
    // Kinds count from 1 and the tables from 0, so kind 3 draws specialRanges[2]. render lets any
    // non-zero kind through, and this check keeps the others from indexing outside the array.
    if (g.specialKind >= 1 && g.specialKind <= 3) p.draw(specialRanges[g.specialKind - 1]);
}

}  // namespace nebx
