// View-dependent decoding of a tsmesh voxel whose mesh is stored as refinement levels: one
// whole level for a fixed load level, or for a view a mix of levels chosen per triangle from
// each vertex's error over its distance, with positions blended between neighbouring levels.
// Every index read from the file is checked against the list it indexes before use.
#include "sdkutils/proxy/detail/voxel_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "sdkutils/base/pstream.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/tsmesh_format.h"

namespace TsUtils {

namespace {

constexpr const char* kWhere = "decodeViewLevels";
// The packed target values hold up to 10.23.
constexpr float kMaxTarget = 10.23f;

bool isMapVertices(int32_t id) { return id >= kChanMapVertices && id < kChanMapVertices + kMaxMapChannels; }
bool isMapTriangles(int32_t id) {
    return id >= kChanMapTriangles && id < kChanMapTriangles + kMaxMapChannels;
}

// Leaves the voxel's block allocated on every way out.
struct BlockGuard {
    // Both are references: allocate() sees whatever has been added to total by the time it is
    // called, so a decoder must finish its sums first. On an early return the destructor requests
    // a block of the size summed so far.
    MeshVoxel& voxel;
    uint64_t& total;
    bool done = false;
    ~BlockGuard() {
        if (!done) voxel.allocScratch(total);
    }
    char* allocate() {
        // Set before the request, so that the destructor does not repeat one that failed.
        done = true;
        return static_cast<char*>(voxel.allocScratch(total));
    }
};

class Reader {
public:
    Reader(MeshVoxel& v, PStream& s, const ChannelPositionMap& map) : m_voxel(v), m_stream(s), m_map(map) {}

    // The channel's data, read when it has none yet; an error for a missing channel or one
    // whose elements are not elementSize bytes.
    ErrorCode read(int32_t id, int32_t elementSize, MeshChannel*& out) {
        // Data that is already there is handed out again without touching the stream, so several
        // callers may ask for one channel. The element size is compared either way, because
        // callers cast the data to floats or indices on the strength of it.
        out = m_voxel.getChannel(id);
        if (!out) return makeError(kWhere, -1, "The view-dependent voxel has no channel %d", id);
        if (out->elementSize != elementSize)
            return makeError(kWhere, -1, "Channel %d has elements of %d bytes, not %d", id, out->elementSize,
                             elementSize);
        if (out->data) return ErrorCode();
        const uint32_t slot = m_map.find(uint32_t(id));
        if (slot == m_map.capacity()) return makeError(kWhere, -1, "Channel %d has no data block", id);
        if (ErrorCode e = m_stream.Seek(m_map.valueAt(slot))) return e;
        if (ErrorCode e = readChannelData(m_stream, *out, false)) return e;
        m_read.push_back(out);
        return ErrorCode();
    }
    // Channels read here and not handed output.
    void dropLeftovers() {
        // Belongs after the output mesh is placed: until then the levels are read through raw
        // pointers into these channels.
        for (MeshChannel* c : m_read)
            if (c->flags & kChanFlagOwned) MeshVoxel::dropData(*c);
    }
    PStream& stream() { return m_stream; }
    const ChannelPositionMap& map() const { return m_map; }

private:
    MeshVoxel& m_voxel;
    PStream& m_stream;
    const ChannelPositionMap& m_map;
    std::vector<MeshChannel*> m_read;
};

// Looks through every stored triangle, not just the first count, so that later code may index with
// any of them. count is the fewest triangles accepted and limit is one past the highest index:
// with a limit of 10, index 9 passes while 10 and -1 fail.
ErrorCode checkTriangles(const MeshChannel& tris, int32_t count, int64_t limit, int32_t id) {
    if (tris.elementCount < count)
        return makeError(kWhere, -1, "Channel %d has %d triangles, fewer than %d", id, tris.elementCount,
                         count);
    const int32_t* p = tris.as<const int32_t>();
    for (int64_t i = 0; i < 3 * int64_t(tris.elementCount); ++i)
        if (p[i] < 0 || p[i] >= limit)
            return makeError(kWhere, -1, "Channel %d indexes element %d of %lld", id, p[i], (long long)limit);
    return ErrorCode();
}

// ---- Fixed-level mode -----------------------------------------------------------------------

int32_t fixedSource(int32_t id, int32_t level) {
    switch (id) {
        case kChanPositions:
            return kChanErrorMeasures + level;
        case kChanTriangles:
            return kChanViewTriangles + level;
        case kChanNormals:
            return kChanViewNormals + level;
        case kChanNormalTriangles:
            return kChanViewNormalTriangles + level;
        case kChanFaceInfo:
            return kChanViewFaceInfo + level;
        default:
            if (isMapTriangles(id)) return kChanViewMapTriangles + (id - kChanMapTriangles) + level;
            if (isMapVertices(id)) return id;
            return -1;
    }
}

// Works in two passes because the single block needs its full size up front: the first pairs each
// output channel with its source and sums the sizes, the second reads the data. level must be at
// least 1, since kChanErrorMeasures + 0 is not a list of positions.
ErrorCode decodeFixed(MeshVoxel& v, Reader& reader, int32_t level, BlockGuard& guard, uint64_t& total,
                      uint64_t& offset) {
    struct Mapped {
        MeshChannel* target;
        MeshChannel* source;
    };
    std::vector<Mapped> mapped;
    // Each mapped channel takes its source's element count.
    for (int32_t i = 0; i < v.channelCount; ++i) {
        MeshChannel& c = v.channels[i];
        const int32_t source = fixedSource(c.id, level);
        if (source < 0) continue;
        MeshChannel* s = v.getChannel(source);
        if (!s)
            return makeError(kWhere, -1, "Level %d has no channel %d for channel %u", level, source, c.id);
        if (s->elementSize != c.elementSize)
            return makeError(kWhere, -1, "Channel %d has elements of %d bytes, channel %u of %d", source,
                             s->elementSize, c.id, c.elementSize);
        // From here byteSize() of the output channel counts the level's elements, and the source
        // entry holds the old count. Where a channel is its own source, the swap changes nothing.
        std::swap(c.elementCount, s->elementCount);
        total += roundUp8(c.byteSize());
        mapped.push_back({&c, s});
    }
    // One block for them all, each channel read into its place from its source's data.
    char* block = guard.allocate();
    if (!block) return makeError(kWhere, -1, "Out of memory for %llu bytes", (unsigned long long)total);
    for (const Mapped& m : mapped) {
        MeshChannel& c = *m.target;
        MeshVoxel::dropData(c);
        c.data = block + offset;
        offset += roundUp8(c.byteSize());
        const uint32_t slot = reader.map().find(m.source->id);
        if (slot == reader.map().capacity())
            return makeError(kWhere, -1, "Channel %u has no data", m.source->id);
        if (ErrorCode e = reader.stream().Seek(reader.map().valueAt(slot))) return e;
        // The block is read as its own channel stores it (compressed or not).
        MeshChannel source = c;
        // The copy carries the output channel's data pointer into the block but the source's
        // compressed bit, so the stored form is decoded correctly while the output channel's own
        // flags stay as they were.
        source.flags = (c.flags & ~uint32_t(kChanFlagCompressed)) | (m.source->flags & kChanFlagCompressed);
        ErrorCode e = readChannelData(reader.stream(), source, false);
        if (e) {
            // After a failed read the channel must not go on pointing at a place that was only
            // partly filled.
            c.data = nullptr;
            return e;
        }
    }
    return ErrorCode();
}

// ---- View mode ------------------------------------------------------------------------------

struct Level {
    // Pointers into the channels' data, which the level does not own: they hold until
    // placeViewMesh drops that data. The optional ones stay null at all levels when level 0 has no
    // such channel.
    const float* positions = nullptr;
    int32_t vertexCount = 0;
    const int32_t* triangles = nullptr;
    int32_t triangleCount = 0;
    const float* normals = nullptr;
    int32_t normalCount = 0;
    const int32_t* normalTriangles = nullptr;
    const int32_t* faces = nullptr;
    const int32_t* mapTriangles = nullptr;
};

struct Entry {
    // An index within the level being worked on. The separator's -1 cannot be taken for a triangle
    // and marks where a level ends in the queue.
    int32_t triangle;
    uint32_t packed;
};
constexpr Entry kSeparator{-1, 0};

// Slot 0 sits in the highest ten of the 30 bits used: targets 1.50, 0.20 and 0 are packed as 150
// << 20 | 20 << 10 | 0, and slot 1 shifts right by 10 to get 20 back.
uint32_t field(uint32_t packed, int slot) { return (packed >> (20 - 10 * slot)) & 0x3FF; }
uint32_t pack(const uint32_t v[3]) {
    // Without the clamp a value over 1023, which three halves summed in splitTriangle can reach,
    // would run into the neighbouring slot.
    auto c = [](uint32_t x) { return x > 1023 ? 1023u : x; };
    return c(v[0]) << 20 | c(v[1]) << 10 | c(v[2]);
}
// Turns stored hundredths into a target level. Anything under 0.5 counts as level 0, and the span
// from 0.5 to 1 is stretched over 0 to 1 so that the result has no jump: 40 gives 0, 75 gives 0.5,
// 100 gives 1 and 250 gives 2.5.
float mapped(uint32_t hundredths) {
    const float x = float(hundredths) * 0.01f;
    if (x < 0.5f) return 0.0f;
    if (x < 1.0f) return 2.0f * x - 1.0f;
    return x;
}

// Output positions (or normals) with their remap table over the elements of the deepest level.
struct Emitter {
    // kHalf marks an element that so far holds half of one anchor's value and waits for the other
    // half from another triangle.
    enum State : uint8_t { kNone = 0, kEmitted = 1, kHalf = 2 };
    std::vector<float> out;
    std::vector<uint8_t> state;
    std::vector<int32_t> index;

    explicit Emitter(int32_t count) : state(size_t(count), kNone), index(size_t(count), -1) {}
    // Growing out can move its storage, so a pointer from at() must not be used after a later
    // add().
    int32_t add(const float* p) {
        out.insert(out.end(), p, p + 3);
        return int32_t(out.size() / 3 - 1);
    }
    float* at(int32_t i) { return out.data() + 3 * size_t(i); }
};

// The element v of slot with the mapped target value x, the anchor's output (-1 for none yet).
void emitElement(Emitter& e, const std::vector<Level>& levels, int32_t lc, int32_t deepest, int32_t current,
                 int32_t v, float x, int32_t anchorOutput, bool normals) {
    auto count = [&](int32_t g) {
        return normals ? levels[size_t(g)].normalCount : levels[size_t(g)].vertexCount;
    };
    auto element = [&](int32_t g) {
        return (normals ? levels[size_t(g)].normals : levels[size_t(g)].positions) + 3 * size_t(v);
    };
    // The whole part of x picks the level, the fraction how far to move towards the next finer
    // one: 1.25 gives three quarters of level 1 and one quarter of level 2. An element keeps its
    // index through the levels, so v names the same one in both.
    const int32_t whole = int32_t(x);
    const int32_t g = std::min(lc - 1, whole);
    const float f = x - float(whole);
    // The finer level takes part only if it exists, was read and holds v; otherwise the element
    // stays at its level g value.
    const bool blended = f > 0.001f && g < lc - 1 && g + 1 <= deepest && v < count(g + 1);
    auto blend = [&](float* p) {
        if (!blended) return;
        const float* next = element(g + 1);
        for (int k = 0; k < 3; ++k) p[k] = (1.0f - f) * p[k] + f * next[k];
    };
    const size_t s = size_t(v);
    switch (e.state[s]) {
        case Emitter::kNone:
            if (g <= deepest && v < count(g)) {
                e.index[s] = e.add(element(g));
                blend(e.at(e.index[s]));
            } else if (anchorOutput >= 0) {
                // Element v does not exist at level g, so it is put together from anchors, and
                // this triangle gives half of its own. The half goes through a local array because
                // add() may move the storage that a points into.
                const float* a = e.at(anchorOutput);
                const float half[3] = {0.5f * a[0], 0.5f * a[1], 0.5f * a[2]};
                e.index[s] = e.add(half);
                e.state[s] = Emitter::kHalf;
                return;
            } else {
                // The anchor itself, coarser than its target level allows: its own position.
                e.index[s] = e.add(element(current));
            }
            e.state[s] = Emitter::kEmitted;
            return;
        case Emitter::kHalf: {
            e.state[s] = Emitter::kEmitted;
            if (anchorOutput < 0 || anchorOutput == e.index[s]) return;
            // The second anchor supplies the other half: anchors at 0 and 4 on an axis give 0 + 2
            // = 2, their midpoint. Blending waits until now because it needs the complete value.
            // Nothing is added to out here, so both pointers stay valid.
            float* p = e.at(e.index[s]);
            const float* a = e.at(anchorOutput);
            for (int k = 0; k < 3; ++k) p[k] += 0.5f * a[k];
            blend(p);
            return;
        }
        default:
            // An emitted element is final: later triangles share it whatever target they bring.
            return;
    }
}

// The level-0 triangles queued with their vertices' target values (packed hundredths), then a
// separator; the deepest level any target reaches.
int32_t queueLevelZero(const float* P0, const float* E, const int32_t* T0, int32_t triangleCount,
                       const float eye[4], float k, float top, std::deque<Entry>& queue) {
    int32_t m = 0;
    for (int32_t t = 0; t < triangleCount; ++t) {
        uint32_t values[3];
        for (int j = 0; j < 3; ++j) {
            const float* p = P0 + 3 * size_t(T0[3 * t + j]);
            const float d = std::sqrt((p[0] - eye[0]) * (p[0] - eye[0]) + (p[1] - eye[1]) * (p[1] - eye[1]) +
                                      (p[2] - eye[2]) * (p[2] - eye[2]));
            // The target level is the error over the scaled distance: an error of 6 at distance 2
            // asks for level 3 when k is 1, and for 1.5 when k is 2.
            float s = E[T0[3 * t + j]] / (d * k);
            // The negated test also catches NaN, which 0 / 0 gives for a vertex without error
            // right at the eye; s < 0 would let it through to the integer casts. An infinite s is
            // cut to top by the next step.
            if (!(s >= 0.0f)) s = 0.0f;
            s = std::min(s, top);
            const int32_t whole = int32_t(s);
            // m is the largest target rounded up, except that a fraction under 0.01 is ignored, as
            // the packed hundredths lose it too: 2.5 needs level 3, 2.005 only level 2.
            if (float(m) < s) m = s - float(whole) >= 0.01f ? whole + 1 : whole;
            values[j] = uint32_t(s * 100.0f);
        }
        queue.push_back({t, pack(values)});
    }
    queue.push_back(kSeparator);
    return m;
}

// The level-0 channels that are rewritten with the view's mesh.
struct ViewChannels {
    MeshChannel* positions = nullptr;
    MeshChannel* triangles = nullptr;
    MeshChannel* normals = nullptr;  // with normalTriangles, when the voxel has normals
    MeshChannel* normalTriangles = nullptr;
    MeshChannel* faces = nullptr;         // when the voxel has face information
    MeshChannel* mapTriangles = nullptr;  // when mapping channels were asked for
    std::vector<MeshChannel*> mapChannels;
    int32_t mapVertexCount = 0;  // the fewest vertices of any mapping channel
};

// Level 0's normals, mapping channels and face information, checked against its triangles.
ErrorCode readLevelZeroExtras(MeshVoxel& v, Reader& reader, const std::vector<int32_t>& mapIds,
                              ViewChannels& c) {
    const int32_t triangleCount = c.triangles->elementCount;
    if (v.getChannel(kChanNormals) != nullptr) {
        if (ErrorCode e = reader.read(kChanNormals, 12, c.normals)) return e;
        if (c.normals->dependentId != kChanNormalTriangles)
            return makeError(kWhere, -1, "The level-0 normals name channel %u for their triangles",
                             c.normals->dependentId);
        if (ErrorCode e = reader.read(kChanNormalTriangles, 12, c.normalTriangles)) return e;
        if (ErrorCode e = checkTriangles(*c.normalTriangles, triangleCount, c.normals->elementCount,
                                         kChanNormalTriangles))
            return e;
    }
    for (int32_t id : mapIds) {
        MeshChannel* m = nullptr;
        if (ErrorCode e = reader.read(id, 12, m)) return e;
        // Mapping triangles are checked against this smallest count, so one index is valid in all
        // the mapping channels.
        c.mapVertexCount =
            c.mapChannels.empty() ? m->elementCount : std::min(c.mapVertexCount, m->elementCount);
        c.mapChannels.push_back(m);
    }
    if (!c.mapChannels.empty()) {
        // One triangle list serves all the mapping channels, the one that the last of them names.
        const int32_t id = c.mapChannels.back()->dependentId;
        if (!isMapTriangles(id))
            return makeError(kWhere, -1, "The mapping channels name channel %d for their triangles", id);
        if (ErrorCode e = reader.read(id, 12, c.mapTriangles)) return e;
        if (ErrorCode e = checkTriangles(*c.mapTriangles, triangleCount, c.mapVertexCount, id)) return e;
    }
    if (v.getChannel(kChanFaceInfo) != nullptr) {
        if (ErrorCode e = reader.read(kChanFaceInfo, 12, c.faces)) return e;
        // emitTriangle copies the 12-byte record at the triangle's index, so a shorter channel
        // would be read past its end.
        if (c.faces->elementCount < triangleCount)
            return makeError(kWhere, -1, "%d face records for %d triangles", c.faces->elementCount,
                             triangleCount);
    }
    return ErrorCode();
}

// Level l from its channels, each checked against level l - 1 (four triangles per coarser one).
ErrorCode readFinerLevel(Reader& reader, int32_t l, const ViewChannels& c, const Level& up, Level& L) {
    MeshChannel *p = nullptr, *t = nullptr;
    // This id holds positions for l of 1 and more; at l = 0 it is the error measures, so level 0
    // must not be read through here.
    if (ErrorCode e = reader.read(kChanErrorMeasures + l, 12, p)) return e;
    if (ErrorCode e = reader.read(p->dependentId, 12, t)) return e;
    // An index that is valid in one level has to stay valid in the finer ones. emitElement and the
    // tables sized for the deepest level rely on it.
    if (p->elementCount < up.vertexCount)
        return makeError(kWhere, -1, "Level %d has fewer vertices than level %d", l, l - 1);
    // Triangle t splits into 4t to 4t + 3, so 10 triangles at level 0 need 40 at level 1 and 160
    // at level 2. Surplus triangles in the channel are not used, though their indices are checked
    // too.
    const int32_t triangles = up.triangleCount * 4;
    if (ErrorCode e = checkTriangles(*t, triangles, p->elementCount, t->id)) return e;
    L.positions = p->as<const float>();
    L.vertexCount = p->elementCount;
    L.triangles = t->as<const int32_t>();
    L.triangleCount = triangles;
    if (c.normals) {
        MeshChannel *n = nullptr, *nt = nullptr;
        if (ErrorCode e = reader.read(kChanViewNormals + l, 12, n)) return e;
        if (ErrorCode e = reader.read(n->dependentId, 12, nt)) return e;
        if (n->elementCount < up.normalCount)
            return makeError(kWhere, -1, "Level %d has fewer normals than level %d", l, l - 1);
        if (ErrorCode e = checkTriangles(*nt, triangles, n->elementCount, nt->id)) return e;
        L.normals = n->as<const float>();
        L.normalCount = n->elementCount;
        L.normalTriangles = nt->as<const int32_t>();
    }
    if (c.faces) {
        MeshChannel* f = nullptr;
        if (ErrorCode e = reader.read(kChanViewFaceInfo + l, 12, f)) return e;
        if (f->elementCount < triangles) return makeError(kWhere, -1, "Level %d lacks face records", l);
        L.faces = f->as<const int32_t>();
    }
    if (c.mapTriangles) {
        MeshChannel* mt = nullptr;
        if (ErrorCode e = reader.read(kChanViewMapTriangles + l, 12, mt)) return e;
        // Mapping vertices are not stored per level, so the same limit holds at every level.
        if (ErrorCode e = checkTriangles(*mt, triangles, c.mapVertexCount, mt->id)) return e;
        L.mapTriangles = mt->as<const int32_t>();
    }
    return ErrorCode();
}

// Queues the four children of triangle t of a level (next: the level below): the three corner
// children first, then the middle one. A vertex of the parent keeps its target; a new one takes
// half the targets of the parent vertices it shares a child triangle with.
void splitTriangle(const Entry& entry, const Level& L, const Level& next, std::deque<Entry>& queue) {
    const int32_t t = entry.triangle;
    const int32_t* parent = L.triangles + 3 * size_t(t);
    Entry children[4];
    int32_t corner = 0, middle = -1;
    for (int32_t c = 0; c < 4; ++c) {
        const int32_t child = 4 * t + c;
        const int32_t* cv = next.triangles + 3 * size_t(child);
        uint32_t values[3];
        bool touches = false;
        for (int j = 0; j < 3; ++j) {
            int32_t own = -1;
            // A corner taken over from the parent is recognized by its index, which does not
            // change between levels.
            for (int q = 0; q < 3; ++q)
                if (cv[j] == parent[q]) own = q;
            if (own >= 0) {
                values[j] = field(entry.packed, own);
                touches = true;
                continue;
            }
            // A parent vertex contributes if any of the four children holds both it and this
            // corner. When the new corner halves an edge, those are the edge's two ends: targets
            // of 200 and 100 give 100 + 50 = 150, their mean.
            bool shares[3] = {false, false, false};
            for (int32_t d = 0; d < 4; ++d) {
                const int32_t* dv = next.triangles + 3 * size_t(4 * t + d);
                if (dv[0] != cv[j] && dv[1] != cv[j] && dv[2] != cv[j]) continue;
                for (int q = 0; q < 3; ++q)
                    for (int r = 0; r < 3; ++r)
                        if (dv[r] == parent[q]) shares[q] = true;
            }
            values[j] = 0;
            for (int q = 0; q < 3; ++q)
                if (shares[q]) values[j] += field(entry.packed, q) / 2;
        }
        // A child that touches no parent vertex is the middle one and goes to slot 3, with the
        // others in slots 0 to 2. If all four touch one, the last of them takes slot 3 and middle
        // stays -1.
        if (touches)
            children[corner++] = {child, pack(values)};
        else if (middle < 0)
            middle = c, children[3] = {child, pack(values)};
        else
            children[corner++] = {child, pack(values)};
    }
    // Queue order is emission order, and so decides which anchor a half-built element meets first.
    for (int32_t c = 0; c < corner && c < 4; ++c) queue.push_back(children[c]);
    if (middle >= 0) queue.push_back(children[3]);
}

// The view's mesh as it is emitted, triangle by triangle.
struct ViewMesh {
    Emitter positions;
    Emitter normals;
    std::vector<int32_t> triangles, normalTriangles, faces, mapTriangles;
    std::vector<int32_t> mapRemap;  // per mapping vertex its output index, -1 before its first use
    std::vector<int32_t> mapOrder;  // the mapping vertices in output order

    ViewMesh(const Level& deepest, bool withNormals, int32_t mapVertexCount)
        : positions(deepest.vertexCount),
          normals(withNormals ? deepest.normalCount : 0),
          mapRemap(size_t(mapVertexCount), -1) {}
};

// Emits triangle t of level current with the mapped targets x of its vertices: the vertices in
// ascending index order, the smallest the anchor; then its normals, faces and mapping corners.
void emitTriangle(ViewMesh& out, const std::vector<Level>& levels, int32_t lc, int32_t deepest,
                  int32_t current, int32_t t, const float x[3], const ViewChannels& c) {
    const Level& L = levels[size_t(current)];
    const int32_t* tv = L.triangles + 3 * size_t(t);
    int order[3] = {0, 1, 2};
    // Elements missing from a coarse level are those with the higher indices, so the smallest
    // index is the corner most likely to exist there. It is emitted first because the other two
    // may need its output index.
    std::sort(order, order + 3, [&](int i, int j) { return tv[i] < tv[j]; });
    const int anchorSlot = order[0];
    for (int i = 0; i < 3; ++i) {
        const int slot = order[i];
        const int32_t anchorOut = i == 0 ? -1 : out.positions.index[size_t(tv[anchorSlot])];
        emitElement(out.positions, levels, lc, deepest, current, tv[slot], x[slot], anchorOut, false);
    }
    // The corners are written in the triangle's own order rather than the sorted one, which keeps
    // its winding.
    for (int j = 0; j < 3; ++j) out.triangles.push_back(out.positions.index[size_t(tv[j])]);
    if (c.normals) {
        // Normals go by the positions' corner order, anchor corner and targets, not by their own
        // indices, so that each is blended between levels by the same amount as asked for its
        // vertex.
        const int32_t* nv = L.normalTriangles + 3 * size_t(t);
        for (int i = 0; i < 3; ++i) {
            const int slot = order[i];
            const int32_t anchorOut = i == 0 ? -1 : out.normals.index[size_t(nv[anchorSlot])];
            emitElement(out.normals, levels, lc, deepest, current, nv[slot], x[slot], anchorOut, true);
        }
        for (int j = 0; j < 3; ++j) out.normalTriangles.push_back(out.normals.index[size_t(nv[j])]);
    }
    if (c.faces) out.faces.insert(out.faces.end(), L.faces + 3 * size_t(t), L.faces + 3 * size_t(t) + 3);
    if (c.mapTriangles) {
        for (int j = 0; j < 3; ++j) {
            // Mapping vertices are renumbered by first use and never blended: corners 7, 3, 7
            // become 0, 1, 0 with mapOrder holding 7, 3. Those that no emitted triangle uses are
            // left out.
            const int32_t mv = L.mapTriangles[3 * size_t(t) + j];
            if (out.mapRemap[size_t(mv)] < 0) {
                out.mapRemap[size_t(mv)] = int32_t(out.mapOrder.size());
                out.mapOrder.push_back(mv);
            }
            out.mapTriangles.push_back(out.mapRemap[size_t(mv)]);
        }
    }
}

// The view's mesh into the block, in front of the other channels, in place of level 0.
ErrorCode placeViewMesh(const ViewMesh& out, ViewChannels& c, BlockGuard& guard, uint64_t& total,
                        uint64_t& offset) {
    const int32_t vertexCount = int32_t(out.positions.out.size() / 3),
                  triangleCount = int32_t(out.triangles.size() / 3);
    const int32_t normalCount = int32_t(out.normals.out.size() / 3);
    const int32_t mapCount = int32_t(out.mapOrder.size());
    // These sums must match the place() calls below one for one, and be complete before allocate()
    // reads total; a channel added to one side only would upset the layout.
    total += roundUp8(uint64_t(vertexCount) * 12) + roundUp8(uint64_t(triangleCount) * 12);
    if (c.normals) total += roundUp8(uint64_t(normalCount) * 12) + roundUp8(uint64_t(triangleCount) * 12);
    if (c.faces) total += roundUp8(uint64_t(triangleCount) * 12);
    if (c.mapTriangles)
        total +=
            roundUp8(uint64_t(triangleCount) * 12) + c.mapChannels.size() * roundUp8(uint64_t(mapCount) * 12);
    char* block = guard.allocate();
    if (!block) return makeError(kWhere, -1, "Out of memory for %llu bytes", (unsigned long long)total);
    // Drops the channel's old data before pointing it into the block, so source must not lie in
    // that data.
    auto place = [&](MeshChannel* channel, int32_t count, const void* source) {
        MeshVoxel::dropData(*channel);
        channel->elementCount = count;
        channel->data = block + offset;
        offset += roundUp8(uint64_t(count) * 12);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (count) std::memcpy(channel->data, source, size_t(count) * 12);
    };
    place(c.positions, vertexCount, out.positions.out.data());
    place(c.triangles, triangleCount, out.triangles.data());
    if (c.normals) {
        place(c.normals, normalCount, out.normals.out.data());
        place(c.normalTriangles, triangleCount, out.normalTriangles.data());
    }
    if (c.faces) place(c.faces, triangleCount, out.faces.data());
    if (c.mapTriangles) {
        place(c.mapTriangles, triangleCount, out.mapTriangles.data());
        for (MeshChannel* m : c.mapChannels) {
            // The values are gathered in a buffer of their own, in output order, because place()
            // drops the very data they are copied from.
            std::vector<float> values(size_t(mapCount) * 3);
            for (int32_t i = 0; i < mapCount; ++i)
                std::memcpy(&values[3 * size_t(i)],
                            m->as<const char>() + 12 * size_t(out.mapOrder[size_t(i)]), 12);
            place(m, mapCount, values.data());
        }
    }
    return ErrorCode();
}

// The steps build on each other: level 0 alone gives the targets, the targets decide how many
// finer levels are read, and the mesh is emitted from those before it is placed. v.tag must point
// to a VoxelViewProvider, as it is cast without a check.
ErrorCode decodeView(MeshVoxel& v, Reader& reader, int32_t lc, const float* detailScale,
                     const uint8_t* viewSwitch, const std::vector<int32_t>& mapIds, BlockGuard& guard,
                     uint64_t& total, uint64_t& offset) {
    // The view: the detail a unit of error over distance asks for.
    float a = 0, b = 1, eye[4] = {0, 0, 0, 0};
    reinterpret_cast<VoxelViewProvider*>(v.tag)->getView(a, b, eye, viewSwitch);
    // k divides the error in queueLevelZero, so with a positive tangent a larger detailScale
    // lowers the targets and gives a coarser mesh. Null counts as 1.
    const float k = std::tan(a / b) * (detailScale ? *detailScale : 1.0f);
    // Level 0 and its vertices' error measures.
    ViewChannels c;
    MeshChannel* errors = nullptr;
    if (ErrorCode e = reader.read(kChanPositions, 12, c.positions)) return e;
    if (c.positions->dependentId != kChanTriangles)
        return makeError(kWhere, -1, "The level-0 positions name channel %u for their triangles",
                         c.positions->dependentId);
    if (ErrorCode e = reader.read(kChanTriangles, 12, c.triangles)) return e;
    if (ErrorCode e = reader.read(kChanErrorMeasures, 4, errors)) return e;
    const int32_t n0 = c.positions->elementCount;
    if (errors->elementCount < n0)
        return makeError(kWhere, -1, "%d error measures for %d vertices", errors->elementCount, n0);
    // A minimum of 0 accepts any number of triangles. The indices have to be checked before
    // queueLevelZero uses them on the positions and on the error measures, which the test above
    // found long enough.
    if (ErrorCode e = checkTriangles(*c.triangles, 0, n0, kChanTriangles)) return e;

    std::deque<Entry> queue;
    const float* P0 = c.positions->as<const float>();
    const int32_t* T0 = c.triangles->as<const int32_t>();
    const int32_t m = queueLevelZero(P0, errors->as<const float>(), T0, c.triangles->elementCount, eye, k,
                                     std::min(float(lc), kMaxTarget), queue);
    // Levels beyond the largest target are not read: with lc = 5 and a largest target of 1.4, m
    // and deepest are 2, and levels 3 and 4 are left alone.
    const int32_t deepest = std::min(lc - 1, m);

    if (ErrorCode e = readLevelZeroExtras(v, reader, mapIds, c)) return e;
    std::vector<Level> levels(size_t(deepest) + 1);
    levels[0] = {P0,
                 n0,
                 T0,
                 c.triangles->elementCount,
                 c.normals ? c.normals->as<const float>() : nullptr,
                 c.normals ? c.normals->elementCount : 0,
                 c.normals ? c.normalTriangles->as<const int32_t>() : nullptr,
                 c.faces ? c.faces->as<const int32_t>() : nullptr,
                 c.mapTriangles ? c.mapTriangles->as<const int32_t>() : nullptr};
    // Ascending order is needed, as each level is checked against the one before it, already
    // filled in.
    for (int32_t l = 1; l <= deepest; ++l)
        if (ErrorCode e = readFinerLevel(reader, l, c, levels[size_t(l) - 1], levels[size_t(l)])) return e;

    // Level by level, split each queued triangle whose vertices ask for a finer level than its
    // own, and emit the others.
    ViewMesh out(levels[size_t(deepest)], c.normals != nullptr, c.mapVertexCount);
    int32_t current = 0;
    while (!queue.empty()) {
        const Entry entry = queue.front();
        queue.pop_front();
        // A separator always stands behind the last triangle, so the entry that empties the queue
        // is that separator and no triangle is lost by stopping.
        if (queue.empty()) break;
        if (entry.triangle < 0) {
            // What stands behind the separator are the children queued while this level was worked
            // through, so they belong to the next one; the new separator closes them off.
            ++current;
            queue.push_back(kSeparator);
            continue;
        }
        float x[3];
        float required = 0;
        for (int j = 0; j < 3; ++j) {
            x[j] = mapped(field(entry.packed, j));
            required = std::max(required, x[j]);
        }
        // The corner with the largest target decides for the whole triangle: at level 1, a target
        // of 1.2 rounds up to 2 and splits it, while 1.0 emits it. The test against deepest keeps
        // levels[current + 1] within the levels read.
        if (current < lc - 1 && current < int32_t(std::ceil(required)) && current < deepest)
            splitTriangle(entry, levels[size_t(current)], levels[size_t(current) + 1], queue);
        else
            emitTriangle(out, levels, lc, deepest, current, entry.triangle, x, c);
    }
    return placeViewMesh(out, c, guard, total, offset);
}

}  // namespace

ErrorCode decodeViewLevels(MeshVoxel& v, PStream& stream, const int32_t* loadLevel, const float* detailScale,
                           const uint8_t* viewSwitch, const ChannelPositionMap& positions, uint64_t& total,
                           uint64_t& offset) {
    // Made first, so that the return for fewer than two levels also leaves a block of the size
    // passed in. The decoders add to total and move offset past the channels they place, which
    // tells the caller where the next one goes.
    BlockGuard guard{v, total};
    Reader reader(v, stream, positions);
    const MeshChannel* p0 = v.getChannel(kChanPositions);
    const int32_t lc = p0 ? viewLevelCount(p0->flags) : 0;
    if (lc < 2) return ErrorCode();
    std::vector<int32_t> mapIds;
    for (int32_t i = 0; i < v.channelCount; ++i)
        if (isMapVertices(v.channels[i].id) &&
            std::find(mapIds.begin(), mapIds.end(), int32_t(v.channels[i].id)) == mapIds.end())
            mapIds.push_back(v.channels[i].id);
    ErrorCode e;
    // A view provider in tag takes precedence, and loadLevel is then ignored.
    if (v.tag) {
        e = decodeView(v, reader, lc, detailScale, viewSwitch, mapIds, guard, total, offset);
    } else {
        // A null loadLevel means level 0, and one past the end is cut to the last level: 9 with lc
        // = 4 gives 3. At 0 or below nothing is decoded here and the level-0 channels stay as they
        // are.
        const int32_t level = std::min(loadLevel ? *loadLevel : 0, lc - 1);
        if (level > 0) e = decodeFixed(v, reader, level, guard, total, offset);
    }
    if (e) return e;
    reader.dropLeftovers();
    // The velocity, mesh-set and level channels have no place in a decoded voxel; the level
    // channels go once the mesh is built.
    for (int32_t i = 0; i < v.channelCount; ++i) {
        MeshChannel& c = v.channels[i];
        if (c.id == kChanLevels || (c.id >= kChanErrorMeasures && c.id <= kChanViewLast))
            MeshVoxel::dropData(c);
    }
    return ErrorCode();
}

}  // namespace TsUtils
