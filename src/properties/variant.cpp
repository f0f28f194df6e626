/*
 * Implements a tagged value that keeps small types inline and owns heap memory for matrices,
 * transforms and strings. The type tag decides how the payload union is read and what must be
 * deleted, so the two always change together. Every setter for an inline type first calls clear,
 * which frees what the old type owned. Matrix and string setters go through setType only when the
 * type changes, and otherwise overwrite the memory they already own. Copying gives the new value
 * its own block or string cell, while moving hands over the pointer.
 */
#include "src/properties/variant.h"

#include <cstring>

namespace nebx {

using TsUtils::CharString;

namespace {
// string() returns a reference, so values of other types need an empty string that outlives the
// call.
const CharString& emptyString() {
    static const CharString empty;
    return empty;
}
}  // namespace

int variantBlockSize(VariantType type) {
    switch (type) {
        case VariantType::Matrix3:
            return 9;
        case VariantType::Transform:
            return 12;
        default:
            return 0;
    }
}

// Must run while m_type still describes the payload, because the tag picks which delete applies.
// Zeroing both words also wipes all 16 inline bytes, so a smaller type set next leaves no old
// bytes behind it.
void Variant::clear() {
    if (m_type == VariantType::Matrix3 || m_type == VariantType::Transform)
        delete[] m_payload.block;
    else if (m_type == VariantType::String)
        delete m_payload.text;
    m_type = VariantType::Empty;
    m_payload.u64[0] = m_payload.u64[1] = 0;
}

// Starts from clear even when the type stays the same, so an existing matrix is replaced by zeros.
void Variant::setType(VariantType type) {
    clear();
    m_type = type;
    // A size of 0 doubles as the test for types that own no float block.
    if (const int n = variantBlockSize(type)) {
        m_payload.block = new float[n]();
    } else if (type == VariantType::String) {
        m_payload.text = new CharString();
    }
}

Variant& Variant::operator=(const Variant& other) {
    if (this == &other) return *this;
    switch (other.m_type) {
        case VariantType::Matrix3:
        case VariantType::Transform:
            setBlock(other.m_type, other.m_payload.block, variantBlockSize(other.m_type));
            break;
        case VariantType::String:
            setString(*other.m_payload.text);
            break;
        default:
            clear();
            m_type = other.m_type;
            // Copying the raw union is enough here, because the types that reach this branch own
            // no heap memory.
            m_payload = other.m_payload;
            break;
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this == &other) return *this;
    clear();
    m_type = other.m_type;
    m_payload = other.m_payload;
    // Both objects hold the same pointer at this point; emptying the source keeps its destructor
    // from deleting the block or string a second time.
    other.m_type = VariantType::Empty;
    other.m_payload.u64[0] = other.m_payload.u64[1] = 0;
    return *this;
}

Variant Variant::color(float r, float g, float b) {
    Variant v;
    v.setColor(r, g, b);
    return v;
}

Variant Variant::float4(float x, float y, float z, float w) {
    Variant v;
    v.setFloat4(x, y, z, w);
    return v;
}

Variant Variant::vector3(float x, float y, float z) {
    Variant v;
    v.setVector3(x, y, z);
    return v;
}

Variant Variant::date(int32_t day, int32_t month, int32_t year) {
    Variant v;
    v.setDate(day, month, year);
    return v;
}

Variant Variant::time(int32_t hours, int32_t minutes, int32_t seconds) {
    Variant v;
    v.setTime(hours, minutes, seconds);
    return v;
}

Variant Variant::geoLocation(float latitude, float longitude) {
    Variant v;
    v.setGeoLocation(latitude, longitude);
    return v;
}

Variant Variant::string(const char* text) {
    Variant v;
    v.setString(CharString(text));
    return v;
}

void Variant::setBool(bool value) {
    clear();
    m_type = VariantType::Bool;
    m_payload.b = value;
}

void Variant::setInt(int32_t value) {
    clear();
    m_type = VariantType::Int;
    m_payload.i[0] = value;
}

void Variant::setFloat(float value) {
    clear();
    m_type = VariantType::Float;
    m_payload.f[0] = value;
}

void Variant::setDouble(double value) {
    clear();
    m_type = VariantType::Double;
    m_payload.d = value;
}

// For inline float types only. Callers with fewer than four components pass 0 for the rest.
void Variant::setFloats(VariantType type, float a, float b, float c, float d) {
    clear();
    m_type = type;
    m_payload.f[0] = a;
    m_payload.f[1] = b;
    m_payload.f[2] = c;
    m_payload.f[3] = d;
}

void Variant::setInts(VariantType type, int32_t a, int32_t b, int32_t c) {
    clear();
    m_type = type;
    m_payload.i[0] = a;
    m_payload.i[1] = b;
    m_payload.i[2] = c;
}

// count may be at most 12, the size of the local copy; the callers pass 9 or 12.
void Variant::setBlock(VariantType type, const float* values, int count) {
    // The source may be this Variant's own block; copy before the block is replaced.
    float copy[12];
    std::memcpy(copy, values, sizeof(float) * static_cast<size_t>(count));
    // With an unchanged type the block already has the right size and is reused without a new
    // allocation.
    if (m_type != type) setType(type);
    std::memcpy(m_payload.block, copy, sizeof(float) * static_cast<size_t>(count));
}

void Variant::setMatrix(const float* values) { setBlock(VariantType::Matrix3, values, 9); }

void Variant::setTransform(const float* values) { setBlock(VariantType::Transform, values, 12); }

void Variant::setString(const CharString& value) {
    if (m_type != VariantType::String) {
        const CharString keep(value);  // value may live in this Variant's payload
        setType(VariantType::String);
        *m_payload.text = keep;
        return;
    }
    *m_payload.text = value;
}

const CharString& Variant::string() const {
    return m_type == VariantType::String ? *m_payload.text : emptyString();
}

bool Variant::operator==(const Variant& other) const {
    if (m_type != other.m_type) return false;
    const auto floatsEqual = [](const float* a, const float* b, int n) {
        for (int k = 0; k < n; ++k)
            if (!(a[k] == b[k])) return false;
        return true;
    };
    switch (m_type) {
        case VariantType::Empty:
            // An Empty value is not equal even to itself, so comparing two unset values with !=
            // gives true.
            return false;
        case VariantType::Bool:
            return m_payload.b == other.m_payload.b;
        case VariantType::Int:
            return m_payload.i[0] == other.m_payload.i[0];
        case VariantType::Float:
            return m_payload.f[0] == other.m_payload.f[0];
        case VariantType::Double:
            return m_payload.d == other.m_payload.d;
        case VariantType::Color:
        case VariantType::Vector3:
            // The unused fourth float is left out of the comparison.
            return floatsEqual(m_payload.f, other.m_payload.f, 3);
        case VariantType::Float4:
            return floatsEqual(m_payload.f, other.m_payload.f, 4);
        case VariantType::GeoLocation:
            return floatsEqual(m_payload.f, other.m_payload.f, 2);
        case VariantType::Date:
        case VariantType::Time:
            return std::memcmp(m_payload.i, other.m_payload.i, 3 * sizeof(int32_t)) == 0;
        case VariantType::Matrix3:
        case VariantType::Transform:
            // The types are known to match here, so both blocks have the same length. One NaN
            // element makes a matrix unequal even to itself.
            return floatsEqual(m_payload.block, other.m_payload.block, variantBlockSize(m_type));
        case VariantType::String: {
            const CharString& a = *m_payload.text;
            const CharString& b = *other.m_payload.text;
            // Copies can share one buffer, so comparing the buffers first saves reading the text.
            return a.block() == b.block() || a == b;
        }
    }
    return false;
}

// Starts from a copy of this value, so every early return holds the start value. Only the inline
// floats or the double are then overwritten.
Variant Variant::interpolate(const Variant& to, float progress) const {
    Variant result(*this);
    if (to.m_type != m_type) return result;
    // Going from 2 to 6 with progress 0.25 gives (6 - 2) * 0.25 + 2 = 3. Progress is not clamped:
    // 1.5 gives 8, past the end value.
    const auto blend = [progress](float a, float b) { return (b - a) * progress + a; };
    int floatCount = 0;
    switch (m_type) {
        case VariantType::Float:
            floatCount = 1;
            break;
        case VariantType::Double:
            // Doubles are blended on their own, since the float path would read the wrong union
            // member and lose precision.
            result.m_payload.d = (to.m_payload.d - m_payload.d) * double(progress) + m_payload.d;
            return result;
        case VariantType::Color:
        case VariantType::Vector3:
            floatCount = 3;
            break;
        case VariantType::Float4:
            floatCount = 4;
            break;
        case VariantType::GeoLocation:
            floatCount = 2;
            break;
        default:
            // Bool, Int, Date, Time, String, both matrix types and Empty end here unblended, even
            // at progress 1.
            return result;
    }
    for (int k = 0; k < floatCount; ++k) result.m_payload.f[k] = blend(m_payload.f[k], to.m_payload.f[k]);
    return result;
}

}  // namespace nebx
