/*
 * Opens typed array properties and geometry parameters and wraps them in samplers that return
 * elements as floats, integers or strings. An opener tries traits types in order through TryEach;
 * the first match goes to makeSampler, which asks selectSamples what to read and loads one or two
 * array samples. The sampler holds those arrays, and the numeric float kinds blend them on each
 * getValue call, but only if makeSampler found both arrays equally long. The instantiations at the
 * end provide the template bodies to other translation units.
 */
#include "sdkutils/alembic/samplers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/base/transform_math.h"

using namespace kxabc;

namespace {

// IEEE half to float, exactly (zero, subnormals, infinities and NaN included).
float widenHalf(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half has no implicit leading one, so the mantissa is shifted until bit
            // 10 is set and the exponent drops by one per shift. For 0x0001 that takes ten shifts:
            // exponent 113 - 10 = 103, which is 2^-24. The leading one is then masked off, since a
            // normal float implies it.
            int shifts = 0;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                ++shifts;
            }
            bits = sign | (static_cast<uint32_t>(113 - shifts) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        // A zero mantissa stays infinity; a nonzero one stays NaN with its payload bits.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // 112 is the difference of the exponent biases, 127 - 15. For 0x3c00 the exponent 15
        // becomes 127, giving 1.0f.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Integers keep their numeric value and are not scaled to 0..1: a byte of 255 becomes 255.0f.
template <class C>
float toFloat(C c) {
    return static_cast<float>(c);
}
// Overload resolution prefers this non-template function for half16, so halves go through
// widenHalf.
float toFloat(half16 h) { return widenHalf(h.bits); }

// A null sample counts as empty, so getCount can be called on a sampler that loaded nothing.
uint64_t countOf(const ArraySamplePtr& sample) {
    if (!sample || sample->getDimensions().rank() == 0) return 0;
    return sample->getDimensions().numPoints();
}

// The data every sampler carries.
template <class Traits>
struct AbcSampler {
    using Component = typename Traits::component_type;

    // Null when the property is invalid or has no samples. The accessors below dereference it
    // unchecked, so elements may be read only for indices below count().
    ArraySamplePtr first;
    // May be null or of another length; read only while interpolate is 1.
    ArraySamplePtr second;
    // The weight of second when interpolating, otherwise the time offset from selectSamples, which
    // getValue does not apply.
    double alpha = 0.0;
    // Set to 1 by makeSampler once second is loaded with the same count as first; a caller's
    // request alone does not set it.
    int32_t interpolate = 0;

    uint64_t count() const { return countOf(first); }
    const Component* a() const { return static_cast<const Component*>(first->getData()); }
    const Component* b() const { return static_cast<const Component*>(second->getData()); }
    // Component c of element i, blended when interpolating.
    float component(int32_t i, int c) const {
        // Elements are stored packed: component 1 of element 2 with extent 3 is at 2 * 3 + 1 = 7.
        // Widening i first keeps the product out of 32-bit arithmetic.
        const size_t at = static_cast<size_t>(i) * Traits::extent + c;
        const float va = toFloat(a()[at]);
        if (!interpolate) return va;
        // With alpha 0.25, values 4 and 8 give 0.75 * 4 + 0.25 * 8 = 5.
        const float w1 = static_cast<float>(alpha);
        const float w0 = static_cast<float>(1.0 - alpha);
        return w0 * va + w1 * toFloat(b()[at]);
    }
};

template <class Traits>
class AbcScalarSampler : public ScalarSampler, public AbcSampler<Traits> {
public:
    uint64_t getCount() const override { return this->count(); }
    float getValue(int32_t i) const override { return this->component(i, 0); }
};

// The first N components of each element, for the samplers of 2, 3 and 4 floats.
template <class Base, class Traits, int N>
class AbcComponentSampler : public Base, public AbcSampler<Traits> {
public:
    uint64_t getCount() const override { return this->count(); }
    float* getValue(int32_t i, float* out) const override {
        // N must not exceed Traits::extent, or the read would run into the next element. A larger
        // extent is fine: a four-component colour read as a vector loses its last component. The
        // caller's out needs room for N floats.
        for (int c = 0; c < N; ++c) out[c] = this->component(i, c);
        return out;
    }
};

template <class Traits>
using AbcVectorSampler = AbcComponentSampler<VectorSampler, Traits, 3>;
template <class Traits>
using AbcVector2Sampler = AbcComponentSampler<Vector2Sampler, Traits, 2>;
template <class Traits>
using AbcAColorSampler = AbcComponentSampler<AColorSampler, Traits, 4>;

// Blends by slerp instead of per component, so it does not use component().
template <class Traits>
class AbcQuatSampler : public QuatSampler, public AbcSampler<Traits> {
public:
    uint64_t getCount() const override { return this->count(); }
    float* getValue(int32_t i, float* out) const override {
        const size_t at = static_cast<size_t>(i) * 4;
        const auto* a = this->a() + at;
        TsUtils::Quaternion qa{toFloat(a[0]), toFloat(a[1]), toFloat(a[2]), toFloat(a[3])};
        if (this->interpolate) {
            const auto* b = this->b() + at;
            const TsUtils::Quaternion qb{toFloat(b[0]), toFloat(b[1]), toFloat(b[2]), toFloat(b[3])};
            // The start value is passed as a temporary copy because qa also receives the result.
            TsUtils::Quaternion::slerp(qa, TsUtils::Quaternion(qa), qb, static_cast<float>(this->alpha));
        }
        out[0] = qa.w, out[1] = qa.x, out[2] = qa.y, out[3] = qa.z;
        return out;
    }
};

// Strings cannot be blended, so only first is read.
template <class Traits>
class AbcStringSampler : public StringSampler, public AbcSampler<Traits> {
public:
    uint64_t getCount() const override { return this->count(); }
    TsUtils::CharString getValue(int32_t i) const override {
        const std::string& s = this->first->strings()[static_cast<size_t>(i) * Traits::extent];
        return TsUtils::CharString(s.data(), s.size());
    }
};

// Skips the float conversion, which would turn 16777217 into 16777216, and never blends.
template <class Traits>
class AbcDiscreteScalarSampler : public DiscreteScalarSampler, public AbcSampler<Traits> {
public:
    uint64_t getCount() const override { return this->count(); }
    uint64_t getValue(int32_t i) const override { return this->a()[i]; }
};

// The implementation of a sampler kind for a traits type: implOf names it by the kind's
// pointer type (declared only, for SamplerFor).
template <class T>
AbcScalarSampler<T>* implOf(ScalarSampler*);
template <class T>
AbcVectorSampler<T>* implOf(VectorSampler*);
template <class T>
AbcVector2Sampler<T>* implOf(Vector2Sampler*);
template <class T>
AbcAColorSampler<T>* implOf(AColorSampler*);
template <class T>
AbcQuatSampler<T>* implOf(QuatSampler*);
template <class T>
AbcStringSampler<T>* implOf(StringSampler*);
template <class T>
AbcDiscreteScalarSampler<T>* implOf(DiscreteScalarSampler*);
// The null pointer's type picks the implOf overload, and decltype reads its return type without
// calling it. A new sampler kind needs its own implOf declaration.
template <class Traits, class Sampler>
using SamplerFor = std::remove_pointer_t<decltype(implOf<Traits>(static_cast<Sampler*>(nullptr)))>;

// The first traits type of the list whose parameter opens.
template <class Sampler, class... Traits>
struct TryEach {
    // The fold over || runs left to right and stops at the first 1, so the order of the list is
    // the order of preference. Types that do not match leave the outputs untouched.
    template <class... Args>
    static int open(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                    const TsUtils::CharString& name, int interpolate, SamplerPtr<Sampler>& out,
                    Args... outputs) {
        return (openGeomParamSampler<Traits, Sampler>(settings, time, parent, name, interpolate, out,
                                                      outputs...) ||
                ...);
    }
};

}  // namespace

// Always puts a sampler in out: an invalid or empty property yields one whose count is 0, so
// callers need no null check after it.
template <class Traits, class Sampler>
void makeSampler(const SamplingSettings& settings, double time, const ITypedArrayProperty<Traits>& property,
                 int interpolate, SamplerPtr<Sampler>& out) {
    // Owned here until the release at the end, so an exception during a read does not leak it.
    auto sampler = std::make_unique<SamplerFor<Traits, Sampler>>();
    const index_t n = property.valid() ? property.getNumSamples() : 0;
    if (n > 0) {
        const SampleSelection s =
            selectSamples(settings, time, interpolate, property.getTimeSampling(), static_cast<uint64_t>(n));
        sampler->alpha = s.alpha;
        property.get(sampler->first, s.first);
        const double magnitude = std::fabs(s.alpha);
        // Skips the second read when it would add nothing: alpha is practically 0, as after a snap
        // to a sample, or both selectors name the same index.
        if (sampler->first && interpolate && magnitude >= std::max(magnitude * 1e-6, 1e-6) &&
            s.first.getRequestedIndex() != s.second.getRequestedIndex()) {
            property.get(sampler->second, s.second);
            // Arrays of different length have no element-to-element match, and blending would
            // index past the shorter one. With 100 and 120 points the sampler returns the 100
            // values of first unblended.
            if (sampler->second && countOf(sampler->first) == countOf(sampler->second))
                sampler->interpolate = 1;
        }
    }
    out.reset(sampler.release());
}

// Returns 1 when the parameter has this traits type. Each return of 0 comes before the first
// write, which lets TryEach go on to the next type with the same outputs.
template <class Traits, class Sampler>
int openGeomParamSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                         const TsUtils::CharString& name, int interpolate, SamplerPtr<Sampler>& out,
                         IUInt32ArrayProperty* indices, int* scope, int* arrayExtent) {
    if (!parent.valid()) return 0;
    const PropertyHeader* header = parent.getPropertyHeader(name.c_str());
    if (!header || !ITypedGeomParam<Traits>::matches(*header, kNoMatching)) return 0;
    const ITypedGeomParam<Traits> param(parent, name.c_str());
    if (!param.valid()) return 0;
    // Samples the stored values, not the expanded ones: for an indexed parameter getCount is the
    // number of distinct entries stored, and the caller maps elements through indices.
    makeSampler(settings, time, param.getValueProperty(), interpolate, out);
    // Without an index property *indices keeps what the caller passed in.
    if (indices && param.isIndexed()) *indices = param.getIndexProperty();
    if (scope) *scope = param.getScope();
    if (arrayExtent) *arrayExtent = readArrayExtent(*header);
    return 1;
}

int openVectorSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                      const TsUtils::CharString& name, int colourWithAlpha, int interpolate,
                      SamplerPtr<VectorSampler>& out, IUInt32ArrayProperty* indices, int* scope) {
    if (TryEach<VectorSampler, V3sTPTraits, V3iTPTraits, V3fTPTraits, V3dTPTraits, C3hTPTraits, C3fTPTraits,
                C3cTPTraits>::open(settings, time, parent, name, interpolate, out, indices, scope))
        return 1;
    // Four-component colours need both the caller's consent and bit 8 of flags, which the default
    // of 15 includes. They come last, so three-component types win, and their fourth component is
    // dropped.
    if (!colourWithAlpha || !(settings.flags & 8)) return 0;
    return TryEach<VectorSampler, C4hTPTraits, C4fTPTraits, C4cTPTraits>::open(
        settings, time, parent, name, interpolate, out, indices, scope);
}

int openScalarSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                      const TsUtils::CharString& name, int interpolate, SamplerPtr<ScalarSampler>& out,
                      IUInt32ArrayProperty* indices, int* scope, int* arrayExtent) {
    // Integer types blend as floats too: 1 and 2 at alpha 0.5 give 1.5.
    return TryEach<ScalarSampler, Float32TPTraits, Float64TPTraits, Float16TPTraits, Int32TPTraits,
                   Uint32TPTraits, Int8TPTraits, Uint8TPTraits, Int16TPTraits, Uint16TPTraits, Int64TPTraits,
                   Uint64TPTraits>::open(settings, time, parent, name, interpolate, out, indices, scope,
                                         arrayExtent);
}

int openAColorSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                      const TsUtils::CharString& name, int interpolate, SamplerPtr<AColorSampler>& out,
                      IUInt32ArrayProperty* indices, int* scope) {
    // Keeps the fourth component and, unlike openVectorSampler, does not consult flags.
    return TryEach<AColorSampler, C4hTPTraits, C4fTPTraits, C4cTPTraits>::open(
        settings, time, parent, name, interpolate, out, indices, scope);
}

int openQuatSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                    const TsUtils::CharString& name, int interpolate, SamplerPtr<QuatSampler>& out,
                    IUInt32ArrayProperty* indices, int* scope) {
    const PropertyHeader* header = parent.valid() ? parent.getPropertyHeader(name.c_str()) : nullptr;
    // The interpretation is checked here because openGeomParamSampler matches with kNoMatching;
    // four floats meant as something else return 0.
    if (!header || header->metaData.get("interpretation") != "quat") return 0;
    return TryEach<QuatSampler, QuatfTPTraits, QuatdTPTraits>::open(settings, time, parent, name, interpolate,
                                                                    out, indices, scope);
}

int openStringSampler(const SamplingSettings& settings, double time, const ICompoundProperty& parent,
                      const TsUtils::CharString& name, SamplerPtr<StringSampler>& out,
                      IUInt32ArrayProperty* indices, int* scope, int* arrayExtent) {
    // Passing 0 for interpolate makes selectSamples pick one sample: the nearest in mode 1,
    // otherwise the later one unless the time is within 1e-4 of the floor.
    return openGeomParamSampler<StringTPTraits, StringSampler>(settings, time, parent, name, 0, out, indices,
                                                               scope, arrayExtent);
}

// A missing or empty entry means 1, while 0 reports a value that cannot be used. Leading blanks
// and text after the digits are ignored: " 3" gives 3, "2x" gives 2, "x" and "5" give 0.
int readArrayExtent(const PropertyHeader& header) {
    const std::string value = header.metaData.get("arrayExtent");
    if (value.empty()) return 1;
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const size_t digits = i;
    int n = 0;
    // Digits stop accumulating once n reaches 1000, so a long number cannot overflow int: "12345"
    // stops at 1234 and is rejected by the range check below.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        if (n < 1000) n = n * 10 + (value[i] - '0');
    if (i == digits) return 0;
    return n >= 1 && n <= 4 ? n : 0;
}

// The traits types and sampler kinds the readers build from.
#define KX_SAMPLER(TRAITS, SAMPLER)             \
    template void makeSampler<TRAITS, SAMPLER>( \
        const SamplingSettings&, double, const ITypedArrayProperty<TRAITS>&, int, SamplerPtr<SAMPLER>&);
// Includes KX_SAMPLER, so a pair listed here must not be listed with KX_SAMPLER as well.
#define KX_OPENER(TRAITS, SAMPLER)                                                                  \
    KX_SAMPLER(TRAITS, SAMPLER)                                                                     \
    template int openGeomParamSampler<TRAITS, SAMPLER>(                                             \
        const SamplingSettings&, double, const ICompoundProperty&, const TsUtils::CharString&, int, \
        SamplerPtr<SAMPLER>&, IUInt32ArrayProperty*, int*, int*);

// The template bodies are defined in this source file, so a pair used from another one needs an
// entry here. The last three pairs get makeSampler alone, without an opener.
KX_OPENER(Float32TPTraits, ScalarSampler)
KX_OPENER(Float64TPTraits, ScalarSampler)
KX_OPENER(Float16TPTraits, ScalarSampler)
KX_OPENER(Int8TPTraits, ScalarSampler)
KX_OPENER(Int16TPTraits, ScalarSampler)
KX_OPENER(Int32TPTraits, ScalarSampler)
KX_OPENER(Int64TPTraits, ScalarSampler)
KX_OPENER(Uint8TPTraits, ScalarSampler)
KX_OPENER(Uint16TPTraits, ScalarSampler)
KX_OPENER(Uint32TPTraits, ScalarSampler)
KX_OPENER(Uint64TPTraits, ScalarSampler)
KX_OPENER(V3fTPTraits, VectorSampler)
KX_OPENER(V3dTPTraits, VectorSampler)
KX_OPENER(V3iTPTraits, VectorSampler)
KX_OPENER(V3sTPTraits, VectorSampler)
KX_OPENER(C3hTPTraits, VectorSampler)
KX_OPENER(C3fTPTraits, VectorSampler)
KX_OPENER(C3cTPTraits, VectorSampler)
KX_OPENER(C4hTPTraits, VectorSampler)
KX_OPENER(C4fTPTraits, VectorSampler)
KX_OPENER(C4cTPTraits, VectorSampler)
KX_OPENER(C4hTPTraits, AColorSampler)
KX_OPENER(C4fTPTraits, AColorSampler)
KX_OPENER(C4cTPTraits, AColorSampler)
KX_OPENER(V2fTPTraits, Vector2Sampler)
KX_OPENER(V2dTPTraits, Vector2Sampler)
KX_OPENER(QuatfTPTraits, QuatSampler)
KX_OPENER(QuatdTPTraits, QuatSampler)
KX_OPENER(StringTPTraits, StringSampler)
KX_SAMPLER(N3fTPTraits, VectorSampler)
KX_SAMPLER(P3fTPTraits, VectorSampler)
KX_SAMPLER(Uint64TPTraits, DiscreteScalarSampler)
