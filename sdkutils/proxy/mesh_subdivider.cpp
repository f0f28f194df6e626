// Uniform subdivision through OpenSubdiv's topology refiner: the geometry and every mapping
// channel are refined as topologies of their own, in parallel, and the last level is cut into
// triangles and handed back to the mesh view.
#include "sdkutils/proxy/mesh_subdivider.h"

#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/proxy/mesh_info.h"
#include "sdkutils/proxy/topology_descriptor.h"

namespace TsUtils {

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// The one process-wide target of OpenSubdiv's messages.
std::mutex g_messageLock;
ProgressCallback* g_messageTarget = nullptr;

void onOsdError(Far::ErrorType type, const char* message) {
    std::lock_guard<std::mutex> guard(g_messageLock);
    if (type != Far::FAR_NO_ERROR && g_messageTarget) g_messageTarget->error("OpenSubdiv: %s", message);
}
void onOsdWarning(const char* message) {
    std::lock_guard<std::mutex> guard(g_messageLock);
    if (g_messageTarget) g_messageTarget->warning("OpenSubdiv: %s", message);
}

// What a refinement and the mesh built from it take per refined triangle corner (the refiner's
// levels, the positions, triangles and normals, the acceleration structure), at the least.
constexpr double kBytesPerRefinedCorner = 64;

// The most one refinement may take: half of the memory the process can have.
double refinementMemoryCeiling() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    double memory = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : double(int64_t(4) << 30);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory = std::min(memory, double(limit.rlim_cur));
    return memory / 2;
}

// A vertex value the primvar refiner blends.
struct Point {
    float x, y, z;
    void Clear(void* = nullptr) { x = y = z = 0; }
    void AddWithWeight(const Point& s, float w) {
        x += s.x * w;
        y += s.y * w;
        z += s.z * w;
    }
};

struct Refinement {
    std::vector<int> counts, corners;
    std::unique_ptr<Far::TopologyRefiner> refiner;
    int levels = 0;
    SharedArray<Vector3f> positions, secondPositions, velocities;
    // The last level cut into triangles, and per triangle its base polygon and its face of the
    // last level.
    SharedArray<int32_t> triangles;
    std::vector<int32_t> basePolygon, refinedFace;
    // Creases given: the last level keeps its edges and vertex neighbourhoods.
    bool creased = false;
};

// Blends a per-vertex source of the base level down to the last level, which gets extra zero
// entries after its vertices. False when memory runs out.
bool interpolate(const Far::TopologyRefiner& refiner, int levels, const Vector3f* source, int extra,
                 SharedArray<Vector3f>& out) {
    const Far::PrimvarRefiner primvar(refiner);
    std::vector<Point> from(size_t(refiner.GetLevel(0).GetNumVertices()));
    for (size_t i = 0; i < from.size(); ++i) from[i] = {source[i].x, source[i].y, source[i].z};
    std::vector<Point> to;
    for (int l = 1; l <= levels; ++l) {
        to.assign(size_t(refiner.GetLevel(l).GetNumVertices()), Point{0, 0, 0});
        const Point* src = from.data();
        Point* dst = to.data();
        primvar.Interpolate(l, src, dst);
        from.swap(to);
    }
    if (!out.allocate(int32_t(from.size()) + extra)) return false;
    for (size_t i = 0; i < from.size(); ++i) out[int32_t(i)] = {from[i].x, from[i].y, from[i].z};
    return true;
}

// The fans of faces around a vertex of the last level that sharp edges part: per face of the
// vertex (in the level's order) the slot of the face standing for its fan. False when none is parted.
bool fansAround(const Far::TopologyLevel& level, int vertex, std::vector<int>& fanOf) {
    const Far::ConstIndexArray faces = level.GetVertexFaces(vertex);
    const Far::ConstIndexArray edges = level.GetVertexEdges(vertex);
    fanOf.resize(size_t(faces.size()));
    for (int i = 0; i < faces.size(); ++i) fanOf[size_t(i)] = i;
    auto root = [&](int i) {
        while (fanOf[size_t(i)] != i) i = fanOf[size_t(i)] = fanOf[size_t(fanOf[size_t(i)])];
        return i;
    };
    auto slot = [&](int face) {
        for (int i = 0; i < faces.size(); ++i)
            if (faces[i] == face) return i;
        return -1;
    };
    int sharp = 0;
    for (int e : edges) {
        if (level.GetEdgeSharpness(e) > 0.0f) {
            ++sharp;
            continue;
        }
        const Far::ConstIndexArray across = level.GetEdgeFaces(e);
        for (int k = 1; k < across.size(); ++k) {
            const int a = slot(across[0]), b = slot(across[k]);
            if (a >= 0 && b >= 0) fanOf[size_t(root(a))] = root(b);
        }
    }
    bool parted = false;
    for (int i = 0; i < faces.size(); ++i) parted |= (fanOf[size_t(i)] = root(i)) != fanOf[0];
    return sharp >= 2 && parted;
}

// Normals that keep the sharp edges of the last level (a crease with sharpness left after the
// levels) sharp: each fan of faces between two such edges gets a normal of its own at their
// vertex, as the limit surface has; elsewhere one per vertex, area-weighted as the view's.
// False, and nothing set, when no vertex is parted or memory runs out.
bool creasedNormals(const Far::TopologyLevel& level, const Refinement& r,
                    const SharedArray<Vector3f>& positions, SharedArray<Vector3f>& normals,
                    SharedArray<int32_t>& corners) {
    const int nv = level.GetNumVertices();
    if (positions.count() < nv || r.refinedFace.size() * 3 != size_t(r.triangles.count())) return false;
    // The parted vertices' normal per face slot, from each one's start (-1: not parted); their
    // fans' normals follow the vertices'.
    std::vector<int32_t> fanNormal;
    std::vector<int32_t> slotStart(size_t(nv), -1);
    int32_t extra = 0;
    std::vector<int> fanOf;
    for (int v = 0; v < nv; ++v) {
        if (!fansAround(level, v, fanOf)) continue;
        slotStart[size_t(v)] = int32_t(fanNormal.size());
        for (size_t i = 0; i < fanOf.size(); ++i) {
            // A face not first in its fan takes the first's, once that has one.
            fanNormal.push_back(fanOf[i] == int(i) ? nv + extra++ : -1 - fanOf[i]);
        }
        for (size_t i = 0; i < fanOf.size(); ++i) {
            int32_t& n = fanNormal[size_t(slotStart[size_t(v)]) + i];
            if (n < 0) n = fanNormal[size_t(slotStart[size_t(v)]) + size_t(-1 - n)];
        }
    }
    if (extra == 0 || !corners.allocate(r.triangles.count())) return false;
    const int32_t* tri = r.triangles.data();
    for (int32_t t = 0; t < r.triangles.count() / 3; ++t) {
        const int face = r.refinedFace[size_t(t)];
        for (int k = 0; k < 3; ++k) {
            const int32_t v = tri[3 * t + k];
            int32_t n = v;
            if (slotStart[size_t(v)] >= 0) {
                const Far::ConstIndexArray faces = level.GetVertexFaces(v);
                for (int i = 0; i < faces.size(); ++i)
                    if (faces[i] == face) n = fanNormal[size_t(slotStart[size_t(v)]) + size_t(i)];
            }
            corners[3 * t + k] = n;
        }
    }
    normals = areaWeightedNormals(positions, r.triangles, corners.data(), nv + extra);
    return normals.count() == nv + extra;
}

class MeshInfoSubdividerImpl;

class MultiThreadedSubdivision final : public MultiThreadedFor {
public:
    MultiThreadedSubdivision(MeshInfoSubdividerImpl& owner, GeometryDescriptor& geometry, int32_t channels)
        : m_owner(owner), m_geometry(geometry), channelResults(size_t(channels)) {}
    void processIndex(int index, int*, int, int) override;
    const char* getThreadName() override { return "Subdivision"; }

    struct ChannelResult {
        bool refined = false;
        SharedArray<Vector3f> vertices;
        SharedArray<int32_t> faces;
    };

    MeshInfoSubdividerImpl& m_owner;
    GeometryDescriptor& m_geometry;
    Refinement geometryResult;
    bool geometryRefined = false;
    std::vector<ChannelResult> channelResults;
};

class MeshInfoSubdividerImpl final : public MeshInfoSubdivider {
public:
    void setup(const SubdivisionParams& params) override;
    void subdivide(ThreadManager* threads) override;

    bool refine(TopologyDescriptor& d, Refinement& r, bool geometry);
    void outOfMemory() const {
        if (m_params.progress)
            m_params.progress->warning("%s is not subdivided: memory ran out at %d levels.",
                                       m_params.objectName ? m_params.objectName : "The mesh",
                                       m_params.levels & 0xF);
    }
    void refineChannel(int32_t index, MultiThreadedSubdivision::ChannelResult& out,
                       GeometryDescriptor& geometry);

private:
    void apply(MeshInfoSubdiv& view, Refinement& r, const SharedArray<Vector3f>& positions, bool hadMaterials,
               const SharedArray<int32_t>& materialIds);
    bool loop() const { return m_params.scheme == kSubdivLoop; }

    SubdivisionParams m_params;
    bool m_sameTopology = false;
    int32_t m_boundaryRule = 0;
};

void MultiThreadedSubdivision::processIndex(int index, int*, int, int) {
    // Memory running out in the refiner leaves that topology unrefined rather than ending the
    // program from a worker thread.
    try {
        if (index == int(channelResults.size()))
            geometryRefined = m_owner.refine(m_geometry, geometryResult, true);
        else
            m_owner.refineChannel(index, channelResults[size_t(index)], m_geometry);
    } catch (const std::bad_alloc&) {
        if (index == int(channelResults.size())) {
            geometryResult = Refinement();
            geometryRefined = false;
            m_owner.outOfMemory();
        } else {
            channelResults[size_t(index)] = ChannelResult();
        }
    }
}

void MeshInfoSubdividerImpl::setup(const SubdivisionParams& params) {
    m_params = params;
    if (m_params.scheme < kSubdivCatmullClark || m_params.scheme > kSubdivBilinear)
        m_params.scheme = kSubdivCatmullClark;
    if (params.progress) {
        std::lock_guard<std::mutex> guard(g_messageLock);
        g_messageTarget = params.progress;
        Far::SetErrorCallback(onOsdError);
        Far::SetWarningCallback(onOsdWarning);
    }
    m_boundaryRule = 1;  // edges only
    MeshInfoSubdiv* mesh = m_params.mesh;
    if (!mesh) return;
    if (loop()) {
        const MeshPolygon* polys = mesh->getPolygons();
        for (int32_t p = 0, n = mesh->getNumPolygons(); p < n; ++p)
            if (polys[p].cornerCount != 3) {
                if (params.progress)
                    params.progress->warning(
                        "Loop subdivision is supported only for triangular meshes. Switching %s to "
                        "Catmull-Clark "
                        "subdivision.",
                        params.objectName ? params.objectName : "the mesh");
                m_params.scheme = kSubdivCatmullClark;
                break;
            }
    }
    MeshInfoSubdiv* second = m_params.secondMesh;
    m_sameTopology =
        second && second->getNumVertices() == mesh->getNumVertices() &&
        second->getNumFaces() == mesh->getNumFaces() &&
        (mesh->getNumFaces() == 0 || std::memcmp(second->getFaces(), mesh->getFaces(),
                                                 sizeof(int32_t) * 3 * size_t(mesh->getNumFaces())) == 0);
}

bool MeshInfoSubdividerImpl::refine(TopologyDescriptor& d, Refinement& r, bool geometry) {
    if (!d.valid()) return false;
    // The refined triangles' indices must fit the mesh view's arrays: at most 1.5 per corner
    // and fourfold per level.
    const double indices = 1.5 * double(d.totalCorners) * double(1u << (2 * (m_params.levels & 0xF)));
    if (indices > double(INT32_MAX)) {
        if (geometry && m_params.progress)
            m_params.progress->warning("%s is not subdivided: %d levels would make %.0f triangle corners.",
                                       m_params.objectName ? m_params.objectName : "The mesh",
                                       m_params.levels & 0xF, indices);
        return false;
    }
    // A level that fits the arrays may still take more memory than the machine has: the
    // allocation would fail in the middle of the load, or the system would end the program.
    const double bytes = indices * kBytesPerRefinedCorner, ceiling = refinementMemoryCeiling();
    if (bytes > ceiling) {
        if (geometry && m_params.progress)
            m_params.progress->warning(
                "%s is not subdivided: %d levels would take about %.1f GiB, more than the %.1f GiB "
                "one mesh may use.",
                m_params.objectName ? m_params.objectName : "The mesh", m_params.levels & 0xF,
                bytes / double(1 << 30), ceiling / double(1 << 30));
        return false;
    }
    const int32_t np = d.getNumPolygons();
    const MeshPolygon* polys = d.getPolygons();
    r.counts.resize(size_t(np));
    r.corners.clear();
    r.corners.reserve(size_t(d.totalCorners));
    for (int32_t p = 0; p < np; ++p) {
        r.counts[size_t(p)] = polys[p].cornerCount;
        r.corners.insert(r.corners.end(), polys[p].corners, polys[p].corners + polys[p].cornerCount);
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = d.getNumVertices();
    desc.numFaces = np;
    desc.numVertsPerFace = r.counts.data();
    desc.vertIndicesPerFace = r.corners.data();
    desc.numCreases = int(d.creaseSharpness.size());
    desc.creaseVertexIndexPairs = d.creaseEdges.data();
    desc.creaseWeights = d.creaseSharpness.data();
    desc.numCorners = int(d.cornerSharpness.size());
    desc.cornerVertexIndices = d.cornerVertices.data();
    desc.cornerWeights = d.cornerSharpness.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VtxBoundaryInterpolation(m_boundaryRule));
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL);
    options.SetCreasingMethod(Sdc::Options::CREASE_UNIFORM);
    options.SetTriangleSubdivision(Sdc::Options::TRI_SUB_CATMARK);
    const Sdc::SchemeType type = m_params.scheme == kSubdivLoop       ? Sdc::SCHEME_LOOP
                                 : m_params.scheme == kSubdivBilinear ? Sdc::SCHEME_BILINEAR
                                                                      : Sdc::SCHEME_CATMARK;
    r.refiner.reset(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(type, options)));
    if (!r.refiner) return false;
    r.levels = m_params.levels & 0xF;
    Far::TopologyRefiner::UniformOptions uniform(r.levels);
    // The normals of a creased surface look at the edges around each vertex of the last level.
    r.creased = geometry && !d.creaseSharpness.empty();
    uniform.fullTopologyInLastLevel = r.creased;
    r.refiner->RefineUniform(uniform);
    r.levels = r.refiner->GetMaxLevel();

    if (!d.getPositions() && desc.numVertices > 0) return false;
    if (!interpolate(*r.refiner, r.levels, d.getPositions(), d.getNumExtraVertices(), r.positions))
        return false;
    if (geometry) {
        if (m_sameTopology &&
            !interpolate(*r.refiner, r.levels, m_params.secondMesh->getVertices(), 0, r.secondPositions))
            return false;
        if (d.getNumVelocities() == desc.numVertices && d.getVelocities() &&
            !interpolate(*r.refiner, r.levels, d.getVelocities(), 0, r.velocities))
            return false;
    }

    // The last level in triangles: quads (a, b, c, d) as (a, b, c) and (a, c, d).
    const Far::TopologyLevel& last = r.refiner->GetLevel(r.levels);
    int64_t count = 0;
    for (int f = 0, n = last.GetNumFaces(); f < n; ++f) count += last.GetFaceVertices(f).size() - 2;
    if (count * 3 > INT32_MAX || !r.triangles.allocate(int32_t(count * 3))) return false;
    r.basePolygon.resize(size_t(count));
    r.refinedFace.resize(size_t(count));
    int32_t* out = r.triangles.data();
    int64_t t = 0;
    for (int f = 0, n = last.GetNumFaces(); f < n; ++f) {
        int base = f;
        for (int l = r.levels; l >= 1; --l) base = r.refiner->GetLevel(l).GetFaceParentFace(base);
        const Far::ConstIndexArray v = last.GetFaceVertices(f);
        for (int k = 1; k + 1 < v.size(); ++k) {
            *out++ = v[0], *out++ = v[k], *out++ = v[k + 1];
            r.refinedFace[size_t(t)] = f;
            r.basePolygon[size_t(t++)] = base;
        }
    }
    return true;
}

void MeshInfoSubdividerImpl::refineChannel(int32_t index, MultiThreadedSubdivision::ChannelResult& out,
                                           GeometryDescriptor& geometry) {
    MeshInfoSubdiv& view = *m_params.mesh;
    MapChannelBase* channel = view.getMapChannel(index);
    if (!channel || channel->getChannelIndex() < 0 || channel->getNumFaces() != view.getNumFaces()) return;
    MapChannelDescriptor d(view);
    if (!d.buildPolygons(*channel)) return;
    d.buildTopology();
    if (m_params.smoothTextures) {
        d.transferCorners(geometry);
        d.transferCreases(geometry);
        d.pinUvBoundaries(geometry, m_params.textureBoundaryMode);
    } else {
        d.pinAllVertices();
    }
    Refinement r;
    if (!refine(d, r, false)) return;
    out.vertices = r.positions;
    out.faces = r.triangles;
    out.refined = true;
}

void MeshInfoSubdividerImpl::apply(MeshInfoSubdiv& view, Refinement& r,
                                   const SharedArray<Vector3f>& positions, bool hadMaterials,
                                   const SharedArray<int32_t>& materialIds) {
    const int32_t triangles = r.triangles.count() / 3;
    // The source-triangle map: two numbers per base quad, one per other base polygon.
    std::vector<int32_t> lo(r.counts.size() + 1, 0);
    for (size_t p = 0; p < r.counts.size(); ++p) lo[p + 1] = lo[p] + (r.counts[p] == 4 ? 2 : 1);
    SharedArray<int32_t> source;
    if (source.allocate(triangles))
        for (int32_t t = 0; t < triangles; ++t)
            source[t] = lo[size_t(r.basePolygon[size_t(t)])] + (loop() ? 0 : (t & 1));
    SharedArray<int32_t> visibility;
    if (!loop() && visibility.allocate(visibilityWordCount(triangles)))
        for (int32_t& w : visibility) w = int32_t(0x33cf3cf3u);

    view.clearPolygons();
    view.setVertices(positions);
    view.setFaces(r.triangles);
    view.setSourceTriangles(source);
    view.setVelocities(r.velocities);
    SharedArray<Vector3f> normals;
    SharedArray<int32_t> corners;
    if (r.creased && creasedNormals(r.refiner->GetLevel(r.levels), r, positions, normals, corners))
        view.setCornerNormals(normals, corners);
    else
        view.computeNormals();
    if (hadMaterials) view.setMaterialIds(materialIds);
    if (loop())
        view.freeEdgeVisibility();
    else
        view.setEdgeVisibility(visibility);
}

void MeshInfoSubdividerImpl::subdivide(ThreadManager* threads) {
    MeshInfoSubdiv* view = m_params.mesh;
    if (!view) return;
    GeometryDescriptor geometry(*view);
    if (m_params.pinBoundaries) geometry.pinBoundaryVertices();
    geometry.buildTopology();
    std::unique_ptr<WinThreadManager> own;
    if (!threads) {
        own.reset(newThreadManager());
        threads = own.get();
    }
    if (m_params.smoothTextures) geometry.buildEdges();
    const int32_t channels = view->getNumMapChannels();
    MultiThreadedSubdivision job(*this, geometry, channels);
    MultiThreadedFor::run(&job, threads, channels + 1, 0, nullptr, 0);

    if (job.geometryRefined) {
        // Material ids of the output: those of each base polygon's first triangle.
        const int32_t* ids = view->getMaterialIds();
        const bool hadMaterials = ids != nullptr;
        SharedArray<int32_t> materialIds;
        Refinement& r = job.geometryResult;
        if (hadMaterials && materialIds.allocate(r.triangles.count() / 3)) {
            const MeshPolygon* polys = view->getPolygons();
            for (int32_t t = 0; t < materialIds.count(); ++t)
                materialIds[t] = ids[polys[r.basePolygon[size_t(t)]].triangles[0]];
        }
        for (int32_t i = 0; i < channels; ++i) {
            MultiThreadedSubdivision::ChannelResult& c = job.channelResults[size_t(i)];
            if (!c.refined) continue;
            view->getMapChannel(i)->setVertices(c.vertices);
            view->getMapChannel(i)->setFaces(c.faces);
        }
        if (m_sameTopology) {
            MeshInfoSubdiv& second = *m_params.secondMesh;
            apply(second, r, r.secondPositions, hadMaterials, materialIds);
            second.clearMapChannels();
        }
        apply(*view, r, r.positions, hadMaterials, materialIds);
    }
    if (own) own->terminate(0);
    std::lock_guard<std::mutex> guard(g_messageLock);
    if (g_messageTarget == m_params.progress) g_messageTarget = nullptr;
}

}  // namespace

MeshInfoSubdivider::~MeshInfoSubdivider() = default;

MeshInfoSubdivider* newMeshInfoSubdivider() { return new (std::nothrow) MeshInfoSubdividerImpl(); }

}  // namespace TsUtils
