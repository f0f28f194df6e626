/*
 * Turns a surface point into a number and blends a sorted list of stops at that number. The
 * constructor fills a new map with a mapper and three grey stops, and prepareForRendering copies
 * the data into an evaluation form that the later calls read from m_prepared, so it must run
 * before them. For each point, parameterAt wraps the UVW and takes the parameter from a shape
 * formula or a source map. evaluate then finds the two neighbouring stops and mixes them for
 * colour, mono and bump alike. tryToOptimize answers maps with fewer than two stops straight from
 * their data.
 */
#include "sources/Tintwork/maps/gradient_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

// Each entry ties an enumerator's number to its name, so an entry has to change together with the
// enumerator.
const GenericEnumItem s_typeItems[] = {
    {0, StringView(u"box")},    {1, StringView(u"diagonal")}, {2, StringView(u"linear")},
    {3, StringView(u"mapped")}, {4, StringView(u"pong")},     {5, StringView(u"radial")},
    {6, StringView(u"spiral")}, {7, StringView(u"sweep")},    {8, StringView(u"tartan")}};
const GenericEnumItem s_interpolationItems[] = {{0, StringView(u"ease_in")},
                                                {1, StringView(u"ease_out")},
                                                {2, StringView(u"ease_in_out")},
                                                {3, StringView(u"linear")},
                                                {4, StringView(u"solid")}};

// The stops' group registers before the map's, whose list holds them.
const DataObjects::GroupRegistration<GradientMap::GradientStop> s_stopGroup;
// Objects at namespace scope in one source file are initialised in the order of their definitions,
// so this line must stay below the stop group.
const EntityRegistration<GradientMap> s_gradientMapClass;

// Multiplying by kInverseTwoPi turns radians into full turns, and kTwoOverPi makes a quarter turn
// 1.
constexpr float kHalfPi = 1.5707964f, kInverseTwoPi = 0.15915494f, kTwoOverPi = 0.63661975f;

// Rounding down rather than towards zero keeps negatives periodic: -0.25 gives 0.75, and 1 gives
// 0. An infinite input gives NaN.
float frac(float x) noexcept { return x - std::floor(x); }
// A NaN fails both comparisons and comes back unchanged, so callers that cannot take one must test
// for it first.
float clamp01(float x) noexcept { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; }

EntityHolder<UvMapper> newMapper() {
    return Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
}

}  // namespace

EnumItems getEnumItems(GradientMap::Type) { return EnumItems(s_typeItems); }
EnumItems getEnumItems(GradientMap::Interpolation) { return EnumItems(s_interpolationItems); }

GradientMap::GradientStop::GradientStop() {
    registerProperty(name, u"name", String());
    registerProperty(color, u"color", ColorOrMap{});
    // The arguments after the name are the default 0 and the range [0, 1].
    registerClampedFloatProperty(position, u"position", 0.0f, 0.0f, 1.0f);
    registerEnumProperty(interpolation, u"interpolation", Interpolation::Linear);
}

GradientMap::Data::Data() {
    registerEntityProperty(uvMapper, u"uvMapper");
    registerEnumProperty(type, u"type", Type::Linear);
    registerEnumProperty(defaultInterpolation, u"defaultInterpolation", Interpolation::Linear);
    // While this is false, the interpolation stored in each stop is ignored and
    // defaultInterpolation applies to them all.
    registerProperty(customInterpolation, u"customInterpolation", false);
    registerListProperty(stops, u"stops");
    registerProperty(sourceMap, u"sourceMap", ColorOrMap{});
}

GradientMap::GradientMap() {
    // An entity made without a data object has nothing to fill; preparation supplies a mapper.
    GenericDataObject* data = getData();
    if (!data) return;
    const EntityHolder<UvMapper> mapper = newMapper();
    writeProperty(*mapper->getData(), u"mode", UvMapper::Mode::Uvw);
    // A new map reads UVW channel 1. This is set only here, and the substitute mapper made at
    // preparation does not get it.
    writeProperty(*mapper->getData(), u"mapping.uvwMapChannel", int32_t{1});
    writeProperty(*data, u"uvMapper", mapper);

    // The list needs the type definition of its items, so the stop group must already be
    // registered when a map is constructed.
    DataObjects::ListValue list(
        DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GradientStop>()));
    // Each number serves as both grey and position, so with linear interpolation the new
    // gradient's grey equals its parameter.
    const float greys[] = {0.0f, 0.5f, 1.0f};
    for (int32_t i = 0; i < 3; ++i) {
        GradientStop stop;
        // The array is a writable copy of the literal, and index 6 is its digit, giving "Stop #1"
        // to "Stop #3".
        char name[] = "Stop #1";
        name[6] = char('1' + i);
        stop.name.set(String::fromAscii(name));
        stop.color.set(ColorOrMap{Rgb{greys[i], greys[i], greys[i], 0}, {}, true});
        stop.position.set(greys[i]);
        list.insertItem(list.getSize(), stop.group.getData());
    }
    Data values;
    values.stops.set(list);
    // The typed list is built in a temporary Data and then copied across as a generic property,
    // found by the same name on both sides.
    GenericDataObject(values.group).visitProperty(String(u"stops"), [&](const GenericProperty& source) {
        data->mutateProperty(String(u"stops"), [&](GenericProperty& p) { p.set(source); });
    });
}
GradientMap::~GradientMap() = default;

KESTRIX_ENTITY_CLASS(GradientMap, s_gradientMapClass)

float GradientMap::shapeParameter(Type type, float pu, float pv, float pw) {
    // parameterAt passes fractions, and for these the shapes give values from 0 to 1, or a NaN
    // where a direction has no length.
    switch (type) {
        case Type::Box:
            // The larger distance from the centre wins, which gives square rings: 0 in the middle,
            // 1 on the border, and 0.5 at (0.75, 0.5).
            return std::fmax(std::fabs(2.0f * pu - 1.0f), std::fabs(2.0f * pv - 1.0f));
        case Type::Diagonal:
            return std::fabs(pu - pv);
        case Type::Linear:
            return pv;
        case Type::Pong: {
            const float high = std::fmax(pu, pv);
            // The smaller coordinate over the larger: (0.2, 0.8) gives 0.25. The test for 0 avoids
            // 0 / 0 at the corner.
            return high == 0 ? 0.0f : std::fmin(pu, pv) / high;
        }
        case Type::Radial: {
            // The centre is (0.5, 0.5) at pw = 0. The middle of an edge is at distance 1, and the
            // corners, at about 1.41, are clamped to 1.
            const float x = 2.0f * pu - 1.0f, y = 2.0f * pv - 1.0f, z = 2.0f * pw;
            return clamp01(std::sqrt(x * x + y * y + z * z));
        }
        case Type::Spiral: {
            const float x = 2.0f * pu - 1.0f, y = 2.0f * pv - 1.0f, z = 2.0f * pw;
            // At the centre the length is 0 and the direction NaN, which selects the first stop.
            const float length = std::sqrt(x * x + y * y + z * z);
            const float nx = x / length, ny = y / length;
            // acos covers only half a turn, so the sign of ny picks the half: (0.5, 1) gives 0.25
            // and (0.5, 0) gives 1 - 0.25 = 0.75.
            const float turn = std::acos(nx) * kInverseTwoPi;
            return ny >= 0 ? turn : 1.0f - turn;
        }
        case Type::Sweep: {
            const float length = std::sqrt(pu * pu + pv * pv + pw * pw);
            // This is the arcsine of pu / length scaled to a quarter turn: 0 at pu = 0, 0.5 where
            // pu equals pv with pw = 0. At the origin 0 / 0 gives a NaN, which evaluate sends to
            // the first stop.
            return (kHalfPi - std::acos(pu / length)) * kTwoOverPi;
        }
        case Type::Tartan:
            // The nearer centre line decides, so the value is 1 on both lines and falls to 0 only
            // in the corners; (0.25, 0) gives 0.5.
            return 1.0f - 2.0f * std::fmin(std::fabs(pu - 0.5f), std::fabs(pv - 0.5f));
        // parameterAt answers this type from the source map before it would call here, so a direct
        // call with it stops like an unknown type.
        case Type::Mapped:
        default:
            break;
    }
    Detail::throwStopException(kStopSource, kTypeStopLine);
}

float GradientMap::interpolationWeight(Interpolation interpolation, float t) {
    // The result is the weight of the right stop. At t = 0.5, ease-in (t to the fifth) gives
    // 0.03125, ease-out gives 0.96875, and ease-in-out gives 0.5 with a flat slope at both ends.
    switch (interpolation) {
        case Interpolation::EaseIn: {
            const float t2 = t * t;
            return t2 * t2 * t;
        }
        case Interpolation::EaseOut: {
            const float s = 1.0f - t, s2 = s * s;
            return 1.0f - s2 * s2 * s;
        }
        case Interpolation::EaseInOut: {
            const float c = clamp01(t), c2 = c * c;
            return clamp01(((6.0f * c - 15.0f) * c + 10.0f) * c * c2);
        }
        case Interpolation::Linear:
            return t;
        case Interpolation::Solid:
            return 0.0f;
        default:
            break;
    }
    Detail::throwStopException(kStopSource, kInterpolationStopLine);
}

Optional<IMap::OptimizedResult> GradientMap::tryToOptimize() const {
    const Data data = dataOf<Data>(*this);
    const int64_t count = data.stops.getSize();
    if (count >= 2) return nullOptional;
    OptimizedResult result;
    if (count == 0) {
        result.color = RgbAlpha{0, 0, 0, 1};
        result.mono = MonoAlpha{0, 1};
        return result;
    }
    const ColorOrMap color = *data.stops.getRecord(0).color.get();
    // A map counts only when it is also switched on; otherwise the plain colour is used.
    if (color.mapOn && color.map) {
        result.map = color.map;
        return result;
    }
    result.color = RgbAlpha{color.color.x, color.color.y, color.color.z, 1};
    result.mono = MonoAlpha{monoOf(color.color), 1};
    return result;
}

void GradientMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    // The new state is built apart and stored by the last statement, so an exception on the way
    // leaves the earlier m_prepared in place.
    auto p = std::make_unique<Prepared>();
    p->type = *data.type.get();
    p->uvMapper = *data.uvMapper.get();
    if (!p->uvMapper) p->uvMapper = newMapper();
    // Once per mapper, however many maps share it.
    p->uvMapper->prepare();
    // The evaluator exists only for this type, so parameterAt may dereference sourceMap only after
    // checking the type.
    if (p->type == Type::Mapped)
        p->sourceMap = std::make_unique<ColorOrMap::Evaluator>(*data.sourceMap.get());
    const bool custom = *data.customInterpolation.get();
    const Interpolation fallback = *data.defaultInterpolation.get();
    for (int64_t i = 0; i < data.stops.getSize(); ++i) {
        const GradientStop stop = data.stops.getRecord(i);
        // A stored position that bypassed the validator is held to its range (a NaN to the default
        // 0): a NaN key would leave the sort and the search without an order and blend to NaN.
        const float position = *stop.position.get();
        // The NaN test comes first because clamp01 would let a NaN through.
        p->stops.push_back(PreparedStop{std::isnan(position) ? 0.0f : clamp01(position),
                                        custom ? *stop.interpolation.get() : fallback,
                                        ColorOrMap::Evaluator(*stop.color.get())});
    }
    // Stable, so that stops sharing a position keep their list order.
    std::stable_sort(p->stops.begin(), p->stops.end(),
                     [](const PreparedStop& a, const PreparedStop& b) { return a.position < b.position; });
    // evaluate reads the front stop without checking, so the list may not be empty. The position
    // 0.5 has no effect, as a single stop answers for every parameter.
    if (p->stops.empty())
        p->stops.push_back(PreparedStop{0.5f, fallback, ColorOrMap::Evaluator(ColorOrMap{})});
    m_prepared = std::move(p);
}

Optional<float> GradientMap::parameterAt(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const Pos uvw = p.uvMapper->computeUvw(context);
    const UvMapper::Prepared& mapping = p.uvMapper->prepared();
    const Optional<float> u = UvMapper::wrapCoordinate(uvw.x, mapping.wrapU);
    const Optional<float> v = UvMapper::wrapCoordinate(uvw.y, mapping.wrapV);
    // This comes before the mapped case, so a "NoTiling" axis cuts off the source map too.
    if (!u || !v) return nullOptional;
    if (p.type == Type::Mapped) return p.sourceMap->evalMono(context, cache).mono;
    // A wrapped coordinate of 1 (clamped, say) is the gradient's start again.
    return shapeParameter(p.type, frac(*u), frac(*v), frac(uvw.z));
}

template <class T>
T GradientMap::evaluate(const IShadeContext& context, MapCache* cache, const T& outside) const {
    const auto eval = [&](const ColorOrMap::Evaluator& e) { return e.eval<T>(context, cache); };
    const Optional<float> parameter = parameterAt(context, cache);
    if (!parameter) return outside;
    const float x = *parameter;
    const std::vector<PreparedStop>& stops = m_prepared->stops;
    // The first stop at or beyond x. Equal positions never meet in one segment here, so a pair of
    // them is a hard step and never divides by zero.
    const auto found =
        std::isnan(x) ? stops.begin()
                      : std::lower_bound(stops.begin(), stops.end(), x,
                                         [](const PreparedStop& s, float at) { return s.position < at; });
    // A parameter at or before the first stop takes that stop unblended, and so does a NaN.
    if (found == stops.begin()) return eval(stops.front().input);
    if (found == stops.end()) return eval(stops.back().input);
    // With stops at 0, 0.5 (A), 0.5 (B) and 1, x = 0.5 finds A and blends from 0 to A, while x =
    // 0.6 blends from B to 1.
    const PreparedStop& left = *(found - 1);
    const PreparedStop& right = *found;
    // left.position is below x and right.position is not, so the divisor is above 0. With the
    // constructor's stops, x = 0.25 gives t = 0.5 and a grey of 0.25.
    const float t = (x - left.position) / (right.position - left.position);
    // A segment follows its left stop's interpolation, so that of the last stop is never used.
    const float w = interpolationWeight(left.interpolation, t);
    // "solid" holds the left stop: the right one is not evaluated.
    if (left.interpolation == Interpolation::Solid) return eval(left.input);
    return lerp(eval(left.input), eval(right.input), w);
}

RgbAlpha GradientMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    // Outside a "NoTiling" axis the colour is black with an alpha of 1, so it is opaque.
    return evaluate(context, cache, RgbAlpha{0, 0, 0, 1});
}

MonoAlpha GradientMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return evaluate(context, cache, MonoAlpha{0, 1});
}

Dir GradientMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    // The bump mixes the stops' own bumps with the same weights; the slope of the gradient itself
    // adds nothing.
    return evaluate(context, cache, Dir{});
}

}  // namespace Verrin
