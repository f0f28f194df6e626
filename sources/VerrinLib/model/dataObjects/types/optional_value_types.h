// The optional value types: "hasValue" and, only when it holds one, "value".
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;

namespace Detail {

// Reading an absent value empties the optional, a present one is read into a fresh value. An
// inspecting reader visits the value branch in any case, bracketed as optional.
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

}  // namespace Detail

VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<int32_t>& value);
VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<float>& value);
VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<String>& value);

}  // namespace Verrin
