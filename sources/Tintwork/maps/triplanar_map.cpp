/*
 * Projects three input maps along three axes and blends them by how far the surface normal leans
 * towards each axis. prepareForRendering reads the parameters into an Impl, and evaluation uses
 * only that, so it has to run before the first evaluation and again after a parameter changes. The
 * colour, mono and bump entry points share Evaluation::eval, which caches its result by map and
 * kind. It blends the inputs with their ordinary coordinates in a material preview, replaces the
 * coordinates by projected ones on a surface hit, and gives a fixed value otherwise.
 */
#include "sources/Tintwork/maps/triplanar_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/randomization.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const GenericEnumItem s_spaceItems[] = {
    {0, StringView(u"local")}, {1, StringView(u"world")}, {2, StringView(u"custom")}};

// The nested group first, then the map with its own group: each queued once.
const DataObjects::GroupRegistration<TriplanarMap::InputMaps> s_inputMapsGroup;
const EntityRegistration<TriplanarMap> s_triplanarMapClass;

// Serves as the shortest usable normal, the limit for hard blending, the smallest weight worth
// sampling and the floor under an axis length.
constexpr float kEpsilon = 1e-6f;

// Each row gives the directions of u, v and w for one projection, with u cross v equal to w. The
// second row needs MinusX for that, because X cross Z is -Y.
const TriplanarMap::Planes kDefaultPlanes = {{
    {TriplanarMap::Axis::Y, TriplanarMap::Axis::Z, TriplanarMap::Axis::X},
    {TriplanarMap::Axis::MinusX, TriplanarMap::Axis::Z, TriplanarMap::Axis::Y},
    {TriplanarMap::Axis::X, TriplanarMap::Axis::Y, TriplanarMap::Axis::Z},
}};

template <class A, class B>
float dot3(const A& a, const B& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A 3x3 matrix in an affine transform with no translation.
AffineTm linear(const Matrix33& m) {
    AffineTm tm;
    for (int i = 0; i < 3; ++i) tm.rows[i] = Float4{m.rows[i].x, m.rows[i].y, m.rows[i].z, 0};
    return tm;
}
Matrix33 product(const Matrix33& a, const Matrix33& b) {
    Matrix33 m;
    for (int i = 0; i < 3; ++i) {
        const Dir& r = a.rows[i];
        m.rows[i] = Dir{r.x * b.rows[0].x + r.y * b.rows[1].x + r.z * b.rows[2].x,
                        r.x * b.rows[0].y + r.y * b.rows[1].y + r.z * b.rows[2].y,
                        r.x * b.rows[0].z + r.y * b.rows[1].z + r.z * b.rows[2].z, 0};
    }
    return m;
}
// The transpose of the linear part of m, a Matrix33 or an AffineTm.
template <class M>
Matrix33 transposed(const M& m) {
    Matrix33 t;
    t.rows[0] = Dir{m.rows[0].x, m.rows[1].x, m.rows[2].x, 0};
    t.rows[1] = Dir{m.rows[0].y, m.rows[1].y, m.rows[2].y, 0};
    t.rows[2] = Dir{m.rows[0].z, m.rows[1].z, m.rows[2].z, 0};
    return t;
}
// a·b: b applied first.
AffineTm compose(const AffineTm& a, const AffineTm& b) {
    AffineTm m;
    for (int i = 0; i < 3; ++i) {
        const Float4& r = a.rows[i];
        const auto column = [&](int j) {
            const auto at = [&](int k) {
                const Float4& row = b.rows[k];
                return j == 0 ? row.x : j == 1 ? row.y : j == 2 ? row.z : row.w;
            };
            return r.x * at(0) + r.y * at(1) + r.z * at(2);
        };
        // The last column carries b's translation through a and then adds a's own: if a doubles x
        // and adds 1 and b adds 3, the result is 2 * 3 + 1 = 7. The matrices have an implied
        // fourth row of 0, 0, 0, 1.
        m.rows[i] = Float4{column(0), column(1), column(2), column(3) + r.w};
    }
    return m;
}
// The inverse transpose of the linear part: the adjugate's transpose over the determinant.
Matrix33 normalMatrix(const AffineTm& tm) { return transposed(inverse(tm)); }
Dir apply(const Matrix33& m, const Dir& d) {
    return Dir{dot3(m.rows[0], d), dot3(m.rows[1], d), dot3(m.rows[2], d), 0};
}
// Leaves out the translation, as a direction has no position to move.
Dir applyLinear(const AffineTm& tm, const Dir& d) {
    return Dir{dot3(tm.rows[0], d), dot3(tm.rows[1], d), dot3(tm.rows[2], d), 0};
}

Dir unitVectorOf(TriplanarMap::Axis axis) {
    switch (axis) {
        case TriplanarMap::Axis::X:
            return Dir{1, 0, 0, 0};
        case TriplanarMap::Axis::Y:
            return Dir{0, 1, 0, 0};
        case TriplanarMap::Axis::Z:
            return Dir{0, 0, 1, 0};
        case TriplanarMap::Axis::MinusX:
            return Dir{-1, 0, 0, 0};
        case TriplanarMap::Axis::MinusY:
            return Dir{0, -1, 0, 0};
        case TriplanarMap::Axis::MinusZ:
            return Dir{0, 0, -1, 0};
    }
    // Reached by a stored number that is none of the six axes. The axes are resolved in
    // prepareForRendering, so the exception comes from there and not from shading.
    Detail::throwStopException(TriplanarMap::kStopSource, TriplanarMap::kAxisStopLine);
}

// +1, -1 (also for NaN) or 0.
float signOf(float v) noexcept { return v > 0 ? 1.0f : v == 0 ? 0.0f : -1.0f; }

}  // namespace

KESTRIX_ENTITY_CLASS(TriplanarMap, s_triplanarMapClass)

EnumItems getEnumItems(TriplanarMap::Space) { return EnumItems(s_spaceItems); }

TriplanarMap::InputMaps::InputMaps() {
    registerProperty(x, u"x", ColorOrMap{});
    registerProperty(y, u"y", ColorOrMap{});
    registerProperty(z, u"z", ColorOrMap{});
}

TriplanarMap::Data::Data() {
    registerGroupProperty(inputMaps, u"inputMaps");
    if (registerProperty(planes, u"planes")) {
        setPropertyDefault(planes, kDefaultPlanes);
        setRuntimeUserData(planes.property->getMutableUserData(), StringView(MetadataKey::kUiVisibleIf),
                           UiVisibleIf{});
    }
    registerProperty(blending, u"blending", ColorOrMap{});
    if (registerBoolProperty(useOnlyMap0, u"useOnlyMap0")) {
        // With this default the y and z inputs have no effect until the switch is turned off.
        setPropertyDefault(useOnlyMap0, true);
        // Changes the displayed name only; the value is still stored and read as useOnlyMap0.
        setStringUserData(useOnlyMap0.property->getMutableUserData(), StringView(MetadataKey::kUiName),
                          String(u"Use Only Map X"));
    }
    registerLengthProperty(uvwScale, u"uvwScale", 1.0f);
    registerLengthProperty(uvwOffset, u"uvwOffset", Dir{});
    registerProperty(uvwRotation, u"uvwRotation", Dir{});
    registerProperty(flipMappingOnBackside, u"flipMappingOnBackside", false);
    registerEnumProperty(space, u"space", Space::Local);
    if (registerProperty(customTransform, u"customTransform")) {
        setPropertyDefault(customTransform, AffineTm{});
        setUiEnabledIfUserData(customTransform.property->getMutableUserData(),
                               UiEnabledIf{[](const GenericDataObject& data) {
                                   return readProperty<Space>(data, u"space") == Space::Custom;
                               }});
    }
}

TriplanarMap::TriplanarMap() = default;
TriplanarMap::~TriplanarMap() = default;

// Turns a direction into three weights that add up to 1, with b setting the width of the
// transition. For (0.8, 0.6, 0) and b = 0.5, about 0.4 is taken off each magnitude, leaving 0.4,
// 0.2 and 0, so the weights are 2/3, 1/3 and 0. At b = 1 nothing is taken off and the weights are
// proportional to the magnitudes.
Dir TriplanarMap::axisWeights(const Dir& v, float b) noexcept {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    const float mx = std::fmax(ax, std::fmax(ay, az));
    // A NaN or nearly zero direction has no dominant axis; the first is chosen so that the weights
    // still add up to 1. The negated comparison keeps the division below away from a zero sum.
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(az) || !(mx >= kEpsilon)) return Dir{1, 0, 0, 0};
    // Without blending one axis takes everything. Ties go to the later axis: equal x and y choose
    // y, and any tie with z for the largest chooses z.
    if (b < kEpsilon) {
        if (ax > ay && ax > az) return Dir{1, 0, 0, 0};
        if (ax <= ay && ay > az) return Dir{0, 1, 0, 0};
        return Dir{0, 0, 1, 0};
    }
    // Taking kEpsilon off the maximum leaves the largest axis a positive remainder even for a tiny
    // b, so the sum below is not 0.
    const float t = (mx - kEpsilon) * (1 - b);
    const float gx = std::fmax(ax - t, 0.0f), gy = std::fmax(ay - t, 0.0f), gz = std::fmax(az - t, 0.0f);
    const float sum = gx + gy + gz;
    return Dir{gx / sum, gy / sum, gz / sum, 0};
}

void TriplanarMap::prepareForRendering() const {
    // The old state goes first and the new one is stored only once complete, so an exception on
    // the way leaves no half-filled Impl. Evaluation reads through this pointer, so it must not
    // run at the same time.
    m_impl.reset();
    auto impl = std::make_unique<Impl>();
    const GenericDataObject& data = *getData();
    const GenericDataObject inputs = nestedDataObject(data, u"inputMaps");
    impl->inputs[0] = readProperty<ColorOrMap>(inputs, u"x");
    if (readProperty<bool>(data, u"useOnlyMap0")) {
        // Copies the first input into the other slots, so evaluation always handles three inputs
        // and needs no test of the switch.
        impl->inputs[1] = impl->inputs[0];
        impl->inputs[2] = impl->inputs[0];
    } else {
        impl->inputs[1] = readProperty<ColorOrMap>(inputs, u"y");
        impl->inputs[2] = readProperty<ColorOrMap>(inputs, u"z");
    }
    impl->blending = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"blending"));
    const Space space = readProperty<Space>(data, u"space");
    // World and custom both become 1, as project needs no object transform for either. Another
    // value passes through unchanged and is stopped there.
    impl->space = space == Space::Custom ? 1 : static_cast<int32_t>(space);
    impl->flipMappingOnBackside = readProperty<bool>(data, u"flipMappingOnBackside");

    // R = (Rx Ry Rz)^T; the mapping turns points by its inverse.
    const Dir angles = readProperty<Dir>(data, u"uvwRotation");
    const auto [s, c] = sincos(Float4{angles.x, angles.y, angles.z, 0});
    // Only the two rows that each rotation changes are written below, so the remaining row relies
    // on a default Matrix33 being the identity.
    Matrix33 rx, ry, rz;
    rx.rows[1] = Dir{0, c.x, -s.x, 0};
    rx.rows[2] = Dir{0, s.x, c.x, 0};
    ry.rows[0] = Dir{c.y, 0, s.y, 0};
    ry.rows[2] = Dir{-s.y, 0, c.y, 0};
    rz.rows[0] = Dir{c.z, -s.z, 0, 0};
    rz.rows[1] = Dir{s.z, c.z, 0, 0};
    impl->rotation = transposed(product(product(rx, ry), rz));
    // The rotation was stored transposed, so its inverse is the product Rx Ry Rz again.
    const AffineTm inverseRotation = inverse(linear(impl->rotation));

    const float scale = readProperty<float>(data, u"uvwScale");
    // A scale of 0 counts as 1 instead of dividing by zero. Larger scales enlarge the pattern: at
    // 4, a step of 8 units moves the coordinates by 2.
    const float k = scale == 0 ? 1.0f : 1 / scale;
    const Dir offset = readProperty<Dir>(data, u"uvwOffset");
    AffineTm m;
    const float offsets[3] = {offset.x, offset.y, offset.z};
    for (int i = 0; i < 3; ++i) {
        const Float4& r = inverseRotation.rows[i];
        // The offset is subtracted after the rotation and divided by the scale with it: with no
        // rotation, scale 2 and offset 1, a point at 5 maps to (5 - 1) / 2 = 2.
        m.rows[i] = Float4{k * r.x, k * r.y, k * r.z, k * -offsets[i]};
    }
    // The transform on the right acts first, so the point is moved by it before the rotation,
    // scale and offset apply.
    if (impl->space == 1) m = compose(m, readProperty<AffineTm>(data, u"customTransform"));
    impl->mappingTransform = m;

    const Planes planes = readProperty<Planes>(data, u"planes");
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j) impl->axes[r][j] = unitVectorOf(planes[r][j]);
    m_impl = std::move(impl);
}

// ---- Evaluation: one sum for the three kinds, a colour's four lanes, a mono value in x or a
// bump's three.

struct TriplanarMap::Evaluation {
    static Float4 sample(MapCache::Kind kind, const ColorOrMap& input, const IShadeContext& context,
                         MapCache* cache) {
        return ColorOrMap::Evaluator(input).evalLanes(kind, context, cache);
    }

    static Float4 preview(const Impl& impl, MapCache::Kind kind, float b, const IShadeContext& context,
                          MapCache* cache) {
        // The preview keeps the context's own coordinates and uses the normal only for the
        // weights. As the context is unchanged, the inputs can share the caller's cache.
        const Dir w = axisWeights(context.getNormal(1), b);
        Float4 sum{};
        for (int i = 0; i < 3; ++i) {
            const float wi = lane(w, i);
            // Skips an input that would add next to nothing, which saves its evaluation; the
            // negated form also skips a NaN weight.
            if (!(wi >= kEpsilon)) continue;
            sum = sum + sample(kind, impl.inputs[i], context, cache) * wi;
        }
        return sum;
    }

    // Samples each input through a context whose coordinates come from projecting the hit point.
    // One transform t carries the position, normal, footprint and triangle corners into mapping
    // space, so they stay consistent with each other.
    static Float4 project(const Impl& impl, MapCache::Kind kind, float b, const IShadeContext& context) {
        AffineTm t;
        if (impl.space == 0) {
            const AffineTm w = context.getWorldToObjectTransform();
            // The object's scale divided out again, so lengths stay in world units.
            AffineTm s;
            const float columns[3][3] = {{w.rows[0].x, w.rows[1].x, w.rows[2].x},
                                         {w.rows[0].y, w.rows[1].y, w.rows[2].y},
                                         {w.rows[0].z, w.rows[1].z, w.rows[2].z}};
            for (int j = 0; j < 3; ++j) {
                const float length = std::sqrt(columns[j][0] * columns[j][0] + columns[j][1] * columns[j][1] +
                                               columns[j][2] * columns[j][2]);
                // An object scaled up by 2 has world-to-object columns of length 0.5, so the
                // factor is 2 and a world length of 4, halved to 2 in object space, becomes 4
                // again. The floor avoids dividing by zero for a collapsed axis.
                const float sj = 1 / std::fmax(length, kEpsilon);
                s.rows[j] = Float4{j == 0 ? sj : 0, j == 1 ? sj : 0, j == 2 ? sj : 0, 0};
            }
            t = compose(s, compose(impl.mappingTransform, w));
        } else if (impl.space == 1) {
            t = impl.mappingTransform;
        } else {
            Detail::throwStopException(kStopSource, kSpaceStopLine);
        }
        // Normals need the inverse transpose to stay perpendicular to the surface when t scales
        // the axes unequally.
        Matrix33 normals = normalMatrix(t);
        // Negating the normal changes only its signs, and axisWeights works on magnitudes, so the
        // blend stays the same and only sigma below flips.
        if (!impl.flipMappingOnBackside && context.isBackFace())
            for (Dir& row : normals.rows) row = -row;

        const Pos p = transformPoint(t, singlePrecision(context.getPosition(0)));
        // The result is not normalized: axisWeights divides by the sum, so apart from the kEpsilon
        // limits the length cancels out.
        const Dir n = apply(normals, context.getNormal(2));
        // The change in mapping space for a step of one unit along all three axes. It becomes the
        // footprint dUvw below: with a world mapping of scale 4, no rotation and the default
        // planes, each coordinate gets 0.25.
        const Dir f = applyLinear(t, Dir{1, 1, 1, 0});
        const Dir w = axisWeights(n, b);

        const Optional<StaticArray<PrecisePos, 3>> triangle = context.getHitTriangle();
        StaticArray<Pos, 3> corners{}, mapped{};
        if (triangle)
            for (int k = 0; k < 3; ++k) {
                corners[k] = singlePrecision((*triangle)[k]);
                // The corners are transformed once here, and each projection then derives its own
                // coordinates from them. The untransformed positions are kept too, because the
                // projected context takes both.
                mapped[k] = transformPoint(t, corners[k]);
            }

        Float4 sum{};
        for (int i = 0; i < 3; ++i) {
            const float wi = lane(w, i);
            if (!(wi >= kEpsilon)) continue;
            const Dir& au = impl.axes[i][0];
            const Dir& av = impl.axes[i][1];
            const Dir& aw = impl.axes[i][2];
            // Mirrors u on the side facing the negative axis, so the picture does not read
            // backwards there: a point 0.3 along u gets 0.8 on the positive side and 0.2 on the
            // negative one.
            const float sigma = signOf(lane(n, i));
            const auto uvwOf = [&](const Pos& q) {
                // The half puts the centre of the unit square at the origin of mapping space.
                return Pos{sigma * dot3(au, q) + 0.5f, dot3(av, q) + 0.5f, dot3(aw, q) + 0.5f, 0};
            };
            OverridableUvwShadeContext projected(context);
            projected.uvw = uvwOf(p);
            projected.dUvw =
                Dir{std::fabs(sigma * dot3(au, f)), std::fabs(dot3(av, f)), std::fabs(dot3(aw, f)), 0};
            if (triangle) {
                projected.trianglePositions = corners;
                for (int k = 0; k < 3; ++k) projected.triangleUvws[k] = uvwOf(mapped[k]);
                projected.rebuildBumpBase = true;
            }
            // Each projection needs an empty cache, since results are kept by map and kind without
            // regard to coordinates. With one map in all three slots, a shared cache would hand
            // the first projection's value to the other two.
            MapCache fresh;
            sum = sum + sample(kind, impl.inputs[i], projected, &fresh) * wi;
        }
        return sum;
    }

    static Float4 eval(const TriplanarMap& map, MapCache::Kind kind, const IShadeContext& context,
                       MapCache* cache) {
        return MapCache::evaluateOnce<Float4>(cache, &map, kind, [&] {
            const Impl& impl = *map.m_impl;
            // The blending amount is evaluated in the original context, so a map connected to it
            // sees the surface's own coordinates, and its result can go into the caller's cache.
            const float b = impl.blending.evalMono(context, cache).mono;
            Float4 result{};
            // The preview is tested first and therefore wins over the kind of hit. With neither a
            // preview nor a surface, a colour comes out red, while mono and bump stay zero.
            if (context.isMaterialPreview())
                result = preview(impl, kind, b, context, cache);
            else if (context.getHitKind() == HitKind::Surface)
                result = project(impl, kind, b, context);
            else if (kind == MapCache::Color)
                result = Float4{1, 0, 0, 1};
            // The inputs' alpha is blended along with the other lanes and then replaced, so the
            // result is always opaque. A mono value has its alpha in y.
            if (kind == MapCache::Color) result.w = 1;
            if (kind == MapCache::Mono) result.y = 1;
            return result;
        });
    }
};

RgbAlpha TriplanarMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<RgbAlpha>(Evaluation::eval(*this, MapCache::Color, context, cache));
}
MonoAlpha TriplanarMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<MonoAlpha>(Evaluation::eval(*this, MapCache::Mono, context, cache));
}
// The blended bump is returned as summed, without normalizing it.
Dir TriplanarMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<Dir>(Evaluation::eval(*this, MapCache::Bump, context, cache));
}

}  // namespace Verrin
