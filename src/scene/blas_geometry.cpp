#include "src/scene/blas_geometry.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/lookup3.h"
#include "sdkutils/log/log.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/connected_components.h"
#include "src/scene/geom_desc.h"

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
        MemoryUsage u = getResourceAllocationInfo(device, b.devices[0].upload.getD3D12Resource());
        sum.dedicated += u.dedicated;
        sum.dedicatedAlloced += u.dedicatedAlloced;
        sum.shared += u.shared;
        sum.sharedAlloced += u.sharedAlloced;
    }
    return sum;
}

bool BLASGeometry::build(BLASGeometry& g, const TsUtils::Table<Device*>& devices, uint32_t blasId,
                         uint32_t geometryIndex, const GeomDesc& in, float& area, bool notFirst) {
    // ---- 1. The record.
    g.name = in.name;
    const int32_t F = in.faceCount;
    uint32_t L = notFirst ? 0 : in.subdivLevel;
    g.constants = HLSLConstGeometryData{};
    g.transform = Transform::identity();
    const char* meshName = nameOf(g.name);

    // ---- 2. The first channel of each kind.
    const GeometryChannel* positions = in.firstChannel(kChannelPositions);
    const GeometryChannel* normals = in.firstChannel(kChannelNormals);
    const FaceChannel* materialIds = nullptr;
    const FaceChannel* edgeVisibility = nullptr;
    for (const FaceChannel& c : in.intArrays) {
        if (c.kind == kFaceMaterialIds && !materialIds) materialIds = &c;
        if (c.kind == kFaceEdgeVisibility && !edgeVisibility) edgeVisibility = &c;
    }
    const FaceDataChannel* elementData = nullptr;
    for (const FaceDataChannel& c : in.vectorArrays)
        if (c.kind == kFaceElementData && !elementData) elementData = &c;

    // ---- 3. Material ids: one or two per face; other lengths are ignored.
    const int32_t* ids = nullptr;
    bool twoIds = false;
    if (materialIds) {
        int64_t n = materialIds->values.count();
        if (n == F) {
            ids = materialIds->values.data();
        } else if (n == 2 * int64_t(F)) {
            ids = materialIds->values.data();
            twoIds = true;
        }
    }
    int32_t faceMtlID = 0;
    if (ids) {
        bool haveCandidate = false, differ = false;
        int32_t candidate = 0;
        const int64_t n = twoIds ? 2 * int64_t(F) : F;
        for (int64_t i = 0; i < n && !differ; ++i) {
            if (ids[i] < 0) continue;
            if (!haveCandidate) {
                candidate = ids[i];
                haveCandidate = true;
            } else if (ids[i] != candidate) {
                differ = true;
            }
        }
        faceMtlID = differ ? (twoIds ? -2 : -1) : (haveCandidate ? candidate : 0);
    }

    // ---- 4. Normals.
    const bool hasNormals = normals && normals->isValid(F);
    if (normals && !hasNormals)
        logWarning("Warning: Invalid normals provided for mesh '%s', they will be ignored !", meshName);

    // ---- 5. UVW channels, in channel order.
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

    // ---- 6. The default channel: the first primary one, else the first one.
    int32_t defaultIndex = -1;
    for (size_t i = 0; i < valid.size() && defaultIndex < 0; ++i)
        if (valid[i].channel->primary) defaultIndex = int32_t(i);
    if (defaultIndex < 0 && !valid.empty()) defaultIndex = 0;
    const UVChannel* defaultUV = defaultIndex >= 0 ? &valid[size_t(defaultIndex)] : nullptr;
    const int32_t G0 = defaultUV ? defaultUV->G : 0;
    const int32_t H0 = defaultUV ? defaultUV->H : 0;

    // ---- 7. Every other valid channel becomes a UV set, up to eight.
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
        HLSLConstUVSetData& d = g.constants.uvSets[sets.size()];
        d = {c.channelIndex, c.nameIndex, valid[i].G * valid[i].H, 0};
        sets.push_back(&valid[i]);
    }
    g.constants.numUVSets = uint32_t(sets.size());

    // ---- 8. Vertex layout and the subdivision cut-off.
    const int32_t X = 3 + (hasNormals ? 3 : 0) + G0 * H0;
    g.vertexStride = 4 * X;
    if (L > 0 && (L >= 16 || (int64_t(F) << (2 * L)) > int64_t(0x7FFFFFFF))) {
        L = 0;
        logWarning("Warning: Skipping subdivision for object '%s' which is too large.", meshName);
    }

    // A position that is not a finite point places no triangle (the structure build would
    // drop it without a word): the faces that use one are left out, and the mesh says so.
    const int32_t P = positions->elements.count();
    std::vector<uint8_t> nonFinite;  // per position, only when there is one
    int32_t firstNonFinite = -1;
    for (int32_t e = 0; e < P; ++e) {
        const TsUtils::Vector& p = positions->elements[e];
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) continue;
        if (nonFinite.empty()) {
            nonFinite.assign(size_t(P), 0);
            firstNonFinite = e;
        }
        nonFinite[size_t(e)] = 1;
    }
    const int32_t* corners = positions->faceIndices.data();
    auto placeable = [&](int32_t f) {
        return nonFinite.empty() ||
               !(nonFinite[size_t(corners[3 * f])] || nonFinite[size_t(corners[3 * f + 1])] ||
                 nonFinite[size_t(corners[3 * f + 2])]);
    };

    // Faces whose material id is -1 are no part of this geometry. Everything per face
    // below follows the kept faces, numbered as the triangle list numbers them.
    g.keptFaces.clear();
    std::vector<int32_t> kept;
    kept.reserve(size_t(F));
    int32_t unplaceable = 0;
    for (int32_t f = 0; f < F; ++f) {
        if (ids && (ids[f] == -1 || (twoIds && ids[F + f] == -1))) continue;
        if (!placeable(f)) {
            ++unplaceable;
            continue;
        }
        kept.push_back(f);
    }
    if (firstNonFinite >= 0) {
        const TsUtils::Vector& p = positions->elements[firstNonFinite];
        logWarning(
            "Warning: Vertex %d of mesh '%s' is not a finite point (%g, %g, %g); %d faces that use such "
            "vertices are left out !",
            firstNonFinite, meshName, double(p.x), double(p.y), double(p.z), unplaceable);
    }
    const int32_t T = int32_t(kept.size());
    const bool dropped = T != F;
    if (dropped) {
        g.keptFaces.setCount(T);
        for (int32_t n = 0; n < T; ++n) g.keptFaces[n] = kept[size_t(n)];
    }

    std::vector<uint32_t> neighbors;
    std::vector<int32_t> firstUV;
    TsUtils::HashMap<TsUtils::FixedKey<uint64_t>, uint32_t> edges(10, 0.8f, 0.25f);
    if (L > 0) {
        neighbors.assign(size_t(3) * T, 0xFFFFFFFFu);
        if (defaultUV) firstUV.assign(size_t(positions->elements.count()), -1);
    }

    // ---- 9. Welding: one vertex per distinct tuple of attribute indices.
    struct Entry {
        const GeometryChannel* channel;
        int32_t base;  // added to the corner number (3F for a second index set)
        int32_t components;
    };
    std::vector<Entry> entries;
    entries.push_back({positions, 0, 3});
    if (hasNormals) entries.push_back({normals, 0, 3});
    if (defaultUV) {
        entries.push_back({defaultUV->channel, 0, H0});
        if (G0 == 2) entries.push_back({defaultUV->channel, 3 * F, H0});
    }
    const size_t interleavedEntries = entries.size();
    std::vector<size_t> setFirstEntry;
    for (const UVChannel* s : sets) {
        setFirstEntry.push_back(entries.size());
        entries.push_back({s->channel, 0, s->H});
        if (s->G == 2) entries.push_back({s->channel, 3 * F, s->H});
    }
    // The tuple holds the UV-set indices too, so corners that differ only there keep
    // their own vertices.
    const int32_t E = int32_t(entries.size());

    std::vector<float> vertices;
    vertices.reserve(size_t(X) * (size_t(T) * 3 / 2 + 16));
    std::vector<std::vector<float>> setFloats(sets.size());
    std::vector<int32_t> triangles;
    triangles.reserve(size_t(3) * T);
    std::vector<int32_t> trianglePositions;  // position index of each kept corner
    trianglePositions.reserve(size_t(3) * T);
    std::vector<PositionRecord> records(size_t(positions->elements.count()));
    std::unordered_map<std::string_view, int32_t, TupleHash> tupleMap;
    IntPool pool;
    int32_t V = 0;

    auto newVertex = [&](const int32_t* tuple) {
        for (size_t e = 0; e < interleavedEntries; ++e) {
            const TsUtils::Vector& v = entries[e].channel->elements[tuple[e]];
            const float xyz[3] = {v.x, v.y, v.z};
            vertices.insert(vertices.end(), xyz, xyz + entries[e].components);
        }
        for (size_t s = 0; s < sets.size(); ++s)
            for (int32_t k = 0; k < sets[s]->G; ++k) {
                size_t e = setFirstEntry[s] + size_t(k);
                const TsUtils::Vector& v = entries[e].channel->elements[tuple[e]];
                const float xyz[3] = {v.x, v.y, v.z};
                setFloats[s].insert(setFloats[s].end(), xyz, xyz + entries[e].components);
            }
        return V++;
    };

    std::vector<int32_t> firstIds, secondIds;
    const int32_t* pidx = positions->faceIndices.data();
    for (int32_t n = 0; n < T; ++n) {
        const int32_t f = kept[size_t(n)];
        if (ids && faceMtlID < 0) {
            firstIds.push_back(ids[f]);
            if (twoIds) secondIds.push_back(ids[F + f]);
        }
        if (L > 0) {
            const int32_t p[3] = {pidx[3 * f], pidx[3 * f + 1], pidx[3 * f + 2]};
            if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2]) {
                const int32_t* uidx = defaultUV ? defaultUV->channel->faceIndices.data() + 3 * f : nullptr;
                for (int32_t j = 0; j < 3; ++j) {
                    int32_t a = p[j], b = p[(j + 1) % 3];
                    uint32_t seam = 0;
                    if (uidx) {
                        if (firstUV[size_t(a)] < 0)
                            firstUV[size_t(a)] = uidx[j];
                        else if (firstUV[size_t(a)] != uidx[j])
                            seam = kNeighborSeam;
                    }
                    uint64_t lo = uint32_t(a < b ? a : b), hi = uint32_t(a < b ? b : a);
                    uint64_t key = lo | hi << 32;
                    uint32_t v = seam | uint32_t(j) << 30 | uint32_t(n);
                    uint32_t slot = edges.find(key);
                    if (slot != edges.capacity()) {
                        uint32_t w = edges.valueAt(slot);
                        neighbors[size_t(3) * n + size_t(j)] = seam | w;
                        neighbors[size_t(3) * (w & kNeighborFaceMask) + (w >> 30)] = v;
                        edges.eraseAt(slot);
                    } else {
                        edges.insert(key, v);
                    }
                }
            }
        }
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t k = 3 * f + c;
            int32_t tuple[4 + 2 * kMaxUVSets];
            for (int32_t e = 0; e < E; ++e)
                tuple[e] = entries[size_t(e)].channel->faceIndices[entries[size_t(e)].base + k];
            PositionRecord& rec = records[size_t(tuple[0])];
            int32_t vertex;
            if (rec.vertex < 0) {
                vertex = newVertex(tuple);
                rec.tuple = pool.store(tuple, E);
                rec.vertex = vertex;
            } else if (std::memcmp(rec.tuple, tuple, size_t(E) * 4) == 0) {
                vertex = rec.vertex;
            } else {
                std::string_view key(reinterpret_cast<const char*>(tuple), size_t(E) * 4);
                auto it = tupleMap.find(key);
                if (it != tupleMap.end()) {
                    vertex = it->second;
                } else {
                    vertex = newVertex(tuple);
                    const int32_t* stored = pool.store(tuple, E);
                    tupleMap.emplace(std::string_view(reinterpret_cast<const char*>(stored), size_t(E) * 4),
                                     vertex);
                }
            }
            triangles.push_back(vertex);
            trianglePositions.push_back(tuple[0]);
        }
    }

    // ---- 10, 11. Counts and surface area.
    g.vertexCount = V;
    g.triangleCount = T;
    {
        double sum = 0;
        for (int32_t t = 0; t < T; ++t) {
            const float* A = &vertices[size_t(triangles[3 * size_t(t)]) * X];
            const float* B = &vertices[size_t(triangles[3 * size_t(t) + 1]) * X];
            const float* C = &vertices[size_t(triangles[3 * size_t(t) + 2]) * X];
            float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            float w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
            float cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2],
                  cz = u[0] * w[1] - u[1] * w[0];
            sum += 0.5 * std::sqrt(double(cx) * cx + double(cy) * cy + double(cz) * cz);
        }
        area += float(sum);
    }

    // ---- 12. Vertices, triangles, UV sets, material ids, tangents.
    bool ok = true;
    auto upload = [&](int32_t kind, const void* data, int64_t count, int32_t stride) {
        if (count <= 0) {
            g.buffers[kind].clear(stride);
            return;
        }
        ok &= g.buffers[kind].upload(devices, data, int32_t(count), stride, g.name, kSuffixes[kind]);
    };
    upload(kBufferVertices, vertices.data(), int64_t(vertices.size()), 4);
    upload(kBufferTriangles, triangles.data(), int64_t(triangles.size()), 4);
    for (size_t s = 0; s < size_t(kMaxUVSets); ++s) {
        if (s < sets.size())
            upload(kBufferUVSet0 + int32_t(s), setFloats[s].data(), int64_t(setFloats[s].size()), 4);
        else
            g.buffers[kBufferUVSet0 + s].clear(4);
    }
    if (faceMtlID < 0) {
        firstIds.insert(firstIds.end(), secondIds.begin(), secondIds.end());
        upload(kBufferFaceMtlIds, firstIds.data(), int64_t(firstIds.size()), 4);
    } else {
        g.buffers[kBufferFaceMtlIds].clear(4);
    }
    g.buffers[kBufferTangents].clear(12);

    // ---- 13. Connected components of the kept triangles.
    g.buffers[kBufferConnectedComponents].clear(4);
    TsUtils::SharedArray<int32_t> components =
        computeConnectedComponents(positions->elements.count(), T, trianglePositions.data());
    if (components.count() > 0) upload(kBufferConnectedComponents, components.data(), components.count(), 4);

    // ---- 14. Element data of the kept faces; a channel shorter than the faces is ignored.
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

    // ---- 15. Edge visibility: three bits per face, ten faces per word.
    g.buffers[kBufferEdgeVisibility].clear(4);
    if (edgeVisibility && edgeVisibility->values.count() > 0) {
        const TsUtils::SharedArray<int32_t>& words = edgeVisibility->values;
        if (!dropped) {
            upload(kBufferEdgeVisibility, words.data(), words.count(), 4);
            g.constants.numEdgeVisElements = uint32_t(words.count());
        } else {
            std::vector<uint32_t> packed(size_t(T + 9) / 10, 0);
            for (int32_t n = 0; n < T; ++n) {
                int32_t f = kept[size_t(n)];
                uint32_t bits =
                    f / 10 < words.count() ? (uint32_t(words[f / 10]) >> (3 * (f % 10))) & 7u : 0u;
                packed[size_t(n) / 10] |= bits << (3 * (n % 10));
            }
            upload(kBufferEdgeVisibility, packed.data(), int64_t(packed.size()), 4);
            g.constants.numEdgeVisElements = uint32_t(packed.size());
        }
    }

    // ---- 16. Neighbour data.
    g.buffers[kBufferNeighborData].clear(4);
    if (L > 0) {
        g.constants.subdivFloatsPerVertex = G0 != 0 ? 6 : 4;
        g.buffers[kBufferSubdividedVertices].clear(4);
        g.buffers[kBufferSubdividedTriangles].clear(4);
        upload(kBufferNeighborData, neighbors.data(), int64_t(neighbors.size()), 4);
    }

    // ---- 17. Bounds over every finite position, used or not.
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (int32_t e = 0; e < P; ++e) {
        if (!nonFinite.empty() && nonFinite[size_t(e)]) continue;
        const TsUtils::Vector& p = positions->elements[e];
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = xyz[k] < lo[k] ? xyz[k] : lo[k];
            hi[k] = xyz[k] > hi[k] ? xyz[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        g.constants.bboxMin[k] = lo[k];
        g.constants.bboxMax[k] = hi[k];
    }
    g.constants.bboxMin[3] = g.constants.bboxMax[3] = 1.0f;

    // ---- 18. The constant block.
    g.constants.subdivLevel = L;
    g.constants.numFloatsPerVertex = uint32_t(X);
    g.constants.hasNormals = hasNormals ? 1 : 0;
    g.constants.hasDefaultUVs = uint32_t(G0);
    g.constants.numDefaultUVDims = uint32_t(H0);
    g.constants.blasID = blasId;
    g.constants.blasGeomID = geometryIndex;
    g.constants.faceMtlID = faceMtlID;
    // The triangles actually in the triangle buffer (the input faces when none was dropped).
    g.constants.numTris = uint32_t(T);
    ok &= g.uploadConstants(devices);
    return ok;
}

}  // namespace nebx
