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

    void* getNativeHandle() const override;
    Ray getRay() const override;
    RayType getRayType() const override;
    int getRayDepth() const override;
    Rgb getPathThroughput() const override;
    bool isMaterialPreview() const override;
    bool isScenelessPreview() const override;
    HitKind getHitKind() const override;
    bool isBackFace() const override;
    PrecisePos getPosition(int space) const override;
    Pos getDefaultUvw() const override;
    Dir getNormal(int kind) const override;
    Pos getBarycentrics() const override;
    Optional<int64_t> getId(int kind) const override;
    Optional<StaticArray<PrecisePos, 3>> getHitTriangle() const override;
    Optional<HitPrimitiveData> getHitPrimitiveData() const override;
    Matrix33 getBumpBase(int channel) const override;
    Pos getUvw(int channel) const override;
    Dir getDUvw(int channel) const override;
    float getIor() const override;
    void traceRay(const TraceQuery& query, TraceHits& hits) const override;
    Rgb getColorWeight() const override;
    bool isTextureFilteringEnabled() const override;
    Vector2 unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const override;
    float getPixelFootprint(const Optional<PrecisePos>& point, float factor) const override;
    const String& getMaterialName() const override;
    HitDetails getHitDetails() const override;
    AffineTm getWorldToObjectTransform() const override;
    AffineTm getObjectToWorldTransform() const override;
    BoundingBox<Pos> getObjectBbox() const override;
    OpaqueHandle getHitObject() const override;
    const void* getGeometry() const override;
    const IMeshDataSource* getInstance() const override;
    AffineTm getWorldToCameraTransform() const override;
    AffineTm getCameraToWorldTransform() const override;
    float getMotionVector() const override;
    PrecisePos getCameraPosition() const override;
    float getPositionDerivative() const override;
    Vector2 generateRandom2() const override;
    Pixel getImageSize() const override;
    BoundingBox<Pos> getSceneBbox() const override;
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;
    const UserPropertyValue* getUserProperty(const UserPropertyKey& key) const override;
};

}  // namespace Verrin::Scatter
