// What the scene uses of the material manager (SceneMaterialServices: requirements, use
// counts, the default material and the ids of mapping-channel names) and of the other
// managers whose GPU resources the scene's heap shows (SceneResourceServices).
#pragma once

#include <cstdint>

#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"

namespace nebx {

inline constexpr int32_t INVALID_MATERIAL = 0x7FFFFFFF;

struct UVChannelRequirement {
    uint8_t byNameIndex = 0;  // names the channel by its name index, else by its channel index
    int32_t index = 0;
    friend bool operator==(const UVChannelRequirement&, const UVChannelRequirement&) = default;
};

// What instances of a material read: its flags, instance mask and mapping channels.
struct MaterialRequirements {
    uint32_t flags = 0;
    uint32_t mask = 127;
    int32_t uvChannelCount = 0;  // 0 to 8
    UVChannelRequirement uvChannels[8];

    // target flags |= source flags & 0x7f070000; with mergeMasks target mask |= source
    // mask; the UV-channel lists become their sorted union (at most eight entries).
    static void merge(MaterialRequirements& target, const MaterialRequirements& source, bool mergeMasks);
};

// The material manager as the scene reaches it. Material ids: 0 and above a scene
// material, below 0 the complement of a built-in one, INVALID_MATERIAL none. Everything but
// channelNameId runs on the scene's thread.
class SceneMaterialServices {
public:
    virtual ~SceneMaterialServices() = default;

    // What instances of the material read; the default requirements for an id that names
    // no material.
    virtual MaterialRequirements requirementsOf(int32_t id) = 0;
    // Adds delta to the count of instances that use the material; false (nothing counted)
    // for an id that names no material, else before receives the count before.
    virtual bool addUses(int32_t id, int32_t delta, int32_t& before) = 0;
    // The built-in material (grey diffuse) of instances that name none, made on first use;
    // making it sets materialsChanged. INVALID_MATERIAL when there is none to make.
    virtual int32_t defaultMaterial() = 0;
    // The scene's own material (made on first use, freed with the scene's materials) that
    // shades as the default material, for geometry opened without materials; managers that
    // make none give the default material itself.
    virtual int32_t sceneDefaultMaterial(int32_t sceneId) { return defaultMaterial(); }
    // The manager's own record of the material, null for none.
    virtual void* materialRecord(int32_t id) = 0;
    // True when the material reads bitmaps and none of them loaded (each is waited for);
    // false for a material without bitmaps and for an id that names none.
    virtual bool bitmapsAllFailed(int32_t /*id*/) { return false; }
    // The id of a mapping-channel name, shared by meshes and materials so that a named
    // channel finds its mesh channel; -1 for a null or empty name. Safe on any thread.
    virtual int32_t channelNameId(const char* name) = 0;

    // ---- Edits the scene's operations and the live link make; a manager that keeps none of
    // this ignores them.
    // Every material's matte slot to -1; true when a slot was set (the manager then counts
    // as changed).
    virtual bool clearMatteSlots() { return false; }
    // Deletes the scene's materials that came from those assets.
    virtual void deleteAssetMaterials(int32_t /*sceneId*/, const TsUtils::IntHashSet& /*assetIds*/) {}
    // Deletes every material of the scene (its content is cleared); the built-in ones stay.
    virtual void releaseSceneMaterials(int32_t /*sceneId*/) {}
    // A deletion in two stages: the material's data goes first while its slot stays taken,
    // so that nothing converted in the same batch lands in it; the slot is freed afterwards.
    // Ids that name no material are ignored.
    virtual void releaseMaterial(int32_t /*id*/) {}
    virtual void freeMaterialSlot(int32_t /*id*/) {}

    // Set when a use count crosses zero or a material is made; the material upload of the
    // next update clears it.
    uint8_t materialsChanged = 0;
};

// ---- GPU resources of the other managers, as the scene's descriptor writers read them.

// One GPU array of a device: the buffer with its element count and stride (0 for typed).
struct SceneGpuArray {
    softgpu::Ref<softgpu::Resource> resource;
    uint32_t count = 0;
    uint32_t stride = 0;
};

// What the material, shading-graph, texture and light managers hold for one device.
struct SceneDeviceArrays {
    SceneGpuArray materialRecords;  // 60-byte records
    SceneGpuArray materialExtra;    // 4-byte words
    SceneGpuArray brdfRecords;      // 1488-byte records
    SceneGpuArray graphNodes;       // floats
    SceneGpuArray graphLocalResults;
    SceneGpuArray textureInfos;  // 20-byte records
    SceneGpuArray lights;
    SceneGpuArray lightTree;
    SceneGpuArray triangleLights;  // 60-byte records
    SceneGpuArray thirdLights;
    SceneGpuArray movingPrevious;  // moving instances' previous-frame data
    SceneGpuArray movingIds;
    softgpu::Ref<softgpu::Resource> autoExposure;  // 256 floats
};

// One texture slot of the texture manager on one device.
struct SceneTextureView {
    uint32_t flags = 0;     // bit 2: resident
    int32_t dimension = 0;  // below 2: two-dimensional, else three-dimensional
    softgpu::Format format = softgpu::Format::Unknown;
    softgpu::Ref<softgpu::Resource> resource;  // null when the device has none
    int32_t counter = 0;                       // positive: the texture is to be marked published
};
inline constexpr uint32_t kTextureResident = 4;

// The sun and environment figures of the cloud block.
struct CloudInputs {
    int32_t envUseTexture = 0;
    bool hasLiveSun = false;
    int32_t sunTime = 0;
    bool sunHasSky = false;
    float sunDirection[3] = {0, 0, 1};
    int32_t timeOfDay[2] = {0, 0};
    float sunProperty = 0;
    float sceneCloudValue = 0;
    float sceneUnitLength = 1;
    float windAngle = 0;  // radians
    float windMagnitude = 0;
    float offset[2] = {0, 0};
    float phase[2] = {0, 0};
    float start = 0, range = 0, density = 0, variety = 0, cirrusAmount = 0;
    int32_t numContrails = 0, enable = 0, shadowEnable = 0;
};

// The managers the scene's heap reads. Texture calls other than the change count are made
// with the lock held; the change count is an atomic read.
class SceneResourceServices {
public:
    virtual ~SceneResourceServices() = default;
    virtual void lockTextures() = 0;
    virtual void unlockTextures() = 0;
    virtual int32_t highestTextureSlot() = 0;  // -1 before any slot was used
    virtual uint64_t textureChangeCount() = 0;
    virtual uint32_t textureCapacity() = 0;
    virtual bool updateTextureInfos() = 0;
    virtual bool getTexture(int32_t slot, int32_t device, SceneTextureView& out) = 0;
    virtual void markTexturePublished(int32_t slot) = 0;
    virtual uint64_t shadingGraphCount() = 0;
    virtual uint64_t materialChangeCount() = 0;
    virtual void getDeviceArrays(int32_t device, SceneDeviceArrays& out) = 0;
    virtual void getCloudInputs(CloudInputs& out) = 0;
};

}  // namespace nebx
