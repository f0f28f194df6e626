// The moving-instance pass: before the frame's instance records change, each moving
// instance's record is kept as its previous-frame record, which the motion outputs measure
// against. Thread i copies the record of instance ids[i] (t20) from the records (t18) into
// element i of the previous records (u19).
#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "Data/records/instance.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

constexpr uint32_t kGroupSize = 64;

void movingInstances(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const softgpu::StructuredBuffer<HLSLInstanceData> records =
        b.structured<HLSLInstanceData>(kRegInstances.index);
    const softgpu::StructuredBuffer<uint32_t> ids = b.structured<uint32_t>(kRegMovingIds.index);
    const softgpu::RWStructuredBuffer<HLSLInstanceData> previous =
        b.rwStructured<HLSLInstanceData>(kRegMovingPrevious.index);
    if (!records.valid() || !ids.valid() || !previous.valid()) return;
    for (uint32_t t = 0; t < kGroupSize; ++t) {
        const uint32_t i = g.groupId.x * kGroupSize + t;
        if (i >= ids.size() || i >= previous.size()) break;
        const uint32_t id = ids[i];
        if (id < records.size()) previous.store(i, records[id]);
    }
}

void registerMovingInstances() {
    softgpu::registerComputeKernel("CSMain_MovingInstances", movingInstances, kGroupSize, 1, 1);
}

}  // namespace

const softgpu::KernelBlob kMovingInstancesCS =
    softgpu::computeKernelBlob("CSMain_MovingInstances", kGroupSize, 1, 1, registerMovingInstances);

}  // namespace nebx::kernels
