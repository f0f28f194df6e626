#include "src/import/static_mesh_task.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/static_mesh_subdivision.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/material_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::SharedArray;
using TsUtils::Vector;
using TsUtils::ZelkPluginParameter;

namespace {

constexpr int32_t kFaceDataChannel = 400;

// The arrays whose keys make a mesh change with time.
constexpr const char* kTimedArrays[] = {"vertices", "faces",       "face_mtlIDs",  "edge_visibility",
                                        "normals",  "faceNormals", "map_channels", "map_channels_names"};

// The plugin's own value of a declared parameter. Declaration defaults are not made here: that
// would change the plugin's list from the task's thread.
ZelkPluginParameter* ownDeclaredValue(ZelkPlugin* plugin, const char* name) {
    const int32_t index = findPluginParamIndex(plugin, name);
    return index >= 0 ? pluginParamValue(plugin, index) : nullptr;
}

int32_t elementCount(ZelkPluginParameter* p, double time) {
    const int32_t n = p->getCount(time);
    return n == -1 ? 1 : n < 0 ? 0 : n;
}

// The list the parameter (or its current element) holds: shared when the SDK keeps it as one
// array, else read element by element.
template <class T>
SharedArray<T> listOf(ZelkPluginParameter* p, double time,
                      SharedArray<T> (ZelkPluginParameter::*whole)(double),
                      T (ZelkPluginParameter::*element)(int, double)) {
    if (!p) return {};
    SharedArray<T> list = (p->*whole)(time);
    if (list.count() > 0) return list;
    const int32_t n = elementCount(p, time);
    SharedArray<T> out;
    if (n <= 0 || !out.allocateUninitialized(n)) return {};
    for (int32_t i = 0; i < n; ++i) out[i] = (p->*element)(i, time);
    return out;
}

SharedArray<int32_t> intList(ZelkPluginParameter* p, double time) {
    return listOf<int32_t>(p, time, &ZelkPluginParameter::getIntList, &ZelkPluginParameter::getInt);
}

SharedArray<Vector> vectorList(ZelkPluginParameter* p, double time) {
    return listOf<Vector>(p, time, &ZelkPluginParameter::getVectorList, &ZelkPluginParameter::getVector);
}

SharedArray<float> floatList(ZelkPluginParameter* p, double time) {
    return listOf<float>(p, time, &ZelkPluginParameter::getFloatList, &ZelkPluginParameter::getFloat);
}

int32_t intOr(ZelkPlugin* mesh, const char* name, int32_t fallback, double time) {
    ZelkPluginParameter* p = ownDeclaredValue(mesh, name);
    return p ? p->getInt(0, time) : fallback;
}

// The creases or corners of the mesh's pair of lists: indices (perCrease each) and a sharpness
// for each; both left empty, with a warning, when the counts disagree.
void readCreases(ZelkPlugin* mesh, const char* indicesName, const char* sharpnessName, int32_t perCrease,
                 double time, SharedArray<int32_t>& indices, SharedArray<float>& sharpness) {
    indices = intList(ownDeclaredValue(mesh, indicesName), time);
    sharpness = floatList(ownDeclaredValue(mesh, sharpnessName), time);
    if (int64_t(indices.count()) == int64_t(perCrease) * sharpness.count()) return;
    logWarning("Warning: Mesh '%s' has %d %s for %d %s; those creases are left out !",
               mesh->getPluginName() ? mesh->getPluginName() : "", indices.count(), indicesName,
               sharpness.count(), sharpnessName);
    indices = {};
    sharpness = {};
}

// The mesh's subdivision settings, with the defaults of its declaration.
StaticMeshSubdivision subdivisionOf(ZelkPlugin* mesh, int32_t level, double time) {
    StaticMeshSubdivision s;
    s.settings.levels = level;
    s.settings.scheme = intOr(mesh, "osd_subdiv_type", 0, time);
    s.settings.textureBoundaryMode = intOr(mesh, "osd_preserve_map_borders", 1, time);
    s.settings.pinBoundaries = intOr(mesh, "osd_preserve_geometry_borders", 0, time) != 0 ? 1 : 0;
    s.settings.smoothTextures = intOr(mesh, "osd_subdiv_uvs", 1, time) != 0 ? 1 : 0;
    readCreases(mesh, "edge_creases_vertices", "edge_creases_sharpness", 2, time, s.creaseEdges,
                s.creaseSharpness);
    readCreases(mesh, "vertex_creases_vertices", "vertex_creases_sharpness", 1, time, s.cornerVertices,
                s.cornerSharpness);
    return s;
}

bool hasKeys(ZelkPluginParameter* p) {
    auto* keys = p ? static_cast<TsUtils::ZelkAnimatedParamInterface*>(
                         p->newInterface(TsUtils::kAnimatedParamInterfaceID))
                   : nullptr;
    return keys && keys->keyCount() >= 2;
}

bool meshChangesWithTime(ZelkPlugin* mesh) {
    for (const char* name : kTimedArrays)
        if (hasKeys(ownDeclaredValue(mesh, name))) return true;
    return false;
}

// The first count elements of an array the caller keeps alive.
SharedArray<int32_t> firstElements(SharedArray<int32_t>& all, int32_t count) {
    if (all.count() == count) return all;
    return SharedArray<int32_t>::view(all.data(), count);
}

void addStatistic(int64_t& total, int64_t amount) {
    std::atomic_ref<int64_t>(total).fetch_add(amount, std::memory_order_relaxed);
}

// The structure refused the description: says which mesh is skipped and, when a face index
// is the cause, the first one that names no vertex; the load counts it as dropped.
void reportRejectedMesh(const GeomDesc& desc, SceneLoadStats* stats) {
    if (stats) stats->countDropped();
    const char* name = desc.name.c_str();
    if (const GeometryChannel* c = desc.firstChannel(kChannelPositions)) {
        const int32_t vertices = c->elements.count();
        for (int32_t i = 0; i < c->faceIndices.count(); ++i) {
            const int32_t index = c->faceIndices[i];
            if (index >= 0 && index < vertices) continue;
            logWarning(
                "Warning: Mesh '%s' has %d vertices but face %d names vertex %d, the mesh will be skipped !",
                name, vertices, i / 3, index);
            return;
        }
    }
    logWarning("Warning: Mesh '%s' could not be loaded, it will be skipped !", name);
}

// Not the mesh's fault: the load that waits for the task fails for it.
void reportMeshOutOfMemory(const char* name, SceneLoadStats* stats) {
    if (stats) addStatistic(stats->meshesOutOfMemory, 1);
    logError("Mesh '%s' does not fit in memory: there is not enough memory for it.", name ? name : "");
}

}  // namespace

TsUtils::CharString staticMeshKey(const char* name, int32_t level, double frame) {
    if (!name) name = "";
    if (!(std::fabs(frame) > 1e-6) && level <= 0) return TsUtils::CharString(name);
    const size_t size = std::strlen(name) + 128;
    std::string buffer(size, '\0');
    TsUtils::formatString(buffer.data(), int(size), "%s:%d:%.2f", name, level, frame);
    return TsUtils::CharString(buffer.c_str());
}

bool AsyncTask_LoadGeomStaticMesh::readMesh(GeomDesc& desc) {
    ZelkPlugin* mesh = m_mesh;
    const double t = m_time;
    // Vertices and faces; a mesh without either is skipped with a warning.
    SharedArray<Vector> vertices = vectorList(ownDeclaredValue(mesh, "vertices"), t);
    m_faces = intList(ownDeclaredValue(mesh, "faces"), t);
    const int32_t triangles = m_faces.count() / 3;
    const char* name = mesh->getPluginName() ? mesh->getPluginName() : "";
    // An empty mesh draws nothing, and faces without vertices cannot be placed: both would
    // leave their objects out of the picture without a word.
    if (triangles == 0) {
        logWarning("Warning: Mesh '%s' has no faces, it draws nothing !", name);
        return false;
    }
    if (vertices.count() == 0) {
        if (m_stats) m_stats->countDropped();
        logWarning("Warning: Mesh '%s' has 0 vertices but face 0 names vertex %d, the mesh will be skipped !",
                   name, m_faces[0]);
        return false;
    }
    if (m_faces.count() % 3 != 0) {
        logWarning(
            "Warning: Mesh '%s' has %d face indices, not three per face; its last partial face is left out !",
            name, m_faces.count());
        if (m_stats) m_stats->countChanged();
    }
    // Material ids and edge visibility; a mesh whose faces are all hidden is skipped.
    SharedArray<int32_t> materialIds = intList(ownDeclaredValue(mesh, "face_mtlIDs"), t);
    materialIds.fitToCount(triangles);
    SharedArray<int32_t> edgeVisibility = intList(ownDeclaredValue(mesh, "edge_visibility"), t);
    if (materialIds.count() > 0) {
        const int32_t n = materialIds.count() < triangles ? materialIds.count() : triangles;
        bool allHidden = true;
        for (int32_t i = 0; i < n && allHidden; ++i) allHidden = materialIds[i] == -1;
        if (allHidden) return false;
    }
    // Normals. A trailing partial triangle is left out of every face-indexed channel.
    SharedArray<Vector> normals = vectorList(ownDeclaredValue(mesh, "normals"), t);
    SharedArray<int32_t> normalIndices = intList(ownDeclaredValue(mesh, "faceNormals"), t);
    if (normalIndices.count() == 0 && normals.count() > 0)
        normalIndices = firstElements(m_faces, 3 * triangles);
    // Positions and normals.
    desc.name = mesh->getPluginName() ? mesh->getPluginName() : "";
    desc.faceCount = triangles;
    GeometryChannel positions;
    positions.kind = kChannelPositions;
    positions.elements = vertices;
    positions.faceIndices = firstElements(m_faces, 3 * triangles);
    desc.channels.add(std::move(positions));
    if (normals.count() > 0 && normalIndices.count() != 1) {
        GeometryChannel n;
        n.kind = kChannelNormals;
        n.elements = normals;
        n.faceIndices = normalIndices;
        desc.channels.add(std::move(n));
    }
    // Map channels; the face-data channel is kept apart, one value per face.
    TsUtils::Table<TsUtils::CharString> names{-1};
    collectPluginStringListParam(names, ownDeclaredValue(mesh, "map_channels_names"), 0.0);
    SharedArray<Vector> faceData;
    if (ZelkPluginParameter* channels = ownDeclaredValue(mesh, "map_channels")) {
        const int32_t count = channels->getCount(t);
        for (int32_t i = 0; i < count; ++i) {
            if (!channels->beginList(i, t)) {
                channels->endList();
                continue;
            }
            const int32_t id = channels->getInt(0, t);
            channels->beginList(1, t);
            SharedArray<Vector> elements = vectorList(channels, t);
            channels->endList();
            if (id == kFaceDataChannel) {
                faceData = elements;
                channels->endList();
                continue;
            }
            channels->beginList(2, t);
            SharedArray<int32_t> faces = intList(channels, t);
            channels->endList();
            channels->endList();
            if (elements.count() == 0 || faces.count() == 1) continue;
            GeometryChannel uvw;
            uvw.kind = kChannelUVW;
            uvw.channelIndex = id;
            uvw.name = i < names.count() ? names[i] : TsUtils::CharString();
            uvw.nameIndex = m_materials ? m_materials->channelNameId(uvw.name.c_str()) : -1;
            uvw.primary = id == m_primaryChannel ? 1 : 0;
            uvw.elements = elements;
            uvw.faceIndices = faces;
            desc.channels.add(std::move(uvw));
        }
    }
    if (faceData.count() > 0 && faceData.count() == triangles) {
        FaceDataChannel data;
        data.kind = kFaceElementData;
        data.values = faceData;
        desc.vectorArrays.add(std::move(data));
    }
    // Per-face material ids and edge visibility.
    if (materialIds.count() > 0) {
        FaceChannel ids;
        ids.kind = kFaceMaterialIds;
        ids.values = materialIds;
        desc.intArrays.add(std::move(ids));
    }
    if (edgeVisibility.count() > 0) {
        FaceChannel edges;
        edges.kind = kFaceEdgeVisibility;
        edges.values = edgeVisibility;
        desc.intArrays.add(std::move(edges));
    }
    // Subdivision refines the cage towards its smooth surface here; a mesh that cannot be
    // refined keeps its cage (a warning says why).
    if (m_level > 0) m_subdivided = subdivideStaticMesh(subdivisionOf(mesh, m_level, t), desc);
    return true;
}

void AsyncTask_LoadGeomStaticMesh::run() {
    auto stopped = [this] { return m_load && m_load->stopAsked(); };
    try {
        GeomDesc desc;
        if (!stopped() && readMesh(desc) && m_blas && !stopped()) {
            const int32_t added = m_blas->addGeomDesc(desc, 0);
            if (added == BLASWrapper::kOutOfMemory) {
                reportMeshOutOfMemory(desc.name.c_str(), m_stats);
            } else if (added < 0) {
                reportRejectedMesh(desc, m_stats);
            } else if (m_stats) {
                // The load log counts the meshes the structures hold.
                const GeometryChannel* positions = desc.firstChannel(kChannelPositions);
                addStatistic(m_stats->vertices, positions ? positions->elements.count() : 0);
                addStatistic(m_stats->faces, desc.faceCount);
                addStatistic(m_stats->meshes, 1);
            }
        }
    } catch (const std::bad_alloc&) {
        reportMeshOutOfMemory(m_mesh->getPluginName(), m_stats);
    }
    m_faces.release();
    m_subdivided.reset();
}

void AsyncTask_LoadGeomStaticMesh::finish() { delete this; }

void scheduleStaticMeshTask(Scene& scene, BLASWrapper* blas, ZelkPlugin* mesh, int32_t level, double frame,
                            int32_t primaryChannel, bool forLoad) {
    auto* task =
        new AsyncTask_LoadGeomStaticMesh(scene.materials(), mesh, blas, &scene.stats(), level, primaryChannel,
                                         frame, forLoad ? &scene.loadShares() : nullptr);
    AsyncTaskManager* tasks = scene.backgroundTasks();
    if (!tasks) {
        task->run();
        task->finish();
        return;
    }
    char key[1024];
    TsUtils::formatString(key, int(sizeof key), "AsyncTask_LoadGeomStaticMesh:%p", static_cast<void*>(mesh));
    tasks->addTask(task, key);
}

BLASWrapper* getStaticMeshBLAS(Scene& scene, ZelkPlugin* mesh, int32_t level, double frame,
                               LoadedAssetRef asset, LoadGeometryResult& request) {
    // Nothing to load without a mesh, an asset or a TLAS.
    if (!mesh || !asset || !scene.tlas()) return nullptr;
    // A mesh already loaded at this level and frame is shared.
    const TsUtils::CharString key = staticMeshKey(mesh->getPluginName(), level, frame);
    const uint32_t slot = asset->frameMap.find(key.c_str());
    if (slot != asset->frameMap.capacity()) {
        BLASWrapper* cached = asset->frameMap.valueAt(slot);
        if (cached && (cached->loaderFlags & 1)) request.animated = 1;
        return cached;
    }
    // Whether the mesh is animated, decided once per plugin, before its first task can run.
    uint32_t known = asset->meshAnimated.find(mesh);
    if (known == asset->meshAnimated.capacity())
        known = asset->meshAnimated.insert(mesh, meshChangesWithTime(mesh));
    const bool animated = asset->meshAnimated.valueAt(known) != 0;
    if (animated) request.animated = 1;
    // A new structure, filled by a background task.
    if (request.usedPlugins) request.usedPlugins->insert(mesh);
    BLASWrapper* blas = scene.tlas()->addBLAS(key, nullptr);
    if (!blas) return nullptr;
    blas->sourceName = asset->path;
    blas->loaderFlags = animated ? (blas->loaderFlags | 1u) : (blas->loaderFlags & ~1u);
    scheduleStaticMeshTask(scene, blas, mesh, level, frame, assetImportState(*asset).primaryChannel,
                           request.load != nullptr);
    if (request.blases) request.blases->add(blas);
    // Live-link plugin entries are kept by the live-link receiver, which is not part of
    // this scene yet.
    asset->frameMap.insert(key.c_str(), blas);
    return blas;
}

}  // namespace nebx
