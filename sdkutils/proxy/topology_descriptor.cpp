/*
 * Sorts the polygon corners of a mesh into a half-edge table, finds edges and vertices where the
 * surface is not a simple sheet, and splits those vertices into separate copies. The same base
 * code serves the mesh itself and a mapping channel; each descriptor hands the split arrays back
 * to its own data through applyVertexSplit. The half-edges come first, since the edge list, the
 * boundary counts and the repair are all derived from them. Corner and crease sharpness starts at
 * the mesh and is carried over to the texture vertices, which relies on both descriptors numbering
 * polygons and their corners alike.
 */
#include "sdkutils/proxy/topology_descriptor.h"

#include <algorithm>
#include <cstring>

namespace TsUtils {

namespace {

// Each run of half-edges on one edge, adjacent once they are sorted, as visit(first, end).
template <class Visit>
void forEachEdgeRun(const std::vector<TopologyDescriptor::HalfEdge>& halfEdges, Visit&& visit) {
    // The list must be sorted by lower and then higher vertex, or one edge would be reported as
    // several runs. The range is half open, so end - first is the number of polygon sides on the
    // edge.
    for (size_t i = 0; i < halfEdges.size();) {
        size_t j = i + 1;
        while (j < halfEdges.size() && halfEdges[j].lower == halfEdges[i].lower &&
               halfEdges[j].higher == halfEdges[i].higher)
            ++j;
        visit(i, j);
        i = j;
    }
}

}  // namespace

TopologyDescriptor::~TopologyDescriptor() = default;

// Compacts the lists in place, which works because keep never passes i. With 4 vertices, corners
// 1, 9, 3 become 1, 3, and their sharpness values move along. A crease needs both ends in range.
// splitVertices later indexes its tables with these numbers unchecked, so they have to be filtered
// beforehand.
void TopologyDescriptor::dropOutOfRangeCreasesAndCorners() {
    const int32_t n = getNumVertices();
    auto inRange = [n](int32_t v) { return v >= 0 && v < n; };
    size_t keep = 0;
    for (size_t i = 0; i < cornerVertices.size(); ++i)
        if (inRange(cornerVertices[i])) {
            cornerVertices[keep] = cornerVertices[i];
            cornerSharpness[keep++] = cornerSharpness[i];
        }
    cornerVertices.resize(keep), cornerSharpness.resize(keep);
    keep = 0;
    for (size_t i = 0; i < creaseSharpness.size(); ++i)
        if (inRange(creaseEdges[2 * i]) && inRange(creaseEdges[2 * i + 1])) {
            creaseEdges[2 * keep] = creaseEdges[2 * i];
            creaseEdges[2 * keep + 1] = creaseEdges[2 * i + 1];
            creaseSharpness[keep++] = creaseSharpness[i];
        }
    creaseEdges.resize(2 * keep), creaseSharpness.resize(keep);
}

bool TopologyDescriptor::buildHalfEdges() {
    // The state is 0 when nothing is built, 1 after success and -1 after a failure. Setting -1 up
    // front lets each early return below record the failure, so a bad mesh is not scanned again
    // until the state is reset.
    if (m_halfEdgesState) return m_halfEdgesState > 0;
    m_halfEdgesState = -1;
    const int32_t n = getNumVertices();
    const int32_t np = getNumPolygons();
    const int32_t nt = getNumTriangles();
    const int32_t* tris = getTriangles();
    MeshPolygon* polys = getPolygons();
    if (n < 0 || np < 0 || (np > 0 && !polys)) return false;
    int64_t corners = 0;
    for (int32_t p = 0; p < np; ++p) {
        const MeshPolygon& poly = polys[p];
        if (poly.cornerCount < 3 || !poly.corners || !poly.triangles) return false;
        for (int32_t j = 0; j < poly.cornerCount; ++j)
            if (poly.corners[j] < 0 || poly.corners[j] >= n) return false;
        // A polygon of c corners is covered by c - 2 triangles, so its triangle list is read to
        // that length. Checking all indices here lets the later passes use them without tests.
        for (int32_t j = 0; j < poly.cornerCount - 2; ++j) {
            const int32_t t = poly.triangles[j];
            if (t < 0 || t >= nt || !tris) return false;
            for (int32_t k = 0; k < 3; ++k)
                if (tris[3 * t + k] < 0 || tris[3 * t + k] >= n) return false;
        }
        corners += poly.cornerCount;
    }
    // The offsets of the counting sort are int32 values, so a larger total could not be
    // represented.
    if (corners > INT32_MAX) return false;
    totalCorners = corners;

    // Counting sort by the lower vertex, then each group by the higher one.
    std::vector<int32_t> start(size_t(n) + 1, 0);
    // Counts are stored one slot up, so the running sum turns them into group starts. Triangles
    // (0, 1, 2) and (0, 2, 3) have four half-edges with lower vertex 0, one with 1 and one with 2,
    // giving starts 0, 4, 5, 6, 6.
    for (int32_t p = 0; p < np; ++p)
        for (int32_t j = 0; j < polys[p].cornerCount; ++j) {
            const int32_t a = polys[p].corners[j], b = polys[p].corners[(j + 1) % polys[p].cornerCount];
            ++start[size_t(std::min(a, b)) + 1];
        }
    for (int32_t v = 0; v < n; ++v) start[size_t(v) + 1] += start[size_t(v)];
    halfEdges.assign(size_t(corners), HalfEdge{});
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int32_t p = 0; p < np; ++p)
        for (int32_t j = 0; j < polys[p].cornerCount; ++j) {
            const int32_t a = polys[p].corners[j], b = polys[p].corners[(j + 1) % polys[p].cornerCount];
            halfEdges[size_t(fill[size_t(std::min(a, b))]++)] = {std::min(a, b), std::max(a, b), p, j};
        }
    // The stable sort keeps half-edges of the same edge in polygon order. In the two-triangle
    // example the table becomes (0,1), (0,2), (0,2), (0,3), (1,2), (2,3).
    for (int32_t v = 0; v < n; ++v)
        std::stable_sort(halfEdges.begin() + start[size_t(v)], halfEdges.begin() + start[size_t(v) + 1],
                         [](const HalfEdge& x, const HalfEdge& y) { return x.higher < y.higher; });

    boundaryCount.assign(size_t(n), 0);
    // A run of one is an edge with a polygon on one side only, and it counts at both ends. In the
    // example (0,2) is shared and the other four edges are boundary, so each vertex gets 2, the
    // normal value on a single open border.
    forEachEdgeRun(halfEdges, [this](size_t first, size_t end) {
        if (end - first != 1) return;
        ++boundaryCount[size_t(halfEdges[first].lower)];
        ++boundaryCount[size_t(halfEdges[first].higher)];
    });
    m_halfEdgesState = 1;
    return true;
}

void TopologyDescriptor::buildEdges() {
    if (m_edgesBuilt || !buildHalfEdges()) return;
    m_edgesBuilt = true;
    edges.clear();
    forEachEdgeRun(halfEdges, [this](size_t first, size_t end) {
        // An edge is the length of its run and the index of its first half-edge; the example's
        // shared edge is {2, 1}. These indices are valid only for the current half-edge table.
        edges.push_back({int32_t(end - first), int32_t(first)});
    });
}

// Repairs the mesh at most once. The mark is set before the split and stays set when the
// half-edges are rebuilt, so later calls return early. If the half-edges cannot be built, the mark
// stays clear and nothing is changed.
void TopologyDescriptor::buildTopology() {
    if (!buildHalfEdges() || m_repairDone) return;
    m_repairDone = true;
    // More than two boundary edges at a vertex means that separate fans of polygons touch there:
    // two triangles sharing just one vertex give it 4.
    bool needed = std::any_of(boundaryCount.begin(), boundaryCount.end(), [](int32_t c) { return c > 2; });
    // In the sorted table, equal entries at i and i + 2 imply an equal one between them, so this
    // finds an edge used by three or more polygons.
    for (size_t i = 0; !needed && i + 2 < halfEdges.size(); ++i)
        needed =
            halfEdges[i].lower == halfEdges[i + 2].lower && halfEdges[i].higher == halfEdges[i + 2].higher;
    if (needed) splitVertices();
}

// Gives each flagged vertex one copy per polygon corner that uses it, then renumbers triangles,
// polygon corners, sharp corners and creases to match. Flags start at edges with more than two
// polygons and at vertices with more than two boundary edges, and then spread to neighbours that
// the splitting itself would spoil.
void TopologyDescriptor::splitVertices() {
    buildEdges();
    const int32_t n = getNumVertices();
    splitFlags.assign(size_t(n), 0);
    for (const Edge& e : edges)
        if (e.count > 2) {
            splitFlags[size_t(halfEdges[size_t(e.first)].lower)] = 1;
            splitFlags[size_t(halfEdges[size_t(e.first)].higher)] = 1;
        }
    for (int32_t v = 0; v < n; ++v)
        if (boundaryCount[size_t(v)] > 2) splitFlags[size_t(v)] = 1;

    // The edges at every vertex, to spread the flags: splitting a vertex turns each of its
    // two-corner edges into two boundary edges at the other end.
    std::vector<int32_t> at(size_t(n) + 1, 0), atEdges(edges.size() * 2);
    for (const Edge& e : edges) {
        ++at[size_t(halfEdges[size_t(e.first)].lower) + 1];
        ++at[size_t(halfEdges[size_t(e.first)].higher) + 1];
    }
    for (int32_t v = 0; v < n; ++v) at[size_t(v) + 1] += at[size_t(v)];
    {
        std::vector<int32_t> fill(at.begin(), at.end() - 1);
        for (size_t i = 0; i < edges.size(); ++i) {
            atEdges[size_t(fill[size_t(halfEdges[size_t(edges[i].first)].lower)]++)] = int32_t(i);
            atEdges[size_t(fill[size_t(halfEdges[size_t(edges[i].first)].higher)]++)] = int32_t(i);
        }
    }
    // Works on a copy, so boundaryCount keeps describing the mesh before the split. An inner
    // vertex starts at 0 and survives one split neighbour with 2, but a second raises it to 4 and
    // it is split too. A border vertex starts at 2 and is split after the first.
    std::vector<int32_t> counts(boundaryCount), queue;
    for (int32_t v = 0; v < n; ++v)
        if (splitFlags[size_t(v)]) queue.push_back(v);
    for (size_t q = 0; q < queue.size(); ++q) {
        const int32_t v = queue[q];
        for (int32_t k = at[size_t(v)]; k < at[size_t(v) + 1]; ++k) {
            const Edge& e = edges[size_t(atEdges[size_t(k)])];
            if (e.count != 2) continue;
            const HalfEdge& h = halfEdges[size_t(e.first)];
            const int32_t w = h.lower == v ? h.higher : h.lower;
            if (splitFlags[size_t(w)]) continue;
            counts[size_t(w)] += 2;
            if (counts[size_t(w)] > 2) {
                splitFlags[size_t(w)] = 1;
                queue.push_back(w);
            }
        }
    }

    MeshPolygon* polys = getPolygons();
    const int32_t np = getNumPolygons();
    cornerCount.assign(size_t(n), 0);
    for (int32_t p = 0; p < np; ++p)
        for (int32_t j = 0; j < polys[p].cornerCount; ++j) ++cornerCount[size_t(polys[p].corners[j])];
    // Running sum of copies, so the copies of v are firstCopy[v] up to but not including
    // firstCopy[v + 1]. With corner counts 2, 3, 1 and only vertex 1 split, the table is 0, 1, 4,
    // 5. A flagged vertex without corners still keeps one slot.
    firstCopy.assign(size_t(n) + 1, 0);
    for (int32_t v = 0; v < n; ++v)
        firstCopy[size_t(v) + 1] =
            firstCopy[size_t(v)] + (splitFlags[size_t(v)] ? std::max(cornerCount[size_t(v)], 1) : 1);
    const int32_t newCount = firstCopy[size_t(n)];
    const int32_t nt = getNumTriangles();
    const Vector3f* positions = getPositions();
    const int32_t* tris = getTriangles();
    const bool velocities = getNumVelocities() == n && getVelocities();
    // The allocations come before any polygon corner is rewritten, so a failure can return with
    // the mesh arrays untouched.
    if (!splitPositions.allocate(newCount) || !splitTriangles.allocate(3 * nt) ||
        (velocities && !splitVelocities.allocate(newCount))) {
        splitPositions.release(), splitTriangles.release(), splitVelocities.release();
        return;  // out of memory: the topology stays as it is
    }
    if (nt > 0) std::memcpy(splitTriangles.data(), tris, sizeof(int32_t) * 3 * size_t(nt));
    std::vector<int32_t> next(firstCopy.begin(), firstCopy.end() - 1);
    for (int32_t p = 0; p < np; ++p) {
        MeshPolygon& poly = polys[p];
        // The triangles must be renumbered before the corner loop below advances next. Both then
        // name the same copies; in the other order the triangles would point at the copies meant
        // for the following polygon.
        for (int32_t j = 0; j < poly.cornerCount - 2; ++j) {
            const int32_t t = poly.triangles[j];
            for (int32_t k = 0; k < 3; ++k) splitTriangles[3 * t + k] = next[size_t(tris[3 * t + k])];
        }
        for (int32_t j = 0; j < poly.cornerCount; ++j) {
            const int32_t v = poly.corners[j];
            const int32_t f = next[size_t(v)];
            // The bound keeps the last corner from stepping into the copies of vertex v + 1.
            // Unsplit vertices do not advance, so their polygons go on sharing one vertex.
            if (splitFlags[size_t(v)] && next[size_t(v)] + 1 < firstCopy[size_t(v) + 1]) ++next[size_t(v)];
            splitPositions[f] = positions[v];
            if (velocities) splitVelocities[f] = getVelocities()[v];
            poly.corners[j] = f;
        }
    }
    // The corners move to the first copies; every copy of a split vertex is a corner.
    std::vector<int32_t> corners;
    std::vector<float> sharpness;
    for (size_t i = 0; i < cornerVertices.size(); ++i) {
        corners.push_back(firstCopy[size_t(cornerVertices[i])]);
        sharpness.push_back(cornerSharpness[i]);
    }
    for (int32_t v = 0; v < n; ++v)
        if (splitFlags[size_t(v)])
            for (int32_t c = firstCopy[size_t(v)]; c < firstCopy[size_t(v) + 1]; ++c) {
                corners.push_back(c);
                sharpness.push_back(kInfiniteSharpness);
            }
    cornerVertices.swap(corners), cornerSharpness.swap(sharpness);
    std::vector<int32_t> creases;
    std::vector<float> creaseSharp;
    for (size_t i = 0; i < creaseSharpness.size(); ++i) {
        const int32_t a = creaseEdges[2 * i], b = creaseEdges[2 * i + 1];
        const bool fa = splitFlags[size_t(a)], fb = splitFlags[size_t(b)];
        // A crease with both ends split is dropped, as all copies at both ends have just become
        // infinitely sharp corners.
        if (fa && fb) continue;
        if (!fa && !fb) {
            creases.insert(creases.end(), {firstCopy[size_t(a)], firstCopy[size_t(b)]});
            creaseSharp.push_back(creaseSharpness[i]);
            continue;
        }
        const int32_t kept = fa ? b : a, split = fa ? a : b;
        // With one end split, the crease is repeated to each copy without looking up which copies
        // lie on it. Kept vertex 0 and copies 1, 2, 3 give (0,1), (0,2), (0,3), each with the
        // original sharpness. Pairs and sharpness values stay in step, two indices to one value.
        for (int32_t c = firstCopy[size_t(split)]; c < firstCopy[size_t(split) + 1]; ++c) {
            creases.insert(creases.end(), {firstCopy[size_t(kept)], c});
            creaseSharp.push_back(creaseSharpness[i]);
        }
    }
    creaseEdges.swap(creases), creaseSharpness.swap(creaseSharp);
    repaired = true;
    // The new arrays are handed over before the rebuild, because the polygon corners already carry
    // the new numbers and buildHalfEdges rejects any that reach getNumVertices().
    applyVertexSplit();
    // The half-edges and edges name the split vertices from now on.
    m_halfEdgesState = 0;
    m_edgesBuilt = false;
    // The edge list refers to positions in the old half-edge table, so it is emptied. It is not
    // rebuilt here; whoever needs it calls buildEdges again.
    edges.clear();
    buildHalfEdges();
}

// ---- GeometryDescriptor ---------------------------------------------------------------------

GeometryDescriptor::GeometryDescriptor(MeshInfoSubdiv& view) : TopologyDescriptor(view) {
    const SharedArray<int32_t> corners = view.getCornerVertices();
    const SharedArray<float> cornerSharp = view.getCornerSharpness();
    // Corners are taken over only when each has a sharpness value, and creases only when there are
    // two vertex indices per value. Otherwise that list stays empty. The crease test is done in 64
    // bits so that doubling the count cannot overflow.
    if (corners.count() == cornerSharp.count()) {
        cornerVertices.assign(corners.begin(), corners.end());
        cornerSharpness.assign(cornerSharp.begin(), cornerSharp.end());
    }
    const SharedArray<int32_t> creases = view.getCreaseEdges();
    const SharedArray<float> creaseSharp = view.getCreaseSharpness();
    if (int64_t(creases.count()) == 2 * int64_t(creaseSharp.count())) {
        creaseEdges.assign(creases.begin(), creases.end());
        creaseSharpness.assign(creaseSharp.begin(), creaseSharp.end());
    }
    dropOutOfRangeCreasesAndCorners();
    m_velocities = view.getVelocities();
    totalCorners = 0;
    // Summed here so that the total is available before the half-edges are built.
    for (int32_t p = 0, np = view.getNumPolygons(); p < np; ++p)
        totalCorners += view.getPolygons()[p].cornerCount;
}

void GeometryDescriptor::applyVertexSplit() {
    m_view.setVertices(splitPositions);
    m_view.setFaces(splitTriangles);
    // Normals are freed rather than split, so the view no longer offers them after a repair.
    // Velocities are replaced only if splitVertices produced some, which needs one velocity per
    // vertex.
    m_view.freeNormals();
    if (splitVelocities.count()) {
        m_view.setVelocities(splitVelocities);
        m_velocities = splitVelocities;
    }
}

void GeometryDescriptor::pinBoundaryVertices() {
    if (!valid()) return;
    for (int32_t v = 0; v < int32_t(boundaryCount.size()); ++v)
        if (boundaryCount[size_t(v)] == 2) addCorner(v, kInfiniteSharpness);
}

// Expands the corner list to one value per vertex, with 0 for no corner. A vertex listed twice, as
// the first copy of a split corner is, gets the larger value.
std::vector<float> GeometryDescriptor::cornerSharpnessPerVertex() {
    std::vector<float> sharp(size_t(std::max(getNumVertices(), 0)), 0.0f);
    for (size_t i = 0; i < cornerVertices.size(); ++i) {
        const int32_t v = cornerVertices[i];
        if (v >= 0 && v < int32_t(sharp.size()))
            sharp[size_t(v)] = std::max(sharp[size_t(v)], cornerSharpness[i]);
    }
    return sharp;
}

// ---- MapChannelDescriptor -------------------------------------------------------------------

bool MapChannelDescriptor::buildPolygons(MapChannelBase& channel) {
    m_channel = &channel;
    m_polygons.clear();
    m_corners.clear();
    const int32_t nt = m_view.getNumFaces();
    const int32_t nv = m_view.getNumVertices();
    const int32_t texCount = channel.getNumVertices();
    const int32_t* meshTris = m_view.getFaces();
    const int32_t* faces = channel.getFaces();
    if (channel.getNumFaces() != nt || (nt > 0 && (!meshTris || !faces))) return false;
    for (int64_t i = 0; i < 3 * int64_t(nt); ++i)
        if (faces[i] < 0 || faces[i] >= texCount || meshTris[i] < 0 || meshTris[i] >= nv) return false;
    const int32_t np = m_view.getNumPolygons();
    const MeshPolygon* polys = m_view.getPolygons();
    int64_t total = 0;
    for (int32_t p = 0; p < np; ++p) {
        if (polys[p].cornerCount < 3 || !polys[p].triangles) return false;
        for (int32_t j = 0; j < polys[p].cornerCount - 2; ++j)
            if (polys[p].triangles[j] < 0 || polys[p].triangles[j] >= nt) return false;
        total += polys[p].cornerCount;
    }
    m_corners.resize(size_t(total));
    m_polygons.resize(size_t(np));
    // seenIn holds the last polygon that set a vertex, so texOf needs no clearing between
    // polygons. A quad 0, 1, 2, 3 with mesh triangles (0,1,2), (0,2,3) and texture triangles
    // (5,6,7), (5,7,9) gets texture corners 5, 6, 7, 9. If its triangles disagree on a vertex, the
    // later one wins; a corner in none of them gets 0.
    std::vector<int32_t> texOf(size_t(nv), 0), seenIn(size_t(nv), -1);
    int32_t* out = m_corners.data();
    for (int32_t p = 0; p < np; ++p) {
        const MeshPolygon& poly = polys[p];
        for (int32_t j = 0; j < poly.cornerCount - 2; ++j) {
            const int32_t t = poly.triangles[j];
            for (int32_t k = 0; k < 3; ++k) {
                texOf[size_t(meshTris[3 * t + k])] = faces[3 * t + k];
                seenIn[size_t(meshTris[3 * t + k])] = p;
            }
        }
        for (int32_t j = 0; j < poly.cornerCount; ++j) {
            const int32_t v = poly.corners[j];
            out[j] = v >= 0 && v < nv && seenIn[size_t(v)] == p ? texOf[size_t(v)] : 0;
        }
        // The polygon points into m_corners and borrows the mesh polygon's triangle list, so
        // m_corners must not be resized while the polygons are in use.
        m_polygons[size_t(p)] = {poly.cornerCount, out, poly.triangles};
        out += poly.cornerCount;
    }
    return true;
}

void MapChannelDescriptor::applyVertexSplit() {
    m_channel->setVertices(splitPositions);
    m_channel->setFaces(splitTriangles);
}

// The same slot of the two triangle lists pairs a texture vertex with a mesh vertex, and the
// sharpness passes across that pair. A mesh corner on a seam therefore sharpens all its texture
// vertices. Existing texture corners are merged by the larger value, and the list is rebuilt with
// vertices in ascending order.
void MapChannelDescriptor::transferCorners(GeometryDescriptor& mesh) {
    if (mesh.cornerVertices.empty()) return;
    const int32_t texCount = getNumVertices();
    std::vector<float> sharp(size_t(std::max(texCount, 0)), 0.0f);
    for (size_t i = 0; i < cornerVertices.size(); ++i)
        if (cornerVertices[i] >= 0 && cornerVertices[i] < texCount)
            sharp[size_t(cornerVertices[i])] = std::max(sharp[size_t(cornerVertices[i])], cornerSharpness[i]);
    const std::vector<float> meshSharp = mesh.cornerSharpnessPerVertex();
    const int32_t* faces = getTriangles();
    const int32_t* meshTris = m_view.getFaces();
    for (int64_t i = 0, n = 3 * int64_t(getNumTriangles()); i < n; ++i) {
        const int32_t tv = faces[i], mv = meshTris[i];
        if (tv < 0 || tv >= texCount || mv < 0 || mv >= int32_t(meshSharp.size())) continue;
        sharp[size_t(tv)] = std::max(sharp[size_t(tv)], meshSharp[size_t(mv)]);
    }
    cornerVertices.clear(), cornerSharpness.clear();
    for (int32_t v = 0; v < texCount; ++v)
        if (sharp[size_t(v)] > 1e-6f) addCorner(v, sharp[size_t(v)]);
}

void MapChannelDescriptor::transferCreases(GeometryDescriptor& mesh) {
    if (mesh.creaseSharpness.empty() || mesh.creaseEdges.size() != 2 * mesh.creaseSharpness.size()) return;
    if (!mesh.valid()) return;
    const std::vector<HalfEdge>& h = mesh.halfEdges;
    for (size_t i = 0; i < mesh.creaseSharpness.size(); ++i) {
        const int32_t lo = std::min(mesh.creaseEdges[2 * i], mesh.creaseEdges[2 * i + 1]);
        const int32_t hi = std::max(mesh.creaseEdges[2 * i], mesh.creaseEdges[2 * i + 1]);
        // The binary search relies on the half-edge order, lower vertex first and then higher. A
        // crease that matches no mesh edge finds nothing and is skipped.
        auto first =
            std::lower_bound(h.begin(), h.end(), std::make_pair(lo, hi), [](const HalfEdge& e, auto key) {
                return e.lower < key.first || (e.lower == key.first && e.higher < key.second);
            });
        for (auto it = first; it != h.end() && it->lower == lo && it->higher == hi; ++it) {
            if (it->polygon < 0 || it->polygon >= int32_t(m_polygons.size())) continue;
            const MeshPolygon& poly = m_polygons[size_t(it->polygon)];
            // Each polygon on the edge adds its own texture pair. For crease (0,2) between mesh
            // triangles (0,1,2) and (0,2,3) with texture corners (5,6,7) and (8,9,10), the pairs
            // are (7,5) and (8,9). Without a seam, both polygons name the same two texture
            // vertices.
            creaseEdges.push_back(poly.corners[it->corner]);
            creaseEdges.push_back(poly.corners[(it->corner + 1) % poly.cornerCount]);
            creaseSharpness.push_back(mesh.creaseSharpness[i]);
        }
    }
}

void MapChannelDescriptor::pinUvBoundaries(GeometryDescriptor& mesh, int32_t mode) {
    // Mode 1 looks for seams, which are mesh edges with two polygons whose texture vertices differ
    // at either end. Edges with one polygon are passed over, so the outer border is not pinned by
    // this mode.
    if (mode == 1) {
        mesh.buildEdges();
        const MeshPolygon* meshPolys = m_view.getPolygons();
        std::vector<uint8_t> pinned(size_t(std::max(getNumVertices(), 0)), 0);
        auto pin = [&](int32_t v) {
            if (v >= 0 && v < int32_t(pinned.size()) && !pinned[size_t(v)]) {
                pinned[size_t(v)] = 1;
                addCorner(v, kInfiniteSharpness);
            }
        };
        for (const Edge& e : mesh.edges) {
            if (e.count != 2) continue;
            int32_t tex[2][2];  // per polygon: the texture vertices of the lower and higher end
            for (int32_t s = 0; s < 2; ++s) {
                const HalfEdge& h = mesh.halfEdges[size_t(e.first + s)];
                const MeshPolygon& mp = meshPolys[h.polygon];
                const MeshPolygon& tp = m_polygons[size_t(h.polygon)];
                const int32_t here = tp.corners[h.corner], next = tp.corners[(h.corner + 1) % tp.cornerCount];
                // Neighbouring polygons may run along the edge in opposite directions, so the
                // texture vertices are ordered by the mesh edge's lower and higher end before
                // comparing. In the crease example the sides become (5,7) and (8,9), which differ,
                // and all four are pinned.
                const bool lowerFirst = mp.corners[h.corner] == h.lower;
                tex[s][0] = lowerFirst ? here : next;
                tex[s][1] = lowerFirst ? next : here;
            }
            if (tex[0][0] != tex[1][0] || tex[0][1] != tex[1][1])
                for (int32_t s = 0; s < 2; ++s) pin(tex[s][0]), pin(tex[s][1]);
        }
    } else if (mode == 2) {
        // Mode 2 uses the texture polygons' own edges. Those with a single polygon include the
        // seams as well as the outer border, since the two sides of a seam are different texture
        // edges.
        buildEdges();
        for (const Edge& e : edges)
            if (e.count == 1) {
                addCorner(halfEdges[size_t(e.first)].lower, kInfiniteSharpness);
                addCorner(halfEdges[size_t(e.first)].higher, kInfiniteSharpness);
            }
    }
}

// Makes each texture vertex an infinitely sharp corner. The old corners are cleared first so that
// none is listed twice, and the creases are discarded.
void MapChannelDescriptor::pinAllVertices() {
    cornerVertices.clear(), cornerSharpness.clear();
    for (int32_t v = 0; v < getNumVertices(); ++v) addCorner(v, kInfiniteSharpness);
    creaseEdges.clear(), creaseSharpness.clear();
}

}  // namespace TsUtils
