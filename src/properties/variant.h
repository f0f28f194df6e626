// Variant: the tagged value every property holds.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"

namespace nebx {

enum class VariantType : int32_t {
    Empty = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    Double = 4,
    Color = 5,         // r, g, b
    Float4 = 6,        // four floats
    Vector3 = 7,       // x, y, z
    Date = 8,          // day, month, year
    Time = 9,          // hours, minutes, seconds
    GeoLocation = 10,  // latitude, longitude
    Matrix3 = 11,      // owned block of nine floats, three rows of three
    Transform = 12,    // owned block of twelve floats: three matrix rows, then the offset
    String = 13,       // owned cell holding a CharString (copies share its buffer)
};

// The highest valid type code.
constexpr int32_t kVariantTypeCount = 14;

class Variant {
public:
    Variant() { m_payload.u64[0] = m_payload.u64[1] = 0; }
    explicit Variant(bool value) : Variant() { setBool(value); }
    explicit Variant(int32_t value) : Variant() { setInt(value); }
    explicit Variant(float value) : Variant() { setFloat(value); }
    explicit Variant(double value) : Variant() { setDouble(value); }
    explicit Variant(const TsUtils::CharString& value) : Variant() { setString(value); }
    // A text literal is a string: without this a pointer would convert to bool. Null is the
    // empty string.
    explicit Variant(const char* value) : Variant() { setString(TsUtils::CharString(value ? value : "")); }
    Variant(const Variant& other) : Variant() { *this = other; }
    Variant(Variant&& other) noexcept : m_type(other.m_type), m_payload(other.m_payload) {
        other.m_type = VariantType::Empty;
    }
    ~Variant() { clear(); }

    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;

    static Variant color(float r, float g, float b);
    static Variant float4(float x, float y, float z, float w);
    static Variant vector3(float x, float y, float z);
    static Variant date(int32_t day, int32_t month, int32_t year);
    static Variant time(int32_t hours, int32_t minutes, int32_t seconds);
    static Variant geoLocation(float latitude, float longitude);
    static Variant string(const char* text);

    VariantType type() const { return m_type; }
    bool isEmpty() const { return m_type == VariantType::Empty; }

    // Frees the old type's block or string, then sets up the new type with a zero payload
    // (nine or twelve zero floats for the matrix types, an empty string cell for String).
    void setType(VariantType type);

    void setBool(bool value);
    void setInt(int32_t value);
    void setFloat(float value);
    void setDouble(double value);
    void setColor(float r, float g, float b) { setFloats(VariantType::Color, r, g, b, 0.0f); }
    void setFloat4(float x, float y, float z, float w) { setFloats(VariantType::Float4, x, y, z, w); }
    void setVector3(float x, float y, float z) { setFloats(VariantType::Vector3, x, y, z, 0.0f); }
    void setDate(int32_t day, int32_t month, int32_t year) { setInts(VariantType::Date, day, month, year); }
    void setTime(int32_t hours, int32_t minutes, int32_t seconds) {
        setInts(VariantType::Time, hours, minutes, seconds);
    }
    void setGeoLocation(float latitude, float longitude) {
        setFloats(VariantType::GeoLocation, latitude, longitude, 0.0f, 0.0f);
    }
    // Nine floats, row after row.
    void setMatrix(const float* values);
    // Twelve floats: three matrix rows, then the offset.
    void setTransform(const float* values);
    void setString(const TsUtils::CharString& value);

    // Payload readers; each reads the payload as the named type whatever the current type.
    bool asBool() const { return m_payload.b; }
    int32_t asInt() const { return m_payload.i[0]; }
    float asFloat() const { return m_payload.f[0]; }
    double asDouble() const { return m_payload.d; }
    // The inline floats (Color, Float4, Vector3, GeoLocation; up to four).
    const float* floats() const { return m_payload.f; }
    // The inline ints (Date, Time; three).
    const int32_t* ints() const { return m_payload.i; }
    // The owned block of Matrix3 (nine floats) or Transform (twelve); null for other types.
    const float* matrix() const {
        return m_type == VariantType::Matrix3 || m_type == VariantType::Transform ? m_payload.block : nullptr;
    }
    // The text of a String; the empty string for other types.
    const TsUtils::CharString& string() const;

    // False for different types and for two Empty values; floats compare ordered (NaN is
    // never equal); strings compare by text.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // The value progress of the way from this one to `to`: every component (to - this) x
    // progress + this for two values of one of the blended types (float, double, the two
    // colours, vector, geographic position); a copy of this value for every other type and
    // for differing types, so those hold the start value all the way.
    Variant interpolate(const Variant& to, float progress) const;

private:
    void clear();
    void setFloats(VariantType type, float a, float b, float c, float d);
    void setInts(VariantType type, int32_t a, int32_t b, int32_t c);
    void setBlock(VariantType type, const float* values, int count);

    VariantType m_type = VariantType::Empty;
    union Payload {
        bool b;
        int32_t i[4];
        float f[4];
        double d;
        uint64_t u64[2];
        float* block;
        TsUtils::CharString* text;
    } m_payload;
};

// Number of floats in the owned block of a matrix type (0 for others).
int variantBlockSize(VariantType type);

}  // namespace nebx
