#include "src/scene/blas_geometry.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/lookup3.h"
#include "sdkutils/log/log.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/connected_components.h"
#include "src/scene/geom_desc.h"
#include "src/scene/mesh_buffers.h"

namespace nebx {

namespace {

const char* const kSuffixes[kGeometryBufferCount] = {
    " - Interleaved Vertices",
    " - Interleaved Tris",
    nullptr,
    " - Const",
    "- Face Mtl IDs",
    " - Connected Components",
    " - ForestPro/RailClone elements",
    " - Edge visibility",
    " - Neighbor data",
    nullptr,
    nullptr,
    " - UV set",
    " - UV set",
    " - UV set",
    " - UV set",
    " - UV set",
    " - UV set",
    " - UV set",
    " - UV set",
};

// Tuples of one build, in chunks that never move, so that map keys can point into them.
class IntPool {
public:
    int32_t* store(const int32_t* values, int32_t n) {
        if (m_chunks.empty() || m_used + n > m_size) {
            m_size = n > kChunk ? n : kChunk;
            m_chunks.emplace_back(new int32_t[size_t(m_size)]);
            m_used = 0;
        }
        int32_t* p = m_chunks.back().get() + m_used;
        std::memcpy(p, values, size_t(n) * 4);
        m_used += n;
        return p;
    }

private:
    static constexpr int32_t kChunk = 20000;
    std::vector<std::unique_ptr<int32_t[]>> m_chunks;
    int32_t m_used = 0;
    int32_t m_size = 0;
};

struct TupleHash {
    size_t operator()(std::string_view bytes) const {
        return TsUtils::hashlittle(bytes.data(), bytes.size(), 0);
    }
};

// The tuple of the vertex made first for a position, so that the common case of one
// vertex per position needs no hashing.
struct PositionRecord {
    const int32_t* tuple = nullptr;
    int32_t vertex = -1;
};

struct UVChannel {
    const GeometryChannel* channel;
    int32_t G;  // index sets: 1 or 2
    int32_t H;  // components: 2 or 3
};

const char* nameOf(const TsUtils::CharString& s) { return s.c_str(); }

struct FaceChannels {
    const FaceChannel* materialIds = nullptr;
    const FaceChannel* edgeVisibility = nullptr;
    const FaceDataChannel* elementData = nullptr;
};

// The first per-face channel of each kind.
FaceChannels firstFaceChannels(const GeomDesc& in) {
    FaceChannels c;
    for (const FaceChannel& a : in.intArrays) {
        if (a.kind == kFaceMaterialIds && !c.materialIds) c.materialIds = &a;
        if (a.kind == kFaceEdgeVisibility && !c.edgeVisibility) c.edgeVisibility = &a;
    }
    for (const FaceDataChannel& a : in.vectorArrays)
        if (a.kind == kFaceElementData && !c.elementData) c.elementData = &a;
    return c;
}

struct MaterialIds {
    const int32_t* ids = nullptr;  // F values, or 2F when twoIds
    bool twoIds = false;
    // The id every face shares (negative ids aside), else -1 (-2 with two ids per face):
    // only then does the geometry carry the per-face buffer.
    int32_t faceMtlID = 0;
};

// One or two ids per face; a channel of any other length is ignored.
MaterialIds readMaterialIds(const FaceChannel* channel, int32_t F) {
    MaterialIds m;
    if (!channel) return m;
    const int64_t count = channel->values.count();
    if (count == F) {
        m.ids = channel->values.data();
    } else if (count == 2 * int64_t(F)) {
        m.ids = channel->values.data();
        m.twoIds = true;
    }
    if (!m.ids) return m;
    bool haveCandidate = false, differ = false;
    int32_t candidate = 0;
    const int64_t n = m.twoIds ? 2 * int64_t(F) : F;
    for (int64_t i = 0; i < n && !differ; ++i) {
        if (m.ids[i] < 0) continue;
        if (!haveCandidate) {
            candidate = m.ids[i];
            haveCandidate = true;
        } else if (m.ids[i] != candidate) {
            differ = true;
        }
    }
    m.faceMtlID = differ ? (m.twoIds ? -2 : -1) : (haveCandidate ? candidate : 0);
    return m;
}

// The valid UVW channels in channel order, each with its index sets and components (a
// channel whose z is zero throughout keeps two).
std::vector<UVChannel> validUVChannels(const GeomDesc& in, int32_t F, const char* meshName) {
    std::vector<UVChannel> valid;
    for (const GeometryChannel& c : in.channels) {
        if (c.kind != kChannelUVW) continue;
        if (!c.isValid(F)) {
            logWarning(
                "Warning: Invalid UVs (idx : %d, name : '%s') provided for mesh '%s', they will be ignored !",
                c.channelIndex, c.name.c_str(), meshName);
            continue;
        }
        int32_t H = 2;
        for (int32_t e = 0; e < c.elements.count(); ++e)
            if (std::fabs(c.elements[e].z) > 1e-12f) {
                H = 3;
                break;
            }
        valid.push_back({&c, c.faceIndices.count() == 6 * int64_t(F) ? 2 : 1, H});
    }
    return valid;
}

// The default channel: the first primary one, else the first one; -1 when there is none.
int32_t defaultUVIndex(const std::vector<UVChannel>& valid) {
    for (size_t i = 0; i < valid.size(); ++i)
        if (valid[i].channel->primary) return int32_t(i);
    return valid.empty() ? -1 : 0;
}

// Every valid channel but the default becomes a UV set, up to eight; their constants are
// filled in as they are taken.
std::vector<const UVChannel*> takeUVSets(const std::vector<UVChannel>& valid, int32_t defaultIndex,
                                         HLSLConstGeometryData& constants, const char* meshName) {
    std::vector<const UVChannel*> sets;
    for (size_t i = 0; i < valid.size(); ++i) {
        if (int32_t(i) == defaultIndex) continue;
        const GeometryChannel& c = *valid[i].channel;
        if (sets.size() == size_t(kMaxUVSets)) {
            logWarning(
                "Warning: UV channel (idx : %d, name : '%s') in mesh '%s' dropped because the maximum number "
                "(%d) of "
                "supported UV channels was already reached !",
                c.channelIndex, c.name.c_str(), meshName, kMaxUVSets);
            continue;
        }
        HLSLConstUVSetData& d = constants.uvSets[sets.size()];
        d = {c.channelIndex, c.nameIndex, valid[i].G * valid[i].H, 0};
        sets.push_back(&valid[i]);
    }
    constants.numUVSets = uint32_t(sets.size());
    return sets;
}

// A position that is not a finite point places no triangle (the structure build would
// drop it without a word). Per position, 1 for such a one; empty when every one is
// finite. first: the first such position, else -1.
std::vector<uint8_t> markNonFinite(const GeometryChannel& positions, int32_t& first) {
    std::vector<uint8_t> nonFinite;
    first = -1;
    const int32_t P = positions.elements.count();
    for (int32_t e = 0; e < P; ++e) {
        const TsUtils::Vector& p = positions.elements[e];
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) continue;
        if (nonFinite.empty()) {
            nonFinite.assign(size_t(P), 0);
            first = e;
        }
        nonFinite[size_t(e)] = 1;
    }
    return nonFinite;
}

// The faces the triangle list holds, in order: not dropped by a material id of -1 and
// placing only finite positions. Everything per face follows this numbering.
std::vector<int32_t> keepFaces(const GeometryChannel& positions, const MaterialIds& m, int32_t F,
                               const std::vector<uint8_t>& nonFinite, int32_t firstNonFinite,
                               const char* meshName, const char* file) {
    const int32_t* corners = positions.faceIndices.data();
    auto placeable = [&](int32_t f) {
        return nonFinite.empty() ||
               !(nonFinite[size_t(corners[3 * f])] || nonFinite[size_t(corners[3 * f + 1])] ||
                 nonFinite[size_t(corners[3 * f + 2])]);
    };
    std::vector<int32_t> kept;
    kept.reserve(size_t(F));
    int32_t unplaceable = 0;
    for (int32_t f = 0; f < F; ++f) {
        if (m.ids && (m.ids[f] == -1 || (m.twoIds && m.ids[F + f] == -1))) continue;
        if (!placeable(f)) {
            ++unplaceable;
            continue;
        }
        kept.push_back(f);
    }
    if (firstNonFinite >= 0) {
        const TsUtils::Vector& p = positions.elements[firstNonFinite];
        const std::string where = file && *file ? std::string(" of '") + file + "'" : std::string();
        logWarning(
            "Warning: Vertex %d of mesh '%s'%s is not a finite point (%g, %g, %g); %d faces that use such "
            "vertices are left out !",
            firstNonFinite, meshName, where.c_str(), double(p.x), double(p.y), double(p.z), unplaceable);
    }
    return kept;
}

// Subdivision's neighbour data: per kept corner j of triangle n, the triangle across the
// edge j -> j+1 with that edge's corner in the top bits, and kNeighborSeam where the
// default UVs split at the corner's position.
class NeighborLinks {
public:
    NeighborLinks(int32_t T, int32_t positionCount, bool withUVs) : m_edges(10, 0.8f, 0.25f) {
        m_neighbors.assign(size_t(3) * T, 0xFFFFFFFFu);
        if (withUVs) m_firstUV.assign(size_t(positionCount), -1);
    }

    // p: the face's three positions; uv: its default UV indices, or null. A face with a
    // repeated position has no edges to share.
    void addFace(int32_t n, const int32_t p[3], const int32_t* uv) {
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) return;
        for (int32_t j = 0; j < 3; ++j) {
            int32_t a = p[j], b = p[(j + 1) % 3];
            uint32_t seam = 0;
            if (uv) {
                if (m_firstUV[size_t(a)] < 0)
                    m_firstUV[size_t(a)] = uv[j];
                else if (m_firstUV[size_t(a)] != uv[j])
                    seam = kNeighborSeam;
            }
            uint64_t lo = uint32_t(a < b ? a : b), hi = uint32_t(a < b ? b : a);
            uint64_t key = lo | hi << 32;
            uint32_t v = seam | uint32_t(j) << 30 | uint32_t(n);
            uint32_t slot = m_edges.find(key);
            if (slot != m_edges.capacity()) {
                uint32_t w = m_edges.valueAt(slot);
                m_neighbors[size_t(3) * n + size_t(j)] = seam | w;
                m_neighbors[size_t(3) * (w & kNeighborFaceMask) + (w >> 30)] = v;
                m_edges.eraseAt(slot);
            } else {
                m_edges.insert(key, v);
            }
        }
    }

    const std::vector<uint32_t>& words() const { return m_neighbors; }

private:
    std::vector<uint32_t> m_neighbors;
    std::vector<int32_t> m_firstUV;  // per position, the default UV index first seen there
    TsUtils::HashMap<TsUtils::FixedKey<uint64_t>, uint32_t> m_edges;  // edges still unpaired
};

// Welding: one vertex per distinct tuple of attribute indices. The tuple holds the UV-set
// indices too, so corners that differ only there keep their own vertices.
class Welder {
public:
    Welder(const GeometryChannel* positions, const GeometryChannel* normals, const UVChannel* defaultUV,
           const std::vector<const UVChannel*>& sets, int32_t F, int32_t X, int32_t T)
        : m_sets(sets), m_setFloats(sets.size()), m_records(size_t(positions->elements.count())) {
        m_entries.push_back({positions, 0, 3});
        if (normals) m_entries.push_back({normals, 0, 3});
        if (defaultUV) {
            m_entries.push_back({defaultUV->channel, 0, defaultUV->H});
            if (defaultUV->G == 2) m_entries.push_back({defaultUV->channel, 3 * F, defaultUV->H});
        }
        m_interleavedEntries = m_entries.size();
        for (const UVChannel* s : sets) {
            m_setFirstEntry.push_back(m_entries.size());
            m_entries.push_back({s->channel, 0, s->H});
            if (s->G == 2) m_entries.push_back({s->channel, 3 * F, s->H});
        }
        m_vertices.reserve(size_t(X) * (size_t(T) * 3 / 2 + 16));
        m_triangles.reserve(size_t(3) * T);
        m_trianglePositions.reserve(size_t(3) * T);
    }

    // Appends the three corners of input face f to the triangle list.
    void addFace(int32_t f) {
        const int32_t E = int32_t(m_entries.size());
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t k = 3 * f + c;
            int32_t tuple[4 + 2 * kMaxUVSets];
            for (int32_t e = 0; e < E; ++e)
                tuple[e] = m_entries[size_t(e)].channel->faceIndices[m_entries[size_t(e)].base + k];
            m_triangles.push_back(vertexOf(tuple, E));
            m_trianglePositions.push_back(tuple[0]);
        }
    }

    int32_t vertexCount() const { return m_vertexCount; }
    const std::vector<float>& vertices() const { return m_vertices; }
    const std::vector<int32_t>& triangles() const { return m_triangles; }
    // The position index of each kept corner.
    const std::vector<int32_t>& trianglePositions() const { return m_trianglePositions; }
    const std::vector<float>& setFloats(size_t s) const { return m_setFloats[s]; }

private:
    struct Entry {
        const GeometryChannel* channel;
        int32_t base;  // added to the corner number (3F for a second index set)
        int32_t components;
    };

    // The common case of one vertex per position compares with the tuple that position
    // made first and needs no hashing.
    int32_t vertexOf(const int32_t* tuple, int32_t E) {
        PositionRecord& rec = m_records[size_t(tuple[0])];
        if (rec.vertex < 0) {
            rec.vertex = newVertex(tuple);
            rec.tuple = m_pool.store(tuple, E);
            return rec.vertex;
        }
        if (std::memcmp(rec.tuple, tuple, size_t(E) * 4) == 0) return rec.vertex;
        std::string_view key(reinterpret_cast<const char*>(tuple), size_t(E) * 4);
        auto it = m_tupleMap.find(key);
        if (it != m_tupleMap.end()) return it->second;
        const int32_t vertex = newVertex(tuple);
        const int32_t* stored = m_pool.store(tuple, E);
        m_tupleMap.emplace(std::string_view(reinterpret_cast<const char*>(stored), size_t(E) * 4), vertex);
        return vertex;
    }

    int32_t newVertex(const int32_t* tuple) {
        for (size_t e = 0; e < m_interleavedEntries; ++e) append(m_vertices, e, tuple);
        for (size_t s = 0; s < m_sets.size(); ++s)
            for (int32_t k = 0; k < m_sets[s]->G; ++k)
                append(m_setFloats[s], m_setFirstEntry[s] + size_t(k), tuple);
        return m_vertexCount++;
    }

    void append(std::vector<float>& out, size_t e, const int32_t* tuple) const {
        const TsUtils::Vector& v = m_entries[e].channel->elements[tuple[e]];
        const float xyz[3] = {v.x, v.y, v.z};
        out.insert(out.end(), xyz, xyz + m_entries[e].components);
    }

    const std::vector<const UVChannel*>& m_sets;
    std::vector<Entry> m_entries;
    size_t m_interleavedEntries = 0;
    std::vector<size_t> m_setFirstEntry;
    std::vector<float> m_vertices;
    std::vector<std::vector<float>> m_setFloats;
    std::vector<int32_t> m_triangles;
    std::vector<int32_t> m_trianglePositions;
    std::vector<PositionRecord> m_records;
    std::unordered_map<std::string_view, int32_t, TupleHash> m_tupleMap;
    IntPool m_pool;
    int32_t m_vertexCount = 0;
};

// The surface of the triangle list, from the interleaved positions (stride X floats).
double surfaceArea(const std::vector<float>& vertices, const std::vector<int32_t>& triangles, int32_t X) {
    double sum = 0;
    const size_t T = triangles.size() / 3;
    for (size_t t = 0; t < T; ++t) {
        const float* A = &vertices[size_t(triangles[3 * t]) * X];
        const float* B = &vertices[size_t(triangles[3 * t + 1]) * X];
        const float* C = &vertices[size_t(triangles[3 * t + 2]) * X];
        float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        float w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        float cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
        sum += 0.5 * std::sqrt(double(cx) * cx + double(cy) * cy + double(cz) * cz);
    }
    return sum;
}

// Edge visibility of the kept faces: three bits per face, ten faces per word.
std::vector<uint32_t> packEdgeVisibility(const TsUtils::SharedArray<int32_t>& words,
                                         const std::vector<int32_t>& kept) {
    const int32_t T = int32_t(kept.size());
    std::vector<uint32_t> packed(size_t(T + 9) / 10, 0);
    for (int32_t n = 0; n < T; ++n) {
        int32_t f = kept[size_t(n)];
        uint32_t bits = f / 10 < words.count() ? (uint32_t(words[f / 10]) >> (3 * (f % 10))) & 7u : 0u;
        packed[size_t(n) / 10] |= bits << (3 * (n % 10));
    }
    return packed;
}

// Bounds over every finite position, used or not.
void finiteBounds(const GeometryChannel& positions, const std::vector<uint8_t>& nonFinite,
                  HLSLConstGeometryData& constants) {
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (int32_t e = 0; e < positions.elements.count(); ++e) {
        if (!nonFinite.empty() && nonFinite[size_t(e)]) continue;
        const TsUtils::Vector& p = positions.elements[e];
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = xyz[k] < lo[k] ? xyz[k] : lo[k];
            hi[k] = xyz[k] > hi[k] ? xyz[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        constants.bboxMin[k] = lo[k];
        constants.bboxMax[k] = hi[k];
    }
    constants.bboxMin[3] = constants.bboxMax[3] = 1.0f;
}

}  // namespace

const char* geometryBufferSuffix(int32_t kind) {
    return kind >= 0 && kind < kGeometryBufferCount ? kSuffixes[kind] : nullptr;
}

bool BLASGeometry::uploadConstants(const TsUtils::Table<Device*>& devices) {
    return buffers[kBufferConstants].upload(devices, &constants, 1, sizeof(HLSLConstGeometryData), name,
                                            kSuffixes[kBufferConstants], true);
}

bool BLASGeometry::disableSubdivision(const TsUtils::Table<Device*>& devices) {
    buffers[kBufferNeighborData].clear(4);
    constants.subdivLevel = 0;
    constants.subdivFloatsPerVertex = 0;
    return uploadConstants(devices);
}

MemoryUsage BLASGeometry::getMemoryUsage(const softgpu::Ref<softgpu::Device>& device) const {
    MemoryUsage sum;
    for (const GeometryBuffer& b : buffers) {
        if (b.devices.count() == 0 || !b.devices[0].upload) continue;
        addUsage(sum, meshBufferUsage(device, b.devices[0].upload));
    }
    return sum;
}

bool BLASGeometry::build(BLASGeometry& g, const TsUtils::Table<Device*>& devices, uint32_t blasId,
                         uint32_t geometryIndex, const GeomDesc& in, float& area, bool notFirst) {
    g.name = in.name;
    const int32_t F = in.faceCount;
    uint32_t L = notFirst ? 0 : in.subdivLevel;
    g.constants = HLSLConstGeometryData{};
    g.transform = Transform::identity();
    const char* meshName = nameOf(g.name);

    const GeometryChannel* positions = in.firstChannel(kChannelPositions);
    const GeometryChannel* normals = in.firstChannel(kChannelNormals);
    const FaceChannels faceChannels = firstFaceChannels(in);
    const MaterialIds mtl = readMaterialIds(faceChannels.materialIds, F);

    const bool hasNormals = normals && normals->isValid(F);
    if (normals && !hasNormals)
        logWarning("Warning: Invalid normals provided for mesh '%s', they will be ignored !", meshName);

    const std::vector<UVChannel> valid = validUVChannels(in, F, meshName);
    const int32_t defaultIndex = defaultUVIndex(valid);
    const UVChannel* defaultUV = defaultIndex >= 0 ? &valid[size_t(defaultIndex)] : nullptr;
    const int32_t G0 = defaultUV ? defaultUV->G : 0;
    const int32_t H0 = defaultUV ? defaultUV->H : 0;
    const std::vector<const UVChannel*> sets = takeUVSets(valid, defaultIndex, g.constants, meshName);

    // Vertex layout and the subdivision cut-off.
    const int32_t X = 3 + (hasNormals ? 3 : 0) + G0 * H0;
    g.vertexStride = 4 * X;
    if (L > 0 && (L >= 16 || (int64_t(F) << (2 * L)) > int64_t(0x7FFFFFFF))) {
        L = 0;
        logWarning("Warning: Skipping subdivision for object '%s' which is too large.", meshName);
    }

    int32_t firstNonFinite = -1;
    const std::vector<uint8_t> nonFinite = markNonFinite(*positions, firstNonFinite);
    const std::vector<int32_t> kept =
        keepFaces(*positions, mtl, F, nonFinite, firstNonFinite, meshName, in.file.c_str());
    const int32_t T = int32_t(kept.size());
    const bool dropped = T != F;
    g.keptFaces.clear();
    if (dropped) {
        g.keptFaces.setCount(T);
        for (int32_t n = 0; n < T; ++n) g.keptFaces[n] = kept[size_t(n)];
    }

    // Weld the kept faces; per-face material ids and neighbour links follow the same order.
    std::unique_ptr<NeighborLinks> links;
    if (L > 0) links = std::make_unique<NeighborLinks>(T, positions->elements.count(), defaultUV != nullptr);
    Welder welder(positions, hasNormals ? normals : nullptr, defaultUV, sets, F, X, T);
    std::vector<int32_t> firstIds, secondIds;
    const int32_t* pidx = positions->faceIndices.data();
    for (int32_t n = 0; n < T; ++n) {
        const int32_t f = kept[size_t(n)];
        if (mtl.ids && mtl.faceMtlID < 0) {
            firstIds.push_back(mtl.ids[f]);
            if (mtl.twoIds) secondIds.push_back(mtl.ids[F + f]);
        }
        if (links) {
            const int32_t p[3] = {pidx[3 * f], pidx[3 * f + 1], pidx[3 * f + 2]};
            links->addFace(n, p, defaultUV ? defaultUV->channel->faceIndices.data() + 3 * f : nullptr);
        }
        welder.addFace(f);
    }

    g.vertexCount = welder.vertexCount();
    g.triangleCount = T;
    area += float(surfaceArea(welder.vertices(), welder.triangles(), X));

    // Vertices, triangles, UV sets, material ids, tangents.
    bool ok = true;
    auto upload = [&](int32_t kind, const void* data, int64_t count, int32_t stride) {
        if (count <= 0) {
            g.buffers[kind].clear(stride);
            return;
        }
        ok &= g.buffers[kind].upload(devices, data, int32_t(count), stride, g.name, kSuffixes[kind]);
    };
    upload(kBufferVertices, welder.vertices().data(), int64_t(welder.vertices().size()), 4);
    upload(kBufferTriangles, welder.triangles().data(), int64_t(welder.triangles().size()), 4);
    for (size_t s = 0; s < size_t(kMaxUVSets); ++s) {
        if (s < sets.size())
            upload(kBufferUVSet0 + int32_t(s), welder.setFloats(s).data(),
                   int64_t(welder.setFloats(s).size()), 4);
        else
            g.buffers[kBufferUVSet0 + s].clear(4);
    }
    if (mtl.faceMtlID < 0) {
        firstIds.insert(firstIds.end(), secondIds.begin(), secondIds.end());
        upload(kBufferFaceMtlIds, firstIds.data(), int64_t(firstIds.size()), 4);
    } else {
        g.buffers[kBufferFaceMtlIds].clear(4);
    }
    g.buffers[kBufferTangents].clear(12);

    // Connected components of the kept triangles.
    g.buffers[kBufferConnectedComponents].clear(4);
    TsUtils::SharedArray<int32_t> components =
        computeConnectedComponents(positions->elements.count(), T, welder.trianglePositions().data());
    if (components.count() > 0) upload(kBufferConnectedComponents, components.data(), components.count(), 4);

    // Element data of the kept faces; a channel shorter than the faces is ignored.
    const FaceDataChannel* elementData = faceChannels.elementData;
    g.buffers[kBufferElementData].clear(8);
    if (T > 0 && elementData) {
        if (elementData->values.count() < F) {
            logWarning("Warning: Element data of mesh '%s' has %d entries for %d faces, it will be ignored !",
                       meshName, elementData->values.count(), F);
        } else {
            std::vector<float> pairs(size_t(2) * T);
            for (int32_t n = 0; n < T; ++n) {
                const TsUtils::Vector& v = elementData->values[kept[size_t(n)]];
                pairs[2 * size_t(n)] = v.x;
                pairs[2 * size_t(n) + 1] = v.y;
            }
            upload(kBufferElementData, pairs.data(), T, 8);
        }
    }

    // Edge visibility, repacked when faces were dropped.
    const FaceChannel* edgeVisibility = faceChannels.edgeVisibility;
    g.buffers[kBufferEdgeVisibility].clear(4);
    if (edgeVisibility && edgeVisibility->values.count() > 0) {
        const TsUtils::SharedArray<int32_t>& words = edgeVisibility->values;
        if (!dropped) {
            upload(kBufferEdgeVisibility, words.data(), words.count(), 4);
            g.constants.numEdgeVisElements = uint32_t(words.count());
        } else {
            const std::vector<uint32_t> packed = packEdgeVisibility(words, kept);
            upload(kBufferEdgeVisibility, packed.data(), int64_t(packed.size()), 4);
            g.constants.numEdgeVisElements = uint32_t(packed.size());
        }
    }

    g.buffers[kBufferNeighborData].clear(4);
    if (links) {
        g.constants.subdivFloatsPerVertex = G0 != 0 ? 6 : 4;
        g.buffers[kBufferSubdividedVertices].clear(4);
        g.buffers[kBufferSubdividedTriangles].clear(4);
        upload(kBufferNeighborData, links->words().data(), int64_t(links->words().size()), 4);
    }

    finiteBounds(*positions, nonFinite, g.constants);

    g.constants.subdivLevel = L;
    g.constants.numFloatsPerVertex = uint32_t(X);
    g.constants.hasNormals = hasNormals ? 1 : 0;
    g.constants.hasDefaultUVs = uint32_t(G0);
    g.constants.numDefaultUVDims = uint32_t(H0);
    g.constants.blasID = blasId;
    g.constants.blasGeomID = geometryIndex;
    g.constants.faceMtlID = mtl.faceMtlID;
    // The triangles actually in the triangle buffer (the input faces when none was dropped).
    g.constants.numTris = uint32_t(T);
    ok &= g.uploadConstants(devices);
    return ok;
}

}  // namespace nebx
