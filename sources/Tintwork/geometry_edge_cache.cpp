/*
 * Bends the shading normal near a mesh's hard edges, so that a crease looks rounded within a given
 * radius. find gets the geometry's edge table from recordFor, which builds it on first use and
 * keeps it by the geometry's address; search then walks from the hit triangle across shared edges
 * and blends in the normals of the hard edges it meets. buildRecord must set the array views
 * before buildEdges, and markSmoothEdges needs the finished edges. The index and the record list
 * are shared between threads under m_lock, while a finished table is only read and is searched
 * without the lock.
 */
#include "sources/Tintwork/geometry_edge_cache.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

// Directions with the fourth lane 0; products read the first three.
using V3 = Dir;
// Zero stays zero (below 1e-12 in length).
V3 unitOr0(V3 a) {
    const float l = std::sqrt(dot(a, a));
    return l < 1e-12f ? V3{} : a * (1 / l);
}

// One undirected edge with up to two triangles. a and b run in the winding of the first triangle,
// starting at its firstCorner; the second fields are -1 while triangleCount is 1. Triangles are
// added from the highest index down, so of two neighbours 4 and 7, 7 is the first.
struct Edge {
    int32_t a, b;
    int32_t firstTriangle, secondTriangle;
    int32_t firstCorner, secondCorner;
    int32_t firstOpposite, secondOpposite;
    int32_t triangleCount;
};
static_assert(sizeof(Edge) == 36);

// The list's items as a typed view, when they are laid out as T.
using OptionalList = std::optional<DataObjects::ListValue>;

// The list's items as a typed view and their count, when they are laid out as T.
template <class T>
const T* itemsOf(const OptionalList& list, int64_t& count) {
    // A list with another item size counts as empty instead of being misread. The pointer is null
    // exactly when the count is 0, so loops bounded by the count never touch it.
    const bool usable = list && list->getSize() > 0 && list->getDataStride() == sizeof(T);
    count = usable ? list->getSize() : 0;
    return usable ? static_cast<const T*>(list->getData()) : nullptr;
}

OptionalList readList(const GenericDataObject& data, const char16_t* path) {
    OptionalList out;
    data.visitProperty(String(path), [&](const GenericProperty& p) {
        // The cast requires that path names a list property. A property without a value leaves the
        // result empty.
        if (const void* v = p.getValue()) out.emplace(*static_cast<const DataObjects::ListValue*>(v));
    });
    return out;
}

}  // namespace

struct GeometryEdgeCache::MeshEdges {
    // Copies of the data object's lists share their stores: the views below stay valid even if
    // the host edits the lists later.
    OptionalList triangleList, visibilityList, positionList, normalList;
    const Brevik::TriangleObject::Triangle* triangles = nullptr;
    int64_t triangleCount = 0;
    const Brevik::TriangleObject::EdgeVisibility* visibility = nullptr;
    int64_t visibilityCount = 0;
    bool hasVisibility = false;
    const CompressedPos* positions = nullptr;
    int64_t positionCount = 0;
    // Packed two-float normals from a snapshot, or three floats from the host's instance.
    const CompressedNormal* packedNormals = nullptr;
    const CompressedPos* plainNormals = nullptr;
    int64_t normalCount = 0;
    std::vector<Edge> edges;
    // Entry 3 * t + k is the edge from corner k to corner k + 1 of triangle t; corner 1 of
    // triangle 2 is entry 7.
    std::vector<int32_t> triangleEdges;  // 3 per triangle; -1: none
    // One bit per edge: edge 10 is bit 2 of byte 1.
    std::vector<uint8_t> smoothBits;

    V3 position(int32_t v) const {
        const CompressedPos& p = positions[v];
        return {p.x, p.y, p.z};
    }
    V3 normal(int32_t n) const {
        if (plainNormals) return {plainNormals[n].x, plainNormals[n].y, plainNormals[n].z};
        const Dir d = decodeNormal(packedNormals[n]);
        return {d.x, d.y, d.z};
    }
    // Every index of the triangle inside the position and normal arrays.
    bool isValid(int64_t t) const {
        const auto& tri = triangles[t];
        // With no normals every triangle fails here, so such a mesh gets no edges and find has no
        // answer for it.
        for (int k = 0; k < 3; ++k)
            if (tri.vertexIndices[k] < 0 || tri.vertexIndices[k] >= positionCount ||
                tri.normalIndices[k] < 0 || tri.normalIndices[k] >= normalCount)
                return false;
        return true;
    }
    // A visibility list shorter than the triangles leaves the rest visible.
    bool isVisible(int32_t t, int32_t corner) const {
        if (!hasVisibility || t >= visibilityCount) return true;
        // The flag bits are shifted by one against the corners: the edges starting at corners 0, 1
        // and 2 read bits 2, 0 and 1.
        return (visibility[t].flags >> ((corner + 2) % 3)) & 1;
    }
    bool isSmooth(int32_t e) const { return (smoothBits[std::size_t(e) / 8] >> (e % 8)) & 1; }
    V3 cornerNormal(int32_t t, int32_t corner) const {
        return unitOr0(normal(triangles[t].normalIndices[corner]));
    }
    int32_t cornerOf(int32_t t, int32_t vertex) const {
        for (int k = 0; k < 3; ++k)
            if (triangles[t].vertexIndices[k] == vertex) return k;
        // Not reached by the callers here, which pass a vertex of an edge the triangle belongs to.
        return 0;
    }

    void buildEdges();
    void markSmoothEdges();
    Dir search(int32_t start, V3 weights, float radius) const;
};

void GeometryEdgeCache::MeshEdges::buildEdges() {
    triangleEdges.assign(std::size_t(triangleCount) * 3, -1);
    // Edges are chained by their lower vertex: head holds a vertex's latest edge and next,
    // parallel to edges, the one before it. This spares a search through all edges.
    std::vector<int32_t> head(std::size_t(positionCount), -1), next;
    for (int64_t t = triangleCount - 1; t >= 0; --t) {
        if (!isValid(t)) continue;  // a triangle with an index outside the mesh gets no edges
        const auto& v = triangles[t].vertexIndices;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t g = v[k], h = v[(k + 1) % 3], o = v[(k + 2) % 3];
            // Sorting the ends makes the winding irrelevant. With triangles 0 = (0,1,2) and 1 =
            // (2,1,3), triangle 1 stores the edge 2 to 1, and triangle 0 finds it from 1 to 2
            // under the same pair.
            const int32_t lo = std::min(g, h), hi = std::max(g, h);
            int32_t found = -1;
            for (int32_t e = head[std::size_t(lo)]; e >= 0; e = next[std::size_t(e)]) {
                const Edge& edge = edges[std::size_t(e)];
                // The chain already fixes the lower vertex, so only the higher one is compared. A
                // full edge is passed over, so a third triangle on the same pair opens a new
                // entry.
                if (std::max(edge.a, edge.b) == hi && edge.triangleCount < 2) {
                    found = e;
                    break;
                }
            }
            if (found >= 0) {
                Edge& edge = edges[std::size_t(found)];
                edge.secondTriangle = int32_t(t), edge.secondCorner = k, edge.secondOpposite = o;
                edge.triangleCount = 2;
            } else {
                found = int32_t(edges.size());
                edges.push_back(Edge{g, h, int32_t(t), -1, k, -1, o, -1, 1});
                // The old head is saved before it is replaced, and next grows in step with edges
                // so that one index serves both.
                next.push_back(head[std::size_t(lo)]);
                head[std::size_t(lo)] = found;
            }
            triangleEdges[std::size_t(t) * 3 + std::size_t(k)] = found;
        }
    }
    edges.shrink_to_fit();
}

void GeometryEdgeCache::MeshEdges::markSmoothEdges() {
    smoothBits.assign((edges.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        // Border and collapsed edges keep a 0 bit; search leaves them out by its own tests.
        if (e.triangleCount < 2 || e.a == e.b) continue;
        bool smooth;
        // An edge flagged invisible on its first triangle counts as smooth, whatever its normals
        // are.
        if (!isVisible(e.firstTriangle, e.firstCorner)) {
            smooth = true;
        } else {
            const V3 nA = cornerNormal(e.firstTriangle, e.firstCorner);
            // The second triangle may run the edge the other way, so its corner at vertex a is
            // looked up. The normals count as equal below about 0.8 degrees.
            const V3 nB = cornerNormal(e.secondTriangle, cornerOf(e.secondTriangle, e.a));
            smooth = std::fabs(dot(nA, nB) - 1) < 1e-4f;
        }
        if (smooth) smoothBits[i / 8] |= uint8_t(1u << (i % 8));
    }
}

Dir GeometryEdgeCache::MeshEdges::search(int32_t t, V3 w, float r) const {
    const auto& tv = triangles[t].vertexIndices;
    const V3 P = position(tv[0]) * w.x + position(tv[1]) * w.y + position(tv[2]) * w.z;
    const V3 e =
        unitOr0(normal(triangles[t].normalIndices[0]) * w.x + normal(triangles[t].normalIndices[1]) * w.y +
                normal(triangles[t].normalIndices[2]) * w.z);
    // A radius of 0 would divide by zero; with 0 here, only edges that touch the point remain.
    const float inverseRadius = r > 0 ? 1 / r : 0, r2 = r * r;

    int32_t queue[kMaxQueuedTriangles];
    int32_t visited[kMaxVisitedEdges];
    int queued = 0, visitedCount = 0;
    queue[queued++] = t;
    float sumW = 0;
    V3 sumV;
    int contributions = 0;
    // Nearest point of the segment: parameter u on the line, s clamped to it.
    const auto segment = [&](V3 A, V3 d, float& u, float& s) {
        const float l2 = dot(d, d);
        if (l2 >= 1e-12f) {
            // u may leave the segment while s is held to its ends: u = 1.3 gives s = 1.
            u = dot(P - A, d) / l2;
            s = std::clamp(u, 0.0f, 1.0f);
        } else {
            u = s = 0.5f;
        }
    };
    // The queue is read in order and nothing is removed, so nearer triangles come first and the
    // fixed limits cut off the farthest.
    for (int popped = 0; popped < queued && popped < kMaxPoppedTriangles; ++popped) {
        const int32_t tri = queue[popped];
        if (tri < 0) break;
        int32_t neighbours[3];
        int neighbourCount = 0;
        for (int k = 0; k < 3; ++k) {
            const int32_t ei = triangleEdges[std::size_t(tri) * 3 + std::size_t(k)];
            if (ei < 0) continue;
            const Edge& edge = edges[std::size_t(ei)];
            const V3 A = position(edge.a), d = position(edge.b) - A;
            float u, s;
            segment(A, d, u, s);
            const V3 nearest = A + d * s - P;
            // Tested before the visited list, so edges out of reach take no slot; they are not
            // crossed either.
            if (dot(nearest, nearest) > r2) continue;
            if (std::find(visited, visited + visitedCount, ei) != visited + visitedCount) continue;
            if (visitedCount >= kMaxVisitedEdges) break;
            visited[visitedCount++] = ei;
            // Smooth edges add nothing but are still crossed below, so a hard edge beyond them can
            // be found.
            if (!isSmooth(ei) && edge.triangleCount == 2 && edge.a != edge.b && dot(d, d) >= 1e-12f) {
                const float dseg = std::sqrt(dot(nearest, nearest));
                const float omega = 1 - dseg * inverseRadius;
                const auto side = [&](int32_t triangle) {
                    const V3 nA = cornerNormal(triangle, cornerOf(triangle, edge.a));
                    const V3 nB = cornerNormal(triangle, cornerOf(triangle, edge.b));
                    if (std::fabs(dot(nA, nB) - 1) < 0.001f) return nA;
                    return unitOr0(nA * (1 - s) + nB * s);
                };
                const V3 N = side(edge.firstTriangle) + side(edge.secondTriangle);
                const float nl = std::sqrt(dot(N, N));
                const V3 T = nl > 0 ? N * (1 / nl) : N;
                const V3 line = A + d * u - P;
                // Uses the distance to the endless line, which is at most that to the segment, so
                // h stays within 0 to 1: the edge's normal on the line, the surface's own at the
                // radius.
                const float h = std::sqrt(dot(line, line)) * inverseRadius;
                const V3 J = T * (1 - h) + e * h;
                const V3 offset = dot(J, J) < 1e-24f ? V3{} - e : unitOr0(J) - e;
                // Falls off steeply: 1 at the edge, 0.0625 at half the radius, 0 at the radius.
                const float w4 = omega * omega * omega * omega;
                sumV = sumV + offset * w4;
                sumW += w4;
                ++contributions;
            }
            if (edge.triangleCount == 2 && edge.secondTriangle >= 0)
                neighbours[neighbourCount++] =
                    edge.firstTriangle == tri ? edge.secondTriangle : edge.firstTriangle;
        }
        for (int i = 0; i < neighbourCount && queued < kMaxQueuedTriangles; ++i)
            queue[queued++] = neighbours[i];
    }
    // With a single edge the weight cancels out, and a point on that edge gets exactly T. An edge
    // right at the radius weighs 0, so the sum is checked before dividing.
    const V3 out = contributions > 0 && sumW >= 1e-12f ? unitOr0(e + sumV * (1 / sumW)) : e;
    return Dir{out.x, out.y, out.z, 0};
}

// Defined here because destroying the records needs MeshEdges to be a complete type.
GeometryEdgeCache::GeometryEdgeCache() = default;
GeometryEdgeCache::~GeometryEdgeCache() = default;

Dir GeometryEdgeCache::decodeNormal(const CompressedNormal& packed) noexcept {
    // Taking 2 off the size of y leaves its sign free to choose the hemisphere: (0, 2) gives (0,
    // 0, 1) and (0, -2) gives (0, 0, -1). The result has unit length.
    const float t = std::fabs(packed.y) - 2;
    const float q = 1 - (packed.x * packed.x + t * t);
    const float s = std::sqrt(q + 1);
    return Dir{s * packed.x, s * t, packed.y < 0 ? -q : q, 0};
}

namespace {

// The mesh's edge table, or null when the geometry is not a mesh whose data can be read.
std::unique_ptr<GeometryEdgeCache::MeshEdges> buildRecord(const Brevik::IGeometryObject& geometry,
                                                          const IShadeContext& context) {
    using Record = GeometryEdgeCache::MeshEdges;
    if (geometry.getGeometryType() != 0 || !geometry.getData()) return nullptr;
    const GenericDataObject& data = *geometry.getData();
    auto r = std::make_unique<Record>();
    if (const IMeshDataSource* instance = context.getInstance()) {
        const MeshDataView<CompressedPos> p = instance->getPackedPositions(),
                                          n = instance->getPackedNormals();
        // A view without data or with a negative count holds nothing.
        r->positions = p.data, r->positionCount = p.data ? std::max<int64_t>(p.count, 0) : 0;
        r->plainNormals = n.data, r->normalCount = n.data ? std::max<int64_t>(n.count, 0) : 0;
    } else {
        // Without an instance the first snapshot holds the mesh; none means no mesh to read.
        const OptionalList snapshots = readList(data, u"mbSnapshots");
        if (!snapshots || snapshots->getSize() == 0) return nullptr;
        r->positionList = readList(data, u"mbSnapshots[0].vertices");
        r->normalList = readList(data, u"mbSnapshots[0].normals");
        r->positions = itemsOf<CompressedPos>(r->positionList, r->positionCount);
        r->packedNormals = itemsOf<CompressedNormal>(r->normalList, r->normalCount);
    }
    r->triangleList = readList(data, u"triangles");
    r->triangles = itemsOf<Brevik::TriangleObject::Triangle>(r->triangleList, r->triangleCount);
    r->visibilityList = readList(data, u"edgeVisibility");
    r->visibility = itemsOf<Brevik::TriangleObject::EdgeVisibility>(r->visibilityList, r->visibilityCount);
    r->hasVisibility = r->visibilityCount > 0;
    r->buildEdges();
    r->markSmoothEdges();
    return r;
}

}  // namespace

const GeometryEdgeCache::MeshEdges* GeometryEdgeCache::recordFor(const IShadeContext& context) const {
    const auto* geometry = static_cast<const Brevik::IGeometryObject*>(context.getGeometry());
    const void* key = geometry;
    const auto lookUp = [&]() -> const Entry* {
        const auto at = std::lower_bound(m_index.begin(), m_index.end(), key,
                                         [](const Entry& e, const void* k) { return e.key < k; });
        return at != m_index.end() && at->key == key ? &*at : nullptr;
    };
    m_lock.lockRead();
    const Entry* entry = lookUp();
    // Copied out under the lock, since an insertion by another thread may move the entries; the
    // record itself stays where it is.
    const MeshEdges* record = entry ? entry->record : nullptr;
    m_lock.unlockRead();
    // An entry with a null record also ends here, so a geometry without a table is not tried
    // again.
    if (entry) return record;

    m_lock.lockWrite();
    // Releases the lock on each return and also if building the table throws.
    struct Unlock {
        ReaderWriterLock& lock;
        ~Unlock() { lock.unlockWrite(); }
    } unlock{m_lock};
    // Another thread may have built it meanwhile: its record serves.
    if ((entry = lookUp())) return entry->record;
    // Built under the write lock, so other threads wait and no table is built twice.
    std::unique_ptr<MeshEdges> built = geometry ? buildRecord(*geometry, context) : nullptr;
    record = built.get();
    m_records.push_back(std::move(built));
    const auto at = std::lower_bound(m_index.begin(), m_index.end(), key,
                                     [](const Entry& e, const void* k) { return e.key < k; });
    // Inserted at its sorted place, which lookUp's binary search relies on. The holder stored with
    // it ties the entry to the geometry whose address is the key.
    m_index.insert(at, Entry{key, geometry ? geometry->weakSelf.lock() : EntityHolder<Entity>(), record});
    return record;
}

GeometryEdgeCache::Answer GeometryEdgeCache::find(const IShadeContext& context, float radius) const {
    const MeshEdges* record = recordFor(context);
    if (!record) return {};
    const Optional<int64_t> id = context.getId(0);
    // Without an id the search starts at triangle 0.
    const int64_t start = id ? *id : 0;
    // A start triangle outside the mesh, or one whose corners lie outside it, has nothing to say.
    if (start < 0 || start >= record->triangleCount || !record->isValid(start)) return {};
    const Pos b = context.getBarycentrics();
    return {record->search(int32_t(start), V3{b.x, b.y, b.z}, radius), true};
}

std::pair<int, int> GeometryEdgeCache::entryCounts() const {
    m_lock.lockRead();
    int withTable = 0;
    // Null records count in the first number only: one mesh and one geometry without a table give
    // {2, 1}.
    for (const auto& record : m_records) withTable += record != nullptr;
    const std::pair<int, int> counts{int(m_records.size()), withTable};
    m_lock.unlockRead();
    return counts;
}

}  // namespace Verrin
