#include "sources/VerrinLib/model/dataObjects/types/optional_value_types.h"

#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

void defineSerialization(SerializationVisitor visitor, Optional<int32_t>& value) {
    Detail::visitOptional(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<float>& value) {
    Detail::visitOptional(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<String>& value) {
    Detail::visitOptional(visitor, value);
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
