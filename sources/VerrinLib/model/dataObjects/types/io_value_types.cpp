#include "sources/VerrinLib/model/dataObjects/types/io_value_types.h"

#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"

namespace Verrin::Io {

void defineSerialization(SerializationVisitor visitor, ContentType& type) {
    if (visitor.serializer) {
        visitor.serializer->serialize(nullptr, type.str());
        return;
    }
    String text;
    visitor.deserializer->deserialize(nullptr, text);
    type = ContentType(std::move(text));
}

}  // namespace Verrin::Io

namespace Verrin::DataObjects {

namespace Detail {

// Content types compare ignoring case, as their equality does.
template <>
struct ValueOperations<Io::ContentType> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Io::ContentType& a, const Io::ContentType& b) { return a == b; }
    static bool less(const Io::ContentType& a, const Io::ContentType& b) {
        return StringView::compareCi(a.str(), b.str()) < 0;
    }
};

// Written and read as the serializer's path decorations (resolver, saver, loader) want it;
// without them as the generic text.
template <>
struct ValueOperations<Io::Path> {
    static void save(ISerializer& s, const Io::Path& path) { Io::savePathValue(s, path); }
    static void load(IDeserializer& d, Io::Path& path) { path = Io::loadPathValue(d); }
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Io::Path& a, const Io::Path& b) { return a == b; }
    static bool less(const Io::Path& a, const Io::Path& b) { return (a <=> b) < 0; }
};

}  // namespace Detail

namespace {

const TypeRegistration<Io::ContentType> s_contentType(String(u"content_type"));
const TypeRegistration<Io::Path> s_path(String(u"path"));

}  // namespace

}  // namespace Verrin::DataObjects
