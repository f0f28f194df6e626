// Fuzzes VerrinLib's streaming XML reader: the bytes as a document read by an XmlDeserializer
// into a structure of every kind of value, with the format version and an object type as
// attributes, nested lists and skipped objects. Whatever the writer makes of a value that reads
// must read again to a value that writes the same text. Then an XmlElementReader with two
// callbacks and the skip policy walks the whole document. Bad data ends in the reader's
// exception, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using Verrin::String;
using Verrin::XmlDeserializer;
using Verrin::XmlElementReader;

void require(bool condition) {
    if (!condition) std::abort();
}

// Nesting the structure or the walk follows; deeper content is refused or skipped.
constexpr int kDepthLimit = 48;
int g_depth = 0;

struct DepthGuard {
    DepthGuard() {
        if (g_depth >= kDepthLimit) throw Verrin::Exception(u"nested too deeply");
        ++g_depth;
    }
    ~DepthGuard() { --g_depth; }
};

struct Part {
    int32_t version = 0;
    String kind;
    bool on = false;
    char16_t unit = u'u';
    int8_t small = 0;
    uint64_t wide = 0;
    double scale = 0;
    String label;
    Verrin::Optional<Verrin::Io::Path> file;
    Verrin::Stack<float> values;
    Verrin::Stack<Part> parts;
};

void defineSerialization(Verrin::SerializationVisitor v, Part& p) {
    const DepthGuard depth;
    if (v.serializer) {
        Verrin::serializeFormatVersion(*v.serializer, p.version);
        Verrin::serializeObjectType(*v.serializer, p.kind, "kind");
    } else {
        p.version = Verrin::deserializeFormatVersion(*v.deserializer);
        p.kind = Verrin::deserializeObjectType(*v.deserializer, "kind");
    }
    v.visit("on", p.on);
    v.visit("unit", p.unit);
    v.visit("small", p.small);
    v.visit("wide", p.wide);
    v.visit("scale", p.scale);
    v.visit("label", p.label);
    v.visit("file", p.file);
    v.visit("values", p.values);
    // An object: what the reader does not know inside it is skipped.
    if (v.serializer)
        v.serializer->serializeObject("nested", [&] { v.visit("parts", p.parts); });
    else
        v.deserializer->deserializeObject("nested", [&] { v.visit("parts", p.parts); });
}

Part readPart(const void* data, int64_t size) {
    Verrin::Io::MemoryInputStream in(data, size);
    XmlDeserializer d(in);
    Part part;
    d.deserialize("part", part);
    d.finalize();
    return part;
}

std::string writePart(const Part& part) {
    Verrin::Io::ArrayOutputStream out;
    {
        Verrin::XmlSerializer s(out, String(u"doc"), Verrin::XmlSerializer::Option::Indent);
        s.serialize("part", part);
        s.finalize();
    }
    const auto bytes = out.data();
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
}

void roundTrip(const uint8_t* data, size_t size) {
    Part part;
    try {
        part = readPart(data, static_cast<int64_t>(size));
    } catch (const Verrin::Exception&) {
        return;
    }
    std::string first;
    try {
        first = writePart(part);  // may refuse what XML cannot carry, such as half a surrogate pair
    } catch (const Verrin::Exception&) {
        return;
    }
    require(writePart(readPart(first.data(), static_cast<int64_t>(first.size()))) == first);
}

void walk(const uint8_t* data, size_t size) {
    Verrin::Io::MemoryInputStream in(data, static_cast<int64_t>(size));
    try {
        XmlDeserializer d(in);
        XmlElementReader reader;
        const auto descend = [&](XmlDeserializer& x) {
            if (g_depth >= kDepthLimit) return;  // the skip policy drops the rest
            ++g_depth;
            try {
                reader.process(x);
            } catch (...) {
                --g_depth;
                throw;
            }
            --g_depth;
        };
        reader.addElementCallback(
            u"label",
            [](XmlDeserializer& x) {
                String text;
                x.deserializeContent(text);
            },
            XmlElementReader::ElementHandlingPolicy::SkipUnread);
        reader.addElementCallback(
            u"item",
            [&](XmlDeserializer& x) {
                (void)x.getAttributeValue(u"kind");
                descend(x);
            },
            XmlElementReader::ElementHandlingPolicy::SkipUnread);
        reader.setUnhandledElementCallback(
            [&](XmlDeserializer& x, const String& name) {
                require(!name.empty());
                (void)x.getNextElementName();
                descend(x);
            },
            XmlElementReader::ElementHandlingPolicy::SkipUnread);
        reader.setCharacterDataCallback([](const String& text) { require(!text.empty()); });
        reader.process(d);
        require(!d.getNextElementName());
        d.finalize();
    } catch (const Verrin::Exception&) {
    }
    require(g_depth == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 17) return 0;
    static const uint8_t kNothing = 0;
    if (size == 0) data = &kNothing;
    roundTrip(data, size);
    walk(data, size);
    return 0;
}
