// What the scene uses of the material manager: material records with their requirements
// and use counts, the default requirements and the materials-changed byte. It stands for
// the material manager of the materials code, and holds only the members that the scene's
// structures read and write.
#pragma once

#include <cstdint>

#include "platform/softgpu/resource.h"
#include "sdkutils/base/table.h"

namespace nebx {

// Its own (inline) namespace until the scene uses the materials code's manager: the two
// classes share a name, and must not share symbols when both are linked into one program.
inline namespace scene_standin {

inline constexpr int32_t INVALID_MATERIAL = 0x7FFFFFFF;

struct UVChannelRequirement {
    uint8_t byNameIndex = 0;  // names the channel by its name index, else by its channel index
    int32_t index = 0;
    friend bool operator==(const UVChannelRequirement&, const UVChannelRequirement&) = default;
};

struct MaterialRequirements {
    uint32_t flags = 0;
    uint32_t mask = 127;
    int32_t uvChannelCount = 0;  // 0 to 8
    UVChannelRequirement uvChannels[8];

    // target flags |= source flags & 0x7f070000; with mergeMasks target mask |= source
    // mask; the UV-channel lists become their sorted union (at most eight entries).
    static void merge(MaterialRequirements& target, const MaterialRequirements& source, bool mergeMasks);
};

struct MaterialRecord {
    MaterialRequirements requirements;
    int32_t useCount = 0;
};

class MaterialManager {
public:
    MaterialManager() = default;
    ~MaterialManager();
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    // A scene material (0 and above) or a built-in one (given complemented); null for
    // INVALID_MATERIAL and out-of-range ids.
    MaterialRecord* getMaterial(int32_t id);
    // Appends a material; returns its scene index, or the complemented built-in index.
    int32_t addSceneMaterial(const MaterialRequirements& requirements);
    int32_t addBuiltInMaterial(const MaterialRequirements& requirements);
    // The record of scene index id, the list grown to it with records of the default
    // requirements when shorter; null for a negative id. For a manager whose indices are
    // given elsewhere and that mirrors their requirements here.
    MaterialRecord* sceneMaterialAt(int32_t id);
    // Creates the built-in default material when *id is INVALID_MATERIAL (marking the
    // manager changed) and stores its complemented index there.
    void ensureDefaultMaterial(int32_t* id);

    int32_t sceneMaterialCount() const { return sceneMaterials.count(); }

    MaterialRequirements defaultRequirements;
    uint8_t materialsChanged = 0;
    int32_t defaultMaterial = INVALID_MATERIAL;
    // The two colours of the built-in default material, set by the scene.
    float defaultColours[2][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};

private:
    TsUtils::Table<MaterialRecord*> sceneMaterials{100};
    TsUtils::Table<MaterialRecord*> builtInMaterials{100};
};

}  // namespace scene_standin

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
