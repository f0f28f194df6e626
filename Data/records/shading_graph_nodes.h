// The shading-graph node data the CPU serialises and the kernels walk (t24, an R32_FLOAT
// view of 32-bit words): one record per node, starting with its type index, size, result
// slot, output id, output width and sub-graph slot base, then the type's parameters. A
// record shorter than the header is a sub-graph's header; a graph ends with the end word.
#pragma once

#include <cstdint>

namespace nebx {

// Words every record starts with.
inline constexpr int kNodeWordType = 0, kNodeWordSize = 1, kNodeWordSlot = 2, kNodeWordOutputId = 3,
                     kNodeWordOutputWidth = 4, kNodeWordSubGraphBase = 5;
inline constexpr uint32_t kNodeRecordHeaderWords = 3;
inline constexpr uint32_t kGraphEndWord = 0xFFFFFFFFu;

inline constexpr uint32_t kNodeTypeCount = 105;

// The node types the kernels evaluate, as X(name, index): the one list behind their index names
// below, nodeTypeEvaluated() and the kernels' dispatch, which runs eval<name> for each
// (Data/shading_node_kernels.cpp). A type added here without its evaluation does not build, so
// the load's warnings of maps drawn as a stand-in cannot drift from what the kernels compute.
#define NEBX_EVALUATED_NODE_TYPES(X) \
    X(UVWGenChannel, 0)              \
    X(TexBitmap, 1)                  \
    X(TexCombineColor, 2)            \
    X(TexFalloff, 4)                 \
    X(TexFloatToColor, 6)            \
    X(ColorCorrection, 8)            \
    X(TexTriPlanar, 9)               \
    X(TexAColorOp, 11)               \
    X(TexAColor, 13)                 \
    X(TexMix, 15)                    \
    X(UVWGenObject, 17)              \
    X(TexGradient, 19)               \
    X(TexGradRamp, 21)               \
    X(TexCellular, 22)               \
    X(TexInvert, 23)                 \
    X(TexChecker, 24)                \
    X(TexTiles, 29)                  \
    X(CommonTexture, 31)             \
    X(MappedTexture, 32)             \
    X(TexBlend, 39)                  \
    X(TexClamp, 41)                  \
    X(TexColorConstant, 45)          \
    X(TexColorToFloat, 49)           \
    X(TexFloatOp, 62)                \
    X(TexLayered, 69)                \
    X(TexLuminance, 71)              \
    X(TexMarble, 72)                 \
    X(TexNoise, 80)                  \
    X(UVWGenSelect, 104)

// Node type indices the kernels know by name.
enum NodeTypeIndex : uint32_t {
#define NEBX_NODE_TYPE_INDEX(name, index) kNode##name = index,
    NEBX_EVALUATED_NODE_TYPES(NEBX_NODE_TYPE_INDEX)
#undef NEBX_NODE_TYPE_INDEX
};

// Whether the kernels evaluate nodes of the type. A node of another type leaves its result
// unset, and what it feeds keeps its constant.
constexpr bool nodeTypeEvaluated(uint32_t type) {
    switch (type) {
#define NEBX_NODE_TYPE_CASE(name, index) case kNode##name:
        NEBX_EVALUATED_NODE_TYPES(NEBX_NODE_TYPE_CASE)
#undef NEBX_NODE_TYPE_CASE
        return true;
        default:
            return false;
    }
}

}  // namespace nebx
