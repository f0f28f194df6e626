// The compute kernels of the renderer's passes, as the blobs their pipelines are created
// from. Creating a pipeline from a blob registers its kernel first.
#pragma once

#include "platform/softgpu/shader_bytecode.h"

namespace nebx::kernels {

// The mip-map generation kernel: one 64 x 64 tile per group up to level 6 and the last
// group the levels above (single dispatch), or one texel of one level per group.
extern const softgpu::KernelBlob kGenerateMipsCS;

// The light pass (Data/light_pass_cs.cpp): the mesh lights' triangles in world space, one
// group per triangle over the mesh-light root signature; and the light-sampling weights,
// 64 lights or triangles per group.
extern const softgpu::KernelBlob kTriangleLightsCS;
extern const softgpu::KernelBlob kLightSamplingCS;

// The moving-instance pass (Data/moving_instances_cs.cpp): each moving instance's record
// kept as its previous-frame record, 64 instances per group.
extern const softgpu::KernelBlob kMovingInstancesCS;

// The adaptive-sampling pass (Data/adaptive_sampling_cs.cpp): one group per block of
// kAdaptiveBlockSize x kAdaptiveBlockSize pixels marks the block converged once its noise
// estimate is below the noise threshold. No pixel stops before kAdaptiveMinSamples samples:
// fewer give too unsure a variance, and a render of a few samples stays as it was.
extern const softgpu::KernelBlob kAdaptiveSamplingCS;
inline constexpr uint32_t kAdaptiveBlockSize = 8;
inline constexpr uint32_t kAdaptiveMinSamples = 16;
// A block whose own samples all agree may be lit by paths none of them found yet
// (a small light, a narrow gap): it waits this long before it may stop. A flat sky or an
// evenly lit wall stops there; a dark corner holds on past its first empty samples.
inline constexpr uint32_t kAdaptiveFlatMinSamples = 4 * kAdaptiveMinSamples;

}  // namespace nebx::kernels
