// Proxy-mesh loading: a proxy file (tsmesh, or any other kind the proxy geometry model reads)
// into bottom-level structures of the scene, loaded once per file and frame, the voxels
// grouped into structures of about a million faces and their geometry read on all threads.
// loadProxyMesh is the entry; the pieces below it are its parts.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {
class MeshVoxel;
class ProgressCallback;
class ThreadManager;
struct MeshFileParams;
}  // namespace TsUtils

namespace nebx {

class BLASWrapper;
class Scene;
class SceneMaterialServices;
struct GeomDesc;

// The animation settings of a proxy file (the GeomMeshFile parameters) and the scene time,
// in frames, at which it is evaluated.
struct GeomMeshFileParams {
    float animSpeed = 1.0f;
    int32_t animType = 0;  // 1 play once and hold, 2 back and forth, 3 still, others loop
    float animOffset = 0.0f;
    int32_t animOverride = 0;  // 2: the fixed frame
    float animFrame = 0.0f;
    int32_t animStart = 0;
    int32_t animLength = 0;
    bool useAlembicOffset = false;
    double time = 0.0;
    // The subdivision of the file's subdivision surfaces (subdiv_type, subdiv_level,
    // subdiv_preserve_map_borders, subdiv_preserve_geom_borders, subdiv_uvs), and with
    // subdiv_all_meshes of its polygon meshes too; the defaults are the parameters' own.
    TsUtils::SubdivisionSettings subdivision{0, 1, 1, 0, 1};
    int32_t subdivideAllMeshes = 0;
};

// What a proxy load hands back: every structure it makes is appended to blases; animated is
// set when the file has more than one frame; error (may be null) receives the error of a
// failed load and is cleared by a successful open.
struct ProxyLoadResult {
    explicit ProxyLoadResult(TsUtils::Table<BLASWrapper*>& table) : blases(&table) {}
    TsUtils::Table<BLASWrapper*>* blases;
    uint8_t animated = 0;
    TsUtils::ErrorCode* error = nullptr;
    // The reports of the scene load that asks for the file (null outside one): while the
    // voxels are read they tell the MiB read so far, and a request to stop the load
    // (Scene::loadShares) ends the read within a MiB, the structures made for the file
    // removed and error set to the load's stop.
    void (*progress)(void* user, const char* text, int current, int total) = nullptr;
    void* progressUser = nullptr;
};

// The first structure of a proxy file at the frame of the parameters, loaded once per file
// and frame into the scene's top-level structure, with the scene's asset records; null when
// the file failed now or before, or holds no triangles. The other structures of the file are
// its children; all are appended to the result's list. defaultMapChannel names the mapping
// channel marked as the default.
BLASWrapper* loadProxyMesh(Scene& scene, const char* path, const GeomMeshFileParams& params,
                           ProxyLoadResult& result, int32_t defaultMapChannel);

// The map channel that a directly opened proxy marks as the default: 0 for the hosts that
// number their channels from 0 (Maya 2, Modo 3, Cinema 4D 7), else 1.
int32_t proxyDefaultMapChannel(int32_t hostId);

// The frame key of a load: the frame written with "%.2f".
TsUtils::CharString proxyFrameKey(float frame);
// The key of a load: the frame's, followed for an Alembic cache by the subdivision when it is
// not the default one, so that one cache subdivided in two ways makes two structures. Other
// files ignore the subdivision and keep the frame's key.
TsUtils::CharString proxyLoadKey(float frame, const GeomMeshFileParams& params, bool alembic);

// ---- The pre-scan and the grouping of voxels into structures

// The face count of every voxel of the first voxel table of a version-4096 tsmesh file,
// read from the channel headers only; false when the file is not one or cannot be read. The
// voxel count is bounded by the file's size.
bool readVoxelFaceCounts(const char* path, std::vector<int32_t>& faceCounts);

struct VoxelExtent {
    float box[6];  // minimum x, y, z, maximum x, y, z
    int32_t faces;
};

class SplitEvenlyCallback {
public:
    virtual ~SplitEvenlyCallback();
    virtual void group(const int32_t* voxels, int32_t count, int64_t faces) = 0;
};

// Partitions the voxels (indices into extents, given three times, sorted by box centre along
// x, y and z; scratch holds count entries) into groups of up to about 0x100000 faces: a set
// above that is cut across its longest extent where the face sums of both sides are most
// nearly equal, never between voxels of one centre and never into a side of fewer than
// 0x80000 faces. The groups reach the callback in order, left first.
void splitEvenly(const VoxelExtent* extents, int32_t* byX, int32_t* byY, int32_t* byZ, int32_t* scratch,
                 int32_t count, SplitEvenlyCallback& callback);

// ---- The voxels' geometry

// The edge-visibility words of faces, ten faces per word at three bits each: the low three
// bits of the second int of each face record (three ints per face) for the first entries
// faces, all three bits for the faces beyond.
void packEdgeVisibility(const int32_t* faceInfo, int32_t entries, int32_t faces, int32_t* words);

// The geometry description of a voxel (named "Voxel index"): positions and faces, the normals
// with the faces their dependent id names, the mapping channels 1000 + k with their faces
// 2000 + k (named from names, the default one marked), the material ids and edge visibility
// of the face records. The arrays point into the voxel. A channel whose elements are not 12
// bytes is not used; false when the positions or faces are not usable.
bool describeVoxelGeometry(const TsUtils::MeshVoxel& voxel, int32_t index,
                           const TsUtils::IntHashMap<TsUtils::CharString>& names,
                           SceneMaterialServices* materials, int32_t defaultMapChannel, GeomDesc& desc);

struct VoxelWorkItem {
    int32_t voxel;
    BLASWrapper* blas;
    int32_t defaultMapChannel;
};

struct VoxelLoadStats {
    int32_t voxels = 0;
    int32_t unreadable = 0;  // voxels the file could not give, skipped
    int64_t vertices = 0, faces = 0;
    int64_t getVoxelNanos = 0, addGeomDescNanos = 0, releaseVoxelNanos = 0;
};

// Loads the work items' voxels into their structures on the threads (one pass on the calling
// thread without a manager), each thread with a file object of its own at the frame; stats
// receives one record per thread. An error (-101) when no thread could read the file. Each
// file object takes fileParams (when given) before its first voxel. progress (may be null)
// waits with the threads: it is told again while they read, and its checkAbort stops them
// between two voxels (within one, the stop of fileParams does).
TsUtils::ErrorCode loadVoxelsOnThreads(const char* path, const std::vector<VoxelWorkItem>& work,
                                       const TsUtils::IntHashMap<TsUtils::CharString>& names,
                                       SceneMaterialServices* materials, float frameRate, float frame,
                                       TsUtils::ThreadManager* threads, std::vector<VoxelLoadStats>& stats,
                                       const TsUtils::MeshFileParams* fileParams = nullptr,
                                       TsUtils::ProgressCallback* progress = nullptr);

}  // namespace nebx
