// The sizes of the constant blocks of the scene heap: each shader struct, the CPU block that
// is written (the struct rounded up to 16 bytes, the constant-buffer register size; the tail
// bytes are written as zero and never read) and the buffer (rounded up to 256 bytes), which
// the constant-buffer view covers.
#pragma once

#include <cstdint>

namespace nebx {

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

}  // namespace nebx
