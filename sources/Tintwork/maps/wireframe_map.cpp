/*
 * Shades a hit by its distance to the vertices and visible edges of the triangle it lies in. Data
 * declares the properties, prepareForRendering reads them once into an Impl, and the three
 * evaluation methods dereference that Impl, so it has to be built before they run. They share
 * weightsAt, which yields a vertex and an edge weight that together do not exceed 1, the base
 * taking the rest. Colour and mono blend by these weights, while bump picks zero, the base's bump
 * or a slope made from the offsets weightsAt also returns.
 */
#include "sources/Tintwork/maps/wireframe_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"

namespace Verrin {

namespace {

const EntityRegistration<WireframeMap> s_wireframeMapClass;

const GenericEnumItem s_widthSpaceItems[] = {{0, StringView(u"screen")}, {1, StringView(u"world")}};

constexpr uint8_t kAllEdgesVisible = 7;

// Enabled while every named flag is on and, when given, "widthSpace" is that space.
UiEnabledIf enabledIf(const char16_t* flag, int32_t space = -1) {
    // The lambda keeps the flag pointer, not a copy of the text, so callers must pass strings that
    // outlive the property, such as literals. A negative space skips the width-space test.
    return UiEnabledIf{[flag, space](const GenericDataObject& data) {
        if (space >= 0 && int32_t(readProperty<WireframeMap::WidthSpace>(data, u"widthSpace")) != space)
            return false;
        return readProperty<bool>(data, flag);
    }};
}
void declareColorOrMap(DataObjects::Property<ColorOrMap>& m, StringView name, Rgb color,
                       const char16_t* flag) {
    // When registration returns false, the default and the UI condition are not set.
    if (!registerColorOrMapProperty(m, name)) return;
    setPropertyDefault(m, ColorOrMap{color, {}, true});
    if (flag) setUiEnabledIfUserData(m.property->getMutableUserData(), enabledIf(flag));
}
void declareFlag(DataObjects::Property<bool>& m, StringView name, bool defaultValue, const char16_t* flag) {
    if (!registerBoolProperty(m, name)) return;
    setPropertyDefault(m, defaultValue);
    if (flag) setUiEnabledIfUserData(m.property->getMutableUserData(), enabledIf(flag));
}
void declareWidths(DataObjects::Property<float>& world, StringView worldName,
                   DataObjects::Property<float>& screen, StringView screenName, const char16_t* flag) {
    // The two widths share one flag but are enabled in opposite spaces: 1 is World and 0 is
    // Screen, as in WidthSpace. World widths have no upper bound, screen widths stop at 99
    // footprints.
    registerClampedFloatProperty(world, worldName, 0.01f, 0.0f, kUnbounded, Quantity(LengthUnit::Kind::None),
                                 UiFlags{1}, enabledIf(flag, 1));
    registerClampedFloatProperty(screen, screenName, 0.3f, 0.0f, 99.0f, enabledIf(flag, 0));
}

// Directions with the fourth lane 0; products read the first three.
using V3 = Dir;
V3 difference(const PrecisePos& a, const PrecisePos& b) {
    // Subtracting before narrowing to float keeps small offsets accurate when the triangle lies
    // far from the origin.
    return {float(a.x - b.x), float(a.y - b.y), float(a.z - b.z), 0};
}

// 1 up to 1 - falloff, falling linearly to 0 at 1.
float profile(float t, float falloff) {
    // A hard edge needs its own case because the ramp below divides by falloff.
    if (falloff == 0) return t < 1 ? 1.0f : 0.0f;
    // r is how far t has gone past 1 - falloff. With falloff 0.5 and t 0.75, r is 0.25 and the
    // weight is 1 - 0.25 / 0.5 = 0.5.
    float r = falloff - (1 - t);
    if (!(r > 0)) r = 0;
    const float w = 1 - r / falloff;
    return w > 0 ? w : 0;
}

// The visibility byte of the hit triangle. Geometry that is not a mesh, a mesh without a list,
// and an id outside the list show every edge.
uint8_t edgeVisibility(const IShadeContext& c) {
    const auto* geometry = static_cast<const Brevik::IGeometryObject*>(c.getGeometry());
    if (!geometry || geometry->getGeometryType() != 0 || !geometry->getData()) return kAllEdgesVisible;
    static const String kList(u"edgeVisibility");
    uint8_t flags = kAllEdgesVisible;
    // The id of the hit indexes the visibility list, one entry per triangle; it may be absent.
    const Optional<int64_t> id = c.getId(0);
    // If the property is not visited or the callback returns early, flags keeps its initial value
    // and the edges stay visible.
    geometry->getData()->visitProperty(kList, [&](const GenericProperty& p) {
        const auto* list = static_cast<const DataObjects::ListValue*>(p.getValue());
        if (!list || list->getSize() == 0 || !id || *id < 0 || *id >= list->getSize()) return;
        flags = static_cast<const Brevik::TriangleObject::EdgeVisibility*>(list->getItemData(*id))->flags;
    });
    return flags;
}

// Both weights lie in 0 to 1. evalBumpImpl reads an offset only when its weight is above 0, since
// weightsAt leaves the offset unset for a feature it skips.
struct Weights {
    float vertex = 0, edge = 0;
    V3 vertexOffset, edgeOffset;  // from the nearest vertex, and from the nearest edge's line, to p
};

Weights weightsAt(const IShadeContext& c, const WireframeMap::Impl& m) {
    Weights w;
    // Without a surface hit or a triangle the weights stay 0, so the callers show the plain base.
    if (c.getHitKind() != HitKind::Surface) return w;
    const Optional<StaticArray<PrecisePos, 3>> triangle = c.getHitTriangle();
    if (!triangle) return w;
    const PrecisePos &A = (*triangle)[0], &B = (*triangle)[1], &C = (*triangle)[2];
    const uint8_t bits = edgeVisibility(c);
    float wv = m.vertexWidth, we = m.edgeWidth;
    if (m.widthSpace == 0) {
        // Screen widths count pixel footprints and are scaled to world units here, so the
        // distances below need no conversion. A width of 0.3 with a footprint of 2 reaches 0.6
        // units.
        const float footprint = c.getPixelFootprint(Optional<PrecisePos>(), 1.0f);
        wv *= footprint, we *= footprint;
    }
    const V3 e0 = difference(B, A), e1 = difference(C, B), e2 = difference(A, C);
    const PrecisePos p = c.getPosition(0);
    const V3 dA = difference(p, A), dB = difference(p, B), dC = difference(p, C);
    if (m.verticesActive) {
        // Squared distances are enough to find the nearest vertex; the one root is taken for the
        // winner.
        const float sA = dot(dA, dA), sB = dot(dB, dB), sC = dot(dC, dC);
        // Ties go to the later vertex.
        const V3 d = sB <= sA ? (sC <= sB ? dC : dB) : (sC <= sA ? dC : dA);
        w.vertexOffset = d;
        w.vertex = profile(std::sqrt(dot(d, d)) / wv, m.falloff);
    }
    // A visibility byte of 0 hides the edges of this triangle unless allEdges overrides it.
    if (m.edgesActive && (m.allEdges || bits != 0)) {
        // The squared length of the cross product over the squared edge length is the squared
        // distance to the edge's infinite line. For e = (4, 0) and d = (2, 0.5) the cross product
        // is 2, giving 4 / 16 = 0.25, or 0.5 squared.
        const auto lineDistance2 = [](V3 e, V3 d) {
            const V3 x = cross(e, d);
            return dot(x, x) / dot(e, e);
        };
        // The bits do not follow the order of the edges: 4 is A-B, 1 is B-C and 2 is C-A.
        const bool showAB = m.allEdges || (bits & 4), showBC = m.allEdges || (bits & 1),
                   showCA = m.allEdges || (bits & 2);
        V3 e = e0, d = dA;
        float best = std::numeric_limits<float>::infinity();
        const float lAB = lineDistance2(e0, dA), lBC = lineDistance2(e1, dB), lCA = lineDistance2(e2, dC);
        // A hidden edge must not lower best, or it would mask a visible one farther away. The
        // comparisons are strict, so equal distances keep the earlier edge.
        if (lAB < best && showAB) best = lAB;
        if (lBC < best && showBC) e = e1, d = dB, best = lBC;
        if (lCA < best && showCA) e = e2, d = dC;
        // Removing the part of d that runs along the edge leaves the perpendicular from its line
        // to the point, used for both the distance and the bump direction.
        const V3 q = d - e * (dot(e, d) / dot(e, e));
        w.edgeOffset = q;
        // The vertex takes precedence where the two overlap.
        w.edge = std::min(profile(std::sqrt(dot(q, q)) / we, m.falloff), 1 - w.vertex);
    }
    return w;
}

// Towards or away from the feature: down where its value lies below the base's.
Dir slope(V3 offset, float weight, float value, float base) {
    // Normalising divides by the length, so the offset must not be zero.
    const V3 unit = offset * (1 / std::sqrt(dot(offset, offset)));
    const float s = (value < base ? -1.0f : 1.0f) * weight;
    return Dir{unit.x * s, unit.y * s, unit.z * s, 0};
}

}  // namespace

EnumItems getEnumItems(WireframeMap::WidthSpace) { return EnumItems(s_widthSpaceItems); }

// The names registered here must match those prepareForRendering and enabledIf look up, since both
// read by string.
WireframeMap::Data::Data() {
    declareColorOrMap(baseMap, u"baseMap", Rgb{0, 0, 0, 0}, nullptr);
    registerEnumProperty(widthSpace, u"widthSpace", WidthSpace::Screen);
    registerClampedFloatProperty(falloff, u"falloff", 0.0f, 0.0f, 1.0f);
    declareFlag(showEdges, u"showEdges", true, nullptr);
    declareFlag(allEdges, u"allEdges", false, u"showEdges");
    declareColorOrMap(edgeMap, u"edgeMap", Rgb{1, 0, 0, 0}, u"showEdges");
    declareWidths(edgeWidthWorld, u"edgeWidthWorld", edgeWidthScreen, u"edgeWidthScreen", u"showEdges");
    declareFlag(showVertices, u"showVertices", false, nullptr);
    declareColorOrMap(verticesMap, u"verticesMap", Rgb{0, 1, 0, 0}, u"showVertices");
    declareWidths(vertexWidthWorld, u"vertexWidthWorld", vertexWidthScreen, u"vertexWidthScreen",
                  u"showVertices");
}

WireframeMap::WireframeMap() = default;
WireframeMap::~WireframeMap() = default;

KESTRIX_ENTITY_CLASS(WireframeMap, s_wireframeMapClass)

void WireframeMap::prepareForRendering() const {
    // The old state goes first, so an exception while reading leaves none behind instead of a
    // stale one.
    m_impl.reset();
    const GenericDataObject& data = *getData();
    auto impl = std::make_unique<Impl>();
    impl->base = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"baseMap"));
    impl->vertex = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"verticesMap"));
    impl->edge = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"edgeMap"));
    impl->widthSpace = int32_t(readProperty<WidthSpace>(data, u"widthSpace"));
    const bool world = impl->widthSpace == int32_t(WidthSpace::World);
    impl->edgeWidth = readProperty<float>(data, world ? u"edgeWidthWorld" : u"edgeWidthScreen");
    impl->vertexWidth = readProperty<float>(data, world ? u"vertexWidthWorld" : u"vertexWidthScreen");
    // A zero width switches the feature off, which also keeps weightsAt from dividing by it.
    impl->verticesActive = readProperty<bool>(data, u"showVertices") && impl->vertexWidth > 0;
    impl->edgesActive = readProperty<bool>(data, u"showEdges") && impl->edgeWidth > 0;
    impl->allEdges = readProperty<bool>(data, u"allEdges");
    impl->falloff = readProperty<float>(data, u"falloff");
    m_impl = std::move(impl);
}

RgbAlpha WireframeMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Impl& m = *m_impl;
    // The three inputs are evaluated even where their weight is 0. Their alphas are dropped and
    // the result has alpha 1.
    const RgbAlpha base = m.base.evalColor(context, cache), vertex = m.vertex.evalColor(context, cache),
                   edge = m.edge.evalColor(context, cache);
    const Weights w = weightsAt(context, m);
    const float rest = 1 - (w.vertex + w.edge);
    const auto mix = [&](float e, float v, float b) { return w.edge * e + w.vertex * v + rest * b; };
    return RgbAlpha{mix(edge.x, vertex.x, base.x), mix(edge.y, vertex.y, base.y),
                    mix(edge.z, vertex.z, base.z), 1};
}

MonoAlpha WireframeMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const Impl& m = *m_impl;
    const float base = m.base.evalMono(context, cache).mono, vertex = m.vertex.evalMono(context, cache).mono,
                edge = m.edge.evalMono(context, cache).mono;
    const Weights w = weightsAt(context, m);
    return MonoAlpha{base * (1 - (w.vertex + w.edge)) + vertex * w.vertex + edge * w.edge, 1};
}

Dir WireframeMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Impl& m = *m_impl;
    const Weights w = weightsAt(context, m);
    const float total = w.vertex + w.edge;
    // Inside a full band the surface is flat. With falloff 0 the weights are 0 or 1, so the slope
    // code below runs just for the ramp of a falloff.
    if (total == 1) return Dir{};
    if (total == 0) return m.base.evalBump(context, cache);
    // The slope's direction depends on mono values: a feature darker than the base slopes the
    // opposite way from a brighter one.
    const float base = m.base.evalMono(context, cache).mono;
    Dir g{};
    if (w.vertex > 0) g = g + slope(w.vertexOffset, w.vertex, m.vertex.evalMono(context, cache).mono, base);
    if (w.edge > 0) g = g + slope(w.edgeOffset, w.edge, m.edge.evalMono(context, cache).mono, base);
    const Dir n = context.getNormal(2);
    const float k = 1 - m.falloff;
    // Dividing by total undoes the weighting inside g, so a lone feature contributes a unit slope
    // wherever the point is on its ramp. The normal's share shrinks as falloff grows and is gone
    // at 1.
    return Dir{g.x / total - k * n.x, g.y / total - k * n.y, g.z / total - k * n.z, g.w / total - k * n.w};
}

}  // namespace Verrin
