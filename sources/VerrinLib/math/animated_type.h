// A value that may change over the exposure of a frame: one static value, or a series of
// samples on the library heap. A single sample is always kept as the static value, so count is
// 0 or at least 2, and the effective number of samples is count, or 1 for a static value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

namespace Detail {

// Sample equality of the element types, on the lanes their value types compare: three of a
// direction, position or colour, four of each affine row. Floats compare exactly, so a NaN
// sample equals nothing.
inline bool sameSample(float a, float b) noexcept { return a == b; }
template <class V, class = std::enable_if_t<isFourFloats<V>>>
bool sameSample(const V& a, const V& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool sameSample(const EulerAngles& a, const EulerAngles& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool sameSample(const Matrix33& a, const Matrix33& b) noexcept {
    return sameSample(a.rows[0], b.rows[0]) && sameSample(a.rows[1], b.rows[1]) &&
           sameSample(a.rows[2], b.rows[2]);
}
inline bool sameSample(const AffineTm& a, const AffineTm& b) noexcept {
    for (int i = 0; i < 3; ++i)
        if (!sameSample(a.rows[i], b.rows[i]) || a.rows[i].w != b.rows[i].w) return false;
    return true;
}
inline bool sameSample(const PosRotScaleTm& a, const PosRotScaleTm& b) noexcept {
    return sameSample(a.p, b.p) && sameSample(a.r, b.r) && sameSample(a.sc, b.sc) && sameSample(a.sh, b.sh);
}

}  // namespace Detail

template <class T>
struct AnimatedType {
    static_assert(std::is_trivially_copyable_v<T>, "samples are copied as bytes");

    T* samples = nullptr;  // null while static
    int32_t count = 0;     // 0 while static
    T value{};             // the static value

    AnimatedType() noexcept = default;
    explicit AnimatedType(const T& staticValue) noexcept : value(staticValue) {}
    // n samples; fewer than two make a static value of the first (or of T's default).
    AnimatedType(const T* first, int32_t n) {
        if (n == 1) value = first[0];
        resize(n);
        if (count) std::memcpy(samples, first, sizeof(T) * static_cast<std::size_t>(n));
    }
    AnimatedType(const AnimatedType& o) : value(o.value) {
        resize(o.count);
        if (count) std::memcpy(samples, o.samples, sizeof(T) * static_cast<std::size_t>(count));
    }
    AnimatedType(AnimatedType&& o) noexcept
        : samples(std::exchange(o.samples, nullptr)), count(std::exchange(o.count, 0)), value(o.value) {}
    AnimatedType& operator=(const AnimatedType& o) {
        if (this != &o) *this = AnimatedType(o);
        return *this;
    }
    AnimatedType& operator=(AnimatedType&& o) noexcept {
        std::swap(samples, o.samples);
        std::swap(count, o.count);
        value = o.value;
        return *this;
    }
    ~AnimatedType() { release(); }

    bool isStatic() const noexcept { return count == 0; }
    int32_t getSampleCount() const noexcept { return count ? count : 1; }
    const T& getSample(int32_t i) const noexcept { return count ? samples[i] : value; }
    T& getMutableSample(int32_t i) noexcept { return count ? samples[i] : value; }

    // Below two samples the value becomes static and keeps value; otherwise a new array of n
    // elements (their contents unspecified) replaces the old one unless it has n already.
    void resize(int32_t n) {
        if (n < 2) {
            release();
            return;
        }
        if (n == count) return;
        T* fresh = static_cast<T*>(verrinMalloc(sizeof(T) * static_cast<uint64_t>(n), alignof(T)));
        for (int32_t i = 0; i < n; ++i) new (fresh + i) T();
        release();
        samples = fresh;
        count = n;
    }

    // Every sample scaled; the static value counts as the one sample.
    template <class S>
    AnimatedType operator*(const S& factor) const {
        AnimatedType result(*this);
        for (int32_t i = 0; i < result.getSampleCount(); ++i)
            result.getMutableSample(i) = result.getSample(i) * factor;
        return result;
    }

    // Both static with equal values, or the same number of samples, equal one by one.
    friend bool operator==(const AnimatedType& a, const AnimatedType& b) noexcept {
        if (a.count != b.count) return false;
        for (int32_t i = 0; i < a.getSampleCount(); ++i)
            if (!Detail::sameSample(a.getSample(i), b.getSample(i))) return false;
        return true;
    }

private:
    void release() noexcept {
        if (samples) Detail::verrinFreeNonNull(samples);
        samples = nullptr;
        count = 0;
    }
};

static_assert(sizeof(AnimatedType<float>) == 16 && sizeof(AnimatedType<Pos>) == 32);
static_assert(sizeof(AnimatedType<AffineTm>) == 64 && alignof(AnimatedType<AffineTm>) == 16);

}  // namespace Verrin
