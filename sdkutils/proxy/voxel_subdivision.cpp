// Subdivision of one voxel's mesh: a mesh view over the voxel's channels, the polygons rebuilt
// from the triangles' hidden edges, the subdivider, and the result written back as a new
// channel list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/proxy/mesh_info.h"
#include "sdkutils/proxy/mesh_subdivider.h"
#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {

namespace {

// The channel when it has data and elements of the size; null otherwise.
const MeshChannel* channelOf(const MeshVoxel& v, int32_t id, int32_t elementSize) {
    // An elementSize of 0 accepts elements of whatever size.
    const MeshChannel* c = v.getChannel(id);
    if (!c || !c->usable() || (elementSize && c->elementSize != elementSize)) return nullptr;
    return c;
}

template <class T>
SharedArray<T> borrow(const MeshChannel& c, int64_t count) {
    // The count is narrowed to 32 bits, which is why triangle counts are checked against INT32_MAX
    // before they are multiplied by three and passed here.
    return SharedArray<T>::view(static_cast<T*>(c.data), int32_t(count));
}

// The number of 4-byte values a channel holds.
int64_t wordsOf(const MeshChannel& c) { return int64_t(c.byteSize() / 4); }

}  // namespace

// Validates the channels before the view is filled. A return before the triangles are set leaves
// the view without faces, and subdivide() then stops and leaves the voxel alone. Problems in
// optional channels only drop those channels.
void MeshVoxelMeshInfo::initForSubdivision(const MeshVoxel& voxel) {
    const MeshChannel* positions = channelOf(voxel, kChanPositions, 12);
    const MeshChannel* triangles = channelOf(voxel, kChanTriangles, 12);
    if (!positions || !triangles) return;
    const int32_t nv = positions->elementCount, nt = triangles->elementCount;
    // The product is formed in 64 bits so that it can't wrap: 715827882 triangles give 2147483646
    // indices and pass, one more triangle is refused.
    if (nv < 0 || nt < 0 || int64_t(nt) * 3 > INT32_MAX) return;
    const int32_t* tris = triangles->as<const int32_t>();
    for (int64_t i = 0; i < 3 * int64_t(nt); ++i)
        if (tris[i] < 0 || tris[i] >= nv) return;  // not a mesh the view can present
    m_positions = borrow<Vector3f>(*positions, nv);
    m_triangles = borrow<int32_t>(*triangles, 3 * int64_t(nt));

    m_materialIds.allocate(nt);
    m_visibility.allocate(visibilityWordCount(nt));
    const MeshChannel* info = channelOf(voxel, kChanFaceInfo, 12);
    // A face info channel shorter than the triangle list is ignored as a whole, which keeps the
    // reads below in bounds. Every triangle then gets material 0 and three visible edges, so none
    // is joined to a neighbour.
    if (info && info->elementCount < nt) info = nullptr;
    // The counts in the condition also stop the loop from writing when an allocation did not
    // succeed.
    for (int32_t t = 0; t < nt && m_materialIds.count() == nt && m_visibility.count(); ++t) {
        const int32_t bits = info ? info->as<const int32_t>()[3 * t + 1] & 7 : 7;
        m_materialIds[t] = info ? info->as<const int32_t>()[3 * t + 2] : 0;
        // Each word holds the edge bits of ten triangles, three bits apiece. Triangle 23 goes to
        // word 2, shifted by 3 * 3 = 9 bits.
        m_visibility[t / 10] |= bits << (3 * (t % 10));
    }

    const MeshChannel* creases = channelOf(voxel, kChanCreaseEdges, 0);
    const MeshChannel* creaseSharp = channelOf(voxel, kChanCreaseSharpness, 0);
    // Creases, like the corners below, are taken only when both the indices and their sharpness
    // values are present.
    if (creases && creaseSharp) {
        m_creaseEdges = borrow<int32_t>(*creases, wordsOf(*creases));
        m_creaseSharpness = borrow<float>(*creaseSharp, wordsOf(*creaseSharp));
    }
    const MeshChannel* corners = channelOf(voxel, kChanCornerVertices, 0);
    const MeshChannel* cornerSharp = channelOf(voxel, kChanCornerSharpness, 0);
    if (corners && cornerSharp) {
        m_cornerVertices = borrow<int32_t>(*corners, wordsOf(*corners));
        m_cornerSharpness = borrow<float>(*cornerSharp, wordsOf(*cornerSharp));
    }

    for (int32_t i = 0; i < voxel.channelCount; ++i) {
        const MeshChannel& c = voxel.channels[i];
        if (c.id < kChanMapVertices || c.id >= kChanMapVertices + kMaxMapChannels) continue;
        if (!c.usable() || c.elementSize != 12) continue;
        // The map faces are found through the dependent id, which may name the mesh's own
        // triangles instead of a separate channel.
        const MeshChannel* faces = channelOf(voxel, c.dependentId, 12);
        if (!faces) continue;
        const int32_t* f = faces->as<const int32_t>();
        // Each map face index must fall inside this channel's vertices. One bad index skips the
        // whole map channel, while the mesh and the other channels are still used.
        bool inRange = int64_t(faces->elementCount) * 3 <= INT32_MAX;
        for (int64_t k = 0; inRange && k < 3 * int64_t(faces->elementCount); ++k)
            inRange = f[k] >= 0 && f[k] < c.elementCount;
        if (!inRange) continue;
        MeshVoxelMapChannel channel;
        channel.m_index = c.id - kChanMapVertices;
        // Remembered for writeToVoxel, which shares the triangles again if they still match the
        // mesh.
        channel.sharesGeometryTriangles = c.dependentId == kChanTriangles;
        channel.setVertices(borrow<Vector3f>(c, c.elementCount));
        channel.setFaces(borrow<int32_t>(*faces, 3 * int64_t(faces->elementCount)));
        m_mapChannels.push_back(channel);
    }
    if (const MeshChannel* v = channelOf(voxel, kChanVelocities, 12))
        m_velocities = borrow<Vector3f>(*v, v->elementCount);
    if (const MeshChannel* s = channelOf(voxel, kChanPolygonStarts, 0))
        m_polygonStarts = borrow<int32_t>(*s, wordsOf(*s));
    // Runs last because it reads the faces, the edge visibility and the polygon starts set above.
    rebuildPolygons(*this);
}

// Joins triangles across hidden edges and then walks each group's visible edges to get one closed
// outline. A group whose edges do not form a single simple loop is given as separate triangles, so
// each triangle ends up in exactly one polygon.
void rebuildPolygons(MeshVoxelMeshInfo& view) {
    view.clearPolygons();
    const int32_t nt = view.getNumFaces();
    const int32_t* tris = view.getFaces();
    if (nt <= 0 || !tris) return;

    // Groups of triangles joined across hidden edges; a group's representative is its
    // smallest triangle, its members kept sorted.
    std::vector<int32_t> groupOf(static_cast<size_t>(nt));
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(nt));
    for (int32_t t = 0; t < nt; ++t) {
        groupOf[size_t(t)] = t;
        members[size_t(t)] = {t};
    }
    // Merges the two groups under the label of the larger one, so fewer triangles need
    // relabelling. The label need not be the smallest triangle; that one is the first member,
    // because merging keeps the list sorted. The absorbed list is emptied, and no groupOf entry
    // points to it any more.
    auto join = [&](int32_t a, int32_t b) {
        int32_t ga = groupOf[size_t(a)], gb = groupOf[size_t(b)];
        if (ga == gb) return;
        if (members[size_t(ga)].size() < members[size_t(gb)].size()) std::swap(ga, gb);
        std::vector<int32_t> merged;
        merged.reserve(members[size_t(ga)].size() + members[size_t(gb)].size());
        std::merge(members[size_t(ga)].begin(), members[size_t(ga)].end(), members[size_t(gb)].begin(),
                   members[size_t(gb)].end(), std::back_inserter(merged));
        for (int32_t m : members[size_t(gb)]) groupOf[size_t(m)] = ga;
        members[size_t(ga)].swap(merged);
        std::vector<int32_t>().swap(members[size_t(gb)]);
    };
    // Holds hidden edges that still wait for their second triangle.
    HashMap<FixedKey<uint64_t>, int32_t> open(uint32_t(std::min(nt, 1 << 20)));
    for (int32_t t = 0; t < nt; ++t) {
        uint64_t remembered[3];
        int32_t pending = 0;
        for (int32_t k = 0; k < 3; ++k) {
            if (view.isEdgeVisible(t, k)) continue;
            const uint32_t a = uint32_t(tris[3 * t + k]), b = uint32_t(tris[3 * t + (k + 1) % 3]);
            // The smaller vertex goes in the high half, so both directions of an edge give one
            // key: 7 to 3 and 3 to 7 both become (3 << 32) | 7.
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            const uint32_t slot = open.find(key);
            if (slot == open.capacity()) {
                // Unmatched edges are held back until all three have been looked up; otherwise a
                // triangle with a repeated edge could match itself.
                remembered[pending++] = key;
            } else {
                const int32_t other = open.valueAt(slot);
                // A matched edge is removed, so it pairs two triangles only. A third triangle on
                // the same edge opens it again for a fourth.
                open.eraseAt(slot);
                join(other, t);
            }
        }
        for (int32_t i = 0; i < pending; ++i)
            open.insert(remembered[i], members[size_t(groupOf[size_t(t)])][0]);
    }

    // Each group in the order of its representative: its corners follow the visible outline.
    struct Built {
        // Positions are kept as offsets because the two arrays are still growing; they become
        // pointers only at the end.
        int32_t corners, firstCorner, firstTriangle;
    };
    std::vector<Built> built;
    std::vector<int32_t>& corners = view.m_polygonCorners;
    std::vector<int32_t>& triangles = view.m_polygonTriangles;
    // Three corners per triangle is enough for every outcome: a group of c triangles needs c + 2
    // corners as a polygon, or 3c as separate triangles.
    corners.reserve(size_t(nt) + 2 * size_t(nt));
    triangles.reserve(size_t(nt));
    const SharedArray<int32_t> starts = view.getPolygonStarts();
    int32_t nextStart = 0;
    std::vector<std::pair<int32_t, int32_t>> visible;  // the group's visible edges
    std::vector<int32_t> used;
    auto addTriangle = [&](int32_t t) {
        built.push_back({3, int32_t(corners.size()), int32_t(triangles.size())});
        corners.insert(corners.end(), {tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]});
        triangles.push_back(t);
    };
    for (int32_t g = 0; g < nt; ++g) {
        const std::vector<int32_t>& group = members[size_t(groupOf[size_t(g)])];
        if (group[0] != g) continue;  // visited through its representative
        const int32_t c = int32_t(group.size());
        if (c == 1) {
            addTriangle(g);
            continue;
        }
        // The walk along the visible edges; each vertex may touch two of them.
        visible.clear();
        for (int32_t t : group)
            for (int32_t k = 0; k < 3; ++k)
                if (view.isEdgeVisible(t, k)) visible.push_back({tris[3 * t + k], tris[3 * t + (k + 1) % 3]});
        std::vector<int32_t> outline;
        // A simple polygon of c triangles has c - 1 inner joins, each hiding two of the 3c edges,
        // which leaves c + 2. Two triangles forming a quad show 6 - 2 = 4. A closed fan of five
        // around an inner vertex shows only 5, not 7, and falls back to triangles.
        bool closed = int32_t(visible.size()) == c + 2;
        if (closed) {
            // Maps each vertex to its two visible edges. Edge numbers are stored plus one, so 0
            // means an empty place and the walk subtracts one again.
            HashMap<FixedKey<uint32_t>, std::pair<int32_t, int32_t>> at(uint32_t(visible.size() * 2));
            for (int32_t e = 0; closed && e < int32_t(visible.size()); ++e)
                for (int32_t v : {visible[size_t(e)].first, visible[size_t(e)].second}) {
                    auto& slot = at[uint32_t(v)];
                    if (slot.first == 0)
                        slot.first = e + 1;
                    else if (slot.second == 0)
                        slot.second = e + 1;
                    else
                        closed = false;  // three visible edges at one vertex
                }
            const int32_t start = visible[0].first;
            int32_t current = visible[0].second, edge = 0;
            outline.push_back(start);
            while (closed && current != start) {
                // Bounds the walk, which could otherwise circle without meeting the start vertex
                // again.
                if (int32_t(outline.size()) > c + 2) {
                    closed = false;
                    break;
                }
                outline.push_back(current);
                const auto& slot = at[uint32_t(current)];
                // Leaves the vertex by the edge it did not arrive on. An empty second place gives
                // -1, a dead end, and the outline counts as open.
                const int32_t nextEdge = slot.first - 1 == edge ? slot.second - 1 : slot.first - 1;
                if (nextEdge < 0 || nextEdge == edge) {
                    closed = false;
                    break;
                }
                const auto& e = visible[size_t(nextEdge)];
                // The edge may be stored in either direction, so the walk moves to whichever end
                // is not the current vertex.
                current = e.first == current ? e.second : e.first;
                edge = nextEdge;
            }
            // Rejects a walk that closes too early. If the visible edges form two separate loops,
            // the first returns to its start with fewer than c + 2 vertices.
            closed = closed && int32_t(outline.size()) == c + 2;
        }
        // The polygons of three or more triangles take the next start vertex while the list lasts.
        int32_t startVertex = -1;
        // The entry is consumed before the outline is known to be closed, so the list stays in
        // step even when this group falls back to triangles. For groups of 1, 2, 4 and 3
        // triangles, the group of 4 takes entry 0 and the group of 3 takes entry 1.
        if (c >= 3 && nextStart < starts.count()) startVertex = starts[nextStart++];
        if (!closed) {
            for (int32_t t : group) addTriangle(t);  // separate triangles
            continue;
        }
        if (startVertex >= 0) {
            auto it = std::find(outline.begin(), outline.end(), startVertex);
            // Turns the outline without changing its cyclic order: 5, 8, 9, 2 with start vertex 9
            // becomes 9, 2, 5, 8. A start vertex that is not on the outline changes nothing.
            if (it != outline.end()) std::rotate(outline.begin(), it, outline.end());
        }
        built.push_back({c + 2, int32_t(corners.size()), int32_t(triangles.size())});
        corners.insert(corners.end(), outline.begin(), outline.end());
        triangles.insert(triangles.end(), group.begin(), group.end());
    }
    // Both arrays are complete now, so pointers into them stay valid as long as neither is
    // resized.
    view.m_polygons.resize(built.size());
    for (size_t p = 0; p < built.size(); ++p)
        view.m_polygons[p] = {built[p].corners, corners.data() + built[p].firstCorner,
                              triangles.data() + built[p].firstTriangle};
}

// Builds the complete new channel list before touching the voxel, so a failure returns false and
// leaves the voxel as it was. Old channels flagged kChanFlagWhole are carried over; the other old
// ones are replaced by what the view holds.
bool MeshVoxelMeshInfo::writeToVoxel(MeshVoxel& voxel) const {
    const int32_t nv = getNumVertices(), nt = getNumFaces();
    std::vector<MeshChannel> list;
    bool ok = true;
    // Allocates a channel, fills it from the view and appends it. A failure only clears ok, and
    // the cleanup happens in one place further down.
    auto add = [&](int32_t size, int32_t count, int32_t id, int32_t dependent, uint32_t flags,
                   const void* data, size_t bytes) {
        MeshChannel c;
        if (!MeshVoxel::initChannel(c, size, count, uint16_t(id), uint16_t(dependent), flags, true)) {
            ok = false;
            return;
        }
        if (bytes && data) std::memcpy(c.data, data, bytes);
        list.push_back(c);
    };
    add(12, nv, kChanPositions, kChanTriangles, kChanFlagPerVertex, getVertices(), 12 * size_t(nv));
    add(12, nt, kChanTriangles, 0, kChanFlagPerTriangle, getFaces(), 12 * size_t(nt));
    {
        // Uses the layout that initForSubdivision reads: the second value holds the edge bits and
        // the third the material id. Edges 0 and 2 visible give 1 | 4 = 5.
        std::vector<int32_t> info(3 * size_t(nt), 0);
        const int32_t* ids = getMaterialIds();
        for (int32_t t = 0; t < nt; ++t) {
            int32_t bits = 0;
            for (int32_t k = 0; k < 3; ++k) bits |= isEdgeVisible(t, k) ? 1 << k : 0;
            info[3 * size_t(t) + 1] = bits;
            info[3 * size_t(t) + 2] = ids ? ids[t] : 0;
        }
        add(12, nt, kChanFaceInfo, 0, kChanFlagFaceInfo, info.data(), info.size() * 4);
    }
    // Normals with triangles of their own are written as a pair of channels. Without those they
    // must match the vertices one to one and then use the mesh triangles; other counts are not
    // written.
    if (m_normalTriangles.count() == 3 * nt && nt > 0) {
        add(12, m_normals.count(), kChanNormals, kChanNormalTriangles, kChanFlagPerVertex, m_normals.data(),
            12 * size_t(m_normals.count()));
        add(12, nt, kChanNormalTriangles, 0, kChanFlagPerTriangle, m_normalTriangles.data(), 12 * size_t(nt));
    } else if (m_normals.count() == nv && nv > 0) {
        add(12, nv, kChanNormals, kChanTriangles, kChanFlagPerVertex, m_normals.data(), 12 * size_t(nv));
    }
    for (const MeshVoxelMapChannel& m : m_mapChannels) {
        const int32_t n = m.getChannelIndex();
        if (n < 0 || n >= kMaxMapChannels) continue;
        // A channel shares the mesh triangles only while its triangles are still the same.
        const bool shares = m.sharesGeometryTriangles && m.getNumFaces() == nt &&
                            (nt == 0 || std::memcmp(m.getFaces(), getFaces(), 12 * size_t(nt)) == 0);
        // The dependent id has to name the triangles that index these vertices: the mesh's when
        // shared, otherwise the channel written just below.
        add(12, m.getNumVertices(), kChanMapVertices + n, shares ? kChanTriangles : kChanMapTriangles + n,
            kChanFlagPerVertex, m.getVertices(), 12 * size_t(m.getNumVertices()));
        if (!shares)
            add(12, m.getNumFaces(), kChanMapTriangles + n, 0, kChanFlagPerTriangle, m.getFaces(),
                12 * size_t(m.getNumFaces()));
    }
    if (m_velocities.count() == nv && nv > 0)
        add(12, nv, kChanVelocities, kChanTriangles, kChanFlagPerVertex, m_velocities.data(),
            12 * size_t(nv));
    // Entries from firstKept up to keptEnd are struct copies whose data still belongs to the
    // voxel. The cleanup on failure must skip them, or the unchanged voxel would point to freed
    // data.
    const size_t firstKept = list.size();
    for (int32_t i = 0; i < voxel.channelCount; ++i)
        if (voxel.channels[i].flags & kChanFlagWhole) list.push_back(voxel.channels[i]);
    const size_t keptEnd = list.size();
    if (m_sourceTriangles.count() == nt && nt > 0)
        add(4, nt, kChanSourceTriangles, 0, kChanFlagWhole, m_sourceTriangles.data(), 4 * size_t(nt));
    // At least one entry is requested, so a null result means failure and not an empty list. The
    // table comes from calloc because voxel.channels is released with std::free.
    auto* table = static_cast<MeshChannel*>(std::calloc(list.size() ? list.size() : 1, sizeof(MeshChannel)));
    if (!ok || !table) {
        for (size_t i = 0; i < list.size(); ++i)
            if (i < firstKept || i >= keptEnd) MeshVoxel::dropData(list[i]);
        std::free(table);
        return false;
    }
    // Nothing can fail from here on. Data of the replaced channels is dropped, while the kept
    // channels' data passes to the new table through the copied pointers.
    for (int32_t i = 0; i < voxel.channelCount; ++i)
        if (!(voxel.channels[i].flags & kChanFlagWhole)) MeshVoxel::dropData(voxel.channels[i]);
    std::free(voxel.channels);
    std::copy(list.begin(), list.end(), table);
    voxel.channels = table;
    voxel.channelCount = int32_t(list.size());
    if (voxel.sorted) voxel.sortChannels();
    return true;
}

SubdivisionParams subdivisionParams(const SubdivisionSettings& settings, MeshInfoSubdiv* mesh,
                                    ProgressCallback* progress, const char* objectName) {
    SubdivisionParams params;
    params.mesh = mesh;
    params.scheme = settings.scheme;
    params.levels = settings.levels;
    params.textureBoundaryMode = settings.textureBoundaryMode;
    params.pinBoundaries = settings.pinBoundaries;
    params.smoothTextures = settings.smoothTextures;
    params.progress = progress;
    params.objectName = objectName;
    return params;
}

// Runs view, subdivider and write-back in that order. Each early return leaves the voxel
// unchanged, and so does a failed writeToVoxel, so callers always keep a usable channel list.
void MeshVoxel::subdivide(const SubdivisionSettings& settings, ThreadManager* threads,
                          ProgressCallback* progress, const char* objectName) {
    const MeshChannel* positions = getChannel(kChanPositions);
    const MeshChannel* triangles = getChannel(kChanTriangles);
    if (!positions || !positions->data || !triangles || !triangles->data) return;
    // Only the low four bits decide whether there is work: a value of 0x20 returns here just as 0
    // does.
    if ((settings.levels & 0xF) == 0) return;
    std::unique_ptr<MeshVoxelMeshInfo> view(new (std::nothrow) MeshVoxelMeshInfo());
    if (!view) return;
    view->initForSubdivision(*this);
    if (view->getNumFaces() == 0) return;
    const SubdivisionParams params = subdivisionParams(settings, view.get(), progress, objectName);
    std::unique_ptr<MeshInfoSubdivider> subdivider(newMeshInfoSubdivider());
    if (!subdivider) return;
    subdivider->setup(params);
    subdivider->subdivide(threads);
    // Destroyed while the view it was given by raw pointer still exists, and before the result is
    // written back.
    subdivider.reset();
    // A mesh the subdivider could not refine keeps its polygons: the voxel then stays as it was.
    if (view->getNumPolygons() == 0) view->writeToVoxel(*this);
}

}  // namespace TsUtils
