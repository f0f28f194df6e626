// Enumerations with a table of named items: their names and values both ways, and their
// serialization by name (the normal form of text data) or by number. A type opts in with
// getEnumItems(E) found by argument-dependent lookup:
//   Verrin::EnumItems getEnumItems(Colour);
#pragma once

#include <cstdint>
#include <type_traits>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct GenericEnumItem {
    int64_t value;
    StringView name;
};
// Several items may share a value or differ only in case: the first match wins.
using EnumItems = ArrayView<const GenericEnumItem>;

struct EnumTypeInfo {
    TypeIndex typeIndex;
    uint8_t size;  // of the underlying integer: 1, 2, 4 or 8
    bool isUnsigned;
};

template <class E>
EnumTypeInfo enumTypeInfoOf() {
    using U = std::underlying_type_t<E>;
    return EnumTypeInfo{TypeIndex::of<E>(), static_cast<uint8_t>(sizeof(U)), std::is_unsigned_v<U>};
}

// Decorations that take over writing and reading enumeration values by name.
class VERRIN_API IEnumSaver {
public:
    virtual ~IEnumSaver();
    virtual void serializeEnum(ISerializer& s, int64_t value, EnumItems items, const EnumTypeInfo& info) = 0;
};

class VERRIN_API IEnumLoader {
public:
    virtual ~IEnumLoader();
    virtual int64_t deserializeEnum(IDeserializer& d, EnumItems items, const EnumTypeInfo& info) = 0;
};

namespace Detail {

// The first item with the value.
VERRIN_API Optional<StringView> toString(int64_t value, EnumItems items);
// The first item whose name equals the text ignoring case.
VERRIN_API Optional<int64_t> fromString(StringView text, EnumItems items);
VERRIN_API void serializeEnum(ISerializer& s, int64_t value, EnumItems items, const EnumTypeInfo& info);
VERRIN_API int64_t deserializeEnum(IDeserializer& d, EnumItems items, const EnumTypeInfo& info);
VERRIN_API void serializeNumericEnumValue(ISerializer& s, int64_t value, const EnumTypeInfo& info);
VERRIN_API int64_t deserializeNumericEnumValue(IDeserializer& d, const EnumTypeInfo& info);

// Throws "Unsupported enum size." for a size other than 1, 2, 4 or 8.
VERRIN_API void checkEnumSize(const EnumTypeInfo& info);

// Calls f with a zero of the integer type that the description names.
template <class F>
auto withEnumIntegerOf(const EnumTypeInfo& info, F&& f) {
    checkEnumSize(info);
    switch (info.size * 2 + (info.isUnsigned ? 1 : 0)) {
        case 2:
            return f(int8_t{});
        case 3:
            return f(uint8_t{});
        case 4:
            return f(int16_t{});
        case 5:
            return f(uint16_t{});
        case 8:
            return f(int32_t{});
        case 9:
            return f(uint32_t{});
        case 16:
            return f(int64_t{});
        default:
            return f(uint64_t{});
    }
}

}  // namespace Detail

// The content of an enumeration's named value (the protocol calls these).
template <class E>
requires std::is_enum_v<E>
void serializeEnumeration(ISerializer& s, const E& value) {
    Detail::serializeEnum(s, static_cast<int64_t>(value), getEnumItems(E{}), enumTypeInfoOf<E>());
}

template <class E>
requires std::is_enum_v<E>
void deserializeEnumeration(IDeserializer& d, E& value) {
    value = static_cast<E>(Detail::deserializeEnum(d, getEnumItems(E{}), enumTypeInfoOf<E>()));
}

template <class E>
Optional<StringView> enumToString(E value) {
    return Detail::toString(static_cast<int64_t>(value), getEnumItems(E{}));
}

template <class E>
Optional<E> enumFromString(StringView text) {
    const Optional<int64_t> v = Detail::fromString(text, getEnumItems(E{}));
    if (!v) return nullOptional;
    return static_cast<E>(*v);
}

}  // namespace Verrin
