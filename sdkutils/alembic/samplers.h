// Property samplers: the Alembic data of one property at one time, handed out per element in
// the renderer's float types, two stored samples blended where interpolation applies.
//
// makeSampler builds one from an array property typed by its traits; openGeomParamSampler from
// a named geometry parameter under a compound; the dispatchers (openVectorSampler ...) try a
// fixed list of traits types and keep the first that matches. Sample choice and the weight come
// from selectSamples. A sampler belongs to the thread that built it.
#pragma once

#include <cstdint>

#include "platform/alembic/typed_properties.h"
#include "sdkutils/alembic/sample_selection.h"
#include "sdkutils/base/char_string.h"

// The seven kinds of sampler a reader sees. getValue(i) takes 0 <= i < getCount() and makes no
// bounds test.
class ScalarSampler {
public:
    virtual ~ScalarSampler() = default;
    virtual uint64_t getCount() const = 0;
    virtual float getValue(int32_t i) const = 0;
};
class VectorSampler {
public:
    virtual ~VectorSampler() = default;
    virtual uint64_t getCount() const = 0;
    // x, y, z into out, which is returned.
    virtual float* getValue(int32_t i, float* out) const = 0;
};
class Vector2Sampler {
public:
    virtual ~Vector2Sampler() = default;
    virtual uint64_t getCount() const = 0;
    virtual float* getValue(int32_t i, float* out) const = 0;
};
class AColorSampler {
public:
    virtual ~AColorSampler() = default;
    virtual uint64_t getCount() const = 0;
    // r, g, b, a.
    virtual float* getValue(int32_t i, float* out) const = 0;
};
class QuatSampler {
public:
    virtual ~QuatSampler() = default;
    virtual uint64_t getCount() const = 0;
    // The real part first.
    virtual float* getValue(int32_t i, float* out) const = 0;
};
class StringSampler {
public:
    virtual ~StringSampler() = default;
    virtual uint64_t getCount() const = 0;
    virtual TsUtils::CharString getValue(int32_t i) const = 0;
};
class DiscreteScalarSampler {
public:
    virtual ~DiscreteScalarSampler() = default;
    virtual uint64_t getCount() const = 0;
    virtual uint64_t getValue(int32_t i) const = 0;
};

// The counted owning pointer samplers are handed out in (a plain count: one thread).
template <class T>
class SamplerPtr {
public:
    SamplerPtr() = default;
    SamplerPtr(const SamplerPtr& other) : m_ptr(other.m_ptr), m_count(other.m_count) {
        if (m_count) ++*m_count;
    }
    SamplerPtr& operator=(const SamplerPtr& other) {
        if (this != &other) {
            if (other.m_count) ++*other.m_count;
            release();
            m_ptr = other.m_ptr;
            m_count = other.m_count;
        }
        return *this;
    }
    ~SamplerPtr() { release(); }

    // Drops the held sampler (deleting it with the last reference) and holds the new one.
    T* reset(T* sampler) {
        release();
        m_ptr = sampler;
        m_count = sampler ? new int32_t(1) : nullptr;
        return sampler;
    }
    void release() {
        if (m_count && --*m_count == 0) {
            delete m_ptr;
            delete m_count;
        }
        m_ptr = nullptr;
        m_count = nullptr;
    }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
    int32_t* m_count = nullptr;
};

// A new sampler of the property at time (always replacing out's content): the kind of sampler
// follows out's type, the conversion the traits type. Interpolates when asked, the weight is at
// least 1e-6, the two samples differ and their element counts agree.
template <class Traits, class Sampler>
void makeSampler(const SamplingSettings& settings, double time,
                 const kxabc::ITypedArrayProperty<Traits>& property, int interpolate,
                 SamplerPtr<Sampler>& out);

// The parameter of that name under parent, when it exists and matches the traits type (the
// plain type, and the extent unless the traits carry no interpretation): 1 with out, and
// indices (when indexed), scope and arrayExtent filled where given; 0 and everything untouched
// otherwise.
template <class Traits, class Sampler>
int openGeomParamSampler(const SamplingSettings& settings, double time,
                         const kxabc::ICompoundProperty& parent, const TsUtils::CharString& name,
                         int interpolate, SamplerPtr<Sampler>& out,
                         kxabc::IUInt32ArrayProperty* indices = nullptr, int* scope = nullptr,
                         int* arrayExtent = nullptr);

// The dispatchers: the first traits type of their list that opens.
int openVectorSampler(const SamplingSettings& settings, double time, const kxabc::ICompoundProperty& parent,
                      const TsUtils::CharString& name, int colourWithAlpha, int interpolate,
                      SamplerPtr<VectorSampler>& out, kxabc::IUInt32ArrayProperty* indices = nullptr,
                      int* scope = nullptr);
int openScalarSampler(const SamplingSettings& settings, double time, const kxabc::ICompoundProperty& parent,
                      const TsUtils::CharString& name, int interpolate, SamplerPtr<ScalarSampler>& out,
                      kxabc::IUInt32ArrayProperty* indices = nullptr, int* scope = nullptr,
                      int* arrayExtent = nullptr);
int openAColorSampler(const SamplingSettings& settings, double time, const kxabc::ICompoundProperty& parent,
                      const TsUtils::CharString& name, int interpolate, SamplerPtr<AColorSampler>& out,
                      kxabc::IUInt32ArrayProperty* indices = nullptr, int* scope = nullptr);
// Only a parameter whose "interpretation" is "quat".
int openQuatSampler(const SamplingSettings& settings, double time, const kxabc::ICompoundProperty& parent,
                    const TsUtils::CharString& name, int interpolate, SamplerPtr<QuatSampler>& out,
                    kxabc::IUInt32ArrayProperty* indices = nullptr, int* scope = nullptr);
// Never interpolates.
int openStringSampler(const SamplingSettings& settings, double time, const kxabc::ICompoundProperty& parent,
                      const TsUtils::CharString& name, SamplerPtr<StringSampler>& out,
                      kxabc::IUInt32ArrayProperty* indices = nullptr, int* scope = nullptr,
                      int* arrayExtent = nullptr);

// The "arrayExtent" metadata: 1 when absent or empty, its leading number when that is 1 to 4,
// else 0.
int readArrayExtent(const kxabc::PropertyHeader& header);
