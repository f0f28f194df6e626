/*
 * Answers a map's queries straight from the context's public fields, so a changed field shows in
 * the next answer. The caller fills those fields first, since the constructor leaves NaN and an
 * inverted box. Object-space answers pass through worldToObject, and the box scales the default
 * mapping coordinates. Queries with no field behind them return constants, and an unknown
 * coordinate space raises the stop exception.
 */
#include "sources/ScatterCore/shading/shade_context.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Scatter {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN spreads through arithmetic, so a field that was never filled shows up in the result instead
// of passing for a real coordinate.
const float kUnknown = std::bit_cast<float>(~0u);  // NaN with every bit set

PrecisePos precise(const Pos& p) noexcept { return {p.x, p.y, p.z}; }

// Relies on a default AffineTm being the identity: only the fourth column, which holds the
// translation, is written.
AffineTm translation(float x, float y, float z) noexcept {
    AffineTm tm;
    tm.rows[0].w = x;
    tm.rows[1].w = y;
    tm.rows[2].w = z;
    return tm;
}

}  // namespace

// The remaining members keep their defaults: no triangle, no mapping channels and an identity
// worldToObject.
ShadeContext::ShadeContext()
    : position{kUnknown, kUnknown, kUnknown, kUnknown},
      normal{kUnknown, kUnknown, kUnknown, kUnknown},
      boundsMin{kInf, kInf, kInf, kInf},
      boundsMax{-kInf, -kInf, -kInf, -kInf},
      cameraPosition{kUnknown, kUnknown, kUnknown, kUnknown} {}

void* ShadeContext::getNativeHandle() const { return nullptr; }
// No ray led to this point, so the answer is one that starts at the point and runs along its
// normal.
Ray ShadeContext::getRay() const { return {precise(position), normal}; }
RayType ShadeContext::getRayType() const { return RayType::Direct; }
int ShadeContext::getRayDepth() const { return 1; }
Rgb ShadeContext::getPathThroughput() const { return {1, 1, 1, 1}; }
bool ShadeContext::isMaterialPreview() const { return false; }
bool ShadeContext::isScenelessPreview() const { return false; }
HitKind ShadeContext::getHitKind() const { return HitKind::Surface; }
bool ShadeContext::isBackFace() const { return false; }

// Spaces 0 and 2 both give the world position and 1 the object-space one. No return follows the
// throw, so the function depends on that call never coming back.
PrecisePos ShadeContext::getPosition(int space) const {
    if (space == 0 || space == 2) return precise(position);
    if (space == 1) return precise(transformPoint(worldToObject, position));
    Verrin::Detail::throwStopException("ScatterCore/shading/ShadeContext", 103);
}

Pos ShadeContext::getDefaultUvw() const {
    const Pos p = transformPoint(worldToObject, position);
    // Maps the box's minimum to 0 and its maximum to 1: 3 in a box from 1 to 5 gives (3 - 1) / 4 =
    // 0.5. Nothing is clamped, so a point outside the box leaves that range. The floor of 1e-6
    // avoids a division by zero on a flat axis.
    const auto place = [](float v, float lo, float hi) { return (v - lo) / std::max(hi - lo, 1e-6f); };
    return {place(p.x, boundsMin.x, boundsMax.x), place(p.y, boundsMin.y, boundsMax.y),
            place(p.z, boundsMin.z, boundsMax.z), 0};
}

Dir ShadeContext::getNormal(int) const { return normal; }
Pos ShadeContext::getBarycentrics() const { return {}; }

// The optional is never empty: without a triangle, or for another kind, the id is 0, which a
// caller cannot tell from a real id of 0.
Optional<int64_t> ShadeContext::getId(int kind) const {
    if (triangle && kind == 4) return int64_t{triangle->materialId};
    if (triangle && kind == 0) return int64_t{triangle->primitiveId};
    return int64_t{0};
}

Optional<StaticArray<PrecisePos, 3>> ShadeContext::getHitTriangle() const { return {}; }
Optional<HitPrimitiveData> ShadeContext::getHitPrimitiveData() const { return {}; }
Matrix33 ShadeContext::getBumpBase(int) const { return {}; }

// A context without mapping channels (a volume point, a mesh without texture coordinates)
// answers zero rather than dividing by its channel count.
Pos ShadeContext::getUvw(int channel) const {
    const int32_t count = uvws.size();
    if (count == 0) return {};
    // The remainder of a negative number is negative or zero in C++, hence the second step: with 3
    // channels, -1 gives -1, then 2, and stays 2. Channel 5 wraps to 2 as well.
    const int32_t i = ((channel % count) + count) % count;
    const Float4& uvw = uvws[i];
    return {uvw.x, uvw.y, uvw.z, uvw.w};
}

Dir ShadeContext::getDUvw(int) const { return {}; }
float ShadeContext::getIor() const { return 1.0f; }
// The count must be written, because the caller may pass in a record that still holds earlier
// hits.
void ShadeContext::traceRay(const TraceQuery&, TraceHits& hits) const { hits.count = 0; }
Rgb ShadeContext::getColorWeight() const { return {1, 1, 1, 1}; }
bool ShadeContext::isTextureFilteringEnabled() const { return textureFiltering; }
Vector2 ShadeContext::unprojectPoint(const Optional<PrecisePos>&, UnprojectPoint) const { return {}; }
float ShadeContext::getPixelFootprint(const Optional<PrecisePos>&, float) const { return 1.0f; }

const String& ShadeContext::getMaterialName() const {
    // The function returns a reference, so the string has to outlive the call; all contexts share
    // this one.
    static const String empty;
    return empty;
}

HitDetails ShadeContext::getHitDetails() const { return {}; }
AffineTm ShadeContext::getWorldToObjectTransform() const { return worldToObject; }
AffineTm ShadeContext::getObjectToWorldTransform() const { return {}; }
BoundingBox<Pos> ShadeContext::getObjectBbox() const {
    return {Pos{boundsMin.x, boundsMin.y, boundsMin.z, boundsMin.w},
            Pos{boundsMax.x, boundsMax.y, boundsMax.z, boundsMax.w}};
}
OpaqueHandle ShadeContext::getHitObject() const { return OpaqueHandle::empty(); }
const void* ShadeContext::getGeometry() const { return nullptr; }
const IMeshDataSource* ShadeContext::getInstance() const { return nullptr; }
// Only the camera's position is known, not its orientation, so this and the next transform are
// plain opposite shifts. Both hold NaN until cameraPosition is set.
AffineTm ShadeContext::getWorldToCameraTransform() const {
    return translation(-cameraPosition.x, -cameraPosition.y, -cameraPosition.z);
}
AffineTm ShadeContext::getCameraToWorldTransform() const {
    return translation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
}
float ShadeContext::getMotionVector() const { return 0; }
PrecisePos ShadeContext::getCameraPosition() const { return precise(cameraPosition); }
float ShadeContext::getPositionDerivative() const { return 0; }
Vector2 ShadeContext::generateRandom2() const { return {}; }
Pixel ShadeContext::getImageSize() const { return {640, 480}; }
BoundingBox<Pos> ShadeContext::getSceneBbox() const {
    return {Pos{kInf, kInf, kInf, kInf}, Pos{-kInf, -kInf, -kInf, -kInf}};
}
Rgb ShadeContext::colorUnMap(const Rgb& color, Flags<ColorMappingExclude>) const { return color; }
const UserPropertyValue* ShadeContext::getUserProperty(const UserPropertyKey&) const { return nullptr; }

}  // namespace Verrin::Scatter
