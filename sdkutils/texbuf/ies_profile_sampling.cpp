// Sampling an IESProfile: directions to photometric angles, the angle search, bilinear and
// smooth interpolation of the candela grid, and the power of the whole web.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/ies_profile.h"

namespace TsUtils {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kInvPi = 0.31830987f;
constexpr int kPowerGrid = 1000;

// x into [0, 360).
float reduce360(float x) { return x - std::floor(x / 360.0f) * 360.0f; }

bool near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

// The rows of the integration grid; each row's sum is kept apart and the rows are added in
// order, so the result does not depend on which thread took which row.
class MultiThreadForBake final : public MultiThreadedFor {
public:
    MultiThreadForBake(const IESProfile& profile, double* rows) : m_profile(profile), m_rows(rows) {}
    void processIndex(int index, int*, int, int) override { m_profile.sumIntensityRow(index, m_rows[index]); }

private:
    const IESProfile& m_profile;
    double* m_rows;
};

}  // namespace

int findAngleIndex(const float* angles, int n, float x) {
    int low = 0, high = n - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (angles[middle] == x) return middle;
        if (angles[middle] < x)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return high < 0 ? 0 : high;
}

int findAngleIndexCoarse(const float* index, const float* angles, int n, float x) {
    if (x > index[0]) return n - 1;
    // The sixteenth of the array that holds x: the smallest k with x >= index[k], found by
    // testing the groups 1-5, 6-10 and 11-15 at their last entries first.
    int k = 16;
    for (int group = 1; group <= 11; group += 5) {
        if (!(x >= index[group + 4])) continue;
        k = group;
        while (!(x >= index[k])) ++k;
        break;
    }
    const int start = int(int64_t(16 - k) * n / 16);
    const int end = int(int64_t(17 - k) * n / 16) - 1;
    return start + findAngleIndex(angles + start, end - start + 1, x);
}

float smoothSegment(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float x) {
    const float x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    if (x2 - x1 < 1e-5f) return y1;
    // A quadratic Bezier curve from p1 to p2 whose control point leans on both neighbours.
    const float lambda = (x2 - x1) / ((p3[0] - x1) + (x2 - p0[0]));
    const float c1x = x1 + lambda * (x2 - p0[0]), c1y = y1 + lambda * (y2 - p0[1]);
    const float c2x = x2 - lambda * (p3[0] - x1), c2y = y2 - lambda * (p3[1] - y1);
    const float qx = (c1x + c2x) * 0.5f, qy = (c1y + c2y) * 0.5f;
    const float m = x1 + x2 - 2 * qx, g = qx - x1;
    float s;
    if (std::fabs(m) <= 1e-5f) {
        if (std::fabs(g) <= 1e-5f) return y1;
        s = (x - x1) / (2 * g);
    } else {
        const float discriminant = g * g + m * (x - x1);
        if (discriminant < 0) return y1;
        s = (std::sqrt(discriminant) - g) / m;
    }
    return (1 - s) * (1 - s) * y1 + 2 * s * (1 - s) * qy + s * s * y2;
}

void IESProfile::nextHorizontalAngle(int h, float& angle, int& index) const {
    const int n = horizontalCount;
    if (n == 1) {
        angle = horizontalAngles[h];
        index = h;
    } else if (h < n - 1) {
        angle = horizontalAngles[h + 1];
        index = h + 1;
    } else if (near(lastHorizontalAngle, 360) || near(lastHorizontalAngle, 180) ||
               near(lastHorizontalAngle, 90) || near(lastHorizontalAngle, 270)) {
        // Symmetric data: past the last angle the web repeats mirrored.
        angle = 2 * horizontalAngles[n - 1] - horizontalAngles[n - 2];
        index = n - 2;
    } else {
        angle = 360;
        index = 0;
    }
}

float IESProfile::interpolateBilinear(float horizontal, float vertical, int h, int v) const {
    float t = 0;
    int h2 = h;
    if (horizontalCount != 1) {
        float next;
        nextHorizontalAngle(h, next, h2);
        const float w = next - horizontalAngles[h];
        t = w > 1e-6f ? (horizontal - horizontalAngles[h]) / w : 0;
    }
    float u = 0;
    int v2 = v;
    if (verticalCount != 1) {
        v2 = std::min(v + 1, verticalCount - 1);
        const float w = verticalAngles[v2] - verticalAngles[v];
        u = w > 1e-6f ? (vertical - verticalAngles[v]) / w : 0;
    }
    return (1 - t) * (1 - u) * candela(h, v) + t * (1 - u) * candela(h2, v) + (1 - t) * u * candela(h, v2) +
           t * u * candela(h2, v2);
}

float IESProfile::smoothHorizontal(float horizontal, int h, int w) const {
    const float* a = horizontalAngles;
    float p0[2], p1[2] = {a[h], candela(h, w)}, p2[2], p3[2];
    if (h > 0) {
        p0[0] = a[h - 1];
        p0[1] = candela(h - 1, w);
    } else {
        p0[0] = -a[1];
        p0[1] = candela(1, w);
    }
    int h2, h3;
    nextHorizontalAngle(h, p2[0], h2);
    p2[1] = candela(h2, w);
    nextHorizontalAngle(h2, p3[0], h3);
    p3[1] = candela(h3, w);
    // Angles relative to the first point, around the circle.
    const float origin = p0[0];
    p0[0] = 0;
    p1[0] = reduce360(p1[0] - origin);
    p2[0] = reduce360(p2[0] - origin);
    p3[0] = reduce360(p3[0] - origin);
    return smoothSegment(p0, p1, p2, p3, reduce360(horizontal - origin));
}

namespace {

// Smooths four values taken at the vertical indices around v.
float smoothVertical(const float* angles, const int at[4], const float values[4], float vertical) {
    const float origin = angles[at[0]];
    float p[4][2];
    for (int i = 0; i < 4; ++i) {
        p[i][0] = reduce360(angles[at[i]] - origin);
        p[i][1] = values[i];
    }
    return smoothSegment(p[0], p[1], p[2], p[3], reduce360(vertical - origin));
}

}  // namespace

float IESProfile::interpolateSmooth(float horizontal, float vertical, int h, int v) const {
    const int nH = horizontalCount, nV = verticalCount;
    if (nH < 4 && nV < 4) return interpolateBilinear(horizontal, vertical, h, v);
    const int vc = std::min(v + 1, nV - 1);
    const int at[4] = {std::max(v - 1, 0), v, vc, std::min(vc + 1, nV - 1)};
    float values[4];
    if (nH < 4) {
        float t = 0;
        int h2 = h;
        if (nH != 1) {
            float next;
            nextHorizontalAngle(h, next, h2);
            const float w = reduce360(next - horizontalAngles[h]);
            t = w > 1e-6f ? (horizontal - horizontalAngles[h]) / w : 0;
        }
        for (int i = 0; i < 4; ++i) values[i] = (1 - t) * candela(h, at[i]) + t * candela(h2, at[i]);
        return smoothVertical(verticalAngles, at, values, vertical);
    }
    if (nV < 4) {
        float u = 0;
        int v2 = v;
        if (nV != 1) {
            v2 = vc;
            const float w = verticalAngles[v2] - verticalAngles[v];
            u = w > 1e-6f ? (vertical - verticalAngles[v]) / w : 0;
        }
        return (1 - u) * smoothHorizontal(horizontal, h, v) + u * smoothHorizontal(horizontal, h, v2);
    }
    for (int i = 0; i < 4; ++i) values[i] = smoothHorizontal(horizontal, h, at[i]);
    return smoothVertical(verticalAngles, at, values, vertical);
}

float IESProfile::interpolate(float horizontal, float vertical, int h, int v, int mode) const {
    return mode == kIESSmooth ? interpolateSmooth(horizontal, vertical, h, v)
                              : interpolateBilinear(horizontal, vertical, h, v);
}

float IESProfile::getIntensity(const float direction[3], int mode) const {
    if (!candelaValues || horizontalCount < 1 || verticalCount < 1) return 1;
    float x = direction[0], y = direction[1];
    const float z = direction[2];
    if (horizontalShift) {
        const float t = x;
        x = y;
        y = -t;
    }
    float d = y, e = x, phi, theta;
    const bool lateral = (flags & kIESLateral) != 0;
    switch (photometricType()) {
        case 1:
            if (flags & kIESAxial) {
                phi = 0;
            } else {
                if (lateral) d = std::fabs(d);
                if (flags & kIESQuadrant) e = std::fabs(e);
                // atan2(d, e) by a polynomial in the ratio of the components.
                const float s = std::fabs(d) + 1e-10f;
                float r, base;
                if (e >= 0) {
                    r = (e - s) / (e + s);
                    base = kPi / 4;
                } else {
                    r = (e + s) / (s - e);
                    base = 3 * kPi / 4;
                }
                // The polynomial misses by about 2e-6 at the ends: an angle of the +X axis
                // must not come out just below 0 and wrap to 360 degrees.
                phi = std::clamp(base + (0.1963f * r * r - 0.9817f) * r, 0.0f, kPi);
                if (d < 0) phi = -phi;
            }
            phi += horizontalShiftAngle;
            if (phi < 0) phi += 2 * kPi;
            theta = std::acos(std::clamp(-z, -1.0f, 1.0f));
            break;
        case 2:
            phi = std::atan2(lateral ? std::fabs(d) : d, -z);
            theta = std::asin(std::clamp(e, -1.0f, 1.0f));
            break;
        case 3:
            phi = std::atan2(lateral ? std::fabs(e) : e, -z);
            theta = std::asin(std::clamp(d, -1.0f, 1.0f));
            break;
        default:
            return 1;
    }
    if (photometricType() != 1 && (phi < -kPi / 2 || phi > kPi / 2)) return 0;
    const float horizontal = phi * kRadiansToDegrees;
    float vertical = theta * kRadiansToDegrees;
    // Below the first vertical angle the file gives nothing to extrapolate from (an uplight's
    // web starts at 90 degrees): the first row holds, as the last one does above it.
    if (vertical < verticalAngles[0]) vertical = verticalAngles[0];
    const int h = horizontalIndexLength == kIESCoarseIndexLength
                      ? findAngleIndexCoarse(horizontalAngles - kIESCoarseIndexLength, horizontalAngles,
                                             horizontalCount, horizontal)
                      : findAngleIndex(horizontalAngles, horizontalCount, horizontal);
    const int v = verticalIndexLength == kIESCoarseIndexLength
                      ? findAngleIndexCoarse(verticalAngles - kIESCoarseIndexLength, verticalAngles,
                                             verticalCount, vertical)
                      : findAngleIndex(verticalAngles, verticalCount, vertical);
    const float m = interpolate(horizontal, vertical, h, v, mode);
    return m > 0 ? m * kInvPi : 0.0f;
}

void IESProfile::sumIntensityRow(int row, double& accumulator) const {
    const float z = float(row) / kPowerGrid * 2 - 1;
    const float r = std::sqrt(1 - z * z);
    double sum = 0;
    for (int j = 0; j < kPowerGrid; ++j) {
        const float phi = float(j) / kPowerGrid * 2 * kPi;
        const float direction[3] = {std::cos(phi) * r, std::sin(phi) * r, z};
        sum += getIntensity(direction, kIESBilinear);
    }
    accumulator += sum;
}

float IESProfile::getIntegratedLightPower() {
    if (integratedPower > -1) return integratedPower;
    std::vector<double> rows(kPowerGrid, 0.0);
    if (threadManager) {
        MultiThreadForBake job(*this, rows.data());
        MultiThreadedFor::run(&job, threadManager, kPowerGrid, std::max(getNumThreads(), 1), nullptr, 0);
    } else {
        for (int i = 0; i < kPowerGrid; ++i) sumIntensityRow(i, rows[i]);
    }
    double sum = 0;
    for (double row : rows) sum += row;
    // 4 pi times the mean intensity; the factor pi undoes the 1/pi of getIntensity.
    integratedPower = float(sum / (double(kPowerGrid) * kPowerGrid) * 4 * M_PI * M_PI);
    return integratedPower;
}

}  // namespace TsUtils
