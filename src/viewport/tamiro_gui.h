// TamiroGUI: the viewport's immediate-mode overlay. It owns a Dear ImGui context (Debian's
// imgui), takes the viewport's mouse and keyboard input while interactive, and draws ImGui's
// draw data with the software GPU into the swap chain's current back buffer after the core's
// frame and before presentation.
#pragma once

#include <cstdint>

#include "platform/softgpu/device.h"
#include "platform/softgpu/types.h"

struct ImDrawData;
struct ImFontAtlas;
struct ImGuiContext;

namespace nebx {

class AppRenderer;
class CommandWrapper;

// Mouse event types: 0 move, 1 left press, 2 left release, 3 middle press, 4 middle release,
// 5 right press, 6 right release, 7 wheel.
struct OverlayMouseEvent {
    int32_t type = 0;
    double x = 0, y = 0;
    double wheelX = 0, wheelY = 0;
};
// Key code and modifiers of the toolkit (Qt); type 6 press, 7 release.
struct OverlayKeyEvent {
    int32_t key = 0;
    int32_t type = 6;
    int32_t modifiers = 0;
};

class TamiroGUI {
public:
    // On the renderer's first device, the queue of its presentation wrapper, for its back-buffer
    // format.
    explicit TamiroGUI(AppRenderer& renderer);
    // The same from the parts (tests draw into a target of their own).
    TamiroGUI(const softgpu::Ref<softgpu::Device>& device, softgpu::Ref<softgpu::CommandQueue> queue,
              softgpu::Format backBufferFormat);
    ~TamiroGUI();
    TamiroGUI(const TamiroGUI&) = delete;
    TamiroGUI& operator=(const TamiroGUI&) = delete;

    // Builds the overlay's pipeline for a render-target format (again when the format changes).
    static void createPSO(const softgpu::Ref<softgpu::Device>& device, softgpu::RootSignature* rootSignature,
                          softgpu::Ref<softgpu::PipelineState>& out, softgpu::Format format);
    // The atlas, one byte per pixel; false (the texture in use and its view kept) when it
    // could not be uploaded.
    bool uploadFontTex(const softgpu::Ref<softgpu::Device>& device, int32_t width, int32_t height,
                       const unsigned char* pixels);
    // The built atlas uploaded, and its view made the atlas's texture id; false as above.
    bool uploadFontAtlas(const softgpu::Ref<softgpu::Device>& device, ImFontAtlas& fonts);
    void setDisplaySize(uint32_t width, uint32_t height);
    // The display's device pixels per logical pixel: the font and the widgets are made that
    // much larger (from the next frame on), so that they keep their size on a scaled display.
    void setPixelRatio(float ratio);
    float pixelRatio() const { return m_pixelRatio; }
    // The display size of the overlay's context, in pixels.
    void displaySize(float& width, float& height) const;
    bool onMouseEvent(const OverlayMouseEvent& event);
    bool onKeyEvent(const OverlayKeyEvent& event);
    // Ends ImGui's frame and draws it into the back buffer (PRESENT before and after). The
    // pixels the drawing covers are kept first, so that the image can be had back without it.
    void render(const softgpu::Ref<softgpu::Device>& device,
                const softgpu::Ref<softgpu::Resource>& backBuffer, softgpu::CpuDescriptorHandle view,
                float dt);
    // Puts into `target` (PRESENT before and after) the pixels that the overlay last drawn into
    // `drawnInto` covered, as they were before: with target a copy of drawnInto (or drawnInto
    // itself), target then holds the image without the overlay. Nothing when nothing was drawn
    // into drawnInto. Submitted at once, ahead of the next drawing on the same queue.
    void restoreUnderlay(const softgpu::Ref<softgpu::Resource>& drawnInto,
                         const softgpu::Ref<softgpu::Resource>& target);
    // The rectangle of the last drawing into `target` (empty when nothing is kept for it).
    softgpu::Box underlayBox(const softgpu::Resource* target) const;
    void createVao(const ImDrawData& data);
    void bindAndFillVao(const ImDrawData& data);

    // Makes the overlay's context current (before ImGui::NewFrame and the windows).
    void makeCurrent() const;
    // Makes the context current and starts its frame (a frame begun and not drawn is ended
    // first); false when no frame can begin (no display size).
    bool newFrame();
    // A toolkit key code as the overlay's: at or above 0x01000000, 256 plus the low byte; the
    // keypad Enter as Return.
    static int32_t overlayKeyCode(int32_t key);

    struct FrameResources {
        softgpu::Ref<softgpu::Resource> indexBuffer, vertexBuffer;
        uint32_t indexCapacity = 10000, vertexCapacity = 5000;
    };

    CommandWrapper* commands = nullptr;
    softgpu::Ref<softgpu::RootSignature> rootSignature;
    softgpu::Ref<softgpu::PipelineState> pipelineState;
    softgpu::Ref<softgpu::DescriptorHeap> srvHeap;
    softgpu::Ref<softgpu::Resource> fontTexture;
    softgpu::CpuDescriptorHandle fontSrvCpu{};
    softgpu::GpuDescriptorHandle fontSrvGpu{};
    FrameResources frames[2];
    uint32_t frameIndex = 0;
    bool mouseDown[3] = {false, false, false};       // left, right, middle
    bool releasePending[3] = {false, false, false};  // left, right, middle
    bool interactive = false;
    bool hidden = false;

    // What the drawing covered in each of (up to) two targets, before it was drawn: the
    // target's identity (never dereferenced), a texture of its size and format holding those
    // pixels, and their rectangle (empty: nothing drawn).
    struct Underlay {
        const softgpu::Resource* target = nullptr;
        softgpu::Ref<softgpu::Resource> pixels;
        softgpu::Box box{};
    };
    Underlay underlays[2];

private:
    Underlay* underlayFor(const softgpu::Resource* target, bool claim);
    // The font atlas at the ratio, built and uploaded, and the style scaled to it.
    void applyPixelRatio(float ratio);
    softgpu::Ref<softgpu::Device> m_device;
    float m_pixelRatio = 1, m_wantedRatio = 1;
    uint32_t m_nextUnderlay = 0;
    void construct(const softgpu::Ref<softgpu::Device>& device, softgpu::Ref<softgpu::CommandQueue> queue,
                   softgpu::Format format);
    ImGuiContext* m_context = nullptr;
};

}  // namespace nebx
