// Mip-map generation: one compute pipeline per device (GenerateMipsPass) and, per user,
// an instance with its own descriptor heap and counter that records the generation of
// one texture at a time. A power-of-two texture up to 4096 gets its whole chain (up to
// 12 levels) from one dispatch of 64 x 64 tiles; other textures one dispatch per level.
#pragma once

#include <cstdint>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"

namespace nebx {

class CommandWrapper;
class Device;
struct TextureRecord;

inline constexpr uint32_t kGenerateMipsDescriptors = 15;
inline constexpr uint32_t kMaxGeneratedLevels = 12;

class GenerateMipsPass {
public:
    void init(Device* device);

    Device* device = nullptr;
    softgpu::Ref<softgpu::RootSignature> rootSignature;
    softgpu::Ref<softgpu::PipelineState> pipelineState;
};

class GenerateMipsPassInstance {
public:
    // Creates the heap and the zeroed counter; raises a ResultError (E_POINTER) without a
    // device, direct wrapper or command list.
    explicit GenerateMipsPassInstance(GenerateMipsPass* pass);
    GenerateMipsPassInstance(const GenerateMipsPassInstance&) = delete;
    GenerateMipsPassInstance& operator=(const GenerateMipsPassInstance&) = delete;

    // Records the chain of `source` (levels 1 up) into its own levels, or, with a
    // destination, into the destination's levels 0 up; executes without waiting. Raises a
    // ResultError (E_POINTER) without a wrapper, list or queue.
    void generate(CommandWrapper* wrapper, const TextureRecord& source,
                  softgpu::Ref<softgpu::Resource> destination, int32_t mode, float p);

    uint32_t batchLimit = 1;
    uint32_t batchesRecorded = 0;
    uint32_t firstFreeSlot = 0;
    GenerateMipsPass* pass;
    Device* device;
    softgpu::Ref<softgpu::DescriptorHeap> heap;
    softgpu::Ref<softgpu::Resource> counter;
};

// The list as one that records immediate buffer writes (null when it cannot); a null
// list raises a ResultError.
softgpu::Ref<softgpu::CommandList> queryGraphicsCommandList4(const softgpu::Ref<softgpu::CommandList>& list);

}  // namespace nebx
