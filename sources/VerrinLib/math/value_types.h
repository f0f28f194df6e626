// The library's small vector and transform values: 16-byte vectors of four floats whose
// records of three floats keep the fourth lane as spare, a 3x3 matrix of 16-byte rows and the
// position-rotation-scale transform. Only their layout and serialized form live here so far.
#pragma once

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
};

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

}  // namespace Verrin
