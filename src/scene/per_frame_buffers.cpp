// The per-frame buffers of every device: constant-block pairs, per-pixel scratch buffers,
// the light cache, the RTXDI buffers and the small query buffers with their read-backs.
#include <cmath>
#include <vector>

#include "platform/nvidia/rtxdi_standin.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/scene.h"
#include "src/scene/scene_constant_blocks.h"
#include "src/scene/scene_shader_resources.h"

namespace nebx {

using softgpu::Ref;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;
using Buffer = Ref<softgpu::Resource>;

SceneResourceState::SceneResourceState() = default;
SceneResourceState::~SceneResourceState() = default;

float computeLightCacheFactor(int32_t width, int32_t height, bool offline, float cellSize) {
    float megapixels = float(width) * 0.000001f * float(height);
    float root = std::sqrt(megapixels);
    // The lower bound also keeps a cell size of 0 out of the division below.
    float size = cellSize < 0.01f ? 0.01f : cellSize;
    if (size > 0.2f) size = 0.2f;
    float value = 0.04f / (root * size) * (offline ? 1.0f : 2.0f);
    // Rounds to the nearest hundredth: 277.78 + 0.5 is cut to 278, hence 2.78.
    value = std::trunc(value * 100.0f + 0.5f) / 100.0f;
    // The floor of 0.05 leaves at least one cell for about 20 pixels.
    return value > 0.05f ? value : 0.05f;
}

namespace {

Buffer defaultUav(Device& device, uint64_t bytes) {
    return createBuffer(device, bytes, ResourceFlags::AllowUnorderedAccess, ResourceStates::UnorderedAccess,
                        heapOf(device, softgpu::HeapType::Default));
}

Buffer readback(Device& device, uint64_t bytes) {
    return createBuffer(device, bytes, ResourceFlags::None, ResourceStates::CopyDest,
                        heapOf(device, softgpu::HeapType::Readback));
}

// Takes a null buffer, so callers can name what createBuffer returned before anything has tested
// it.
void named(const Buffer& buffer, const char* name) {
    if (buffer) buffer->setName(name);
}

// Makes the upload-heap and default-heap buffers of one constant block, equal in size as both take
// it from the block's layout entry. Failure is not reported here; complete() looks at the blocks
// once all devices are done.
void createBlock(Device& device, ConstantBlockBuffers& pair, SceneConstantBlock block) {
    const ConstantBlockLayout& layout = kConstantBlockLayouts[block];
    pair.cpu = createBuffer(device, layout.bufferBytes, ResourceFlags::None, ResourceStates::GenericRead,
                            heapOf(device, softgpu::HeapType::Upload));
    named(pair.cpu, layout.cpuName);
    pair.gpu = createBuffer(device, layout.bufferBytes, ResourceFlags::None, ResourceStates::GenericRead,
                            heapOf(device, softgpu::HeapType::Default));
    named(pair.gpu, layout.gpuName);
}

// The output pair p of parity q sits in slot 1 + 2p + q; the core's run element of each pair.
constexpr int32_t kOutputOfPair[kOutputPairCount] = {6,  3, 5,  4,  0,  1,  22, 23, 2,  10, 7,  8,
                                                     11, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// Negative sizes become 0 before the unsigned conversion, which would otherwise turn -1 into some
// four billion. ReGIR runs in onion mode on a single device and is disabled with two or more. The
// caller must expect null, as both users of the result do.
std::unique_ptr<kxnv::RtxdiContext> makeRtxdiContext(int32_t width, int32_t height, int32_t deviceCount) {
    kxnv::RtxdiContextParameters p;
    p.renderWidth = width > 0 ? uint32_t(width) : 0;
    p.renderHeight = height > 0 ? uint32_t(height) : 0;
    p.regirMode = deviceCount < 2 ? kxnv::ReGIRMode::Onion : kxnv::ReGIRMode::Disabled;
    return kxnv::RtxdiContext::create(p);
}

// Fills a default-heap buffer with the context's neighbour offsets, two signed bytes each, by way
// of an upload buffer. The copy is recorded on the device's direct wrapper and submitted at the
// end, along with whatever that wrapper had recorded before.
void uploadNeighborOffsets(Device& device, SceneDeviceResources& res, const kxnv::RtxdiContext& context) {
    const uint32_t count = context.getNeighborOffsetCount();
    std::vector<int8_t> bytes(size_t(count) * 2);
    context.fillNeighborOffsetBuffer(bytes.data());
    res.neighborOffsets.reset();
    // Zero until both buffers exist, so a failure leaves a null buffer with a count of 0 and not
    // the count of an earlier build.
    res.neighborOffsetCount = 0;
    ResourceRef upload;
    device.uploadMemory.newBufferResource(upload, MemoryTier::Frame, bytes.size(), nullptr,
                                          ResourceFlags::None, ResourceStates::GenericRead);
    setResourceName(asD3D12Object(upload), "RTXDI Neighbor Offsets", " - CPU Upload");
    device.defaultMemory.newBufferResource(res.neighborOffsets, MemoryTier::Frame, bytes.size(), nullptr,
                                           ResourceFlags::None, ResourceStates::CopyDest);
    setResourceName(asD3D12Object(res.neighborOffsets), "RTXDI Neighbor Offsets", " - GPU");
    if (!upload || !res.neighborOffsets) {
        res.neighborOffsets.reset();
        return;
    }
    res.neighborOffsetCount = count;
    fillBuffer(upload.getD3D12Resource(), bytes.data(), bytes.size());
    CommandWrapper* w = device.directWrapper;
    w->list->copyBufferRegion(res.neighborOffsets.resource(), 0, upload.resource(), 0, bytes.size());
    // The copy is only recorded so far and upload is a local reference; the wrapper has to hold
    // the memory until the GPU has read it.
    w->keepAlive(upload, bytes.size());
    w->transition(res.neighborOffsets.getD3D12Resource(), ResourceStates::CopyDest,
                  ResourceStates::GenericRead);
    w->execute();
}

// Tests the buffers that the options call for. createPerFrameBuffers() resets those of features
// that are switched off, so a null there is no failure and each test is tied to its option.
bool complete(const SceneDeviceResources& r, const PerFrameBufferOptions& o, int32_t deviceCount) {
    if (!r.aaSum || !r.aaSqrDiff || !r.aaWeights) return false;
    // Relies on the order of the enum: a block outside this range is not looked at.
    for (int32_t b = kImageOptionsBlock; b <= kTexDirtDataBlock; ++b)
        if (!r.blocks[b].gpu) return false;
    if (o.lightCache && (!r.lightCacheCounter || !r.lightCacheMapP || !r.lightCacheMapC)) return false;
    if (!r.collisionResults || !r.activePixels || !r.inactivePixels) return false;
    if (!o.offline && (!r.closestHitResults || !r.closestHitIds)) return false;
    // Reservoirs are required on a single device only, since none are made for more.
    if (o.rtxdi && (!r.rtxdiPresampling || (deviceCount <= 1 && !r.rtxdiReservoirs))) return false;
    return true;
}

}  // namespace

// Rebuilds the per-frame resources after the options or the render size changed. What the devices
// share, the light-cache factor and the RTXDI context, comes first because buffer sizes in the
// device loop derive from it. Allocation failures do not stop the loop; complete() judges every
// device afterwards, and the descriptor heap is filled only when all pass. Needs an active camera.
bool SceneShaderResources::createPerFrameBuffers(const TsUtils::Table<Buffer>& outputs,
                                                 const TsUtils::Table<Buffer>& mattes,
                                                 const PerFrameBufferOptions& options) {
    const CameraState* camera = m_scene.activeCameraState();
    const int32_t width = camera->renderWidth, height = camera->renderHeight;
    // Pixel count, widened before the multiplication so that large images cannot overflow 32 bits;
    // a negative side counts as 0.
    const uint64_t n = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    m_state.options = options;
    // Light cache sizing and the RTXDI context, shared by all devices.
    m_state.lightCacheFactor = 0;
    if (options.lightCache) {
        m_state.lightCacheFactor =
            computeLightCacheFactor(width, height, options.offline, options.lcCellSize);
        logDev("Light cache factor set to %.2f", m_state.lightCacheFactor);
    }
    // Dropped first, so that switching RTXDI off also frees the context of an earlier build.
    m_state.rtxdi.reset();
    if (options.rtxdi) m_state.rtxdi = makeRtxdiContext(width, height, m_scene.devices().count());

    const int32_t deviceCount = m_scene.devices().count();
    for (int32_t i = 0; i < deviceCount; ++i) {
        Device& device = *m_scene.devices()[i];
        SceneDeviceData& dd = m_scene.deviceData()[i];
        SceneDeviceResources& r = dd.gpu;
        // Output slots from the device's two runs of 24.
        for (int32_t q = 0; q < 2; ++q)
            for (int32_t p = 0; p < kOutputPairCount; ++p) {
                // Each device owns two consecutive runs of 24 outputs, one per parity. Device 1
                // with q = 0 and p = 0 reads outputs[2 * 24 + 6] = outputs[54] into slot 1; device
                // 0 with q = 1 and p = 1 reads outputs[24 + 3] = outputs[27] into slot 4.
                int32_t index = (i * 2 + q) * kOutputPairCount + kOutputOfPair[p];
                // A shorter output table is accepted; the slot then keeps what it held.
                if (index >= outputs.count()) continue;
                softgpu::Ref<softgpu::Object>& slot = dd.slots[1 + 2 * p + q];
                if (!(slot == outputs[index])) slot = outputs[index];
            }
        // The device's share of the mattes.
        r.matteBuffers.clear();
        r.matteCounter.reset();
        // The mattes lie device after device: of 6 mattes for 2 devices, device 1 takes numbers 3
        // to 5.
        int32_t perDevice = deviceCount > 0 ? mattes.count() / deviceCount : 0;
        if (perDevice > 0) {
            for (int32_t m = i * perDevice; m < i * perDevice + perDevice; ++m) r.matteBuffers.add(mattes[m]);
            r.matteCounter = defaultUav(device, n);
        }
        // RTXDI.
        if (options.rtxdi && m_state.rtxdi) {
            const kxnv::RtxdiContext& c = *m_state.rtxdi;
            uploadNeighborOffsets(device, r, c);
            r.rtxdiReservoirs.reset();
            // The size comes from the context's array pitch, times the number of reservoir arrays
            // kept in the shared state.
            if (deviceCount <= 1) {
                r.rtxdiReservoirs = defaultUav(device, uint64_t(m_state.rtxdiReservoirBufferCount) *
                                                           c.getReservoirArrayPitch() * kRtxdiReservoirBytes);
                named(r.rtxdiReservoirs, "RTXDI Screen Space Reservoirs");
            }
            r.rtxdiPresampling = defaultUav(device, uint64_t(c.getRisBufferSize()) * kRtxdiPresamplingBytes);
            named(r.rtxdiPresampling, "RTXDI Presampling buffer");
            createBlock(device, r.blocks[kRtxdiPerFrameBlock], kRtxdiPerFrameBlock);
        } else {
            // Also reached when RTXDI is on but no context could be made. The presampling buffer
            // is then null, which makes complete() fail.
            r.rtxdiReservoirs.reset();
            r.rtxdiPresampling.reset();
        }
        // No reservoir holds last frame's samples yet.
        m_state.rtxdiReservoirIndex = -1;
        // Antialiasing accumulation: colour sum, squared difference, weights.
        r.aaSum = defaultUav(device, n * 16);
        r.aaSqrDiff = defaultUav(device, n * 16);
        r.aaWeights = defaultUav(device, n * 4);
        // Constant blocks; the control data also keeps a spare CPU copy.
        for (SceneConstantBlock b : {kImageOptionsBlock, kOptionsBlock, kPerFrameDataBlock})
            createBlock(device, r.blocks[b], b);
        {
            const ConstantBlockLayout& layout = kConstantBlockLayouts[kControlDataBlock];
            ConstantBlockBuffers& control = r.blocks[kControlDataBlock];
            softgpu::HeapProperties upload = heapOf(device, softgpu::HeapType::Upload);
            control.cpu = createBuffer(device, layout.bufferBytes, ResourceFlags::None,
                                       ResourceStates::GenericRead, upload);
            named(control.cpu, layout.cpuName);
            r.controlDataAux = createBuffer(device, layout.bufferBytes, ResourceFlags::None,
                                            ResourceStates::GenericRead, upload);
            named(r.controlDataAux, "Control Data CPU AUX");
            control.gpu =
                createBuffer(device, layout.bufferBytes, ResourceFlags::None, ResourceStates::GenericRead,
                             heapOf(device, softgpu::HeapType::Default));
            named(control.gpu, layout.gpuName);
        }
        for (SceneConstantBlock b : {kCollisionDataBlock, kGizmoGlobalsBlock, kDebugDataBlock})
            createBlock(device, r.blocks[b], b);
        // Light cache.
        if (options.lightCache) {
            // At 1920 x 1080 and a factor of 5.56 this is about 11.5 million cells, and each of
            // the two maps gets that many.
            uint64_t cells = uint64_t(float(n) * m_state.lightCacheFactor);
            r.lightCacheMapP = defaultUav(device, cells * kLightHashCellBytes);
            r.lightCacheMapC = defaultUav(device, cells * kLightHashCellBytes);
            r.lightCacheCounter = defaultUav(device, 8);
        } else {
            r.lightCacheMapP.reset();
            r.lightCacheMapC.reset();
            r.lightCacheCounter.reset();
        }
        // Dirt texture parameters.
        createBlock(device, r.blocks[kTexDirtDataBlock], kTexDirtDataBlock);
        // Closest-hit picks and their readback.
        r.closestHitResults = defaultUav(device, kClosestHitResultBytes * kClosestHitResultCount);
        // Read-backs match their source in size, so a whole result buffer fits in one copy.
        r.closestHitReadback = readback(device, kClosestHitResultBytes * kClosestHitResultCount);
        // Per-pixel hit ids for picking, interactive only.
        if (!options.offline) {
            // Four bytes for each id, with the id count growing by the square of the render scale:
            // a scale of 2 takes 16 bytes per render pixel.
            uint64_t bytes = uint64_t(m_scene.renderScale() * m_scene.renderScale()) * n * 4;
            r.closestHitIds = defaultUav(device, bytes);
            r.closestHitIdsReadback = readback(device, bytes);
        } else {
            r.closestHitIds.reset();
            r.closestHitIdsReadback.reset();
        }
        // Collision queries and their readback.
        r.collisionResults = defaultUav(device, kCollisionResultBytes * kCollisionResultCount);
        r.collisionReadback = readback(device, kCollisionResultBytes * kCollisionResultCount);
        // The LUT entries.
        GpuBuffer lut;
        // The entries are shared state; each device gets a copy of its own.
        device.uploadBuffer(lut, m_state.lutEntries.items(), uint32_t(m_state.lutEntries.count()),
                            sizeof(LutEntry), "LUT Data");
        dd.lutData = lut.buffer;
        dd.lutElementCount = lut.elementCount;
        dd.lutElementStride = sizeof(LutEntry);
        // Importance map info and its readback.
        r.impMapInfo = defaultUav(device, 4);
        r.impMapInfoReadback = readback(device, 4);
        // Active and inactive pixel lists.
        r.activePixels = defaultUav(device, n * 4);
        r.inactivePixels = defaultUav(device, n * 4);
    }
    // Any buffer that failed to allocate leaves the scene broken.
    for (int32_t i = 0; i < deviceCount; ++i)
        if (!complete(m_scene.deviceData()[i].gpu, options, deviceCount)) {
            m_scene.markBroken();
            return false;
        }
    // Reached only with every device complete, so the descriptors are filled after the last buffer
    // has been replaced.
    return createAndFillDescriptorHeap();
}

// Predicts the large buffers of one device without allocating them; constant blocks, mattes, the
// LUT and the small query buffers are not counted. The light cache's part is included in the
// result and also reported through lightCacheShare, which may be null and receives 0 when the
// cache is off.
int64_t SceneShaderResources::estimatePerFrameBufferMemory(int32_t width, int32_t height,
                                                           const PerFrameBufferOptions& options,
                                                           int64_t* lightCacheShare) {
    const int64_t n = int64_t(width) * int64_t(height);
    int64_t share = 0;
    if (options.lightCache) {
        float factor = computeLightCacheFactor(width, height, options.offline, options.lcCellSize);
        share = int64_t(float(n) * factor) * 2 * kLightHashCellBytes;
    }
    if (lightCacheShare) *lightCacheShare = share;
    // Per pixel, 36 bytes are the accumulation buffers (16 + 16 + 4) and 8 the two pixel lists (4
    // + 4); the middle term is the hit ids, absent offline. At 1920 x 1080 offline, without light
    // cache and RTXDI, that is 44 * 2073600 = 91238400 bytes.
    int64_t total = share + n * 36 +
                    (options.offline ? 0 : n * int64_t(m_scene.renderScale() * m_scene.renderScale()) * 4) +
                    n * 8;
    if (options.rtxdi) {
        // Owns a temporary context when the scene has none yet. It is declared out here because c
        // points into it until the sums below are done.
        std::unique_ptr<kxnv::RtxdiContext> own;
        const kxnv::RtxdiContext* c = m_state.rtxdi.get();
        if (!c) {
            own = makeRtxdiContext(width, height, m_scene.devices().count());
            c = own.get();
        }
        if (c) {
            // The same condition as in createPerFrameBuffers(): with several devices there are no
            // reservoirs to count.
            if (m_scene.devices().count() <= 1)
                total += 2 * int64_t(c->getReservoirArrayPitch()) * kRtxdiReservoirBytes;
            total += int64_t(c->getRisBufferSize()) * kRtxdiPresamplingBytes;
        }
    }
    return total;
}

}  // namespace nebx
