// The registry of instances that moved: each id gets a stable index on its first move,
// kept until the registry is reset (when the top-level structure is cleared). Per device
// it keeps the previous frame's instance records of those instances and the map from
// index to instance id, which the ray shaders read for motion vectors.
#pragma once

#include <cstdint>

#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace nebx {

class Device;
struct SceneGpuArray;

class MovingInstances {
public:
    // Bytes of one previous-frame record (the shaders' instance record).
    static constexpr uint32_t kRecordBytes = 204;

    // The index of the instance, registering it on first use (which marks the set grown).
    int32_t getMovingIndex(int32_t instanceId) {
        uint32_t slot = m_indices.find(uint32_t(instanceId));
        if (slot != m_indices.capacity()) return m_indices.valueAt(slot);
        int32_t index = m_ids.add(instanceId);
        m_indices.insert(uint32_t(instanceId), index);
        changed = true;
        return index;
    }
    int32_t indexFor(int32_t instanceId) { return getMovingIndex(instanceId); }
    // Forgets every id and drops the buffers; the next id registered gets index 0 again.
    void reset();
    int32_t count() const { return m_ids.count(); }
    int32_t instanceAt(int32_t index) const { return m_ids[index]; }

    // Once per frame: (re)makes the buffers when the set grew, uploads the id map and runs
    // the copy pass of every device through `dispatch` (may be null). False when a buffer
    // could not be made.
    using Dispatch = void (*)(void* user, int32_t device, uint32_t groups);
    bool update(const TsUtils::Table<Device*>& devices, Dispatch dispatch, void* user);
    // The two arrays of a device as the scene's descriptors show them (empty when none).
    void deviceArrays(int32_t device, SceneGpuArray& previous, SceneGpuArray& ids) const;

    struct PerDevice {
        softgpu::Ref<softgpu::Resource> previous;  // "Moving instances prev frame"
        softgpu::Ref<softgpu::Resource> ids;       // "Moving instances IDs"
        bool idsReadable = false;                  // in the generic-read state
    };
    bool changed = false;
    int32_t capacity = 0;
    int32_t groupCount = 0;
    TsUtils::Table<PerDevice> perDevice{-1};

private:
    TsUtils::IntHashMap<int32_t> m_indices{10, 0.8f, 0.25f};
    TsUtils::Table<int32_t> m_ids{-1};
};

}  // namespace nebx
