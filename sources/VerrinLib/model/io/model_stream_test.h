// Model streams the container tests write and read: a text value, and one entity reference
// with everything it reaches.
#pragma once

#include <string>

#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/model/entities/entity_serialization.h"
#include "sources/VerrinLib/model/io/model_container.h"
#include "sources/VerrinLib/verrin_test.h"

namespace kestrix::testing {

// Shared by the write and read helpers, since a container may refuse a stream whose content type
// differs from the one asked for. The static is built on first use.
inline const Verrin::Io::ContentType& testStreamType() {
    static const Verrin::Io::ContentType type(Verrin::String(u"application/vnd.test.stream"));
    return type;
}

// The key "text" must match the one in readTextStream. The lambda copies the pointer, not the
// characters, so value has to stay valid until the callback has run.
inline void writeTextStream(Verrin::ModelWriter& w, const char16_t* path, const char16_t* value) {
    w.serializeToStream(Verrin::Io::Path(Verrin::String(path)), testStreamType(),
                        [value](Verrin::ISerializer& s) { s.serialize("text", Verrin::String(value)); });
}

// The callback fills the local String before deserializeFromStream returns; the result is an
// independent copy of its UTF-16 units.
inline std::u16string readTextStream(Verrin::ModelReader& r, const char16_t* path) {
    Verrin::String value;
    r.deserializeFromStream(Verrin::Io::Path(Verrin::String(path)), testStreamType(),
                            [&](Verrin::IDeserializer& d) { d.deserialize("text", value); });
    return units(value.view());
}

// One description for both directions, so that a reference is read back under the same rules it
// was written with.
inline const Verrin::EntityReferenceTypeInfo& rootEntityReference() {
    static const Verrin::EntityReferenceTypeInfo info = Verrin::anyEntityReferenceInfo(0);
    return info;
}

inline void writeEntityStream(Verrin::ModelWriter& w, const char16_t* path,
                              const Verrin::EntityHolder<Verrin::Entity>& root) {
    w.serializeToStream(Verrin::Io::Path(Verrin::String(path)), testStreamType(),
                        [&](Verrin::ISerializer& s) {
                            Verrin::Detail::serializeEntityReference(s, root, rootEntityReference());
                        });
}

inline Verrin::EntityHolder<Verrin::Entity> readEntityStream(Verrin::ModelReader& r, const char16_t* path) {
    Verrin::EntityHolder<Verrin::Entity> root;
    r.deserializeFromStream(Verrin::Io::Path(Verrin::String(path)), testStreamType(),
                            [&](Verrin::IDeserializer& d) {
                                // Assigns to the local declared outside the lambda, so the
                                // callback has to run before the call returns, as root is handed
                                // back right after it.
                                root = Verrin::Detail::deserializeEntityReference(d, rootEntityReference());
                            });
    return root;
}

}  // namespace kestrix::testing
