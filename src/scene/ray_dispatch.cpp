// The scene's ray dispatches: the shader tables and dispatch templates of every device, one
// dispatch of a ray-generation record on a set of devices, the frame's path-tracing pass with
// its control blocks, and the control-block uploads of the queries.
#include "src/scene/ray_dispatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/records/shader_identifiers.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/state_object.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/shader_binding_table.h"
#include "src/scene/scene.h"
#include "src/scene/scene_ray_dispatch.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

// mapShaderTables steps through the identifier list in blocks of the first count and copies each
// block into a device's own array, so the two counts have to agree.
static_assert(kShaderIdentifierBlockEntries == kShaderIdentifierCount);

// Writes the pieces of one device's dispatch to out, in the order they must run, and returns how
// many there are. No mode yields more than two, which is the size out must have. A mode outside
// the known range yields none, apart from an overlay update in modes 0 and 1.
int32_t planRayDispatches(int32_t mode, bool overlayPending, uint32_t width, uint32_t rows, float renderScale,
                          uint32_t threadCount, PlannedRayDispatch out[2]) {
    int32_t n = 0;
    // The overlay comes first and is sized in scaled pixels, truncated: 1920 x 1080 at a render
    // scale of 0.5 gives 960 x 540.
    if (overlayPending && (mode == 0 || mode == 1))
        out[n++] = {kRayGenUpdateOverlay, uint32_t(float(width) * renderScale),
                    uint32_t(float(rows) * renderScale), false};
    if (mode == 0) return n;
    if (mode == 1) {
        // One-dimensional, with one ray generation per thread instead of per pixel. Width and rows
        // play no part in the size; dispatchPathTracing puts the device's rows into the control
        // block.
        out[n++] = {kRayGenPathTracing, threadCount, 1, false};
    } else if (mode == 5) {
        // The clear must be done before the bake starts counting, so the second piece asks for a
        // barrier ahead of it.
        out[n++] = {kRayGenBakeClearCounters, 1, 1, false};
        out[n++] = {kRayGenBakeLightTexture, threadCount, 1, true};
    } else if (mode > 1 && mode <= int32_t(kRayGenDebugDrawEnvImportanceSamples)) {
        // Here the mode number is itself the ray-generation record. Mode 5 is taken out above, as
        // it needs two records.
        out[n++] = {uint32_t(mode), width, rows, false};
    }
    return n;
}

// Deals rows in turns, each device taking its share per round, until the height is used up. Height
// 10 with shares 2 and 1 goes 2, 1, 2, 1, 2, 1 and then a last 1, giving 7 and 3. Null shares
// count as 1 each.
void dealRows(uint32_t height, const int32_t* shares, int32_t count, uint32_t* rows) {
    // With no device to take rows the loop below would never end.
    if (count <= 0) return;
    for (int32_t d = 0; d < count; ++d) rows[d] = 0;
    uint32_t dealt = 0;
    while (dealt < height) {
        for (int32_t d = 0; d < count && dealt < height; ++d) {
            // A share below 1 would never finish the dealing.
            const uint32_t share = uint32_t(std::max(shares ? shares[d] : 1, 1));
            // Cuts the last share short, so the rows add up to exactly the height.
            const uint32_t take = std::min(share, height - dealt);
            rows[d] += take;
            dealt += take;
        }
    }
}

// Selects one ray-generation record but passes the miss, hit and callable tables whole. With
// records of 64 bytes, record 3 starts 192 bytes into the ray-generation section.
softgpu::DispatchRaysDesc rayDispatchDesc(const RayDispatchTemplate& t, uint32_t record, uint32_t width,
                                          uint32_t height) {
    softgpu::DispatchRaysDesc d;
    d.rayGenerationShaderRecord = {t.rayGenStart + uint64_t(record) * t.rayGenSize, t.rayGenSize};
    d.missShaderTable = {t.missStart, t.missSize, t.missStride};
    d.hitGroupTable = {t.hitStart, t.hitSize, t.hitStride};
    d.callableShaderTable = {t.callableStart, t.callableSize, t.callableStride};
    d.width = width;
    d.height = height;
    d.depth = 1;
    return d;
}

RayDispatchTemplate dispatchTemplateOf(const ShaderBindingTable& table, int32_t device) {
    RayDispatchTemplate t;
    // A device without an entry or a buffer gets the template as constructed; dispatchRays checks
    // rayGenStart before using it.
    if (device < 0 || device >= table.devices.count()) return t;
    const ShaderBindingTableDevice& entry = table.devices[device];
    const uint64_t A = entry.gpuBuffer ? entry.gpuBuffer->getGpuVirtualAddress() : 0;
    if (!A) return t;  // no table: the dispatch reports it
    // All sections share one stride, and the ray-generation records come first in the buffer, so
    // they need no offset.
    const uint64_t R = table.recordStride;
    t.rayGenStart = A;
    // The size of a single record, not of the section: rayDispatchDesc also uses it as the step
    // between ray-generation records.
    t.rayGenSize = R;
    t.missStart = A + table.missOffset;
    t.missSize = table.missBytes;
    t.missStride = R;
    t.hitStart = A + table.hitOffset;
    t.hitSize = table.hitBytes;
    t.hitStride = R;
    t.callableStart = A + table.callableOffset;
    t.callableSize = table.callableBytes;
    t.callableStride = R;
    t.depth = 1;
    return t;
}

namespace {

// Maps, copies and unmaps; false (reported) when the buffer cannot be written.
bool writeUpload(const softgpu::Ref<softgpu::Resource>& buffer, const void* bytes, uint64_t size) {
    void* data = nullptr;
    // An empty range tells the map that the CPU will read nothing.
    softgpu::Range nothingRead{0, 0};
    softgpu::Result hr = buffer ? buffer->map(0, &nothingRead, &data) : softgpu::kErrorPointer;
    // Refuses a block larger than the buffer instead of copying past its end. The map has
    // succeeded by now, so this path has to unmap as well.
    if (softgpu::succeeded(hr) && size > buffer->dataSize()) {
        buffer->unmap(0, &nothingRead);
        hr = softgpu::kErrorInvalidArg;
    }
    // A map that succeeds but yields no pointer is also a failure, reported under the pointer
    // error.
    if (softgpu::failed(hr) || !data) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer, "nebx::fillBuffer", 212);
        return false;
    }
    std::memcpy(data, bytes, size);
    // No range given: the whole buffer counts as written.
    buffer->unmap(0, nullptr);
    return true;
}

// The object list of the main structure for the shader table: one entry per BLAS group.
struct ShaderTableObjects {
    // Owns the entries. The list below holds pointers into this vector, so it must not grow or be
    // copied once the list is filled.
    std::vector<ShaderTableObject> objects;
    ShaderTableObjectList list{-1};
};

// Works in two passes: the first creates an entry per usable group, the second fills them and
// stores their addresses. Adding entries while storing addresses would let the vector move them
// and leave the list with dangling pointers.
void collectObjects(const TLASWrapper* tlas, int32_t deviceCount, ShaderTableObjects& out) {
    // Without a main structure the list stays empty.
    if (!tlas) return;
    for (auto e : tlas->groups) {
        const BLASGroup* g = e.value;
        if (g && g->blas) out.objects.emplace_back();
    }
    size_t k = 0;
    for (auto e : tlas->groups) {
        const BLASGroup* g = e.value;
        // Must be the same test as in the first pass, or k would no longer match the entries made
        // there.
        if (!g || !g->blas) continue;
        ShaderTableObject& o = out.objects[k++];
        // A negative base counts as 0, since the field is unsigned.
        o.hitBase = uint32_t(std::max(g->hitGroupBase, 0));
        o.geometryCount = g->blas->geometryCount();
        for (int32_t d = 0; d < deviceCount; ++d) {
            // A device with no handle for this group gets 0, which keeps the array at one entry
            // per device and its index equal to the device's.
            const uint64_t gpu = d < g->descriptorHandles.count() ? g->descriptorHandles[d].gpu : 0;
            o.firstDescriptors.add(softgpu::GpuDescriptorHandle{gpu});
            o.triangles.add(1);
        }
        out.list.add(&o);
    }
}

}  // namespace

void SceneRayDispatch::initControlData(SceneControlBlock& block) const {
    // Clears the whole block, so fields a caller does not set are uploaded as zero and not as
    // stack contents.
    std::memset(&block, 0, sizeof block);
    const TLASWrapper* tlas = m_scene.tlas();
    // Set only when a main structure exists and its anyUvScale flag is on.
    block.fields.hasNonIDUVWScale = tlas && tlas->anyUvScale ? 1u : 0u;
}

// Rebuilds the records of every device and then the templates that point into them. The order
// matters: the templates take their addresses from the mapped table, so they are made after
// table.map. Nothing happens on a broken scene.
void SceneRayDispatch::mapShaderTables() {
    if (m_scene.brokenState() != 0) return;
    const TsUtils::Table<Device*>& devices = m_scene.devices();
    TsUtils::Table<SceneDeviceData>& deviceData = m_scene.deviceData();
    const int32_t n = devices.count();
    // Made once and reused by later calls.
    if (!m_shaderTable) m_shaderTable = std::make_shared<ShaderBindingTable>();
    ShaderBindingTable& table = *m_shaderTable;
    table.setDeviceCount(uint32_t(n));
    // Copy each device's shader identifiers; a short list leaves them zeroed.
    for (int32_t d = 0; d < n; ++d) {
        ShaderBindingTableDevice& entry = table.devices[d];
        entry.device = devices[d];
        // The identifiers of all devices lie in one list, a block per device: device 2 starts at
        // twice the block length. Only a complete block is copied.
        const int32_t first = d * int32_t(kShaderIdentifierBlockEntries);
        if (first + int32_t(kShaderIdentifierBlockEntries) <= m_shaderIdentifiers.count())
            std::memcpy(entry.identifiers, &m_shaderIdentifiers[first], sizeof entry.identifiers);
        else
            std::memset(entry.identifiers, 0, sizeof entry.identifiers);
    }
    // Map the TLAS objects' records into the table.
    ShaderTableObjects objects;
    collectObjects(m_scene.tlas(), n, objects);
    TsUtils::Table<ShaderTableObjectList*> lists{-1};
    // A single list, that of the main structure.
    lists.add(&objects.list);
    table.map(lists, m_shaderCallableCount);
    // Each device's dispatch template points into the mapped table.
    for (int32_t d = 0; d < n && d < deviceData.count(); ++d)
        deviceData[d].gpu.dispatchTemplate = dispatchTemplateOf(table, d);
    // Records which heap build was current when the objects' descriptor handles went into the
    // table.
    m_shaderTablesHeapBuild = m_scene.resources().heapBuilds;
}

// Records and submits one command list per requested device. rows runs parallel to
// request.devices, so it is indexed by position in the request and not by device number. A missing
// resource marks the scene broken and ends the loop, though devices earlier in the request have
// been submitted by then.
void SceneRayDispatch::dispatchRays(const RayDispatchRequest& request, int32_t mode, bool timestamps,
                                    const uint32_t* rows) {
    // Nothing to do on a broken scene, or in overlay mode with no overlay update.
    if (m_scene.brokenState() != 0) return;
    if (mode == 0 && !m_overlayUpdatePending) return;
    const TsUtils::Table<Device*>& devices = m_scene.devices();
    TsUtils::Table<SceneDeviceData>& deviceData = m_scene.deviceData();
    // 0 or 1; it picks this frame's half of the timestamp queries and of the paired output slots
    // below.
    const int32_t parity = m_scene.frameParity() & 1;
    for (int32_t k = 0; k < request.devices.count(); ++k) {
        const int32_t d = request.devices[k];
        if (d < 0 || d >= devices.count() || d >= deviceData.count()) continue;
        Device& device = *devices[d];
        SceneDeviceData& dd = deviceData[d];
        SceneDeviceResources& r = dd.gpu;
        // Without rows of its own only the first device renders, all of the height.
        const uint32_t deviceRows = rows ? rows[k] : (k == 0 ? request.height : 0);
        // Everything the dispatch binds must exist, else the scene cannot render.
        CommandWrapper* wrapper = device.directWrapper;
        softgpu::CommandList* list = wrapper ? wrapper->list.get() : nullptr;
        // Covers both a missing buffer and a template that was never pointed at one.
        const bool hasTable = m_shaderTable && d < m_shaderTable->devices.count() &&
                              m_shaderTable->devices[d].gpuBuffer && r.dispatchTemplate.rayGenStart != 0;
        softgpu::Ref<softgpu::StateObject> pipeline = d < m_rayPipelines.count()
                                                          ? m_rayPipelines[d].as<softgpu::StateObject>()
                                                          : softgpu::Ref<softgpu::StateObject>();
        softgpu::Ref<softgpu::RootSignature> signature = dd.slots[0].as<softgpu::RootSignature>();
        // Names the first thing missing, in this order, for the message below.
        const char* missing = !list                ? "ray-tracing command list"
                              : !hasTable          ? "shader table"
                              : !pipeline          ? "ray-tracing pipeline"
                              : !signature         ? "global root signature"
                              : !dd.descriptorHeap ? "descriptor heap"
                              : !r.samplerHeap     ? "sampler heap"
                                                   : nullptr;
        if (missing) {
            logError("ERROR: Cannot dispatch rays on device %d: its %s is missing.", int(d), missing);
            m_scene.markBroken();
            return;
        }
        // Start timestamp of this frame's pair.
        softgpu::QueryHeap* queries = timestamps ? r.timestampQueries.get() : nullptr;
        // Even frames use queries 0 and 1, odd frames 2 and 3, so a frame does not overwrite the
        // pair of the one before.
        if (queries) list->endQuery(queries, softgpu::QueryType::Timestamp, uint32_t(2 * parity));
        // Recheck: the scene may have broken meanwhile.
        if (m_scene.brokenState() != 0) return;
        // Bind heaps, pipeline and root signature.
        softgpu::DescriptorHeap* heaps[2] = {dd.descriptorHeap.get(), r.samplerHeap.get()};
        // The heaps must be bound before the root tables that point into them, and the root
        // signature too, because setting another one drops the tables bound so far.
        list->setDescriptorHeaps(2, heaps);
        list->setPipelineState1(pipeline.get());
        list->setComputeRootSignature(signature.get());
        list->setComputeRootDescriptorTable(0, dd.descriptorHeap->getGpuDescriptorHandleForHeapStart());
        list->setComputeRootDescriptorTable(1, r.samplerHeap->getGpuDescriptorHandleForHeapStart());
        // Dispatch the planned pieces, each after a barrier on the device's record buffer where it needs one.
        PlannedRayDispatch plan[2];
        // The thread count is the device's ray capacity, so devices may run path tracing at
        // different widths.
        const int32_t count = planRayDispatches(mode, m_overlayUpdatePending != 0, request.width, deviceRows,
                                                m_scene.renderScale(), device.rayCapacity, plan);
        for (int32_t i = 0; i < count; ++i) {
            if (plan[i].counterBarrier) wrapper->uavBarrier(device.deviceRecordBuffer.resource);
            // An empty piece is skipped after its barrier. A second device without rows of its
            // own, for instance, has height 0 in the debug modes.
            if (plan[i].width == 0 || plan[i].height == 0) continue;
            const softgpu::DispatchRaysDesc desc =
                rayDispatchDesc(r.dispatchTemplate, plan[i].record, plan[i].width, plan[i].height);
            list->dispatchRays(&desc);
        }
        // When timed, let the outputs' writes finish before the end timestamp, then resolve the pair.
        if (timestamps) {
            std::vector<softgpu::ResourceBarrier> barriers;
            auto add = [&](const softgpu::Ref<softgpu::Resource>& resource) {
                // Outputs that do not exist are left out, as a UAV barrier on null would mean
                // every resource.
                if (resource) barriers.push_back(softgpu::ResourceBarrier::makeUav(resource.get()));
            };
            // The slots after the root signature come in 24 pairs, one of each pair per parity:
            // even frames take 1, 3 and so on to 47, odd frames 2 to 48.
            for (int32_t p = 0; p < 24; ++p) add(dd.slots[1 + 2 * p + parity].as<softgpu::Resource>());
            add(r.matteCounter);
            add(r.rtxdiReservoirs);
            for (const softgpu::Ref<softgpu::Resource>& m : r.matteBuffers) add(m);
            if (!barriers.empty()) list->resourceBarrier(uint32_t(barriers.size()), barriers.data());
            if (queries) {
                list->endQuery(queries, softgpu::QueryType::Timestamp, uint32_t(2 * parity + 1));
                // The pair is written at its own place in the read-back buffer. A timestamp is 8
                // bytes, so odd frames start at byte 16.
                if (r.timestampReadback)
                    list->resolveQueryData(queries, softgpu::QueryType::Timestamp, uint32_t(2 * parity), 2,
                                           r.timestampReadback.get(), uint64_t(2 * parity) * 8);
            }
        }
        // Submit.
        wrapper->execute();
    }
}

// Splits the image between the devices by rows, writes each one's part into its control block and
// then traces on all of them. shares is indexed by device number, while deviceShares and rows go
// by position in the request. A device outside shares counts as 1.
void SceneRayDispatch::dispatchPathTracing(const RayDispatchRequest& request, const int32_t* shares,
                                           int32_t shareCount, int32_t mode) {
    if (m_scene.brokenState() != 0) return;
    // The control block for this sample.
    SceneControlBlock block;
    // Zeroes the block first, so it has to come before the fields are set.
    initControlData(block);
    block.fields.aaSampleIdx = request.sampleIndex;
    block.fields.heatMapMult = request.heatMapMultiplier;
    // Deal the rows out between devices by their shares.
    const int32_t n = request.devices.count();
    std::vector<int32_t> deviceShares(size_t(std::max(n, 0)), 1);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t d = request.devices[k];
        const int32_t share = shares && d >= 0 && d < shareCount ? shares[d] : 1;
        // The same lower bound as in dealRows, so the strides written below describe the rows
        // actually dealt.
        deviceShares[size_t(k)] = std::max(share, 1);
    }
    std::vector<uint32_t> rows(size_t(std::max(n, 0)), 0);
    if (n == 1)
        rows[0] = request.height;
    else if (n > 1)
        dealRows(request.height, deviceShares.data(), n, rows.data());
    // The length of one round of dealing. Shares 2 and 1 give 3: the first device has offset 0 and
    // stride 2, rows 0, 1, 3, 4 and so on, the second offset 2 and stride 1, rows 2, 5, 8.
    uint32_t groupSize = 0;
    for (int32_t share : deviceShares) groupSize += uint32_t(share);
    // Each device gets its row stride and offset in its own control block.
    const TsUtils::Table<Device*>& devices = m_scene.devices();
    TsUtils::Table<SceneDeviceData>& deviceData = m_scene.deviceData();
    uint32_t before = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t d = request.devices[k];
        if (d < 0 || d >= devices.count() || d >= deviceData.count()) continue;
        Device& device = *devices[d];
        // One block serves all devices in turn. The fields set before the loop stay, and each one
        // that differs by device is set again on every pass.
        HLSLControlData& c = block.fields;
        c.maxShadowRaysPerWarp = device.shadowRayPitch;
        // The shading-graph manager keeps no per-warp figure of its own yet.
        c.localResultsSizePerWarp = 0;
        // With a single device the three fields stay 0, meaning no split.
        c.rowGroupSize = n > 1 ? groupSize : 0;
        c.rowStrideOffset = n > 1 ? before : 0;
        c.rowStride = n > 1 ? uint32_t(deviceShares[size_t(k)]) : 0;
        c.rowTotalForDevice = rows[size_t(k)];
        before += uint32_t(deviceShares[size_t(k)]);
        // The upload goes to the cpu buffer and is copied to the gpu one through the same wrapper
        // that dispatchRays submits, so the new values are in place before the rays run.
        ConstantBlockBuffers& pair = deviceData[d].gpu.blocks[kControlDataBlock];
        if (!pair.cpu || !pair.gpu) {
            logError("ERROR: The control block of device %d is missing; the scene cannot be rendered.",
                     int(d));
            // Rendering with another frame's row split would be wrong, so a missing pair stops the
            // whole pass before any device traces.
            m_scene.markBroken();
            return;
        }
        // A block that could not be written is not copied: the GPU keeps its last one.
        if (writeUpload(pair.cpu, &block, sizeof block) && device.directWrapper)
            device.directWrapper->copyResource(pair.gpu, pair.cpu);
    }
    // Trace.
    dispatchRays(request, mode, true, rows.data());
}

// Puts another block in place of the frame's on the GPU. It goes through controlDataAux and leaves
// the pair's cpu buffer alone, which is what lets restoreControlData bring the frame's block back.
void SceneRayDispatch::uploadControlData(const SceneControlBlock& block, bool firstDeviceOnly) {
    const TsUtils::Table<Device*>& devices = m_scene.devices();
    TsUtils::Table<SceneDeviceData>& deviceData = m_scene.deviceData();
    // The minimum also covers a scene with no devices, where n is 0.
    const int32_t n = firstDeviceOnly ? std::min(devices.count(), 1) : devices.count();
    for (int32_t d = 0; d < n && d < deviceData.count(); ++d) {
        SceneDeviceResources& r = deviceData[d].gpu;
        const softgpu::Ref<softgpu::Resource>& gpu = r.blocks[kControlDataBlock].gpu;
        if (!r.controlDataAux || !gpu) {
            logError("ERROR: The control block of device %d is missing.", int(d));
            // Unlike in dispatchPathTracing, the scene is not marked broken and the remaining
            // devices still get their block.
            continue;
        }
        if (writeUpload(r.controlDataAux, &block, sizeof block) && devices[d]->directWrapper)
            devices[d]->directWrapper->copyResource(gpu, r.controlDataAux);
    }
}

// Undoes uploadControlData by copying the cpu buffer over the gpu one again; nothing is mapped or
// rewritten. Pass the same firstDeviceOnly as for the upload, or some devices keep the replaced
// block.
void SceneRayDispatch::restoreControlData(bool firstDeviceOnly) {
    const TsUtils::Table<Device*>& devices = m_scene.devices();
    TsUtils::Table<SceneDeviceData>& deviceData = m_scene.deviceData();
    const int32_t n = firstDeviceOnly ? std::min(devices.count(), 1) : devices.count();
    for (int32_t d = 0; d < n && d < deviceData.count(); ++d) {
        ConstantBlockBuffers& pair = deviceData[d].gpu.blocks[kControlDataBlock];
        if (!pair.cpu || !pair.gpu) {
            logError("ERROR: The control block of device %d is missing.", int(d));
            continue;
        }
        // The copy goes through the direct wrapper and is not submitted here.
        if (devices[d]->directWrapper) devices[d]->directWrapper->copyResource(pair.gpu, pair.cpu);
    }
}

}  // namespace nebx
