// The material records: HLSLMaterialData per material slot and materials_extra_data, the
// words of the variable-length tables of list materials. All fields are little-endian
// 32-bit values, with no padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// Material record kinds (bits 0-3 of flags).
inline constexpr uint32_t kMaterialKindMask = 0xF;
// A multi-material whose face ids wrap around its largest id (id modulo largest + 1).
inline constexpr uint32_t kMaterialMultiWrapsIds = 0x10;
inline constexpr uint32_t kMaterialMulti = 1;
inline constexpr uint32_t kMaterialTwoSided = 2;
// A two-sided record: words 5 and 6 its front and back materials, words 7-9 its translucency
// colour, or word 7 the BRDF slot whose diffuse input is its textured translucency (flag
// kMaterialTwoSidedTexturedTranslucency); kMaterialTwoSidedByFrontDiffuse multiplies the
// translucency by the front material's diffuse colour.
inline constexpr uint32_t kMaterialTwoSidedTexturedTranslucency = 0x10;
inline constexpr uint32_t kMaterialTwoSidedByFrontDiffuse = 0x20;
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
    int32_t words[10];          // words 5-14: kind-specific children and values; of a
                                // UVW-select record the channel count, the named-channel
                                // bits and the channels its generators' graphs read
};
static_assert(sizeof(HLSLMaterialData) == 60, "HLSLMaterialData is 15 words");
static_assert(offsetof(HLSLMaterialData, baseMaterial) == 4);
static_assert(offsetof(HLSLMaterialData, tableOffset) == 8);
static_assert(offsetof(HLSLMaterialData, secondTableOffset) == 12);
static_assert(offsetof(HLSLMaterialData, largestId) == 16);
static_assert(offsetof(HLSLMaterialData, words) == 20);
inline constexpr int32_t kNoMaterialIndex = 0x7FFFFFFF;

// materials_extra_data is an array of these words. A table is one word 0 when empty; the
// dense form {span, smallest key, span values}; or the sparse form {-count, count keys
// ascending, count values}.
using MaterialsExtraDataWord = int32_t;
static_assert(sizeof(MaterialsExtraDataWord) == 4, "materials_extra_data holds 32-bit words");

}  // namespace nebx
