// The shading library's records beside the general-purpose library's vector types: a
// double-precision position, a colour with alpha and a mono value with alpha; and the value
// types that parameters hold: overridable numbers and colours, exclusion lists and the BSDF
// component selector, with the registration of the library's value types.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/math/animated_type.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/utility/opaque_handle.h"

namespace Verrin {

struct PrecisePos {
    double x = 0, y = 0, z = 0;
};
// The position in the single precision that shading computes in.
inline Pos singlePrecision(const PrecisePos& p) noexcept {
    return Pos{float(p.x), float(p.y), float(p.z), 0};
}
// Red, green, blue and alpha.
struct alignas(16) RgbAlpha {
    float x = 0, y = 0, z = 0, w = 0;
};
struct MonoAlpha {
    float mono = 0, alpha = 0;
};

static_assert(sizeof(PrecisePos) == 24 && sizeof(RgbAlpha) == 16 && sizeof(MonoAlpha) == 8);

// The mono value of a colour: the mean of its three components as a dot product, so that every
// caller rounds alike.
constexpr float kOneThird = 0.33333334f;
inline float monoOf(const Rgb& c) noexcept { return c.x * kOneThird + c.y * kOneThird + c.z * kOneThird; }

// The blend (1 - w) a + w b of two results, every channel alike.
inline RgbAlpha lerp(const RgbAlpha& a, const RgbAlpha& b, float w) noexcept {
    const float k = 1.0f - w;
    return RgbAlpha{k * a.x + w * b.x, k * a.y + w * b.y, k * a.z + w * b.z, k * a.w + w * b.w};
}
inline MonoAlpha lerp(const MonoAlpha& a, const MonoAlpha& b, float w) noexcept {
    const float k = 1.0f - w;
    return MonoAlpha{k * a.mono + w * b.mono, k * a.alpha + w * b.alpha};
}
inline Dir lerp(const Dir& a, const Dir& b, float w) noexcept {
    const float k = 1.0f - w;
    return Dir{k * a.x + w * b.x, k * a.y + w * b.y, k * a.z + w * b.z, k * a.w + w * b.w};
}

// A value that a host may override at render time. Only the value is stored: an override never
// reaches a file.
template <class T>
struct Overridable {
    T value{};
    Optional<T> overrideValue;

    const T& getEffectiveValue() const { return overrideValue ? *overrideValue : value; }

    // Values equal (colours in three components), overrides alike.
    friend bool operator==(const Overridable& a, const Overridable& b) noexcept {
        if (!Detail::sameSample(a.value, b.value) || a.overrideValue.hasValue() != b.overrideValue.hasValue())
            return false;
        return !a.overrideValue || Detail::sameSample(*a.overrideValue, *b.overrideValue);
    }
};

// The scene nodes a map leaves out, or with includeMod the only ones it takes.
struct TINTWORK_API ExcludedNodes {
    FlatSet<OpaqueHandle> nodes;
    bool includeMod = false;

    // The same handles in order and the same flag.
    friend TINTWORK_API bool operator==(const ExcludedNodes& a, const ExcludedNodes& b) noexcept;
};

// Four component flags, read by the renderer that hosts the library.
struct BsdfCompSelector {
    bool flags[4] = {};
};

static_assert(sizeof(Overridable<float>) == 12 && sizeof(BsdfCompSelector) == 4);

// The base value, unnamed.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, Overridable<float>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, Overridable<Rgb>& value);
// "includeMod", then "nodes": a list of "item" handles, inserted into the set as read.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, ExcludedNodes& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, FlatSet<OpaqueHandle>& nodes);
// Four "item" flags.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, BsdfCompSelector& value);
// Each element as an "item", in order.
template <class T, int N, class I>
void defineSerialization(SerializationVisitor visitor, StaticArray<T, N, I>& array) {
    for (T& item : array) visitor.visit("item", item);
}

namespace Detail {

// Queue registrations of the library's value types with the type database, each under its
// canonical name, while the library loads; true when every request was accepted. The first
// queues the exclusion lists, the records of the maps and geometry objects and the
// overridables; the second the six animated types, each with a copy of its default value. The
// library's own initialiser queues the colour-or-map and slot values, the BSDF selector and
// the two optional animated types before it calls the first.
TINTWORK_API bool queueShadingValueTypes();
TINTWORK_API bool queueAnimatedValueTypes(float floatDefault, const AffineTm& affineDefault,
                                          const PosRotScaleTm& prsDefault, const Matrix33& matrixDefault,
                                          const Pos& posDefault, const Dir& dirDefault);

}  // namespace Detail

}  // namespace Verrin
