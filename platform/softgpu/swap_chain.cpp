#include "platform/softgpu/swap_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/format.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texel_format.h"

namespace softgpu {

// ---- Presentation targets -------------------------------------------------------------

namespace {
struct Target {
    // Held while the sink runs, so that unregistering waits for a call in progress.
    std::recursive_mutex callMutex;
    PresentSink sink;
    bool alive = true;
};

std::mutex g_targetsMutex;
std::unordered_map<uintptr_t, std::shared_ptr<Target>>& targets() {
    static std::unordered_map<uintptr_t, std::shared_ptr<Target>> map;
    return map;
}
uintptr_t g_nextTarget = 0x100;

std::shared_ptr<Target> findTarget(WindowHandle window) {
    std::lock_guard<std::mutex> lock(g_targetsMutex);
    auto it = targets().find(reinterpret_cast<uintptr_t>(window));
    return it == targets().end() ? nullptr : it->second;
}
}  // namespace

WindowHandle registerPresentTarget(PresentSink sink) {
    auto target = std::make_shared<Target>();
    target->sink = std::move(sink);
    std::lock_guard<std::mutex> lock(g_targetsMutex);
    uintptr_t id = g_nextTarget++;
    targets().emplace(id, std::move(target));
    return reinterpret_cast<WindowHandle>(id);
}

void unregisterPresentTarget(WindowHandle window) {
    std::shared_ptr<Target> target;
    {
        std::lock_guard<std::mutex> lock(g_targetsMutex);
        auto it = targets().find(reinterpret_cast<uintptr_t>(window));
        if (it == targets().end()) return;
        target = std::move(it->second);
        targets().erase(it);
    }
    std::lock_guard<std::recursive_mutex> lock(target->callMutex);
    target->alive = false;
    target->sink = nullptr;
}

// ---- Formats and conversion -----------------------------------------------------------

bool isSwapChainFormat(Format format) {
    return format == Format::R8G8B8A8Unorm || format == Format::B8G8R8A8Unorm ||
           format == Format::R16G16B16A16Float;
}

bool isColorSpaceSupported(Format format, ColorSpace colorSpace) {
    if (!isSwapChainFormat(format)) return false;
    if (colorSpace == ColorSpace::RgbFullG22NoneP709) return true;
    return colorSpace == ColorSpace::RgbFullG10NoneP709 && format == Format::R16G16B16A16Float;
}

namespace {
uint8_t toByte(float v) {
    if (!(v > 0.0f)) return 0;  // negative and NaN
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Display bytes of every half value: one table for linear values (sRGB-encoded), one for
// values already gamma-encoded, one for alpha.
struct HalfTables {
    uint8_t linear[65536];
    uint8_t encoded[65536];
    HalfTables() {
        for (uint32_t h = 0; h < 65536; ++h) {
            float v = halfBitsToFloat(static_cast<uint16_t>(h));
            encoded[h] = toByte(v);
            float c = !(v > 0.0f) ? 0.0f : v >= 1.0f ? 1.0f : v;
            linear[h] = toByte(linearToSrgb(c));
        }
    }
};

const HalfTables& halfTables() {
    static const HalfTables tables;
    return tables;
}
}  // namespace

void convertForDisplay(const uint8_t* source, uint32_t sourcePitch, Format format, ColorSpace colorSpace,
                       uint32_t width, uint32_t height, uint8_t* dest, uint32_t destPitch) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<uint64_t>(y) * sourcePitch;
        uint8_t* d = dest + static_cast<uint64_t>(y) * destPitch;
        switch (format) {
            case Format::R8G8B8A8Unorm:
                std::memcpy(d, s, static_cast<size_t>(width) * 4);
                break;
            case Format::B8G8R8A8Unorm:
                for (uint32_t x = 0; x < width; ++x) {
                    d[4 * x + 0] = s[4 * x + 2];
                    d[4 * x + 1] = s[4 * x + 1];
                    d[4 * x + 2] = s[4 * x + 0];
                    d[4 * x + 3] = s[4 * x + 3];
                }
                break;
            case Format::R16G16B16A16Float: {
                const HalfTables& t = halfTables();
                const uint8_t* colour = colorSpace == ColorSpace::RgbFullG10NoneP709 ? t.linear : t.encoded;
                for (uint32_t x = 0; x < width; ++x) {
                    uint16_t h[4];
                    std::memcpy(h, s + 8 * x, 8);
                    d[4 * x + 0] = colour[h[0]];
                    d[4 * x + 1] = colour[h[1]];
                    d[4 * x + 2] = colour[h[2]];
                    d[4 * x + 3] = t.encoded[h[3]];
                }
                break;
            }
            default:
                std::memset(d, 0, static_cast<size_t>(width) * 4);
                break;
        }
    }
}

// ---- Creation ---------------------------------------------------------------------------

namespace {
Result checkDesc(const SwapChainDesc1& d) {
    if (!isSwapChainFormat(d.format)) return kErrorInvalidArg;
    if (d.stereo || d.sampleDesc.count != 1 || d.sampleDesc.quality != 0) return kErrorInvalidArg;
    if (!(d.bufferUsage & kUsageRenderTargetOutput)) return kErrorInvalidArg;
    if (d.bufferCount < 2 || d.bufferCount > 16) return kErrorInvalidArg;
    // Direct3D 12 presents through the flip model only.
    if (d.swapEffect != SwapEffect::FlipDiscard && d.swapEffect != SwapEffect::FlipSequential)
        return kErrorInvalidCall;
    if (d.scaling != Scaling::Stretch && d.scaling != Scaling::None) return kErrorInvalidArg;
    if (d.alphaMode != AlphaMode::Unspecified && d.alphaMode != AlphaMode::Ignore) return kErrorInvalidArg;
    return kOk;
}
}  // namespace

Result Factory::createSwapChainForHwnd(CommandQueue* queue, WindowHandle window, const SwapChainDesc1& desc,
                                       Ref<SwapChain>& out) {
    out.reset();
    if (!queue || queue->getDesc().type != CommandListType::Direct) return kErrorInvalidArg;
    if (window && !findTarget(window)) return kErrorInvalidArg;
    SwapChainDesc1 d = desc;
    if (d.width == 0) d.width = 8;
    if (d.height == 0) d.height = 8;
    if (Result r = checkDesc(d); failed(r)) return r;
    Ref<SwapChain> chain = Ref<SwapChain>::adopt(new SwapChain(queue, window, d));
    if (Result r = queue->device()->createFence(0, FenceFlags::None, chain->m_fence); failed(r)) return r;
    if (Result r = chain->createBuffers(d, chain->m_buffers); failed(r)) return r;
    out = std::move(chain);
    return kOk;
}

SwapChain::SwapChain(CommandQueue* queue, WindowHandle window, const SwapChainDesc1& desc)
    : m_queue(queue), m_window(window), m_desc(desc) {}

SwapChain::~SwapChain() {
    // The queue's pending presents point at this object.
    waitForPresents();
}

Result SwapChain::createBuffers(const SwapChainDesc1& desc, std::vector<Ref<Resource>>& out) const {
    std::vector<Ref<Resource>> buffers(desc.bufferCount);
    HeapProperties heap;
    heap.type = HeapType::Default;
    ResourceDesc rd =
        ResourceDesc::texture2D(desc.format, desc.width, desc.height, 1, 1, ResourceFlags::AllowRenderTarget);
    for (uint32_t i = 0; i < desc.bufferCount; ++i) {
        Result r = m_queue->device()->createCommittedResource(heap, HeapFlags::None, rd,
                                                              ResourceStates::Present, buffers[i]);
        if (failed(r)) return r;
        char name[48];
        std::snprintf(name, sizeof name, "Swap chain buffer %u", i);
        buffers[i]->setName(name);
    }
    out.swap(buffers);
    return kOk;
}

// ---- Queries ------------------------------------------------------------------------------

Result SwapChain::getDesc1(SwapChainDesc1& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_desc;
    return kOk;
}

Result SwapChain::getBuffer(uint32_t index, Ref<Resource>& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.reset();
    if (index >= m_buffers.size()) return kErrorInvalidArg;
    out = m_buffers[index];
    return kOk;
}

uint32_t SwapChain::getCurrentBackBufferIndex() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

ColorSpace SwapChain::colorSpace() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_colorSpace;
}

uint64_t SwapChain::presentsQueued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queued;
}

uint64_t SwapChain::presentsDone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

void SwapChain::waitForPresents() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t target = m_queued;
    m_deliveredCv.wait(lock, [&] { return m_delivered >= target; });
}

// ---- Presenting -----------------------------------------------------------------------

Result SwapChain::present(uint32_t syncInterval, uint32_t flags) {
    if (syncInterval > 4) return kErrorInvalidCall;
    if (failed(m_queue->device()->getDeviceRemovedReason())) return kErrorDeviceRemoved;
    if (flags & kPresentTest) return kOk;
    // Numbers are signalled in the order they are handed out.
    std::lock_guard<std::mutex> submit(m_submitMutex);
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A resize that could not make any buffers leaves nothing to show.
        if (m_buffers.empty()) return kErrorInvalidCall;
        number = ++m_queued;
        m_pending.push_back({m_current, m_colorSpace, m_buffers[m_current], number});
        m_current = (m_current + 1) % static_cast<uint32_t>(m_buffers.size());
    }
    m_fence->setEventOnCompletion(number, &m_delivery);
    return m_queue->signal(m_fence.get(), number);
}

// Runs on the queue's worker when the present's turn comes: everything submitted before it
// has executed.
void SwapChain::deliver() {
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty()) return;
        p = std::move(m_pending.front());
        m_pending.pop_front();
    }
    show(p);
    p.buffer.reset();
    // Told under the lock: a waiter in the destructor may free this object as soon as it sees
    // the count, so nothing of it is touched once the lock is let go.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_delivered;
    m_deliveredCv.notify_all();
}

void SwapChain::show(const Pending& p) {
    std::shared_ptr<Target> target = m_window ? findTarget(m_window) : nullptr;
    if (!target) return;
    const ResourceDesc& rd = p.buffer->getDesc();
    uint32_t width = static_cast<uint32_t>(rd.width), height = rd.height;
    const SubresourceLayout& layout = p.buffer->layout(0);
    m_front.resize(static_cast<size_t>(width) * height * 4);
    convertForDisplay(p.buffer->hostData() + layout.offset, layout.rowPitch, rd.format, p.colorSpace, width,
                      height, m_front.data(), width * 4);
    PresentedImage image;
    image.width = width;
    image.height = height;
    image.rowPitch = width * 4;
    image.pixels = m_front.data();
    image.backBufferFormat = rd.format;
    image.colorSpace = p.colorSpace;
    image.bufferIndex = p.index;
    image.presentNumber = p.number;
    std::lock_guard<std::recursive_mutex> lock(target->callMutex);
    if (target->alive && target->sink) target->sink(image);
}

// ---- Changes --------------------------------------------------------------------------

Result SwapChain::resizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                                uint32_t flags) {
    waitForPresents();
    SwapChainDesc1 d;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        d = m_desc;
        // Lists recorded with a buffer hold it until their allocator is reset; those are
        // not the application's references.
        for (const Ref<Resource>& b : m_buffers)
            if (b->refCount() - b->recordingHolds() > 1) return kErrorInvalidCall;
    }
    if (bufferCount) d.bufferCount = bufferCount;
    if (width) d.width = width;
    if (height) d.height = height;
    if (format != Format::Unknown) d.format = format;
    d.flags = flags;
    if (Result r = checkDesc(d); failed(r)) return r;
    // The old buffers go first, so that their memory counts for the new ones.
    std::vector<Ref<Resource>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_buffers);
    }
    old.clear();
    std::vector<Ref<Resource>> buffers;
    Result r = createBuffers(d, buffers);
    if (failed(r)) {
        // Keep a usable swap chain of the previous description when that still fits.
        std::vector<Ref<Resource>> previous;
        SwapChainDesc1 keep;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            keep = m_desc;
        }
        createBuffers(keep, previous);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffers.swap(previous);
        m_current = 0;
        return r;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.swap(buffers);
    m_desc = d;
    m_current = 0;
    if (!isColorSpaceSupported(d.format, m_colorSpace)) m_colorSpace = ColorSpace::RgbFullG22NoneP709;
    return kOk;
}

Result SwapChain::setColorSpace1(ColorSpace colorSpace) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isColorSpaceSupported(m_desc.format, colorSpace)) return kErrorInvalidArg;
    m_colorSpace = colorSpace;
    return kOk;
}

Result SwapChain::setFullscreenState(bool fullscreen, Output*) {
    return fullscreen ? kErrorUnsupported : kOk;
}

}  // namespace softgpu
