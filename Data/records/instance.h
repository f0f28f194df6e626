// The per-instance records the ray shaders index by instance id, and the 64-byte instance
// descriptions of top-level builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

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
// The instance material word (shaderLink): a material index in the low 24 bits, a BRDF
// slot instead with kShaderLinkBuiltIn, no material with kShaderLinkNone; bit 30 mirrored.
inline constexpr uint32_t kShaderLinkIndexMask = 0xFFFFFFu;
inline constexpr uint32_t kShaderLinkNone = 1u << 24;
inline constexpr uint32_t kShaderLinkBuiltIn = 1u << 25;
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
