// Shading-graph evaluation in the kernels: the node data words the CPU serialises (one
// record per node: type index, size, result slot, output id, output width, sub-graph slot
// base, then the type's parameters; a two-word header, its size 2, opens a sub-graph, or a
// main graph whose first records are those of one output, its first word then the words from
// the graph's start to their end), walked record by record from a graph's start word.
// Each record runs the callable of its node type (call_ + family prefix + type name); types
// without a kernel of their own resolve to the shared evaluator, which knows every type
// written here and leaves the others' results unset, so that the inputs they feed keep
// their constants.
#pragma once

#include <cstdint>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_math.h"
#include "Data/texture_sampling.h"

namespace softgpu {
class RayContext;
}

namespace nebx::kernels {

struct ForwardPayload;

// Local result slots of one evaluation: a graph's own and those of the sub-graphs it calls.
inline constexpr uint32_t kGraphResultSlots = 2048;
inline constexpr uint32_t kMaxSubGraphDepth = 4;
inline constexpr uint32_t kMaxGraphRecords = 4096;

// Result words of the default output of each type; 0 where the outputs differ in width and
// the record carries the width.
extern const uint8_t kNodeOutputWidths[kNodeTypeCount];

// Where a graph is evaluated.
struct ShadingPoint {
    float uvw[3];  // the default mapping channel
    float position[3];
    float normal[3];
    // The UVW-select tables in materials_extra_data (plain, normal-map look-ups) of the
    // material above the BRDF, -1 for none: selection nodes evaluate the generator graph
    // that a table gives for their id.
    int32_t uvwTables[2] = {-1, -1};
    // The BRDF's other mapping channels: entry i of its channel set in channels[i], when
    // bit i of channelMask is set; look-ups of an entry without one read the default channel.
    uint32_t channelMask = 0;
    float channels[8][3] = {};
    // The channels of the UVW-select material's generators, in the same form: a generator
    // graph it selects reads these in place of the BRDF's.
    uint32_t selectChannelMask = 0;
    float selectChannels[8][3] = {};
    // Towards the viewer (unit), or zero where the point is not seen along a ray.
    float view[3] = {};
    // The point and its normal in the space of the object hit, when objectSpace is set;
    // object-space mappings read the world ones otherwise (fog, bakes).
    bool objectSpace = false;
    float objectPosition[3] = {};
    float objectNormal[3] = {};
    // The world's directions in the object's space (3x3, as transformVector reads it), when
    // objectSpace is set.
    float worldToObject[9] = {};
    // Where a bump's u and v copies of a position mapping read: the world offset of one bump
    // step along u and along v; zero outside a bump.
    float bumpStep[2][3] = {};
    // What per-object variations key on: the hit's object id (its render id), instance and
    // material; zero where the point has none.
    int32_t objectId = 0;
    uint32_t instanceId = 0, materialId = 0;

    // The u and v a look-up of channel-set entry `entry` (-1 the default channel) reads.
    void uv(int32_t entry, float& u, float& v) const {
        const bool other = entry >= 0 && entry < 8 && ((channelMask >> entry) & 1);
        u = other ? channels[entry][0] : uvw[0];
        v = other ? channels[entry][1] : uvw[1];
    }
};

// One evaluation of a graph and the sub-graphs it calls at one shading point.
struct GraphEvaluation {
    const uint32_t* words = nullptr;
    uint32_t wordCount = 0;
    ShadingPoint point{};
    SceneTextures textures;
    softgpu::RayContext* ctx = nullptr;  // set while evaluateGraph runs
    uint32_t uvwVariant = 0;             // the UVW-select table read: 1 for normal maps
    uint32_t depth = 0;
    // Bitmaps read with the smooth look-up: a bump graph's heights, whose slope shades.
    bool smoothBitmaps = false;
    uint32_t recordsRun = 0;  // node records run, the sub-graphs' included
    uint32_t valid[kGraphResultSlots / 32] = {};
    float results[kGraphResultSlots];

    bool isValid(uint32_t slot) const {
        return slot < kGraphResultSlots && (valid[slot / 32] >> (slot % 32)) & 1;
    }
    void setValid(uint32_t slot, bool v) {
        if (slot >= kGraphResultSlots) return;
        if (v)
            valid[slot / 32] |= 1u << (slot % 32);
        else
            valid[slot / 32] &= ~(1u << (slot % 32));
    }
};

// What a node callable receives.
struct NodeCallParams {
    GraphEvaluation* evaluation;
    uint32_t record;    // word index of the node's record
    uint32_t slotBase;  // the graph's first result slot
};

// The node words of the scene heap, null when none are bound.
const uint32_t* boundGraphWords(const softgpu::RayContext& ctx, uint32_t& count);

// Runs the records of the graph at `start` (a main graph, or a sub-graph with its header)
// with results from slotBase; false when the words end before the graph does.
bool evaluateGraph(softgpu::RayContext& ctx, GraphEvaluation& e, uint32_t start, uint32_t slotBase);
// Runs only the records of the main graph's leading output, from its start to the end its
// header gives (the nodes that output depends on, results from slot 0); the whole graph when
// it opens with no such header.
bool evaluateLeadingOutput(softgpu::RayContext& ctx, GraphEvaluation& e, uint32_t start);

// The procedural smoke: a density in 0 to 1 at p, of features about `size` across, from
// `octaves` octaves of noise (each twice the frequency and half the weight of the one before,
// the sum keeping its contrast as octaves add detail) raised to `exponent`, so that more
// thins it to wisps. The same point always gives the same density.
float smokeDensity(const Vec3& p, float size, int32_t octaves, float exponent);

// The shared evaluator of every node type (the fallback target of "call_").
void evaluateNode(softgpu::RayContext& ctx, void* params);

// A graph result as a BRDF input reads it: rgb of the slot (x alone for scalars); false
// when the slot is unset.
bool graphResult(const GraphEvaluation& e, int32_t slot, bool scalar, Vec3& out);

// The record's normal map reads a texture slot or a normal-map graph.
inline bool brdfHasNormalMap(const HLSLBRDFData& b) {
    return b.slots[kNormalMapSlot].textureIndex >= 0 || b.normalGraphOffset >= 0;
}
// The shading normal n (unit, on the side the triangle winds to) tilted by the record's
// tangent-space normal map at (u, v), with tangent the surface's direction of increasing u;
// n unchanged without a usable tangent. mult scales the map's strength (the renderer's global
// normal-map multiplier); mirrored: the instance's transform mirrors (its frame turns handedness).
Vec3 applyNormalMap(const HLSLBRDFData& b, const SceneTextures& textures, float u, float v,
                    const Vec3& tangent, const Vec3& n, float mult = 1.0f, bool mirrored = false);
// As above with the map's colour from the record's normal-map graph when it gives one, else
// from the normal-map slot.
Vec3 applyNormalMap(softgpu::RayContext& ctx, const HLSLBRDFData& b, const ShadingPoint& point,
                    const Vec3& tangent, const Vec3& n, float mult = 1.0f, bool mirrored = false);

// The record's bump reads a texture slot or a bump graph.
inline bool brdfHasBump(const HLSLBRDFData& b) {
    return b.slots[kBumpSlot].textureIndex >= 0 || b.bumpGraphOffset >= 0;
}
// The UV step of the bump's finite differences (the bump graphs' offset inputs use it too).
inline constexpr float kBumpSampleStep = 1.0f / 1024.0f;
// The shading normal n tilted as the record's bump height (times its bump amount, a height
// in scene units) slopes over the surface, whose directions of increasing u and v are dPdu
// and dPdv (scene units per UV unit): the height is read from the bump graph's three
// results (here, a u step on, a v step on) when the graph gives them, else from the bump
// slot at the same three places. Bitmaps are read there with the smooth look-up: a step
// inside one texel of a bilinear look-up would give that texel's flat slope, so the shading
// would show the texels as facets. n unchanged without usable directions. mult scales the
// bump amount (the renderer's global bump multiplier).
Vec3 applyBump(softgpu::RayContext& ctx, const HLSLBRDFData& b, const ShadingPoint& point, const Vec3& dPdu,
               const Vec3& dPdv, const Vec3& n, float mult = 1.0f);

// The BRDF record's inputs at a shading point: graph results where the record links an
// input to one, texture slots that sample a texture, the constants otherwise.
void shadeBRDFInputs(softgpu::RayContext& ctx, const HLSLBRDFData& in, HLSLBRDFData& out,
                     const ShadingPoint& point);
// Where a forward hit's shading graphs are evaluated (path_tracer_ray_generation.cpp): its
// mapping channels, its point and normal in the world and in its instance's object.
ShadingPoint shadingPointOf(const ForwardPayload& hit, const Vec3& toViewer,
                            const softgpu::StructuredBuffer<HLSLInstanceData>& instances);
// Whether the record needs shading (a graph or a textured input slot), as its writer marked
// it (kBRDFShadedInputs); else its constants hold.
bool brdfNeedsShading(const HLSLBRDFData& b);
// The opacity of the record at a UV: 1 without an opacity slot texture, 0 when the slot
// says fully transparent.
float brdfOpacity(const HLSLBRDFData& b, const SceneTextures& textures, float u, float v);

// Registers "call_empty", the shared evaluator behind "call_", and the node kernels of
// their own.
void registerShadingNodeKernels();

}  // namespace nebx::kernels
