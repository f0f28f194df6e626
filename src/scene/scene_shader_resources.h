// The scene's shader-visible resources (per_frame_buffers.cpp, fixed_descriptors.cpp,
// scene_descriptor_heap.cpp): the sampler heaps, the per-frame buffers, the fixed
// descriptors and the descriptor heap of every device, with the scene-wide values they are
// sized by and the counts the heap was last filled for. The scene owns one; the devices'
// records it fills are the scene's (SceneDeviceData).
#pragma once

#include <cstdint>

#include "platform/softgpu/resource.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene_part.h"
#include "src/scene/scene_resources.h"

namespace nebx {

class Scene;
namespace testing {
struct SceneInternals;
}

class SceneShaderResources : private ScenePart {
public:
    // The scene's devices, per-device records, top-level structure, camera and GPU lights.
    using ScenePart::ScenePart;

    bool createSamplerHeaps();
    bool createPerFrameBuffers(const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& outputs,
                               const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& mattes,
                               const PerFrameBufferOptions& options);
    int64_t estimatePerFrameBufferMemory(int32_t width, int32_t height, const PerFrameBufferOptions& options,
                                         int64_t* lightCacheShare);
    bool writeFixedDescriptors();
    void fillCloudParameters(uint8_t* optionsBlock);
    bool createAndFillDescriptorHeap();
    void updateDescriptorHeap();
    bool isDescriptorHeapStale();
    // The texture feedback round. A clear puts "not needed" into every slot of the device's
    // s_texMinMipNeeded before the image's first sample, the look-ups lower the slots they
    // read, a copy takes the buffer to its read-back after that sample, and a later frame
    // hands the read-backs of all devices to the texture manager's table of this scene,
    // which the next residency pass follows. Clear and copy record on the device's direct
    // list; a copy of a buffer that was never cleared is not made.
    void clearTextureFeedback(int32_t device);
    void copyTextureFeedback(int32_t device);
    // False when no device had a copy to hand.
    bool handTextureFeedback();

    SceneResourceState& state() { return m_state; }
    const SceneResourceState& state() const { return m_state; }
    // The texture change count, shading-graph count and material change count that the
    // descriptor heap last saw.
    const uint64_t* heapCounts() const { return m_heapCounts; }
    // The scene's content went: the next frame fills the heap afresh.
    void resetHeapCounts() { m_heapCounts[0] = m_heapCounts[1] = m_heapCounts[2] = 0; }

private:
    friend struct testing::SceneInternals;
    SceneResourceState m_state;
    uint64_t m_heapCounts[3] = {0, 0, 0};
};

}  // namespace nebx
