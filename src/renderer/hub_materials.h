// The hub's material manager behind an opaque record: the hub creates, holds, frees and
// drives it through these calls without the manager's header. Code that uses the manager
// itself includes src/renderer/hub_material_manager.h.
#pragma once

#include <cstdint>

#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class Device;
class PathResolver;
class RendererOptions;
struct SceneFogTextures;
class ShadingGraphManager;
class StringTable;
class TextureRequests;
struct AnimationContext;
struct HubMaterials;

HubMaterials* newHubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names,
                              TextureRequests* textures, ShadingGraphManager* graphs);
void deleteHubMaterials(HubMaterials* materials);

// What a conversion knows of the file it loads from (the manager's load context without
// the manager's own types).
class LiveLinkSession;

struct HubMaterialSource {
    int32_t version = 0;
    int32_t sceneId = -1;
    int32_t sourceId = -1;
    float framesPerSecond = 24.0f;
    bool useSceneNames = true;
    int32_t defaultUVChannel = 0;
    const PathResolver* pathResolver = nullptr;  // where the file's texture paths are found
    LiveLinkSession* liveLink = nullptr;         // the live link recording what is converted
};

// The material index of the plugin (0x7FFFFFFF for none), converting it on first use.
int32_t loadHubMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* plugin, const HubMaterialSource& source,
                        const AnimationContext* animation);
// The built-in (BRDF slot) index of a "LightMesh" plugin's emissive material, not
// complemented; 0x7FFFFFFF for none.
int32_t loadHubLightMeshMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* lightMesh,
                                 const HubMaterialSource& source, const AnimationContext* animation);
// The material (a complemented BRDF index) that shows the texture connected to the
// plugin's parameter; 0x7FFFFFFF for none.
int32_t loadHubLightTextureMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* plugin, const char* name,
                                    const HubMaterialSource& source, const AnimationContext* animation);
// The fog of the environment settings plugin into the options, its texture inputs as graphs
// of the manager's graph manager into the slots (see loadEnvironmentFog).
void loadHubEnvironmentFog(HubMaterials& materials, TsUtils::ZelkPlugin* settings, float metersScale,
                           bool force, RendererOptions& options, SceneFogTextures& slots,
                           const HubMaterialSource& source, const AnimationContext* animation);
// The material follows an image sequence from frame to frame.
bool isHubAnimatedMaterial(const HubMaterials& materials, int32_t material);
// Moves the materials' image sequences to the time, each at the frame of the source it came
// from; true when a material changed (see MaterialManager::updateAnimatedTextures).
bool updateHubAnimatedTextures(HubMaterials& materials, double time,
                               const TsUtils::Table<HubMaterialSource>& sources);
// The slot count of the material list (indices 0 to count - 1 may be in use).
int32_t hubMaterialSlotCount(const HubMaterials& materials);
// True when records or the usage changed since the last upload.
bool hubMaterialsDirty(const HubMaterials& materials);
// Marks the records changed (as a material edit does): the next update uploads them.
void markHubMaterialsChanged(HubMaterials& materials);
// Uploads the records to every device (see MaterialManager::uploadMaterials).
bool uploadHubMaterials(HubMaterials& materials, TsUtils::IntHashSet* changed);
// Counts the uploads: the device buffers may have been replaced at each.
uint64_t hubMaterialUploadCount(const HubMaterials& materials);
// The material and BRDF slots in use.
int32_t hubLiveMaterialCount(const HubMaterials& materials);
// Drops the materials of a scene.
void removeHubSceneMaterials(HubMaterials& materials, int32_t sceneId);

// The GPU buffers of the last upload on one device, with their element counts.
struct HubMaterialArrays {
    softgpu::Ref<softgpu::Resource> records, extra, brdfs;
    uint32_t recordCount = 0, extraCount = 0, brdfCount = 0;
};
// False when the device has no buffers record.
bool hubMaterialArrays(const HubMaterials& materials, int32_t device, HubMaterialArrays& out);

}  // namespace nebx
