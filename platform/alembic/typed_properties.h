// Typed views of properties. A traits type names a plain data type, an extent and an
// interpretation (the "interpretation" metadata of properties written with it); a typed
// property opens only over a header that matches its traits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/alembic/abc_objects.h"

namespace kxabc {

// A 16-bit IEEE half as stored.
struct half16 {
    // Raw bits with no conversion to float: 0x3C00 is 1.0, and the default is +0.0. The struct
    // must stay two bytes wide, since getValue reads samples straight into it.
    uint16_t bits = 0;
};

// Generates one traits struct; the final semicolon comes from each use. An extent of 1 makes
// value_type the bare component, while a larger one makes it a std::array, so P3fTPTraits yields
// std::array<float, 3>, 12 contiguous bytes that a sample can be copied into. INTERPRETATION must
// not be null, because matchesTraits looks at its first character.
#define KXABC_TRAITS(NAME, POD, EXTENT, INTERPRETATION, COMPONENT)                                    \
    struct NAME {                                                                                     \
        static constexpr PlainOldDataType pod = POD;                                                  \
        static constexpr uint8_t extent = EXTENT;                                                     \
        static constexpr const char* interpretation = INTERPRETATION;                                 \
        using component_type = COMPONENT;                                                             \
        using value_type = std::conditional_t<EXTENT == 1, COMPONENT, std::array<COMPONENT, EXTENT>>; \
        static DataType dataType() { return DataType(POD, EXTENT); }                                  \
    }

// Booleans use uint8_t as their component, so IBoolProperty::getValue returns a byte and not a
// bool.
KXABC_TRAITS(BooleanTPTraits, kBooleanPOD, 1, "", uint8_t);
KXABC_TRAITS(Uint8TPTraits, kUint8POD, 1, "", uint8_t);
KXABC_TRAITS(Int8TPTraits, kInt8POD, 1, "", int8_t);
KXABC_TRAITS(Uint16TPTraits, kUint16POD, 1, "", uint16_t);
KXABC_TRAITS(Int16TPTraits, kInt16POD, 1, "", int16_t);
KXABC_TRAITS(Uint32TPTraits, kUint32POD, 1, "", uint32_t);
KXABC_TRAITS(Int32TPTraits, kInt32POD, 1, "", int32_t);
KXABC_TRAITS(Uint64TPTraits, kUint64POD, 1, "", uint64_t);
KXABC_TRAITS(Int64TPTraits, kInt64POD, 1, "", int64_t);
KXABC_TRAITS(Float16TPTraits, kFloat16POD, 1, "", half16);
KXABC_TRAITS(Float32TPTraits, kFloat32POD, 1, "", float);
KXABC_TRAITS(Float64TPTraits, kFloat64POD, 1, "", double);
KXABC_TRAITS(StringTPTraits, kStringPOD, 1, "", std::string);
KXABC_TRAITS(V2fTPTraits, kFloat32POD, 2, "vector", float);
KXABC_TRAITS(V2dTPTraits, kFloat64POD, 2, "vector", double);
KXABC_TRAITS(V3sTPTraits, kInt16POD, 3, "vector", int16_t);
KXABC_TRAITS(V3iTPTraits, kInt32POD, 3, "vector", int32_t);
KXABC_TRAITS(V3fTPTraits, kFloat32POD, 3, "vector", float);
KXABC_TRAITS(V3dTPTraits, kFloat64POD, 3, "vector", double);
// Shares its data type and extent with V3fTPTraits and N3fTPTraits. Only strict matching tells the
// three apart; under kNoMatching each opens over the others' properties.
KXABC_TRAITS(P3fTPTraits, kFloat32POD, 3, "point", float);
KXABC_TRAITS(N3fTPTraits, kFloat32POD, 3, "normal", float);
KXABC_TRAITS(C3hTPTraits, kFloat16POD, 3, "rgb", half16);
KXABC_TRAITS(C3fTPTraits, kFloat32POD, 3, "rgb", float);
KXABC_TRAITS(C3cTPTraits, kUint8POD, 3, "rgb", uint8_t);
KXABC_TRAITS(C4hTPTraits, kFloat16POD, 4, "rgba", half16);
KXABC_TRAITS(C4fTPTraits, kFloat32POD, 4, "rgba", float);
KXABC_TRAITS(C4cTPTraits, kUint8POD, 4, "rgba", uint8_t);
KXABC_TRAITS(QuatfTPTraits, kFloat32POD, 4, "quat", float);
KXABC_TRAITS(QuatdTPTraits, kFloat64POD, 4, "quat", double);
KXABC_TRAITS(Box3dTPTraits, kFloat64POD, 6, "box", double);
// The value is a flat array of 16 doubles, 128 bytes, not nested rows.
KXABC_TRAITS(M44dTPTraits, kFloat64POD, 16, "matrix", double);

#undef KXABC_TRAITS

// kNoMatching drops only the interpretation test; the data type and extent rules still apply. The
// constructors below default to it, whereas the static matches functions default to
// kStrictMatching.
enum SchemaInterpMatching { kStrictMatching, kNoMatching };

// Whether a data type (and interpretation) fits a traits type: the plain type always, the
// extent unless the traits carry no interpretation (the plain numbers and strings take any
// extent), and under strict matching the interpretation as well.
template <class Traits>
bool matchesTraits(const DataType& type, const std::string& interpretation, SchemaInterpMatching matching) {
    if (type.pod != Traits::pod) return false;
    const bool plain = Traits::interpretation[0] == '\0';
    if (!plain && type.extent != Traits::extent) return false;
    // For example, a float32 header of extent 3 marked "point" fits P3fTPTraits strictly, fits
    // V3fTPTraits only under kNoMatching, and fits Float32TPTraits either way, because plain
    // traits ignore the interpretation even under strict matching.
    return matching == kNoMatching || plain || interpretation == Traits::interpretation;
}

// Adds no fields to IArrayProperty, so assigning only the base part in the constructors loses
// nothing. A mismatch is not reported as an error: the object stays default constructed, and
// callers have to check valid() before reading.
template <class Traits>
class ITypedArrayProperty : public IArrayProperty {
public:
    ITypedArrayProperty() = default;
    // Invalid when the parent has no array of that name or it does not match.
    ITypedArrayProperty(const ICompoundProperty& parent, const std::string& name,
                        SchemaInterpMatching matching = kNoMatching) {
        const PropertyHeader* h = parent.getPropertyHeader(name);
        // The cast selects the base class assignment, as getArray returns an untyped property.
        // matches has already checked isArray, so a scalar of the same name never reaches
        // getArray.
        if (h && matches(*h, matching)) static_cast<IArrayProperty&>(*this) = parent.getArray(name);
    }
    explicit ITypedArrayProperty(const IArrayProperty& property,
                                 SchemaInterpMatching matching = kNoMatching) {
        // valid() is tested first so that the header of an empty property is never asked for.
        if (property.valid() && matches(property.getHeader(), matching))
            static_cast<IArrayProperty&>(*this) = property;
    }
    static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching) {
        return header.isArray() &&
               matchesTraits<Traits>(header.dataType, header.metaData.get("interpretation"), matching);
    }
};

// Differs from the array version in that it reads into a value_type of fixed size, which is why
// its constructor is stricter about the extent.
template <class Traits>
class ITypedScalarProperty : public IScalarProperty {
public:
    using value_type = typename Traits::value_type;

    ITypedScalarProperty() = default;
    ITypedScalarProperty(const ICompoundProperty& parent, const std::string& name,
                         SchemaInterpMatching matching = kNoMatching) {
        const PropertyHeader* h = parent.getPropertyHeader(name);
        // The separate extent test protects getValue. Plain traits match any extent, so a float32
        // scalar of extent 3 would pass matches for Float32TPTraits, and get would then write 12
        // bytes into a 4-byte float.
        if (h && matches(*h, matching) && h->dataType.extent == Traits::extent)
            static_cast<IScalarProperty&>(*this) = parent.getScalar(name);
    }
    // Does not include the constructor's extent test, so with plain traits a true result does not
    // by itself mean that the property will open.
    static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching) {
        return header.isScalar() &&
               matchesTraits<Traits>(header.dataType, header.metaData.get("interpretation"), matching);
    }
    // Needs a property that opened, since the constructor's checks are what make the size of v fit
    // the sample.
    value_type getValue(const ISampleSelector& selector = ISampleSelector()) const {
        value_type v{};
        // A std::string cannot be filled as raw bytes, so strings go through getStrings and the
        // first one is taken. The constexpr branch keeps the raw get from being compiled for them.
        if constexpr (std::is_same_v<value_type, std::string>)
            v = getStrings(selector).front();
        else
            get(&v, selector);
        return v;
    }
};

using IInt32ArrayProperty = ITypedArrayProperty<Int32TPTraits>;
using IUInt32ArrayProperty = ITypedArrayProperty<Uint32TPTraits>;
using IUInt64ArrayProperty = ITypedArrayProperty<Uint64TPTraits>;
using IFloatArrayProperty = ITypedArrayProperty<Float32TPTraits>;
using IP3fArrayProperty = ITypedArrayProperty<P3fTPTraits>;
using IV3fArrayProperty = ITypedArrayProperty<V3fTPTraits>;
using IN3fArrayProperty = ITypedArrayProperty<N3fTPTraits>;
using IV2fArrayProperty = ITypedArrayProperty<V2fTPTraits>;
using ICharProperty = ITypedScalarProperty<Int8TPTraits>;
using IBoolProperty = ITypedScalarProperty<BooleanTPTraits>;
using IBox3dProperty = ITypedScalarProperty<Box3dTPTraits>;
using IStringProperty = ITypedScalarProperty<StringTPTraits>;

}  // namespace kxabc
