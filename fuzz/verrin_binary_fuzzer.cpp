// Fuzzes VerrinLib's compact binary reader: the bytes go to a BinaryDeserializer whose budget is
// their count; it reads a structure of every kind of value, then raw sizes and data until the budget
// ends. Bad data must end in the reader's exception, never a crash, a read outside the bytes or
// an allocation beyond them.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace {

// Every kind the encoding has: scalars of each size, a character, text, an optional path,
// nested blocks and lists of them.
struct Node {
    bool on = false;
    char16_t unit = 0;
    int8_t small = 0;
    uint16_t medium = 0;
    int32_t id = 0;
    uint64_t wide = 0;
    float weight = 0;
    double scale = 0;
    Verrin::String label;
    Verrin::Optional<Verrin::Io::Path> file;
    Verrin::Stack<int16_t> values;
    Verrin::Stack<Node> children;
};

void defineSerialization(Verrin::SerializationVisitor v, Node& n) {
    v.visit("on", n.on);
    v.visit("unit", n.unit);
    v.visit("small", n.small);
    v.visit("medium", n.medium);
    v.visit("id", n.id);
    v.visit("wide", n.wide);
    v.visit("weight", n.weight);
    v.visit("scale", n.scale);
    v.visit("label", n.label);
    v.visit("file", n.file);
    v.visit("values", n.values);
    if (v.serializer)
        v.serializer->serializeObject("children", [&] { v.visit("list", n.children); });
    else
        v.deserializer->deserializeObject("children", [&] { v.visit("list", n.children); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static const uint8_t kNothing = 0;
    const auto n = static_cast<int64_t>(size);
    {
        Verrin::Io::MemoryInputStream in(size ? data : &kNothing, n);
        Verrin::BinaryDeserializer d(in, n);
        try {
            Node value;
            d.deserialize(nullptr, value);
        } catch (const Verrin::Exception&) {
        }
    }
    Verrin::Io::MemoryInputStream in(size ? data : &kNothing, n);
    Verrin::BinaryDeserializer d(in, n);
    try {
        uint8_t chunk[4096];
        while (!d.isEndOfList(nullptr)) {
            const int64_t block = d.deserializeSize();
            if (block < -1) std::abort();
            if (block <= 0) continue;
            d.sanitizeSize(block);
            if (block > n) std::abort();
            for (int64_t left = block; left > 0;) {
                const int64_t step = left < int64_t(sizeof chunk) ? left : int64_t(sizeof chunk);
                d.deserializeData(chunk, step);
                left -= step;
            }
        }
    } catch (const Verrin::Exception&) {
    }
    if (in.tellg() < 0 || in.tellg() > n) std::abort();
    return 0;
}
