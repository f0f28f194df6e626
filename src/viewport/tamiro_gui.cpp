/*
 * Draws an ImGui overlay onto a back buffer through the softgpu command list and can later put
 * back the pixels it covered. The constructor makes an ImGui context and, given a device, the
 * pipeline and font atlas. For each frame newFrame() opens an ImGui frame, the application adds
 * its windows, and render() closes it, saves the pixels underneath and draws; restoreUnderlay()
 * copies those pixels back. Mouse and key events feed the same context between frames. ImGui works
 * on one global current context, so the methods select theirs first.
 */
#include "src/viewport/tamiro_gui.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/shader_bytecode.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/viewport/app_renderer.h"

namespace nebx {

namespace {

using softgpu::float4;
using softgpu::Ref;
using softgpu::ResourceStates;

// Must stay two 32-bit floats, as the root signature and render() both pass exactly two constants.
struct OverlayScale {
    float x, y;  // 2 / display width, -2 / display height
};

// ImGui's vertices in pixels to clip space; the texture coordinate and the colour go on.
void overlayVertex(const softgpu::VertexContext& ctx, const softgpu::VertexInput& in,
                   softgpu::VertexOutput& out) {
    const OverlayScale s = ctx.bindings->rootConstants<OverlayScale>(0);
    // On a display 800 wide and 600 high, pixel (400, 0) gives x = 400 * 2/800 - 1 = 0 and y = 0 *
    // -2/600 + 1 = 1, the middle of the top edge. The negative y scale turns ImGui's downward axis
    // into clip space's upward one.
    out.position = {in.element[0].x * s.x - 1.0f, in.element[0].y * s.y + 1.0f, 0.0f, 1.0f};
    // Varying 0 is the texture coordinate and varying 1 the colour; OverlayPixel::shade() reads
    // them by these numbers. The elements follow the order of the input layout in createPSO().
    out.varying[0] = in.element[1];
    out.varying[1] = in.element[2];
}

// The vertex colour with its alpha times the atlas's coverage.
struct OverlayPixel {
    explicit OverlayPixel(const softgpu::Bindings& b) : atlas(b.texture2D(0)), sampler(b.sampler(0)) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            // The atlas has a single channel and a single mip level, so only x is used, as the
            // coverage, and level 0 is read.
            const float4 t = atlas.sampleLevel(sampler, {q.varying[0][l].x, q.varying[0][l].y}, 0.0f);
            const float4 c = q.varying[1][l];
            q.target[0][l] = {c.x, c.y, c.z, c.w * t.x};
        }
    }
    softgpu::Texture2D atlas;
    softgpu::Sampler sampler;
};

// The names here must match those given to the two blobs below, or the pipeline would not find its
// kernels.
void registerKernels() {
    softgpu::registerVertexShader("nebx_overlay_vs", overlayVertex, 2);
    softgpu::registerPixelShader("nebx_overlay_ps", softgpu::quadKernel<OverlayPixel>);
}

const softgpu::KernelBlob kOverlayVS = softgpu::vertexShaderBlob("nebx_overlay_vs", registerKernels);
const softgpu::KernelBlob kOverlayPS = softgpu::pixelShaderBlob("nebx_overlay_ps", registerKernels);

// The overlay's font: WINDIR's bold Trebuchet where there is one, else DejaVu Sans Bold from
// the system's fonts, else ImGui's own.
std::string overlayFontFile() {
    std::vector<std::string> candidates;
    if (const char* windir = std::getenv("WINDIR"))
        candidates.push_back(std::string(windir) + "/Fonts/trebucbd.ttf");
    candidates.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    for (const std::string& c : candidates)
        if (FILE* f = std::fopen(c.c_str(), "rb")) {
            std::fclose(f);
            return c;
        }
    return {};
}

// The overlay's look, its sizes scaled by ratio.
void applyStyle(ImGuiStyle& style, float ratio) {
    style.Colors[ImGuiCol_WindowBg].w = 0.9f;
    // Darkens red, green and blue by walking the colour's consecutive floats from x, and leaves
    // the alpha in w alone.
    for (int c = 0; c < 3; ++c) (&style.Colors[ImGuiCol_FrameBg].x)[c] *= 0.1f;
    style.ScrollbarSize *= 0.7f;
    if (ratio != 1) style.ScaleAllSizes(ratio);
}

// The overlay's one font, 14 pixels high times ratio (ImGui's own at 13 without a file).
void buildFontAtlas(ImFontAtlas& atlas, float ratio) {
    const std::string font = overlayFontFile();
    if (!font.empty()) {
        atlas.AddFontFromFileTTF(font.c_str(), 14.0f * ratio);
    } else if (ratio != 1) {
        ImFontConfig config;
        config.SizePixels = 13.0f * ratio;
        atlas.AddFontDefault(&config);
    }
}

// The caller's where and line go into the error report, so that a failure is shown at the place
// that needed the buffer. On failure the result is an empty reference, which callers must test.
Ref<softgpu::Resource> uploadBuffer(const Ref<softgpu::Device>& device, uint64_t bytes, const char* where,
                                    int line) {
    softgpu::HeapProperties p;
    p.type = softgpu::HeapType::Upload;
    Ref<softgpu::Resource> r;
    // Buffers on an upload heap have to be created in the generic read state and stay in it.
    const softgpu::Result hr = device->createCommittedResource(
        p, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(bytes), ResourceStates::GenericRead, r);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, where, line);
        r.reset();
    }
    return r;
}

}  // namespace

TamiroGUI::TamiroGUI(AppRenderer& renderer) {
    softgpu::Ref<softgpu::CommandQueue> queue;
    // Missing commands or an empty device list are passed on as empty references, and construct()
    // then stops after making the context.
    if (renderer.presentCommands) queue = renderer.presentCommands->queue;
    const Ref<softgpu::Device> device =
        renderer.devices.count() > 0 ? renderer.devices[0] : Ref<softgpu::Device>();
    construct(device, queue, softgpu::Format(renderer.backBufferFormat));
}

TamiroGUI::TamiroGUI(const Ref<softgpu::Device>& device, Ref<softgpu::CommandQueue> queue,
                     softgpu::Format format) {
    construct(device, std::move(queue), format);
}

// Shared by both constructors. The steps depend on each other: the command wrapper and the view
// heap must exist before the font upload, and the root signature before the pipeline.
void TamiroGUI::construct(const Ref<softgpu::Device>& device, Ref<softgpu::CommandQueue> queue,
                          softgpu::Format format) {
    // 1. The context (current only when none is) and its settings.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The context just made must be current while its settings are written; the caller's is put
    // back afterwards, so that building an overlay does not disturb another one.
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window positions on disk.
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
    static const int keys[][2] = {
        {ImGuiKey_Tab, 257},      {ImGuiKey_LeftArrow, 274}, {ImGuiKey_RightArrow, 276},
        {ImGuiKey_UpArrow, 275},  {ImGuiKey_DownArrow, 277}, {ImGuiKey_PageUp, 278},
        {ImGuiKey_PageDown, 279}, {ImGuiKey_Home, 272},      {ImGuiKey_End, 273},
        {ImGuiKey_Insert, 262},   {ImGuiKey_Delete, 263},    {ImGuiKey_Backspace, 259},
        {ImGuiKey_Space, 32},     {ImGuiKey_Enter, 260},     {ImGuiKey_Escape, 256},
        {ImGuiKey_A, 65},         {ImGuiKey_C, 67},          {ImGuiKey_V, 86},
        {ImGuiKey_X, 88},         {ImGuiKey_Y, 89},          {ImGuiKey_Z, 90}};
    // KeyMap tells ImGui at which index of KeysDown a named key is found. The indices are the
    // results of overlayKeyCode(): 263 for Delete comes from 0x01000007, for example.
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
    applyStyle(ImGui::GetStyle(), 1);
    if (previous) ImGui::SetCurrentContext(previous);

    // Without a device the object keeps just its ImGui context; render() then ends open frames but
    // draws nothing.
    if (!device) return;
    m_device = device;
    // 2. The command wrapper, ordered with presentation on its queue.
    commands = new CommandWrapper(device, 0, queue, 2, softgpu::CommandListType::Direct);
    if (commands->list) commands->list->setName(L"TamiroGUI Command List");

    // 3. Root signature: scale constants (b0, vertex), the atlas table (t0, pixel), the sampler.
    softgpu::DescriptorRange range;
    range.rangeType = softgpu::DescriptorRangeType::Srv;
    range.numDescriptors = 1;
    range.baseShaderRegister = 0;
    range.offsetInDescriptorsFromTableStart = 0;
    softgpu::RootParameter parameters[2];
    parameters[0].parameterType = softgpu::RootParameterType::Constants32Bit;
    // Register b0 in space 0 with two values, the two floats of OverlayScale.
    parameters[0].constants = {0, 0, 2};
    parameters[0].shaderVisibility = softgpu::ShaderVisibility::Vertex;
    parameters[1].parameterType = softgpu::RootParameterType::DescriptorTable;
    parameters[1].descriptorTable.numDescriptorRanges = 1;
    parameters[1].descriptorTable.descriptorRanges = &range;
    parameters[1].shaderVisibility = softgpu::ShaderVisibility::Pixel;
    softgpu::StaticSamplerDesc sampler;
    sampler.filter = softgpu::Filter::MinMagMipLinear;
    sampler.addressU = sampler.addressV = sampler.addressW = softgpu::TextureAddressMode::Wrap;
    sampler.maxAnisotropy = 0;
    sampler.comparisonFunc = softgpu::ComparisonFunc::Always;
    sampler.borderColor = softgpu::StaticBorderColor::TransparentBlack;
    // The atlas has one mip level, so the level of detail is pinned to 0.
    sampler.minLod = sampler.maxLod = 0.0f;
    sampler.shaderVisibility = softgpu::ShaderVisibility::Pixel;
    softgpu::RootSignatureDesc desc;
    desc.numParameters = 2;
    desc.parameters = parameters;
    desc.numStaticSamplers = 1;
    desc.staticSamplers = &sampler;
    // The input layout flag is required because the vertices come through the input assembler; the
    // stages that the overlay does not use are denied access.
    desc.flags = softgpu::RootSignatureFlags::AllowInputAssemblerInputLayout |
                 softgpu::RootSignatureFlags::DenyHullShaderRootAccess |
                 softgpu::RootSignatureFlags::DenyDomainShaderRootAccess |
                 softgpu::RootSignatureFlags::DenyGeometryShaderRootAccess;
    Ref<softgpu::Blob> blob, errors;
    softgpu::Result hr =
        softgpu::serializeRootSignature(&desc, softgpu::RootSignatureVersion::V1_0, blob, &errors);
    // A failure is reported and leaves rootSignature empty; render() checks for that and skips its
    // draws.
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "createRootSig", 60);
    } else {
        hr = device->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), rootSignature);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, "createRootSig", 62);
            rootSignature.reset();
        }
    }
    // 4. The pipeline for the back-buffer format.
    createPSO(device, rootSignature.get(), pipelineState, format);
    // 5. The heap of the atlas's view.
    softgpu::DescriptorHeapDesc heapDesc;
    heapDesc.type = softgpu::DescriptorHeapType::CbvSrvUav;
    heapDesc.numDescriptors = 1;
    // Shader visible, since render() binds this heap for the pixel shader.
    heapDesc.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    hr = device->createDescriptorHeap(heapDesc, srvHeap);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "TamiroGUI::TamiroGUI", 255);
        srvHeap.reset();
    } else {
        // Both handles name the heap's one slot. The view is written through the CPU handle and
        // bound through the GPU handle, which keeps its value when the view is replaced.
        fontSrvCpu = srvHeap->getCpuDescriptorHandleForHeapStart();
        fontSrvGpu = srvHeap->getGpuDescriptorHandleForHeapStart();
    }
    // 6. The font, its atlas as alpha, uploaded; the atlas's id is its view.
    ImGui::SetCurrentContext(m_context);
    // The atlas must hold its font before the upload, which builds the pixels. The io reference
    // still belongs to this object's context, although the caller's was current in between.
    buildFontAtlas(*io.Fonts, 1);
    uploadFontAtlas(device, *io.Fonts);
    if (previous) ImGui::SetCurrentContext(previous);
}

// Only notes the wish; newFrame() carries it out between two ImGui frames. Zero, negative, NaN and
// infinite ratios are ignored, and the last good one stays.
void TamiroGUI::setPixelRatio(float ratio) {
    if (ratio > 0 && std::isfinite(ratio)) m_wantedRatio = ratio;
}

// Needs this object's context to be current and no ImGui frame open, as fonts and style must not
// change within a frame. newFrame() sees to both.
void TamiroGUI::applyPixelRatio(float ratio) {
    ImGuiIO& io = ImGui::GetIO();
    if (m_device && commands) {
        // A font drawn at the larger size rather than the small one stretched: the text stays
        // sharp. The new atlas takes the old one's place only once its texture is up, so that a
        // failed upload leaves the text as it was, on a texture that still exists.
        ImFontAtlas* fonts = IM_NEW(ImFontAtlas)();
        buildFontAtlas(*fonts, ratio);
        // Frames already submitted may still read the old texture and its view, and the upload
        // rewrites that view in place.
        commands->waitIdle();
        if (!uploadFontAtlas(m_device, *fonts)) {
            // Only the new atlas is dropped. io.Fonts, fontTexture and the old view are untouched,
            // since uploadFontTex() replaces them last.
            IM_DELETE(fonts);
            logError("The overlay's font could not be made for a display scale of %g; it stays at %g.",
                     double(ratio), double(m_pixelRatio));
            // Tried again when the ratio is set anew (a resize, a move to another screen).
            m_wantedRatio = m_pixelRatio;
            return;
        }
        // The context owns the atlas in io.Fonts and frees it when destroyed, so the old one is
        // freed here and the new one passes to the context.
        IM_DELETE(io.Fonts);
        io.Fonts = fonts;
    }
    // Also reached without a device, where only the style is scaled.
    m_pixelRatio = ratio;
    ImGuiStyle& style = ImGui::GetStyle();
    // Starting from the defaults keeps ratios from piling up: going from 2 to 1.5 gives sizes of
    // 1.5 times the default, not 3 times.
    style = ImGuiStyle();
    applyStyle(style, ratio);
}

bool TamiroGUI::uploadFontAtlas(const Ref<softgpu::Device>& device, ImFontAtlas& fonts) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The first call builds the atlas. The pixels belong to the atlas and must not be freed here.
    fonts.GetTexDataAsAlpha8(&pixels, &width, &height);
    if (!uploadFontTex(device, width, height, pixels)) return false;
    // The atlas's id is its view.
    fonts.SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(fontSrvGpu.ptr)));
    return true;
}

// The wait comes first because submitted commands may still use the frame buffers, the font
// texture and the pipeline. The object owns commands as a plain pointer, so it is deleted by hand,
// after the resources.
TamiroGUI::~TamiroGUI() {
    if (commands) commands->waitIdle();
    for (FrameResources& f : frames) f = {};
    fontTexture.reset();
    srvHeap.reset();
    pipelineState.reset();
    rootSignature.reset();
    delete commands;
    // The current context is cleared only when it is this one; another overlay's stays selected.
    if (ImGui::GetCurrentContext() == m_context) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(m_context);
}

// Unlike setDisplaySize(), this leaves the context selected, so that the application's ImGui calls
// after newFrame() go to this overlay.
void TamiroGUI::makeCurrent() const { ImGui::SetCurrentContext(m_context); }

// Returns whether a frame was opened; on false the application must not add windows. The order
// inside matters: a frame still open is ended before the pixel ratio may replace the fonts, and
// only then does the new frame begin.
bool TamiroGUI::newFrame() {
    makeCurrent();
    const ImGuiIO& io = ImGui::GetIO();
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones, as for a minimised window.
    if (!(io.DisplaySize.x > 0) || !(io.DisplaySize.y > 0)) return false;
    // A frame that was begun but not rendered is closed without drawing; ImGui refuses to start
    // another inside it.
    if (GImGui->WithinFrameScope) ImGui::EndFrame();
    if (m_wantedRatio != m_pixelRatio) applyPixelRatio(m_wantedRatio);
    ImGui::NewFrame();
    return true;
}

void TamiroGUI::createPSO(const Ref<softgpu::Device>& device, softgpu::RootSignature* rs,
                          Ref<softgpu::PipelineState>& out, softgpu::Format format) {
    // The offsets 0, 8 and 16 follow ImDrawVert: two floats of position, two of texture coordinate
    // and four colour bytes, 20 bytes in all. The order gives the element numbers that
    // overlayVertex() reads.
    static const softgpu::InputElementDesc elements[] = {
        {"POSITION", 0, softgpu::Format::R32G32Float, 0, 0},
        {"TEXCOORD", 0, softgpu::Format::R32G32Float, 0, 8},
        {"COLOR", 0, softgpu::Format::R8G8B8A8Unorm, 0, 16},
    };
    softgpu::GraphicsPipelineStateDesc d;
    d.rootSignature = rs;
    // The descriptions point at the blob constants, which live as long as the program.
    d.vs = {&kOverlayVS, sizeof kOverlayVS};
    d.ps = {&kOverlayPS, sizeof kOverlayPS};
    d.inputLayout = {elements, 3};
    softgpu::RenderTargetBlendDesc& b = d.blendState.renderTarget[0];
    b.blendEnable = true;
    // The usual blend over the image: a colour of 1.0 at alpha 0.25 over 0.5 gives 0.25 + 0.375 =
    // 0.625.
    b.srcBlend = softgpu::Blend::SrcAlpha;
    b.destBlend = softgpu::Blend::InvSrcAlpha;
    b.blendOp = softgpu::BlendOp::Add;
    // The target's old alpha is dropped, and the new one is the source alpha times one minus
    // itself, so 0.25 is written as 0.1875.
    b.srcBlendAlpha = softgpu::Blend::InvSrcAlpha;
    b.destBlendAlpha = softgpu::Blend::Zero;
    b.blendOpAlpha = softgpu::BlendOp::Add;
    // No culling, so triangles of either winding are drawn.
    d.rasterizerState.cullMode = softgpu::CullMode::None;
    d.rasterizerState.frontCounterClockwise = false;
    d.rasterizerState.depthClipEnable = true;
    // Without a depth test the order of the draws alone decides what lies on top, which is how
    // ImGui sorts its windows.
    d.depthStencilState.depthEnable = false;
    d.depthStencilState.stencilEnable = false;
    d.primitiveTopologyType = softgpu::PrimitiveTopologyType::Triangle;
    d.numRenderTargets = 1;
    // The pipeline fits only targets of this format, so the back buffer given to render() must
    // have it.
    d.rtvFormats[0] = format;
    d.dsvFormat = softgpu::Format::Unknown;
    // Emptied first and again on failure, so out holds either a usable pipeline or nothing. A null
    // device takes the failure path without being called.
    out.reset();
    const softgpu::Result hr = device ? device->createGraphicsPipelineState(d, out) : softgpu::kErrorFail;
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "createPSO", 96);
        out.reset();
    }
}

// Copies the one-byte pixels through an upload buffer into a new texture and waits for the copy.
// Every failure returns before fontTexture is assigned, so the old font remains usable. It records
// into the shared command list and submits it, so it must not run in the middle of render().
bool TamiroGUI::uploadFontTex(const Ref<softgpu::Device>& device, int32_t width, int32_t height,
                              const unsigned char* pixels) {
    if (!device || !commands || width <= 0 || height <= 0 || !pixels) return false;
    softgpu::HeapProperties p;
    p.type = softgpu::HeapType::Default;
    // Made aside: the texture in use and its view stay until this one is filled.
    Ref<softgpu::Resource> texture;
    softgpu::Result hr = device->createCommittedResource(
        p, softgpu::HeapFlags::None,
        softgpu::ResourceDesc::texture2D(softgpu::Format::R8Unorm, uint32_t(width), uint32_t(height), 1, 1),
        ResourceStates::CopyDest, texture);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "TamiroGUI::uploadFontTex", 120);
        return false;
    }
    // Texture copies need rows that start at multiples of 256 bytes. A width of 300 gives (300 +
    // 255) & ~255 = 512, and a width of 512 stays 512.
    const uint32_t pitch = (uint32_t(width) + 255u) & ~255u;
    Ref<softgpu::Resource> upload =
        uploadBuffer(device, uint64_t(pitch) * uint32_t(height), "TamiroGUI::uploadFontTex", 141);
    if (!upload) return false;
    void* mapped = nullptr;
    hr = upload->map(0, nullptr, &mapped);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "TamiroGUI::uploadFontTex", 145);
        return false;
    }
    // Copied row by row, since the source rows are width bytes apart and the buffer's rows pitch
    // bytes.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<unsigned char*>(mapped) + uint64_t(y) * pitch,
                    pixels + uint64_t(y) * uint32_t(width), size_t(width));
    upload->unmap(0, nullptr);
    softgpu::PlacedSubresourceFootprint footprint;
    footprint.footprint = {softgpu::Format::R8Unorm, uint32_t(width), uint32_t(height), 1, pitch};
    const softgpu::TextureCopyLocation src = softgpu::TextureCopyLocation::footprint(upload.get(), footprint);
    const softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::subresource(texture.get(), 0);
    commands->list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    commands->transition(texture, ResourceStates::CopyDest, ResourceStates::PixelShaderResource);
    commands->execute();
    // The upload buffer is local and is released on return, so the copy has to be finished by
    // then.
    commands->waitIdle();
    fontTexture = texture;
    // The new view overwrites the old one in the same slot, so fontSrvGpu stays valid. No
    // submitted frame may still be using the slot, which is why applyPixelRatio() waits before it
    // calls.
    if (srvHeap) device->createShaderResourceView(fontTexture.get(), nullptr, fontSrvCpu);
    return true;
}

// May be called while another overlay's context is current, which is selected again afterwards;
// when none was, this one stays current. A width or height of 0 makes newFrame() and render() skip
// the frame.
void TamiroGUI::setDisplaySize(uint32_t width, uint32_t height) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_context);
    ImGui::GetIO().DisplaySize = ImVec2(float(width), float(height));
    ImGui::SetCurrentContext(previous ? previous : m_context);
}

void TamiroGUI::displaySize(float& width, float& height) const {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_context);
    width = ImGui::GetIO().DisplaySize.x;
    height = ImGui::GetIO().DisplaySize.y;
    ImGui::SetCurrentContext(previous ? previous : m_context);
}

// Folds key codes into the 512 entries of KeysDown. Codes from 0x01000000 up keep their low byte
// above 256, so 0x01000000 becomes 256, which construct() maps to Escape. Smaller codes pass
// unchanged and may still be out of range, which onKeyEvent() checks.
int32_t TamiroGUI::overlayKeyCode(int32_t key) {
    // The general rule would give 261; this joins the key with 0x01000004, which gives the 260
    // mapped to Enter.
    if (key == 0x01000005) return 260;
    if (key >= 0x01000000) return 256 + (key & 0xFF);
    return key;
}

// Returns whether ImGui wants the mouse, so that the caller can keep the event from the view
// beneath. ImGui works that answer out when a frame starts, so it reflects the last frame and not
// this event. An overlay that is not interactive takes nothing.
bool TamiroGUI::onMouseEvent(const OverlayMouseEvent& e) {
    if (!interactive) return false;
    makeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case 0:
            io.MousePos = ImVec2(float(e.x), float(e.y));
            break;
        case 1:
            mouseDown[0] = true;
            break;
        case 2:
            // A release is only noted, and render() applies it after it has passed the press on. A
            // click that starts and ends between two frames would otherwise go unseen.
            releasePending[0] = true;
            break;
        case 3:
            // Event types 3 and 4 go to ImGui's button 2, the middle one, and types 5 and 6 to
            // button 1, the right one.
            mouseDown[2] = true;
            break;
        case 4:
            releasePending[2] = true;
            break;
        case 5:
            mouseDown[1] = true;
            break;
        case 6:
            releasePending[1] = true;
            break;
        case 7:
            // Added up rather than set, so that several wheel steps between two frames all count.
            io.MouseWheel += float(e.wheelY);
            break;
        default:
            break;
    }
    return io.WantCaptureMouse;
}

bool TamiroGUI::onKeyEvent(const OverlayKeyEvent& e) {
    if (!interactive) return false;
    makeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    const int32_t code = overlayKeyCode(e.key);
    // KeysDown has 512 entries; a code outside them changes no key, but the modifiers below are
    // still updated.
    if (code >= 0 && code < 512) {
        if (e.type == 6) {
            int queued = 0;
            for (ImWchar c : io.InputQueueCharacters) (void)c, ++queued;
            // At most 16 characters wait for the next frame, so held keys cannot grow the queue
            // while no frame runs.
            if (queued < 16) io.AddInputCharacter(unsigned(code));
            io.KeysDown[code] = true;
        } else if (e.type == 7) {
            io.KeysDown[code] = false;
        }
    }
    io.KeyCtrl = (e.modifiers & 0x04000000) != 0;
    io.KeyShift = (e.modifiers & 0x02000000) != 0;
    io.KeyAlt = (e.modifiers & 0x08000000) != 0;
    io.KeySuper = false;
    return io.WantCaptureKeyboard;
}

// Makes sure that the current frame's buffers can hold the draw data. They only grow, with room to
// spare: 1200 vertices make a buffer for 6200, which then serves until a frame needs more. If
// making a buffer fails it stays empty, and the next call for this set tries again despite the
// recorded capacity.
void TamiroGUI::createVao(const ImDrawData& data) {
    FrameResources& f = frames[frameIndex];
    const Ref<softgpu::Device>& device = commands->device;
    // A negative total would wrap to a huge unsigned number, so it is raised to 0 first.
    const uint32_t vertices = uint32_t(std::max(0, data.TotalVtxCount));
    const uint32_t indices = uint32_t(std::max(0, data.TotalIdxCount));
    if (!f.vertexBuffer || f.vertexCapacity < vertices) {
        f.vertexCapacity = vertices + 5000;
        f.vertexBuffer.reset();
        f.vertexBuffer = uploadBuffer(device, uint64_t(f.vertexCapacity) * sizeof(ImDrawVert),
                                      "TamiroGUI::createVao", 312);
    }
    if (!f.indexBuffer || f.indexCapacity < indices) {
        f.indexCapacity = indices + 10000;
        f.indexBuffer.reset();
        f.indexBuffer =
            uploadBuffer(device, uint64_t(f.indexCapacity) * sizeof(ImDrawIdx), "TamiroGUI::createVao", 332);
    }
}

// Must follow createVao() in the same frame, which sizes the buffers that are filled here without
// further checks. The command lists are laid end to end, in the order in which render() counts its
// offsets.
void TamiroGUI::bindAndFillVao(const ImDrawData& data) {
    FrameResources& f = frames[frameIndex];
    if (!f.vertexBuffer || !f.indexBuffer) return;
    softgpu::CommandList* list = commands->list.get();
    const softgpu::VertexBufferView vbv{f.vertexBuffer->getGpuVirtualAddress(),
                                        uint32_t(f.vertexCapacity * sizeof(ImDrawVert)),
                                        uint32_t(sizeof(ImDrawVert))};
    const softgpu::IndexBufferView ibv{f.indexBuffer->getGpuVirtualAddress(),
                                       uint32_t(f.indexCapacity * sizeof(ImDrawIdx)),
                                       softgpu::Format::R16Uint};
    list->iaSetVertexBuffers(0, 1, &vbv);
    list->iaSetIndexBuffer(&ibv);
    list->iaSetPrimitiveTopology(softgpu::PrimitiveTopology::TriangleList);
    void *vertices = nullptr, *indices = nullptr;
    // An empty read range says that the CPU will not read the mapped memory, only write it.
    const softgpu::Range none{0, 0};
    softgpu::Result hr = f.vertexBuffer->map(0, &none, &vertices);
    if (softgpu::failed(hr)) reportD3DError(hr, "TamiroGUI::bindAndFillVao", 359);
    hr = f.indexBuffer->map(0, &none, &indices);
    if (softgpu::failed(hr)) reportD3DError(hr, "TamiroGUI::bindAndFillVao", 360);
    if (vertices && indices) {
        ImDrawVert* v = static_cast<ImDrawVert*>(vertices);
        ImDrawIdx* i = static_cast<ImDrawIdx*>(indices);
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList* cl = data.CmdLists[n];
            std::memcpy(v, cl->VtxBuffer.Data, size_t(cl->VtxBuffer.Size) * sizeof(ImDrawVert));
            std::memcpy(i, cl->IdxBuffer.Data, size_t(cl->IdxBuffer.Size) * sizeof(ImDrawIdx));
            // A second list after one of 100 vertices starts at vertex 100. Its indices are copied
            // unchanged and still count from 0, so render() passes 100 as the vertex offset.
            v += cl->VtxBuffer.Size;
            i += cl->IdxBuffer.Size;
        }
    }
    // Each buffer is unmapped only if its own mapping worked, as one can fail without the other.
    if (vertices) f.vertexBuffer->unmap(0, nullptr);
    if (indices) f.indexBuffer->unmap(0, nullptr);
}

// Finds the saved pixels that belong to a back buffer, by address only; the record holds no
// reference to the target. With claim false an unknown target gives null.
TamiroGUI::Underlay* TamiroGUI::underlayFor(const softgpu::Resource* target, bool claim) {
    for (Underlay& u : underlays)
        if (u.target == target) return &u;
    if (!claim) return nullptr;
    // A new target (the swap chain's buffers were made again) takes the older record.
    Underlay& u = underlays[m_nextUnderlay];
    // Switches between the two records, so that two buffers in turn each get their own. The
    // record's pixels texture is kept, and render() makes it anew if size or format no longer fit.
    m_nextUnderlay ^= 1u;
    u.target = target;
    u.box = {};
    return &u;
}

// An empty box means that nothing is saved for the target, whether it is unknown or its last frame
// drew no overlay.
softgpu::Box TamiroGUI::underlayBox(const softgpu::Resource* target) const {
    for (const Underlay& u : underlays)
        if (u.target == target) return u.box;
    return {};
}

namespace {

// Where the draw data can touch the target: the union of its commands' scissor rectangles
// (the drawing never leaves them), within the target. Empty when nothing is drawn.
softgpu::Box drawnBox(const ImDrawData& data, uint32_t width, uint32_t height) {
    // Starts inside out, so that the first command sets all four edges and a frame without
    // commands ends up empty.
    int32_t left = int32_t(width), top = int32_t(height), right = 0, bottom = 0;
    for (int n = 0; n < data.CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
            // A command without indices draws nothing, so its rectangle must not widen the box.
            if (cmd.ElemCount == 0) continue;
            // As the scissor takes them: truncated.
            left = std::min(left, std::max(0, int32_t(cmd.ClipRect.x)));
            // On a 100x80 target a clip rectangle of (10.7, -5, 120, 40.9) becomes left 10, top 0,
            // right 100 and bottom 40: cut to whole pixels and held within the target.
            top = std::min(top, std::max(0, int32_t(cmd.ClipRect.y)));
            right = std::max(right, std::min(int32_t(width), int32_t(cmd.ClipRect.z)));
            bottom = std::max(bottom, std::min(int32_t(height), int32_t(cmd.ClipRect.w)));
        }
    if (right <= left || bottom <= top) return {};
    // Front 0 and back 1 select the single slice of a 2D texture.
    return {uint32_t(left), uint32_t(top), 0, uint32_t(right), uint32_t(bottom), 1};
}

bool boxEmpty(const softgpu::Box& b) { return b.right <= b.left || b.bottom <= b.top; }

}  // namespace

// Copies the pixels saved from drawnInto into target, which may be another buffer that holds a
// copy of the same image. Both must be at rest in their usual states, Present for the target and
// CopyDest for the saved pixels, and they are returned to them. With nothing saved, no commands
// are submitted.
void TamiroGUI::restoreUnderlay(const Ref<softgpu::Resource>& drawnInto,
                                const Ref<softgpu::Resource>& target) {
    if (!commands || !commands->list || !drawnInto || !target) return;
    const Underlay* u = underlayFor(drawnInto.get(), false);
    if (!u || !u->pixels || boxEmpty(u->box)) return;
    const softgpu::ResourceDesc td = target->getDesc();
    // After a resize or a format change the saved pixels no longer fit the target, and a copy out
    // of its bounds or between formats must not be recorded.
    if (u->box.right > td.width || u->box.bottom > td.height || td.format != u->pixels->getDesc().format)
        return;
    commands->transition(u->pixels, ResourceStates::CopyDest, ResourceStates::CopySource);
    commands->transition(target, ResourceStates::Present, ResourceStates::CopyDest);
    const softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::subresource(target.get(), 0);
    const softgpu::TextureCopyLocation src = softgpu::TextureCopyLocation::subresource(u->pixels.get(), 0);
    // The saved texture is as large as the back buffer, so the box has the same coordinates on
    // both sides.
    commands->list->copyTextureRegion(&dst, u->box.left, u->box.top, 0, &src, &u->box);
    commands->transition(target, ResourceStates::CopyDest, ResourceStates::Present);
    commands->transition(u->pixels, ResourceStates::CopySource, ResourceStates::CopyDest);
    commands->execute();
}

// Ends the ImGui frame and draws it into backBuffer, which must arrive in the Present state and
// leaves in it. The device parameter is unused, since commands has its own. The pixels underneath
// are saved before any drawing, as they could not be recovered afterwards. dt becomes the time
// step of the next ImGui frame.
void TamiroGUI::render(const Ref<softgpu::Device>&, const Ref<softgpu::Resource>& backBuffer,
                       softgpu::CpuDescriptorHandle view, float dt) {
    makeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    Underlay* keep = backBuffer ? underlayFor(backBuffer.get(), true) : nullptr;
    // Emptied before the early return, so that a frame without an overlay does not leave an old
    // box for restoreUnderlay() to copy.
    if (keep) keep->box = {};
    // Hidden, minimised or without a device nothing is drawn, but a frame the application began
    // still ends (ImGui refuses the next frame otherwise).
    if (hidden || !commands || !backBuffer || !(io.DisplaySize.x > 0) || !(io.DisplaySize.y > 0)) {
        if (GImGui->WithinFrameScope) ImGui::EndFrame();
        return;
    }
    softgpu::CommandList* list = commands->list.get();
    // ImGui reads these when a frame starts. If the application has already begun this one, a
    // press is seen in the next.
    io.MouseDown[0] = mouseDown[0];
    io.MouseDown[1] = mouseDown[1];
    io.MouseDown[2] = mouseDown[2];
    io.MouseDown[3] = io.MouseDown[4] = false;
    // A frame the application did not start (no windows this time) is started here, so that
    // ImGui always ends a frame it began.
    if (!GImGui->WithinFrameScope) ImGui::NewFrame();
    ImGui::Render();
    // The press has been handed to ImGui by now, so a waiting release takes effect for the
    // following frame.
    for (int b = 0; b < 3; ++b)
        if (releasePending[b]) mouseDown[b] = releasePending[b] = false;
    const ImDrawData* data = ImGui::GetDrawData();
    // The pixels under the drawing are kept (only those: a window is a small part of the frame).
    ResourceStates before = ResourceStates::Present;
    const softgpu::ResourceDesc bd = backBuffer->getDesc();
    const softgpu::Box box = data ? drawnBox(*data, uint32_t(bd.width), bd.height) : softgpu::Box{};
    if (keep && !boxEmpty(box)) {
        // The texture has the full size of the back buffer and is reused from frame to frame; only
        // the copied area is limited to the box.
        if (!keep->pixels || keep->pixels->getDesc().width != bd.width ||
            keep->pixels->getDesc().height != bd.height || keep->pixels->getDesc().format != bd.format) {
            keep->pixels.reset();
            softgpu::HeapProperties p;
            p.type = softgpu::HeapType::Default;
            const softgpu::Result hr = commands->device->createCommittedResource(
                p, softgpu::HeapFlags::None,
                softgpu::ResourceDesc::texture2D(bd.format, uint32_t(bd.width), bd.height, 1, 1),
                ResourceStates::CopyDest, keep->pixels);
            if (softgpu::failed(hr)) {
                reportD3DError(hr, "TamiroGUI::render", __LINE__);
                // Without the texture the overlay is still drawn, but the box stays empty and
                // nothing can be put back later.
                keep->pixels.reset();
            }
        }
        if (keep->pixels) {
            commands->transition(backBuffer, ResourceStates::Present, ResourceStates::CopySource);
            const softgpu::TextureCopyLocation dst =
                softgpu::TextureCopyLocation::subresource(keep->pixels.get(), 0);
            const softgpu::TextureCopyLocation src =
                softgpu::TextureCopyLocation::subresource(backBuffer.get(), 0);
            list->copyTextureRegion(&dst, box.left, box.top, 0, &src, &box);
            // Set only once the copy is recorded, so a box that is not empty always has pixels
            // behind it.
            keep->box = box;
            // The next transition must name the state the buffer is really in: CopySource after a
            // copy, otherwise still Present.
            before = ResourceStates::CopySource;
        }
    }
    commands->transition(backBuffer, before, ResourceStates::RenderTarget);
    if (data) {
        createVao(*data);
        bindAndFillVao(*data);
    }
    // When one of these is missing the draws are left out, but the buffer still goes back to
    // Present and the list is still submitted.
    if (pipelineState && rootSignature && data) {
        list->setPipelineState(pipelineState.get());
        list->setGraphicsRootSignature(rootSignature.get());
        const OverlayScale scale{2.0f / io.DisplaySize.x, -2.0f / io.DisplaySize.y};
        list->setGraphicsRoot32BitConstants(0, 2, &scale, 0);
        softgpu::DescriptorHeap* heaps[] = {srvHeap.get()};
        list->setDescriptorHeaps(1, heaps);
        // Bound once for all draws; the texture ids of the single commands are not read, so
        // everything is drawn with the font atlas.
        list->setGraphicsRootDescriptorTable(1, fontSrvGpu);
        const softgpu::Viewport vp{0, 0, io.DisplaySize.x, io.DisplaySize.y, 0, 1};
        list->rsSetViewports(1, &vp);
        list->omSetRenderTargets(1, &view, false, nullptr);
        // Both offsets run on across the lists: the index offset moves with each command, the
        // vertex offset with each list. After a list of 100 vertices with commands of 90 and 60
        // indices, the next list starts at index 150 and vertex 100.
        uint32_t indexOffset = 0;
        int32_t vertexOffset = 0;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* cl = data->CmdLists[n];
            for (const ImDrawCmd& cmd : cl->CmdBuffer) {
                // Truncated in the same way as in drawnBox(), so that no draw reaches past the
                // saved pixels.
                const softgpu::Rect clip{int32_t(cmd.ClipRect.x), int32_t(cmd.ClipRect.y),
                                         int32_t(cmd.ClipRect.z), int32_t(cmd.ClipRect.w)};
                list->rsSetScissorRects(1, &clip);
                list->drawIndexedInstanced(cmd.ElemCount, 1, indexOffset, vertexOffset, 0);
                indexOffset += cmd.ElemCount;
            }
            vertexOffset += cl->VtxBuffer.Size;
        }
    }
    commands->transition(backBuffer, ResourceStates::RenderTarget, ResourceStates::Present);
    commands->execute();
    commands->nextAllocator();
    // The next frame fills the other set of buffers, so it does not write over the vertices just
    // submitted.
    frameIndex ^= 1u;
    // The frame timer counts whole milliseconds, so a fast frame reads 0; ImGui needs time to
    // pass, so such a frame counts as a tenth of a millisecond.
    io.DeltaTime = dt > 0.0f ? dt : 1.0e-4f;
}

}  // namespace nebx
