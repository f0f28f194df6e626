// The scene's model of its top-level structure: which bottom-level structures exist and
// how they are grouped, which instances of them exist with which transform, material,
// masks and attributes, and which instances changed since the last frame. Everything
// runs on the thread that owns the scene; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "Data/records/instance.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"
#include "src/gpu/slot_allocator.h"
#include "src/scene/blas_compaction.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/subdivision_pipeline_cache.h"
#include "src/scene_types/transform.h"

namespace softgpu {
class DescriptorHeap;
}
namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class Device;
struct HLSLInstanceData;
struct SubdivisionPipeline;
class MovingInstances;
class SceneMaterialServices;

// ---- The instance material word -------------------------------------------------------
// The low bits are the kernels' shader link (Data/records/instance.h); the rest stay on the CPU.
inline constexpr uint32_t kMaterialIndexMask = kShaderLinkIndexMask;
inline constexpr uint32_t kMaterialNone = kShaderLinkNone;
inline constexpr uint32_t kMaterialBuiltIn = kShaderLinkBuiltIn;
inline constexpr uint32_t kMaterialScene = 1u << 26;
inline constexpr uint32_t kMaterialLocked = 1u << 27;
inline constexpr uint32_t kMaterialSingleSided = 1u << 28;
inline constexpr uint32_t kMaterialForceNonOpaque = 1u << 29;

// The material id a word names: a scene index, a complemented built-in index, or
// INVALID_MATERIAL.
int32_t resolvedMaterialIndex(uint32_t word);
inline uint32_t sceneMaterialWord(int32_t index) {
    return kMaterialScene | (uint32_t(index) & kMaterialIndexMask);
}
// From a built-in material id (the complement of its index).
inline uint32_t builtInMaterialWord(int32_t id) {
    return kMaterialBuiltIn | (uint32_t(~id) & kMaterialIndexMask);
}

// ---- Change bits of the pending map ---------------------------------------------------
enum InstanceChange : uint32_t {
    kChangeTransform = 1,
    kChangeMaterialWord = 2,
    kChangeMask = 4,
    kChangeRayTracingFlags = 8,
    kChangeInstanceData = 16,
};

// Instance flags of the GPU's instance descriptions.
inline constexpr uint32_t kInstanceCullDisable = 1;
inline constexpr uint32_t kInstanceForceOpaque = 4;
inline constexpr uint32_t kInstanceForceNonOpaque = 8;

// Per-instance user information; each member counts only when its flag bit is set.
struct InstanceUserInfo {
    enum : uint32_t {
        kObjectId = 0x1,
        kHandle = 0x2,
        kNameId = 0x4,
        kSceneNameId = 0x8,
        kInstanceValue = 0x10,
        kColour = 0x20,
        kSecondColour = 0x40,
        kUvwScale = 0x80,
        kUvScale0 = 0x100,
        kThumbnailTarget = 0x200,
        kSecondInstanceValue = 0x400,
    };
    uint32_t flags = 0;
    int32_t objectId = 0, handle = 0, nameId = 0, sceneNameId = 0, instanceValue = 0, secondInstanceValue = 0;
    float colour[3] = {0, 0, 0};
    float secondColour[2] = {0, 0};
    float uvScale0[2] = {1, 1};
    float uvwScale[2] = {1, 1};
    int32_t thumbnailTarget = 0;
};

struct TLASInstance {
    Transform transform;  // object to world
    uint32_t materialWord = 0;
    int32_t objectId = 0;
    int32_t handle = 0;
    int32_t nameId = 0;
    int32_t sceneNameId = 0;
    int32_t instanceValue = 0;
    int32_t secondInstanceValue = -1;  // also the object's matte slot
    float colour[3] = {0, 0, 0};
    float secondColour[2] = {0, 0};
    int32_t thumbnailTarget = 0;
    bool uvScaled = false;
    float combinedUvScale[2] = {1, 1};
    float uvwScale[2] = {1, 1};
    uint32_t instanceMask = 127;
    uint32_t materialMask = 127;
    uint32_t rayTracingFlags = 0;
    int32_t firstDesc = -1;
    int32_t descCount = 0;
    int32_t movingIndex = -1;

    // Derives the material mask and ray-tracing flags from the word and its material;
    // returns kChangeMask and/or kChangeRayTracingFlags for what changed.
    uint32_t updateMaterialState(SceneMaterialServices* materials);
    // The shaders' record of this instance.
    void toHLSLInstanceData(HLSLInstanceData& out) const;
};

struct DescriptorHandlePair {
    uint64_t gpu = 0;
    uint64_t cpu = 0;
};

// One BLAS with its instances and the materials they use.
class BLASGroup {
public:
    BLASGroup() = default;
    BLASGroup(const BLASGroup&) = delete;
    BLASGroup& operator=(const BLASGroup&) = delete;

    // The box of the BLAS and its children, cached until resetBLAS drops it.
    const BLASBounds& getBounds();

    TsUtils::IntHashMap<TLASInstance> instances{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<int32_t> materialUses{10, 0.8f, 0.25f};
    BLASWrapper* blas = nullptr;  // owned
    TsUtils::Table<BLASGroup*> children{-1};
    bool boundsValid = false;
    BLASBounds bounds;
    BLASGroup* parent = nullptr;
    int32_t hitGroupBase = 0;
    TsUtils::Table<DescriptorHandlePair> descriptorHandles{100};
    int32_t firstDesc = -1;
    int32_t topInstanceCount = 0;
    int32_t usableBlasCount = 0;
};

struct DeviceTLASBuffers {
    ResourceRef tlas;
    ResourceRef scratch;
    ResourceRef instanceDescs;
    ResourceRef instanceDataCPU;
    ResourceRef instanceDataGPU;
    void release() {
        instanceDataGPU.reset();
        instanceDataCPU.reset();
        instanceDescs.reset();
        scratch.reset();
        tlas.reset();
    }
};

struct TLASStatistics {
    int32_t blasCount = 0;
    // Of those, the ones an instance places: the scene's meshes (the unit light shapes a scene
    // without such lights never places are not among them).
    int32_t placedBlasCount = 0;
    int32_t descCount = 0;
    uint64_t uniqueVertices = 0, uniqueTriangles = 0, instancedVertices = 0, instancedTriangles = 0;
};

class TLASWrapper {
public:
    TLASWrapper(const TsUtils::Table<Device*>& devices, const TsUtils::CharString& name,
                SceneMaterialServices* materials, MovingInstances* movingInstances);
    ~TLASWrapper();
    TLASWrapper(const TLASWrapper&) = delete;
    TLASWrapper& operator=(const TLASWrapper&) = delete;

    // The vertices and triangles of the meshes the top-level groups lay out, each placed mesh
    // once and once per instance. A build lays out only what every device has built (builtOnly); a load
    // that has just ended counts every mesh it made, built or not.
    TLASStatistics meshFigures(bool builtOnly) const;

    // ---- BLASes
    BLASWrapper* addBLAS(const TsUtils::CharString& name, BLASWrapper* parent);
    BLASWrapper* getBLAS(uint32_t id) const;
    int32_t getBLASInstanceCount(const BLASWrapper* blas) const;
    void removeBLAS(BLASWrapper* blas);
    void resetBLAS(BLASWrapper* blas);
    BLASBounds getBLASBounds(const BLASWrapper* blas) const;
    void registerLightBLAS(BLASWrapper* blas, uint8_t lightKind);
    void updateLightGeometryOffsets();
    uint32_t getLightGeometryCount() const;
    // The first light-geometry index of a registered light BLAS, -1 when none.
    int32_t lightGeometryOffset(const BLASWrapper* blas) const;
    void clear();

    // ---- Instances
    int32_t addInstance(BLASWrapper* blas, const Transform* transform, uint32_t materialWord,
                        const InstanceUserInfo* info);
    int32_t duplicateInstance(int32_t id);
    BLASWrapper* removeInstance(int32_t id);
    TLASInstance* findInstance(int32_t id, BLASGroup** group = nullptr) const;
    BLASWrapper* getInstanceBLAS(int32_t id) const;
    BLASBounds getInstanceBLASBounds(int32_t id) const;
    uint32_t setInstanceTransform(TLASInstance* record, int32_t id, const Transform& transform);
    uint32_t setInstanceFlags(TLASInstance* record, uint32_t materialWord, BLASGroup* group);
    uint32_t setInstanceMaterial(int32_t id, uint32_t materialWord);
    void setThumbnailTargetsMaterial(uint32_t materialWord);
    void getThumbnailTargets(TsUtils::Table<int32_t>& out) const;
    uint32_t updateInstanceMask(int32_t id, uint32_t bits, int mode);
    BLASWrapper* updateInstance(int32_t id, BLASWrapper* blas, const Transform& transform,
                                uint32_t materialWord, bool keepProperties);
    void markInstanceDirty(int32_t id, uint32_t bits);

    // ---- Materials
    void addMaterialUse(BLASGroup* group, uint32_t materialWord);
    void removeMaterialUse(BLASGroup* group, uint32_t materialWord);
    void onMaterialsChanged(const TsUtils::IntHashSet& changed);
    // Lays the geometry of the changed groups out again where their materials' requirements
    // changed; relaid tells whether any was. False when a structure's buffers could not be
    // made (logged).
    bool updateMaterialRequirements(bool& relaid);

    // ---- GPU side
    // A full build recorded on every device (one task per device with a thread manager
    // and several devices); false when a device's buffers could not be made or filled.
    bool scheduleBuildTLAS(TsUtils::ThreadManager* threads);
    // Applies the pending changes to the descriptions and instance records of the last
    // build; true when the last device rebuilt its structure or got new records.
    bool scheduleUpdateTLASAndInstanceData();
    // Once the devices ran the last full build: false when a device could not complete it (its
    // memory for structures ran out) and holds no structure a ray may meet.
    bool builtOnEveryDevice() const;
    // Replaces every BLAS built for compaction by its compacted copy where it is smaller
    // and fits; false when a size query or a copy failed.
    bool compactBLASes();
    bool compactBLASesInternal(const TsUtils::Table<BLASWrapper*>& blases) {
        return compaction.compact(blases);
    }
    // The light-geometry arrays and every BLAS's geometry blocks into the device's scene
    // heap from descriptor `first` on.
    void fillDescriptors(int32_t device, softgpu::DescriptorHeap* heap, uint32_t first);

    // The device's subdivision pipeline, made on first use; null when it cannot be made.
    const SubdivisionPipeline* subdivisionPipeline(int32_t device) {
        return subdivisionPipelines.get(device);
    }

    // 3 when the BLAS set changed, 2 when the structure changed, 1 with pending instances,
    // 0 when nothing changed.
    int32_t state() const;
    // Geometry (1), instance data (2), BLAS (4) and TLAS (8) memory of the first device.
    MemoryUsage getMemoryUsage(uint32_t kinds) const;
    BLASGroup* findGroup(const BLASWrapper* blas) const;

    TsUtils::Table<Device*> devices{-1};
    SceneMaterialServices* materials;
    bool structureChanged = true;
    bool blasSetChanged = false;
    bool lightOffsetsDirty = false;
    // The last scheduleUpdateTLASAndInstanceData recorded a build (a refit or a rebuild) on a
    // device, whose outcome is known once the device ran it.
    bool updateBuildRecorded = false;
    TsUtils::Table<DeviceTLASBuffers> deviceBuffers{100};
    int32_t descCount = 0;
    int32_t instanceDataCount = 0;
    TsUtils::CharString name;
    MovingInstances* movingInstances;
    TLASStatistics statistics;
    SlotAllocator instanceIds;
    SlotAllocator blasIds;
    bool anyUvScale = false;
    TsUtils::PtrHashSet changedGroups{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<BLASGroup*> groups{10, 0.8f, 0.25f};
    TsUtils::PtrHashMap<int32_t> lightBlases{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<BLASGroup*> instanceGroups{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<uint32_t> pending{10, 0.8f, 0.25f};
    // Both work on the devices above, so they come after them.
    BLASCompaction compaction{devices};
    SubdivisionPipelineCache subdivisionPipelines{devices};

private:
    void removeGroupInstances(BLASGroup* group);
    void releaseGroupMaterialUses(BLASGroup* group);
    void destroyGroup(BLASGroup* group);
};

}  // namespace nebx
