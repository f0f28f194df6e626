// The GPU light record of one light: its kind and switches as flag bits, its radiance in the
// renderer's units, its frame and the parameters of its type (Data/records/lights.h); and
// the light's instance in the top-level structure kept in line with it (ray mask, transform
// and the light word).
#pragma once

#include <cstdint>

#include "Data/records/lights.h"
#include "sdkutils/base/table.h"

namespace nebx {

class LightEx;
class Scene;

// One run of a mesh light's geometries as the record build lists them: the geometry's first
// triangle, its slot among the light-mesh geometries and the mesh's geometry count (0 for
// a mesh that is not registered as a light mesh).
struct MeshLightOffsetEntry {
    int32_t firstTriangle = -1;
    int32_t geometrySlot = -1;
    int32_t geometryCount = 0;
};

// What the record build appends to.
struct GpuLightTables {
    TsUtils::Table<HLSLLightData> records{-1};
    TsUtils::Table<HLSLLightData> gizmos{-1};
    TsUtils::Table<MeshLightOffsetEntry> meshOffsets{-1};
};

// What the build reads of the scene besides the light.
struct GpuLightContext {
    float globalColour[3] = {1, 1, 1};  // the global light level per channel
    bool lightsOn = true;
    float photometricScale = 0.001f;
    float metersScale = 0.01f;  // metres per scene unit
};

// The record of a cleared light: flags 0, weights 1, no tree leaf, white, identity frame,
// no textures.
HLSLLightData clearedLightRecord();

// Appends the light's record to the tables (or, when it renders none, its gizmo record) and
// returns its object-tree index; a deleted light is skipped (-1). force gives a record to a
// light that is off or colourless.
int32_t buildGpuLightRecord(Scene& scene, LightEx& light, GpuLightTables& tables,
                            const GpuLightContext& context, bool force);

// Types 2, 5 without decay, 9 and 10 light from infinitely far and come first in the table.
bool isDistantLight(const LightEx& light);

// The unit factor k that turns the light's "intensity" in its "quantity" into radiance, for
// a colour mean m and the emitter measure (area or solid angle times pi) of the record.
float lightUnitFactor(int32_t quantity, int32_t type, float colourMean, float emitterMeasure,
                      const GpuLightContext& context);

}  // namespace nebx
