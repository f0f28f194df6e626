// AlembicMeshFile: an Alembic cache (one file, or several layered into one archive) as a proxy
// mesh file. Opening walks the archive below a start object and makes one voxel per selected
// geometric object and a preview voxel after them; frames become archive times (and
// sub-samples of a shutter interval), built meshes are cached per voxel and sub-sample and
// shared between threads, and the voxels' names give the file's channel numbers and mesh sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/alembic/abc_types.h"
#include "sdkutils/alembic/alembic_settings.h"
#include "sdkutils/alembic/alembic_voxel.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/proxy/mesh_file.h"
#include "sdkutils/proxy/mesh_sets.h"

namespace kxabc {
class IObject;
}

// The key of a built mesh: the voxel, the sub-sample word and whether it is the preview's
// reduced build, which a render must never receive.
struct AlembicCacheKey {
    int32_t voxel = 0;
    uint32_t subSample = 0;
    uint32_t reduced = 0;
};
// A built mesh and its residency word (bit 31 built, bit 30 live, bits 0-29 users).
struct AlembicCacheRecord {
    std::atomic<TsUtils::MeshVoxel*> mesh{nullptr};
    std::atomic<uint32_t> state{0};
};

class AlembicMeshFile : public TsUtils::MeshFile, public AlembicFileSettings {
public:
    AlembicMeshFile();
    ~AlembicMeshFile() override;

    // ---- MeshInterface
    // 1 while the walk found no sample time.
    int32_t getNumFrames() override;
    void setCurrentFrame(float frame) override { currentFrame = frame; }
    int32_t getNumVoxels() override { return voxels.count(); }
    using MeshInterface::getVoxelBBox;
    TsUtils::MeshBox getVoxelBBox(int32_t index, uint32_t subSample) override;
    uint32_t getVoxelFlags(int32_t index) override;
    using MeshInterface::getVoxel;
    TsUtils::MeshVoxel* getVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag) override;
    TsUtils::MeshVoxel* getVoxel(int32_t index, int64_t* memory) override {
        return getVoxel(index, 0, memory, 0);
    }
    // The reduced mesh of voxel index at sub-sample 0 that the preview samples (topology,
    // positions and the per-voxel channels); kept apart from the full meshes and freed by its
    // last releaseVoxelMesh whatever keepVoxels says.
    TsUtils::MeshVoxel* getReducedVoxel(int32_t index) { return getCachedVoxel(index, 0, nullptr, 0, true); }
    // Meshes stay cached until freeData: release them through releaseVoxelMesh.
    void releaseVoxel(int32_t, int64_t*) override {}
    void releaseVoxelMesh(TsUtils::MeshVoxel* mesh, int64_t* memory) override;
    void setKeepVoxels(int32_t keep) override;

    // ---- MeshFile
    int32_t getFileKind() override { return 2; }
    TsUtils::ResolvedId getResolvedId(uint32_t ignored, int32_t index) override;
    int32_t findSetIndexAnyKind(const char* name) override;
    int32_t findSetIndex(int32_t kind, const char* name) override;
    // The archive over the files of the list (the last existing one on top), walked from the
    // object at objectPath (null or empty: the top object).
    TsUtils::ErrorCode init(const TsUtils::Table<TsUtils::CharString>& files,
                            const char* objectPath) override;
    TsUtils::ErrorCode initFromFile(const char* fileName) override;
    void freeData() override;
    void setFrameRate(float framesPerSecond) override;
    void updateVisibility(const TsUtils::MeshBitMask& mask) override;
    void setMeshContext(void* context) override { meshContext = context; }
    // A plain record only receives the frame offset; the Alembic record sets the settings.
    void setParams(const TsUtils::MeshFileParams& params) override;
    void setParams(const AlembicParams& params) { applyParams(*this, params); }
    void setNameResolver(TsUtils::MeshNameResolver* resolver) override { nameResolver = resolver; }
    void setUserValue(const int32_t* value) override {
        if (value) userValue = *value;
    }
    int32_t* getUserValue() override { return &userValue; }
    void setIdRemap(const int32_t* values, int32_t count) override;
    int32_t remapId(int32_t id) override;
    int32_t getNumExtraEntries() override { return extraEntries.count(); }
    // An empty entry outside the table.
    TsUtils::ResolvedId getExtraEntry(int32_t index) override {
        return index >= 0 && index < extraEntries.count() ? extraEntries[index] : TsUtils::ResolvedId();
    }
    void appendExtraEntries(const TsUtils::Table<TsUtils::ResolvedId>& entries) override;
    TsUtils::MeshSetsData* getMeshSets() override { return &meshSets; }
    uint64_t getNumPrimitives(uint32_t kindMask) override;
    // Whether a voxel of these flags is a source of the kinds: shown (or repeated by others) and
    // not itself a repeat.
    static bool countsAsSource(uint32_t flags, uint32_t kindMask);
    // The primitives at time of the kinds' sources that are visible, and of their visible
    // instances.
    uint64_t visiblePrimitives(uint32_t kindMask, double time);

    // ---- Settings of this kind of file
    void setNormals(int32_t mode, float angle) {
        normalsMode = mode;
        smoothAngle = angle;
    }
    void setBoundsFlags(int32_t value) { boundsFlags = value; }
    void setPreviewFaces(int32_t n) { previewFaces = n; }
    void setPreviewStrands(int32_t n) { previewStrands = n; }
    void setPreviewParticles(int32_t n) { previewParticles = n; }
    void setFaceSetMode(int32_t mode) { faceSetMode = mode; }
    void setUseFullNames(int32_t value) { useFullNames = value; }
    void setUseTransforms(int32_t value) { useTransforms = value; }
    void setHairWidth(float width) { hairWidth = width; }
    void setParticleRadius(float radius) { particleRadius = radius; }
    void setSubdivContext(TsUtils::ThreadManager* threads) { subdivContext = threads; }

    // The archive time and interval of a voxel request with the sub-sample word.
    void subSampleTime(uint32_t subSample, double& time, float& interval) const;
    // The last steps of opening, over the voxels in the list: object ids and id bases, the two
    // channel registries, the mesh-set names and the resolved names.
    void numberAndName();
    // A warning for the user, given once per process however often the file is opened.
    static void reportOnce(const std::string& message);
    // The file's voxel i (null outside the list).
    AlembicVoxel* voxelAt(int32_t i) const { return i >= 0 && i < voxels.count() ? voxels[i] : nullptr; }

    // ---- State
    int32_t meshCount = 0, hairCount = 0, particleCount = 0;
    int32_t idTotal = 0, voxelNumber = 0;
    TsUtils::DefaultMeshSetsData meshSets;
    TsUtils::Table<AlembicVoxel*> voxels{100};
    int32_t coreType = 3;
    TsUtils::Table<TsUtils::ResolvedId> resolvedNames{100};
    TsUtils::Table<TsUtils::ResolvedId> extraEntries{100};
    TsUtils::HashMap<TsUtils::FixedKey<kxabc::Digest>, int32_t> instanceIndex{10, 0.8f, 0.25f};
    TsUtils::Table<int32_t> idRemap{100};

private:
    friend struct AlembicArchiveWalk;
    AlembicCacheRecord* findRecord(const AlembicCacheKey& key);
    AlembicCacheRecord* findOrAddRecord(const AlembicCacheKey& key);
    TsUtils::MeshVoxel* getCachedVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag,
                                       bool reduced);
    void sortVoxelsByName();
    void freeVoxelCache();

    std::recursive_mutex m_buildLock;
    TsUtils::SpinRWLock m_cacheLock;
    TsUtils::HashMap<TsUtils::FixedKey<AlembicCacheKey>, AlembicCacheRecord*> m_voxelCache{10, 0.8f, 0.25f};
};
