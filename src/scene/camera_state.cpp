#include "src/scene/camera_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Data/hlsl_shared_base.h"
#include "platform/math/vector_math.h"

namespace nebx {

namespace {
constexpr float kPiF = 3.1415927f;

void normaliseF(float v[3]) {
    float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0)
        for (int i = 0; i < 3; ++i) v[i] /= n;
}
void crossF(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The film's half-tangent scale the rays are traced with: the film width over the zoomed
// distance behind the lens. A zoom of 0 is none, as the lens model takes it; a focus at the
// lens (0) or inside the focal length leaves no positive image distance, which sent every
// ray sideways (the sky alone) or turned the picture over, so the lens frames as focused far.
float tracedFilmSlope(const CameraState& c) {
    const float zoom = c.zoom != 0.0f ? c.zoom : 1.0f;
    const float distance =
        c.imageDistance > 0.0f && std::isfinite(c.imageDistance) ? c.imageDistance : c.focalLength;
    return c.filmWidth / (zoom * distance);
}
}  // namespace

CameraState::CameraState() {
    // Rotated by -90 degrees about X: looks along +Y with +Z up.
    float c = std::cos(-kPiF / 2), s = std::sin(-kPiF / 2);
    const float f[4][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}, {0, 0, 0}};
    std::copy(&f[0][0], &f[0][0] + 12, &frame[0][0]);
}

PhysicalCameraSetup CameraState::physicalSetup() const {
    PhysicalCameraSetup s;
    s.filmWidth = filmWidth;
    s.focalLength = focalLength;
    s.zoom = zoom;
    s.focusDistance = focusDistance;
    s.lensShift = lensShift;
    s.horizontalShift = horizontalShift;
    s.horizontalOffset = horizontalOffset;
    s.verticalOffset = verticalOffset;
    return s;
}

float CameraState::updateFieldOfView() {
    PhysicalCameraSetup setup = physicalSetup();
    if (explicitFov) {
        // Where no focal length inside the focus distance gives the angle, the lens keeps its own:
        // one beyond the focus would turn the picture upside down.
        if (const std::optional<float> f = definedFocalLengthForFov(fov * kPiF / 180.0f, setup))
            focalLength = *f;
        return focalLength;
    }
    const float angle = physicalCameraAngle(setup);
    changed = 1;
    // A lens focused inside its focal length has no field of view: the old one stays.
    if (lensDefined(setup) && std::isfinite(angle)) fov = std::min(kWidestFov, angle) * 180.0f / kPiF;
    return angle;
}

void CameraState::updateLensDistances() {
    imageDistance = thinLensImageDistance(focusDistance, focalLength, imageDistance);
    // A physical lens (not the simple depth of field's) without its own aperture size; an
    // f-number of 0 has no aperture, so the lens keeps the one it had.
    const float derived = focalLength / fNumber;
    if (reservedFlag == 0 && !apertureOverride && fNumber != 0 && std::isfinite(derived)) aperture = derived;
}

void CameraState::lookAt(const float target[3]) {
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    normaliseF(f);
    const float worldUp[3] = {0, upAxisZ == 1 ? 0.0f : 1.0f, upAxisZ == 1 ? 1.0f : 0.0f};
    float r[3], u[3];
    crossF(f, worldUp, r);
    normaliseF(r);
    crossF(r, f, u);
    normaliseF(u);
    for (int i = 0; i < 3; ++i) {
        right[i] = r[i];
        up[i] = u[i];
        forward[i] = f[i];
        frame[0][i] = r[i];
        frame[1][i] = u[i];
        frame[2][i] = -f[i];
    }
    changed = 1;
}

void CameraState::frameBounds(const float bounds[6], float fovDegrees) {
    // Above the front: (0, 5, 5) in a Y-up scene, the same place turned up into Z.
    const float direction[3] = {0, upAxisZ == 1 ? -5.0f : 5.0f, 5.0f};
    const float directionLength = std::sqrt(50.0f);
    bool empty = false;
    for (int k = 0; k < 3; ++k)
        empty = empty || !(bounds[k] <= bounds[k + 3]) || !std::isfinite(bounds[k]) ||
                !std::isfinite(bounds[k + 3]);
    float target[3] = {0, 0, 0}, distance = directionLength;
    if (!empty) {
        float radius = 0;
        for (int k = 0; k < 3; ++k) {
            target[k] = 0.5f * (bounds[k] + bounds[k + 3]);
            const float half = 0.5f * (bounds[k + 3] - bounds[k]);
            radius += half * half;
        }
        radius = std::sqrt(radius);
        // The vertical half angle of a 16:9 image, the narrower of the two; a little room around.
        const float fov = std::fmin(std::fmax(fovDegrees, 1.0f), 170.0f) * 3.1415927f / 180.0f;
        const float half = std::atan(std::tan(0.5f * fov) * 9.0f / 16.0f);
        distance = 1.1f * radius / std::sin(half);
        if (!(distance > 0)) distance = directionLength;
    }
    for (int k = 0; k < 3; ++k) frame[3][k] = eye[k] = target[k] + direction[k] / directionLength * distance;
    lookAt(target);
}

// ---- GPU constants -------------------------------------------------------------------

namespace {
void setRow(float out[4], const float v[3]) { out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = 1.0f; }
}  // namespace

void CameraState::fillCameraData(HLSLCameraData& out) {
    if (changed) {
        changed = 0;
        std::copy(frame[3], frame[3] + 3, eye);
        inverseWidth = 1.0f / float(renderWidth);
        negatedInverseWidth = -inverseWidth;
        for (int i = 0; i < 3; ++i) {
            right[i] = frame[0][i];
            up[i] = frame[1][i];
            forward[i] = frame[2][i];
        }
        normaliseF(right);
        normaliseF(up);
        normaliseF(forward);
        for (float& f : forward) f = -f;
    }
    setRow(out.c2w_x, right);
    setRow(out.c2w_y, up);
    setRow(out.c2w_z, forward);
    setRow(out.c2w_offs, eye);

    // The inverse of the matrix with columns right, up, forward, in double precision:
    // row i of the adjugate over the determinant.
    const double r[3] = {right[0], right[1], right[2]};
    const double u[3] = {up[0], up[1], up[2]};
    const double f[3] = {forward[0], forward[1], forward[2]};
    const double uf[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    const double fr[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const double ru[3] = {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2], r[0] * u[1] - r[1] * u[0]};
    const double det = f[0] * ru[0] + f[1] * ru[1] + f[2] * ru[2];
    const double inv = det != 0 ? 1.0 / det : 0.0;
    const double* rows[3] = {uf, fr, ru};
    float* columns[3] = {out.w2c_x, out.w2c_y, out.w2c_z};
    double offset[3];
    for (int i = 0; i < 3; ++i) {
        offset[i] = 0;
        for (int k = 0; k < 3; ++k) {
            const double m = rows[i][k] * inv;
            columns[k][i] = float(m);
            offset[i] -= m * eye[k];
        }
    }
    for (int k = 0; k < 3; ++k) columns[k][3] = 1.0f;
    out.w2c_offs[0] = float(offset[0]), out.w2c_offs[1] = float(offset[1]),
    out.w2c_offs[2] = float(offset[2]);
    out.w2c_offs[3] = 1.0f;

    out.precalc = tracedFilmSlope(*this);
    out.hfov = fov * kPiF / 180.0f;
    out.pxWidth = renderWidth;
    out.pxHeight = renderHeight;
    out.upAxis = upAxisZ != 0 ? 1 : 0;
    out.upscaleFactor = renderScale;
    // A near plane behind the camera (or NaN) clips nothing: the ray tracer refuses a ray that
    // starts behind its origin.
    out.clipNear = clipping && clipNear > 0.0f ? clipNear : 0.0f;
    out.clipFar = clipping ? clipFar : 1e27f;

    HLSLPhysicalCameraData& p = out.physProp;
    p.cameraTypeAndFlags = lensFlags;
    p.filmWidth = filmWidth;
    p.apertureDist = imageDistance;
    p.focalLength = focalLength;
    p.zoomFactor = zoom;
    p.vertTilt_or_eyeDistance = lensShift;
    p.horTilt = horizontalShift;
    p.horShift_or_panoCamFovX = horizontalOffset;
    p.vertShift_or_panoCamFovY = verticalOffset;
    p.apertureSize = aperture;
    p.focusDist = focusDistance;
    p.centerBias = centerBias;
    p.biasPower = centerBias > 0 ? 1.0f / (centerBias + 1.0f) : 1.0f - centerBias;
    p.numSides = bladeCount;
    p.sidesRotationDeg = bladeRotation;
    p.sidesRotationRad = bladeRotation * kPiF / 180.0f;
    p.aniso = anisotropy;
    p.orthoWidth = orthographicWidth;
    const int32_t type = lensFlags & kCameraTypeMask;
    if (type == kCameraSpherical || type == kCameraStereoSpherical) {
        p.horShift_or_panoCamFovX = panoramaFovX;
        p.vertShift_or_panoCamFovY = panoramaFovY;
    }
    if (type == kCameraStereoCube6x1 || type == kCameraStereoSpherical) {
        p.vertTilt_or_eyeDistance = eyeDistance * 0.5f;
        p.cameraTypeAndFlags |= stereoLayout & (kCameraStereoTopBottom | kCameraStereoFocusRotation);
    }

    if (type == kCameraOrthographic) {
        out.pixelSpreadAngle = 0;
        out.initialPixelWidth = orthographicWidth / float(renderWidth);
    } else {
        out.initialPixelWidth = 0;
        out.pixelSpreadAngle = std::atan(2.0f * std::tan(out.hfov * 0.5f) / float(renderWidth));
    }
    // The per-pixel form carries the field-of-view step in the shift members.
    if (reserved0 == 1) {
        p.cameraTypeAndFlags |= kCameraPerPixelOffsets;
        p.horShift_or_panoCamFovX = 2.0f * std::tan(out.hfov * 0.5f) / float(renderWidth);
        p.vertShift_or_panoCamFovY = -p.horShift_or_panoCamFovX;
    }
}

// ---- Projection ----------------------------------------------------------------------

namespace {

// Camera coordinates of d (a world offset from the eye) by the inverse of the matrix with
// columns right, up, forward: its coefficients in double precision rounded to float, the
// products summed in float, as the GPU constants hold them.
void cameraCoordinates(const float right[3], const float up[3], const float forward[3], const float d[3],
                       float out[3]) {
    const double r[3] = {right[0], right[1], right[2]};
    const double u[3] = {up[0], up[1], up[2]};
    const double f[3] = {forward[0], forward[1], forward[2]};
    const double rows[3][3] = {
        {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]},
        {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]},
        {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2], r[0] * u[1] - r[1] * u[0]}};
    const double det = f[0] * rows[2][0] + f[1] * rows[2][1] + f[2] * rows[2][2];
    const double inv = det != 0 ? 1.0 / det : 0.0;
    for (int i = 0; i < 3; ++i) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum += float(rows[i][k] * inv) * d[k];
        out[i] = sum;
    }
}

void toPixel(float u, float v, int32_t width, int32_t height, float pixel[2], uint8_t& onScreen) {
    const float w = float(width), h = float(height);
    pixel[0] = (u + 0.5f) * w;
    pixel[1] = 0.5f * h - w * v;
    onScreen = pixel[0] >= 0 && pixel[0] <= w - 1 && pixel[1] >= 0 && pixel[1] <= h - 1 ? 1 : 0;
}

}  // namespace

bool CameraState::projectOrthographic(const float point[3], float pixel[2], uint8_t& onScreen) const {
    pixel[0] = pixel[1] = 0;
    onScreen = 0;
    const float d[3] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    float c[3];
    cameraCoordinates(right, up, forward, d, c);
    const float u = c[0] / orthographicWidth, v = c[1] / orthographicWidth;
    const float halfAspect = 0.5f * float(renderHeight) / float(renderWidth);
    const bool inside = u >= -0.5f && u <= 0.5f && v >= -halfAspect && v <= halfAspect && c[2] >= 1e-6f;
    toPixel(u, v, renderWidth, renderHeight, pixel, onScreen);
    return inside;
}

bool CameraState::projectPerspective(const float point[3], float pixel[2], uint8_t& onScreen) const {
    pixel[0] = pixel[1] = 0;
    onScreen = 0;
    const float d[3] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At the eye there is no direction: not in front.
    if (!(length > 0)) return false;
    if ((d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2]) / length <= 0.001f) return false;
    float c[3];
    cameraCoordinates(right, up, forward, d, c);
    float x = c[0], y = c[1], depth = c[2];
    if (depth < 1e-6f) return false;
    float t = lensShift;
    if (lensFlags & kCameraVerticalTiltCorrection) {
        const bool zUp = upAxisZ != 0;
        const float q = zUp ? up[0] * up[0] + up[1] * up[1] : up[0] * up[0] + up[2] * up[2];
        const float f = zUp ? forward[2] : forward[1];
        // Looking straight up or down: no tilt corrects that, and the point has no pixel.
        if (!(q < 1.0f)) return false;
        t = (f > 0 ? 1.0f : -1.0f) * std::sqrt(q) / std::sqrt(1.0f - q);
    }
    if (std::fabs(t) > 0.0009f) {
        depth -= y * t;
        y *= std::sqrt(t * t + 1);
    }
    const float s = horizontalShift;
    if (std::fabs(s) > 0.0009f) {
        depth -= x * s;
        x *= std::sqrt(s * s + 1);
    }
    const float k = tracedFilmSlope(*this) * depth;
    // A tilt can turn a point in front of the lens to the far side of the tilted film.
    if (!(k > 0) || !std::isfinite(k)) return false;
    toPixel(x / k + horizontalOffset, y / k + verticalOffset, renderWidth, renderHeight, pixel, onScreen);
    return true;
}

void writeCameraBlock(CameraState& camera, uint8_t block[256]) {
    HLSLCameraData data;
    std::memcpy(&data, block, sizeof data);
    camera.fillCameraData(data);
    std::memcpy(block, &data, sizeof data);
}

// ---- Turning -------------------------------------------------------------------------

namespace {

constexpr float kMinPitch = 0.0017453294f;  // 0.1 degrees
constexpr float kMaxPitch = 3.139847f;      // 179.9 degrees

float radians(float degrees) { return degrees * kPiF / 180.0f; }

using kxmath::float3;
using kxmath::normalizeSafe;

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

bool inForce(float roll, float threshold) {
    float a = std::fabs(roll);
    return threshold <= a && a <= 360.0f - threshold;
}

}  // namespace

bool CameraState::rollInForce() const { return inForce(rollAngle, rollThreshold); }

void CameraState::rollMatrix(float out[3][3]) const {
    if (!rollInForce()) {
        const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::copy(&identity[0][0], &identity[0][0] + 9, &out[0][0]);
        return;
    }
    // The transpose of the rows that put the roll in.
    rollRows(-radians(rollAngle), out);
}

void CameraState::rotate(float yawChange, float pitchChange) {
    float(*basis)[3] = frame;
    float unroll[3][3];
    rollMatrix(unroll);
    multiplyFromLeft(unroll, basis);

    const bool zUp = upAxisZ == 1;
    const float3 back = normalizeSafe(float3(basis[2]));
    const float3 view = -back;
    const float3 worldUp = zUp ? float3{0, 0, 1} : float3{0, 1, 0};
    float pitch = std::acos(std::clamp(dot(worldUp, view), -1.0f, 1.0f));
    const float side = zUp ? view.y : view.z;
    float yaw = side == 0.0f && view.x == 0.0f ? 0.0f : std::atan2(side, view.x);

    pitch = std::clamp(pitch + radians(pitchChange), kMinPitch, kMaxPitch);
    yaw += (zUp ? -1.0f : 1.0f) * radians(yawChange);
    const float flat = std::sin(pitch);
    float3 d = zUp ? float3{std::cos(yaw) * flat, std::sin(yaw) * flat, std::cos(pitch)}
                   : float3{std::cos(yaw) * flat, std::cos(pitch), std::sin(yaw) * flat};
    d = normalizeSafe(d);

    (-d).store(basis[2]);
    const float3 r = normalizeSafe(cross(d, worldUp));
    r.store(basis[0]);
    normalizeSafe(cross(r, d)).store(basis[1]);

    float putBack[3][3];
    rollRows(radians(rollInForce() ? rollAngle : 0.0f), putBack);
    multiplyFromLeft(putBack, basis);
    changed = 1;
}

void CameraState::roll(float change) {
    const bool wasInForce = rollInForce();
    const float before = wasInForce ? rollAngle : 0.0f;
    rollAngle = std::fmod(rollAngle + change, 360.0f);
    const bool isInForce = rollInForce();
    if (!wasInForce && !isInForce) return;
    float m[3][3];
    rollRows(radians((isInForce ? rollAngle : 0.0f) - before), m);
    multiplyFromLeft(m, frame);
    changed = 1;
}

void CameraState::orbit(float yawChange, float pitchChange) {
    const float3 p = {orbitPoint[0] - eye[0], orbitPoint[1] - eye[1], orbitPoint[2] - eye[2]};
    float before[3][3];
    std::copy(&frame[0][0], &frame[0][0] + 9, &before[0][0]);
    rotate(yawChange, pitchChange);
    for (int i = 0; i < 3; ++i) {
        const float3 now(frame[i]);
        const float move = dot(now, p) - dot(float3(before[i]), p);
        frame[3][0] += now.x * move;
        frame[3][1] += now.y * move;
        frame[3][2] += now.z * move;
    }
}

CameraTransform CameraState::levelledTransform() const {
    float u[3][3];
    std::copy(&frame[0][0], &frame[0][0] + 9, &u[0][0]);
    float unroll[3][3];
    rollMatrix(unroll);
    multiplyFromLeft(unroll, u);

    const float3 f(forward);
    const float length = std::sqrt(dot(f, f));
    // A camera never aimed has no forward direction: it is taken as level.
    const float elevation =
        length > 0.0f ? std::asin(std::clamp((upAxisZ == 1 ? f.z : f.y) / length, -1.0f, 1.0f)) : 0.0f;
    const float c = std::cos(elevation), s = std::sin(elevation);
    CameraTransform t;
    for (int j = 0; j < 3; ++j) {
        t.basis[0][j] = u[0][j];
        t.basis[1][j] = c * u[1][j] - s * u[2][j];
        t.basis[2][j] = s * u[1][j] + c * u[2][j];
        t.translation[j] = frame[3][j];
    }
    return t;
}

// ---- CameraRef ----------------------------------------------------------------------

CameraRef::CameraRef(CameraState* camera) : m_camera(camera), m_count(camera ? new int32_t(1) : nullptr) {}

CameraRef::CameraRef(const CameraRef& other) : m_camera(other.m_camera), m_count(other.m_count) {
    if (m_count) ++*m_count;
}

CameraRef::CameraRef(CameraRef&& other) noexcept
    : m_camera(std::exchange(other.m_camera, nullptr)), m_count(std::exchange(other.m_count, nullptr)) {}

CameraRef& CameraRef::operator=(const CameraRef& other) {
    if (this != &other) {
        CameraRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CameraRef& CameraRef::operator=(CameraRef&& other) noexcept {
    if (this != &other) {
        reset();
        m_camera = std::exchange(other.m_camera, nullptr);
        m_count = std::exchange(other.m_count, nullptr);
    }
    return *this;
}

void CameraRef::reset() {
    if (m_count && --*m_count == 0) {
        delete m_camera;
        delete m_count;
    }
    m_camera = nullptr;
    m_count = nullptr;
}

}  // namespace nebx
