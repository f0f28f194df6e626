// The GPU light update: every light object of the scene becomes its GPU record (distant
// lights first), the local lights get their light tree, the mesh lights their geometry
// offsets, and every device gets the buffers and the light-sampling texture the light pass
// fills; then the shadow-ray buffers follow the new light counts. The shadow-ray buffers,
// the light pass and the light groups are here too.
#pragma once

#include <cstdint>

namespace nebx {

class ComputeShaderPass;
class GenerateMipsPass;
class LightEx;
class Scene;

// Rebuilds everything the kernels read of the lights; silent leaves out the log lines of
// the light count, the tree build and the time taken.
void updateGpuLights(Scene& scene, bool silent);

// The light-sampling texture of n lights and triangles: w x h texels with that many levels.
struct LightSamplingSize {
    uint32_t width = 1, height = 1, levels = 1;
};
LightSamplingSize lightSamplingTextureSize(int64_t n);

// ---- Shadow-ray buffers
inline constexpr int32_t kMaxShadowRaysPerIntersection = 17;
// The shadow rays one intersection casts: every light (or the distant ones and the tree's
// samples), plus one; at most 17, with clamped set when it had to be limited.
int32_t shadowRaysPerIntersection(bool lightsOn, bool treeOn, int32_t treeSamples, int32_t distantCount,
                                  int32_t totalCount, bool* clamped);
// Sizes every device's shadow-ray buffers for this scene's demand.
void updateShadowRayBuffers(Scene& scene);

// ---- The light pass of one device: fills its triangle lights (and, with buildSampling, its
// light-sampling texture) once after each update. Null passes are skipped.
struct LightPassPipelines {
    ComputeShaderPass* triangles = nullptr;  // over the mesh-light root signature
    ComputeShaderPass* sampling = nullptr;   // over the scene root signature
    GenerateMipsPass* mips = nullptr;
};
void runLightPass(Scene& scene, int32_t device, const LightPassPipelines& pipelines, bool buildSampling);

// ---- Light groups
void gatherLightGroupData(Scene& scene);
void addLightToGroups(Scene& scene, LightEx& light);

}  // namespace nebx
