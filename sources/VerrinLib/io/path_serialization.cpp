#include "sources/VerrinLib/io/path_serialization.h"

namespace Verrin::Io {

void defineSerialization(SerializationVisitor v, Path& path) {
    if (v.serializer) {
        v.serializer->serializeString(path.genericStr().text(), -1);
        return;
    }
    String text;
    v.deserializer->deserializeString(text);
    path = Path(std::move(text));
}

void defineSerialization(SerializationVisitor v, Optional<Path>& path) {
    bool hasValue = path.hasValue();
    v.visit("hasValue", hasValue);
    if (v.serializer) {
        if (hasValue) v.visit("value", path.value());
        return;
    }
    if (!hasValue) return;
    path.emplace();
    v.visit("value", path.value());
}

}  // namespace Verrin::Io
