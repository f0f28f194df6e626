// The scene's transform of geometries and instances: a 3x3 matrix as three column
// vectors followed by an offset, 12 floats. Its GPU form is the transposed, row-major
// 3x4 matrix.
#pragma once

#include "platform/zelk/value_types.h"

namespace nebx {

struct Transform {
    TsUtils::Matrix m = TsUtils::Matrix::identity();
    TsUtils::Vector offs;

    static Transform identity() { return Transform{}; }
    // Exact comparison of all twelve floats with the identity.
    bool isIdentity() const;
    // Inverts in place; false for a singular matrix, whose inverse and offset become zero.
    bool invert();
    // Row r of the GPU form is (column 0[r], column 1[r], column 2[r], offset[r]).
    void toRowMajor3x4(float out[12]) const;
    friend bool operator==(const Transform&, const Transform&) = default;
};
static_assert(sizeof(Transform) == 48, "twelve floats");

// Inverts a 3x3 matrix in place in double precision; a determinant of exactly 0 sets all
// nine elements to 0 and returns false.
bool invertMatrix(TsUtils::Matrix& m);

}  // namespace nebx
