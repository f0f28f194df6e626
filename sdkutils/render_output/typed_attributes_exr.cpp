/*
 * Carries values between typed attributes and OpenEXR header attributes, in both directions. On
 * the way out, kind and size are checked first, then the numbers are gathered in a buffer of 16
 * and a switch on their count picks the OpenEXR type; number texts join at that same switch once
 * they are parsed. On the way in, the attribute's type name picks the class to build, and a
 * checked cast confirms the C++ type. The objects returned are newly allocated and belong to the
 * caller.
 */
#include "sdkutils/render_output/typed_attributes_exr.h"

#include <Iex.h>
#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "sdkutils/render_output/typed_attributes.h"

namespace TsUtils {

namespace {

// Reads the values row after row: for N 3, v[7] goes to m[2][1]. The cast to the matrix's base
// type is what lets int32_t values fill a double matrix.
template <class M, int N, class T>
M matrixOf(const T* v) {
    M m;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = typename M::BaseType(v[i * N + j]);
    return m;
}

// The plain Imath type an attribute class holds, without reference or const, so that callers name
// just the attribute class: Box2iAttribute gives Box2i.
template <class A>
using ValueOf = std::decay_t<decltype(std::declval<const A&>().value())>;

// count values as the attribute of that count: 1, 2, 3, 4 (a box), 9 or 16.
template <class Scalar, class V2, class V3, class Box, class M33, class M44, class T>
void addValuesAs(Imf::Header& header, const char* name, int32_t count, const T* v) {
    using Corner = decltype(ValueOf<Box>::min);
    using C = typename Corner::BaseType;
    // A count without a case leaves the header untouched and reports nothing, so callers that need
    // an error must check the count beforehand.
    switch (count) {
        case 1:
            header.insert(name, Scalar(v[0]));
            return;
        case 2:
            header.insert(name, V2(ValueOf<V2>(v[0], v[1])));
            return;
        case 3:
            header.insert(name, V3(ValueOf<V3>(v[0], v[1], v[2])));
            return;
        case 4:
            // The order is min x, min y, max x, max y. C is the corner's own number type, so the
            // doubles 1, 2, 3, 4.25 become the float corners (1, 2) and (3, 4.25).
            header.insert(name, Box(ValueOf<Box>(Corner(C(v[0]), C(v[1])), Corner(C(v[2]), C(v[3])))));
            return;
        case 9:
            header.insert(name, M33(matrixOf<ValueOf<M33>, 3>(v)));
            return;
        case 16:
            header.insert(name, M44(matrixOf<ValueOf<M44>, 4>(v)));
            return;
    }
}

// The count rule for int32_t, float and double values; doubles have no box of their own, theirs
// is single precision.
template <class T>
void addValues(Imf::Header& header, const char* name, int32_t count, const T* v) {
    using namespace Imf;
    // OpenEXR has no integer matrix attribute, so integers go into double matrices, which hold
    // every int32_t exactly.
    if constexpr (std::is_same_v<T, int32_t>)
        addValuesAs<IntAttribute, V2iAttribute, V3iAttribute, Box2iAttribute, M33dAttribute, M44dAttribute>(
            header, name, count, v);
    else if constexpr (std::is_same_v<T, float>)
        addValuesAs<FloatAttribute, V2fAttribute, V3fAttribute, Box2fAttribute, M33fAttribute, M44fAttribute>(
            header, name, count, v);
    else
        addValuesAs<DoubleAttribute, V2dAttribute, V3dAttribute, Box2fAttribute, M33dAttribute,
                    M44dAttribute>(header, name, count, v);
}

// Goes through getNumber and so works for any numeric attribute class. A double holds each int32_t
// and float exactly, so nothing is lost when T is the attribute's own value type; another T
// converts the values.
template <class T>
void addAttributeValues(Imf::Header& header, const RITypedAttribute& attribute, int32_t count) {
    T v[16];
    // The limit of 16 keeps the loop inside the buffer. The callers pass 1, 2 to 4, 9 or 16, so
    // each value the switch reads has been set.
    for (int32_t i = 0; i < count && i < 16; ++i) v[i] = T(attribute.getNumber(i));
    addValues<T>(header, attribute.name().c_str(), count, v);
}

// The type name is only text, so the real class is checked as well. The exception thrown on a
// mismatch is caught in makeRIAttribute.
template <class A>
const A& exactly(const Imf::Attribute& attribute) {
    const A* typed = dynamic_cast<const A*>(&attribute);
    if (!typed) throw Iex::TypeExc("Unexpected attribute type.");
    return *typed;
}

// Taking an array reference lets callers pass a braced list; one with more than N values would not
// compile.
template <class T, int32_t N>
RITypedAttribute* vectorOf(const CharString& name, const T (&v)[N]) {
    return new RIVectorAttribute<T, N>(name, v);
}

// The inverse of matrixOf: for N 3, m[2][1] goes back to v[7].
template <class T, int N, class M>
RITypedAttribute* matrixAttribute(const CharString& name, const M& m) {
    T v[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) v[i * N + j] = m[i][j];
    return new RIMatrixAttribute<T, N>(name, v);
}

// Returns null for a type name that is not listed and throws when the name is listed but the class
// differs. An empty float or string vector gives an attribute of size 0, not null.
RITypedAttribute* convert(const CharString& name, const char* type, const Imf::Attribute& a) {
    using namespace Imf;
    if (!std::strcmp(type, "string"))
        return new RIStringAttribute(name, exactly<StringAttribute>(a).value().c_str());
    if (!std::strcmp(type, "int"))
        return new RIScalarAttribute<int32_t>(name, exactly<IntAttribute>(a).value());
    if (!std::strcmp(type, "float"))
        return new RIScalarAttribute<float>(name, exactly<FloatAttribute>(a).value());
    if (!std::strcmp(type, "double"))
        return new RIScalarAttribute<double>(name, exactly<DoubleAttribute>(a).value());
    if (!std::strcmp(type, "v2i")) {
        const Imath::V2i& v = exactly<V2iAttribute>(a).value();
        return vectorOf<int32_t, 2>(name, {v.x, v.y});
    }
    if (!std::strcmp(type, "v2f")) {
        const Imath::V2f& v = exactly<V2fAttribute>(a).value();
        return vectorOf<float, 2>(name, {v.x, v.y});
    }
    if (!std::strcmp(type, "v2d")) {
        const Imath::V2d& v = exactly<V2dAttribute>(a).value();
        return vectorOf<double, 2>(name, {v.x, v.y});
    }
    if (!std::strcmp(type, "v3i")) {
        const Imath::V3i& v = exactly<V3iAttribute>(a).value();
        return vectorOf<int32_t, 3>(name, {v.x, v.y, v.z});
    }
    if (!std::strcmp(type, "v3f")) {
        const Imath::V3f& v = exactly<V3fAttribute>(a).value();
        return vectorOf<float, 3>(name, {v.x, v.y, v.z});
    }
    if (!std::strcmp(type, "v3d")) {
        const Imath::V3d& v = exactly<V3dAttribute>(a).value();
        return vectorOf<double, 3>(name, {v.x, v.y, v.z});
    }
    if (!std::strcmp(type, "box2i")) {
        const Imath::Box2i& b = exactly<Box2iAttribute>(a).value();
        // The same corner order as in addValuesAs, so a box keeps its corners in a round trip.
        return vectorOf<int32_t, 4>(name, {b.min.x, b.min.y, b.max.x, b.max.y});
    }
    if (!std::strcmp(type, "box2f")) {
        const Imath::Box2f& b = exactly<Box2fAttribute>(a).value();
        return vectorOf<float, 4>(name, {b.min.x, b.min.y, b.max.x, b.max.y});
    }
    if (!std::strcmp(type, "m33f")) return matrixAttribute<float, 3>(name, exactly<M33fAttribute>(a).value());
    if (!std::strcmp(type, "m33d"))
        return matrixAttribute<double, 3>(name, exactly<M33dAttribute>(a).value());
    if (!std::strcmp(type, "m44f")) return matrixAttribute<float, 4>(name, exactly<M44fAttribute>(a).value());
    if (!std::strcmp(type, "m44d"))
        return matrixAttribute<double, 4>(name, exactly<M44dAttribute>(a).value());
    if (!std::strcmp(type, "floatvector")) {
        auto* array = new RIArrayAttribute<float>(name);
        for (float f : exactly<FloatVectorAttribute>(a).value()) array->items().add(f);
        return array;
    }
    if (!std::strcmp(type, "stringvector")) {
        const StringVector& strings = exactly<StringVectorAttribute>(a).value();
        auto* array = new RIArrayAttribute<CharString>(name);
        for (const std::string& s : strings) array->items().add(CharString(s.c_str(), s.size()));
        return array;
    }
    return nullptr;
}

}  // namespace

// The kind decides the path. Strings and arrays have no path here and end in the error, with the
// header unchanged.
template <class T>
ErrorCode addTypedAttribute(Imf::Header& header, const RITypedAttribute& attribute) {
    const int32_t kind = attribute.getType();
    switch (kind) {
        case kRIScalar:
            addAttributeValues<T>(header, attribute, 1);
            return ErrorCode();
        case kRIVector:
            return addVectorAttribute<T>(header, attribute);
        case kRIMatrix:
            return addMatrixAttribute<T>(header, attribute);
        default:
            return makeError("addTypedAttribute", -1, "Invalid attibute type (%d)", kind);
    }
}

// Size 4 is accepted because the count rule stores four values as a box. The size is checked
// first, as the switch would pass over a size of 5 without an error.
template <class T>
ErrorCode addVectorAttribute(Imf::Header& header, const RITypedAttribute& attribute) {
    const int32_t size = attribute.getSize();
    if (size < 2 || size > 4)
        return makeError("addVectorAttribute", -1, "Unsupported vector attribute size (%d)", size);
    addAttributeValues<T>(header, attribute, size);
    return ErrorCode();
}

// Only the size is checked, not the kind: 9 values make a 3 x 3 matrix and 16 a 4 x 4 one.
template <class T>
ErrorCode addMatrixAttribute(Imf::Header& header, const RITypedAttribute& attribute) {
    const int32_t size = attribute.getSize();
    if (size != 9 && size != 16)
        return makeError("addMatrixAttribute", -1, "Unsupported matrix attribute size (%d)", size);
    addAttributeValues<T>(header, attribute, size);
    return ErrorCode();
}

// The template bodies live in this source file, so other sources can link only against the
// instantiations listed here. A further value type needs its own three lines.
template ErrorCode addTypedAttribute<int32_t>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addTypedAttribute<float>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addTypedAttribute<double>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addVectorAttribute<int32_t>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addVectorAttribute<float>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addVectorAttribute<double>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addMatrixAttribute<int32_t>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addMatrixAttribute<float>(Imf::Header&, const RITypedAttribute&);
template ErrorCode addMatrixAttribute<double>(Imf::Header&, const RITypedAttribute&);

// Only the type mismatch becomes null; other exceptions pass to the caller.
RITypedAttribute* makeRIAttribute(const char* name, const Imf::Attribute& attribute) {
    try {
        return convert(CharString(name), attribute.typeName(), attribute);
    } catch (const Iex::TypeExc&) {
        return nullptr;
    }
}

// The count is checked before parsing, since the parser writes count values into a buffer of 16.
// Parsing ends before the header is touched, so a bad text adds nothing. A count of 0 or 5 passes
// both checks and returns true with nothing added.
bool addIntValuesAttribute(int32_t count, Imf::Header& header, const char* name, const char* const* texts) {
    int32_t values[16];
    if (count < 0 || count > 16 || !parseIntValues(count, texts, values)) return false;
    addValues<int32_t>(header, name, count, values);
    return true;
}

// The same order of checks as for integers. The values are floats, so 4 texts give a Box2f and 9
// an M33f attribute.
bool addFloatValuesAttribute(int32_t count, Imf::Header& header, const char* name, const char* const* texts) {
    float values[16];
    if (count < 0 || count > 16 || !parseFloatValues(count, texts, values)) return false;
    addValues<float>(header, name, count, values);
    return true;
}

}  // namespace TsUtils
