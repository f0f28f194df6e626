/*
 * Forwards shading queries to a wrapped context, so that a derived context need only replace the
 * answers it changes. The UVW variant departs from plain forwarding in one place: it can compute
 * the bump base from its own triangle data.
 */
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/uv_mapper.h"

namespace Verrin {

OverridableShadeContext::~OverridableShadeContext() = default;

Vector2 OverridableShadeContext::unprojectPoint(const Optional<PrecisePos>& point,
                                                UnprojectPoint mode) const {
    // The wrapped context is used without a check, here and in the forwards below, so it must be
    // set before any query.
    return m_wrapped->unprojectPoint(point, mode);
}
BoundingBox<Pos> OverridableShadeContext::getObjectBbox() const { return m_wrapped->getObjectBbox(); }
Vector2 OverridableShadeContext::generateRandom2() const { return m_wrapped->generateRandom2(); }
Pixel OverridableShadeContext::getImageSize() const { return m_wrapped->getImageSize(); }
BoundingBox<Pos> OverridableShadeContext::getSceneBbox() const { return m_wrapped->getSceneBbox(); }
Rgb OverridableShadeContext::colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return m_wrapped->colorUnMap(color, exclude);
}

OverridableUvwShadeContext::~OverridableUvwShadeContext() = default;

Matrix33 OverridableUvwShadeContext::getBumpBase(int channel) const {
    // With the flag on, channel is ignored: every channel gets the base built from the same
    // triangleUvws.
    if (!rebuildBumpBase) return wrapped().getBumpBase(channel);
    // Kind 1 is the shading normal; kind 0 would be the geometric one.
    const Dir normal = wrapped().getNormal(1);
    const bool backFace = wrapped().isBackFace();
    return UvMapper::bumpBase(normal, trianglePositions, triangleUvws, backFace);
}

}  // namespace Verrin
