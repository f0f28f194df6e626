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
inline constexpr uint32_t kLightFlagProjectorGamma = 1u << 18;  // 3ds Max lights, with bit 19
inline constexpr uint32_t kLightFlagProjectorSrgb = 1u << 19;
inline constexpr uint32_t kLightFlagTypeBit20 = 1u << 20;  // textured, 1-D profile, smooth falloff, near
inline constexpr uint32_t kLightFlagTypeBit21 = 1u << 21;  // barn doors, far attenuation
inline constexpr uint32_t kLightFlagTypeBit22 = 1u << 22;  // decay regions, overshoot
inline constexpr uint32_t kLightFlagScaledZ = 1u << 23;    // 3ds Max lights
inline constexpr uint32_t kLightShapeKindShift = 25;       // 3ds Max decay type; IES kind (3 bits)
inline constexpr uint32_t kLightShapeAxisShift = 28;       // 3ds Max shape type; IES axis (2 bits)
inline constexpr uint32_t kLightFlagMaxShadowShape = 1u << 27;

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
    // Words of the light's type from byte 132 on (see the record builder); integer words are
    // stored by their bits.
    float params[16];
    int32_t importanceMap;  // rectangles, -1 none
    int32_t textureResolution;
    int32_t objectIndex;  // the light's scene-object-tree entry

    uint32_t type() const { return flags & kLightTypeMask; }
    int32_t paramInt(int i) const {
        int32_t v;
        std::memcpy(&v, &params[i], 4);
        return v;
    }
    void setParamInt(int i, int32_t v) { std::memcpy(&params[i], &v, 4); }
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

// The parameter word at byte offset `byte` of the record (132 to 192).
constexpr int lightParam(int byte) { return (byte - 132) / 4; }
static_assert(lightParam(132) == 0 && lightParam(192) == 15);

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
