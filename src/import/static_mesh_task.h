// Static meshes of a tsscene: the per-file cache that lets nodes share one BLAS per mesh,
// subdivision level and frame, and the background task that reads the mesh's arrays from the
// SDK into a geometry description of that BLAS. The BLAS is created empty at once; the loader
// waits for every task before the structures are built.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/shared_array.h"
#include "src/gpu/async_task_manager.h"
#include "src/import/geometry_plugins.h"
#include "src/scene/scene.h"

namespace TsUtils {
class ZelkPlugin;
class MeshVoxelMeshInfo;
}  // namespace TsUtils

namespace nebx {

class BLASWrapper;
class SceneMaterialServices;
struct GeomDesc;

// Reads one GeomStaticMesh at a time into a BLAS.
class AsyncTask_LoadGeomStaticMesh : public AsyncTask {
public:
    // The material services (may be null) give the ids of the map channels' names.
    // A task of a scene load is given the load's shares (may be null): once the load is asked
    // to stop it reads nothing more, and a mesh it has read does not go to the BLAS.
    AsyncTask_LoadGeomStaticMesh(SceneMaterialServices* materials, TsUtils::ZelkPlugin* mesh,
                                 BLASWrapper* blas, SceneLoadStats* stats, int32_t level,
                                 int32_t primaryChannel, double time, const SceneLoadShares* load = nullptr)
        : m_materials(materials),
          m_mesh(mesh),
          m_blas(blas),
          m_stats(stats),
          m_level(level),
          m_primaryChannel(primaryChannel),
          m_time(time),
          m_load(load) {}
    void run() override;
    void finish() override;

    // The description the run would hand to the BLAS; false when the mesh is not loaded (no
    // vertices, no whole triangle, or every material id -1). Arrays are shared, not copied; a
    // level above 0 gives the refined mesh, which the task keeps.
    bool readMesh(GeomDesc& desc);

private:
    SceneMaterialServices* m_materials;  // not owned
    TsUtils::ZelkPlugin* m_mesh;         // not owned; the parsed scene outlives the task
    BLASWrapper* m_blas;                 // owned by the top-level structure
    // The load's counts of the meshes the BLAS took, with their vertices and faces.
    SceneLoadStats* m_stats;
    int32_t m_level;
    int32_t m_primaryChannel;
    double m_time;
    const SceneLoadShares* m_load;
    // The face indices, kept while the description holds views of them.
    TsUtils::SharedArray<int32_t> m_faces;
    // The refined mesh of a subdivided one, kept likewise (shared: its type stays declared only).
    std::shared_ptr<TsUtils::MeshVoxelMeshInfo> m_subdivided;
};

// The key a mesh's BLAS is cached under: the plugin's name, or "name:level:frame" for a
// frame other than 0 or a level above 0.
TsUtils::CharString staticMeshKey(const char* name, int32_t level, double frame);

// The BLAS of a static mesh at the level and frame, created (empty) with its task on the
// first request of the file; null without a plugin.
BLASWrapper* getStaticMeshBLAS(Scene& scene, TsUtils::ZelkPlugin* mesh, int32_t level, double frame,
                               LoadedAssetRef asset, LoadGeometryResult& request);

// Queues the reading of the mesh into the BLAS on the scene's background tasks (run at once
// when the scene has no threads); forLoad makes it a task of the scene's load, which its stop
// ends.
void scheduleStaticMeshTask(Scene& scene, BLASWrapper* blas, TsUtils::ZelkPlugin* mesh, int32_t level,
                            double frame, int32_t primaryChannel, bool forLoad = false);

}  // namespace nebx
