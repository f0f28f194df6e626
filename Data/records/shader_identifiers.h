// The pipeline's shader-identifier block handed to the scene.
#pragma once

#include <cstdint>

namespace nebx {

// The pipeline's shader-identifier block handed to the scene is a table of 294 identifier
// addresses (8 bytes each), not the 32-byte identifiers themselves: 2352 bytes.
inline constexpr uint32_t kShaderIdentifierBlockEntries = 294;
struct ShaderIdentifierBlock {
    const void* identifiers[kShaderIdentifierBlockEntries];
};
static_assert(sizeof(ShaderIdentifierBlock) == 2352);

}  // namespace nebx
