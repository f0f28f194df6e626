// The process-wide shader registry: C++ kernels under their export names, with their
// kind and, for compute, their thread-group size. Pipeline states and state objects
// resolve names here once, at creation; nothing is looked up while work runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/shader_bytecode.h"

namespace softgpu {

struct ComputeGroup;
class RayContext;
struct LaunchTile;

enum class AnyHitResult : uint32_t { Accept = 0, Ignore = 1, AcceptAndEndSearch = 2 };

// Compute kernels run per thread group and loop over the group's threads themselves.
using ComputeKernel = void (*)(const ComputeGroup& group);
// Ray-generation kernels run per tile of launch indices (see registerRayGeneration).
using RayGenerationKernel = void (*)(RayContext& context, const LaunchTile& tile);
using MissKernel = void (*)(RayContext& context, void* payload);
using ClosestHitKernel = void (*)(RayContext& context, void* payload, const void* attributes);
using AnyHitKernel = AnyHitResult (*)(RayContext& context, void* payload, const void* attributes);
using IntersectionKernel = void (*)(RayContext& context);
using CallableKernel = void (*)(RayContext& context, void* parameters);

using AnyKernel = void (*)();
// Starts loading what a closest-hit kernel will read of its hit, for rays traced together
// (RayContext::traceRays): once a hit, while other rays are traced where there are any, so
// that its loads arrive before the kernel reads them. The hit's own record and triangle
// indices were asked for a trace earlier. It runs with the hit and its record in the
// context and must change nothing that the kernels read.
using HitPrefetchKernel = void (*)(RayContext& context);
// A prefetch in two stages, a trace apart: the first should read nothing that may be far
// (it starts loading what the hit and its record name, a worker's entry for the record say),
// and the second, where there is one, reads what the first asked for and starts loading what
// that names. One stage reading a far line waits for it there.
struct HitPrefetch {
    HitPrefetchKernel first = nullptr;
    HitPrefetchKernel second = nullptr;
};

// The kernels behind one export of a ray-tracing state object: a shader's function and
// kind, or a hit group's members. Exports start with them, so that a dispatch that has
// resolved a shader record can point at them directly.
struct ExportKernels {
    bool hitGroup = false;
    ShaderKind kind = ShaderKind::RayGeneration;  // shaders
    AnyKernel function = nullptr;
    ClosestHitKernel closestHit = nullptr;  // hit groups
    AnyHitKernel anyHit = nullptr;
    IntersectionKernel intersection = nullptr;
    HitPrefetch prefetchHit;  // see registerHitPrefetch
};

struct ShaderEntry {
    std::string name;
    ShaderKind kind;
    AnyKernel function;
    uint3 threadGroupSize;  // compute only
    uint32_t index;         // stable position in the registry
};

// Registers a kernel. Registering the same name again with the same kernel is accepted;
// another kernel under a taken name is refused (false).
bool registerShader(const char* name, ShaderKind kind, AnyKernel function, uint3 threadGroupSize = {1, 1, 1});
// Removes a name (tests); state objects and pipelines made before keep their kernels.
bool unregisterShader(const char* name);

// Pairs a closest-hit kernel with its prefetch (its stages: see HitPrefetch); hit groups
// made later take it along.
void registerHitPrefetch(ClosestHitKernel kernel, HitPrefetchKernel first,
                         HitPrefetchKernel second = nullptr);
HitPrefetch hitPrefetchOf(ClosestHitKernel kernel);

// Names without a kernel of their own that start with `prefix` resolve to the kernel
// registered as `target` (the shared evaluator of a family of node types, say).
void addShaderFallback(const char* prefix, const char* target);
void removeShaderFallback(const char* prefix);

// The entry of a name, after fallbacks; null when there is none. Entries live as long as
// the process.
const ShaderEntry* findShader(const char* name);
// Wide names resolve like their ASCII narrowing; other characters never resolve.
const ShaderEntry* findShader(const wchar_t* name);

// The kernels of passes that have no body yet, a compute and a ray-generation one. A
// dispatch of either is checked and bound like any other and reported to the work observer,
// but runs no thread group or launch: each would do nothing, and sharing thousands of them
// out to the workers cost a frame's other threads a tenth of a millisecond of waiting.
void emptyComputeKernel(const ComputeGroup& group);
void emptyRayGenerationKernel(RayContext& context, const LaunchTile& tile);

inline bool registerComputeKernel(const char* name, ComputeKernel kernel, uint32_t x, uint32_t y,
                                  uint32_t z) {
    return registerShader(name, ShaderKind::Compute, reinterpret_cast<AnyKernel>(kernel), {x, y, z});
}
inline bool registerMissShader(const char* name, MissKernel kernel) {
    return registerShader(name, ShaderKind::Miss, reinterpret_cast<AnyKernel>(kernel));
}
inline bool registerClosestHitShader(const char* name, ClosestHitKernel kernel) {
    return registerShader(name, ShaderKind::ClosestHit, reinterpret_cast<AnyKernel>(kernel));
}
inline bool registerAnyHitShader(const char* name, AnyHitKernel kernel) {
    return registerShader(name, ShaderKind::AnyHit, reinterpret_cast<AnyKernel>(kernel));
}
inline bool registerIntersectionShader(const char* name, IntersectionKernel kernel) {
    return registerShader(name, ShaderKind::Intersection, reinterpret_cast<AnyKernel>(kernel));
}
inline bool registerCallableShader(const char* name, CallableKernel kernel) {
    return registerShader(name, ShaderKind::Callable, reinterpret_cast<AnyKernel>(kernel));
}
inline bool registerRayGenerationTiles(const char* name, RayGenerationKernel kernel) {
    return registerShader(name, ShaderKind::RayGeneration, reinterpret_cast<AnyKernel>(kernel));
}

}  // namespace softgpu
