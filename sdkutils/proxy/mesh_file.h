// The interface of proxy geometry: MeshInterface reads voxels (and saves any source as a
// tsmesh file), MeshFile adds opening, frames, settings and ids. The tsmesh file
// (def_mesh_file.h) and the Alembic caches implement it; the scene only uses these
// operations, so every kind of proxy loads the same way.
//
// The order the scene relies on: open (initFromFile), setFrameRate, getFileKind,
// getNumFrames, setCurrentFrame, getNumVoxels; per voxel getVoxelFlags and getVoxelBBox;
// getVoxel on the preview voxel for its mesh sets; on loader threads, each with a file object
// of its own, getVoxel and releaseVoxel per geometry voxel; then the destructor.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"
#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {

class MeshSetsData;
class PStream;
struct MeshSaveState;

// The {name, value} a name resolver gives for a mesh-set name; also the extra entries.
struct ResolvedId {
    CharString name;
    int32_t value = 0;
};

// Objects of the caller that a file consults: the detail value of a voxel by its box centre,
// the {name, value} of a mesh-set name, and where voxel load errors go.
class MeshDetailResolver {
public:
    virtual ~MeshDetailResolver();
    virtual float detailValue(const float centre[3]) = 0;
};
class MeshNameResolver {
public:
    virtual ~MeshNameResolver();
    virtual ResolvedId resolveName(const char* name) = 0;
};
class MeshErrorReporter {
public:
    virtual ~MeshErrorReporter();
    virtual void reportError(const ErrorCode& error) = 0;
};

// The settings record of setParams. The tsmesh file reads the frame-offset receiver and the
// stop; the Alembic file's settings extend it, and it takes the subdivision when one is given.
struct MeshFileParams {
    float* frameOffset = nullptr;
    // Asked while a voxel's data is read (MeshVoxel::load): a stopped read gives no voxel.
    MeshReadStop stop;
    // Null keeps the file's own subdivision; else it applies to its subdivision surfaces and,
    // with subdivideAllMeshes, to its polygon meshes too.
    const SubdivisionSettings* subdivision = nullptr;
    int32_t subdivideAllMeshes = 0;
};

// A bit mask {bytes, byte count, bit count}: bit j is bit j % 8 of byte j / 8.
struct MeshBitMask {
    const uint8_t* bytes = nullptr;
    int32_t byteCount = 0;
    int32_t bitCount = 0;
};

class MeshInterface : public PluginBase {
public:
    MeshInterface() = default;
    ~MeshInterface() override;

    virtual int32_t getNumFrames() { return 1; }
    virtual void setCurrentFrame(float frame) {}
    virtual int32_t getNumVoxels() = 0;
    // The empty box for a voxel the source does not have.
    virtual MeshBox getVoxelBBox(int32_t index, uint32_t subSample) { return MeshBox(); }
    virtual MeshBox getVoxelBBox(int32_t index) { return getVoxelBBox(index, 0); }
    virtual uint32_t getVoxelFlags(int32_t index) = 0;
    // The voxel, owned by the source until its last release; memory (may be null) receives
    // the bytes this call made resident. Null when it cannot be delivered.
    virtual MeshVoxel* getVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag) {
        return nullptr;
    }
    virtual MeshVoxel* getVoxel(int32_t index, int64_t* memory, uint64_t tag) {
        return getVoxel(index, 0, memory, tag);
    }
    virtual MeshVoxel* getVoxel(int32_t index, int64_t* memory) { return getVoxel(index, memory, 0); }
    // memory (may be null) receives the bytes freed.
    virtual void releaseVoxel(int32_t index, int64_t* memory) {}
    virtual void releaseVoxelMesh(MeshVoxel* voxel, int64_t* memory) = 0;
    virtual void setKeepVoxels(int32_t keep) {}

    // ---- Saving as a tsmesh file (mesh_save.cpp), for every source. A write error stops
    // nothing but is kept: the results are 1 when everything was written, else 0, and error
    // (may be null) receives the first one.
    virtual int32_t saveToStream(PStream& stream, ErrorCode* error = nullptr);
    virtual bool saveToFile(const char* fileName, ErrorCode* error = nullptr);
    // The union of the boxes of the voxels that are neither hidden nor the preview.
    virtual MeshBox getBBox();
    // An incremental save: beginSave, per frame saveVoxel calls with nextSaveFrame between
    // frames, then endSave once (which deletes the state). With append set, the new voxels go
    // after those of the file in the stream. Null when the file to append to cannot be read.
    virtual MeshSaveState* beginSave(PStream& stream, int32_t append);
    virtual int32_t saveVoxel(MeshVoxel* voxel, const MeshBox& box, uint32_t flags, MeshSaveState* state);
    virtual int32_t nextSaveFrame(MeshSaveState* state);
    virtual int32_t endSave(MeshSaveState* state, ErrorCode* error = nullptr);
};

class MeshFile : public MeshInterface {
public:
    // 1 tsmesh file, 2 Alembic cache.
    virtual int32_t getFileKind() { return 0; }
    virtual ResolvedId getResolvedId(uint32_t ignored, int32_t index) { return ResolvedId(); }
    virtual int32_t findSetIndexAnyKind(const char* name) { return -1; }
    virtual int32_t findSetIndex(int32_t kind, const char* name) { return -1; }
    // Opens the first file of the list ("No input file(s)!" for none).
    virtual ErrorCode init(const Table<CharString>& files, const char* objectPath);
    virtual ErrorCode initFromFile(const char* fileName) = 0;
    virtual void freeData() = 0;
    virtual void assignDetailValues(MeshDetailResolver* resolver) {}
    virtual void setFrameRate(float framesPerSecond) {}
    virtual void updateVisibility(const MeshBitMask& mask) {}
    virtual void setPreviewFaceMask(const MeshBitMask& mask) {}
    virtual void setPreviewStrandMask(const MeshBitMask& mask) {}
    virtual void setPreviewParticleMask(const MeshBitMask& mask) {}
    virtual void setMeshContext(void* context) {}
    virtual void setParams(const MeshFileParams& params) {}
    virtual void setNameResolver(MeshNameResolver* resolver) {}
    virtual void setLoadLevel(const int32_t* level) {}
    virtual void setDetailScale(const float* scale) {}
    virtual void setViewSwitch(const uint8_t* viewSwitch) {}
    virtual void setUserValue(const int32_t* value) {}
    virtual int32_t* getUserValue() { return nullptr; }
    virtual void setIdRemap(const int32_t* values, int32_t count) {}
    virtual int32_t remapId(int32_t id) { return id; }
    virtual void setErrorReporter(MeshErrorReporter* reporter) {}
    virtual int32_t getNumExtraEntries() { return 0; }
    virtual ResolvedId getExtraEntry(int32_t index) { return ResolvedId(); }
    virtual void appendExtraEntries(const Table<ResolvedId>& entries) {}
    virtual MeshSetsData* getMeshSets() { return nullptr; }
    // Primitives (triangles, strands, particles) of the voxels whose flags meet the mask.
    virtual uint64_t getNumPrimitives(uint32_t kindMask) { return 0; }
};

}  // namespace TsUtils
