// A corpus of values described through defineSerialization, for the round trips of every
// encoding: scalars of every size, strings, nested objects, lists of 0, 1 and n items,
// enumerations and optional paths.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace kestrix::testing::corpus {

// No enumerator is 0, so a value left zeroed by a failed read matches neither shade.
enum class Shade : uint16_t { Light = 1, Dark = 2 };
// The numbers must equal the enumerators. The names are data of their own: one is lower case, the
// other capitalised.
inline const Verrin::GenericEnumItem shadeItems[] = {{1, Verrin::StringView(u"light")},
                                                     {2, Verrin::StringView(u"Dark")}};
// The unnamed parameter only selects the overload by type; its value is not used.
inline Verrin::EnumItems getEnumItems(Shade) { return Verrin::EnumItems(shadeItems); }

struct Inner {
    int32_t id = 0;
    Verrin::String label;
    Verrin::Stack<double> weights;
};

// A member takes part in a round trip only if it is visited here. The object comes by non-const
// reference, so a visitor can fill it as well as read it.
inline void defineSerialization(Verrin::SerializationVisitor v, Inner& inner) {
    v.visit("id", inner.id);
    v.visit("label", inner.label);
    v.visit("weights", inner.weights);
}

struct Everything {
    bool flag = false;
    char narrow = 0;
    char16_t wide = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    Verrin::String text;
    Inner inner;
    Verrin::Stack<int32_t> none;
    Verrin::Stack<int32_t> one;
    Verrin::Stack<Inner> many;
    Verrin::Stack<Verrin::Stack<uint8_t>> nested;
    Shade shade = Shade::Light;
    Verrin::Optional<Verrin::Io::Path> path;
    // Left empty by sample(), while path is set, so both states of an optional are covered.
    Verrin::Optional<Verrin::Io::Path> noPath;
};

// Members are visited in the order they are declared; a new one needs a line here and a telling
// value in sample().
inline void defineSerialization(Verrin::SerializationVisitor v, Everything& e) {
    v.visit("flag", e.flag);
    v.visit("narrow", e.narrow);
    v.visit("wide", e.wide);
    v.visit("i8", e.i8);
    v.visit("i16", e.i16);
    v.visit("i32", e.i32);
    v.visit("i64", e.i64);
    v.visit("u8", e.u8);
    v.visit("u16", e.u16);
    v.visit("u32", e.u32);
    v.visit("u64", e.u64);
    v.visit("f", e.f);
    v.visit("d", e.d);
    v.visit("text", e.text);
    v.visit("inner", e.inner);
    v.visit("none", e.none);
    v.visit("one", e.one);
    v.visit("many", e.many);
    v.visit("nested", e.nested);
    v.visit("shade", e.shade);
    v.visit("path", e.path);
    v.visit("noPath", e.noPath);
}

// Values at the edges of their kinds; strings are non-empty and hold no white space.
inline Everything sample() {
    Everything e;
    e.flag = true;
    e.narrow = 'q';
    // One UTF-16 unit but two bytes in UTF-8.
    e.wide = u'\u00e9';
    e.i8 = -128;
    e.i16 = 32767;
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
    // have a wider type.
    e.i32 = -2147483647 - 1;
    e.i64 = INT64_MIN;
    e.u8 = 255;
    e.u16 = 65535;
    e.u32 = 4294967295u;
    // A detour through double would round this up to 2 to the power 64.
    e.u64 = UINT64_MAX;
    // 0.1 has no exact binary form, so a text encoding must keep enough digits to give back the
    // same float.
    e.f = 0.1f;
    // Far below the range of float, where it would turn into zero.
    e.d = -1e-300;
    e.text = Verrin::String(u"caf\u00e9/\u4e2d");
    e.inner = Inner{7, Verrin::String(u"seven"), {0.5, -2.25}};
    e.one = {42};
    e.many = {Inner{1, Verrin::String(u"a"), {}}, Inner{2, Verrin::String(u"b"), {1e20}}};
    // Inner sizes 0, 2 and 1: a lost empty list would shift the others.
    e.nested = {{}, {1, 2}, {3}};
    e.shade = Shade::Dark;
    e.path = Verrin::Io::Path(Verrin::String(u"models/tree.obj"));
    return e;
}

}  // namespace kestrix::testing::corpus
