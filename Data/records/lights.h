// The light records the kernels read: the GPU lights of s_lights (t16), the emitting
// triangles of the mesh lights in s_triLights (t43), written by the light pass in world
// space, the mesh-light offsets of t45 and the cells of the light cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nebx {

// ---- The GPU light record: 208 bytes, one per light that renders ------------------------

// Light type codes (bits 0-3 of the flags, the light's "type").
enum HLSLLightType : uint32_t {
    kLightOmni = 0,
    kLightSpot = 1,
    kLightDirect = 2,
    kLightMaxOmni = 3,
    kLightMaxSpot = 4,
    kLightMaxDirect = 5,
    kLightIes = 6,
    kLightRectangle = 7,  // a disc too
    kLightSphere = 8,
    kLightDome = 9,
    kLightSun = 10,
    kLightMesh = 11,
};
// The highest code: the light-type table below has a row for every code up to it.
inline constexpr uint32_t kLightTypeLast = kLightMesh;

// Flag bits of word 0.
inline constexpr uint32_t kLightTypeMask = 0xFu;
inline constexpr uint32_t kLightFlagArea = 1u << 4;
inline constexpr uint32_t kLightFlagDiffuse = 1u << 5;
inline constexpr uint32_t kLightFlagSpecular = 1u << 6;
inline constexpr uint32_t kLightFlagShadows = 1u << 7;
inline constexpr uint32_t kLightFlagInvisible = 1u << 8;  // the sun: a point-like disc
inline constexpr uint32_t kLightFlagReflections = 1u << 9;
inline constexpr uint32_t kLightFlagNoDecay = 1u << 10;
inline constexpr uint32_t kLightFlagDoubleSided = 1u << 11;
inline constexpr uint32_t kLightFlagPortal = 1u << 12;
inline constexpr uint32_t kLightFlagIgnoreNormals = 1u << 13;
inline constexpr uint32_t kLightFlagSoftShadows = 1u << 14;
inline constexpr uint32_t kLightFlagSoftIllumination = 1u << 15;
inline constexpr uint32_t kLightFlagAreaSpeculars = 1u << 16;
inline constexpr uint32_t kLightFlagDistant = 1u << 17;

// Bits 18 to 29 mean what the light's type gives them.
// Rectangles and meshes: a baked light texture (word 20) gives the emission.
inline constexpr uint32_t kLightFlagTextured = 1u << 20;
// Spots.
inline constexpr uint32_t kSpotFlagSmoothFalloff = 1u << 20;  // the edge runs over cosines
inline constexpr uint32_t kSpotFlagBarnDoors = 1u << 21;
inline constexpr uint32_t kSpotFlagDecayRegions = 1u << 22;
// IES lights.
inline constexpr uint32_t kIesFlagOneDimensional = 1u << 20;  // the profile has one row
// The 3ds Max lights (types 3 to 5).
inline constexpr uint32_t kMaxFlagProjectorGamma = 1u << 18;
inline constexpr uint32_t kMaxFlagProjectorSrgb = 1u << 19;
inline constexpr uint32_t kMaxFlagNearAttenuation = 1u << 20;
inline constexpr uint32_t kMaxFlagFarAttenuation = 1u << 21;
inline constexpr uint32_t kMaxFlagOvershoot = 1u << 22;     // light beyond the cone too
inline constexpr uint32_t kMaxFlagScaledZ = 1u << 23;       // the frame's Z axis is not of unit length
inline constexpr uint32_t kMaxFlagSphereShadow = 1u << 27;  // the soft shadows' shape: a sphere, not a box

// A field of several bits in the flags.
struct LightFlagField {
    uint32_t shift, mask;
    constexpr uint32_t get(uint32_t flags) const { return (flags >> shift) & mask; }
    constexpr uint32_t put(uint32_t value) const { return (value & mask) << shift; }
    constexpr uint32_t bits() const { return mask << shift; }
};
// 3ds Max lights: decay none, inverse or inverse square; shape circle, rectangle or smooth
// rectangle.
inline constexpr LightFlagField kMaxDecayType{25, 3};
inline constexpr LightFlagField kMaxShapeType{28, 3};
// IES lights: the kind of the luminous opening (point, rectangle, disc, sphere, cylinder ...)
// and the axis it stands along.
inline constexpr LightFlagField kIesShapeKind{25, 7};
inline constexpr LightFlagField kIesShapeAxis{28, 3};

// ---- The type parameters: one view per light type over the 16 words from byte 132 ----------
// Words a type does not name stay 0.

// Points: the radius of their shadows' sphere and the exponent of the distance, in the spot's
// words for them.
struct PointLightParams {
    float shadowRadius;
    float unused[4];
    float decay;
};

struct SpotLightParams {
    float shadowRadius;
    float penumbraScale;  // 1 / |penumbra|, 0 without one
    // The cone's edge: the angle where it ends, or with the smooth falloff that angle's
    // cosine; and 1 over the width of the edge in the same measure (0 for a hard edge).
    float edge;
    float edgeScale;
    float dropOff;          // the exponent of the cosine towards the edge
    float decay;            // the exponent of the distance
    float barnDoors[4];     // left, right, top, bottom, each with the penumbra's widening
    float decayRegions[6];  // squared: start and end of regions 1 to 3
};

// The 3ds Max lights. The cone words are the spot's or the direct light's.
struct MaxLightParams {
    // Spot: the cosine of half the falloff and 1 / (that - the cosine of half the hotspot).
    // Direct: the falloff size and 1 / (falloff - hotspot).
    float falloff;
    float falloffScale;
    float scaleX, scaleY;  // the beam's footprint to the unit square or circle
    float hotspotShare;    // the hotspot's share of the falloff
    float nearStart;
    float nearScale;  // 1 / (near end - near start), 0 for a hard start
    float farEnd;
    float farScale;    // 1 / (far end - far start), 0 for a hard end
    float decayStart;  // in scene units
    float shadowRadius[3];
    float shadowShareXY, shadowShareXZ;  // the box's faces' shares of its area
};

struct IesLightParams {
    int32_t profileTexture;  // -1 none
    float unused[3];
    float extents[3];  // of the luminous opening, in scene units
};

struct RectangleLightParams {
    float halfWidth, halfHeight;
    float lobeShare;     // the directional lobe's share; "directional" itself above 0.999999
    float lobeExponent;  // the lobe's cosine power, 0 for a cosine emitter
    float corners[4][3];
};

struct SphereLightParams {
    float radius;
};

struct SunLightParams {
    float cosRadius;                               // of the disc's angular radius
    float coneScale;                               // 1 / (1 - cos of the radius), exact; -1 for none
    float blendCos;                                // cos(90 degrees - the blend angle)
    float horizonOffset;                           // radians
    float tangent[3], bitangent[3], direction[3];  // the sun frame, direction towards the sun
    float radiance[3];                             // colour-corrected
};

struct MeshLightParams {
    float area;             // of the triangles placed in the world, each side once
    int32_t firstTriangle;  // in s_triLights
    int32_t triangleCount;
    float unused2;
    float boundsMin[3], boundsMax[3];  // placed in the world
};

struct HLSLLightData {
    uint32_t flags;
    float diffuseWeight;
    float specularWeight;
    float shadowBias;
    int32_t treeLeaf;      // the light tree's leaf node of the light, -1 none
    int32_t textureIndex;  // projector or baked light texture, -1 none
    float radiance[3];
    float frame[9];  // X, Y and Z axes
    float position[3];
    float inverseFrame[9];
    float inverseTranslation[3];
    // The words of the light's type, read and written through the view of that type; params
    // are the raw words. Reading a view over words written as params is g++'s documented
    // union punning.
    union {
        float params[16];
        PointLightParams point;
        SpotLightParams spot;
        MaxLightParams maxLight;
        IesLightParams ies;
        RectangleLightParams rect;
        SphereLightParams sphere;
        SunLightParams sun;
        MeshLightParams mesh;
    };
    int32_t importanceMap;  // rectangles, -1 none
    int32_t textureResolution;
    int32_t objectIndex;  // the light's scene-object-tree entry

    uint32_t type() const { return flags & kLightTypeMask; }
    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    // Raw word i read as an integer.
    int32_t paramInt(int i) const {
        int32_t v;
        std::memcpy(&v, &params[i], 4);
        return v;
    }
};
static_assert(sizeof(HLSLLightData) == 208, "GPU light records are 52 words");
static_assert(offsetof(HLSLLightData, treeLeaf) == 16);
static_assert(offsetof(HLSLLightData, textureIndex) == 20);
static_assert(offsetof(HLSLLightData, radiance) == 24);
static_assert(offsetof(HLSLLightData, frame) == 36);
static_assert(offsetof(HLSLLightData, position) == 72);
static_assert(offsetof(HLSLLightData, inverseFrame) == 84);
static_assert(offsetof(HLSLLightData, inverseTranslation) == 120);
static_assert(offsetof(HLSLLightData, params) == 132);
static_assert(offsetof(HLSLLightData, importanceMap) == 196);
static_assert(offsetof(HLSLLightData, textureResolution) == 200);
static_assert(offsetof(HLSLLightData, objectIndex) == 204);

static_assert(offsetof(HLSLLightData, spot.shadowRadius) == 132);
static_assert(offsetof(HLSLLightData, spot.penumbraScale) == 136);
static_assert(offsetof(HLSLLightData, spot.edge) == 140);
static_assert(offsetof(HLSLLightData, spot.edgeScale) == 144);
static_assert(offsetof(HLSLLightData, spot.dropOff) == 148);
static_assert(offsetof(HLSLLightData, spot.decay) == 152);
static_assert(offsetof(HLSLLightData, spot.barnDoors) == 156);
static_assert(offsetof(HLSLLightData, spot.decayRegions) == 172);
static_assert(sizeof(SpotLightParams) == 64);
static_assert(offsetof(HLSLLightData, point.decay) == offsetof(HLSLLightData, spot.decay));
static_assert(offsetof(HLSLLightData, point.shadowRadius) == offsetof(HLSLLightData, spot.shadowRadius));

static_assert(offsetof(HLSLLightData, maxLight.falloff) == 132);
static_assert(offsetof(HLSLLightData, maxLight.falloffScale) == 136);
static_assert(offsetof(HLSLLightData, maxLight.scaleX) == 140);
static_assert(offsetof(HLSLLightData, maxLight.scaleY) == 144);
static_assert(offsetof(HLSLLightData, maxLight.hotspotShare) == 148);
static_assert(offsetof(HLSLLightData, maxLight.nearStart) == 152);
static_assert(offsetof(HLSLLightData, maxLight.nearScale) == 156);
static_assert(offsetof(HLSLLightData, maxLight.farEnd) == 160);
static_assert(offsetof(HLSLLightData, maxLight.farScale) == 164);
static_assert(offsetof(HLSLLightData, maxLight.decayStart) == 168);
static_assert(offsetof(HLSLLightData, maxLight.shadowRadius) == 172);
static_assert(offsetof(HLSLLightData, maxLight.shadowShareXY) == 184);
static_assert(offsetof(HLSLLightData, maxLight.shadowShareXZ) == 188);
static_assert(sizeof(MaxLightParams) == 60);

static_assert(offsetof(HLSLLightData, ies.profileTexture) == 132);
static_assert(offsetof(HLSLLightData, ies.extents) == 148);

static_assert(offsetof(HLSLLightData, rect.halfWidth) == 132);
static_assert(offsetof(HLSLLightData, rect.halfHeight) == 136);
static_assert(offsetof(HLSLLightData, rect.lobeShare) == 140);
static_assert(offsetof(HLSLLightData, rect.lobeExponent) == 144);
static_assert(offsetof(HLSLLightData, rect.corners) == 148);
static_assert(sizeof(RectangleLightParams) == 64);

static_assert(offsetof(HLSLLightData, sphere.radius) == 132);

static_assert(offsetof(HLSLLightData, sun.cosRadius) == 132);
static_assert(offsetof(HLSLLightData, sun.coneScale) == 136);
static_assert(offsetof(HLSLLightData, sun.blendCos) == 140);
static_assert(offsetof(HLSLLightData, sun.horizonOffset) == 144);
static_assert(offsetof(HLSLLightData, sun.tangent) == 148);
static_assert(offsetof(HLSLLightData, sun.bitangent) == 160);
static_assert(offsetof(HLSLLightData, sun.direction) == 172);
static_assert(offsetof(HLSLLightData, sun.radiance) == 184);
static_assert(sizeof(SunLightParams) == 64);

static_assert(offsetof(HLSLLightData, mesh.firstTriangle) == 136);
static_assert(offsetof(HLSLLightData, mesh.triangleCount) == 140);
static_assert(offsetof(HLSLLightData, mesh.boundsMin) == 148);
static_assert(offsetof(HLSLLightData, mesh.boundsMax) == 160);

// The parameter word at byte offset `byte` of the record (132 to 192), for code that walks
// the raw words.
constexpr int lightParam(int byte) { return (byte - 132) / 4; }
static_assert(lightParam(132) == 0 && lightParam(192) == 15);

// ---- The light types: what the user is shown, one row per type code ----------------------

struct LightTypeName {
    HLSLLightType code;
    const char* label;    // the editor's header
    const char* newName;  // the name of a light the user creates, null for types not created
};
inline constexpr LightTypeName kLightTypeNames[] = {
    {kLightOmni, "Point Light", nullptr},
    {kLightSpot, "Spot Light", nullptr},
    {kLightDirect, "Direct Light", nullptr},
    {kLightMaxOmni, "Max Point Light", "Point"},
    {kLightMaxSpot, "Max Spot Light", "Spot"},
    {kLightMaxDirect, "Max Direct Light", "Directional"},
    {kLightIes, "IES Light", "IES"},
    {kLightRectangle, "Rect Light", "Rectangle"},  // "Disc" for a disc
    {kLightSphere, "Sphere Light", "Sphere"},
    {kLightDome, "Dome Light", nullptr},
    {kLightSun, "Sun Light", nullptr},
    {kLightMesh, "Mesh Light", nullptr},
};
inline constexpr int kLightTypeCount = int(sizeof kLightTypeNames / sizeof kLightTypeNames[0]);
constexpr bool lightTypeNamesInCodeOrder() {
    for (int i = 0; i < kLightTypeCount; ++i)
        if (int(kLightTypeNames[i].code) != i) return false;
    return true;
}
static_assert(lightTypeNamesInCodeOrder() && kLightTypeCount == int(kLightTypeLast) + 1,
              "one row per type code, in order");

// The row of a type code, or null for a code outside the table.
constexpr const LightTypeName* lightTypeName(int32_t code) {
    return code >= 0 && code < kLightTypeCount ? &kLightTypeNames[code] : nullptr;
}

// ---- Mesh lights ---------------------------------------------------------------------------

// One per geometry of every mesh light: where its triangles start in s_triLights, the
// geometry's slot among the light-mesh geometries (spaces 20 to 22) and its light record.
struct HLSLMeshLightOffset {
    int32_t firstTriangle;
    int32_t geometrySlot;
    int32_t lightIndex;
};
static_assert(sizeof(HLSLMeshLightOffset) == 12, "mesh-light offsets are three words");

struct HLSLTriangleLight {
    float v0[3];
    float edge1[3];  // v1 - v0
    float edge2[3];  // v2 - v0
    float emission[3];
    float area;
    int32_t instanceID;  // the GPU light index of the triangle's mesh light
    uint32_t flags;      // kTriangleLightTwoSided
};
static_assert(sizeof(HLSLTriangleLight) == 60, "triangle lights are 60 bytes");
inline constexpr uint32_t kTriangleLightTwoSided = 1;

// ---- The instance word of light geometry -----------------------------------------------
// An area light's instance carries bit 27 and its GPU light index in the low 24 bits, or
// 0x9000000 when it renders no record; bits 28 and 29 are its single-sided and selected bits.
inline constexpr uint32_t kLightWordBit = 1u << 27;
inline constexpr uint32_t kLightWordNone = 0x9000000u;
inline constexpr uint32_t kLightWordSingleSided = 1u << 28;
inline constexpr uint32_t kLightWordSelected = 1u << 29;
// The material kinds of an instance word (bits 24 to 26): a light word has none but bit 24
// for "no record".
inline constexpr uint32_t kLightWordKindBits = 7u << 24;

// s_pathSpaceHashMap_p and _c.
struct HLSLLightHashCell {
    uint32_t color[3];
    uint32_t verificationHash;
    uint32_t count;
    uint32_t lastAccess;
};
static_assert(sizeof(HLSLLightHashCell) == 24);

}  // namespace nebx
