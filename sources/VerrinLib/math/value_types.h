// The library's small vector and transform values: 16-byte vectors of four floats whose
// records of three floats keep the fourth lane as spare, a 3x3 matrix of 16-byte rows and the
// position-rotation-scale transform, with their serialized form and lane-wise arithmetic.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

// A pixel position or size.
struct Pixel {
    int32_t x = 0, y = 0;
};

struct alignas(16) Float4 {
    float x = 0, y = 0, z = 0, w = 0;
};
struct alignas(16) Dir {
    float x = 0, y = 0, z = 0, w = 0;
};
struct alignas(16) Pos {
    float x = 0, y = 0, z = 0, w = 0;
};
// Three angles and a spare lane.
struct alignas(16) EulerAngles {
    float x = 0, y = 0, z = 0, w = 0;
};
struct alignas(16) Matrix33 {
    Dir rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};
struct alignas(16) PosRotScaleTm {
    Pos p;
    EulerAngles r;
    Dir sc{1, 1, 1, 1};
    Matrix33 sh;
};

static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16 && sizeof(Dir) == 16 && alignof(Dir) == 16);
static_assert(sizeof(Pos) == 16 && alignof(Pos) == 16 && sizeof(EulerAngles) == 16 &&
              alignof(EulerAngles) == 16);
static_assert(sizeof(Matrix33) == 48 && alignof(Matrix33) == 16);
static_assert(sizeof(PosRotScaleTm) == 96 && alignof(PosRotScaleTm) == 16);

// Linear RGB in x, y, z; the fourth lane is spare.
struct alignas(16) Rgb {
    float x = 0, y = 0, z = 0, w = 0;
};
struct RgbBytes {
    uint8_t r = 0, g = 0, b = 0;
};
struct Vector2 {
    float x = 0, y = 0;

    bool operator==(const Vector2&) const = default;
};

// Packed mesh values: a position in three floats, a unit normal folded into two (the second
// is offset by 2, so the zero value is not a normal and the default is (0, 2)).
struct CompressedPos {
    float x = 0, y = 0, z = 0;
};
struct CompressedNormal {
    float x = 0, y = 2.0f;
};
// A rectangle of pixels, from its first corner to its second.
struct Bucket {
    Pixel from, to;
};
// A triangle as a corner and its two edge directions.
struct alignas(16) TriangleGeometry {
    Pos point;
    Dir dir1, dir2;
};

static_assert(sizeof(CompressedPos) == 12 && sizeof(CompressedNormal) == 8 && sizeof(Bucket) == 16);
static_assert(sizeof(TriangleGeometry) == 48 && alignof(TriangleGeometry) == 16);
static_assert(sizeof(Rgb) == 16 && alignof(Rgb) == 16);
static_assert(sizeof(RgbBytes) == 3 && alignof(RgbBytes) == 1);
static_assert(sizeof(Vector2) == 8 && alignof(Vector2) == 4);

namespace Detail {
// Three unnamed floats x, y, z: the fourth lane keeps what it held.
template <class V>
void visitThreeLanes(SerializationVisitor v, V& value) {
    v.visit(nullptr, value.x);
    v.visit(nullptr, value.y);
    v.visit(nullptr, value.z);
}
}  // namespace Detail

inline void defineSerialization(SerializationVisitor v, Float4& value) {
    Detail::visitThreeLanes(v, value);
    v.visit(nullptr, value.w);
}
inline void defineSerialization(SerializationVisitor v, Dir& value) { Detail::visitThreeLanes(v, value); }
inline void defineSerialization(SerializationVisitor v, Pos& value) { Detail::visitThreeLanes(v, value); }
inline void defineSerialization(SerializationVisitor v, Rgb& value) { Detail::visitThreeLanes(v, value); }
// A record holding one record of three floats.
inline void defineSerialization(SerializationVisitor v, EulerAngles& value) {
    Dir angles{value.x, value.y, value.z, value.w};
    v.visit(nullptr, angles);
    if (v.deserializer) value = EulerAngles{angles.x, angles.y, angles.z, value.w};
}
inline void defineSerialization(SerializationVisitor v, Matrix33& value) {
    for (Dir& row : value.rows) v.visit(nullptr, row);
}
inline void defineSerialization(SerializationVisitor v, PosRotScaleTm& value) {
    v.visit("p", value.p);
    v.visit("r", value.r);
    v.visit("sc", value.sc);
    v.visit("sh", value.sh);
}

// ---- Four-lane integers, colour spaces, transforms and boxes.

struct alignas(16) Int4 {
    int32_t x = 0, y = 0, z = 0, w = 0;
};
// CIE XYZ tristimulus values in x, y, z.
struct alignas(16) XYZ {
    float x = 0, y = 0, z = 0, w = 0;
};
// Hue in degrees (x), saturation (y) and value (z).
struct alignas(16) Hsv {
    float x = 0, y = 0, z = 0, w = 0;
};
// Three rows of four floats: row i holds M[i][0..2] and the translation t[i]; p maps to M p + t.
struct alignas(16) AffineTm {
    Float4 rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};
template <class T>
struct BoundingBox {
    T min, max;
};

static_assert(sizeof(Int4) == 16 && alignof(Int4) == 16 && sizeof(XYZ) == 16 && sizeof(Hsv) == 16);
static_assert(sizeof(AffineTm) == 48 && alignof(AffineTm) == 16);
static_assert(sizeof(BoundingBox<Pos>) == 32 && offsetof(BoundingBox<Pos>, max) == 16);

inline void defineSerialization(SerializationVisitor v, Int4& value) {
    Detail::visitThreeLanes(v, value);
    v.visit(nullptr, value.w);
}
// Three records of four floats, the rows.
inline void defineSerialization(SerializationVisitor v, AffineTm& value) {
    for (Float4& row : value.rows) v.visit(nullptr, row);
}
// Two unnamed floats, x then y.
inline void defineSerialization(SerializationVisitor v, Vector2& value) {
    v.visit(nullptr, value.x);
    v.visit(nullptr, value.y);
}
// Two unnamed integers, x then y.
inline void defineSerialization(SerializationVisitor v, Pixel& value) {
    v.visit(nullptr, value.x);
    v.visit(nullptr, value.y);
}
// Three unnamed floats.
inline void defineSerialization(SerializationVisitor v, CompressedPos& value) {
    Detail::visitThreeLanes(v, value);
}
// Two unnamed floats.
inline void defineSerialization(SerializationVisitor v, CompressedNormal& value) {
    v.visit(nullptr, value.x);
    v.visit(nullptr, value.y);
}
// "from" and "to", each two unnamed integers.
inline void defineSerialization(SerializationVisitor v, Bucket& value) {
    v.visit("from", value.from);
    v.visit("to", value.to);
}
// "point", "dir1" and "dir2", each three unnamed floats.
inline void defineSerialization(SerializationVisitor v, TriangleGeometry& value) {
    v.visit("point", value.point);
    v.visit("dir1", value.dir1);
    v.visit("dir2", value.dir2);
}
template <class T>
void defineSerialization(SerializationVisitor v, BoundingBox<T>& value) {
    v.visit("min", value.min);
    v.visit("max", value.max);
}

// Lane-wise arithmetic of the four-float records, one rounding per operation; dot and cross
// take the first three lanes. Code that needs the same bits everywhere builds them without
// fused multiply-adds.
namespace Detail {
template <class T>
constexpr bool isFourFloats = std::is_same_v<T, Float4> || std::is_same_v<T, Pos> || std::is_same_v<T, Dir> ||
                              std::is_same_v<T, Rgb> || std::is_same_v<T, XYZ> || std::is_same_v<T, Hsv>;
}  // namespace Detail

template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator+(const T& a, const T& b) noexcept {
    return T{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator-(const T& a, const T& b) noexcept {
    return T{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator*(const T& a, const T& b) noexcept {
    return T{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator/(const T& a, const T& b) noexcept {
    return T{a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator*(const T& a, float s) noexcept {
    return T{a.x * s, a.y * s, a.z * s, a.w * s};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T operator-(const T& a) noexcept {
    return T{-a.x, -a.y, -a.z, -a.w};
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline float dot(const T& a, const T& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T, class = std::enable_if_t<Detail::isFourFloats<T>>>
inline T cross(const T& a, const T& b) noexcept {
    return T{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
// The length of a direction's first three lanes; and the direction with all four lanes times the
// reciprocal length, the one rounding the shading maps' frames are built with.
inline float length3(const Dir& v) noexcept { return std::sqrt(dot(v, v)); }
inline Dir normalise(const Dir& v) noexcept { return v * (1 / std::sqrt(dot(v, v))); }
// The direction's first three lanes each divided by its length, w = 0: a rounding per lane of its
// own, which the mappers and maps that build their directions so keep (normalise's bits differ).
inline Dir normaliseByDivision(const Dir& v) noexcept {
    const float length = length3(v);
    return Dir{v.x / length, v.y / length, v.z / length, 0};
}
// Lane i (0, 1 or 2) of a colour or a direction.
inline float lane(const Rgb& c, int i) noexcept { return i == 0 ? c.x : i == 1 ? c.y : c.z; }
inline float& lane(Rgb& c, int i) noexcept { return i == 0 ? c.x : i == 1 ? c.y : c.z; }
inline float lane(const Dir& d, int i) noexcept { return i == 0 ? d.x : i == 1 ? d.y : d.z; }
// Column i (0, 1 or 2) of a matrix, w = 0.
inline Dir columnOf(const Matrix33& m, int i) noexcept {
    return Dir{lane(m.rows[0], i), lane(m.rows[1], i), lane(m.rows[2], i), 0};
}
// A point moves by a direction; two points differ by one.
inline Pos operator+(const Pos& p, const Dir& d) noexcept {
    return Pos{p.x + d.x, p.y + d.y, p.z + d.z, p.w};
}
inline Dir operator-(const Pos& a, const Pos& b) noexcept { return Dir{a.x - b.x, a.y - b.y, a.z - b.z, 0}; }

// M p + t.
inline Pos transformPoint(const AffineTm& tm, const Pos& p) noexcept {
    const auto row = [&](const Float4& r) { return r.x * p.x + r.y * p.y + r.z * p.z + r.w; };
    return Pos{row(tm.rows[0]), row(tm.rows[1]), row(tm.rows[2]), 0};
}

// The determinant of the linear part, expanded along the first row.
inline float determinant(const AffineTm& tm) noexcept {
    const Float4 &a = tm.rows[0], &b = tm.rows[1], &c = tm.rows[2];
    return a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
}
// The adjugate of the linear part divided by its determinant, and the translation taken back
// through it. A singular transform gives infinities or NaNs.
inline AffineTm inverse(const AffineTm& tm) noexcept {
    const Float4 &a = tm.rows[0], &b = tm.rows[1], &c = tm.rows[2];
    const float det = determinant(tm);
    const float m[3][3] = {
        {(b.y * c.z - b.z * c.y) / det, (a.z * c.y - a.y * c.z) / det, (a.y * b.z - a.z * b.y) / det},
        {(b.z * c.x - b.x * c.z) / det, (a.x * c.z - a.z * c.x) / det, (a.z * b.x - a.x * b.z) / det},
        {(b.x * c.y - b.y * c.x) / det, (a.y * c.x - a.x * c.y) / det, (a.x * b.y - a.y * b.x) / det}};
    AffineTm out;
    for (int i = 0; i < 3; ++i)
        out.rows[i] = Float4{m[i][0], m[i][1], m[i][2], -(m[i][0] * a.w + m[i][1] * b.w + m[i][2] * c.w)};
    return out;
}

}  // namespace Verrin
