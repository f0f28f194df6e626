// Typed attributes: named metadata values that remember their value type, so that the custom
// header attributes of EXR images pass through the system without loss. The list that holds
// them (RIAttributeList) owns them.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"

namespace TsUtils {

// Kinds and value types.
enum RIAttributeKind : int32_t { kRIString = 0, kRIScalar = 1, kRIArray = 2, kRIVector = 3, kRIMatrix = 4 };
enum RIAttributeDataType : int32_t { kRIText = 0, kRIInt = 1, kRIFloat = 2, kRIDouble = 3 };

class RITypedAttribute : public RIAttribute {
public:
    explicit RITypedAttribute(const CharString& name) : m_name(name) {}
    const CharString& name() const { return m_name; }

    virtual int32_t getType() const = 0;
    virtual int32_t getDataType() const = 0;
    // The number of values: 1 for a scalar or a string, the items of an array.
    virtual int32_t getSize() const = 0;
    // Same class, the name shared, the values copied.
    virtual RITypedAttribute* clone() const = 0;
    // Value i of a numeric attribute as a double; 0 outside.
    virtual double getNumber(int32_t) const { return 0.0; }

    RIAttribute* copy() const override { return clone(); }

private:
    CharString m_name;
};

template <class T>
constexpr int32_t riDataTypeOf();
template <>
constexpr int32_t riDataTypeOf<int32_t>() {
    return kRIInt;
}
template <>
constexpr int32_t riDataTypeOf<float>() {
    return kRIFloat;
}
template <>
constexpr int32_t riDataTypeOf<double>() {
    return kRIDouble;
}

// N numbers held in place: a scalar (N 1), a vector or a matrix (N rows x columns).
template <class T, int32_t N, int32_t Kind>
class RIFixedAttribute : public RITypedAttribute {
public:
    RIFixedAttribute(const CharString& name, const T* values) : RITypedAttribute(name) {
        for (int32_t i = 0; i < N; ++i) m_values[i] = values[i];
    }
    int32_t getType() const override { return Kind; }
    int32_t getDataType() const override { return riDataTypeOf<T>(); }
    int32_t getSize() const override { return N; }
    RITypedAttribute* clone() const override { return new RIFixedAttribute(name(), m_values); }
    double getNumber(int32_t i) const override { return i >= 0 && i < N ? double(m_values[i]) : 0.0; }
    const T* values() const { return m_values; }

private:
    T m_values[N];
};

template <class T>
class RIScalarAttribute : public RIFixedAttribute<T, 1, kRIScalar> {
public:
    RIScalarAttribute(const CharString& name, T value) : RIFixedAttribute<T, 1, kRIScalar>(name, &value) {}
    RITypedAttribute* clone() const override { return new RIScalarAttribute(this->name(), value()); }
    T value() const { return this->values()[0]; }
};

template <class T, int32_t N>
class RIVectorAttribute : public RIFixedAttribute<T, N, kRIVector> {
public:
    using RIFixedAttribute<T, N, kRIVector>::RIFixedAttribute;
    RITypedAttribute* clone() const override { return new RIVectorAttribute(this->name(), this->values()); }
};

// Dimension N: N x N values, row after row.
template <class T, int32_t N>
class RIMatrixAttribute : public RIFixedAttribute<T, N * N, kRIMatrix> {
public:
    using RIFixedAttribute<T, N * N, kRIMatrix>::RIFixedAttribute;
    RITypedAttribute* clone() const override { return new RIMatrixAttribute(this->name(), this->values()); }
};

// Floats or texts, any number of them.
template <class T>
class RIArrayAttribute : public RITypedAttribute {
public:
    explicit RIArrayAttribute(const CharString& name) : RITypedAttribute(name) {}
    int32_t getType() const override { return kRIArray; }
    int32_t getDataType() const override;
    int32_t getSize() const override { return m_items.count(); }
    RITypedAttribute* clone() const override {
        auto* copy = new RIArrayAttribute(name());
        for (const T& item : m_items) copy->m_items.add(item);
        return copy;
    }
    double getNumber(int32_t i) const override;
    Table<T>& items() { return m_items; }
    const Table<T>& items() const { return m_items; }

private:
    Table<T> m_items{-1};
};

template <>
inline int32_t RIArrayAttribute<float>::getDataType() const {
    return kRIFloat;
}
template <>
inline int32_t RIArrayAttribute<CharString>::getDataType() const {
    return kRIText;
}
template <>
inline double RIArrayAttribute<float>::getNumber(int32_t i) const {
    return i >= 0 && i < m_items.count() ? double(m_items[i]) : 0.0;
}
template <>
inline double RIArrayAttribute<CharString>::getNumber(int32_t) const {
    return 0.0;
}

class RIStringAttribute : public RITypedAttribute {
public:
    RIStringAttribute(const CharString& name, const CharString& value)
        : RITypedAttribute(name), m_value(value) {}
    int32_t getType() const override { return kRIString; }
    int32_t getDataType() const override { return kRIText; }
    int32_t getSize() const override { return 1; }
    RITypedAttribute* clone() const override { return new RIStringAttribute(name(), m_value); }
    const CharString& value() const { return m_value; }

private:
    CharString m_value;
};

// Number texts: every text non-empty, its first character one of "-+0123456789" and the
// others digits (integers) or digits, "-", "+", "." and "e" (floats). False at the first text
// that is not a number; the values before it are stored.
bool parseIntValues(int32_t count, const char* const* texts, int32_t* values);
bool parseFloatValues(int32_t count, const char* const* texts, float* values);

}  // namespace TsUtils
