// The BRDF records (HLSLBRDFData, one per BRDF slot), their inputs and their fixed texture
// slots. All fields are little-endian 32-bit values, with no padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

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
inline constexpr uint32_t kSlotNearest = 0x400;  // the bitmap's nearest texel, unfiltered
// The top bits of the flags: the local result slot plus one of the input-graph node that
// samples the slot's bitmap where the slot cannot place it (a turn, a crop, a UVW selection),
// 0 when the slot answers itself. Only the opacity slot, which has no BRDF input of its own
// to carry a result slot, uses them.
inline constexpr uint32_t kSlotGraphResultShift = 20;

// A texture input in fixed form: constant, one bitmap with its colour transfer and
// placement, and the mapping channel.
struct MaterialTextureSlot {
    uint32_t flags;
    float value[3];
    float textureMultiplier;
    int32_t textureIndex;  // -1 none; on the opacity slot -2 fully transparent, -3 the constant below 1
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

// The result slot of the graph node that samples the slot's bitmap; -1 for none.
inline int32_t slotGraphResult(const MaterialTextureSlot& s) {
    return int32_t(s.flags >> kSlotGraphResultShift) - 1;
}
inline void setSlotGraphResult(MaterialTextureSlot& s, int32_t result) {
    const uint32_t low = (1u << kSlotGraphResultShift) - 1;
    const uint32_t word = result >= 0 && uint32_t(result) < (1u << (32 - kSlotGraphResultShift)) - 1
                              ? uint32_t(result) + 1
                              : 0u;
    s.flags = (s.flags & low) | (word << kSlotGraphResultShift);
}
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
// Normal-map bits: blue maps [0, 1] to z in [-1, 1]; red or green flipped, or swapped; the
// map went through a triplanar texture or an identity UVW select; the map is read linear.
inline constexpr uint32_t kBRDFNormalBlueToZ = 0x2000;
inline constexpr uint32_t kBRDFNormalFlipRed = 0x4000;
inline constexpr uint32_t kBRDFNormalFlipGreen = 0x8000;
inline constexpr uint32_t kBRDFNormalSwapRedGreen = 0x10000;
inline constexpr uint32_t kBRDFNormalTriplanar = 0x20000;
inline constexpr uint32_t kBRDFNormalUVWSelect = 0x40000;
inline constexpr uint32_t kBRDFNormalLinear = 0x80000;
inline constexpr uint32_t kBRDFCarPaint = 0x100000;
// A refracting material whose refraction affects the shadows it casts: shadow rays pass it,
// dimmed by what it transmits, where transparent shadows are on.
constexpr bool refractionAffectsShadows(uint32_t flags) {
    constexpr uint32_t both = kBRDFRefraction | kBRDFRefractAffectShadows;
    return (flags & both) == both;
}
// An input of the record varies over the surface (an input graph, or an input slot with a
// texture): hits shade the inputs. Worked out by markShadedInputs when records are written.
inline constexpr uint32_t kBRDFShadedInputs = 0x200000;

// A refraction through a wall too thin to have an inside (a window of one face, a soap
// bubble): light passes straight on, and each face reflects and lets through what a thin pane
// of the index does.
inline constexpr uint32_t kBRDFThinWalled = 0x400000;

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
    BRDFInputValue refractionGlossiness;  // roughness with kBRDFUseRoughness
    uint32_t flags;
    int32_t brdfType;  // 0 Phong, 1 Blinn, 2 Ward, 3 the AlSurface microfacet model, 4 GGX
    // The matte the material renders into: matte index x 4 + channel, -1 none.
    int32_t matteSlot;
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

// The texture slots the thirteen inputs read: what hits shade.
inline constexpr int kInputTextureSlots[] = {0, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The inputs themselves.
inline constexpr BRDFInputValue HLSLBRDFData::*kShadedInputs[] = {&HLSLBRDFData::emission,
                                                                  &HLSLBRDFData::diffuse,
                                                                  &HLSLBRDFData::reflection,
                                                                  &HLSLBRDFData::reflectionGlossiness,
                                                                  &HLSLBRDFData::reflectionIOR,
                                                                  &HLSLBRDFData::metalness,
                                                                  &HLSLBRDFData::coatColor,
                                                                  &HLSLBRDFData::coatAmount,
                                                                  &HLSLBRDFData::coatGlossiness,
                                                                  &HLSLBRDFData::coatIOR,
                                                                  &HLSLBRDFData::refractionColor,
                                                                  &HLSLBRDFData::refractionIOR,
                                                                  &HLSLBRDFData::refractionGlossiness};
static_assert(sizeof kShadedInputs / sizeof kShadedInputs[0] == sizeof kInputTextureSlots / sizeof(int));

// Sets or clears kBRDFShadedInputs from the input slots and the inputs that read the input
// graph; writers call it once the graph offsets and the slots are final. A graph that no
// input reads (one only the opacity's candidate hits evaluate) leaves the hits' inputs fixed.
inline void markShadedInputs(HLSLBRDFData& b) {
    bool shaded = false;
    if (b.inputGraphOffset >= 0)
        for (BRDFInputValue HLSLBRDFData::*input : kShadedInputs)
            shaded = shaded || (b.*input).resultSlot >= 0;
    for (int slot : kInputTextureSlots) shaded = shaded || b.slots[slot].textureIndex >= 0;
    b.flags = shaded ? (b.flags | kBRDFShadedInputs) : (b.flags & ~kBRDFShadedInputs);
}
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
static_assert(offsetof(HLSLBRDFData, refractionGlossiness) == 196);
static_assert(offsetof(HLSLBRDFData, flags) == 212);
static_assert(offsetof(HLSLBRDFData, brdfType) == 216);
static_assert(offsetof(HLSLBRDFData, matteSlot) == 220);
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

}  // namespace nebx
