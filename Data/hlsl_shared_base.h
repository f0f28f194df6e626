// Record layouts shared by the CPU code that writes them and the kernels that read them,
// each held once here with its size checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// The root constants of one mip-map generation (eight 32-bit values).
struct GenerateMipsConstants {
    int32_t levelCount;      // levels of the chain above level 0
    int32_t tileGroupCount;  // groups of a single dispatch
    float invWidth;          // 1 / width of level 0
    float invHeight;
    int32_t mode;  // 0 linear, 1 gamma p, 2 sRGB
    float p;
    float invP;
    int32_t levelSelector;  // the level read by a per-level dispatch; -1 for the single dispatch
};
static_assert(sizeof(GenerateMipsConstants) == 32, "eight root constants");

// ---- Materials ---------------------------------------------------------------------------
// Three buffers per GPU: HLSLMaterialData per material slot, HLSLBRDFData per BRDF slot,
// and materials_extra_data, the words of the variable-length tables of list materials.
// All fields are little-endian 32-bit values, with no padding.

// One BRDF input: a constant, or the local result slot of the shading-graph node that
// computes it (-1 when the constant applies). A scalar input uses value[0].
struct BRDFInputValue {
    float value[3];
    int32_t resultSlot;
};
static_assert(sizeof(BRDFInputValue) == 16, "BRDFInputValue is four words");

// Texture slot flag bits.
inline constexpr uint32_t kSlotTransferMask = 0x3;  // 0 linear, 1 power, 2 sRGB, 3 automatic
inline constexpr uint32_t kSlotFloat = 0x4;
inline constexpr uint32_t kSlotInvert = 0x8;
inline constexpr uint32_t kSlotBrightnessContrast = 0x10;
inline constexpr uint32_t kSlotUseIntensity = 0x20;
inline constexpr uint32_t kSlotUseAlpha = 0x40;
inline constexpr uint32_t kSlotCropU = 0x80;
inline constexpr uint32_t kSlotCropV = 0x100;
inline constexpr uint32_t kSlotSingleChannel = 0x200;

// A texture input in fixed form: constant, one bitmap with its colour transfer and
// placement, and the mapping channel.
struct MaterialTextureSlot {
    uint32_t flags;
    float value[3];
    float textureMultiplier;
    int32_t textureIndex;  // -1 none; -2 on the opacity slot: fully transparent
    float resultMultiplier;
    float brightness;
    float contrast;
    float power;  // of transfer mode 1
    float uvScaleU;
    float uvScaleV;
    float uvOffsetU;
    float uvOffsetV;
    int32_t channelEntry;  // entry of the material's channel set, -1 for the default channel
};
static_assert(sizeof(MaterialTextureSlot) == 60, "MaterialTextureSlot is 15 words");
static_assert(offsetof(MaterialTextureSlot, textureIndex) == 20);
static_assert(offsetof(MaterialTextureSlot, channelEntry) == 56);

inline constexpr int kTextureSlotCount = 19;
inline constexpr int kBumpSlot = 16;
inline constexpr int kNormalMapSlot = 17;
inline constexpr int kOpacitySlot = 18;

// BRDF record flag bits.
inline constexpr uint32_t kBRDFReflection = 0x1;
inline constexpr uint32_t kBRDFCoat = 0x2;
inline constexpr uint32_t kBRDFRefraction = 0x4;
inline constexpr uint32_t kBRDFFresnel = 0x8;
inline constexpr uint32_t kBRDFFresnelIORLock = 0x10;
inline constexpr uint32_t kBRDFReflectAffectAlpha = 0x20;
inline constexpr uint32_t kBRDFRefractAffectAlpha = 0x40;
inline constexpr uint32_t kBRDFRefractAffectShadows = 0x80;
inline constexpr uint32_t kBRDFDoubleSided = 0x100;
inline constexpr uint32_t kBRDFReflectOnBack = 0x200;
inline constexpr uint32_t kBRDFGlossyFresnel = 0x400;
inline constexpr uint32_t kBRDFUseRoughness = 0x800;
inline constexpr uint32_t kBRDFCoatBumpLock = 0x1000;
inline constexpr uint32_t kBRDFCarPaint = 0x100000;

// One BRDF material: 1488 bytes.
struct HLSLBRDFData {
    int32_t inputGraphOffset;  // position of the input graph in the shading-graph buffer, -1 none
    BRDFInputValue emission;
    BRDFInputValue diffuse;
    BRDFInputValue reflection;
    BRDFInputValue reflectionGlossiness;  // roughness with kBRDFUseRoughness
    BRDFInputValue reflectionIOR;
    BRDFInputValue metalness;
    BRDFInputValue coatColor;
    BRDFInputValue coatAmount;
    BRDFInputValue coatGlossiness;
    BRDFInputValue coatIOR;
    BRDFInputValue refractionColor;
    BRDFInputValue refractionIOR;
    BRDFInputValue reservedInput;
    uint32_t flags;
    int32_t brdfType;  // 0 Phong, 1 Blinn, 2 Ward, 3 the AlSurface microfacet model, 4 GGX
    int32_t reserved;
    uint32_t materialId;  // 24-bit
    float gtrTail;
    int32_t coatModel;
    MaterialTextureSlot slots[kTextureSlotCount];
    int32_t channelCount;
    uint32_t namedChannelBits;
    int32_t channelValues[8];
    float bumpAmount;
    int32_t bumpGraphOffset;
    int32_t bumpResultSlots[3];  // centre, u offset, v offset
    int32_t bumpIsFloat;
    int32_t normalGraphOffset;
    int32_t normalResultSlot;
    float normalStrength;
    float normalRotationCos;
    float normalRotationSin;
    int32_t emissionAffectsGI;
    int32_t fogOn;
    float fogColor[3];
    float fogMultiplier;
    float fogBiasExponent;

    // Zero bytes, then the defaults of every field (written by the material manager, which
    // defines it).
    void setDefaults();
};
static_assert(sizeof(HLSLBRDFData) == 1488, "HLSLBRDFData is 1488 bytes");
static_assert(offsetof(HLSLBRDFData, emission) == 4);
static_assert(offsetof(HLSLBRDFData, diffuse) == 20);
static_assert(offsetof(HLSLBRDFData, reflection) == 36);
static_assert(offsetof(HLSLBRDFData, reflectionGlossiness) == 52);
static_assert(offsetof(HLSLBRDFData, reflectionIOR) == 68);
static_assert(offsetof(HLSLBRDFData, metalness) == 84);
static_assert(offsetof(HLSLBRDFData, coatColor) == 100);
static_assert(offsetof(HLSLBRDFData, coatAmount) == 116);
static_assert(offsetof(HLSLBRDFData, coatGlossiness) == 132);
static_assert(offsetof(HLSLBRDFData, coatIOR) == 148);
static_assert(offsetof(HLSLBRDFData, refractionColor) == 164);
static_assert(offsetof(HLSLBRDFData, refractionIOR) == 180);
static_assert(offsetof(HLSLBRDFData, reservedInput) == 196);
static_assert(offsetof(HLSLBRDFData, flags) == 212);
static_assert(offsetof(HLSLBRDFData, brdfType) == 216);
static_assert(offsetof(HLSLBRDFData, reserved) == 220);
static_assert(offsetof(HLSLBRDFData, materialId) == 224);
static_assert(offsetof(HLSLBRDFData, gtrTail) == 228);
static_assert(offsetof(HLSLBRDFData, coatModel) == 232);
static_assert(offsetof(HLSLBRDFData, slots) == 236);
static_assert(offsetof(HLSLBRDFData, channelCount) == 1376);
static_assert(offsetof(HLSLBRDFData, namedChannelBits) == 1380);
static_assert(offsetof(HLSLBRDFData, channelValues) == 1384);
static_assert(offsetof(HLSLBRDFData, bumpAmount) == 1416);
static_assert(offsetof(HLSLBRDFData, bumpGraphOffset) == 1420);
static_assert(offsetof(HLSLBRDFData, bumpResultSlots) == 1424);
static_assert(offsetof(HLSLBRDFData, bumpIsFloat) == 1436);
static_assert(offsetof(HLSLBRDFData, normalGraphOffset) == 1440);
static_assert(offsetof(HLSLBRDFData, normalResultSlot) == 1444);
static_assert(offsetof(HLSLBRDFData, normalStrength) == 1448);
static_assert(offsetof(HLSLBRDFData, normalRotationCos) == 1452);
static_assert(offsetof(HLSLBRDFData, normalRotationSin) == 1456);
static_assert(offsetof(HLSLBRDFData, emissionAffectsGI) == 1460);
static_assert(offsetof(HLSLBRDFData, fogOn) == 1464);
static_assert(offsetof(HLSLBRDFData, fogColor) == 1468);
static_assert(offsetof(HLSLBRDFData, fogMultiplier) == 1480);
static_assert(offsetof(HLSLBRDFData, fogBiasExponent) == 1484);

// Material record kinds (bits 0-3 of flags).
inline constexpr uint32_t kMaterialKindMask = 0xF;
inline constexpr uint32_t kMaterialMulti = 1;
inline constexpr uint32_t kMaterialTwoSided = 2;
inline constexpr uint32_t kMaterialRenderStats = 3;
inline constexpr uint32_t kMaterialUVWSelect = 4;
inline constexpr uint32_t kMaterialOverride = 5;
// Flag bits a wrapper inherits from the materials below it.
inline constexpr uint32_t kMaterialInheritedFlags = 0x7F070000;

// One material slot: 15 words. Material indices are signed: 0 or more a material slot,
// below 0 the complement of a BRDF slot, 0x7FFFFFFF none.
struct HLSLMaterialData {
    uint32_t flags;
    int32_t baseMaterial;       // word 1: the base or first child material index
    int32_t tableOffset;        // word 2: first table in materials_extra_data, -1 none
    int32_t secondTableOffset;  // word 3: second table, -1 none
    int32_t largestId;          // word 4: -1 by default
    int32_t words[10];          // words 5-14: kind-specific children and values
};
static_assert(sizeof(HLSLMaterialData) == 60, "HLSLMaterialData is 15 words");
static_assert(offsetof(HLSLMaterialData, baseMaterial) == 4);
static_assert(offsetof(HLSLMaterialData, tableOffset) == 8);
static_assert(offsetof(HLSLMaterialData, secondTableOffset) == 12);
static_assert(offsetof(HLSLMaterialData, largestId) == 16);
static_assert(offsetof(HLSLMaterialData, words) == 20);

// materials_extra_data is an array of these words. A table is one word 0 when empty; the
// dense form {span, smallest key, span values}; or the sparse form {-count, count keys
// ascending, count values}.
using MaterialsExtraDataWord = int32_t;
static_assert(sizeof(MaterialsExtraDataWord) == 4, "materials_extra_data holds 32-bit words");

// ---- Geometry and instances ----------------------------------------------------------
// The per-geometry constant block (g_constdata), the geometry descriptor block of register
// space 1, the subdivision kernel's root constants, the per-instance records the ray
// shaders index by instance id, and the 64-byte instance descriptions of top-level builds.

struct HLSLConstUVSetData {
    int32_t globalUVSetIdx;      // the channel index
    int32_t globalUVSetNameIdx;  // the channel's name index
    int32_t numFloatsPerVertex;  // G x H of that channel
    int32_t padding;
};
static_assert(sizeof(HLSLConstUVSetData) == 16);

struct HLSLConstGeometryData {
    float bboxMin[4];
    float bboxMax[4];
    uint32_t subdivLevel;
    uint32_t numFloatsPerVertex;
    uint32_t hasNormals;
    uint32_t hasDefaultUVs;
    uint32_t numDefaultUVDims;
    uint32_t blasID;
    uint32_t blasGeomID;
    int32_t faceMtlID;
    uint32_t numTris;
    uint32_t numEdgeVisElements;
    uint32_t numUVSets;
    uint32_t subdivFloatsPerVertex;
    HLSLConstUVSetData uvSets[8];
};
static_assert(sizeof(HLSLConstGeometryData) == 208, "the shaders read 208 bytes");
static_assert(offsetof(HLSLConstGeometryData, bboxMax) == 16);
static_assert(offsetof(HLSLConstGeometryData, subdivLevel) == 32);
static_assert(offsetof(HLSLConstGeometryData, hasDefaultUVs) == 44);
static_assert(offsetof(HLSLConstGeometryData, blasID) == 52);
static_assert(offsetof(HLSLConstGeometryData, faceMtlID) == 60);
static_assert(offsetof(HLSLConstGeometryData, numTris) == 64);
static_assert(offsetof(HLSLConstGeometryData, subdivFloatsPerVertex) == 76);
static_assert(offsetof(HLSLConstGeometryData, uvSets) == 80);
// The constant-buffer view of a block covers whole 256-byte units.
inline constexpr uint32_t kConstGeometryDataViewSize = (sizeof(HLSLConstGeometryData) + 255) / 256 * 256;
static_assert(kConstGeometryDataViewSize == 256);

// Register space 1: one block of descriptors per geometry, the register of each slot
// being its position (b0, then t1 to t16).
inline constexpr uint32_t kGeometryRegisterSpace = 1;
enum GeometryDescriptorSlot : uint32_t {
    kGeomConstData = 0,            // b0 g_constdata: constant buffer view of 256 bytes
    kGeomFaceMtlIDs = 1,           // t1 g_faceMtlIDs: R32_SINT
    kGeomInterleavedVertices = 2,  // t2 g_interleavedVertices: R32_FLOAT
    kGeomInterleavedTris = 3,      // t3 g_interleavedTris: R32_SINT
    kGeomTangents = 4,             // t4: structured, stride 12
    kGeomConnectedComponents = 5,  // t5 g_connectedComponents: R32_SINT
    kGeomForestElementData = 6,    // t6 g_forestElementData: structured, stride 8
    kGeomEdgeVisibility = 7,       // t7 g_edgeVisibility: R32_SINT
    kGeomSubdVertices = 8,         // t8 g_subdVertices: structured, stride 4
    kGeomUVSets = 9,               // t9-t16 g_uvSets[8]: R32_FLOAT
    kGeometryDescriptorCount = 17,
};
inline constexpr uint32_t kGeomUVSetCount = kGeometryDescriptorCount - kGeomUVSets;
static_assert(kGeomUVSetCount == 8);
inline constexpr uint32_t kTangentStride = 12;
inline constexpr uint32_t kForestElementStride = 8;

// The subdivision kernel (64 x 1 x 1 threads, one triangle per thread): b0 holds these
// nine values; t1 the base mesh's interleaved vertices, t2 its triangles, t3 its
// neighbour data, t4 the vertices of the previous level; u5 the subdivided triangle
// indices, u6 the vertices of the level being written; all of 4-byte elements.
struct SubdivisionConstants {
    uint32_t origTriangleCount;
    uint32_t baseLevel;
    uint32_t isFinalLevel;
    uint32_t isNormalsPass;
    uint32_t vertsPerTriangleInput;
    uint32_t vertsPerTriangleOutput;
    uint32_t numFloatsPerBaseVertex;
    uint32_t numFloatsPerOutputVertex;
    uint32_t uvOffsetInBaseMesh;
};
static_assert(sizeof(SubdivisionConstants) == 36, "nine root constants");
inline constexpr uint32_t kSubdivisionThreadsPerGroup = 64;

// The neighbour word of a triangle edge: the neighbouring triangle in bits 0-28, a UV
// seam in bit 29, the neighbour's edge in bits 30-31; all ones on an open edge.
inline constexpr uint32_t kNeighborWordFaceMask = 0x1FFFFFFFu;
inline constexpr uint32_t kNeighborWordSeam = 0x20000000u;

struct ExtraInstanceData {
    int32_t objectID;
    int32_t uaNodeHandle;
    int32_t uaNodeNameHash;
    int32_t sceneNameHash;
    int32_t particleID;
    int32_t matteIndex;
};
static_assert(sizeof(ExtraInstanceData) == 24);

struct ForestInstanceData {
    float tintRc1;
    float tintRc2;
    float tintRf;
    float tintU;
    float tintV;
};
static_assert(sizeof(ForestInstanceData) == 20);

struct UVWScaleInstanceData {
    float uvwScale0[2];
    float uvwScale[2];
};
static_assert(sizeof(UVWScaleInstanceData) == 16);

// The record of instance id i, at byte i x 204 of s_instances. Transforms are 3x3 column
// by column (X, Y, Z axis) followed by the offset.
struct HLSLInstanceData {
    float objToWorldTm[9];
    float objToWorldOffs[3];
    float worldToObjTm[9];
    float worldToObjOffs[3];
    float normalObjToWorldTm[9];
    float minWorldToObjScale;
    uint32_t shaderLink;  // the instance's material word; bit 30: mirrored
    int32_t movingInstanceIdx;
    ExtraInstanceData exData;
    ForestInstanceData forestData;
    UVWScaleInstanceData uvwScaleData;
};
static_assert(sizeof(HLSLInstanceData) == 204, "records are tightly packed");
static_assert(offsetof(HLSLInstanceData, objToWorldOffs) == 36);
static_assert(offsetof(HLSLInstanceData, worldToObjTm) == 48);
static_assert(offsetof(HLSLInstanceData, worldToObjOffs) == 84);
static_assert(offsetof(HLSLInstanceData, normalObjToWorldTm) == 96);
static_assert(offsetof(HLSLInstanceData, minWorldToObjScale) == 132);
static_assert(offsetof(HLSLInstanceData, shaderLink) == 136);
static_assert(offsetof(HLSLInstanceData, movingInstanceIdx) == 140);
static_assert(offsetof(HLSLInstanceData, exData) == 144);
static_assert(offsetof(HLSLInstanceData, exData.matteIndex) == 164);
static_assert(offsetof(HLSLInstanceData, forestData) == 168);
static_assert(offsetof(HLSLInstanceData, forestData.tintU) == 180);
static_assert(offsetof(HLSLInstanceData, uvwScaleData) == 188);
static_assert(offsetof(HLSLInstanceData, uvwScaleData.uvwScale) == 196);
inline constexpr uint32_t kInstanceMirroredBit = 1u << 30;

// One instance description of a top-level build: a row-major 3x4 object-to-world
// matrix, the instance id (low 24 bits) with the mask in the top byte, the hit-group
// contribution (low 24 bits) with the instance flags in the top byte, and the address of
// the bottom-level structure.
struct TLASInstanceDesc {
    float transform[3][4];
    uint32_t instanceIDAndMask;
    uint32_t contributionAndFlags;
    uint64_t accelerationStructure;

    void setInstance(uint32_t id, uint32_t mask) {
        instanceIDAndMask = (id & 0xFFFFFFu) | (mask & 0xFFu) << 24;
    }
    void setContribution(uint32_t base, uint32_t flags) {
        contributionAndFlags = (base & 0xFFFFFFu) | (flags & 0xFFu) << 24;
    }
    uint32_t mask() const { return instanceIDAndMask >> 24; }
    uint32_t flags() const { return contributionAndFlags >> 24; }
};
static_assert(sizeof(TLASInstanceDesc) == 64, "instance descriptions are 64 bytes");
static_assert(offsetof(TLASInstanceDesc, instanceIDAndMask) == 48);
static_assert(offsetof(TLASInstanceDesc, contributionAndFlags) == 52);
static_assert(offsetof(TLASInstanceDesc, accelerationStructure) == 56);

}  // namespace nebx

// ---- Scene resources ----------------------------------------------------------------------
// The scene heap's fixed region and the per-frame records the kernels read. Resources are
// bound by register in space 0, per-geometry resources in space 1, samplers in space 2.
// CPU constant blocks are the shader struct rounded up to 16 bytes (the constant-buffer
// register size); the tail bytes are written as zero and never read. Each block lives in
// a buffer rounded up to 256 bytes, and the constant-buffer view covers that buffer.

namespace nebx {

// Register kinds as range types: t, u, b, s.
enum HLSLRegisterKind : uint32_t { kRegT = 0, kRegU = 1, kRegB = 2, kRegS = 3 };

// `count` registers from `base`: one range each, or a single range of `count` when `single`.
struct HLSLRegisterRun {
    uint32_t kind;
    uint32_t base;
    uint32_t count;
    uint32_t single;
};

// Space 0, in slot order: slot k of the scene heap serves the k-th register of these runs.
inline constexpr HLSLRegisterRun kSceneFixedRegisterRuns[] = {
    {kRegU, 2, 1, 0},   {kRegU, 42, 1, 0},   {kRegU, 26, 1, 0},  {kRegU, 112, 1, 0}, {kRegU, 79, 1, 0},
    {kRegU, 114, 1, 0}, {kRegU, 27, 4, 0},   {kRegU, 113, 1, 0}, {kRegU, 31, 1, 0},  {kRegU, 110, 1, 0},
    {kRegU, 32, 2, 0},  {kRegU, 81, 9, 0},   {kRegT, 107, 3, 0}, {kRegT, 52, 2, 0},  {kRegT, 71, 1, 0},
    {kRegT, 90, 9, 0},  {kRegT, 80, 1, 0},   {kRegT, 115, 1, 0}, {kRegU, 70, 1, 0},  {kRegT, 0, 2, 0},
    {kRegU, 3, 1, 0},   {kRegB, 4, 4, 0},    {kRegB, 48, 1, 0},  {kRegB, 46, 1, 0},  {kRegB, 8, 1, 0},
    {kRegB, 14, 1, 0},  {kRegU, 15, 1, 0},   {kRegU, 47, 1, 0},  {kRegU, 49, 1, 0},  {kRegT, 111, 1, 0},
    {kRegT, 16, 2, 0},  {kRegT, 43, 1, 0},   {kRegU, 44, 1, 0},  {kRegT, 45, 1, 0},  {kRegT, 18, 1, 0},
    {kRegU, 19, 1, 0},  {kRegT, 20, 6, 0},   {kRegU, 34, 5, 0},  {kRegT, 39, 3, 0},  {kRegT, 118, 1, 0},
    {kRegT, 12, 2, 0},  {kRegU, 54, 1, 0},   {kRegU, 61, 6, 0},  {kRegU, 69, 1, 0},  {kRegU, 67, 2, 0},
    {kRegU, 72, 1, 0},  {kRegB, 73, 1, 0},   {kRegT, 74, 1, 0},  {kRegU, 75, 3, 0},  {kRegT, 78, 1, 0},
    {kRegU, 99, 1, 0},  {kRegT, 100, 7, 0},  {kRegU, 50, 2, 1},  {kRegU, 116, 1, 0}, {kRegT, 117, 1, 0},
    {kRegU, 119, 1, 0}, {kRegU, 120, 32, 1},
};
// `s_textures`: one unbounded t range after the fixed region.
inline constexpr uint32_t kSceneTextureRegister = 152;

constexpr uint32_t sceneFixedSlotCount() {
    uint32_t n = 0;
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns) n += r.count;
    return n;
}
// The register of a fixed slot, kind in the top byte.
constexpr uint32_t sceneFixedSlotRegister(uint32_t slot) {
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns) {
        if (slot < r.count) return (r.kind << 24) | (r.base + slot);
        slot -= r.count;
    }
    return 0xFFFFFFFFu;
}
constexpr uint32_t hlslReg(uint32_t kind, uint32_t reg) { return (kind << 24) | reg; }
static_assert(sceneFixedSlotCount() == 143, "the first texture sits at slot 143");
static_assert(sceneFixedSlotRegister(0) == hlslReg(kRegU, 2), "s_output");
static_assert(sceneFixedSlotRegister(42) == hlslReg(kRegT, 0), "s_tlas");
static_assert(sceneFixedSlotRegister(45) == hlslReg(kRegB, 4), "s_imgOpts");
static_assert(sceneFixedSlotRegister(48) == hlslReg(kRegB, 7), "s_control");
static_assert(sceneFixedSlotRegister(62) == hlslReg(kRegT, 18), "s_instances");
static_assert(sceneFixedSlotRegister(92) == hlslReg(kRegB, 73), "s_rtxdi_runtime_paramaters");
static_assert(sceneFixedSlotRegister(99) == hlslReg(kRegT, 100), "NoiseHighRes");
static_assert(sceneFixedSlotRegister(106) == hlslReg(kRegU, 50), "s_tmpSAT");
static_assert(sceneFixedSlotRegister(110) == hlslReg(kRegU, 119), "s_RE_matte_counter");
static_assert(sceneFixedSlotRegister(142) == hlslReg(kRegU, 151), "the last matte");

// Fixed slots the scene writes itself (slots 0 to 41 are the frame outputs).
enum HLSLSceneSlot : uint32_t {
    kSlotTlas = 42,
    kSlotConstantBlocks = 45,  // b4 to b7, then b48, b46, b8, b14
    kSlotFindClosestHitResult = 53,
    kSlotInstances = 62,
    kSlotRtxdiParameters = 92,
    kSlotCloudTextures = 99,  // seven
    kSlotTmpSAT = 106,
    kSlotMatteCounter = 110,
    kSlotMattes = 111,  // 32
    kSlotFirstTexture = 143,
};
inline constexpr uint32_t kSceneMatteSlots = 32;
static_assert(kSlotMattes + kSceneMatteSlots == kSlotFirstTexture);

// Space 1, one block per geometry: b0 g_constdata, t1 to t8 one each, t9 to t16 g_uvSets.
inline constexpr uint32_t kGeometryDescriptorSlots = 1 + 8 + 8;
static_assert(kGeometryDescriptorSlots == 17);
// Spaces 20 to 22, one descriptor each per mesh-light geometry (b0, t0, t0).
inline constexpr uint32_t kMeshLightDescriptorSlots = 3;
// Space 2: sampler heap slots 0 to 6 serve s0, s1, s2, s3, s5, s4, s6.
inline constexpr uint32_t kSceneSamplerRegisters[7] = {0, 1, 2, 3, 5, 4, 6};

// One constant block: the shader struct's size, the CPU block written and the buffer.
struct HLSLConstantBlockSize {
    uint32_t shaderBytes;
    uint32_t cpuBytes;
    uint32_t bufferBytes;
};
constexpr uint32_t hlslRoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }
constexpr bool hlslBlockConsistent(HLSLConstantBlockSize b) {
    return b.cpuBytes == hlslRoundUp(b.shaderBytes, 16) && b.bufferBytes >= hlslRoundUp(b.cpuBytes, 256) &&
           b.bufferBytes % 256 == 0;
}
inline constexpr HLSLConstantBlockSize kImageOptionsSize{132, 144, 256};   // s_imgOpts
inline constexpr HLSLConstantBlockSize kOptionsSize{680, 688, 768};        // s_options
inline constexpr HLSLConstantBlockSize kPerFrameDataSize{552, 560, 768};   // s_pfd
inline constexpr HLSLConstantBlockSize kControlDataSize{180, 192, 256};    // s_control
inline constexpr HLSLConstantBlockSize kCollisionDataSize{112, 112, 256};  // s_colData
inline constexpr HLSLConstantBlockSize kGizmoGlobalsSize{80, 80, 256};     // s_gizmoGlobals
inline constexpr HLSLConstantBlockSize kDebugDataSize{96, 96, 256};        // s_debug
inline constexpr HLSLConstantBlockSize kTexDirtDataSize{76, 80, 256};      // s_dirt
inline constexpr HLSLConstantBlockSize kRtxdiParametersSize{1456, 1456, 1536};
static_assert(hlslBlockConsistent(kImageOptionsSize) && hlslBlockConsistent(kOptionsSize) &&
              hlslBlockConsistent(kPerFrameDataSize) && hlslBlockConsistent(kControlDataSize) &&
              hlslBlockConsistent(kCollisionDataSize) && hlslBlockConsistent(kGizmoGlobalsSize) &&
              hlslBlockConsistent(kDebugDataSize) && hlslBlockConsistent(kTexDirtDataSize) &&
              hlslBlockConsistent(kRtxdiParametersSize));

// The cloud fields of s_options, from byte 592 to the end of the shader struct; the CPU
// block clears 96 bytes from 592, the last 8 of them past the struct.
struct HLSLCloudParameters {
    float offset[2];
    float phase[2];
    float start, range, end, reserved0;
    float sunDirection[3];
    float one;
    float density, variety, timeOfDay, cirrusAmount;
    float sceneCloudValue, sceneUnitLength, sunProperty;
    int32_t numContrails, enable, shadowEnable;
};
inline constexpr uint32_t kCloudParametersOffset = 592;
inline constexpr uint32_t kCloudParametersClearBytes = 96;
static_assert(sizeof(HLSLCloudParameters) == 88);
static_assert(kCloudParametersOffset + sizeof(HLSLCloudParameters) == kOptionsSize.shaderBytes);
static_assert(kCloudParametersOffset + kCloudParametersClearBytes == kOptionsSize.cpuBytes);
static_assert(offsetof(HLSLCloudParameters, sunDirection) == 624 - 592);
static_assert(offsetof(HLSLCloudParameters, density) == 640 - 592);
static_assert(offsetof(HLSLCloudParameters, timeOfDay) == 648 - 592);
static_assert(offsetof(HLSLCloudParameters, numContrails) == 668 - 592);
static_assert(offsetof(HLSLCloudParameters, shadowEnable) == 676 - 592);

struct HLSLCreateImportanceMapControlData {
    uint32_t texID, resX, resY, stage, currPass, srcTexIdx, dstTexIdx, isLastPass;
};
static_assert(sizeof(HLSLCreateImportanceMapControlData) == 32);
struct HLSLBakeLightTextureControlData {
    int32_t brdfID, isDisc, isMesh, outResX, outResY;
};
static_assert(sizeof(HLSLBakeLightTextureControlData) == 20);

// s_control; the CPU block is 192 bytes with the 12 bytes after it zero.
struct HLSLControlData {
    uint32_t aaSampleIdx;
    uint32_t reserved0;
    uint32_t maxShadowRaysPerWarp;
    uint32_t localResultsSizePerWarp;
    uint32_t rowGroupSize, rowStrideOffset, rowStride, rowTotalForDevice;
    uint32_t hasNonIDUVWScale;
    uint32_t intersectionFlags;
    uint32_t numMinDistSamples;
    uint32_t findClosestHitPixelX, findClosestHitPixelY;
    uint32_t reserved1[3];
    float findMinDistP1[4], findMinDistP2[4], findMinDistDir[4];
    float heatMapMult;
    uint32_t reserved2[3];
    HLSLCreateImportanceMapControlData createImpMap;
    HLSLBakeLightTextureControlData bakeLightTex;
};
static_assert(sizeof(HLSLControlData) == kControlDataSize.shaderBytes);
static_assert(offsetof(HLSLControlData, rowTotalForDevice) == 28);
static_assert(offsetof(HLSLControlData, findClosestHitPixelY) == 48);
static_assert(offsetof(HLSLControlData, findMinDistP1) == 64);
static_assert(offsetof(HLSLControlData, findMinDistDir) == 96);
static_assert(offsetof(HLSLControlData, heatMapMult) == 112);
static_assert(offsetof(HLSLControlData, createImpMap) == 128);
static_assert(offsetof(HLSLControlData, bakeLightTex) == 160);

// s_pathSpaceHashMap_p and _c.
struct HLSLLightHashCell {
    uint32_t color[3];
    uint32_t verificationHash;
    uint32_t count;
    uint32_t lastAccess;
};
static_assert(sizeof(HLSLLightHashCell) == 24);

// s_colResult: 1184 records.
struct HLSLCollisionResult {
    float dir[3];
    float dist;
};
static_assert(sizeof(HLSLCollisionResult) == 16);
inline constexpr uint32_t kCollisionResultCount = 1184;

// s_findClosestHitResult: 32 records.
struct HLSLFindClosestHitResult {
    float rayOrigin[3];
    float rayDir[3];
    float normal[3];
    float closestHitDistance;
    int32_t instanceID, materialID, blasID, blasGeomID;
    uint32_t triIdx;
};
static_assert(sizeof(HLSLFindClosestHitResult) == 60);
static_assert(offsetof(HLSLFindClosestHitResult, instanceID) == 40);
static_assert(offsetof(HLSLFindClosestHitResult, triIdx) == 56);
inline constexpr uint32_t kFindClosestHitResultCount = 32;

// s_impMapInfoResult.
struct HLSLImportanceMapInfo {
    float averageIntensity;
};
static_assert(sizeof(HLSLImportanceMapInfo) == 4);

// s_rtxdi_light_reservoirs and s_rtxdi_presampling elements; their inner words follow the
// light-sampling kit.
struct RTXDI_PackedReservoir {
    uint32_t words[6];
};
static_assert(sizeof(RTXDI_PackedReservoir) == 24);
struct RTXDI_PresampledLight {
    uint32_t words[2];
};
static_assert(sizeof(RTXDI_PresampledLight) == 8);
// s_rtxdi_neighbor_offsets: R8G8_SNORM pairs.
inline constexpr uint32_t kRtxdiNeighborOffsetBytes = 2;

// Fixed-slot element sizes.
inline constexpr uint32_t kAccumulationElementBytes = 16;  // s_aaSum, s_aaSqrDiff
inline constexpr uint32_t kTextureInfoBytes = 20;          // s_texInfos
inline constexpr uint32_t kLutEntryBytes = 12;             // s_lutData
inline constexpr uint32_t kAutoExposureCount = 256;        // s_autoExposure floats

// The pipeline's shader-identifier block handed to the scene is a table of 294 identifier
// addresses (8 bytes each), not the 32-byte identifiers themselves: 2352 bytes.
inline constexpr uint32_t kShaderIdentifierBlockEntries = 294;
struct ShaderIdentifierBlock {
    const void* identifiers[kShaderIdentifierBlockEntries];
};
static_assert(sizeof(ShaderIdentifierBlock) == 2352);

}  // namespace nebx

// ---- Camera and per-frame constants of the path tracer -----------------------------------
// HLSLCameraData is filled from the scene camera (CameraState::fillCameraData); two copies,
// current and previous frame, sit in 256-byte slots of HLSLPerFrameData (s_pfd, b6).

namespace nebx {

// Camera types (low four bits of cameraTypeAndFlags) and flag bits.
inline constexpr int32_t kCameraTypeMask = 0xF;
inline constexpr int32_t kCameraPerspective = 0;
inline constexpr int32_t kCameraCube6x1 = 1;
inline constexpr int32_t kCameraStereoCube6x1 = 2;
inline constexpr int32_t kCameraSpherical = 3;
inline constexpr int32_t kCameraStereoSpherical = 4;
inline constexpr int32_t kCameraOrthographic = 5;
inline constexpr int32_t kCameraDepthOfField = 0x10;
inline constexpr int32_t kCameraPolygonalAperture = 0x20;
inline constexpr int32_t kCameraVerticalTiltCorrection = 0x40;
inline constexpr int32_t kCameraPerPixelOffsets = 0x200;

struct HLSLPhysicalCameraData {
    int32_t cameraTypeAndFlags;
    float filmWidth;
    float apertureDist;  // lens to film
    float focalLength;
    float zoomFactor;
    float vertTilt_or_eyeDistance;
    float horTilt;
    float horShift_or_panoCamFovX;
    float vertShift_or_panoCamFovY;
    float apertureSize;
    float focusDist;
    float centerBias;
    float biasPower;
    int32_t numSides;
    float sidesRotationDeg;
    float sidesRotationRad;
    float aniso;
    float orthoWidth;
};
static_assert(sizeof(HLSLPhysicalCameraData) == 72);

struct HLSLCameraData {
    float c2w_x[4], c2w_y[4], c2w_z[4], c2w_offs[4];  // right, up, forward, position
    float w2c_x[4], w2c_y[4], w2c_z[4], w2c_offs[4];
    float precalc;  // filmWidth / (zoomFactor x apertureDist)
    float hfov;     // radians
    int32_t pxWidth;
    int32_t pxHeight;
    int32_t upAxis;  // 1: world up is z
    float upscaleFactor;
    float clipNear;
    float clipFar;
    float pixelSpreadAngle;
    float initialPixelWidth;
    float reserved[2];
    HLSLPhysicalCameraData physProp;
};
static_assert(sizeof(HLSLCameraData) == 248);
static_assert(offsetof(HLSLCameraData, w2c_x) == 64);
static_assert(offsetof(HLSLCameraData, precalc) == 128);
static_assert(offsetof(HLSLCameraData, pixelSpreadAngle) == 160);
static_assert(offsetof(HLSLCameraData, physProp) == 176);

struct HLSLPerFrameData {
    int32_t frameCounter;  // frames accumulated since the last reset
    int32_t lightCount;
    int32_t lightValue;
    int32_t reserved0;
    int32_t sceneValue;
    int32_t reserved1;
    float frameValue;  // passed by the core with each upload
    float unitLength;  // length of one scene unit
    float animationFrame;
    int32_t reserved2[3];
    HLSLCameraData cam;
    uint8_t camPadding[8];
    HLSLCameraData camPrevFrame;
};
static_assert(sizeof(HLSLPerFrameData) == kPerFrameDataSize.shaderBytes);
static_assert(offsetof(HLSLPerFrameData, frameValue) == 24);
static_assert(offsetof(HLSLPerFrameData, animationFrame) == 32);
static_assert(offsetof(HLSLPerFrameData, cam) == 48);
static_assert(offsetof(HLSLPerFrameData, camPrevFrame) == 304);

}  // namespace nebx

// ---- Triangle lights -----------------------------------------------------------------------
// s_triLights (t43): one record per emitting triangle, in world space, written by the light
// pass; the path tracer picks them uniformly for light sampling.
namespace nebx {

struct HLSLTriangleLight {
    float v0[3];
    float edge1[3];  // v1 - v0
    float edge2[3];  // v2 - v0
    float emission[3];
    float area;
    int32_t instanceID;
    uint32_t flags;  // kTriangleLightTwoSided
};
static_assert(sizeof(HLSLTriangleLight) == 60, "triangle lights are 60 bytes");
inline constexpr uint32_t kTriangleLightTwoSided = 1;

}  // namespace nebx
