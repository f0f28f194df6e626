#include "Data/path_tracing_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_camera.h"
#include "Data/path_tracing_math.h"
#include "Data/shading_node_kernels.h"
#include "Data/texture_sampling.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"
#include "src/renderer/frame_params.h"

namespace nebx::kernels {

namespace {

using softgpu::RayContext;

// ---- Registers of the scene heap the kernels read (space 0)
constexpr uint32_t kRegOutput = 2;           // u2 s_output: beauty, half RGBA
constexpr uint32_t kRegAccumulation = 3;     // u3 s_aaSum: float RGBA sums
constexpr uint32_t kRegNormalDepth = 26;     // u26 s_RE_normDepth: half normal xyz, depth
constexpr uint32_t kRegAlbedo = 28;          // u28 s_RE_albedo: half RGBA
constexpr uint32_t kRegSurfaceId = 112;      // u112 s_RE_svgfID: instance id + 1, 0 background
constexpr uint32_t kRegMaterialVars = 114;   // u114 s_RE_mtlVars: object id, material id
constexpr uint32_t kRegObjectMask = 88;      // u88 s_RE_objMask: half RGBA colour of the object id
constexpr uint32_t kRegMaterialMask = 89;    // u89 s_RE_mtlMask: half RGBA colour of the material id
constexpr uint32_t kRegTlas = 0;             // t0 s_tlas
constexpr uint32_t kRegOptions = 5;          // b5 s_options
constexpr uint32_t kRegPerFrame = 6;         // b6 s_pfd
constexpr uint32_t kRegControl = 7;          // b7 s_control
constexpr uint32_t kRegTriangleLights = 43;  // t43 s_triLights
constexpr uint32_t kRegInstances = 18;       // t18 s_instances
constexpr uint32_t kRegMaterials = 21;       // t21 s_mtls
constexpr uint32_t kRegMaterialWords = 22;   // t22 s_mtlsExtraData
constexpr uint32_t kRegBRDFs = 23;           // t23 s_brdfs

// The instance material word (see the top-level structure's instances).
constexpr uint32_t kWordIndexMask = 0xFFFFFFu;
constexpr uint32_t kWordNone = 1u << 24;
constexpr uint32_t kWordBuiltIn = 1u << 25;
constexpr int32_t kNoMaterialIndex = 0x7FFFFFFF;
constexpr int kMaterialChainLimit = 16;

struct Half4 {
    uint16_t v[4];
};
struct Float4 {
    float v[4];
};
struct IdPair {
    uint32_t a, b;
};

Half4 toHalf4(float x, float y, float z, float w) {
    return {{softgpu::floatToHalfBits(x), softgpu::floatToHalfBits(y), softgpu::floatToHalfBits(z),
             softgpu::floatToHalfBits(w)}};
}
Float4 fromHalf4(const Half4& h) {
    return {{softgpu::halfBitsToFloat(h.v[0]), softgpu::halfBitsToFloat(h.v[1]),
             softgpu::halfBitsToFloat(h.v[2]), softgpu::halfBitsToFloat(h.v[3])}};
}

// A stable colour for an id, for the mask outputs.
Vec3 idColour(uint32_t id) {
    const uint32_t h = pcgHash(id * 2654435761u + 1u);
    return {float(h & 0xFF) / 255.0f, float((h >> 8) & 0xFF) / 255.0f, float((h >> 16) & 0xFF) / 255.0f};
}

// ---- Materials

// The value of a multi-material's id table for key, or fallback.
int32_t idTableLookup(const softgpu::StructuredBuffer<int32_t>& words, int32_t offset, int32_t key,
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

// Walks the material records from the instance word to a BRDF slot (-1 for none).
int32_t resolveBRDF(uint32_t word, bool frontFace, int32_t faceId,
                    const softgpu::StructuredBuffer<HLSLMaterialData>& materials,
                    const softgpu::StructuredBuffer<int32_t>& words) {
    if (word & kWordNone) return -1;
    int32_t index = (word & kWordBuiltIn) ? ~int32_t(word & kWordIndexMask) : int32_t(word & kWordIndexMask);
    for (int step = 0; step < kMaterialChainLimit; ++step) {
        if (index == kNoMaterialIndex) return -1;
        if (index < 0) return ~index;
        const HLSLMaterialData* m = materials.pointer(uint32_t(index));
        if (!m) return -1;
        switch (m->flags & kMaterialKindMask) {
            case kMaterialTwoSided:
                index = frontFace ? m->words[0] : m->words[1];
                break;
            case kMaterialMulti:
                index = idTableLookup(words, m->tableOffset, faceId, m->baseMaterial);
                break;
            default:
                index = m->baseMaterial;
                break;
        }
    }
    return -1;
}

// The surface of hits without a usable material: a mid-grey diffuse.
const HLSLBRDFData& defaultBRDF() {
    static const HLSLBRDFData d = [] {
        HLSLBRDFData b;
        std::memset(&b, 0, sizeof b);
        // No textures and no shading graph: a zeroed slot would name texture 0.
        for (MaterialTextureSlot& s : b.slots) s.textureIndex = -1;
        b.inputGraphOffset = -1;
        for (float& v : b.diffuse.value) v = 0.5f;
        b.reflectionIOR.value[0] = 1.6f;
        b.refractionIOR.value[0] = 1.0f;
        b.reflectionGlossiness.value[0] = 1.0f;
        b.coatGlossiness.value[0] = 1.0f;
        return b;
    }();
    return d;
}

// ---- The environment seen by rays that leave the scene

// The environment's radiance along a world direction: its colour, or with a texture its
// spherical (latitude-longitude) image about the world's up axis, turned by the rotation
// (a fraction of a turn) and mirrored when flipped, times the intensity.
struct Environment {
    Vec3 colour;
    int32_t texture = -1;
    float intensity = 1, rotation = 0;
    bool flip = false, zUp = true;
    SceneTextures textures;

    Environment() = default;
    Environment(const softgpu::Bindings& g, const FrameConstants& o, const HLSLCameraData& cam)
        : colour(Vec3(o.envColor) * o.envIntensity),
          intensity(o.envIntensity),
          rotation(o.envTexRotation),
          flip(o.envTexFlipHor != 0),
          zUp(cam.upAxis == 1),
          textures(g) {
        if (o.envMode == 1 && textures.valid(o.envTextureIndex)) texture = o.envTextureIndex;
    }
    bool black() const { return texture < 0 && isBlack(colour); }
    Vec3 operator()(const Vec3& d) const {
        if (texture < 0) return colour;
        const float up = zUp ? d.z : d.y, a = zUp ? d.x : d.z, b = zUp ? d.y : -d.x;
        float u = 0.5f + std::atan2(b, a) * (0.5f * kInvPi) + rotation;
        u -= std::floor(u);
        if (flip) u = 1.0f - u;
        const float v = 0.5f + std::asin(maxf(-1.0f, minf(1.0f, up))) * kInvPi;
        const softgpu::float4 c = textures.sample(texture, u, v);
        return Vec3{c.x, c.y, c.z} * intensity;
    }
};

// ---- Hit and miss kernels of the forward ray

// The global views the hit kernels read. The bindings of a dispatch stay as they are while
// it runs, so each thread fetches them once per dispatch rather than once per hit.
struct HitViews {
    uint64_t serial = 0;
    softgpu::StructuredBuffer<HLSLInstanceData> instances;
    softgpu::StructuredBuffer<HLSLMaterialData> materials;
    softgpu::StructuredBuffer<int32_t> words;
    softgpu::StructuredBuffer<HLSLBRDFData> brdfs;
};

const HitViews& hitViews(RayContext& ctx) {
    thread_local HitViews views;
    const softgpu::RayDispatch& d = ctx.dispatch();
    if (d.serial != 0 && views.serial == d.serial) return views;
    const softgpu::Bindings& g = ctx.bindings();
    views.serial = d.serial;
    views.instances = g.structured<HLSLInstanceData>(kRegInstances);
    views.materials = g.structured<HLSLMaterialData>(kRegMaterials);
    views.words = g.structured<int32_t>(kRegMaterialWords);
    views.brdfs = g.structured<HLSLBRDFData>(kRegBRDFs);
    return views;
}

// Starts loading the parts of an instance record a hit reads, so that they arrive while
// the geometry's descriptors are looked up.
void prefetchInstance(const HLSLInstanceData* inst) {
    const char* bytes = reinterpret_cast<const char*>(inst);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 96);
    __builtin_prefetch(bytes + sizeof(HLSLInstanceData) - 1);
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
};

static_assert(sizeof(GeometryViews) == 64, "one cache line an entry");

void gatherGeometryViews(const softgpu::Descriptor* table, GeometryViews& g) {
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
    g.usable = true;
}

// The hit's geometry views, or null when its record has no usable geometry. Records,
// descriptor heaps and constants stay as they are while a dispatch runs, so each worker
// keeps what it gathered for the rest of the dispatch: a hit then reads one line of its own
// where the table and the constants behind it cost two dependent reads from far memory.
const GeometryViews* geometryViews(RayContext& ctx, const softgpu::TraceRayHit& hit) {
    struct Cache {
        uint64_t serial = 0, start = 0, size = 0;  // the dispatch's hit-group table
        std::vector<GeometryViews> entries;
    };
    constexpr uint64_t kMostEntries = 1 << 16;
    thread_local Cache cache;
    thread_local GeometryViews uncached;
    const uint8_t* record = ctx.localRootArguments();
    if (!record) return nullptr;
    const softgpu::RayDispatch& d = ctx.dispatch();
    if (cache.serial != d.serial) {
        const softgpu::GpuVirtualAddressRangeAndStride& t = d.hitGroups;
        cache.serial = d.serial;
        cache.start = t.startAddress;
        cache.size = t.strideInBytes ? t.sizeInBytes : 0;
        uint64_t entries = 1;
        while (entries < kMostEntries && entries * t.strideInBytes <= t.sizeInBytes) entries *= 2;
        if (cache.size && cache.entries.size() < entries) cache.entries.resize(size_t(entries));
    }
    const uint64_t at = reinterpret_cast<uintptr_t>(record) - softgpu::kShaderIdentifierSize - cache.start;
    GeometryViews* g = &uncached;
    if (d.serial != 0 && at < cache.size) {
        // Placed by the hit's instance and geometry rather than by the record, so that the
        // entry is read while the record is still on its way; the record confirms it.
        const uint64_t index = uint64_t(hit.instanceIndex) + uint64_t(hit.geometryIndex) * 40503u;
        g = &cache.entries[size_t(index & (cache.entries.size() - 1))];
        if (g->record == record && g->serial == d.serial) return g->usable ? g : nullptr;
    }
    gatherGeometryViews(ctx.localDescriptorTable(0), *g);
    g->record = record;
    g->serial = d.serial;
    return g->usable ? g : nullptr;
}

// The vertex rows of a hit's triangle; false when its indices leave the buffers.
bool triangleVertices(const GeometryViews& g, uint32_t primitive, const float* v[3]) {
    if (uint64_t(primitive) * 3 + 2 >= g.triInts) return false;
    for (int j = 0; j < 3; ++j) {
        const int32_t i = g.tris[size_t(primitive) * 3 + j];
        if (i < 0 || (uint64_t(i) + 1) * g.stride > g.vertexFloats) return false;
        v[j] = g.vertices + size_t(i) * g.stride;
    }
    return true;
}

// The face's material id: the geometry's own, else the first id of the face (a face may
// carry two).
int32_t faceMaterialId(const GeometryViews& g, uint32_t primitive) {
    if (g.faceMtlID >= 0) return g.faceMtlID;
    return primitive < g.faceCount ? g.faceIds[primitive] : 0;
}

void missForward(RayContext&, void* payload) { static_cast<ForwardPayload*>(payload)->hit = 0; }

void closestHitForward(RayContext& ctx, void* payload, const void* attributes) {
    auto& p = *static_cast<ForwardPayload*>(payload);
    const softgpu::TraceRayHit* hit = ctx.hit();
    p.hit = 0;
    if (!hit) return;
    const HitViews& views = hitViews(ctx);
    const HLSLInstanceData* inst =
        views.instances.valid() ? views.instances.pointer(hit->instanceId) : nullptr;
    if (inst) prefetchInstance(inst);
    const GeometryViews* geometry = geometryViews(ctx, *hit);
    const float* v[3];
    if (!geometry || !triangleVertices(*geometry, hit->primitiveIndex, v)) return;
    const uint32_t stride = geometry->stride;
    float b[2];
    std::memcpy(b, attributes, sizeof b);
    const float b0 = 1.0f - b[0] - b[1];

    static const HLSLInstanceData identity = [] {
        HLSLInstanceData d{};
        d.objToWorldTm[0] = d.objToWorldTm[4] = d.objToWorldTm[8] = 1;
        d.normalObjToWorldTm[0] = d.normalObjToWorldTm[4] = d.normalObjToWorldTm[8] = 1;
        d.shaderLink = kWordNone;
        return d;
    }();
    if (!inst) inst = &identity;

    const Vec3 p0(v[0]), p1(v[1]), p2(v[2]);
    const Vec3 local = p0 * b0 + p1 * b[0] + p2 * b[1];
    const Vec3 world = transformPoint(inst->objToWorldTm, inst->objToWorldOffs, local);
    const Vec3 e1 = transformVector(inst->objToWorldTm, p1 - p0),
               e2 = transformVector(inst->objToWorldTm, p2 - p0);
    const Vec3 ngw = cross(e1, e2);
    const float area2 = length(ngw);
    const Vec3 ng = area2 > 0 ? ngw / area2
                              : normalize(transformVector(inst->normalObjToWorldTm, cross(p1 - p0, p2 - p0)));
    Vec3 ns = ng;
    uint32_t next = 3;
    if (geometry->hasNormals) {
        const Vec3 n = Vec3(v[0] + 3) * b0 + Vec3(v[1] + 3) * b[0] + Vec3(v[2] + 3) * b[1];
        ns = normalize(transformVector(inst->normalObjToWorldTm, n));
        next = 6;
    }
    p.uv[0] = p.uv[1] = 0;
    if (geometry->hasUVs && stride >= next + 2) {
        p.uv[0] = v[0][next] * b0 + v[1][next] * b[0] + v[2][next] * b[1];
        p.uv[1] = v[0][next + 1] * b0 + v[1][next + 1] * b[0] + v[2][next + 1] * b[1];
    }
    p.hit = 1;
    p.t = hit->t;
    p.frontFace = hit->hitKind == softgpu::kHitKindTriangleFrontFace ? 1 : 0;
    std::memcpy(p.position, &world, 12);
    std::memcpy(p.geometricNormal, &ng, 12);
    std::memcpy(p.shadingNormal, &ns, 12);
    p.triangleArea = 0.5f * area2;
    p.instanceID = hit->instanceId;
    p.objectID = inst->exData.objectID;

    const int32_t faceId = faceMaterialId(*geometry, hit->primitiveIndex);
    const auto& brdfs = views.brdfs;
    int32_t slot = resolveBRDF(inst->shaderLink, p.frontFace, faceId, views.materials, views.words);
    if (slot >= 0 && uint32_t(slot) >= brdfs.size()) slot = -1;
    p.brdfSlot = slot;
    p.materialId = slot >= 0 ? brdfs.pointer(uint32_t(slot))->materialId & 0xFFFFFFu : 0u;
}

// The opacity of a candidate hit from its BRDF's opacity slot at the hit's UV; 1 when the
// hit has no usable material or geometry.
float candidateOpacity(RayContext& ctx, const void* attributes) {
    const softgpu::TraceRayHit* hit = ctx.hit();
    if (!hit || !ctx.localRootArguments()) return 1.0f;
    const HitViews& views = hitViews(ctx);
    const HLSLInstanceData* inst =
        views.instances.valid() ? views.instances.pointer(hit->instanceId) : nullptr;
    if (!inst) return 1.0f;
    const GeometryViews* geometry = geometryViews(ctx, *hit);
    const int32_t faceId = geometry ? faceMaterialId(*geometry, hit->primitiveIndex) : 0;
    const int32_t slot = resolveBRDF(inst->shaderLink, hit->hitKind == softgpu::kHitKindTriangleFrontFace,
                                     faceId, views.materials, views.words);
    const HLSLBRDFData* b = slot >= 0 ? views.brdfs.pointer(uint32_t(slot)) : nullptr;
    if (!b || b->slots[kOpacitySlot].textureIndex == -1) return 1.0f;
    float uv[2] = {0, 0};
    const float* v[3];
    const uint32_t at = geometry && geometry->hasNormals ? 6 : 3;
    if (geometry && geometry->hasUVs && geometry->stride >= at + 2) {
        if (!triangleVertices(*geometry, hit->primitiveIndex, v)) return 1.0f;
        float bc[2];
        std::memcpy(bc, attributes, sizeof bc);
        const float w[3] = {1.0f - bc[0] - bc[1], bc[0], bc[1]};
        for (int j = 0; j < 3; ++j) {
            uv[0] += w[j] * v[j][at];
            uv[1] += w[j] * v[j][at + 1];
        }
    }
    return brdfOpacity(*b, SceneTextures(ctx.bindings()), uv[0], uv[1]);
}

// Partly transparent hits are kept with their opacity's probability, decided by a hash
// of the ray's pixel, the frame, the primitive and the distance, so that a ray decides
// the same way for the same candidate.
bool keepCandidate(RayContext& ctx, float opacity) {
    if (opacity >= 1.0f) return true;
    if (opacity <= 0.0f) return false;
    const softgpu::TraceRayHit* hit = ctx.hit();
    const softgpu::uint3 li = ctx.dispatchRaysIndex();
    const HLSLPerFrameData* pfd = nullptr;
    uint64_t size = 0;
    const uint8_t* data = ctx.bindings().constantData(kRegPerFrame, 0, &size);
    if (data && size >= sizeof(int32_t)) pfd = reinterpret_cast<const HLSLPerFrameData*>(data);
    uint32_t tBits;
    std::memcpy(&tBits, &hit->t, 4);
    const uint32_t h =
        pcgHash(pcgHash(li.x * 73856093u ^ li.y * 19349663u) ^
                pcgHash(hit->primitiveIndex + (pfd ? uint32_t(pfd->frameCounter) : 0u)) ^ tBits);
    return float(h >> 8) * (1.0f / 16777216.0f) < opacity;
}

softgpu::AnyHitResult anyHitForward(RayContext& ctx, void*, const void* attributes) {
    return keepCandidate(ctx, candidateOpacity(ctx, attributes)) ? softgpu::AnyHitResult::Accept
                                                                 : softgpu::AnyHitResult::Ignore;
}

// ---- Shadow rays: unoccluded when the miss kernel runs.
void missShadow(RayContext&, void* payload) { static_cast<ShadowPayload*>(payload)->visible = 1; }
void closestHitShadow(RayContext&, void* payload, const void*) {
    static_cast<ShadowPayload*>(payload)->visible = 0;
}
softgpu::AnyHitResult anyHitShadow(RayContext& ctx, void*, const void* attributes) {
    return keepCandidate(ctx, candidateOpacity(ctx, attributes)) ? softgpu::AnyHitResult::AcceptAndEndSearch
                                                                 : softgpu::AnyHitResult::Ignore;
}

// ---- Callables
void callGGXDir(RayContext&, void* params) { evalGGXDir(*static_cast<GGXDirParams*>(params)); }
void callGGXBRDF(RayContext&, void* params) { evalGGXBRDF(*static_cast<GGXBRDFParams*>(params)); }

const HLSLCameraData* boundCamera(RayContext& ctx) {
    uint64_t size = 0;
    const uint8_t* data = ctx.bindings().constantData(kRegPerFrame, 0, &size);
    if (!data || size < offsetof(HLSLPerFrameData, cam) + sizeof(HLSLCameraData)) return nullptr;
    return reinterpret_cast<const HLSLCameraData*>(data + offsetof(HLSLPerFrameData, cam));
}

void callCameraRay(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    if (const HLSLCameraData* c = boundCamera(ctx)) {
        generateCameraRay(*c, r);
    } else {
        r.valid = 0;
    }
}

// The pinhole form of the same camera: no lens, no clipping.
void callCameraRayTest(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    const HLSLCameraData* c = boundCamera(ctx);
    if (!c) {
        r.valid = 0;
        return;
    }
    HLSLCameraData pinhole = *c;
    pinhole.physProp.cameraTypeAndFlags &= ~kCameraDepthOfField;
    pinhole.clipNear = 0;
    pinhole.clipFar = 1e27f;
    generateCameraRay(pinhole, r);
}

void noCallable(RayContext&, void*) {}
void noRayGeneration(RayContext&) {}
void noMiss(RayContext&, void*) {}
void noClosestHit(RayContext&, void*, const void*) {}
softgpu::AnyHitResult acceptAnyHit(RayContext&, void*, const void*) { return softgpu::AnyHitResult::Accept; }
void noIntersection(RayContext&) {}

// ---- The path tracer

struct TracedRay {
    Vec3 origin, direction;
    float tMin, tMax;
};

// Offsets a point off its surface along the normal, relative to the point's magnitude.
Vec3 offsetPoint(const Vec3& p, const Vec3& n) {
    const float scale = 1e-4f * (1.0f + maxf(std::fabs(p.x), maxf(std::fabs(p.y), std::fabs(p.z))));
    return p + n * scale;
}

class PathTracer {
public:
    explicit PathTracer(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_options = g.cbuffer<FrameConstants>(kRegOptions);
        m_frame = g.cbuffer<HLSLPerFrameData>(kRegPerFrame);
        m_control = g.cbuffer<HLSLControlData>(kRegControl);
        m_tlas = g.accelerationStructure(kRegTlas);
        m_output = g.rwStructured<Half4>(kRegOutput);
        m_sum = g.rwStructured<Float4>(kRegAccumulation);
        m_normalDepth = g.rwStructured<Half4>(kRegNormalDepth);
        m_albedo = g.rwStructured<Half4>(kRegAlbedo);
        m_surfaceId = g.rwStructured<uint32_t>(kRegSurfaceId);
        m_materialVars = g.rwStructured<IdPair>(kRegMaterialVars);
        m_objectMask = g.rwStructured<Half4>(kRegObjectMask);
        m_materialMask = g.rwStructured<Half4>(kRegMaterialMask);
        m_lights = g.structured<HLSLTriangleLight>(kRegTriangleLights);
        m_brdfs = g.structured<HLSLBRDFData>(kRegBRDFs);
        m_env = Vec3(m_options.envColor) * m_options.envIntensity;
        m_background = m_options.bgMode != 0 ? Vec3(m_options.bgColor) * m_options.bgIntensity : m_env;
        m_maxBounces = m_options.numTotalBounces > 0 ? m_options.numTotalBounces : 1;
        // The image is the camera's; the device renders its share of the rows.
        m_width = m_frame.cam.pxWidth > 0 ? uint32_t(m_frame.cam.pxWidth) : 0u;
        m_height = m_frame.cam.pxHeight > 0 ? uint32_t(m_frame.cam.pxHeight) : 0u;
        m_rows =
            m_control.rowTotalForDevice != 0 ? std::min(m_control.rowTotalForDevice, m_height) : m_height;
        m_environment = Environment(g, m_options, m_frame.cam);
    }

    // Persistent threads: every launch index renders one run of neighbouring pixels of the
    // device's share, so any launch size covers them all exactly once. Neighbours trace
    // coherent camera rays and write neighbouring output texels, which on the CPU keeps
    // one thread's memory traffic in few cache lines.
    void operator()(RayContext& ctx) {
        const softgpu::uint3 li = ctx.dispatchRaysIndex();
        const softgpu::uint3 dims = ctx.dispatchRaysDimensions();
        const uint64_t threads = uint64_t(dims.x) * dims.y;
        const uint64_t total = uint64_t(m_width) * m_rows;
        if (threads == 0 || m_width == 0) return;
        const uint64_t run = (total + threads - 1) / threads;
        const uint64_t begin = (uint64_t(li.y) * dims.x + li.x) * run;
        const uint64_t end = std::min(total, begin + run);
        for (uint64_t i = begin; i < end; ++i) renderPixel(ctx, uint32_t(i % m_width), uint32_t(i / m_width));
    }

private:
    void renderPixel(RayContext& ctx, uint32_t x, uint32_t localRow) {
        const uint32_t row = imageRow(localRow);
        if (row >= m_height) return;
        const uint32_t pixel = row * m_width + x;
        // The dispatch's sample index counts from the last accumulation reset; the scene's
        // frame counter only ever grows.
        const uint32_t n = m_control.aaSampleIdx;
        Rng rng(pixel, n);

        // The first frame samples pixel and lens centres, so that it shows (and ids report)
        // exactly what each pixel's centre sees; later frames jitter both.
        CameraRayParams cam{};
        const bool centre = n == 0;
        cam.pixel[0] = float(x) + (centre ? 0.5f : rng.next());
        cam.pixel[1] = float(row) + (centre ? 0.5f : rng.next());
        cam.lens[0] = centre ? 0.5f : rng.next();
        cam.lens[1] = centre ? 0.5f : rng.next();
        if (!ctx.callShader(kCallableCameraRay, &cam)) generateCameraRay(m_frame.cam, cam);

        Vec3 radiance;
        float alpha = 0;
        FirstHit first;
        if (cam.valid && m_tlas)
            radiance =
                trace(ctx, {Vec3(cam.origin), Vec3(cam.direction), cam.tMin, cam.tMax}, rng, first, alpha);
        else
            radiance = m_background;
        accumulate(pixel, n, radiance, alpha, first);
    }

    struct FirstHit {
        bool hit = false;
        Vec3 normal, albedo;
        float depth = 0;
        uint32_t instanceID = 0, materialId = 0;
        int32_t objectID = 0;
    };

    uint32_t imageRow(uint32_t localRow) const {
        const HLSLControlData& c = m_control;
        if (c.rowGroupSize == 0 || c.rowStride == 0) return localRow;
        return localRow / c.rowStride * c.rowGroupSize + c.rowStrideOffset + localRow % c.rowStride;
    }

    ForwardPayload traceForward(RayContext& ctx, const TracedRay& r) const {
        ForwardPayload p{};
        softgpu::RayDesc d;
        std::memcpy(d.origin, &r.origin, 12);
        std::memcpy(d.direction, &r.direction, 12);
        d.tMin = r.tMin;
        d.tMax = r.tMax;
        ctx.traceRay(m_tlas, softgpu::kRayFlagNone, 0xFF, kRayTypeForward, kHitGroupsPerGeometry,
                     kRayTypeForward, d, &p);
        return p;
    }

    bool visible(RayContext& ctx, const Vec3& from, const Vec3& dir, float tMax) const {
        ShadowPayload p{0};
        softgpu::RayDesc d;
        std::memcpy(d.origin, &from, 12);
        std::memcpy(d.direction, &dir, 12);
        d.tMin = 0;
        d.tMax = tMax;
        ctx.traceRay(m_tlas,
                     softgpu::kRayFlagAcceptFirstHitAndEndSearch | softgpu::kRayFlagSkipClosestHitShader,
                     0xFF, kRayTypeShadow, kHitGroupsPerGeometry, kRayTypeShadow, d, &p);
        return p.visible != 0;
    }

    // Light sampling at the next hit picks its triangle with the generator's next number; its
    // record, a random read, is fetched while the ray is traced.
    void prefetchLight(Rng rng) const {
        const uint32_t count = m_lights.size();
        if (count == 0) return;
        const uint32_t i = std::min(uint32_t(rng.next() * float(count)), count - 1);
        const char* bytes = reinterpret_cast<const char*>(m_lights.pointer(i));
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(HLSLTriangleLight) - 1);
    }

    // The density with which light sampling picks the emitting triangle at distance t,
    // over solid angle at the shading point.
    float trianglePdf(float area, float t, float cosLight) const {
        const uint32_t count = m_lights.size();
        if (count == 0 || area <= 0 || cosLight <= 0) return 0;
        return t * t / (cosLight * area * float(count));
    }

    // Limits light that reached the path's first surface over at least one more bounce:
    // `emitter` is the path vertex the light comes from (1 for direct light).
    Vec3 clampSecondary(const Vec3& c, int emitter) const {
        if (emitter <= 1 || !m_options.clampSecIntensity || m_options.maxSecIntensity <= 0) return c;
        const float m = maxComponent(c);
        return m > m_options.maxSecIntensity ? c * (m_options.maxSecIntensity / m) : c;
    }

    Vec3 trace(RayContext& ctx, TracedRay ray, Rng& rng, FirstHit& first, float& alpha) const {
        Vec3 result, throughput{1, 1, 1};
        bool lastSampledOnly = true;  // the camera ray counts as a delta sample
        float lastPdf = 0;
        Vec3 lastNormal;
        int diffuseBounces = 0, reflBounces = 0, refrBounces = 0;
        const bool envLight = !m_environment.black();
        for (int depth = 0;; ++depth) {
            prefetchLight(rng);
            const ForwardPayload hit = traceForward(ctx, ray);
            if (!hit.hit) {
                if (depth == 0) {
                    result = m_options.bgMode != 0 ? m_background : m_environment(ray.direction);
                    break;
                }
                float w = 1;
                if (!lastSampledOnly && envLight) {
                    const float envPdf = maxf(0.0f, dot(ray.direction, lastNormal)) * kInvPi;
                    w = powerHeuristic(lastPdf, envPdf);
                }
                result += clampSecondary(throughput * m_environment(ray.direction) * w, depth);
                break;
            }
            if (depth == 0) alpha = 1;

            const HLSLBRDFData& record =
                hit.brdfSlot >= 0 ? *m_brdfs.pointer(uint32_t(hit.brdfSlot)) : defaultBRDF();
            // Inputs from textures and shading graphs, at this hit.
            HLSLBRDFData shaded;
            const bool textured = brdfNeedsShading(record);
            if (textured) {
                ShadingPoint point{{hit.uv[0], hit.uv[1], 0}, {}, {}};
                std::memcpy(point.position, hit.position, 12);
                std::memcpy(point.normal, hit.shadingNormal, 12);
                shadeBRDFInputs(ctx, record, shaded, point);
            }
            const HLSLBRDFData& brdf = textured ? shaded : record;
            const SurfaceParams surface = surfaceParams(brdf, m_options);
            const Vec3 ng(hit.geometricNormal);
            const Vec3 wo = -ray.direction;
            const bool front = dot(ng, wo) >= 0;
            const Vec3 ngFacing = front ? ng : -ng;
            Vec3 ns(hit.shadingNormal);
            if (!front) ns = -ns;
            if (dot(ns, wo) <= 0) ns = ngFacing;
            const Vec3 position(hit.position);

            // Emission, weighted against light sampling when the triangle could be sampled.
            // Emission that does not light the scene shows only where it is seen directly.
            const bool emits = depth == 0 || brdf.emissionAffectsGI;
            if (emits && !isBlack(surface.emission) && (front || surface.doubleSided)) {
                float w = 1;
                if (!lastSampledOnly) {
                    const float lightPdf = trianglePdf(hit.triangleArea, hit.t, std::fabs(dot(ng, wo)));
                    w = powerHeuristic(lastPdf, lightPdf);
                }
                result += clampSecondary(throughput * surface.emission * w, depth);
            }

            const Frame frame(ns);
            const Vec3 woLocal = frame.toLocal(wo);
            const SurfaceLobes lobes = surfaceLobes(surface, woLocal, front);
            if (depth == 0) {
                first.hit = true;
                first.normal = ns;
                Vec3 a;
                for (const Vec3& w : lobes.weight) a += w;
                first.albedo = {clamp01(a.x), clamp01(a.y), clamp01(a.z)};
                first.depth = hit.t * dot(ray.direction, Vec3(m_frame.cam.c2w_z));
                first.instanceID = hit.instanceID;
                first.objectID = hit.objectID;
                first.materialId = hit.materialId;
            }
            if (depth >= m_maxBounces) break;

            const Vec3 origin = offsetPoint(position, ngFacing);
            bool anyLightLobe = lobes.probability[kLobeDiffuse] > 0;
            for (uint32_t k : {kLobeSpecular, kLobeCoat})
                anyLightLobe |= lobes.probability[k] > 0 && !lobes.sampledOnly[k];

            // Light sampling: one emitting triangle and the environment.
            if (anyLightLobe && m_lights.size() > 0) {
                const uint32_t count = m_lights.size();
                uint32_t i = uint32_t(rng.next() * float(count));
                if (i >= count) i = count - 1;
                const HLSLTriangleLight* light = m_lights.pointer(i);
                const Vec3 bary = sampleUniformTriangle(rng.next(), rng.next());
                if (light && light->area > 0) {
                    const Vec3 lp =
                        Vec3(light->v0) + Vec3(light->edge1) * bary.x + Vec3(light->edge2) * bary.y;
                    const Vec3 ln = normalize(cross(Vec3(light->edge1), Vec3(light->edge2)));
                    Vec3 toLight = lp - origin;
                    const float dist = length(toLight);
                    toLight = toLight / maxf(dist, 1e-20f);
                    float cosL = -dot(ln, toLight);
                    if (light->flags & kTriangleLightTwoSided) cosL = std::fabs(cosL);
                    const Vec3 wiLocal = frame.toLocal(toLight);
                    if (cosL > 0 && wiLocal.z > 0 && dot(toLight, ngFacing) > 0) {
                        Vec3 f;
                        float bsdfPdf;
                        evalSurface(lobes, woLocal, wiLocal, f, bsdfPdf);
                        const float lightPdf = dist * dist / (cosL * light->area * float(count));
                        if (!isBlack(f) && lightPdf > 0 &&
                            visible(ctx, origin, toLight, dist * (1.0f - 1e-3f))) {
                            const float w = powerHeuristic(lightPdf, bsdfPdf);
                            result += clampSecondary(throughput * f * Vec3(light->emission) * (w / lightPdf),
                                                     depth + 1);
                        }
                    }
                }
            }
            if (anyLightLobe && envLight) {
                const Vec3 wiLocal = sampleCosineHemisphere(rng.next(), rng.next());
                const Vec3 wi = frame.toWorld(wiLocal);
                const float envPdf = wiLocal.z * kInvPi;
                if (envPdf > 0 && dot(wi, ngFacing) > 0) {
                    Vec3 f;
                    float bsdfPdf;
                    evalSurface(lobes, woLocal, wiLocal, f, bsdfPdf);
                    if (!isBlack(f) && visible(ctx, origin, wi, 1e27f)) {
                        const float w = powerHeuristic(envPdf, bsdfPdf);
                        result +=
                            clampSecondary(throughput * f * m_environment(wi) * (w / envPdf), depth + 1);
                    }
                }
            }

            // The next direction.
            const float uLobe = rng.next(), u1 = rng.next(), u2 = rng.next();
            const SurfaceSample s = sampleSurface(lobes, woLocal, uLobe, u1, u2);
            if (!s.valid || isBlack(s.throughput)) break;
            if (s.transmitted) {
                if (m_options.numRefrBounces > 0 && ++refrBounces > m_options.numRefrBounces) break;
            } else if (s.sampledOnly || s.pdf <= 0) {
                if (m_options.numReflBounces > 0 && ++reflBounces > m_options.numReflBounces) break;
            } else if (m_options.numGiBounces > 0 && ++diffuseBounces > m_options.numGiBounces) {
                break;
            }
            throughput *= s.throughput;
            lastSampledOnly = s.sampledOnly;
            lastPdf = s.pdf;
            lastNormal = ns;

            // Russian roulette on the path's remaining weight.
            if (m_options.enableRrTermination && depth >= 2) {
                float q = 1.0f - minf(1.0f, maxComponent(throughput));
                q = maxf(m_options.rrMinTermProb, minf(m_options.rrMaxTermProb, q));
                if (q >= 1.0f || rng.next() < q) break;
                throughput *= 1.0f / (1.0f - q);
            }

            const Vec3 wi = frame.toWorld(s.wi);
            const Vec3 side = dot(wi, ngFacing) >= 0 ? ngFacing : -ngFacing;
            ray = {offsetPoint(position, side), normalize(wi), 0.0f, 1e27f};
        }
        return result;
    }

    void accumulate(uint32_t pixel, uint32_t n, const Vec3& radiance, float alpha,
                    const FirstHit& first) const {
        const Vec3 c{std::isfinite(radiance.x) ? radiance.x : 0.0f,
                     std::isfinite(radiance.y) ? radiance.y : 0.0f,
                     std::isfinite(radiance.z) ? radiance.z : 0.0f};
        Float4 sum{{c.x, c.y, c.z, alpha}};
        if (n > 0 && m_sum.valid()) {
            const Float4 old = m_sum[pixel];
            for (int k = 0; k < 4; ++k) sum.v[k] += old.v[k];
        }
        m_sum.store(pixel, sum);
        const float inv = 1.0f / float(n + 1);
        m_output.store(pixel, toHalf4(sum.v[0] * inv, sum.v[1] * inv, sum.v[2] * inv, sum.v[3] * inv));

        // The other outputs: running means of the first hit's albedo and normal, the rest
        // from the latest sample.
        const float keep = float(n) * inv;
        auto blend = [&](const softgpu::RWStructuredBuffer<Half4>& out, const Vec3& v, float w) {
            if (!out.valid()) return;
            Float4 o = n > 0 ? fromHalf4(out[pixel]) : Float4{{0, 0, 0, 0}};
            out.store(pixel, toHalf4(o.v[0] * keep + v.x * inv, o.v[1] * keep + v.y * inv,
                                     o.v[2] * keep + v.z * inv, o.v[3] * keep + w * inv));
        };
        blend(m_albedo,
              first.hit ? first.albedo
                        : Vec3{clamp01(m_background.x), clamp01(m_background.y), clamp01(m_background.z)},
              first.hit ? 1.0f : 0.0f);
        if (m_normalDepth.valid()) {
            Float4 o = n > 0 ? fromHalf4(m_normalDepth[pixel]) : Float4{{0, 0, 0, 0}};
            const Vec3 nrm = first.hit ? first.normal : Vec3{};
            m_normalDepth.store(pixel, toHalf4(o.v[0] * keep + nrm.x * inv, o.v[1] * keep + nrm.y * inv,
                                               o.v[2] * keep + nrm.z * inv, first.hit ? first.depth : 0.0f));
        }
        m_surfaceId.store(pixel, first.hit ? first.instanceID + 1 : 0u);
        m_materialVars.store(pixel, first.hit ? IdPair{uint32_t(first.objectID), first.materialId}
                                              : IdPair{0xFFFFFFFFu, 0xFFFFFFFFu});
        const Vec3 oc = first.hit ? idColour(uint32_t(first.objectID)) : Vec3{};
        const Vec3 mc = first.hit ? idColour(first.materialId) : Vec3{};
        m_objectMask.store(pixel, toHalf4(oc.x, oc.y, oc.z, first.hit ? 1.0f : 0.0f));
        m_materialMask.store(pixel, toHalf4(mc.x, mc.y, mc.z, first.hit ? 1.0f : 0.0f));
    }

    FrameConstants m_options{};
    HLSLPerFrameData m_frame{};
    HLSLControlData m_control{};
    uint64_t m_tlas = 0;
    softgpu::RWStructuredBuffer<Half4> m_output, m_normalDepth, m_albedo, m_objectMask, m_materialMask;
    softgpu::RWStructuredBuffer<Float4> m_sum;
    softgpu::RWStructuredBuffer<uint32_t> m_surfaceId;
    softgpu::RWStructuredBuffer<IdPair> m_materialVars;
    softgpu::StructuredBuffer<HLSLTriangleLight> m_lights;
    softgpu::StructuredBuffer<HLSLBRDFData> m_brdfs;
    Vec3 m_env, m_background;
    Environment m_environment;
    int m_maxBounces = 1;
    uint32_t m_width = 0, m_height = 0, m_rows = 0;
};

}  // namespace

namespace {

// Registers a kernel unless the name already has one (tests may put their own kernels
// under the pipeline's names before any pipeline is made).
template <class Kernel>
void registerOnce(const char* name, softgpu::ShaderKind kind, Kernel kernel) {
    if (!softgpu::findShader(name))
        softgpu::registerShader(name, kind, reinterpret_cast<softgpu::AnyKernel>(kernel));
}

}  // namespace

void registerPathTracingKernels() {
    using softgpu::ShaderKind;
    registerOnce("sp_raygen_stages_pathTracing", ShaderKind::RayGeneration,
                 &softgpu::runRayGenerationTile<PathTracer>);
    // Passes of later work (overlays, picking, collisions, importance maps, light baking,
    // debug views) run as empty kernels until they are written.
    for (const char* n : {"sp_raygen_stages_updateOverlay", "rayGenFindDist", "collisionSampling",
                          "rayGenCreateImportanceMap", "sp_raygen_bakeLightTexture",
                          "sp_raygen_bakeClearCounters", "debugClearOutputBuffer", "debugDrawSampleLocations",
                          "debugDrawEnvironmentImportanceMap", "debugDrawEnvironmentImportanceSamples"})
        registerOnce(n, ShaderKind::RayGeneration,
                     &softgpu::runRayGenerationTile<softgpu::PerLaunchIndex<&noRayGeneration>>);

    registerOnce("sp_miss_traceForwardRay", ShaderKind::Miss, missForward);
    registerOnce("sp_closestHit_tri_traceForwardRay", ShaderKind::ClosestHit, closestHitForward);
    registerOnce("sp_anyHit_tri_traceForwardRay", ShaderKind::AnyHit, anyHitForward);
    registerOnce("sp_closestHit_bbox_traceForwardRay", ShaderKind::ClosestHit, noClosestHit);
    registerOnce("miss_Shadow", ShaderKind::Miss, missShadow);
    registerOnce("closestHit_Shadow", ShaderKind::ClosestHit, closestHitShadow);
    registerOnce("anyhit_Shadow", ShaderKind::AnyHit, anyHitShadow);
    registerOnce("closestHit_BBox_Shadow", ShaderKind::ClosestHit, closestHitShadow);
    registerOnce("anyhit_BBox_Shadow", ShaderKind::AnyHit, anyHitShadow);
    for (const char* n :
         {"miss_Intersection", "miss_EvalAmbientOcclusion", "miss_Gizmo", "sp_miss_stage_sampleBRDF",
          "sp_miss_stage_evalLight_chooseForwardRay", "sp_miss_stage_evalLightTree_chooseForwardRay",
          "sp_miss_stage_evalLightTreeMulti_chooseForwardRay"})
        registerOnce(n, ShaderKind::Miss, noMiss);
    for (const char* n : {"closestHit_Intersection", "closestHit_BBox_Intersection", "closestHit_Gizmo"})
        registerOnce(n, ShaderKind::ClosestHit, noClosestHit);
    for (const char* n : {"anyHit_Intersection", "anyHit_Gizmo"})
        registerOnce(n, ShaderKind::AnyHit, acceptAnyHit);
    registerOnce("bboxIntersection", ShaderKind::Intersection, noIntersection);

    registerOnce("callableGGXDir", ShaderKind::Callable, callGGXDir);
    registerOnce("callableGGXBRDF", ShaderKind::Callable, callGGXBRDF);
    registerOnce("sp_callable_stage_generateCameraRay", ShaderKind::Callable, callCameraRay);
    registerOnce("sp_callable_stage_generateCameraRay_test", ShaderKind::Callable, callCameraRayTest);
    registerOnce("sp_callable_stage_shadeGlobalFog", ShaderKind::Callable, noCallable);
    // Shading-graph node types: kernels of their own, the shared evaluator for the rest.
    registerShadingNodeKernels();
}

}  // namespace nebx::kernels
