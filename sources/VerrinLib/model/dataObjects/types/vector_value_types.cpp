// The vector and matrix value types: records of floats, interpolated on every lane (the spare
// fourth lanes too, so a value stays the same bits through a round of interpolation) and
// compared on the lanes that carry meaning.
#include <type_traits>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"

namespace Verrin::DataObjects {

namespace Detail {

namespace {

// (1 - t)·a + t·b in 32-bit floats, one lane.
inline float lerpVectorLane(float a, float b, float t) noexcept { return (1.0f - t) * a + t * b; }

inline bool vectorLanesTolerantEqual(float a, float b) noexcept { return !(a < b) && !(a > b); }

template <class V>
V lerpFourLanes(const V& a, const V& b, float t) noexcept {
    return V{lerpVectorLane(a.x, b.x, t), lerpVectorLane(a.y, b.y, t), lerpVectorLane(a.z, b.z, t),
             lerpVectorLane(a.w, b.w, t)};
}

template <class V>
bool sameThreeLanes(const V& a, const V& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

template <>
struct ValueOperations<Vector2> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const Vector2& a, const Vector2& b) {
        return vectorLanesTolerantEqual(a.x, b.x) && vectorLanesTolerantEqual(a.y, b.y);
    }
    static Vector2 interpolate(const Vector2& a, const Vector2& b, float t) {
        return Vector2{lerpVectorLane(a.x, b.x, t), lerpVectorLane(a.y, b.y, t)};
    }
};

template <>
struct ValueOperations<Float4> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const Float4& a, const Float4& b) { return sameThreeLanes(a, b) && a.w == b.w; }
    static Float4 interpolate(const Float4& a, const Float4& b, float t) { return lerpFourLanes(a, b, t); }
};

// Directions, positions and colours: the fourth lane is spare and does not count.
template <class V>
struct ThreeLaneVectorOperations {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const V& a, const V& b) { return sameThreeLanes(a, b); }
    static V interpolate(const V& a, const V& b, float t) { return lerpFourLanes(a, b, t); }
};
template <>
struct ValueOperations<Dir> : ThreeLaneVectorOperations<Dir> {};
template <>
struct ValueOperations<Pos> : ThreeLaneVectorOperations<Pos> {};
template <>
struct ValueOperations<Rgb> : ThreeLaneVectorOperations<Rgb> {};

// Matrices of three rows: the rows compare by their own type's rule (a Dir row on three lanes,
// a Float4 row on four).
template <class M>
struct ThreeRowMatrixOperations {
    using Row = std::remove_extent_t<decltype(M::rows)>;
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const M& a, const M& b) {
        for (int i = 0; i < 3; ++i)
            if (!ValueOperations<Row>::equal(a.rows[i], b.rows[i])) return false;
        return true;
    }
    static M interpolate(const M& a, const M& b, float t) {
        M m;
        for (int i = 0; i < 3; ++i) m.rows[i] = lerpFourLanes(a.rows[i], b.rows[i], t);
        return m;
    }
};
template <>
struct ValueOperations<Matrix33> : ThreeRowMatrixOperations<Matrix33> {};
template <>
struct ValueOperations<AffineTm> : ThreeRowMatrixOperations<AffineTm> {};

// Six 16-byte blocks of three meaningful lanes each.
template <>
struct ValueOperations<PosRotScaleTm> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const PosRotScaleTm& a, const PosRotScaleTm& b) {
        return sameThreeLanes(a.p, b.p) && sameThreeLanes(a.r, b.r) && sameThreeLanes(a.sc, b.sc) &&
               ValueOperations<Matrix33>::equal(a.sh, b.sh);
    }
    static PosRotScaleTm interpolate(const PosRotScaleTm& a, const PosRotScaleTm& b, float t) {
        return PosRotScaleTm{lerpFourLanes(a.p, b.p, t), lerpFourLanes(a.r, b.r, t),
                             lerpFourLanes(a.sc, b.sc, t),
                             ValueOperations<Matrix33>::interpolate(a.sh, b.sh, t)};
    }
};

template <>
struct ValueOperations<Pixel> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Pixel& a, const Pixel& b) { return a.x == b.x && a.y == b.y; }
};

// Records without operations, compared by the given rule.
template <class V, bool (*Equal)(const V&, const V&)>
struct RecordWithoutOperations {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const V& a, const V& b) { return Equal(a, b); }
};

// Packed positions and normals: tolerant lanes; regions: all four integers exactly.
inline bool packedPositionsEqual(const CompressedPos& a, const CompressedPos& b) {
    return vectorLanesTolerantEqual(a.x, b.x) && vectorLanesTolerantEqual(a.y, b.y) &&
           vectorLanesTolerantEqual(a.z, b.z);
}
inline bool packedNormalsEqual(const CompressedNormal& a, const CompressedNormal& b) {
    return vectorLanesTolerantEqual(a.x, b.x) && vectorLanesTolerantEqual(a.y, b.y);
}
inline bool regionsEqual(const Bucket& a, const Bucket& b) {
    return a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x && a.to.y == b.to.y;
}

template <>
struct ValueOperations<CompressedPos> : RecordWithoutOperations<CompressedPos, packedPositionsEqual> {};
template <>
struct ValueOperations<CompressedNormal> : RecordWithoutOperations<CompressedNormal, packedNormalsEqual> {};
template <>
struct ValueOperations<Bucket> : RecordWithoutOperations<Bucket, regionsEqual> {};

// Three 16-byte blocks: all lanes interpolate, three of each count.
template <>
struct ValueOperations<TriangleGeometry> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = true;
    static bool equal(const TriangleGeometry& a, const TriangleGeometry& b) {
        return sameThreeLanes(a.point, b.point) && sameThreeLanes(a.dir1, b.dir1) &&
               sameThreeLanes(a.dir2, b.dir2);
    }
    static TriangleGeometry interpolate(const TriangleGeometry& a, const TriangleGeometry& b, float t) {
        return TriangleGeometry{lerpFourLanes(a.point, b.point, t), lerpFourLanes(a.dir1, b.dir1, t),
                                lerpFourLanes(a.dir2, b.dir2, t)};
    }
};

// Boxes compare as their corners do.
template <class V>
struct ValueOperations<BoundingBox<V>> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const BoundingBox<V>& a, const BoundingBox<V>& b) {
        return ValueOperations<V>::equal(a.min, b.min) && ValueOperations<V>::equal(a.max, b.max);
    }
};

// The boxes' names take those of the vector rows.
bool registerBoundingBox2ValueType() {
    return registerValueTypeByCanonicalName<BoundingBox<Vector2>, Vector2>();
}
bool registerBoundingBox3ValueType() { return registerValueTypeByCanonicalName<BoundingBox<Pos>, Pos>(); }
bool registerTriangleGeometryValueType() { return registerValueTypeByCanonicalName<TriangleGeometry>(); }

}  // namespace Detail

namespace {

const TypeRegistration<Vector2> s_vec2(String(u"vec2"), Vector2{});
const TypeRegistration<Float4> s_vec4(String(u"vec4"), Float4{});
const TypeRegistration<Dir> s_dir4(String(u"dir4"), Dir{});
const TypeRegistration<Pos> s_pos4(String(u"pos4"), Pos{});
const TypeRegistration<Rgb> s_rgb4(String(u"rgb4"), Rgb{});
const TypeRegistration<Matrix33> s_matrix33(String(u"matrix33"), Matrix33{});
const TypeRegistration<AffineTm> s_affineTm(String(u"affine_tm"), AffineTm{});
const TypeRegistration<PosRotScaleTm> s_prsTm(String(u"prs_tm"), PosRotScaleTm{});
const TypeRegistration<Pixel> s_pixel(String(u"pixel"), Pixel{});
const TypeRegistration<CompressedPos> s_pos3(String(u"pos3"), CompressedPos{});
const TypeRegistration<CompressedNormal> s_packedNormal(String(u"packed_normal"), CompressedNormal{});
const TypeRegistration<Bucket> s_region(String(u"region"), Bucket{});

}  // namespace

}  // namespace Verrin::DataObjects
