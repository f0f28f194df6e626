// The per-type code of value types registered from native C++ types, and TypeRegistration<T>,
// which queues such a type's registration from a static initialiser:
//   const TypeRegistration<int32_t> s_int32(String(u"int32"));
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::DataObjects::Detail {

// An operation code outside the enumeration.
[[noreturn]] VERRIN_API void throwUnknownOperation();
[[noreturn]] VERRIN_API void throwLessNotSupported();
[[noreturn]] VERRIN_API void throwInterpolationNotSupported();

// round((1 - t)·a + t·b) in double, halves away from zero, clamped to the integer's range
// before the conversion (a double beyond it would make the conversion undefined); a NaN
// parameter gives 0.
template <class T>
T interpolateInteger(T a, T b, float t) {
    const double r = std::round((1.0 - static_cast<double>(t)) * static_cast<double>(a) +
                                static_cast<double>(t) * static_cast<double>(b));
    if (std::isnan(r)) return T(0);
    // The upper bound as a double may round up to 2^bits: a value there is above the range.
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    if (r <= low) return std::numeric_limits<T>::min();
    if (r >= high) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// What a native value type supports; the scalar and string types of the library define it here,
// further types add specialisations.
template <class T>
struct ValueOperations {
    static constexpr bool isFloat = std::is_floating_point_v<T>;
    static constexpr bool isNumber = std::is_arithmetic_v<T>;
    static constexpr bool hasLess = isNumber || std::is_same_v<T, String>;
    static constexpr bool hasInterpolate = isNumber;

    static bool equal(const T& a, const T& b) {
        if constexpr (isFloat)
            return !(a < b) && !(a > b);  // tolerant: a NaN equals anything
        else if constexpr (std::is_same_v<T, String>)
            return a.view() == b;
        else
            return a == b;
    }
    static bool less(const T& a, const T& b) {
        if constexpr (isFloat)
            return !(a >= b);  // true both ways for a NaN: never a sort comparator
        else if constexpr (std::is_same_v<T, String>)
            return (a.view() <=> b) < 0;
        else
            return a < b;
    }
    static T interpolate(const T& a, const T& b, float t) {
        if constexpr (std::is_same_v<T, bool>) {
            return interpolateInteger<int32_t>(a ? 1 : 0, b ? 1 : 0, t) != 0;
        } else if constexpr (std::is_integral_v<T>) {
            return interpolateInteger<T>(a, b, t);
        } else {
            static_assert(isFloat);
            return static_cast<T>((1.0 - static_cast<double>(t)) * static_cast<double>(a) +
                                  static_cast<double>(t) * static_cast<double>(b));
        }
    }
};

template <class T, class Interface>
class ValueTypeOperators : public Interface {
public:
    using Ops = ValueOperations<T>;
    using Operation = TypeDefinition::Operation;

    // A type whose operations bring save and load (paths, which the serializer's decorations
    // may write) is written by them once the value filter admits it; one whose operations bring
    // writeValue and readValue (data objects) is written and read by them alone, filter and all.
    void serializeValue(const void* value, ISerializer& s) const override {
        const T& v = *static_cast<const T*>(value);
        if constexpr (requires { Ops::writeValue(s, v); }) {
            Ops::writeValue(s, v);
        } else if constexpr (requires { Ops::save(s, v); }) {
            if (!s.valueFilter || s.valueFilter(s, TypeIndex::of<T>(), nullptr, &v)) Ops::save(s, v);
        } else {
            s.serialize(nullptr, v);
        }
    }
    void deserializeValue(void* value, IDeserializer& d) const override {
        T& v = *static_cast<T*>(value);
        if constexpr (requires { Ops::readValue(d, v); }) {
            Ops::readValue(d, v);
        } else if constexpr (requires { Ops::load(d, v); }) {
            if (!d.valueFilter || d.valueFilter(d, TypeIndex::of<T>(), nullptr, &v)) Ops::load(d, v);
        } else {
            d.deserialize(nullptr, v);
        }
    }
    bool areValuesEqual(const void* a, const void* b) const override {
        return Ops::equal(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }
    TypeDefinition::Operations getSupportedOperations() const override {
        TypeDefinition::Operations ops;
        if constexpr (Ops::hasLess) ops.set(Operation::Less);
        if constexpr (Ops::hasInterpolate) ops.set(Operation::Interpolate);
        return ops;
    }
    void performOperation(Operation op, void* result, const void* a, const void* b,
                          const void* c) const override {
        const T& x = *static_cast<const T*>(a);
        const T& y = *static_cast<const T*>(b);
        switch (op) {
            case Operation::Less:
                if constexpr (Ops::hasLess)
                    *static_cast<bool*>(result) = Ops::less(x, y);
                else
                    throwLessNotSupported();
                return;
            case Operation::Interpolate:
                if constexpr (Ops::hasInterpolate)
                    *static_cast<T*>(result) = Ops::interpolate(x, y, *static_cast<const float*>(c));
                else
                    throwInterpolationNotSupported();
                return;
        }
        throwUnknownOperation();
    }
};

template <class T>
class TrivialTypeOperators final : public ValueTypeOperators<T, TrivialTypeDefinition::ITypeOperators> {
    static_assert(std::is_trivially_copyable_v<T>);
};

template <class T>
class NontrivialTypeOperators final : public ValueTypeOperators<T, NontrivialTypeDefinition::ITypeOperators> {
public:
    void* constructDefaultValue(void* value) const override { return value ? new (value) T() : nullptr; }
    void* constructCopyValue(void* value, const void* source) const override {
        return value ? new (value) T(*static_cast<const T*>(source)) : nullptr;
    }
    void destructValue(void* value) const override {
        if (value) static_cast<T*>(value)->~T();
    }
};

// Makes T's definition and registers it with its name; false when the type or the name is
// taken.
template <class T>
bool registerValueType(const String& name, const T* defaultValue) {
    SharedPtr<TypeDefinition> definition;
    if constexpr (std::is_trivially_copyable_v<T>) {
        auto operators = makeAutoPtr<TrivialTypeOperators<T>>();
        definition = makeSharedPtr<TrivialTypeDefinition>(
            name, sizeof(T), alignof(T), AutoPtr<TrivialTypeDefinition::ITypeOperators>(operators.release()),
            defaultValue);
    } else {
        auto operators = makeAutoPtr<NontrivialTypeOperators<T>>();
        definition = makeSharedPtr<NontrivialTypeDefinition>(
            name, sizeof(T), alignof(T),
            AutoPtr<NontrivialTypeDefinition::ITypeOperators>(operators.release()), defaultValue);
    }
    const TypeIndex type = TypeIndex::of<T>();
    return TypeDatabase::registerNativeType(definition, type) &&
           TypeDatabase::registerCanonicalTypeName(type, definition->getName());
}

// Registers T under its canonical name once the rows that name takes the names of its parts
// from (Parts) are registered; until then false, and the database asks again in its next pass.
template <class T, class... Parts>
bool registerValueTypeByCanonicalName() {
    if (!(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Parts>()) && ...)) return false;
    const TypeIndex type = TypeIndex::of<T>();
    return registerValueType<T>(getTypeNameFromTypeIndex(type, TypeNameFormat::Canonical), nullptr);
}

}  // namespace Verrin::DataObjects::Detail

namespace Verrin::DataObjects {

// Queues the registration of T under the name (and default value) when constructed.
template <class T>
class TypeRegistration {
public:
    explicit TypeRegistration(const String& name) {
        m_queued = TypeDatabase::addDelayedRegistrationCallback(
            [name] { return Detail::registerValueType<T>(name, nullptr); }, TypeIndex::of<T>(),
            TypeDatabase::RegistrationType::Types);
    }
    TypeRegistration(const String& name, const T& defaultValue) {
        m_queued = TypeDatabase::addDelayedRegistrationCallback(
            [name, defaultValue] { return Detail::registerValueType<T>(name, &defaultValue); },
            TypeIndex::of<T>(), TypeDatabase::RegistrationType::Types);
    }
    // Named by T's canonical name, derived when the registration runs: the names of T's parts
    // are registered by then.
    TypeRegistration() {
        m_queued = TypeDatabase::addDelayedRegistrationCallback(&Detail::registerValueTypeByCanonicalName<T>,
                                                                TypeIndex::of<T>(),
                                                                TypeDatabase::RegistrationType::Types);
    }
    // A registration of T's type that the function makes itself, for types whose definitions
    // come from a family of their own.
    explicit TypeRegistration(Function<bool()> registration) {
        m_queued = TypeDatabase::addDelayedRegistrationCallback(registration, TypeIndex::of<T>(),
                                                                TypeDatabase::RegistrationType::Types);
    }
    bool isQueued() const noexcept { return m_queued; }

private:
    bool m_queued = false;
};

}  // namespace Verrin::DataObjects
