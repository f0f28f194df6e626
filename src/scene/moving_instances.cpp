/*
 * Holds, for each device, a buffer of previous-frame instance records and a map from moving index
 * to instance id. update() makes both anew when the registry grew or the number of devices
 * changed, uploads the ids and then calls the dispatch; deviceArrays() hands the pair out.
 * capacity is the element count the buffers were made for, so it lags behind count() after a
 * registration until the next update().
 */
#include "src/scene/moving_instances.h"

#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/material_services.h"

namespace nebx {

using softgpu::ResourceFlags;
using softgpu::ResourceStates;

void MovingInstances::reset() {
    m_indices.clear();
    m_ids.clear();
    perDevice.clear();
    changed = false;
    capacity = 0;
    groupCount = 0;
}

bool MovingInstances::update(const TsUtils::Table<Device*>& devices, Dispatch dispatch, void* user) {
    const int32_t n = count();
    if (n == 0) return true;
    if (changed || perDevice.count() != devices.count()) {
        perDevice.setCount(devices.count());
        for (int32_t d = 0; d < devices.count(); ++d) {
            Device& device = *devices[d];
            PerDevice& p = perDevice[d];
            p.previous =
                createBuffer(device, uint64_t(n) * kRecordBytes, ResourceFlags::AllowUnorderedAccess,
                             ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default));
            p.ids = createBuffer(device, uint64_t(n) * 4, ResourceFlags::None, ResourceStates::CopyDest,
                                 heapOf(device, softgpu::HeapType::Default));
            // A new id buffer starts as a copy destination, so its first upload must skip the
            // transition from generic read.
            p.idsReadable = false;
            if (!p.previous || !p.ids) {
                logError("ERROR: The moving-instance buffers for %d instances could not be created.", n);
                // One failure drops the buffers of all devices. perDevice is then empty, so the
                // next update() tries again.
                perDevice.clear();
                capacity = 0;
                return false;
            }
            setResourceName(p.previous, "Moving instances prev frame");
            setResourceName(p.ids, "Moving instances IDs");
        }
        capacity = n;
    }
    changed = false;
    // The id map goes through an upload buffer that lives until the copy has run.
    for (int32_t d = 0; d < devices.count(); ++d) {
        Device& device = *devices[d];
        PerDevice& p = perDevice[d];
        softgpu::Ref<softgpu::Resource> upload =
            createBuffer(device, uint64_t(n) * 4, ResourceFlags::None, ResourceStates::GenericRead,
                         heapOf(device, softgpu::HeapType::Upload));
        if (!upload) return false;
        fillBuffer(upload, &m_ids[0], uint64_t(n) * 4);
        CommandWrapper& commands = *device.directWrapper;
        if (p.idsReadable) commands.transition(p.ids, ResourceStates::GenericRead, ResourceStates::CopyDest);
        commands.list->copyBufferRegion(p.ids.get(), 0, upload.get(), 0, uint64_t(n) * 4);
        commands.transition(p.ids, ResourceStates::CopyDest, ResourceStates::GenericRead);
        p.idsReadable = true;
        commands.keepAliveObject(upload, uint64_t(n) * 4);
    }
    // One group for each 64 instances, rounded up: 64 instances give 1 group, 65 give 2.
    groupCount = (n + 63) / 64;
    if (dispatch)
        for (int32_t d = 0; d < devices.count(); ++d) dispatch(user, d, uint32_t(groupCount));
    return true;
}

void MovingInstances::deviceArrays(int32_t device, SceneGpuArray& previous, SceneGpuArray& ids) const {
    // Without buffers both arguments stay as the caller passed them.
    if (device < 0 || device >= perDevice.count() || !perDevice[device].previous) return;
    previous.resource = perDevice[device].previous;
    // The size is capacity, not count(): ids registered since the last update() have no element in
    // these buffers yet.
    previous.count = uint32_t(capacity);
    previous.stride = kRecordBytes;
    ids.resource = perDevice[device].ids;
    ids.count = uint32_t(capacity);
    ids.stride = 4;
}

}  // namespace nebx
