// User attributes of a mesh: "zelkUserAttributes" copied as a ready text, and typed
// zelkUser<Type>_<name> parameters written as name=value; entries, into one text channel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"
#include "sdkutils/base/string_format.h"

using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using namespace kxabc;

namespace {

// A non-empty interpretation rules a property out, so colours and vectors do not pass as plain
// numbers. A scalar property must have extent 1; for an array the extent is not looked at here.
bool plainMatch(const PropertyHeader& h, PlainOldDataType pod, bool array) {
    if (h.dataType.pod != pod || !h.metaData.get("interpretation").empty()) return false;
    return array ? h.isArray() : h.isScalar() && h.dataType.extent == 1;
}

// True when a second sample has to be mixed in. For a finite alpha the limit comes down to 1e-6,
// so 0.0000005 counts as lying on the first sample. Equal requested indices would mix a sample
// with itself, and interpolate 0 rules mixing out.
bool blends(int interpolate, const SampleSelection& s) {
    const double a = std::fabs(s.alpha);
    return interpolate && a >= std::max(a * 1e-6, 1e-6) &&
           s.first.getRequestedIndex() != s.second.getRequestedIndex();
}

// a toward b by alpha: in double precision for doubles, in single precision for the rest.
template <class T>
float blendValues(T a, T b, double alpha) {
    // With a = 1, b = 3 and alpha 0.25 the result is 1.5. The single precision branch is also
    // compiled for the integer types, although their rows pass interpolate 0 and so never reach
    // it.
    if constexpr (std::is_same_v<T, double>)
        return float((1.0 - alpha) * a + alpha * b);
    else
        return float(float(1.0 - alpha) * float(a) + float(alpha) * float(b));
}

template <class Traits>
bool readScalarPropertyValue(const SamplingSettings& settings, float& out, double time,
                             const ICompoundProperty& parent, const std::string& name, int interpolate) {
    using T = typename Traits::value_type;
    // Opened by name and typed by Traits. If that fails or there are no samples, the result is
    // false and out keeps its old value.
    const ITypedScalarProperty<Traits> p(parent, name);
    if (!p.valid() || p.getNumSamples() < 1) return false;
    const SampleSelection s =
        selectSamples(settings, time, interpolate, p.getTimeSampling(), uint64_t(p.getNumSamples()));
    const T a = p.getValue(s.first);
    // The second sample is read just when it contributes, so a time on a stored sample costs one
    // read.
    if (blends(interpolate, s)) {
        out = blendValues<T>(a, p.getValue(s.second), s.alpha);
    } else {
        out = float(a);
    }
    return true;
}

template <class Traits>
bool readArrayPropertyValue(const SamplingSettings& settings, float& out, double time,
                            const ICompoundProperty& parent, const std::string& name, int interpolate) {
    using T = typename Traits::component_type;
    const ITypedArrayProperty<Traits> p(parent, name);
    if (!p.valid() || p.getNumSamples() < 1) return false;
    // The array form of the scalar reader: same choice of samples, but the number comes from the
    // start of the array, and an array may turn out missing or empty even though the property
    // opened.
    const SampleSelection s = selectPropertySamples(settings, time, interpolate, p);
    ArraySamplePtr a;
    p.get(a, s.first);
    if (!a || a->size() == 0) return false;
    // The first component of the first element; the rest of the array is ignored.
    const T va = *static_cast<const T*>(a->getData());
    // Stored before the second sample is tried, so a missing or empty second array still leaves a
    // usable value and the result true.
    out = float(va);
    if (!blends(interpolate, s)) return true;
    ArraySamplePtr b;
    p.get(b, s.second);
    if (!b || b->size() == 0) return true;
    out = blendValues<T>(va, *static_cast<const T*>(b->getData()), s.alpha);
    return true;
}

// The first matching row of the Scalar type table.
bool readScalarAttribute(const SamplingSettings& settings, float& out, double time, const PropertyHeader& h,
                         const ICompoundProperty& parent, int interpolate) {
    // Each row tries the scalar form, then the array form. The first match returns at once, even
    // when its read fails, so no later row gets a second try.
    const std::string& n = h.name;
#define KX_ROW(POD, TRAITS, INTERP)                                                     \
    if (plainMatch(h, POD, false))                                                      \
        return readScalarPropertyValue<TRAITS>(settings, out, time, parent, n, INTERP); \
    if (plainMatch(h, POD, true))                                                       \
        return readArrayPropertyValue<TRAITS>(settings, out, time, parent, n, INTERP);
    // Float and double values may blend between samples. The integer rows pass 0, so they take the
    // first selected sample as it is, and a type without a row ends in false.
    KX_ROW(kFloat32POD, Float32TPTraits, interpolate)
    KX_ROW(kFloat64POD, Float64TPTraits, interpolate)
    KX_ROW(kInt8POD, Int8TPTraits, 0)
    KX_ROW(kUint8POD, Uint8TPTraits, 0)
    KX_ROW(kInt16POD, Int16TPTraits, 0)
    KX_ROW(kUint16POD, Uint16TPTraits, 0)
    KX_ROW(kInt32POD, Int32TPTraits, 0)
    KX_ROW(kUint32POD, Uint32TPTraits, 0)
    KX_ROW(kInt64POD, Int64TPTraits, 0)
    KX_ROW(kUint64POD, Uint64TPTraits, 0)
#undef KX_ROW
    return false;
}

// Accepts just three-float colours under strict matching. Mixing samples is left to the sampler,
// which receives interpolate.
bool readColorAttribute(const SamplingSettings& settings, float out[3], double time, const PropertyHeader& h,
                        const ICompoundProperty& parent, int interpolate) {
    if (!ITypedGeomParam<C3fTPTraits>::matches(h, kStrictMatching)) return false;
    const ITypedGeomParam<C3fTPTraits> param(parent, h.name);
    if (!param.valid()) return false;
    SamplerPtr<VectorSampler> sampler;
    makeSampler(settings, time, param.getValueProperty(), interpolate, sampler);
    // The sampler pointer can stay empty after makeSampler, so it is tested before use. Element 0
    // of the values stands for the whole parameter.
    if (!sampler || sampler->getCount() == 0) return false;
    sampler->getValue(0, out);
    return true;
}

bool readStringAttribute(const SamplingSettings& settings, std::string& out, double time,
                         const PropertyHeader& h, const ICompoundProperty& parent, int interpolate) {
    // The text must be stored as an array property; a scalar string property gives false.
    if (!plainMatch(h, kStringPOD, true)) return false;
    const ITypedArrayProperty<StringTPTraits> p(parent, h.name);
    if (!p.valid() || p.getNumSamples() < 1) return false;
    // Text cannot be blended, so interpolate merely takes part in choosing the samples, and the
    // first one is used.
    const SampleSelection s = selectPropertySamples(settings, time, interpolate, p);
    ArraySamplePtr sample;
    p.get(sample, s.first);
    if (!sample || sample->strings().empty()) return false;
    // Going through c_str() ends the text at its first zero byte. An empty string is still a
    // success.
    out = sample->strings().front().c_str();
    return true;
}

// The text lists a colour's parts with ','; its numbers keep '.' whatever the user's locale.
void appendNumber(std::string& text, float v) {
    char buffer[64];
    // %g keeps six significant digits: 0.5 becomes "0.5" and 1234567 becomes "1.23457e+06".
    TsUtils::formatString(buffer, sizeof buffer, "%g", double(v));
    text += buffer;
}

}  // namespace

// Walks the parameters in file order and appends one entry for each that can be read, so the text
// order follows the archive. With no parameters or no text the result is false and the channel is
// not touched.
bool AlembicMesh::buildUserAttributesChannel(MeshChannel& channel, double time) {
    const ICompoundProperty params = schema().getArbGeomParams();
    if (!params.valid()) return false;
    // Handed to each reader as its interpolate argument: when homogeneousTopology is 0, numbers
    // are taken from one sample and not mixed.
    const int I = homogeneousTopology;
    std::string text;
    for (size_t i = 0; i < params.getNumProperties(); ++i) {
        const PropertyHeader& h = params.getPropertyHeader(i);
        const std::string& s = h.name;
        if (s == "zelkUserAttributes") {
            std::string copied;
            if (readStringAttribute(sampling, copied, time, h, params, I)) {
                text += copied;
                // Closes the copied text so that the next entry cannot run into it: "a=1" becomes
                // "a=1;", while "a=1;" stays as it is.
                if (!copied.empty() && copied.back() != ';') text += ';';
            }
            continue;
        }
        const size_t bar = s.find('_');
        // The prefix is 8 characters long. Refusing a '_' before position 8 also keeps bar - 8
        // below from wrapping around, as both are unsigned.
        if (bar == std::string::npos || bar < 8 || s.compare(0, 8, "zelkUser") != 0) continue;
        // The first '_' ends the type, so a name may hold more of them: "zelkUserScalar_my_gain"
        // gives "Scalar" and "my_gain".
        const std::string type = s.substr(8, bar - 8), name = s.substr(bar + 1);
        // A prefix test, so a longer type such as "ScalarX" is accepted too. The stored data
        // decides how the number is read, not the rest of this word.
        if (type.compare(0, 6, "Scalar") == 0) {
            float v = 0;
            // An unreadable parameter is left out rather than written as 0.
            if (!readScalarAttribute(sampling, v, time, h, params, I)) continue;
            text += name + "=";
            appendNumber(text, v);
            text += ';';
        } else if (type.compare(0, 5, "Color") == 0) {
            float c[3];
            if (!readColorAttribute(sampling, c, time, h, params, I)) continue;
            text += name + "=";
            // Commas stand between the parts, not after the last: "tint=1,0.5,0;".
            for (int k = 0; k < 3; ++k) {
                if (k) text += ',';
                appendNumber(text, c[k]);
            }
            text += ';';
        } else if (type.compare(0, 6, "String") == 0) {
            std::string v;
            if (!readStringAttribute(sampling, v, time, h, params, I)) continue;
            text += name + "=" + v + ";";
        }
    }
    // Covers both a mesh without such parameters and one where none could be read.
    if (text.empty()) return false;
    return MeshVoxel::initTextChannel(channel, TsUtils::kChanUserAttributes, text.c_str());
}
