// The library's value types: the stored form of its records and what the type database can do
// with each (equality, the orders and interpolations some support), registered under canonical
// names derived from the native ones.
#include "sources/Tintwork/value_types.h"

#include "sources/Tintwork/animated_values.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/maps/internal/hair_fur_map.h"
#include "sources/Tintwork/maps/multi_map.h"
#include "sources/Tintwork/maps/triplanar_map.h"
#include "sources/Tintwork/maps/uvw_randomizer_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/VerrinLib/io/list_reading.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

// ---- Stored forms

bool operator==(const ExcludedNodes& a, const ExcludedNodes& b) noexcept {
    // The flag and the sizes are settled first, so the loop below can index both sets up to one
    // shared size. Two empty sets with the same flag are equal.
    if (a.includeMod != b.includeMod || a.nodes.size() != b.nodes.size()) return false;
    // Equality of handles comes from < alone: neither below the other means the same handle. Going
    // position by position is enough because the set keeps its entries sorted and once each,
    // whatever the order of insertion.
    for (int32_t i = 0; i < a.nodes.size(); ++i)
        if (a.nodes[i] < b.nodes[i] || b.nodes[i] < a.nodes[i]) return false;
    return true;
}

// Reading assigns the base value alone and leaves overrideValue as the target held it.
void defineSerialization(SerializationVisitor visitor, Overridable<float>& value) {
    visitor.visit(nullptr, value.value);
}
void defineSerialization(SerializationVisitor visitor, Overridable<Rgb>& value) {
    visitor.visit(nullptr, value.value);
}

void defineSerialization(SerializationVisitor visitor, ExcludedNodes& value) {
    visitor.visit("includeMod", value.includeMod);
    visitor.visit("nodes", value.nodes);
}

// One function serves both directions: a visitor with a serializer writes and returns early,
// otherwise its deserializer is dereferenced, so one of the two must be set.
void defineSerialization(SerializationVisitor visitor, FlatSet<OpaqueHandle>& nodes) {
    if (ISerializer* s = visitor.serializer) {
        // enterList opens the group and inGroup closes it after the lambda, so an empty set still
        // leaves a complete list with count 0.
        s->enterList(nullptr, nodes.size());
        Detail::inGroup(*s, nullptr, GroupType::List, [&] {
            for (const OpaqueHandle& node : nodes) s->serialize("item", node);
        });
        return;
    }
    // The set grows as handles arrive: the stated count reserves nothing.
    IDeserializer& d = *visitor.deserializer;
    // The target may hold nodes from an earlier value; without this the read would merge into
    // them.
    nodes.clear();
    const int64_t count = d.enterList(nullptr);
    Detail::inGroup(d, nullptr, GroupType::List, [&] {
        // Each handle is read into a fresh local and then inserted, so the order in the data does
        // not matter and a repeated handle ends as one entry. If an item fails to read, the set
        // holds the handles inserted so far.
        readListItems(d, count, [&] {
            OpaqueHandle node;
            d.deserialize("item", node);
            nodes.insert(node);
        });
    });
    nodes.shrinkToFit();
}

// The flags are taken by reference, so the same line writes them or reads into them. No list or
// count encloses the items: position alone tells the four apart.
void defineSerialization(SerializationVisitor visitor, BsdfCompSelector& value) {
    for (bool& flag : value.flags) visitor.visit("item", flag);
}

void defineSerialization(SerializationVisitor visitor, UvwRandomizerMap::RandomizedParam& value) {
    visitor.visit("from", value.from);
    visitor.visit("to", value.to);
    visitor.visit("step", value.step);
}

void defineSerialization(SerializationVisitor visitor, MultiMap::MapSlot& value) {
    visitor.visit("map", value.map);
    visitor.visit("frequency", value.frequency);
}

// Each colour is stored as a group of three components. The fourth lane of Rgb is not written,
// which is why the equality registered for this type leaves it out too.
void defineSerialization(SerializationVisitor visitor, HairFurStrandColorMap::StrandColor& value) {
    visitor.visit("root", value.root);
    visitor.visit("tip", value.tip);
}

namespace {
const GenericEnumItem s_axisItems[] = {{0, StringView(u"x")},      {1, StringView(u"y")},
                                       {2, StringView(u"z")},      {3, StringView(u"minusX")},
                                       {4, StringView(u"minusY")}, {5, StringView(u"minusZ")}};
// Each value is a single bit, so a combination is the OR of its rows: Enabled with ApplyGamma is 1
// | 4 = 5. The rows' order is the order in which set flags are written, and the names are part of
// the stored form.
const GenericEnumItem s_lutParamsItems[] = {{1, StringView(u"Enabled")},
                                            {2, StringView(u"ConvertToLog")},
                                            {4, StringView(u"ApplyGamma")},
                                            {8, StringView(u"BuildInverse")},
                                            {16, StringView(u"ParallelizeParsing")}};
}  // namespace

EnumItems getEnumItems(TriplanarMap::Axis) { return EnumItems(s_axisItems); }
EnumItems getEnumItems(Lut::Params) { return EnumItems(s_lutParamsItems); }

// The word is stored as a list of option names. Bits without a row in the table are dropped on
// writing: 1 | 16 | 64 = 81 goes out as Enabled and ParallelizeParsing and reads back as 17.
void defineSerialization(SerializationVisitor visitor, Flags<Lut::Params>& flags) {
    if (ISerializer* s = visitor.serializer) {
        // enterList needs the count before the first item, so the table is walked twice. Both
        // walks must apply the same test, or the stated count would disagree with the items that
        // follow.
        int64_t set = 0;
        for (const GenericEnumItem& item : s_lutParamsItems)
            if (flags.has(static_cast<Lut::Params>(item.value))) ++set;
        s->enterList(nullptr, set);
        Detail::inGroup(*s, nullptr, GroupType::List, [&] {
            for (const GenericEnumItem& item : s_lutParamsItems) {
                const auto param = static_cast<Lut::Params>(item.value);
                if (flags.has(param)) s->serialize("flag", param);
            }
        });
        return;
    }
    IDeserializer& d = *visitor.deserializer;
    // The bits gather in a local and flags is assigned after the list has closed, so a read that
    // throws leaves the caller's flags as they were.
    uint32_t bits = 0;
    const int64_t count = d.enterList(nullptr);
    Detail::inGroup(d, nullptr, GroupType::List, [&] {
        readListItems(d, count, [&] {
            Lut::Params param{};
            d.deserialize("flag", param);
            bits |= static_cast<uint32_t>(param);
        });
    });
    // The whole word is replaced: a target that held 2 does not keep that bit.
    flags = Flags<Lut::Params>(bits, 0);
}

namespace Brevik {

// Both index triples are unnamed, so their order alone tells them apart. Swapping the two lines
// would make existing data read vertex indices as normal indices without an error.
void defineSerialization(SerializationVisitor visitor, TriangleObject::Triangle& value) {
    visitor.visit(nullptr, value.vertexIndices);
    visitor.visit(nullptr, value.normalIndices);
}
void defineSerialization(SerializationVisitor visitor, TriangleObject::EdgeVisibility& value) {
    visitor.visit(nullptr, value.flags);
}
void defineSerialization(SerializationVisitor visitor, HairObject::Strand& value) {
    visitor.visit(nullptr, value.first);
    visitor.visit(nullptr, value.second);
}

namespace {
// Stores a record of x, y, z and one more float as a single Float4. The fourth member comes in by
// reference because its name differs between the records: radius in one, w in the other.
template <class R>
void visitAsFloat4(SerializationVisitor visitor, R& value, float& w) {
    Float4 lanes{value.x, value.y, value.z, w};
    visitor.visit(nullptr, lanes);
    // lanes is a copy, so what was read has to be carried back. On writing the record is left
    // untouched.
    if (visitor.deserializer) value.x = lanes.x, value.y = lanes.y, value.z = lanes.z, w = lanes.w;
}
}  // namespace

void defineSerialization(SerializationVisitor visitor, HairObject::PositionAndRadius& value) {
    visitAsFloat4(visitor, value, value.radius);
}
void defineSerialization(SerializationVisitor visitor, ParticleObject::Particle& value) {
    visitAsFloat4(visitor, value, value.w);
}

}  // namespace Brevik

// ---- Operations

namespace DataObjects::Detail {

namespace {

// Base for types that can be compared for equality but neither ordered nor blended. A
// specialisation that derives from it adds equal; the two flags decide which further operations
// the registered type supports.
template <class T>
struct EqualityOnly {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
};

// Entry by entry; equal sequences are not less.
template <class T, class Less>
bool lexicographicLess(const T* a, const T* b, int n, Less less) {
    // Both directions are asked, because less alone cannot tell greater from equal. For {1, 2, 3}
    // and {1, 3, 0} entry 0 ties and entry 1 gives 2 < 3, so the result is true and entry 2 is not
    // looked at. A float NaN is below nothing and above nothing, so it counts as a tie.
    for (int i = 0; i < n; ++i) {
        if (less(a[i], b[i])) return true;
        if (less(b[i], a[i])) return false;
    }
    return false;
}

// Reads four floats from each pointer, so a caller must pass the first of four consecutive float
// members. The comparison is exact: 0 equals -0, and a NaN lane makes a record unequal even to
// itself.
bool sameLanes4(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

}  // namespace

// By the map's address, then mapOn, then the colour's red, green and blue.
template <>
struct ValueOperations<ColorOrMap> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const ColorOrMap& a, const ColorOrMap& b) { return a == b; }
    static bool less(const ColorOrMap& a, const ColorOrMap& b) {
        // Pointers to unrelated objects have no guaranteed order under <, so the addresses are
        // compared as integers. The order depends on where the maps were allocated and can differ
        // from one run to the next.
        const auto am = reinterpret_cast<uintptr_t>(a.map.get()),
                   bm = reinterpret_cast<uintptr_t>(b.map.get());
        if (am != bm) return am < bm;
        // The switches are known to differ here, so a is less precisely when its own is off.
        if (a.mapOn != b.mapOn) return !a.mapOn;
        const float ac[] = {a.color.x, a.color.y, a.color.z}, bc[] = {b.color.x, b.color.y, b.color.z};
        return lexicographicLess(ac, bc, 3, [](float x, float y) { return x < y; });
    }
};

template <>
struct ValueOperations<MaterialMapSlot> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const MaterialMapSlot& a, const MaterialMapSlot& b) { return a == b; }
    static bool less(const MaterialMapSlot& a, const MaterialMapSlot& b) { return a < b; }
};

// Ordered and interpolated by effective value; an interpolation has no override.
template <>
struct ValueOperations<Overridable<float>> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = true;
    // Equality is stricter than the order: it compares base values and overrides. A plain 1 and a
    // 1 overridden by 1 are unequal although neither is less than the other.
    static bool equal(const Overridable<float>& a, const Overridable<float>& b) { return a == b; }
    static bool less(const Overridable<float>& a, const Overridable<float>& b) {
        return a.getEffectiveValue() < b.getEffectiveValue();
    }
    static Overridable<float> interpolate(const Overridable<float>& a, const Overridable<float>& b, float t) {
        // With a = 1 overridden by 5 and b = 2, t = 0 gives 5 and t = 1 gives 2. t is not clamped,
        // so a value outside 0 to 1 extrapolates.
        return Overridable<float>{(1.0f - t) * a.getEffectiveValue() + t * b.getEffectiveValue(), {}};
    }
};

template <>
struct ValueOperations<Overridable<Rgb>> : EqualityOnly<Overridable<Rgb>> {
    static bool equal(const Overridable<Rgb>& a, const Overridable<Rgb>& b) { return a == b; }
};

template <>
struct ValueOperations<ExcludedNodes> : EqualityOnly<ExcludedNodes> {
    static bool equal(const ExcludedNodes& a, const ExcludedNodes& b) { return a == b; }
};

template <>
struct ValueOperations<BsdfCompSelector> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const BsdfCompSelector& a, const BsdfCompSelector& b) {
        for (int i = 0; i < 4; ++i)
            if (a.flags[i] != b.flags[i]) return false;
        return true;
    }
    // Earlier flags weigh more and false comes before true: {false, true, ...} is less than {true,
    // false, ...}.
    static bool less(const BsdfCompSelector& a, const BsdfCompSelector& b) {
        return lexicographicLess(a.flags, b.flags, 4, [](bool x, bool y) { return !x && y; });
    }
};

template <>
struct ValueOperations<MultiMap::MapSlot> : EqualityOnly<MultiMap::MapSlot> {
    static bool equal(const MultiMap::MapSlot& a, const MultiMap::MapSlot& b) { return a == b; }
};

template <>
struct ValueOperations<UvwRandomizerMap::RandomizedParam> : EqualityOnly<UvwRandomizerMap::RandomizedParam> {
    static bool equal(const UvwRandomizerMap::RandomizedParam& a,
                      const UvwRandomizerMap::RandomizedParam& b) {
        return a.from == b.from && a.to == b.to && a.step == b.step;
    }
};

template <>
struct ValueOperations<HairFurStrandColorMap::StrandColor>
    : EqualityOnly<HairFurStrandColorMap::StrandColor> {
    static bool equal(const HairFurStrandColorMap::StrandColor& a,
                      const HairFurStrandColorMap::StrandColor& b) {
        return Verrin::Detail::sameSample(a.root, b.root) && Verrin::Detail::sameSample(a.tip, b.tip);
    }
};

template <>
struct ValueOperations<Brevik::ParticleObject::Particle> : EqualityOnly<Brevik::ParticleObject::Particle> {
    static bool equal(const Brevik::ParticleObject::Particle& a, const Brevik::ParticleObject::Particle& b) {
        // &a.x stands for the whole record, so x, y, z and w must stay four consecutive floats in
        // that order.
        return sameLanes4(&a.x, &b.x);
    }
};

template <>
struct ValueOperations<Brevik::HairObject::PositionAndRadius>
    : EqualityOnly<Brevik::HairObject::PositionAndRadius> {
    static bool equal(const Brevik::HairObject::PositionAndRadius& a,
                      const Brevik::HairObject::PositionAndRadius& b) {
        return sameLanes4(&a.x, &b.x);
    }
};

template <>
struct ValueOperations<Brevik::HairObject::Strand> : EqualityOnly<Brevik::HairObject::Strand> {
    static bool equal(const Brevik::HairObject::Strand& a, const Brevik::HairObject::Strand& b) {
        return a.first == b.first && a.second == b.second;
    }
};

template <>
struct ValueOperations<Brevik::TriangleObject::Triangle> : EqualityOnly<Brevik::TriangleObject::Triangle> {
    static bool equal(const Brevik::TriangleObject::Triangle& a, const Brevik::TriangleObject::Triangle& b) {
        return a.vertexIndices == b.vertexIndices && a.normalIndices == b.normalIndices;
    }
};

template <>
struct ValueOperations<Brevik::TriangleObject::EdgeVisibility>
    : EqualityOnly<Brevik::TriangleObject::EdgeVisibility> {
    static bool equal(const Brevik::TriangleObject::EdgeVisibility& a,
                      const Brevik::TriangleObject::EdgeVisibility& b) {
        return a.flags == b.flags;
    }
};

template <>
struct ValueOperations<StaticArray<int32_t, 3>> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const StaticArray<int32_t, 3>& a, const StaticArray<int32_t, 3>& b) { return a == b; }
    static bool less(const StaticArray<int32_t, 3>& a, const StaticArray<int32_t, 3>& b) {
        return lexicographicLess(a.data(), b.data(), 3, [](int32_t x, int32_t y) { return x < y; });
    }
};

template <>
struct ValueOperations<TriplanarMap::Planes> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const TriplanarMap::Planes& a, const TriplanarMap::Planes& b) { return a == b; }
    static bool less(const TriplanarMap::Planes& a, const TriplanarMap::Planes& b) {
        const auto axisLess = [](TriplanarMap::Axis x, TriplanarMap::Axis y) { return x < y; };
        // Rows are compared in both directions, as entries are in lexicographicLess, to tell a
        // greater row from an equal one. With every axis x except a y in b[2][2], rows 0 and 1 tie
        // and row 2 makes a less.
        for (int i = 0; i < 3; ++i) {
            if (lexicographicLess(a[i].data(), b[i].data(), 3, axisLess)) return true;
            if (lexicographicLess(b[i].data(), a[i].data(), 3, axisLess)) return false;
        }
        return false;
    }
};

// The words, compared as signed integers.
template <>
struct ValueOperations<Flags<Lut::Params>> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Flags<Lut::Params>& a, const Flags<Lut::Params>& b) { return a == b; }
    static bool less(const Flags<Lut::Params>& a, const Flags<Lut::Params>& b) {
        // The cast turns the top bit into the sign, so 0x80000000 counts as -2147483648 and sorts
        // below 1.
        return static_cast<int32_t>(a.bits()) < static_cast<int32_t>(b.bits());
    }
};

// One definition serves the animated types queued below; a further one needs a queue call but no
// new operations.
template <class T>
struct ValueOperations<AnimatedType<T>> : EqualityOnly<AnimatedType<T>> {
    static bool equal(const AnimatedType<T>& a, const AnimatedType<T>& b) { return a == b; }
};

template <class T>
struct ValueOperations<Optional<AnimatedType<T>>> : EqualityOnly<Optional<AnimatedType<T>>> {
    static bool equal(const Optional<AnimatedType<T>>& a, const Optional<AnimatedType<T>>& b) {
        return a == b;
    }
};

namespace {

// Nine one-byte axes and one 32-bit word. A change of either underlying type stops the build here
// before it can alter the registered layout.
static_assert(sizeof(TriplanarMap::Planes) == 9 && sizeof(Flags<Lut::Params>) == 4);

// The registration of T under its canonical name, once the types its name is built from
// (Parts) have theirs; until then false, and the database asks again in its next pass. A
// trivial record starts as its native default, which is not zero for every one of them.
template <class T, class... Parts>
bool registerShadingValueType() {
    // The fold stops at the first part that is missing. With no parts it is true, so such a type
    // goes straight on to its registration.
    if (!(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Parts>()) && ...)) return false;
    const String name = getTypeNameFromTypeIndex(TypeIndex::of<T>(), TypeNameFormat::Canonical);
    if constexpr (std::is_trivially_copyable_v<T>) {
        // T{} runs the member initialisers, so a Strand starts as -1 and 0 rather than as zero
        // bytes. Being static, the default stays valid after this call returns.
        static const T s_default{};
        return registerValueType<T>(name, &s_default);
    } else {
        return registerValueType<T>(name, nullptr);
    }
}

template <class T>
bool registerAnimatedValueType(const T& defaultValue) {
    if (!TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>())) return false;
    // This default lives only for the call, unlike the static one above, so registerValueType must
    // have copied it by the time it returns.
    const AnimatedType<T> animatedDefault(defaultValue);
    return registerValueType<AnimatedType<T>>(
        getTypeNameFromTypeIndex(TypeIndex::of<AnimatedType<T>>(), TypeNameFormat::Canonical),
        &animatedDefault);
}

// Hands the database a callback and registers nothing itself. Parts must name the types that have
// to be known first, since the callback checks for those and no others.
template <class T, class... Parts>
bool queue() {
    return TypeRegistration<T>(Function<bool()>(&registerShadingValueType<T, Parts...>)).isQueued();
}

template <class T>
bool queueAnimated(const T& defaultValue) {
    // The callback runs later, when the caller's argument may be gone, so the default is captured
    // by value.
    return TypeRegistration<AnimatedType<T>>(
               Function<bool()>([defaultValue] { return registerAnimatedValueType<T>(defaultValue); }))
        .isQueued();
}

}  // namespace

}  // namespace DataObjects::Detail

namespace Detail {

bool queueShadingValueTypes() {
    using namespace DataObjects::Detail;
    // The results are gathered with &=, which does not short-circuit: a refused request lowers the
    // result but does not keep the later ones from being queued.
    bool queued = true;
    queued &= queue<ExcludedNodes>();
    queued &= queue<HairFurStrandColorMap::StrandColor>();
    queued &= queue<MultiMap::MapSlot>();
    queued &= queue<UvwRandomizerMap::RandomizedParam>();
    queued &= queue<TriplanarMap::Planes>();
    queued &= queue<Flags<Lut::Params>>();
    // The array's name, array<int32,3>, contains that of its element, so int32_t is given as a
    // part. The two overridables below name their element types for the same reason.
    queued &= queue<StaticArray<int32_t, 3>, int32_t>();
    queued &= queue<Brevik::HairObject::PositionAndRadius>();
    queued &= queue<Brevik::ParticleObject::Particle>();
    queued &= queue<Brevik::HairObject::Strand>();
    queued &= queue<Brevik::TriangleObject::Triangle>();
    queued &= queue<Brevik::TriangleObject::EdgeVisibility>();
    queued &= queue<Overridable<float>, float>();
    queued &= queue<Overridable<Rgb>, Rgb>();
    return queued;
}

bool queueAnimatedValueTypes(float floatDefault, const AffineTm& affineDefault,
                             const PosRotScaleTm& prsDefault, const Matrix33& matrixDefault,
                             const Pos& posDefault, const Dir& dirDefault) {
    using namespace DataObjects::Detail;
    // T is deduced from each argument, so the parameter's type picks the animated type and its
    // value becomes that type's default.
    bool queued = true;
    queued &= queueAnimated(floatDefault);
    queued &= queueAnimated(affineDefault);
    queued &= queueAnimated(prsDefault);
    queued &= queueAnimated(matrixDefault);
    queued &= queueAnimated(posDefault);
    queued &= queueAnimated(dirDefault);
    return queued;
}

}  // namespace Detail

namespace {

// While the library loads: the slot values, the selector and the optional animated types,
// then the rest; and the animated types with neutral defaults (zero, identity transforms).
bool queueLibraryValueTypes() {
    using namespace DataObjects::Detail;
    bool queued = true;
    // The part is float and not AnimatedType<float>, so the optional does not wait for the
    // animated types, which are queued after it.
    queued &= queue<Optional<AnimatedType<float>>, float>();
    queued &= queue<Optional<AnimatedType<Pos>>, Pos>();
    queued &= queue<ColorOrMap>();
    queued &= queue<MaterialMapSlot>();
    queued &= queue<BsdfCompSelector>();
    queued &= Detail::queueShadingValueTypes();
    return queued;
}

// Initialising these two constants is what queues the types when the library loads. Within one
// source file they are initialised in the order of their definitions, so this one goes first.
const bool s_valueTypesQueued = queueLibraryValueTypes();
const bool s_animatedTypesQueued =
    Detail::queueAnimatedValueTypes(0.0f, AffineTm{}, PosRotScaleTm{}, Matrix33{}, Pos{}, Dir{});

}  // namespace

}  // namespace Verrin
