#include "src/renderer/numeric_conversions.h"

#include <algorithm>
#include <cmath>

#include "platform/softgpu/texel_format.h"
#include "sdkutils/texbuf/half_float.h"
#include "src/scene/camera_state.h"

namespace nebx {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kMinPitch = 0.0017453294f;  // 0.1 degrees
constexpr float kMaxPitch = 3.139847f;      // 179.9 degrees

float radians(float degrees) { return degrees * kPi / 180.0f; }

struct V3 {
    float x, y, z;
};

V3 row(const float* r) { return {r[0], r[1], r[2]}; }
void store(float* r, const V3& v) {
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
}
float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides by the length unless the length is (next to) zero, then leaves the vector.
V3 normalizeSafe(const V3& v) {
    float length = std::sqrt(dot(v, v));
    float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (largest >= 1e18f * length) return v;
    return {v.x / length, v.y / length, v.z / length};
}

// basis := m * basis, with the camera's axes as the rows of the basis.
void multiplyFromLeft(const float m[3][3], float basis[3][3]) {
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][0] * basis[0][j] + m[i][1] * basis[1][j] + m[i][2] * basis[2][j];
    std::copy(&r[0][0], &r[0][0] + 9, &basis[0][0]);
}

// The rows (cos a, sin a, 0), (-sin a, cos a, 0), (0, 0, 1): puts a roll of a in.
void rollRows(float a, float out[3][3]) {
    const float c = std::cos(a), s = std::sin(a);
    const float m[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    std::copy(&m[0][0], &m[0][0] + 9, &out[0][0]);
}

float rollInForceOrZero(float roll, float threshold) {
    float a = std::fabs(roll);
    return threshold <= a && a <= 360.0f - threshold ? roll : 0.0f;
}

}  // namespace

void linearToSRGB(float* rgb) {
    for (int i = 0; i < 3; ++i) rgb[i] = softgpu::linearToSrgb(rgb[i]);
}

uint16_t floatToHalf(float value) { return TsUtils::floatToHalf(value); }

TsUtils::Quaternion normalizeQuaternion(const TsUtils::Quaternion& q) {
    double sum = double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z;
    float length = static_cast<float>(std::sqrt(sum));
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

bool rollInForce(const CameraNavigation& navigation) {
    float a = std::fabs(navigation.roll);
    return navigation.rollThreshold <= a && a <= 360.0f - navigation.rollThreshold;
}

void cameraRollMatrix(const CameraNavigation& navigation, float out[3][3]) {
    if (!rollInForce(navigation)) {
        const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::copy(&identity[0][0], &identity[0][0] + 9, &out[0][0]);
        return;
    }
    // The transpose of the rows that put the roll in.
    rollRows(-radians(navigation.roll), out);
}

void rotateCamera(CameraState& camera, const CameraNavigation& navigation, float yawChange,
                  float pitchChange) {
    float(*basis)[3] = camera.frame;
    float roll[3][3];
    cameraRollMatrix(navigation, roll);
    multiplyFromLeft(roll, basis);

    const bool zUp = camera.upAxisZ == 1;
    const V3 back = normalizeSafe(row(basis[2]));
    const V3 view = {-back.x, -back.y, -back.z};
    const V3 up = zUp ? V3{0, 0, 1} : V3{0, 1, 0};
    float pitch = std::acos(std::clamp(dot(up, view), -1.0f, 1.0f));
    const float side = zUp ? view.y : view.z;
    float yaw = side == 0.0f && view.x == 0.0f ? 0.0f : std::atan2(side, view.x);

    pitch = std::clamp(pitch + radians(pitchChange), kMinPitch, kMaxPitch);
    yaw += (zUp ? -1.0f : 1.0f) * radians(yawChange);
    const float flat = std::sin(pitch);
    V3 d = zUp ? V3{std::cos(yaw) * flat, std::sin(yaw) * flat, std::cos(pitch)}
               : V3{std::cos(yaw) * flat, std::cos(pitch), std::sin(yaw) * flat};
    d = normalizeSafe(d);

    store(basis[2], {-d.x, -d.y, -d.z});
    const V3 right = normalizeSafe(cross(d, up));
    store(basis[0], right);
    store(basis[1], normalizeSafe(cross(right, d)));

    float putBack[3][3];
    rollRows(radians(rollInForceOrZero(navigation.roll, navigation.rollThreshold)), putBack);
    multiplyFromLeft(putBack, basis);
    camera.changed = 1;
}

void rollCamera(CameraState& camera, CameraNavigation& navigation, float change) {
    const float before = rollInForceOrZero(navigation.roll, navigation.rollThreshold);
    const bool wasInForce = rollInForce(navigation);
    navigation.roll = std::fmod(navigation.roll + change, 360.0f);
    const float after = rollInForceOrZero(navigation.roll, navigation.rollThreshold);
    if (!wasInForce && !rollInForce(navigation)) return;
    float m[3][3];
    rollRows(radians(after - before), m);
    multiplyFromLeft(m, camera.frame);
    camera.changed = 1;
}

void orbitCamera(CameraState& camera, const CameraNavigation& navigation, float yawChange,
                 float pitchChange) {
    const V3 p = {navigation.orbitPoint[0] - camera.eye[0], navigation.orbitPoint[1] - camera.eye[1],
                  navigation.orbitPoint[2] - camera.eye[2]};
    float before[3][3];
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &before[0][0]);
    rotateCamera(camera, navigation, yawChange, pitchChange);
    for (int i = 0; i < 3; ++i) {
        const V3 now = row(camera.frame[i]);
        const float move = dot(now, p) - dot(row(before[i]), p);
        camera.frame[3][0] += now.x * move;
        camera.frame[3][1] += now.y * move;
        camera.frame[3][2] += now.z * move;
    }
}

CameraTransform levelledCameraTransform(const CameraState& camera, const CameraNavigation& navigation) {
    float u[3][3];
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &u[0][0]);
    float roll[3][3];
    cameraRollMatrix(navigation, roll);
    multiplyFromLeft(roll, u);

    const V3 f = row(camera.forward);
    const float length = std::sqrt(dot(f, f));
    // A camera never aimed has no forward direction: it is taken as level.
    const float elevation =
        length > 0.0f ? std::asin(std::clamp((camera.upAxisZ == 1 ? f.z : f.y) / length, -1.0f, 1.0f)) : 0.0f;
    const float c = std::cos(elevation), s = std::sin(elevation);
    CameraTransform t;
    for (int j = 0; j < 3; ++j) {
        t.basis[0][j] = u[0][j];
        t.basis[1][j] = c * u[1][j] - s * u[2][j];
        t.basis[2][j] = s * u[1][j] + c * u[2][j];
        t.translation[j] = camera.frame[3][j];
    }
    return t;
}

}  // namespace nebx
