// The path tracer's ray-tracing kernels: the progressive ray-generation kernel, the miss,
// hit-group and callable members of the pipeline, and the payloads they share. The shader
// table they index is laid out in Data/records/shader_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Data/records/shader_table.h"

namespace nebx::kernels {

// Registers the library's kernels under their export names (idempotent).
void registerPathTracingKernels();

// What the forward ray's closest-hit kernel reports.
struct ForwardPayload {
    uint32_t hit;
    uint32_t frontFace;
    float t;
    float position[3];
    float geometricNormal[3];  // world space, facing the ray's origin side as the triangle winds
    float shadingNormal[3];
    float uv[2];
    float tangent[3];    // world space, along increasing u; zero without usable UVs
    float bitangent[3];  // world space, along increasing v; zero without usable UVs
    float triangleArea;  // world space
    // What the rounding of the position and of the triangle's plane grows with: the largest
    // world coordinate the corners and the instance's move reach.
    float positionScale;
    int32_t brdfSlot;  // -1: the default surface
    uint32_t materialId;
    int32_t objectID;
    uint32_t instanceID;
    int32_t lightIndex;  // the GPU light of light geometry, else kNotLightGeometry
    // The word offsets of the UVW-select tables above the hit's BRDF (plain look-ups,
    // normal-map look-ups), -1 for none.
    int32_t uvwTables[2];
    // The nearest distance at which the ray went past a see-through part of a surface, 0 for
    // none: without transparent shadows what lies beyond lights nothing.
    float passedT;
    // A two-sided material with a translucency shows its own side's material or, through the
    // thin surface, its other side's as lit from there; the hit picks one. In: a uniform
    // number in [0, 1) that picks it, set by the tracing path (0 keeps the side hit unless
    // the translucency is whole). Out: which was picked (kSideUnweighted: no translucency at
    // the hit) and what the pick weighs the hit's shading by.
    float sideChoice;
    uint32_t side;
    float sideWeight[3];
    // The UVWs of the BRDF's other mapping channels (entry i of its channel set in row i,
    // set when bit i of channelMask is), and the same for the channels the UVW-select
    // record's generators read. Rows are read only where their mask says, so a trace leaves
    // them unset: they are most of the payload.
    uint32_t channelMask;
    uint32_t selectChannelMask;
    float channelUVW[8][3];
    float selectChannelUVW[8][3];
};

inline constexpr uint32_t kSideUnweighted = 0, kSideOwn = 1, kSideOther = 2;

// A payload ready for a trace: everything zero but the channel rows. Cleared in parts of at
// most 64 bytes, which compile to a few vector stores: one clear of the whole compiles to a
// string store for the kernels' processor, whose start costs more than the stores.
inline void clearForwardPayload(ForwardPayload& p) {
    constexpr size_t kCleared = offsetof(ForwardPayload, channelUVW), kPart = 64;
    static_assert(kCleared > 2 * kPart && kCleared <= 3 * kPart);
    char* bytes = reinterpret_cast<char*>(&p);
    std::memset(bytes, 0, kPart);
    std::memset(bytes + kPart, 0, kPart);
    std::memset(bytes + 2 * kPart, 0, kCleared - 2 * kPart);
}

struct ShadowPayload {
    uint32_t visible;
    // Set by the ray's caller: refracting surfaces whose material lets them affect shadows
    // pass the ray, their transmission at its direction (unit) multiplied into
    // `transmittance` (which the caller sets to one), and `crossed` set. Without it they block
    // the ray as any surface does.
    uint32_t tints;
    uint32_t crossed;
    float transmittance[3];
    float direction[3];
    // The log of what the fog of the objects crossed lets through, added up face by face in
    // whatever order the faces come (each entry subtracts its distance, each exit adds it).
    float fogLog[3];
};

}  // namespace nebx::kernels
