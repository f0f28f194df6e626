// Preparation of texture node types: what a node's GPU function reads, derived from the
// parameters the plugin gave (a curve sampled into a table, reciprocals, index tables,
// the flags of what a node reads of the hit).
#pragma once

#include <cstdint>

namespace nebx {

class ShadingGraph;
class ShadingNode;
struct ShadingNodeParam;

// The y of a curve of n points (6 floats each: x, y, in-tangent, out-tangent; types non-zero
// where the tangents apply) at x, between minx and maxx.
float evaluateBezierCurve(const float* points, const int32_t* types, float x, float minx, float maxx, int32_t n);

void prepareBezierCurve(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareGradient(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareMulti(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags);
void prepareMultiX(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags);
void prepareForestColor(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags);
void prepareCellular(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareColorCorrection(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareSmoke(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareRock(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareNoise(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareEdges(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags);
void prepareFalloff(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareGradRamp(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareRamp(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareRemap(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
// Unset layers are dropped; unset masks and unset inputs read a shared constant.
void prepareLayeredMax(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareLayered(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void prepareTiles(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
void preparePlusMinusAverage(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);
// Tile rows from the custom pattern text or a preset, and the herringbone tables.
void prepareBerconTile(ShadingGraph*, ShadingNode* node, ShadingNodeParam* values, int32_t, uint32_t*);
// Sizes of 0 become 1 (Replacement 1) or 0.0001 (Replacement 0).
inline constexpr char kTexSpeckleName[] = "TexSpeckle", kTexMarbleMaxName[] = "TexMarbleMax",
                      kTexStuccoName[] = "TexStucco";
template <const char* Type, int Replacement>
void prepareNonZeroSize(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*);

}  // namespace nebx
