// ZelkValue: one value of a plugin parameter. It is a constant of a plain type, a text, a
// reference to a plugin (optionally to one of its outputs), a generic list of values (nested,
// of mixed kinds), or a typed array of ints, floats, vectors, colours or texts, which copies
// share.
#pragma once

#include <cstdint>

#include "platform/zelk/value_types.h"
#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/shared_array.h"

namespace TsUtils {

class PluginBase;

class ZELK_API ZelkValue {
public:
    enum class Kind : uint8_t {
        None,  // no value: a declaration without default, an unresolved read
        Int,
        Float,
        Double,
        Bool,
        Vector,
        Color,
        AColor,
        Matrix,
        Transform,
        String,  // a text, or no text (null), which differs from the empty text
        Plugin,  // a plugin, by pointer and/or by name, with an optional output name
        List,    // a generic list of values
        IntArray,
        FloatArray,
        VectorArray,
        ColorArray,
        StringArray,  // texts; an element without text is the empty text
    };

    ZelkValue() noexcept : m_kind(Kind::None) { m_u.heap = nullptr; }
    ZelkValue(const ZelkValue& other);
    ZelkValue(ZelkValue&& other) noexcept;
    ZelkValue& operator=(const ZelkValue& other);
    ZelkValue& operator=(ZelkValue&& other) noexcept;
    ~ZelkValue();

    static ZelkValue fromInt(int32_t v);
    static ZelkValue fromFloat(float v);
    static ZelkValue fromDouble(double v);
    static ZelkValue fromBool(bool v);
    static ZelkValue fromVector(const Vector& v);
    static ZelkValue fromColor(const Color& v);
    static ZelkValue fromAColor(const AColor& v);
    static ZelkValue fromMatrix(const Matrix& v);
    static ZelkValue fromTransform(const Transform& v);
    static ZelkValue fromTransform(const Matrix& matrix, const double offset[3]);
    // Copies the text; null makes a string value without text.
    static ZelkValue fromString(const char* text);
    // A reference to a plugin object, or (plugin null) by instance name to be resolved later.
    // output names one output of the plugin; null or "" for the plugin itself.
    static ZelkValue fromPlugin(PluginBase* plugin, const char* name = nullptr, const char* output = nullptr);
    // An empty generic list.
    static ZelkValue list();
    static ZelkValue fromIntArray(SharedArray<int32_t> items);
    static ZelkValue fromFloatArray(SharedArray<float> items);
    static ZelkValue fromVectorArray(SharedArray<Vector> items);
    static ZelkValue fromColorArray(SharedArray<Color> items);
    static ZelkValue fromStringArray(SharedArray<CharString> items);

    Kind kind() const { return m_kind; }
    bool isNone() const { return m_kind == Kind::None; }
    bool isNumber() const {
        return m_kind == Kind::Int || m_kind == Kind::Float || m_kind == Kind::Double || m_kind == Kind::Bool;
    }
    bool isList() const { return m_kind >= Kind::List; }

    // Reads with the conventional conversions: int, float, double and bool read each other
    // (a float read as int truncates), a colour reads as a colour with alpha 1 and a colour
    // with alpha as a colour. False, leaving out untouched, for any other kind.
    bool get(int32_t& out) const;
    bool get(float& out) const;
    bool get(double& out) const;
    bool get(bool& out) const;
    bool get(Vector& out) const;
    bool get(Color& out) const;
    bool get(AColor& out) const;
    bool get(Matrix& out) const;
    bool get(Transform& out) const;
    // The offset of a transform value.
    bool getOffset(double out[3]) const;

    // The text of a string value; null for no text and for other kinds.
    const char* string() const;

    // Plugin references.
    PluginBase* plugin() const;
    const char* pluginName() const;    // null when the reference was made by pointer only
    const char* pluginOutput() const;  // null when it names the plugin itself
    // Binds a reference made by name to its object (the parser resolves forward references).
    void resolvePlugin(PluginBase* plugin);

    // Lists and arrays: the number of elements; -1 for single values.
    int32_t size() const;
    // Element i of a generic list; a None value (or null) out of range and for other kinds.
    const ZelkValue& at(int32_t i) const;
    ZelkValue* mutableAt(int32_t i);
    // Appends to a generic list; false for other kinds.
    bool append(ZelkValue v);
    // Element i of a list or an array as a value (arrays give their element kind).
    ZelkValue element(int32_t i) const;
    // Typed arrays; null for other kinds.
    const SharedArray<int32_t>* intArray() const;
    const SharedArray<float>* floatArray() const;
    const SharedArray<Vector>* vectorArray() const;
    const SharedArray<Color>* colorArray() const;
    const SharedArray<CharString>* stringArray() const;

    // Same kind and same contents, lists compared element by element.
    bool equals(const ZelkValue& other) const;
    friend bool operator==(const ZelkValue& a, const ZelkValue& b) { return a.equals(b); }

private:
    void destroy() noexcept;
    void copyFrom(const ZelkValue& other);
    // A value of a heap kind owning payload (which may be null only for a string).
    static ZelkValue onHeap(Kind kind, void* payload);
    // A value of a kind of four floats held in the value itself.
    static ZelkValue ofFloats(Kind kind, float a, float b, float c, float d);
    // The value of a number or a bool as T, converted as C++ converts it (true and false are
    // 1 and 0, any number but 0 is true).
    template <class T>
    bool getNumber(T& out) const;

    Kind m_kind;
    union {
        int32_t i;
        float f;
        double d;
        bool b;
        float v[4];
        void* heap;  // Matrix, Transform, String, Plugin, List and the arrays
    } m_u;
};

}  // namespace TsUtils
