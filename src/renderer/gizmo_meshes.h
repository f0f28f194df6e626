// The viewport's built-in gizmo geometry: the move, rotate and scale gizmo, the special
// gizmos and the anti-aliasing pass's screen quad, built on the CPU from shape tables and
// drawn by the overlay passes. A mesh is one vertex and one index list shared by its parts;
// every vertex carries its part's id, so the passes colour and pick by part.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class RasterGizmoRenderer;

// Position, then a = the part id and b = 1 (rings: b = the vertex's angle about the ring's
// axis, 0 to 2 pi; the screen quad: a, b = u, v).
struct GizmoVertex {
    float x, y, z;
    float a, b;
};
static_assert(sizeof(GizmoVertex) == 20);

struct GizmoMesh {
    TsUtils::Table<GizmoVertex> vertices{100};
    TsUtils::Table<uint32_t> indices{100};
};

// Each range table gets one range: the indices its parts added.
void buildManipulationGizmoMesh(GizmoMesh& mesh, TsUtils::Table<DrawRange>& move,
                                TsUtils::Table<DrawRange>& rotate, TsUtils::Table<DrawRange>& scale);
void buildSpecialGizmoMesh(GizmoMesh& mesh, TsUtils::Table<DrawRange>& kind1,
                           TsUtils::Table<DrawRange>& kind2, TsUtils::Table<DrawRange>& kind3);
void buildScreenQuad(GizmoMesh& mesh, TsUtils::Table<DrawRange>& range);

// Appends a part of `vertexCount` (x, y, z) triples with its 1-based triangle indices.
void appendPart(GizmoMesh& mesh, int32_t vertexCount, const float* xyz, int32_t indexCount,
                const uint32_t* indices, int32_t partId);
// The same for the rotation rings (ids 8 to 11), with each vertex's angle about the ring's axis.
void appendRingPart(GizmoMesh& mesh, int32_t vertexCount, const float* xyz, int32_t indexCount,
                    const uint32_t* indices, int32_t partId);

// The mesh as the overlay passes draw it (the same 20-byte vertices).
void copyToOverlayMesh(const GizmoMesh& mesh, OverlayMesh& out);

// The gizmo renderer's meshes and ranges, on the CPU: the light gizmos, the manipulation and
// special gizmos and the screen quad.
void buildGizmoMeshes(RasterGizmoRenderer& gizmos);

}  // namespace nebx
