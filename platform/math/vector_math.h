// The small vector types and their algebra, shared by the host code and the kernels: float2,
// float3, float4 and double3 (one template family), with HLSL-like names. Inline and
// allocation-free, since kernels call them per ray; each operation's arithmetic is fixed here
// (a quotient by a scalar is one reciprocal and three products), so results stay the same
// whichever code calls them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kxmath {

// A scalar argument takes the vector's element type without deciding it: v * 2 is a float3.
template <class T>
using scalar = std::type_identity_t<T>;

template <class T>
struct vec2 {
    T x = 0, y = 0;
    constexpr vec2() = default;
    constexpr vec2(T a, T b) : x(a), y(b) {}
    T& operator[](int i) { return (&x)[i]; }
    T operator[](int i) const { return (&x)[i]; }
    friend constexpr bool operator==(const vec2& a, const vec2& b) = default;
};

template <class T>
struct vec3 {
    T x = 0, y = 0, z = 0;
    constexpr vec3() = default;
    constexpr vec3(T a, T b, T c) : x(a), y(b), z(c) {}
    explicit constexpr vec3(const T* p) : x(p[0]), y(p[1]), z(p[2]) {}
    // From another element type, a component at a time (float to double and back).
    template <class U>
    explicit constexpr vec3(const vec3<U>& v) : x(T(v.x)), y(T(v.y)), z(T(v.z)) {}
    T& operator[](int i) { return (&x)[i]; }
    T operator[](int i) const { return (&x)[i]; }
    void store(T* p) const {
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }
    vec3& operator+=(const vec3& b) { return *this = {x + b.x, y + b.y, z + b.z}; }
    vec3& operator-=(const vec3& b) { return *this = {x - b.x, y - b.y, z - b.z}; }
    vec3& operator*=(const vec3& b) { return *this = {x * b.x, y * b.y, z * b.z}; }
    vec3& operator*=(T s) { return *this = {x * s, y * s, z * s}; }
    friend constexpr bool operator==(const vec3& a, const vec3& b) = default;
};

template <class T>
struct vec4 {
    T x = 0, y = 0, z = 0, w = 0;
    constexpr vec4() = default;
    constexpr vec4(T a, T b, T c, T d) : x(a), y(b), z(c), w(d) {}
    T& operator[](int i) { return (&x)[i]; }
    T operator[](int i) const { return (&x)[i]; }
    vec4& operator+=(const vec4& b) { return *this = {x + b.x, y + b.y, z + b.z, w + b.w}; }
    friend constexpr bool operator==(const vec4& a, const vec4& b) = default;
};

using float2 = vec2<float>;
using float3 = vec3<float>;
using float4 = vec4<float>;
using double3 = vec3<double>;
using uint3 = vec3<uint32_t>;

// ---- Two components
template <class T>
constexpr vec2<T> operator+(const vec2<T>& a, const vec2<T>& b) {
    return {a.x + b.x, a.y + b.y};
}
template <class T>
constexpr vec2<T> operator-(const vec2<T>& a, const vec2<T>& b) {
    return {a.x - b.x, a.y - b.y};
}
template <class T>
constexpr vec2<T> operator*(const vec2<T>& a, scalar<T> s) {
    return {a.x * s, a.y * s};
}
template <class T>
constexpr T dot(const vec2<T>& a, const vec2<T>& b) {
    return a.x * b.x + a.y * b.y;
}
template <class T>
T length(const vec2<T>& a) {
    return std::sqrt(dot(a, a));
}

// ---- Three components
template <class T>
constexpr vec3<T> operator+(const vec3<T>& a, const vec3<T>& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T>
constexpr vec3<T> operator-(const vec3<T>& a, const vec3<T>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
constexpr vec3<T> operator-(const vec3<T>& a) {
    return {-a.x, -a.y, -a.z};
}
template <class T>
constexpr vec3<T> operator*(const vec3<T>& a, const vec3<T>& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
template <class T>
constexpr vec3<T> operator*(const vec3<T>& a, scalar<T> s) {
    return {a.x * s, a.y * s, a.z * s};
}
template <class T>
constexpr vec3<T> operator*(scalar<T> s, const vec3<T>& a) {
    return {s * a.x, s * a.y, s * a.z};
}
template <class T>
constexpr vec3<T> operator/(const vec3<T>& a, scalar<T> s) {
    return a * (T(1) / s);
}
template <class T>
constexpr T dot(const vec3<T>& a, const vec3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
constexpr vec3<T> cross(const vec3<T>& a, const vec3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class T>
T length(const vec3<T>& a) {
    return std::sqrt(dot(a, a));
}
// A direction always: ifZero (the z axis unless given) for a vector of no length.
template <class T>
vec3<T> normalize(const vec3<T>& a, const vec3<T>& ifZero = {0, 0, 1}) {
    const T l = length(a);
    return l > 0 ? a / l : ifZero;
}
template <class T>
T maxAbsComponent(const vec3<T>& a) {
    return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
}
// Divided by its length, component by component, unless that length is too small against
// the largest component to divide safely (zero above all): then left as it is.
template <class T>
vec3<T> normalizeSafe(const vec3<T>& a) {
    const T l = length(a);
    if (!(maxAbsComponent(a) < T(1e18) * l)) return a;
    return {a.x / l, a.y / l, a.z / l};
}
template <class T>
constexpr vec3<T> lerp(const vec3<T>& a, const vec3<T>& b, scalar<T> t) {
    return a + (b - a) * t;
}

// ---- Four components
template <class T>
constexpr vec4<T> operator+(const vec4<T>& a, const vec4<T>& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
template <class T>
constexpr vec4<T> operator-(const vec4<T>& a, const vec4<T>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
template <class T>
constexpr vec4<T> operator*(const vec4<T>& a, scalar<T> s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
template <class T>
constexpr vec4<T> operator*(scalar<T> s, const vec4<T>& a) {
    return a * s;
}
template <class T>
constexpr vec4<T> lerp(const vec4<T>& a, const vec4<T>& b, scalar<T> t) {
    return a + (b - a) * t;
}

// ---- Scalars
template <class T>
requires std::is_arithmetic_v<T>
constexpr T lerp(T a, T b, scalar<T> t) { return a + (b - a) * t; }
// The two below are of float alone, as the kernels use them: a double argument is rounded
// first, never clamped in double.
// v within [0, 1]; a NaN stays NaN.
constexpr float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }
// As on a GPU: v within [0, 1], and a NaN gives 0 (0/0 where a neighbourhood is flat must not
// spread).
constexpr float saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace kxmath
