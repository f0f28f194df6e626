// MeshVoxel: one self-contained piece of proxy geometry, a list of typed channels with their
// data. Every proxy source (the tsmesh file, Alembic caches) hands voxels out in this form;
// readers look channels up by id. The channel ids, channel flags and voxel flags below are
// the one registry every writer and reader uses.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/transform_math.h"

namespace TsUtils {

class ProgressCallback;
class PStream;
class ThreadManager;

// ---- Channel ids --------------------------------------------------------------------------
enum MeshChannelId : int32_t {
    kChanPositions = 0,        // three float32 per vertex; dependent id: the triangles (1)
    kChanTriangles = 1,        // three int32 vertex indices per triangle
    kChanNormals = 4,          // three float32; dependent id 1 or 5
    kChanNormalTriangles = 5,  // three int32 normal indices per triangle
    kChanFaceInfo = 6,         // per triangle: int32 0, int32 edge-visibility bits, int32 material id
    kChanVelocities = 7,       // three float32 per vertex: displacement over the frame interval
    kChanMeshSets = 8,         // bytes (mesh_sets.h)
    kChanObjectId = 9,
    kChanLevels = 10,  // level-of-detail table: seven float32 per level, the threshold first
    kChanLevelPositions = 100,
    kChanLevelTriangles = 200,
    kChanLevelNormals = 300,
    kChanPreviewObjects = 12,
    kChanUserAttributes = 13,
    kChanHairPoints = 14,
    kChanHairCounts = 15,
    kChanHairRadii = 16,
    kChanHairVelocities = 17,
    kChanHairObjectId = 20,
    kChanHairIdBase = 21,
    kChanParticlePositions = 30,
    kChanParticleRadii = 31,
    kChanParticleVelocities = 32,
    kChanParticleObjectId = 34,
    kChanParticleIdBase = 35,
    kChanPreviewHair = 36,
    kChanPreviewParticles = 37,
    kChanParticleNormals = 38,
    kChanPreviewText = 39,
    kChanCreaseEdges = 40,      // int32 vertex index pairs
    kChanCreaseSharpness = 41,  // float32 per crease edge
    kChanCornerVertices = 42,   // int32
    kChanCornerSharpness = 43,  // float32 per corner
    kChanPolygonStarts = 44,    // first vertex of each polygon with five or more corners
    kChanFrameOffset = 45,
    kChanTransforms = 47,  // VoxelTransformRecord over the sampling interval
    kChanRepeatOf = 48,
    kChanRepeatedBy = 49,
    kChanCallerId = 50,
    kChanPreviewRecord = 52,
    kChanMaterialPaths = 53,
    kChanPreviewNames = 54,
    kChanParticleIds = 55,
    kChanSourceTriangles = 56,  // per subdivided triangle, its source triangle
    kChanParticleInterval = 57,
    kChanInstanceIdOffset = 58,
    kChanMapVertices = 1000,   // + k: texture vertices of mapping channel k (three float32)
    kChanMapTriangles = 2000,  // + k: its triangles (three int32)
    kChanLevelMapVertices = 3000,
    kChanStringIndex = 4000,
    // View-dependent levels (voxel_levels.cpp): level l of each base channel.
    kChanErrorMeasures = 30000,  // level 0: one float32 per vertex; 30000 + l: positions of level l
    kChanViewTriangles = 30064,
    kChanViewNormals = 30128,
    kChanViewNormalTriangles = 30192,
    kChanViewFaceInfo = 30256,
    kChanViewMapTriangles = 30640,
    kChanViewLast = 37039,
};
inline constexpr int32_t kMaxMapChannels = 100;

// ---- Channel flags ------------------------------------------------------------------------
enum MeshChannelFlag : uint32_t {
    kChanFlagPerVertex = 0x1,
    kChanFlagPerTriangle = 0x2,
    kChanFlagWhole = 0x4,  // data of the whole voxel; subdivision keeps it unchanged
    kChanFlagFaceInfo = 0x8,
    kChanFlagCompressed = 0x10,  // stored compressed in a tsmesh file
    kChanFlagMeshSets = 0x20,
    kChanFlagOwned = 0x400,  // the voxel frees the data with itself
    kChanFlagPerStrand = 0x800,
    kChanFlagStrandCounts = 0x1000,
    kChanFlagPerParticle = 0x2000,
    kChanFlagColours = 0x4000,
};

// ---- Voxel flags --------------------------------------------------------------------------
enum MeshVoxelFlag : uint32_t {
    kVoxelFlagMesh = 0x1,
    kVoxelFlagPreview = 0x2,  // a reduced copy of the whole file, not rendered
    kVoxelFlagHair = 0x4,
    kVoxelFlagParticles = 0x10,
    kVoxelFlagRepeated = 0x20000000,  // other voxels repeat this one
    kVoxelFlagRepeats = 0x40000000,   // this voxel repeats another one
    kVoxelFlagHidden = 0x80000000,
};

// One channel of a voxel; the same five leading fields are a channel header on disk.
struct MeshChannel {
    int32_t elementSize = 0;
    int32_t elementCount = 0;
    uint16_t id = 0;
    uint16_t dependentId = 0;
    uint32_t flags = 0;
    void* data = nullptr;

    // element size x element count, as unsigned 32-bit values.
    uint64_t byteSize() const { return uint64_t(uint32_t(elementSize)) * uint32_t(elementCount); }
    // Readers use a channel only when it has data, elements and an element size.
    bool usable() const { return data && elementCount != 0 && elementSize != 0; }
    template <class T>
    T* as() const {
        return static_cast<T*>(data);
    }
};
static_assert(sizeof(MeshChannel) == 24, "channel record layout");

// A box: minima, then maxima. The empty box has minima 1e20 and maxima -1e20.
struct MeshBox {
    float min[3] = {1e20f, 1e20f, 1e20f};
    float max[3] = {-1e20f, -1e20f, -1e20f};
    void widen(const MeshBox& b);
};

// One record of channel 47: nine float32 (three columns), padding, three float64.
struct VoxelTransformRecord {
    float matrix[9];
    uint32_t padding;
    double offset[3];
};
static_assert(sizeof(VoxelTransformRecord) == 64, "transform record layout");

// A transform produced by getTransform: the offset converted to float32.
struct VoxelTransform {
    Matrix3f matrix;
    float offset[3] = {0, 0, 0};
};

// The level-of-detail state of a voxel with a level table.
struct MeshVoxelLevels {
    void* tree = nullptr;
    int32_t mappingChannels = 0;
    void* meshContext = nullptr;
};

// An object a proxy source attaches to a voxel; it goes with the voxel's data.
class MeshVoxelAux {
public:
    virtual ~MeshVoxelAux();
    virtual int64_t getMemorySize() const = 0;
};

// What a view-dependent load asks of the caller whose tag the voxel carries: the view's
// angle a over b and its position (the first three of four floats).
class VoxelViewProvider {
public:
    virtual ~VoxelViewProvider();
    virtual void getView(float& a, float& b, float position[4], const uint8_t* viewSwitch) = 0;
};

// The subdivision a proxy source asks for: scheme (0 Catmull-Clark, 1 Loop, 2 bilinear),
// levels, texture boundary mode (0 none, 1 pin seams, 2 pin boundaries), boundary pinning,
// texture smoothing.
struct SubdivisionSettings {
    int32_t scheme = 0;
    int32_t levels = 0;
    int32_t textureBoundaryMode = 0;
    int32_t pinBoundaries = 0;
    int32_t smoothTextures = 0;
};

struct MeshVoxelData;

// The caller of a long read that may want it to end early: asked between its steps, about
// every MiB of a channel's data. True ends the read with the error kMeshReadStopped.
struct MeshReadStop {
    bool (*requested)(void* user) = nullptr;
    void* user = nullptr;
    bool asked() const { return requested && requested(user); }
};
inline constexpr int32_t kMeshReadStopped = -110;

class MeshVoxel : public PluginBase {
public:
    MeshVoxel();
    ~MeshVoxel() override;

    // ---- Channels
    // The channel with the id (the first one when several), null when none.
    MeshChannel* getChannel(int32_t id) const;
    void sortChannels();
    // Replaces the channel list by count empty records (the old data freed); false when
    // memory runs out (the voxel then has none).
    bool allocChannels(int32_t count);
    // Frees the owned data of the channels, the channel list, the auxiliary object, the
    // scratch block and the level state; the voxel stays.
    void freeData();
    // Fills c; with allocate set, zeroed memory of size x count bytes is owned (false when it
    // cannot be allocated, c then has no data).
    static bool initChannel(MeshChannel& c, int32_t elementSize, int32_t elementCount, uint16_t id,
                            uint16_t dependentId, uint32_t flags, bool allocate);
    static bool initTextChannel(MeshChannel& c, uint16_t id, const char* text);
    // Drops a channel's data: freed when owned, the pointer cleared either way.
    static void dropData(MeshChannel& c);
    // The estimate the files report through their memory receivers.
    int64_t getMemorySize() const;

    // ---- State kept with the data
    void setMeshContext(void* context);
    void* meshContext() const;
    void setAux(MeshVoxelAux* aux);
    MeshVoxelAux* aux() const;
    // A new scratch block of bytes (the old one freed), which the channels may point into;
    // null when it cannot be allocated.
    void* allocScratch(uint64_t bytes);
    void* scratch() const;
    // The voxel's own lock.
    void lock();
    void unlock();

    // The transform at fraction x of the sampling interval (channel 47); 0 when there is none.
    int getTransform(float x, VoxelTransform& out) const;

    // ---- tsmesh form (tsmesh_format.cpp): the voxel's block at the stream's position; stop
    // (may be null) is asked as the channels' data is read.
    ErrorCode load(PStream& stream, float frameFraction, const int32_t* loadLevel, const float* detailScale,
                   const uint8_t* viewSwitch, const MeshReadStop* stop = nullptr);
    ErrorCode save(PStream& stream);
    static uint32_t channelChecksum(const MeshChannel& c);

    // Replaces the mesh by its subdivided mesh (voxel_subdivision.cpp). progress (may be null)
    // receives the subdivider's warnings, which name the mesh objectName.
    void subdivide(const SubdivisionSettings& settings, ThreadManager* threads,
                   ProgressCallback* progress = nullptr, const char* objectName = nullptr);

    uint8_t keepFlag = 0;
    MeshVoxelLevels* levels = nullptr;
    uint8_t levelFlag = 0;
    int32_t selectedLevel = -2;
    int32_t levelCount = 0;
    int32_t voxelIndex = 0;
    int32_t frameIndex = int32_t(0x80000000u);
    int32_t channelCount = 0;
    MeshChannel* channels = nullptr;
    uint8_t sorted = 0;
    uint64_t tag = 0;
    float detailValue = 0;

private:
    MeshVoxelData* m_data;
};

}  // namespace TsUtils
