#include "src/scene_types/transform.h"

namespace nebx {

bool Transform::isIdentity() const {
    const Transform id;
    for (int c = 0; c < 3; ++c)
        if (!(m.col[c].x == id.m.col[c].x && m.col[c].y == id.m.col[c].y && m.col[c].z == id.m.col[c].z))
            return false;
    return offs.x == 0 && offs.y == 0 && offs.z == 0;
}

bool Transform::invert() {
    if (!invertMatrix(m)) {
        offs = {};
        return false;
    }
    TsUtils::Vector o = offs;
    offs.x = -(m.col[0].x * o.x + m.col[1].x * o.y + m.col[2].x * o.z);
    offs.y = -(m.col[0].y * o.x + m.col[1].y * o.y + m.col[2].y * o.z);
    offs.z = -(m.col[0].z * o.x + m.col[1].z * o.y + m.col[2].z * o.z);
    return true;
}

void Transform::toRowMajor3x4(float out[12]) const {
    const float offset[3] = {offs.x, offs.y, offs.z};
    for (int r = 0; r < 3; ++r) {
        const float* c0 = &m.col[0].x;
        const float* c1 = &m.col[1].x;
        const float* c2 = &m.col[2].x;
        out[4 * r] = c0[r];
        out[4 * r + 1] = c1[r];
        out[4 * r + 2] = c2[r];
        out[4 * r + 3] = offset[r];
    }
}

bool invertMatrix(TsUtils::Matrix& matrix) {
    const double a[3][3] = {{matrix.col[0].x, matrix.col[0].y, matrix.col[0].z},
                            {matrix.col[1].x, matrix.col[1].y, matrix.col[1].z},
                            {matrix.col[2].x, matrix.col[2].y, matrix.col[2].z}};
    // a[c] is column c. det = c2 . (c0 x c1).
    double cross01[3] = {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
                         a[0][0] * a[1][1] - a[0][1] * a[1][0]};
    double det = a[2][0] * cross01[0] + a[2][1] * cross01[1] + a[2][2] * cross01[2];
    if (det == 0.0) {
        matrix = TsUtils::Matrix{};
        return false;
    }
    // Rows of the inverse are the cross products of column pairs over the determinant.
    double cross12[3] = {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
                         a[1][0] * a[2][1] - a[1][1] * a[2][0]};
    double cross20[3] = {a[2][1] * a[0][2] - a[2][2] * a[0][1], a[2][2] * a[0][0] - a[2][0] * a[0][2],
                         a[2][0] * a[0][1] - a[2][1] * a[0][0]};
    const double* rows[3] = {cross12, cross20, cross01};
    // Column c of the inverse holds element c of each row.
    for (int c = 0; c < 3; ++c) {
        matrix.col[c].x = static_cast<float>(rows[0][c] / det);
        matrix.col[c].y = static_cast<float>(rows[1][c] / det);
        matrix.col[c].z = static_cast<float>(rows[2][c] / det);
    }
    return true;
}

}  // namespace nebx
