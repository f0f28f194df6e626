// The GPU light record of one light. Every division by a value the light's properties
// give is guarded: a denominator at or below 1e-12 writes 0 (or, for the emitter measure of
// the unit factor, counts as 1), so that no record ever carries inf or NaN.
#include "src/lights/gpu_light_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math/vector_math.h"

#include "src/lights/gpu_light_sources.h"
#include "src/lights/light_textures.h"
#include "src/lights/light_property_reads.h"
#include "src/lights/sun_cached_data.h"
#include "src/properties/property.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

constexpr float kRecordPi = 3.14159265358979f;
constexpr float kTiny = 1e-12f;

// ---- Property reads

void colourAt(const LightEx& l, int32_t slot, float out[3]) {
    const Property* p = l.prop(slot);
    const float* c = p ? p->getFloats() : nullptr;
    for (int k = 0; k < 3; ++k) out[k] = c ? c[k] : 1.0f;
}

// num / den, or 0 when |den| is at most 1e-12.
float guardedDiv(float num, float den) { return std::fabs(den) <= kTiny ? 0.0f : num / den; }

// ---- Small vector algebra

using V3 = kxmath::float3;
V3 unit(V3 a) {
    const float l = length(a);
    return l > kTiny ? a * (1.0f / l) : a;
}
V3 load(const float* p) { return {p[0], p[1], p[2]}; }
void store(float* p, V3 v) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// A frame: three axes and a position, as the light transform holds them.
struct LightFrame {
    V3 axis[3];
    V3 position;
};
LightFrame frameOf(const float t[12]) { return {{load(t), load(t + 3), load(t + 6)}, load(t + 9)}; }
V3 apply(const LightFrame& f, V3 p) {
    return f.axis[0] * p.x + f.axis[1] * p.y + f.axis[2] * p.z + f.position;
}

Transform toTransform(const LightFrame& f) {
    Transform t;
    for (int c = 0; c < 3; ++c) t.m.col[c] = {f.axis[c].x, f.axis[c].y, f.axis[c].z};
    t.offs = {f.position.x, f.position.y, f.position.z};
    return t;
}

// Writes the frame and its inverse into the record.
void writeFrame(HLSLLightData& r, const LightFrame& f) {
    for (int c = 0; c < 3; ++c) store(r.frame + 3 * c, f.axis[c]);
    store(r.position, f.position);
    TsUtils::Matrix m;
    for (int c = 0; c < 3; ++c) m.col[c] = {f.axis[c].x, f.axis[c].y, f.axis[c].z};
    invertMatrix(m);
    for (int c = 0; c < 3; ++c) {
        r.inverseFrame[3 * c] = m.col[c].x;
        r.inverseFrame[3 * c + 1] = m.col[c].y;
        r.inverseFrame[3 * c + 2] = m.col[c].z;
    }
    const V3 inv = load(r.inverseFrame) * f.position.x + load(r.inverseFrame + 3) * f.position.y +
                   load(r.inverseFrame + 6) * f.position.z;
    store(r.inverseTranslation, inv * -1.0f);
}

// The largest absolute axis scale of a frame: the lengths of its Gram-Schmidt axes.
float largestScale(const LightFrame& f) {
    const V3 x = f.axis[0];
    const float sx = length(x);
    const V3 xh = unit(x);
    const V3 y = f.axis[1] - xh * dot(f.axis[1], xh);
    const float sy = length(y);
    const V3 yh = unit(y);
    const V3 z = f.axis[2] - xh * dot(f.axis[2], xh) - yh * dot(f.axis[2], yh);
    return std::max({sx, sy, length(z)});
}

// ---- The light's kind

bool isAreaType(int32_t t) { return t == kLightRectangle || t == kLightSphere || t == kLightMesh; }

struct Kind {
    int32_t type = 0;
    bool area = false, portal = false, texturedRect = false;
    bool diffuse = false, specular = false, invisible = false;
    float diffuseWeight = 0, specularWeight = 0;
};

Kind kindOf(const LightEx& l) {
    Kind k;
    k.type = l.kind();
    k.area = isAreaType(k.type);
    k.portal = (k.type == kLightRectangle || k.type == kLightMesh) && boolAt(l, kLightSimpleLightPortal);
    k.texturedRect = k.type == kLightRectangle && (boolAt(l, kLightIsDisc) || boolAt(l, kLightUseTexture));
    const float dc = floatAt(l, kLightDiffuseContribution), sc = floatAt(l, kLightSpecularContribution);
    k.diffuseWeight = boolAt(l, kLightAffectDiffuse) && dc >= 1e-6f ? dc : 0.0f;
    k.specularWeight = boolAt(l, kLightAffectSpecular) && sc >= 1e-6f ? sc : 0.0f;
    k.diffuse = k.diffuseWeight > 0;
    k.specular = k.specularWeight > 0;
    k.invisible = boolAt(l, kLightInvisible);
    return k;
}

// The ray mask of an area light's instance.
uint32_t areaMask(const LightEx& l, const Kind& k) {
    if (!k.invisible && !k.portal) return 0x27u | (k.diffuse ? 0x10u : 0u);
    uint32_t m = k.diffuse ? 0x10u : 0u;
    if (!k.invisible || boolAt(l, kLightAffectReflections) || boolAt(l, kLightAffectSpecular) || k.portal)
        m |= 2u;
    if (m & (2u | 4u)) m |= 8u;
    return m;
}

uint32_t commonFlags(const LightEx& l, const Kind& k) {
    const int32_t t = k.type;
    uint32_t f = uint32_t(t) & kLightTypeMask;
    if (k.area) f |= kLightFlagArea;
    if (k.diffuse) f |= kLightFlagDiffuse;
    if (k.specular) f |= kLightFlagSpecular;
    if (boolAt(l, kLightShadows) || k.portal) f |= kLightFlagShadows;
    if (k.invisible && !k.portal) f |= kLightFlagInvisible;
    if (boolAt(l, kLightAffectReflections)) f |= kLightFlagReflections;
    if (boolAt(l, kLightNoDecay)) f |= kLightFlagNoDecay;
    if (boolAt(l, kLightDoubleSided) && k.area && t != kLightSphere && !k.portal) f |= kLightFlagDoubleSided;
    if (k.portal) f |= kLightFlagPortal;
    if (boolAt(l, kLightIgnoreLightNormals)) f |= kLightFlagIgnoreNormals;
    const bool sun = t == kLightSun;
    if (k.area || sun || boolAt(l, kLightSoftShadows)) f |= kLightFlagSoftShadows;
    if (boolAt(l, kLightSoftShadows) && boolAt(l, kLightSoftIllumination)) f |= kLightFlagSoftIllumination;
    if (k.area || sun || boolAt(l, kLightAreaSpeculars)) f |= kLightFlagAreaSpeculars;
    if (t == kLightDirect || t == kLightMaxDirect || sun) f |= kLightFlagDistant;
    return f;
}

// ---- The shapes: the geometry of rectangles and spheres, also for lights without records

struct RectShape {
    float u = 0, v = 0;  // half sizes
    V3 x, y, n, t;       // unit axes and centre
};
RectShape rectShape(const LightEx& l) {
    const LightFrame f = frameOf(l.transform);
    RectShape s;
    s.u = length(f.axis[0]) * floatAt(l, kLightUSize);
    s.v = boolAt(l, kLightIsDisc) ? s.u : length(f.axis[1]) * floatAt(l, kLightVSize);
    s.x = unit(f.axis[0]);
    s.y = unit(f.axis[1]);
    s.n = unit(cross(s.x, s.y));
    if (dot(s.n, f.axis[2]) < 0) s.n = s.n * -1.0f;
    s.t = f.position;
    return s;
}
LightFrame rectInstanceFrame(const RectShape& s) { return {{s.x * (2 * s.u), s.y * (2 * s.v), s.n}, s.t}; }

float sphereRadius(const LightEx& l) {
    const LightFrame f = frameOf(l.transform);
    return floatAt(l, kLightRadius) * (length(f.axis[0]) + length(f.axis[1]) + length(f.axis[2])) / 3.0f;
}
LightFrame sphereFrame(const LightEx& l, float scale) {
    return {{{scale, 0, 0}, {0, scale, 0}, {0, 0, scale}}, load(l.transform + 9)};
}

// ---- Type parameters

void spotParams(const LightEx& l, HLSLLightData& r) {
    const float c = floatAt(l, kLightConeAngle);
    float p = floatAt(l, kLightPenumbraAngle);
    if (p < -c) p = -c;
    const float pp = std::max(p, 0.0f), pm = std::min(p, 0.0f);
    SpotLightParams& s = r.spot;
    s.shadowRadius = floatAt(l, kLightShadowRadius);
    const float invWidth = std::fabs(p) <= kTiny ? 0.0f : 1.0f / std::fabs(p);
    s.penumbraScale = invWidth;
    if (intAt(l, kLightFalloffType) == 0) {
        s.edge = pp + c / 2;
        s.edgeScale = invWidth;
    } else {
        // The smooth edge runs from the cosine of the outer angle up to that of the inner one;
        // its width is their positive difference.
        const float outer = std::cos(pp + c / 2), inner = std::cos(pm + c / 2);
        s.edge = outer;
        s.edgeScale = inner - outer > kTiny ? 1.0f / (inner - outer) : 0.0f;
        r.flags |= kSpotFlagSmoothFalloff;
    }
    s.dropOff = 1.33f * std::sqrt(std::max(floatAt(l, kLightDropOff), 0.0f));
    s.decay = floatAt(l, kLightDecay);
    for (int i = 0; i < 4; ++i) s.barnDoors[i] = pp + floatAt(l, kLightBarnDoorLeft + i);
    for (int i = 0; i < 6; ++i) {
        const float d = floatAt(l, kLightStartDistance1 + i);
        s.decayRegions[i] = d * d;
    }
    if (boolAt(l, kLightBarnDoor)) r.flags |= kSpotFlagBarnDoors;
    if (boolAt(l, kLightUseDecayRegions)) r.flags |= kSpotFlagDecayRegions;
    if (s.shadowRadius < kTiny) r.flags &= ~kLightFlagSoftShadows;
}

void maxLightParams(const LightEx& l, HLSLLightData& r, int32_t type, int32_t projectorTexture) {
    const int32_t shapeType = intAt(l, kLightShapeType);
    const bool rect = shapeType == 1 || shapeType == 2;
    const float aspect = floatAt(l, kLightRectAspect);
    MaxLightParams& m = r.maxLight;
    if (type == kLightMaxSpot) {
        const float h = floatAt(l, kLightFallsizeSpot) / 2;
        const float a = std::tan(h);
        const float hot = floatAt(l, kLightHotspotSpot) / 2;
        if (rect) {
            const float sa = std::sqrt(std::max(aspect, 0.0f)) * a;
            m.scaleX = guardedDiv(1.0f, sa);
            m.scaleY = guardedDiv(aspect, sa);
        } else {
            m.scaleX = m.scaleY = guardedDiv(1.0f, a);
        }
        m.falloff = std::cos(h);
        m.falloffScale = guardedDiv(1.0f, std::cos(h) - std::cos(hot));
        m.hotspotShare = guardedDiv(hot, h);
    } else if (type == kLightMaxDirect) {
        const float F = floatAt(l, kLightFallsizeDirect), H = floatAt(l, kLightHotspotDirect);
        m.scaleX = guardedDiv(1.0f, F);
        m.scaleY = guardedDiv(rect ? aspect : 1.0f, F);
        m.falloff = F;
        m.falloffScale = guardedDiv(1.0f, F - H);
        m.hotspotShare = guardedDiv(H, F);
    }
    const float nearStart = floatAt(l, kLightNearAttenuationStart),
                nearEnd = floatAt(l, kLightNearAttenuationEnd);
    const float farStart = floatAt(l, kLightFarAttenuationStart),
                farEnd = floatAt(l, kLightFarAttenuationEnd);
    m.nearStart = nearStart;
    m.nearScale = guardedDiv(1.0f, nearEnd - nearStart);
    m.farEnd = farEnd;
    m.farScale = guardedDiv(1.0f, farEnd - farStart);
    const LightFrame f = frameOf(l.transform);
    m.decayStart = floatAt(l, kLightDecayStart) * largestScale(f);
    const float r0 = floatAt(l, kLightShadowRadius0), r1 = floatAt(l, kLightShadowRadius1),
                r2 = floatAt(l, kLightShadowRadius2);
    m.shadowRadius[0] = r0;
    m.shadowRadius[1] = r1;
    m.shadowRadius[2] = r2;
    const float S = 2 * (r0 * r1 + r0 * r2 + r1 * r2);
    m.shadowShareXY = guardedDiv(2 * r0 * r1, S);
    m.shadowShareXZ = guardedDiv(2 * r0 * r2, S);

    const int32_t shadowShape = intAt(l, kLightShadowShape);
    r.flags |= kMaxDecayType.put(uint32_t(intAt(l, kLightDecayType)));
    if (shadowShape & 1) r.flags |= kMaxFlagSphereShadow;
    r.flags |= kMaxShapeType.put(uint32_t(shapeType));
    if (boolAt(l, kLightNearAttenuation)) r.flags |= kMaxFlagNearAttenuation;
    if (boolAt(l, kLightFarAttenuation)) r.flags |= kMaxFlagFarAttenuation;
    if (boolAt(l, kLightOvershoot)) r.flags |= kMaxFlagOvershoot;
    const bool noSoft = (shadowShape == 1 && std::fabs(r0) < kTiny) ||
                        (shadowShape == 0 && r0 < kTiny && r1 < kTiny && r2 < kTiny);
    if (noSoft) r.flags &= ~kLightFlagSoftShadows;
    if (type == kLightMaxDirect && !(r.flags & kLightFlagSoftShadows)) r.flags |= kLightFlagAreaSpeculars;
    const float zLength = length(f.axis[2]);
    if (zLength > 1e-6f && std::fabs(zLength - 1.0f) > 1e-6f) r.flags |= kMaxFlagScaledZ;
    const int32_t gamma = intAt(l, kLightProjectorTexGamma);
    if (gamma == 1) r.flags |= kMaxFlagProjectorGamma;
    if (gamma == 2) r.flags |= kMaxFlagProjectorSrgb;
    r.textureIndex = projectorTexture;
}

// The IES profile's opening: {kind, axis, three extents as multiples of W/L/H/D}.
struct IesShape {
    int32_t kind, axis;
    float e[3][4];  // per extent: weights of W, L, H, D
};
const IesShape kIesShapes[17] = {
    {0, 0, {{0}, {0}, {0}}},                                   // 0
    {0, 0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}},        // 1
    {1, 0, {{0, 0, 0, .5f}, {0, 0, 0, .5f}, {0}}},             // 2
    {2, 0, {{0, 0, 0, .5f}, {0, 0, 0, .5f}, {0, 0, 0, .5f}}},  // 3
    {3, 0, {{0, 0, 0, .5f}, {0, 0, 0, .5f}, {0, 0, 1, 0}}},    // 4
    {3, 2, {{0, 0, 0, .5f}, {0, 1, 0, 0}, {0, 0, 0, .5f}}},    // 5
    {3, 1, {{1, 0, 0, 0}, {0, 0, 0, .5f}, {0, 0, 0, .5f}}},    // 6
    {1, 0, {{.5f, 0, 0, 0}, {0, .5f, 0, 0}, {0}}},             // 7
    {1, 0, {{.5f, 0, 0, 0}, {0, .5f, 0, 0}, {0}}},             // 8
    {2, 0, {{.5f, 0, 0, 0}, {0, .5f, 0, 0}, {0, 0, .5f, 0}}},  // 9
    {2, 0, {{.5f, 0, 0, 0}, {0, .5f, 0, 0}, {0, 0, .5f, 0}}},  // 10
    {3, 0, {{-.5f, 0, 0, 0}, {0, -.5f, 0, 0}, {0, 0, 1, 0}}},  // 11
    {3, 2, {{-.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -.5f, 0}}},  // 12
    {3, 1, {{1, 0, 0, 0}, {0, -.5f, 0, 0}, {0, 0, -.5f, 0}}},  // 13
    {1, 1, {{-.5f, 0, 0, 0}, {0}, {-.5f, 0, 0, 0}}},           // 14
    {1, 1, {{-.5f, 0, 0, 0}, {0}, {0, 0, -.5f, 0}}},           // 15
    {4, 0, {{.5f, 0, 0, 0}, {0, .5f, 0, 0}, {0, 0, .5f, 0}}},  // 16
};

void iesParams(const LightEx& l, HLSLLightData& r, const GpuIesProfile* profile, float metersScale) {
    r.flags &= ~(kIesShapeKind.bits() | kIesShapeAxis.bits());
    if (!profile || !profile->loaded) {
        r.flags &= ~kLightFlagSoftShadows;
        r.ies.profileTexture = -1;
        return;
    }
    int32_t shape;
    float size[4];
    if (boolAt(l, kLightIesOverrideFileShape)) {
        shape = intAt(l, kLightIesLightShape);
        for (int i = 0; i < 4; ++i) size[i] = floatAt(l, kLightIesLightWidth + i);
    } else {
        shape = profile->info.shape;
        size[0] = profile->info.width;
        size[1] = profile->info.length;
        size[2] = profile->info.height;
        size[3] = profile->info.diameter;
    }
    const IesShape& s = kIesShapes[shape >= 1 && shape <= 16 ? shape : 0];
    const float scale = metersScale > kTiny ? 1.0f / metersScale : 1.0f;
    float extents[3];
    for (int e = 0; e < 3; ++e) {
        float v = 0;
        for (int i = 0; i < 4; ++i) v += s.e[e][i] * size[i];
        extents[e] = v * scale;
        r.ies.extents[e] = extents[e];
    }
    r.flags |= kIesShapeKind.put(uint32_t(s.kind)) | kIesShapeAxis.put(uint32_t(s.axis));
    r.ies.profileTexture = profile->textureIndex;
    if (profile->oneDimensional) r.flags |= kIesFlagOneDimensional;
    const float len = std::sqrt(extents[0] * extents[0] + extents[1] * extents[1] + extents[2] * extents[2]);
    if (shape <= 0 || len < kTiny) r.flags &= ~kLightFlagSoftShadows;
}

// Rectangle parameters and its frame; the light texture waits for the baked textures.
void rectParams(const LightEx& l, HLSLLightData& r, const RectShape& s, LightFrame& frame) {
    RectangleLightParams& p = r.rect;
    p.halfWidth = s.u;
    p.halfHeight = s.v;
    float d = floatAt(l, kLightDirectional);
    if (d > 0.999999f) {
        p.lobeShare = d;
        p.lobeExponent = 1e18f;
    } else {
        if (d < 1e-6f) d = 0;
        const float n = std::log(0.5f) / std::log(std::cos((1 - d) * kRecordPi / 3));
        const float w = std::max(guardedDiv(n - 1, n), 0.0f);
        p.lobeShare = w;
        p.lobeExponent = n >= 1 ? n - 1 : guardedDiv(w, 1 - w);
    }
    const V3 corners[4] = {s.t - s.x * s.u - s.y * s.v, s.t + s.x * s.u - s.y * s.v,
                           s.t + s.x * s.u + s.y * s.v, s.t - s.x * s.u + s.y * s.v};
    for (int c = 0; c < 4; ++c) store(p.corners[c], corners[c]);
    frame = {{s.x, s.y, s.n}, s.t};
}

void sunParams(Scene& scene, LightEx& l, HLSLLightData& r, LightFrame& frame) {
    GpuSunTerms sun;
    gpuLightSources().sunTerms(scene, l, sun);
    for (int k = 0; k < 3; ++k) r.radiance[k] = 2 * sun.sunTerm[k];
    const float c = sun.cosAngularRadius;
    SunLightParams& p = r.sun;
    p.cosRadius = c;
    if (c > 0.999999f) r.flags |= kLightFlagInvisible;
    // The disc's solid angle over 2 pi from the exact terms: 1 - c in float is nothing or far
    // off for a small sun, whose light would go with it.
    p.coneScale = sun.oneMinusCos > 0 ? float(1.0 / sun.oneMinusCos) : -1.0f;
    store(p.tangent, load(sun.tangent));
    store(p.bitangent, load(sun.bitangent));
    store(p.direction, load(sun.direction));
    store(p.radiance, load(sun.correctedRadiance));
    p.blendCos = std::cos((90.0f - floatAt(l, kLightBlendAngle)) * kRecordPi / 180);
    p.horizonOffset = floatAt(l, kLightHorizonOffset) * kRecordPi / 180;
    frame = frameOf(sun.transform);
}

// Mesh parameters: the triangles the light pass lists for the light's geometries. False
// when the mesh is not registered as a light mesh.
bool meshParams(Scene& scene, LightEx& l, HLSLLightData& r, GpuLightTables& tables, float& area) {
    TLASWrapper* tlas = scene.tlas();
    BLASWrapper* blas = tlas && l.instanceId >= 0 ? tlas->getInstanceBLAS(l.instanceId) : nullptr;
    if (blas) tlas->updateLightGeometryOffsets();
    const int32_t base = blas ? tlas->lightGeometryOffset(blas) : -1;
    TsUtils::Table<BLASGeometry*> geometries;
    if (blas) blas->geometriesInBuildOrder(geometries);
    if (base < 0 || geometries.count() == 0) {
        tables.meshOffsets.add(MeshLightOffsetEntry{});
        return false;
    }
    SceneGpuLights& state = scene.gpuLights();
    const int32_t first = state.triangleCount;
    r.mesh.firstTriangle = first;
    for (int32_t i = 0; i < geometries.count(); ++i) {
        tables.meshOffsets.add({state.triangleCount, base + i, geometries.count()});
        state.triangleCount += geometries[i] ? geometries[i]->triangleCount : 0;
        ++state.meshGeometryCount;
    }
    r.mesh.triangleCount = state.triangleCount - first;
    const LightFrame f = frameOf(l.transform);
    const BLASBounds b = tlas->getInstanceBLASBounds(l.instanceId);
    store(r.mesh.boundsMin, apply(f, load(b.min)));
    store(r.mesh.boundsMax, apply(f, load(b.max)));
    BLASGroup* group = nullptr;
    TLASInstance* instance = tlas->findInstance(l.instanceId, &group);
    tlas->markInstanceDirty(l.instanceId, tlas->setInstanceTransform(instance, l.instanceId, toTransform(f)));
    area = blas->surfaceArea;
    const float scale = largestScale(f);
    r.mesh.area = area * std::max(1e-6f, scale * scale);
    return true;
}

// The solid angle a spot lights, each direction weighted by the share of the light the kernels
// give it, so that a power spreads over the cone, its soft edge and its drop-off alike
// whatever their sizes: a linear edge over the angle (from edge - 1/edgeScale to edge), a
// smoothstep over the cosine (from edge to edge + 1/edgeScale), whose mean is one half, and
// the cosine to the power dropOff.
float spotSolidAngle(const SpotLightParams& s, bool smoothFalloff) {
    const double b = s.edge, k = s.edgeScale;
    if (s.dropOff > 0) {
        // Over the cosines from where the light starts (none below the horizon) to the axis,
        // by Simpson's rule: the share is continuous there.
        const auto share = [&](double u) {
            double f;
            if (smoothFalloff) {
                const double t = k > 0 ? std::clamp((u - b) * k, 0.0, 1.0) : 1.0;
                f = t * t * (3 - 2 * t);
            } else {
                f = k > 0 ? std::clamp((b - std::acos(std::clamp(u, -1.0, 1.0))) * k, 0.0, 1.0) : 1.0;
            }
            return f * std::pow(u, double(s.dropOff));
        };
        const double low = std::clamp(smoothFalloff ? b : std::cos(std::clamp(b, 0.0, M_PI)), 0.0, 1.0);
        constexpr int kSteps = 512;
        const double h = (1 - low) / kSteps;
        double sum = share(low) + share(1);
        for (int i = 1; i < kSteps; ++i) sum += (i % 2 ? 4 : 2) * share(low + i * h);
        return float(2 * M_PI * sum * h / 3);
    }
    if (smoothFalloff) {
        const double outer = std::clamp(b, -1.0, 1.0), inner = k > 0 ? std::min(outer + 1 / k, 1.0) : outer;
        return float(2 * M_PI * (1 - (inner + outer) / 2));
    }
    if (!(k > 0)) return float(2 * M_PI * (1 - std::cos(std::clamp(b, 0.0, M_PI))));
    // Full light up to a, then (b - theta) edgeScale down to b; the sphere ends at pi.
    const double a = std::clamp(b - 1 / k, 0.0, M_PI), t = std::clamp(b, a, M_PI);
    const double edge = (b - a) * std::cos(a) + std::sin(a) - (b - t) * std::cos(t) - std::sin(t);
    return float(2 * M_PI * (1 - std::cos(a) + k * edge));
}

// The emitter measure A of the power units: the area or solid angle the power spreads over,
// times pi. A measure at or below 1e-12 counts as 1, as for a mesh without area.
float emitterMeasure(const LightEx& l, const HLSLLightData& r, int32_t type, float meshArea) {
    float A = 1;
    const bool doubleSided = boolAt(l, kLightDoubleSided);
    switch (type) {
        case kLightSpot:
            A = kRecordPi * spotSolidAngle(r.spot, r.has(kSpotFlagSmoothFalloff));
            break;
        case kLightRectangle:
            A = kRecordPi * 4 * r.rect.halfWidth * r.rect.halfHeight * (doubleSided ? 2.0f : 1.0f);
            break;
        case kLightSphere: {
            const float radius = r.sphere.radius;
            A = 4 * kRecordPi * kRecordPi * radius * radius;
            break;
        }
        case kLightMesh: {
            if (meshArea <= 1e-6f) return 1;
            A = kRecordPi * r.mesh.area * (doubleSided ? 2.0f : 1.0f);
            break;
        }
        default:
            break;
    }
    return A > kTiny ? A : 1.0f;
}

void iesRadiance(const LightEx& l, HLSLLightData& r, const GpuIesProfile& profile, const GpuLightContext& c) {
    float colour[3];
    colourAt(l, kLightColor, colour);
    const int32_t mode = intAt(l, kLightIesIntensityMode);
    float G = 0;
    if (mode == 1) G = profile.loaded ? profile.info.prescribedPower : 0;
    if (mode == 2) {
        G = profile.loaded ? profile.info.integratedPower : 0;
        if (!(G > 0)) G = 4 * kRecordPi * kRecordPi;
    }
    if (mode == 3) G = profile.loaded ? profile.info.maxIntensity : 0;
    // Without a usable reference the intensity factor is left out.
    const float intensity = G > kTiny ? floatAt(l, kLightIntensity) / G : 1.0f;
    const float ms = c.metersScale > kTiny ? c.metersScale : 1.0f;
    for (int k = 0; k < 3; ++k) r.radiance[k] = colour[k] * intensity * c.photometricScale / (ms * ms);
}

bool isSelected(const Scene& scene, const LightEx& l) {
    const TsUtils::IntHashSet& s = scene.objectTree().selection;
    return l.objectIndex >= 0 && s.find(uint32_t(l.objectIndex)) != s.capacity();
}

// An area light without an instance gets one of the unit shapes now (mesh lights none).
void ensureInstance(Scene& scene, LightEx& l, int32_t type) {
    if (l.instanceId >= 0 || !scene.tlas()) return;
    BLASWrapper* blas = nullptr;
    if (type == kLightRectangle) blas = scene.lights().unitLightRect();
    if (type == kLightSphere) {
        blas = scene.lights().unitSphere(20);
    }
    if (!blas) return;
    l.instanceId = scene.tlas()->addInstance(blas, nullptr, kLightWordBit, nullptr);
    if (l.instanceId >= 0 && l.objectIndex >= 0 && l.objectIndex < scene.objectTree().count())
        scene.objectTree().setInstance(l.objectIndex, l.instanceId);
}

void setInstanceFrame(Scene& scene, const LightEx& l, const LightFrame& f) {
    TLASWrapper* tlas = scene.tlas();
    TLASInstance* instance = tlas->findInstance(l.instanceId);
    tlas->markInstanceDirty(l.instanceId, tlas->setInstanceTransform(instance, l.instanceId, toTransform(f)));
}

// The baked light texture of a textured rectangle, disc or mesh light: the texture words and
// flag of the record, and the mean of the radiance its face shows in place of the colour mean
// (without the texture's read-back means, the importance map's average, times the colour
// mean for a disc without texture). False when there is none yet.
bool lightTextureWords(const Scene& scene, const LightEx& l, int32_t type, const float colour[3],
                       HLSLLightData& r, float& mean) {
    const bool useTexture = boolAt(l, kLightUseTexture);
    const bool disc = type == kLightRectangle && boolAt(l, kLightIsDisc);
    if (type == kLightRectangle && !disc && !useTexture) return false;
    if (type == kLightMesh && !useTexture) return false;
    if (type != kLightRectangle && type != kLightMesh) return false;
    const int32_t key = useTexture ? l.lightTextureMaterial : INVALID_MATERIAL;
    const int32_t kind = type == kLightMesh ? kLightTextureMesh
                         : disc             ? kLightTextureDisc
                                            : kLightTextureRect;
    const LightTextureVariant* v = usableLightTexture(scene, key, kind);
    if (!v) return false;
    r.textureIndex = v->texture.index;
    r.flags |= kLightFlagTextured;
    if (type == kLightRectangle) {
        r.importanceMap = v->importanceMap.index;
        r.textureResolution = v->bakedResolution;
    }
    const float colourMean = (colour[0] + colour[1] + colour[2]) / 3;
    if (!v->meanRead) {
        mean = disc && !useTexture ? colourMean * v->average : v->average;
        return true;
    }
    // The mean of the radiance the light's face gives, channel by channel: the texture times
    // the colour where the colour multiplies it (meshes and discs), the texture alone on a
    // textured rectangle.
    const bool coloured = !(type == kLightRectangle && useTexture);
    mean = 0;
    for (int ch = 0; ch < 3; ++ch) mean += v->channelMean[ch] * (coloured ? colour[ch] : 1.0f) / 3;
    return true;
}

}  // namespace

HLSLLightData clearedLightRecord() {
    HLSLLightData r;
    std::memset(&r, 0, sizeof r);
    r.diffuseWeight = r.specularWeight = 1;
    r.treeLeaf = -1;
    r.textureIndex = -1;
    r.importanceMap = -1;
    for (float& c : r.radiance) c = 1;
    for (int i = 0; i < 3; ++i) r.frame[4 * i] = r.inverseFrame[4 * i] = 1;
    return r;
}

bool isDistantLight(const LightEx& light) {
    const int32_t t = light.kind();
    return t == kLightDirect || t == kLightDome || t == kLightSun ||
           (t == kLightMaxDirect && intAt(light, kLightDecayType) == 0);
}

float lightUnitFactor(int32_t q, int32_t type, float m, float A, const GpuLightContext& c) {
    if (q == 0) return 1;
    float k = q == 3 || q == 4 ? 683.0f : 1.0f;
    if (m != 0) k /= m;
    k *= c.photometricScale;
    const bool power = q == 1 || q == 3;
    const bool distant =
        type == kLightDirect || type == kLightMaxDirect || type == kLightDome || type == kLightSun;
    if (power && !distant) {
        const float ms = c.metersScale > kTiny ? c.metersScale : 1.0f;
        k /= ms * ms;
        k /= A > kTiny ? A : 1.0f;
    }
    return k;
}

int32_t buildGpuLightRecord(Scene& scene, LightEx& l, GpuLightTables& tables, const GpuLightContext& c,
                            bool force) {
    // A removed light has no record.
    if (l.removed) return -1;
    const Kind k = kindOf(l);
    const int32_t type = k.type;
    // Area lights need their shape instanced in the TLAS.
    if (k.area) ensureInstance(scene, l, type);
    TLASWrapper* tlas = scene.tlas();
    const bool instanced = k.area && tlas && l.instanceId >= 0 && tlas->findInstance(l.instanceId);
    // Which rays see the light's shape, by its visibility and what it affects.
    const uint32_t mask = instanced ? areaMask(l, k) : 0x7Fu;
    // A light that cannot emit: switched off, black, or an IES light without a profile.
    GpuIesProfile profile;
    const bool hasProfile = type == kLightIes && gpuLightSources().iesProfile(l, profile);
    float colour[3];
    colourAt(l, kLightColor, colour);
    const bool black =
        floatAt(l, kLightIntensity) <= kTiny && !(type == kLightIes && intAt(l, kLightIesIntensityMode) == 0);
    const bool off = !c.lightsOn || !boolAt(l, kLightEnabled) || black || (type == kLightIes && !hasProfile);
    bool colourless = false;
    if (!k.portal && !k.texturedRect) {
        const float largest = std::max({colour[0], colour[1], colour[2]});
        const float global = std::max({c.globalColour[0], c.globalColour[1], c.globalColour[2]});
        colourless = largest <= kTiny || (boolAt(l, kLightUseGlobalLightLevel) && global <= kTiny);
    }

    if (force || (!off && !colourless)) {
        // An emitting (or forced) light gets the next record, with its common fields.
        l.gpuLightIndex = tables.records.count();
        HLSLLightData r = clearedLightRecord();
        r.flags = commonFlags(l, k);
        r.diffuseWeight = k.diffuseWeight;
        r.specularWeight = k.specularWeight;
        r.shadowBias = floatAt(l, kLightShadowBias);
        r.treeLeaf = -1;
        r.textureIndex = -1;
        // The shape's instance masks, and its material word: record index, sidedness, selection.
        if (instanced) {
            tlas->updateInstanceMask(l.instanceId, 0x7Fu, 2);
            tlas->updateInstanceMask(l.instanceId, mask, 1);
            uint32_t word = 0;
            if (type == kLightSphere || k.portal || (k.invisible && !boolAt(l, kLightDoubleSided)))
                word |= kLightWordSingleSided;
            if (isSelected(scene, l)) word |= kLightWordSelected;
            const int32_t index = l.gpuLightIndex;
            word |= index < 0 || index > 0xFFFFFF ? kLightWordNone : kLightWordBit | uint32_t(index);
            tlas->setInstanceMaterial(l.instanceId, word);
        }
        // The type's own shape parameters.
        LightFrame frame = frameOf(l.transform);
        float meshArea = 0;
        switch (type) {
            case kLightOmni:
                r.point.decay = floatAt(l, kLightDecay);
                r.point.shadowRadius = floatAt(l, kLightShadowRadius);
                if (r.point.shadowRadius < kTiny) r.flags &= ~kLightFlagSoftShadows;
                break;
            case kLightSpot:
                spotParams(l, r);
                break;
            case kLightMaxOmni:
            case kLightMaxSpot:
            case kLightMaxDirect:
                maxLightParams(l, r, type, l.projectorTexture);
                break;
            case kLightIes:
                iesParams(l, r, hasProfile ? &profile : nullptr, c.metersScale);
                break;
            case kLightRectangle: {
                const RectShape s = rectShape(l);
                rectParams(l, r, s, frame);
                if (instanced) setInstanceFrame(scene, l, rectInstanceFrame(s));
                break;
            }
            case kLightSphere: {
                const float radius = sphereRadius(l);
                r.sphere.radius = radius;
                frame = sphereFrame(l, 1);
                if (instanced) setInstanceFrame(scene, l, sphereFrame(l, radius));
                break;
            }
            case kLightSun:
                sunParams(scene, l, r, frame);
                // A sun that lights the scene reads the sky tables for its colour; one kept for
                // the sky mode alone reads them only once its sky is shown.
                if (!off && !colourless)
                    if (const SunCachedData* data = sunDataOf(l)) data->noteTablesUsed(false);
                break;
            case kLightMesh:
                meshParams(scene, l, r, tables, meshArea);
                break;
            default:
                break;
        }
        // Frame and radiance.
        writeFrame(r, frame);
        if (type != kLightSun) {
            // Radiance: a marker for portals, the profile for IES lights, else intensity by unit and colour.
            if (k.portal) {
                r.radiance[0] = r.radiance[1] = r.radiance[2] = 1e9f;
            } else if (type == kLightIes) {
                iesRadiance(l, r, profile, c);
            } else {
                float mean = (colour[0] + colour[1] + colour[2]) / 3;
                const bool textured = lightTextureWords(scene, l, type, colour, r, mean);
                const float kf = lightUnitFactor(intAt(l, kLightQuantity), type, mean,
                                                 emitterMeasure(l, r, type, meshArea), c);
                const float e = kf * floatAt(l, kLightIntensity);
                // A texture that is not there leaves the light its colour, as an untextured one.
                const bool grey = textured && type == kLightRectangle && boolAt(l, kLightUseTexture);
                for (int ch = 0; ch < 3; ++ch) r.radiance[ch] = grey ? e : e * colour[ch];
            }
            if (!k.portal && boolAt(l, kLightUseGlobalLightLevel))
                for (int ch = 0; ch < 3; ++ch) r.radiance[ch] *= c.globalColour[ch];
            // A radiance beyond a float (an intensity set past it, or its product with the unit
            // factor, by a road other than the import's) is held as the import holds its values.
            if (!k.portal)
                for (float& ch : r.radiance) ch = heldFinite(ch);
        }
        // The record remembers its object.
        r.objectIndex = l.objectIndex;
        tables.records.add(r);
        return l.objectIndex;
    }

    // No record: the shape's masks and frame are reset, and its material word names no light.
    l.gpuLightIndex = -1;
    if (instanced) {
        tlas->updateInstanceMask(l.instanceId, 0x7Fu, 2);
        if (!off && colourless && !k.invisible) tlas->updateInstanceMask(l.instanceId, mask, 1);
        if (type == kLightRectangle) setInstanceFrame(scene, l, rectInstanceFrame(rectShape(l)));
        if (type == kLightSphere) setInstanceFrame(scene, l, sphereFrame(l, sphereRadius(l)));
        tlas->setInstanceMaterial(l.instanceId, kLightWordNone);
    }
    // Every light but the environment's sun still gets a gizmo.
    if (&l != scene.lights().envSun()) {
        HLSLLightData g = clearedLightRecord();
        g.flags = uint32_t(type);
        const LightFrame f = frameOf(l.transform);
        for (int a = 0; a < 3; ++a) store(g.frame + 3 * a, f.axis[a]);
        store(g.position, f.position);
        g.objectIndex = l.objectIndex;
        tables.gizmos.add(g);
    }
    return l.objectIndex;
}

}  // namespace nebx
