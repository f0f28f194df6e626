// DefMeshFile: the MeshFile of a tsmesh proxy-mesh file. It reads the header and the frame
// tables when opened, keeps the file open and loads each voxel on demand, sharing loaded
// voxels between threads (voxel_residency.h). Also the factory by extension and the frame of
// an animated proxy at a scene time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/proxy/mesh_file.h"
#include "sdkutils/proxy/mesh_sets.h"
#include "sdkutils/proxy/voxel_residency.h"

namespace TsUtils {

// A file object for the name: the registered kind of its extension (any case), a tsmesh file
// otherwise; null for a null or empty name, and for "abc" when no Alembic reader is linked in.
// The file is not opened yet.
MeshFile* newMeshFile(const char* fileName);

// A new, unopened file object of one kind (null when memory runs out).
using MeshFileMaker = MeshFile* (*)();
// Libraries above this one register their kinds (the Alembic library "abc") while the program
// starts; a later registration of an extension replaces the earlier one. Returns true.
bool registerMeshFileKind(const char* extension, MeshFileMaker maker);

// The frame of an animated sequence of length frames at time: u = (time - start) * speed +
// offset; mode 1 clamps, 2 runs back and forth (the start multiplied by the speed), 3 holds
// at start + offset, others loop. speedOut (may be null) receives the speed, negated while
// running back, 0 when held. A length of 1 or less gives the start (mode 3: 0).
double getAnimatedFrame(double time, int32_t mode, int32_t start, int32_t length, double offset, double speed,
                        double* speedOut);

}  // namespace TsUtils

class DefMeshFile final : public TsUtils::MeshFile {
public:
    DefMeshFile();
    ~DefMeshFile() override;

    using MeshInterface::getVoxel;
    using MeshInterface::getVoxelBBox;

    int32_t getNumFrames() override { return int32_t(m_frames.size()); }
    // Frame f of n selects frame floor(f mod n) with the remainder as the voxels' fraction;
    // a negative frame wraps into [0, n).
    void setCurrentFrame(float frame) override;
    int32_t getNumVoxels() override;
    TsUtils::MeshBox getVoxelBBox(int32_t index, uint32_t subSample) override;
    uint32_t getVoxelFlags(int32_t index) override;
    TsUtils::MeshVoxel* getVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag) override;
    void releaseVoxel(int32_t index, int64_t* memory) override;
    void releaseVoxelMesh(TsUtils::MeshVoxel* voxel, int64_t* memory) override;
    void setKeepVoxels(int32_t keep) override;

    int32_t getFileKind() override { return 1; }
    TsUtils::ResolvedId getResolvedId(uint32_t ignored, int32_t id) override;
    int32_t findSetIndexAnyKind(const char* name) override { return m_meshSets.findSetIndexAnyKind(name); }
    int32_t findSetIndex(int32_t kind, const char* name) override {
        return m_meshSets.findSetIndex(kind, name);
    }
    TsUtils::ErrorCode initFromFile(const char* fileName) override;
    void freeData() override;
    void assignDetailValues(TsUtils::MeshDetailResolver* resolver) override;
    void updateVisibility(const TsUtils::MeshBitMask& mask) override;
    void setPreviewFaceMask(const TsUtils::MeshBitMask& mask) override;
    void setPreviewStrandMask(const TsUtils::MeshBitMask& mask) override;
    void setPreviewParticleMask(const TsUtils::MeshBitMask& mask) override;
    void setMeshContext(void* context) override { m_meshContext = context; }
    void setParams(const TsUtils::MeshFileParams& params) override;
    void setNameResolver(TsUtils::MeshNameResolver* resolver) override { m_nameResolver = resolver; }
    void setLoadLevel(const int32_t* level) override { m_loadLevel = level ? *level : 0; }
    void setDetailScale(const float* scale) override { m_detailScale = scale ? *scale : 1.0f; }
    void setViewSwitch(const uint8_t* viewSwitch) override { m_viewSwitch = viewSwitch ? *viewSwitch : 0; }
    void setUserValue(const int32_t* value) override { m_userValue = value ? *value : -1; }
    int32_t* getUserValue() override { return &m_userValue; }
    void setIdRemap(const int32_t* values, int32_t count) override;
    int32_t remapId(int32_t id) override;
    void setErrorReporter(TsUtils::MeshErrorReporter* reporter) override { m_errorReporter = reporter; }
    int32_t getNumExtraEntries() override { return int32_t(m_extraEntries.size()); }
    TsUtils::ResolvedId getExtraEntry(int32_t index) override;
    void appendExtraEntries(const TsUtils::Table<TsUtils::ResolvedId>& entries) override;
    uint64_t getNumPrimitives(uint32_t kindMask) override;

    // The error of the last failed voxel load, for callers without an error reporter.
    TsUtils::ErrorCode lastVoxelError() const;
    // The frame the last setCurrentFrame selected and its fraction.
    int32_t currentFrame() const { return m_currentFrame; }
    float frameFraction() const { return m_frameFraction; }
    // The last voxel of the current frame with the preview flag, or null; release it.
    TsUtils::MeshVoxel* getPreviewVoxel(int32_t* index = nullptr);

private:
    struct VoxelRecord {
        uint64_t offset = 0;
        TsUtils::MeshBox box;
        uint32_t flags = 0;
        float detailValue = 0;
        TsUtils::VoxelSlot slot;
        int32_t primitiveCount = -1;
        int32_t instanceCount = 0;
    };
    struct Frame {
        int32_t count = 0;
        std::unique_ptr<VoxelRecord[]> voxels;
    };
    class Loader;
    struct PrimitiveCounts;

    VoxelRecord* record(int32_t frame, int32_t index);
    // Whether a voxel's block can start there: between the header and the first table, with
    // room for its channel count. A damaged table entry pointing elsewhere names no voxel.
    bool inVoxelData(uint64_t offset) const {
        return offset >= m_dataStart && m_tableOffset >= 4 && offset <= m_tableOffset - 4;
    }
    TsUtils::MeshVoxel* loadVoxel(int32_t index, uint64_t tag, TsUtils::ErrorCode& error);
    void applyPreviewMasks(TsUtils::MeshVoxel& voxel) const;
    void countPrimitives(VoxelRecord& r);

    std::vector<Frame> m_frames;
    uint64_t m_dataStart = 0, m_tableOffset = 0;  // where the voxel blocks begin and end
    TsUtils::PFileStream m_stream;
    TsUtils::CharString m_fileName;
    std::recursive_mutex m_fileLock;
    int32_t m_currentFrame = 0;
    float m_frameFraction = 0;
    std::vector<uint8_t> m_faceMask, m_strandMask, m_particleMask;
    int32_t m_faceMaskBits = 0, m_strandMaskBits = 0, m_particleMaskBits = 0;
    TsUtils::IntHashMap<TsUtils::ResolvedId> m_resolvedIds{10, 0.8f, 0.25f};
    TsUtils::DefaultMeshSetsData m_meshSets;
    std::recursive_mutex m_resolveLock;
    std::vector<int32_t> m_idRemap;
    TsUtils::MeshDetailResolver* m_detailResolver = nullptr;
    void* m_meshContext = nullptr;
    TsUtils::MeshNameResolver* m_nameResolver = nullptr;
    TsUtils::MeshErrorReporter* m_errorReporter = nullptr;
    int32_t m_loadLevel = 0;
    float m_detailScale = 1.0f;
    uint8_t m_viewSwitch = 0;
    uint8_t m_keepVoxels = 0;
    int32_t m_userValue = -1;
    std::vector<TsUtils::ResolvedId> m_extraEntries;
    uint8_t m_idsResolved = 0;
    mutable std::mutex m_errorLock;
    TsUtils::ErrorCode m_lastVoxelError;
    TsUtils::MeshReadStop m_stop;
};
