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

// Node type indices the kernels know by name.
enum NodeTypeIndex : uint32_t {
    kNodeUVWGenChannel = 0,
    kNodeTexBitmap = 1,
    kNodeTexCombineColor = 2,
    kNodeTexFalloff = 4,
    kNodeTexGradient = 19,
    kNodeTexTiles = 29,
    kNodeTexLayered = 69,
    kNodeTexMarble = 72,
    kNodeColorCorrection = 8,
    kNodeTexTriPlanar = 9,
    kNodeTexAColorOp = 11,
    kNodeTexAColor = 13,
    kNodeUVWGenObject = 17,
    kNodeTexMix = 15,
    kNodeTexGradRamp = 21,
    kNodeTexCellular = 22,
    kNodeTexInvert = 23,
    kNodeTexChecker = 24,
    kNodeCommonTexture = 31,
    kNodeMappedTexture = 32,
    kNodeTexFloatToColor = 6,
    kNodeTexBlend = 39,
    kNodeTexClamp = 41,
    kNodeTexColorConstant = 45,
    kNodeTexColorToFloat = 49,
    kNodeTexFloatOp = 62,
    kNodeTexLuminance = 71,
    kNodeTexNoise = 80,
    kNodeUVWGenSelect = 104,
};

// Whether the kernels evaluate nodes of the type: exactly the types named above. A node of
// another type leaves its result unset, and what it feeds keeps its constant.
constexpr bool nodeTypeEvaluated(uint32_t type) {
    switch (type) {
        case kNodeUVWGenChannel:
        case kNodeTexBitmap:
        case kNodeTexCombineColor:
        case kNodeTexFalloff:
        case kNodeTexGradient:
        case kNodeTexTiles:
        case kNodeTexLayered:
        case kNodeTexMarble:
        case kNodeColorCorrection:
        case kNodeTexTriPlanar:
        case kNodeTexAColorOp:
        case kNodeTexAColor:
        case kNodeUVWGenObject:
        case kNodeTexMix:
        case kNodeTexGradRamp:
        case kNodeTexCellular:
        case kNodeTexInvert:
        case kNodeTexChecker:
        case kNodeCommonTexture:
        case kNodeMappedTexture:
        case kNodeTexFloatToColor:
        case kNodeTexBlend:
        case kNodeTexClamp:
        case kNodeTexColorConstant:
        case kNodeTexColorToFloat:
        case kNodeTexFloatOp:
        case kNodeTexLuminance:
        case kNodeTexNoise:
        case kNodeUVWGenSelect:
            return true;
        default:
            return false;
    }
}

}  // namespace nebx
