// What the hit kernels of the path tracer read of a hit: the global views of the dispatch,
// the geometry of the hit's record and the material chain down to a BRDF slot. Inline, as
// every closest-hit and any-hit call goes through them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Data/per_dispatch.h"
#include "Data/records/brdf.h"
#include "Data/records/geometry.h"
#include "Data/records/instance.h"
#include "Data/records/material.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace nebx::kernels {

inline constexpr int kMaterialChainLimit = 16;

// The value of a multi-material's id table for key, or fallback.
inline int32_t idTableLookup(const softgpu::StructuredBuffer<int32_t>& words, int32_t offset, int32_t key,
                             int32_t fallback) {
    if (offset < 0) return fallback;
    const int32_t head = words[uint32_t(offset)];
    if (head > 0) {
        const int32_t smallest = words[uint32_t(offset + 1)];
        const int32_t i = key - smallest;
        return i >= 0 && i < head ? words[uint32_t(offset + 2 + i)] : fallback;
    }
    if (head < 0) {
        const int32_t n = -head;
        for (int32_t i = 0; i < n; ++i)
            if (words[uint32_t(offset + 1 + i)] == key) return words[uint32_t(offset + 1 + n + i)];
    }
    return fallback;
}

// Walks the material records from a material index to a BRDF slot (-1 for none). With
// uvwSelect, the innermost UVW-select record on the way is left there (-1 for none): the
// textures below it take their selected UVW generators from its tables. With twoSided, the
// first two-sided record on the way is left there (-1 for none); crossSides takes its other
// side's material, as the surface seen from behind, below it too.
inline int32_t resolveMaterialBRDF(int32_t index, bool frontFace, int32_t faceId,
                                   const softgpu::StructuredBuffer<HLSLMaterialData>& materials,
                                   const softgpu::StructuredBuffer<int32_t>& words,
                                   int32_t* uvwSelect = nullptr, int32_t* twoSided = nullptr,
                                   bool crossSides = false) {
    if (uvwSelect) *uvwSelect = -1;
    if (twoSided) *twoSided = -1;
    bool firstTwoSided = true;
    for (int step = 0; step < kMaterialChainLimit; ++step) {
        if (index == kNoMaterialIndex) return -1;
        if (index < 0) return ~index;
        const HLSLMaterialData* m = materials.pointer(uint32_t(index));
        if (!m) return -1;
        switch (m->flags & kMaterialKindMask) {
            case kMaterialTwoSided:
                if (firstTwoSided) {
                    if (twoSided) *twoSided = index;
                    if (crossSides) frontFace = !frontFace;
                    firstTwoSided = false;
                }
                index = frontFace ? m->words[0] : m->words[1];
                break;
            case kMaterialMulti: {
                int32_t id = faceId;
                if ((m->flags & kMaterialMultiWrapsIds) && m->largestId >= 0) {
                    const int64_t span = int64_t(m->largestId) + 1;
                    id = int32_t(((int64_t(id) % span) + span) % span);
                }
                index = idTableLookup(words, m->tableOffset, id, m->baseMaterial);
                break;
            }
            case kMaterialUVWSelect:
                if (uvwSelect) *uvwSelect = index;
                index = m->baseMaterial;
                break;
            default:
                index = m->baseMaterial;
                break;
        }
    }
    return -1;
}

// resolveMaterialBRDF from an instance's material word.
inline int32_t resolveBRDF(uint32_t word, bool frontFace, int32_t faceId,
                           const softgpu::StructuredBuffer<HLSLMaterialData>& materials,
                           const softgpu::StructuredBuffer<int32_t>& words, int32_t* uvwSelect = nullptr,
                           int32_t* twoSided = nullptr, bool crossSides = false) {
    if (word & kShaderLinkNone) {
        if (uvwSelect) *uvwSelect = -1;
        if (twoSided) *twoSided = -1;
        return -1;
    }
    const int32_t index = (word & kShaderLinkBuiltIn) ? ~int32_t(word & kShaderLinkIndexMask)
                                                      : int32_t(word & kShaderLinkIndexMask);
    return resolveMaterialBRDF(index, frontFace, faceId, materials, words, uvwSelect, twoSided, crossSides);
}

// The global views the hit kernels read, fetched once per worker and dispatch.
struct HitViews {
    explicit HitViews(softgpu::RayContext& ctx)
        : instances(ctx.bindings().structured<HLSLInstanceData>(kRegInstances.index)),
          materials(ctx.bindings().structured<HLSLMaterialData>(kRegMaterials.index)),
          words(ctx.bindings().structured<int32_t>(kRegMaterialWords.index)),
          brdfs(ctx.bindings().structured<HLSLBRDFData>(kRegBRDFs.index)) {}
    softgpu::StructuredBuffer<HLSLInstanceData> instances;
    softgpu::StructuredBuffer<HLSLMaterialData> materials;
    softgpu::StructuredBuffer<int32_t> words;
    softgpu::StructuredBuffer<HLSLBRDFData> brdfs;
};

inline const HitViews& hitViews(softgpu::RayContext& ctx) {
    thread_local PerDispatch<HitViews> views;
    return views.get(ctx);
}

// Starts loading the parts of an instance record a hit reads, so that they arrive while
// the geometry's descriptors are looked up: the object-to-world transform, and the normal
// transform with the material word and the object id. Records are packed, so each part
// may straddle two cache lines; the rest of the record is left where it is.
inline void prefetchInstance(const HLSLInstanceData* inst) {
    static_assert(offsetof(HLSLInstanceData, objToWorldOffs) + 12 == 48);
    static_assert(offsetof(HLSLInstanceData, normalObjToWorldTm) == 96);
    static_assert(offsetof(HLSLInstanceData, exData.objectID) + 4 == 148);
    const char* bytes = reinterpret_cast<const char*>(inst);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 47);
    __builtin_prefetch(bytes + 96);
    __builtin_prefetch(bytes + 147);
}

// What a hit reads of its geometry: the buffers of the record's descriptor table and the
// geometry's constants, with their sizes for the bounds checks.
struct alignas(64) GeometryViews {
    const uint8_t* record = nullptr;  // the local arguments gathered from
    uint64_t serial = 0;              // the dispatch gathered in
    const float* vertices = nullptr;
    const int32_t* tris = nullptr;
    const int32_t* faceIds = nullptr;
    uint32_t vertexFloats = 0, triInts = 0, faceCount = 0;
    int32_t faceMtlID = 0;
    uint16_t stride = 0;  // floats per vertex
    bool hasNormals = false, hasUVs = false, usable = false;
    uint8_t subdivLevel = 0;  // of the structure's triangles over the geometry's
};

static_assert(sizeof(GeometryViews) == 64, "one cache line an entry");

inline void gatherGeometryViews(const softgpu::Descriptor* table, GeometryViews& g) {
    g.usable = false;
    if (!table) return;
    const auto* constants = reinterpret_cast<const HLSLConstGeometryData*>(table[kGeomConstData].address);
    const softgpu::Descriptor& vd = table[kGeomInterleavedVertices];
    const softgpu::Descriptor& td = table[kGeomInterleavedTris];
    const softgpu::Descriptor& fd = table[kGeomFaceMtlIDs];
    if (!constants || !vd.address || !td.address) return;
    const uint32_t stride = constants->numFloatsPerVertex;
    if (stride < 3 || stride > 0xFFFF) return;
    g.vertices = reinterpret_cast<const float*>(vd.address);
    g.tris = reinterpret_cast<const int32_t*>(td.address);
    g.faceIds = reinterpret_cast<const int32_t*>(fd.address);
    g.vertexFloats = vd.elementCount;
    g.triInts = td.elementCount;
    g.faceCount = fd.address ? fd.elementCount : 0;
    g.faceMtlID = constants->faceMtlID;
    g.stride = uint16_t(stride);
    g.hasNormals = constants->hasNormals != 0 && stride >= 6;
    g.hasUVs = constants->hasDefaultUVs != 0;
    g.subdivLevel = constants->subdivLevel < 16 ? uint8_t(constants->subdivLevel) : 0;
    g.usable = true;
}

// Each worker's entries, one per hit-group record of the dispatch it works on (see
// geometryViews). Plain values only, so that the thread_local is initialised as the thread
// starts: with a vector in it, every hit's access called its initialiser first. The
// entries themselves live in the worker's storage that geometryViewsOfNewRecord sizes.
struct GeometryViewsCache {
    uint64_t serial = 0, start = 0, size = 0;  // the dispatch's hit-group table
    GeometryViews* entries = nullptr;
    uint64_t mask = 0;  // the entries' count (a power of two) less one

    // Placed by the hit's instance and geometry rather than by the record, so that the entry
    // is read while the record is still on its way; the record confirms it. Null when the
    // record is not in the dispatch's table (or the dispatch is not known).
    GeometryViews* entry(const softgpu::RayDispatch& d, const uint8_t* record,
                         const softgpu::TraceRayHit& hit) const {
        const uint64_t at = reinterpret_cast<uintptr_t>(record) - softgpu::kShaderIdentifierSize - start;
        if (d.serial == 0 || d.serial != serial || at >= size) return nullptr;
        const uint64_t index = uint64_t(hit.instanceIndex) + uint64_t(hit.geometryIndex) * 40503u;
        return &entries[size_t(index & mask)];
    }
};
inline thread_local GeometryViewsCache t_geometryViews;

// geometryViews for a record the worker has no entry of yet in this dispatch: sets the
// entries up for a new dispatch and gathers the record's. Out of line, as it runs about
// once per record and dispatch.
[[gnu::noinline]] inline const GeometryViews* geometryViewsOfNewRecord(softgpu::RayContext& ctx,
                                                                       const softgpu::TraceRayHit& hit) {
    constexpr uint64_t kMostEntries = 1 << 16;
    GeometryViewsCache& cache = t_geometryViews;
    thread_local std::vector<GeometryViews> storage;
    thread_local GeometryViews uncached;
    const uint8_t* record = ctx.localRootArguments();
    const softgpu::RayDispatch& d = ctx.dispatch();
    if (cache.serial != d.serial) {
        const softgpu::GpuVirtualAddressRangeAndStride& t = d.hitGroups;
        cache.serial = d.serial;
        cache.start = t.startAddress;
        cache.size = t.strideInBytes ? t.sizeInBytes : 0;
        uint64_t entries = 1;
        while (entries < kMostEntries && entries * t.strideInBytes <= t.sizeInBytes) entries *= 2;
        if (cache.size && storage.size() < entries) storage.resize(size_t(entries));
        cache.entries = storage.data();
        cache.mask = storage.empty() ? 0 : storage.size() - 1;
    }
    GeometryViews* g = cache.entry(d, record, hit);
    if (g) {
        if (g->record == record && g->serial == d.serial) return g->usable ? g : nullptr;
    } else {
        g = &uncached;
    }
    gatherGeometryViews(ctx.localDescriptorTable(0), *g);
    g->record = record;
    g->serial = d.serial;
    return g->usable ? g : nullptr;
}

// The hit's geometry views, or null when its record has no usable geometry. Records,
// descriptor heaps and constants stay as they are while a dispatch runs, so each worker
// keeps what it gathered for the rest of the dispatch: a hit then reads one line of its own
// where the table and the constants behind it cost two dependent reads from far memory.
// Inline up to the entry's check, which every hit of a known record passes.
inline const GeometryViews* geometryViews(softgpu::RayContext& ctx, const softgpu::TraceRayHit& hit) {
    const uint8_t* record = ctx.localRootArguments();
    if (!record) return nullptr;
    const softgpu::RayDispatch& d = ctx.dispatch();
    if (const GeometryViews* g = t_geometryViews.entry(d, record, hit))
        if (g->record == record && g->serial == d.serial) [[likely]]
            return g->usable ? g : nullptr;
    return geometryViewsOfNewRecord(ctx, hit);
}

// Starts loading the worker's entry that geometryViews reads for the hit, without reading it,
// so that a hit's prefetch can read it a trace later. Always inline: a function whose only
// effect is a prefetch counts as pure to the compiler, which then drops calls to it that it
// did not inline.
[[gnu::always_inline]] inline void prefetchGeometryViews(softgpu::RayContext& ctx,
                                                         const softgpu::TraceRayHit& hit) {
    if (const uint8_t* record = ctx.localRootArguments())
        if (const GeometryViews* g = t_geometryViews.entry(ctx.dispatch(), record, hit))
            __builtin_prefetch(g);
}

// A hit's triangle of the geometry and its barycentrics b there. The structure of a geometry
// subdivided at level L holds 4^L pieces a triangle, in the order the subdivision kernel
// writes them (Data/subdivision_cs.cpp): row a of the triangle's grid of N = 2^L holds the
// upright pieces (a, j) and between them the inverted ones. The subdivision is flat, so the
// piece's point is that point of its triangle.
// Rows 0 to a - 1 hold a (2N - a) pieces, so piece k lies in the row a with
// (N - a)^2 >= N^2 - k > (N - a - 1)^2.
inline uint32_t baseTriangle(const GeometryViews& g, uint32_t primitive, float b[2]) {
    if (g.subdivLevel == 0) return primitive;
    const uint32_t L = g.subdivLevel, N = 1u << L;
    const uint32_t triangle = primitive >> (2 * L);
    uint32_t k = primitive & (N * N - 1);
    // N^2 - k - 1 < 2^30: the double's root is within far less than the gap to the next
    // integer's, so its floor is the exact integer root.
    const uint32_t r = uint32_t(std::sqrt(double(N * N - k - 1))) + 1, a = N - r;
    k -= a * (2 * N - a);
    const float u = b[0], v = b[1], n = float(N);
    const float j = float(k / 2);
    if (k % 2 == 0) {
        b[0] = (float(a) + u) / n;  // corners (a, j), (a + 1, j), (a, j + 1)
        b[1] = (j + v) / n;
    } else {
        b[0] = (float(a) + 1.0f - v) / n;  // corners (a + 1, j), (a + 1, j + 1), (a, j + 1)
        b[1] = (j + u + v) / n;
    }
    return triangle;
}

// The hit's triangle of the geometry alone, as the prefetch needs it.
inline uint32_t baseTriangleIndex(const GeometryViews& g, uint32_t primitive) {
    return primitive >> (2 * uint32_t(g.subdivLevel));
}

// The vertex rows of a hit's triangle; false when its indices leave the buffers.
inline bool triangleVertices(const GeometryViews& g, uint32_t primitive, const float* v[3]) {
    if (uint64_t(primitive) * 3 + 2 >= g.triInts) return false;
    const int32_t* i = g.tris + size_t(primitive) * 3;
    // A row's end grows with its index, so the largest index alone is checked against the
    // vertices: one test per hit instead of three.
    if ((i[0] | i[1] | i[2]) < 0) return false;
    const int32_t i01 = i[0] > i[1] ? i[0] : i[1];
    const uint64_t last = uint64_t(i01 > i[2] ? i01 : i[2]);
    if ((last + 1) * g.stride > g.vertexFloats) return false;
    for (int j = 0; j < 3; ++j) v[j] = g.vertices + size_t(i[j]) * g.stride;
    return true;
}

// The UVWs at a hit of the mapping channels of a channel list (count entries, values[i] a
// channel number, or a name id where bit i of namedBits is set), from the geometry's UV
// sets: entry i goes to uvw[i] and sets bit i of the returned mask when a UV set of the
// geometry is that channel. b are the hit's barycentrics of corners 1 and 2.
inline uint32_t channelUVWs(const softgpu::Descriptor* table, const GeometryViews& g, uint32_t primitive,
                            const float b[2], int32_t channelCount, uint32_t namedBits, const int32_t* values,
                            float uvw[8][3]) {
    const int32_t count = channelCount < 8 ? channelCount : 8;
    if (!table || count <= 0 || uint64_t(primitive) * 3 + 2 >= g.triInts) return 0;
    const auto* constants = reinterpret_cast<const HLSLConstGeometryData*>(table[kGeomConstData].address);
    if (!constants) return 0;
    const uint32_t sets = constants->numUVSets < kGeomUVSetCount ? constants->numUVSets : kGeomUVSetCount;
    const float w[3] = {1.0f - b[0] - b[1], b[0], b[1]};
    uint32_t mask = 0;
    for (int32_t i = 0; i < count; ++i) {
        const bool named = (namedBits >> i) & 1;
        for (uint32_t j = 0; j < sets; ++j) {
            const HLSLConstUVSetData& set = constants->uvSets[j];
            if ((named ? set.globalUVSetNameIdx : set.globalUVSetIdx) != values[i]) continue;
            const softgpu::Descriptor& d = table[kGeomUVSets + j];
            // G x H floats a vertex: the first H are the set's coordinates (G is 1 or 2, H 2 or 3).
            const int32_t floats = set.numFloatsPerVertex;
            const int32_t h = floats <= 3 ? floats : floats / 2;
            if (!d.address || floats < 2 || floats > 6) break;
            const float* data = reinterpret_cast<const float*>(d.address);
            float out[3] = {0, 0, 0};
            bool inside = true;
            for (int c = 0; c < 3 && inside; ++c) {
                const int32_t v = g.tris[size_t(primitive) * 3 + c];
                inside = v >= 0 && (uint64_t(v) + 1) * uint64_t(floats) <= d.elementCount;
                for (int32_t k = 0; k < h && inside; ++k)
                    out[k] += w[c] * data[size_t(v) * size_t(floats) + k];
            }
            if (!inside) break;
            uvw[i][0] = out[0], uvw[i][1] = out[1], uvw[i][2] = out[2];
            mask |= 1u << i;
            break;
        }
    }
    return mask;
}

// The face's material id: the geometry's own, else the first id of the face (a face may
// carry two).
inline int32_t faceMaterialId(const GeometryViews& g, uint32_t primitive) {
    if (g.faceMtlID >= 0) return g.faceMtlID;
    return primitive < g.faceCount ? g.faceIds[primitive] : 0;
}

}  // namespace nebx::kernels
