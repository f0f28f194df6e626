// Fuzzes the library's simple text reader: the bytes, as UTF-8, are read as a value holding a
// scalar of every kind, strings, lists (of scalars, of lists and of objects) and nested objects.
// Bad text must end in the reader's exception, never a crash, a hang or a read outside the text.
// A value that reads is written, read again and written again: both texts must be the same
// (strings are tokens without white space, which is what the format can carry).
#include <cstdint>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/string/string.h"

namespace fuzz_value {

struct Leaf {
    int16_t number = 0;
    Verrin::String word;
    bool flag = false;
};
void defineSerialization(Verrin::SerializationVisitor v, Leaf& leaf) {
    v.visit("number", leaf.number);
    v.visit("word", leaf.word);
    v.visit("flag", leaf.flag);
}

struct Value {
    bool flag = false;
    char narrow = 'a';
    char16_t wide = u'b';
    int8_t i8 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint8_t u8 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    const void* pointer = nullptr;
    Verrin::String text;
    Leaf leaf;
    Verrin::Stack<int32_t> numbers;
    Verrin::Stack<Verrin::Stack<double>> nested;
    Verrin::Stack<Leaf> leaves;
};
void defineSerialization(Verrin::SerializationVisitor v, Value& value) {
    v.visit("flag", value.flag);
    v.visit("narrow", value.narrow);
    v.visit("wide", value.wide);
    v.visit("i8", value.i8);
    v.visit("i32", value.i32);
    v.visit("i64", value.i64);
    v.visit("u8", value.u8);
    v.visit("u64", value.u64);
    v.visit("f", value.f);
    v.visit("d", value.d);
    if (v.serializer)
        v.serializer->serialize("pointer", value.pointer);
    else
        v.deserializer->deserialize("pointer", value.pointer);
    v.visit("text", value.text);
    v.visit("leaf", value.leaf);
    v.visit("numbers", value.numbers);
    v.visit("nested", value.nested);
    v.visit("leaves", value.leaves);
}

}  // namespace fuzz_value

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool containsZero(const Verrin::String& s) {
    for (char16_t c : s.view())
        if (c == 0) return true;
    return false;
}

Verrin::String write(const fuzz_value::Value& value) {
    Verrin::SimpleTextSerializer s;
    s.serialize(nullptr, value);
    return s.getResult();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const Verrin::String text =
        Verrin::String::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    Verrin::SimpleTextDeserializer reader(text);
    fuzz_value::Value value;
    try {
        reader.deserialize(nullptr, value);
    } catch (const Verrin::Exception&) {
        // The rest of the text stays readable as far as the reader says.
        (void)reader.hasMoreData();
        (void)reader.getRemainingData();
        return 0;
    }
    (void)reader.getRemainingData();
    // A string is written up to its first zero unit, so only texts without one read back.
    bool zeroUnit = containsZero(value.text) || containsZero(value.leaf.word);
    for (const fuzz_value::Leaf& leaf : value.leaves) zeroUnit = zeroUnit || containsZero(leaf.word);
    if (zeroUnit) return 0;
    const Verrin::String first = write(value);
    Verrin::SimpleTextDeserializer again(first);
    fuzz_value::Value second;
    again.deserialize(nullptr, second);
    check(!again.hasMoreData());
    const Verrin::String twice = write(second);
    check(first.view() == twice.view());
    return 0;
}
