// The scatter core's shading point: what a point on (or in) a scatter target can tell a map. It
// answers position, normal, mapping coordinates, the target's transform and box and the camera
// position; every other operation gives a fixed neutral answer, so maps written for the renderer
// evaluate without a scene, a ray or an image. A value type: each task copies its own from the
// templates of the targets.
#pragma once

#include "sources/Tintwork/shade_context.h"
#include "sources/VerrinLib/common/stack.h"

namespace Verrin::Scatter {

struct MeshTriangle;

class ShadeContext : public IShadeContext {
public:
    // The template state: nothing known yet (NaN position, normal and camera, an empty box).
    ShadeContext();
    ShadeContext(const ShadeContext&) = default;
    ShadeContext& operator=(const ShadeContext&) = default;
    ~ShadeContext() = default;

    const MeshTriangle* triangle = nullptr;          // source of the material and primitive ids; may be null
    Pos position;                                    // world space
    Dir normal;                                      // unit, world space
    Stack<Float4, HybridAllocator<Float4, 3>> uvws;  // one per mapping channel
    AffineTm worldToObject;
    Float4 boundsMin, boundsMax;  // the target's box in its object space
    Pos cameraPosition;
    bool textureFiltering = true;

    KESTRIX_SHADE_CONTEXT_OPERATIONS;
};

}  // namespace Verrin::Scatter
