/*
 * Refines a triangle mesh on the CPU by lending its arrays to the subdivider and building a new
 * description from what comes back. Control runs in one pass: check the input, fill a
 * MeshVoxelMeshInfo with views of the source arrays, rebuild the polygons, subdivide, then copy
 * the results into a fresh GeomDesc. The view object is both input and output, so counts read from
 * it mean source triangles before subdivide() and refined ones after it.
 */
#include "src/import/static_mesh_subdivision.h"

#include <memory>
#include <new>
#include <utility>

#include "sdkutils/base/progress_callback.h"
#include "sdkutils/log/log.h"
#include "sdkutils/proxy/mesh_info.h"
#include "sdkutils/proxy/mesh_subdivider.h"
#include "src/scene/geom_desc.h"

namespace nebx {

using TsUtils::MeshVoxelMeshInfo;
using TsUtils::SharedArray;
using TsUtils::Vector;
using TsUtils::Vector3f;

namespace {

// The casts in asVector3f and asVector keep the element count, which holds only while both types
// have the same size.
static_assert(sizeof(Vector) == sizeof(Vector3f), "the mesh's vectors are handed over as they are");

// The subdivider's warnings go to the log.
class LogMessages final : public TsUtils::MessageTextCallback {
protected:
    // Passing the text as an argument keeps a percent sign in it from being read as a format.
    void onMessage(int, const char* text) override { logWarning("%s", text); }
};

// Reinterprets the same memory without copying, so the source array has to outlive the result; the
// const_cast is there because a view takes a mutable pointer.
SharedArray<Vector3f> asVector3f(const SharedArray<Vector>& a) {
    return SharedArray<Vector3f>::view(reinterpret_cast<Vector3f*>(const_cast<Vector*>(a.data())), a.count());
}

SharedArray<Vector> asVector(const SharedArray<Vector3f>& a) {
    return SharedArray<Vector>::view(reinterpret_cast<Vector*>(const_cast<Vector3f*>(a.data())), a.count());
}

// The pointer leads into desc.intArrays and is good only until the description is replaced.
const FaceChannel* faceChannel(const GeomDesc& desc, int32_t kind) {
    for (const FaceChannel& c : desc.intArrays)
        if (c.kind == kind) return &c;
    return nullptr;
}

}  // namespace

// readMesh stores the returned view in m_subdivided, and run() resets it only after addGeomDesc
// has used the description.
std::unique_ptr<MeshVoxelMeshInfo> subdivideStaticMesh(const StaticMeshSubdivision& subdivision,
                                                       GeomDesc& desc) {
    const GeometryChannel* positions = desc.firstChannel(kChannelPositions);
    if (subdivision.settings.levels <= 0 || !positions || desc.faceCount <= 0) return nullptr;
    auto view = std::unique_ptr<MeshVoxelMeshInfo>(new (std::nothrow) MeshVoxelMeshInfo());
    std::unique_ptr<TsUtils::MeshInfoSubdivider> subdivider(TsUtils::newMeshInfoSubdivider());
    if (!view || !subdivider) return nullptr;
    // The loop below reads three indices per face, so the positions channel must hold that many,
    // as readMesh arranges.
    const int32_t triangles = desc.faceCount;
    // The refiner reads polygons whose corners all name vertices.
    for (int32_t i = 0; i < 3 * triangles; ++i)
        if (positions->faceIndices[i] < 0 || positions->faceIndices[i] >= positions->elements.count())
            return nullptr;
    view->m_positions = asVector3f(positions->elements);
    view->m_triangles = positions->faceIndices;
    // A list shorter than the triangle count is not handed over, since some faces would have no
    // id.
    if (const FaceChannel* ids = faceChannel(desc, kFaceMaterialIds); ids && ids->values.count() >= triangles)
        view->m_materialIds = ids->values;
    if (const FaceChannel* edges = faceChannel(desc, kFaceEdgeVisibility);
        edges && edges->values.count() >= TsUtils::visibilityWordCount(triangles))
        view->m_visibility = edges->values;
    view->m_creaseEdges = subdivision.creaseEdges;
    view->m_creaseSharpness = subdivision.creaseSharpness;
    view->m_cornerVertices = subdivision.cornerVertices;
    view->m_cornerSharpness = subdivision.cornerSharpness;
    for (const GeometryChannel& c : desc.channels) {
        // Ten triangles need exactly 30 indices, each naming an element; a channel that fails
        // either test is not given to the subdivider.
        if (c.kind != kChannelUVW || c.faceIndices.count() != 3 * triangles) continue;
        bool inRange = true;
        for (int32_t i = 0; inRange && i < c.faceIndices.count(); ++i)
            inRange = c.faceIndices[i] >= 0 && c.faceIndices[i] < c.elements.count();
        if (!inRange) continue;
        TsUtils::MeshVoxelMapChannel channel;
        channel.m_index = c.channelIndex;
        channel.setVertices(asVector3f(c.elements));
        channel.setFaces(c.faceIndices);
        view->m_mapChannels.push_back(channel);
    }
    // Has to follow the triangles and edge visibility, from which the polygons are derived.
    TsUtils::rebuildPolygons(*view);

    LogMessages log;
    // The parameters point to view and log, so both must live until subdivide() returns.
    subdivider->setup(TsUtils::subdivisionParams(subdivision.settings, view.get(), &log, desc.name.c_str()));
    subdivider->subdivide(nullptr);
    // An unrefined mesh keeps its own triangles.
    if (view->getSourceTriangles().count() == 0) return nullptr;

    const int32_t refined = view->getNumFaces();
    GeomDesc out;
    out.name = desc.name;
    out.file = desc.file;
    out.faceCount = refined;
    GeometryChannel p;
    p.kind = kChannelPositions;
    p.elements = asVector(view->m_positions);
    p.faceIndices = view->m_triangles;
    out.channels.add(std::move(p));
    // Source normals are never carried over; without an index list of their own, the refined ones
    // share the indices of the positions.
    if (view->m_normals.count() > 0) {
        GeometryChannel n;
        n.kind = kChannelNormals;
        n.elements = asVector(view->m_normals);
        n.faceIndices = view->m_normalTriangles.count() ? view->m_normalTriangles : view->m_triangles;
        out.channels.add(std::move(n));
    }
    // Each map channel the subdivider refined, with the names and flags it was read with.
    for (const GeometryChannel& c : desc.channels) {
        if (c.kind != kChannelUVW) continue;
        for (const TsUtils::MeshVoxelMapChannel& m : view->m_mapChannels) {
            // With 80 refined triangles, a channel must come back with 240 indices or it is left
            // out.
            if (m.m_index != c.channelIndex || m.faces().count() != 3 * refined) continue;
            GeometryChannel uvw = c;
            uvw.elements = asVector(m.vertices());
            uvw.faceIndices = m.faces();
            out.channels.add(std::move(uvw));
            break;
        }
    }
    // Per-face arrays follow each refined triangle's source triangle.
    const SharedArray<int32_t> source = view->getSourceTriangles();
    for (const FaceDataChannel& d : desc.vectorArrays) {
        FaceDataChannel data;
        data.kind = d.kind;
        // The count is tested first, so nothing is allocated for a mismatched array; a failed
        // allocation drops the array but keeps the mesh.
        if (d.values.count() != triangles || !data.values.allocateUninitialized(refined)) continue;
        // With 2 source triangles, source[5] = 1 copies value 1 into refined face 5, while -1 or 7
        // falls back to value 0.
        for (int32_t t = 0; t < refined; ++t)
            data.values[t] = d.values[source[t] >= 0 && source[t] < triangles ? source[t] : 0];
        out.vectorArrays.add(std::move(data));
    }
    if (view->m_materialIds.count() == refined) {
        FaceChannel ids;
        ids.kind = kFaceMaterialIds;
        ids.values = view->m_materialIds;
        out.intArrays.add(std::move(ids));
    }
    if (view->m_visibility.count() >= TsUtils::visibilityWordCount(refined)) {
        FaceChannel edges;
        edges.kind = kFaceEdgeVisibility;
        edges.values = view->m_visibility;
        out.intArrays.add(std::move(edges));
    }
    // The description is first written here, so every earlier return leaves it untouched.
    desc = std::move(out);
    return view;
}

}  // namespace nebx
