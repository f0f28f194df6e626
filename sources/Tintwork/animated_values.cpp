/*
 * Serializes, bounds, inverts and validates animated values, with the work done in a few templates
 * in the anonymous namespace. The public functions are thin overloads, one per supported element
 * type, that pass their value to visitAnimated, mapSamples or allSamplesFinite. All of these go
 * through getSampleCount(), which is 1 for a static value, so static and sampled values share one
 * path. Nothing is kept between calls.
 */
#include "sources/Tintwork/animated_values.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/list_reading.h"
#include "sources/VerrinLib/model/dataObjects/types/optional_value_types.h"

namespace Verrin {

namespace {

// A stored count is the stream's claim, not a promise: reserve what a modest array needs and
// grow as elements arrive.
constexpr int64_t kReserveSamplesAtMost = 4096;

// One function for both directions: a visitor with a serializer writes, any other must carry a
// deserializer. Reading collects the elements in a separate stack and assigns at the end, so an
// exception on the way leaves the value as it was.
template <class T>
void visitAnimated(SerializationVisitor visitor, AnimatedType<T>& value) {
    if (ISerializer* s = visitor.serializer) {
        const int32_t n = value.getSampleCount();
        s->enterList(nullptr, n);
        Detail::inGroup(*s, nullptr, GroupType::List, [&] {
            for (int32_t i = 0; i < n; ++i) s->serialize("key", value.getSample(i));
        });
        return;
    }
    IDeserializer& d = *visitor.deserializer;
    Stack<T> read;
    const int64_t count = d.enterList(nullptr);
    Detail::inGroup(d, nullptr, GroupType::List, [&] {
        // The minimum is taken in 64 bits before the cast, so a stated count of 5,000,000,000
        // reserves 4,096 entries instead of wrapping. A count of zero or less reserves nothing.
        if (count > 0) read.reserve(static_cast<int32_t>(std::min(count, kReserveSamplesAtMost)));
        readListItems(d, count, [&] {
            // A new value-initialized sample for each element, so nothing carries over from the
            // one before.
            T sample{};
            d.deserialize("key", sample);
            read.add(sample);
        });
    });
    if (read.empty())
        value.resize(0);
    else
        value = AnimatedType<T>(read.data(), read.size());
}

// Each sample through f, the static form kept.
template <class T, class F>
AnimatedType<T> mapSamples(const AnimatedType<T>& value, F&& f) {
    AnimatedType<T> result;
    // Takes count, not getSampleCount(): the latter is 1 for a static value as well and would lose
    // the static form.
    result.resize(value.count);
    for (int32_t i = 0; i < value.getSampleCount(); ++i) result.getMutableSample(i) = f(value.getSample(i));
    return result;
}

// Both helpers return a when the comparison fails, as it does for NaN. Callers pass the sample as
// a and the bound as b, so a NaN sample stays NaN and a NaN bound changes nothing.
float maxOf(float a, float b) { return a < b ? b : a; }
float minOf(float a, float b) { return b < a ? b : a; }
template <class V>
V lanes(const V& a, const V& b, float (*f)(float, float)) {
    return V{f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}

bool finite(float v) { return std::isfinite(v); }
// Looks at x, y and z only; what w holds has no influence.
template <class V>
bool finite3(const V& v) {
    return finite(v.x) && finite(v.y) && finite(v.z);
}
// These overloads must stand above allSamplesFinite: being in an anonymous namespace, they are
// found only by the lookup made where that template is defined.
bool finiteSample(float v) { return finite(v); }
bool finiteSample(const Dir& v) { return finite3(v); }
bool finiteSample(const Pos& v) { return finite3(v); }
// A sum is infinite or NaN whenever one of its terms is.
bool finiteSample(const Matrix33& m) { return finite3(m.rows[0] + m.rows[1] + m.rows[2]); }
bool finiteSample(const AffineTm& m) {
    // Opposite infinities do not cancel, since their sum is NaN. The w lane has to be tested
    // separately because finite3 skips it.
    const Float4 sum = m.rows[0] + m.rows[1] + m.rows[2];
    return finite3(sum) && finite(sum.w);
}
bool finiteSample(const PosRotScaleTm& t) {
    return finite3(t.p) && finite3(t.r) && finite3(t.sc) && finiteSample(t.sh);
}

// Stops at the first sample that fails. A static value is tested as its single sample.
template <class T>
bool allSamplesFinite(const AnimatedType<T>& value) {
    for (int32_t i = 0; i < value.getSampleCount(); ++i)
        if (!finiteSample(value.getSample(i))) return false;
    return true;
}

}  // namespace

void defineSerialization(SerializationVisitor visitor, AnimatedType<float>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, AnimatedType<AffineTm>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, AnimatedType<Dir>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, AnimatedType<Matrix33>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, AnimatedType<Pos>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, AnimatedType<PosRotScaleTm>& value) {
    visitAnimated(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<AnimatedType<float>>& value) {
    Detail::visitOptional(visitor, value);
}
void defineSerialization(SerializationVisitor visitor, Optional<AnimatedType<Pos>>& value) {
    Detail::visitOptional(visitor, value);
}

namespace Detail {

// The bound acts as a floor: samples -1 and 0.5 with bound 0 give 0 and 0.5.
AnimatedType<float> getMaximum(const AnimatedType<float>& value, float bound) {
    return mapSamples(value, [&](float v) { return maxOf(v, bound); });
}
AnimatedType<Dir> getMaximum(const AnimatedType<Dir>& value, const Dir& bound) {
    return mapSamples(value, [&](const Dir& v) { return lanes(v, bound, maxOf); });
}
AnimatedType<Pos> getMaximum(const AnimatedType<Pos>& value, const Pos& bound) {
    return mapSamples(value, [&](const Pos& v) { return lanes(v, bound, maxOf); });
}
// The bound acts as a ceiling: samples 0.5 and 2 with bound 1 give 0.5 and 1.
AnimatedType<float> getMinimum(const AnimatedType<float>& value, float bound) {
    return mapSamples(value, [&](float v) { return minOf(v, bound); });
}
AnimatedType<Dir> getMinimum(const AnimatedType<Dir>& value, const Dir& bound) {
    return mapSamples(value, [&](const Dir& v) { return lanes(v, bound, minOf); });
}
AnimatedType<Pos> getMinimum(const AnimatedType<Pos>& value, const Pos& bound) {
    return mapSamples(value, [&](const Pos& v) { return lanes(v, bound, minOf); });
}

}  // namespace Detail

AnimatedType<AffineTm> inverse(const AnimatedType<AffineTm>& value) {
    // The inner call gets a single AffineTm and so picks the overload for one transform. No
    // determinant is tested here; isRegular can answer that beforehand.
    return mapSamples(value, [](const AffineTm& tm) { return inverse(tm); });
}

bool isReal(const AnimatedType<float>& value) { return allSamplesFinite(value); }
bool isReal(const AnimatedType<AffineTm>& value) { return allSamplesFinite(value); }
bool isReal(const AnimatedType<Dir>& value) { return allSamplesFinite(value); }
bool isReal(const AnimatedType<Matrix33>& value) { return allSamplesFinite(value); }
bool isReal(const AnimatedType<Pos>& value) { return allSamplesFinite(value); }
bool isReal(const AnimatedType<PosRotScaleTm>& value) { return allSamplesFinite(value); }

bool isRegular(const AnimatedType<AffineTm>& value) {
    for (int32_t i = 0; i < value.getSampleCount(); ++i) {
        const AffineTm& tm = value.getSample(i);
        // The finite test is needed as well, because a NaN determinant does not equal zero and
        // would pass. The comparison is exact: a uniform scale of 1e-10, with a determinant near
        // 1e-30, still counts as regular.
        if (!finiteSample(tm) || determinant(tm) == 0.0f) return false;
    }
    return true;
}

}  // namespace Verrin
