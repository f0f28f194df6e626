#include "sources/VerrinLib/model/dataObjects/types/optional_value_types.h"

#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace {

template <class T>
void visitOptional(SerializationVisitor visitor, Optional<T>& value) {
    bool hasValue = value.hasValue();
    if (visitor.serializer) {
        visitor.serializer->serialize("hasValue", hasValue);
        if (hasValue) visitor.serializer->serialize("value", value.value());
        return;
    }
    IDeserializer& d = *visitor.deserializer;
    // A value the filter refuses keeps the current presence.
    d.deserialize("hasValue", hasValue);
    if (ITypeInspector* inspector = d.getDecorator<ITypeInspector>()) {
        inspector->beginOptional();
        value.reset();
        inspector->endOptional();
        inspector->beginOptional();
        value.emplace();
        d.deserialize("value", value.value());
        inspector->endOptional();
        return;
    }
    if (!hasValue) {
        value.reset();
        return;
    }
    value.emplace();
    d.deserialize("value", value.value());
}

}  // namespace

void defineSerialization(SerializationVisitor visitor, Optional<int32_t>& value) {
    visitOptional(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<float>& value) {
    visitOptional(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<String>& value) {
    visitOptional(visitor, value);
}

namespace DataObjects {

namespace Detail {

// An empty optional comes before a present one; present ones compare as their values.
template <class T>
struct ValueOperations<Optional<T>> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Optional<T>& a, const Optional<T>& b) {
        if (a.hasValue() != b.hasValue()) return false;
        return !a.hasValue() || ValueOperations<T>::equal(a.value(), b.value());
    }
    static bool less(const Optional<T>& a, const Optional<T>& b) {
        if (a.hasValue() && b.hasValue()) return ValueOperations<T>::less(a.value(), b.value());
        return !a.hasValue() && b.hasValue();
    }
};

bool registerOptionalInt32ValueType() {
    return registerValueTypeByCanonicalName<Optional<int32_t>, int32_t>();
}
bool registerOptionalFloatValueType() { return registerValueTypeByCanonicalName<Optional<float>, float>(); }
bool registerOptionalStringValueType() {
    return registerValueTypeByCanonicalName<Optional<String>, String>();
}

}  // namespace Detail

}  // namespace DataObjects

}  // namespace Verrin
