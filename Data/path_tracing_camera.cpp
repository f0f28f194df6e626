#include "Data/path_tracing_camera.h"

#include <cmath>
#include <cstring>

namespace nebx::kernels {

namespace {

constexpr float kTiltThreshold = 0.0009f;

// The vertical tilt: from the frame when the correction flag is set, else the record's.
float verticalTilt(const HLSLCameraData& c) {
    if (!(c.physProp.cameraTypeAndFlags & kCameraVerticalTiltCorrection))
        return c.physProp.vertTilt_or_eyeDistance;
    const float* up = c.c2w_y;
    const float* fw = c.c2w_z;
    const float q = c.upAxis ? up[0] * up[0] + up[1] * up[1] : up[0] * up[0] + up[2] * up[2];
    const float f = c.upAxis ? fw[2] : fw[1];
    if (q >= 1.0f) return 0.0f;
    const float t = std::sqrt(q) / std::sqrt(1.0f - q);
    return f > 0 ? t : -t;
}

// A direction in camera coordinates (x right, y up, z forward) to world space.
Vec3 toWorld(const Vec3 (&axes)[3], const Vec3& d) { return axes[0] * d.x + axes[1] * d.y + axes[2] * d.z; }

Vec3 toWorld(const HLSLCameraData& c, const Vec3& d) {
    return toWorld({Vec3(c.c2w_x), Vec3(c.c2w_y), Vec3(c.c2w_z)}, d);
}

// The camera's axes turned level about its heading: the world's up for its up, so that a
// panorama's horizon runs along its middle row and the world's verticals along its columns.
// Straight up or down the heading is where the camera's top (looking down) or bottom points.
void standLevel(const HLSLCameraData& c, Vec3 (&axes)[3]) {
    const Vec3 up = c.upAxis ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    const Vec3 x(c.c2w_x), y(c.c2w_y), z(c.c2w_z);
    Vec3 heading = z - up * dot(z, up);
    if (dot(heading, heading) < 1e-8f) heading = (y - up * dot(y, up)) * (dot(z, up) < 0 ? 1.0f : -1.0f);
    if (dot(heading, heading) < 1e-8f) return;
    heading = normalize(heading);
    // A mirrored camera frame stays mirrored.
    const float hand = dot(x, cross(y, z)) < 0 ? -1.0f : 1.0f;
    axes[0] = cross(up, heading) * hand;
    axes[1] = up;
    axes[2] = heading;
}

// The camera-space direction of image position (u, v) of a pinhole camera with the
// record's zoom, shift and tilts: the projection's step 5 solved for the direction.
Vec3 perspectiveDirection(const HLSLCameraData& c, const CameraRaySetup& tilts, float u, float v,
                          bool shifts) {
    const HLSLPhysicalCameraData& p = c.physProp;
    const float hs = shifts ? p.horShift_or_panoCamFovX : 0.0f;
    const float vs = shifts ? p.vertShift_or_panoCamFovY : 0.0f;
    const float a = (u - hs) * c.precalc, b = (v - vs) * c.precalc;
    // Without tilts the solution below is (a, b, 1) exactly; most cameras have none.
    if (tilts.vertTilt == 0 && tilts.horTilt == 0 && std::isfinite(a) && std::isfinite(b))
        return {a, b, 1.0f};
    const float t = tilts.vertTilt, s = tilts.horTilt, sy = tilts.vertScale, sx = tilts.horScale;
    // x' = x sx, y' = y sy, D = z - y t - x s with x' = a D, y' = b D and z = 1.
    const float D = 1.0f / (1.0f + t * b / sy + s * a / sx);
    return {a * D / sx, b * D / sy, 1.0f};
}

// A direction of the spherical panorama: longitude along u, latitude along v.
Vec3 sphericalDirection(float lon, float lat) {
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// Cube faces of the 6x1 strip in camera coordinates: right, left, up, down, front, back.
Vec3 cubeDirection(int face, float a, float b) {
    switch (face) {
        case 0:
            return {1, b, -a};
        case 1:
            return {-1, b, a};
        case 2:
            return {a, 1, -b};
        case 3:
            return {a, -1, b};
        case 4:
            return {a, b, 1};
        default:
            return {-a, b, -1};
    }
}

}  // namespace

bool projectToPixel(const HLSLCameraData& c, const Vec3& point, float& px, float& py) {
    const HLSLPhysicalCameraData& p = c.physProp;
    const int32_t type = p.cameraTypeAndFlags & kCameraTypeMask;
    const float w = float(c.pxWidth > 0 ? c.pxWidth : 1), h = float(c.pxHeight > 0 ? c.pxHeight : 1);
    const Vec3 rel = point - Vec3(c.c2w_offs);
    const float x = dot(rel, Vec3(c.c2w_x)), y = dot(rel, Vec3(c.c2w_y)), z = dot(rel, Vec3(c.c2w_z));
    float u, v;
    if (type == kCameraOrthographic) {
        if (!(p.orthoWidth > 0)) return false;
        u = x / p.orthoWidth;
        v = y / p.orthoWidth;
    } else if (type == kCameraPerspective) {
        if (!(z > 1e-6f) || c.precalc == 0) return false;
        const bool shifts = !(p.cameraTypeAndFlags & kCameraPerPixelOffsets);
        u = x / z / c.precalc + (shifts ? p.horShift_or_panoCamFovX : 0.0f);
        v = y / z / c.precalc + (shifts ? p.vertShift_or_panoCamFovY : 0.0f);
    } else {
        return false;
    }
    px = (u + 0.5f) * w;
    py = 0.5f * h - v * w;
    return std::isfinite(px) && std::isfinite(py);
}

bool sameProjection(const HLSLCameraData& a, const HLSLCameraData& b) {
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    auto sameVec3 = [](const float* x, const float* y) { return std::memcmp(x, y, 3 * sizeof(float)) == 0; };
    const HLSLPhysicalCameraData &p = a.physProp, &q = b.physProp;
    return sameVec3(a.c2w_x, b.c2w_x) && sameVec3(a.c2w_y, b.c2w_y) && sameVec3(a.c2w_z, b.c2w_z) &&
           sameVec3(a.c2w_offs, b.c2w_offs) && same(a.precalc, b.precalc) && same(a.pxWidth, b.pxWidth) &&
           same(a.pxHeight, b.pxHeight) && same(p.cameraTypeAndFlags, q.cameraTypeAndFlags) &&
           same(p.orthoWidth, q.orthoWidth) && same(p.horShift_or_panoCamFovX, q.horShift_or_panoCamFovX) &&
           same(p.vertShift_or_panoCamFovY, q.vertShift_or_panoCamFovY);
}

void keepSampleInPixelsView(const HLSLCameraData& c, float cx, float cy, float& px, float& py) {
    const int32_t flags = c.physProp.cameraTypeAndFlags, type = flags & kCameraTypeMask;
    const bool stereo = type == kCameraStereoCube6x1 || type == kCameraStereoSpherical;
    const bool topBottom = stereo && (flags & kCameraStereoTopBottom);
    if (type == kCameraCube6x1 || type == kCameraStereoCube6x1) {
        const float w = float(c.pxWidth > 0 ? c.pxWidth : 1);
        const float face = (stereo && !topBottom ? 0.5f * w : w) / 6.0f;
        if (std::floor(px / face) != std::floor(cx / face)) px = 2.0f * cx - px;
    }
    if (topBottom) {
        const float half = 0.5f * float(c.pxHeight > 0 ? c.pxHeight : 1);
        if ((py >= half) != (cy >= half)) py = 2.0f * cy - py;
    }
}

CameraRaySetup cameraRaySetup(const HLSLCameraData& c) {
    CameraRaySetup setup;
    float t = verticalTilt(c), s = c.physProp.horTilt;
    if (std::fabs(t) <= kTiltThreshold) t = 0;
    if (std::fabs(s) <= kTiltThreshold) s = 0;
    setup.vertTilt = t;
    setup.horTilt = s;
    setup.vertScale = std::sqrt(t * t + 1.0f);
    setup.horScale = std::sqrt(s * s + 1.0f);
    Vec3(&axes)[3] = setup.panoramaAxes;
    axes[0] = Vec3(c.c2w_x), axes[1] = Vec3(c.c2w_y), axes[2] = Vec3(c.c2w_z);
    const int32_t type = c.physProp.cameraTypeAndFlags & kCameraTypeMask;
    if (type >= kCameraCube6x1 && type <= kCameraStereoSpherical &&
        (c.physProp.cameraTypeAndFlags & kCameraVerticalTiltCorrection))
        standLevel(c, axes);
    return setup;
}

void generateCameraRay(const HLSLCameraData& c, CameraRayParams& r) {
    generateCameraRay(c, cameraRaySetup(c), r);
}

void generateCameraRay(const HLSLCameraData& c, const CameraRaySetup& setup, CameraRayParams& r) {
    const HLSLPhysicalCameraData& p = c.physProp;
    const int32_t type = p.cameraTypeAndFlags & kCameraTypeMask;
    const float w = float(c.pxWidth > 0 ? c.pxWidth : 1), h = float(c.pxHeight > 0 ? c.pxHeight : 1);
    float px = r.pixel[0], py = r.pixel[1];
    Vec3 origin(c.c2w_offs);
    Vec3 dir{0, 0, 1};
    r.valid = 1;

    // Stereo forms: the left eye in the left half (the top one in the top/bottom layout), the
    // right eye in the other; each half holds the whole panorama.
    const bool stereo = type == kCameraStereoCube6x1 || type == kCameraStereoSpherical;
    bool rightEye = false;
    float fw = w, fh = h;
    if (stereo) {
        float& along = (p.cameraTypeAndFlags & kCameraStereoTopBottom) ? py : px;
        float& side = (p.cameraTypeAndFlags & kCameraStereoTopBottom) ? fh : fw;
        side *= 0.5f;
        rightEye = along >= side;
        if (rightEye) along -= side;
    }

    switch (type) {
        case kCameraOrthographic: {
            const float u = px / w - 0.5f, v = (0.5f * h - py) / w;
            origin += Vec3(c.c2w_x) * (u * p.orthoWidth) + Vec3(c.c2w_y) * (v * p.orthoWidth);
            dir = Vec3(c.c2w_z);
            break;
        }
        case kCameraSpherical:
        case kCameraStereoSpherical: {
            const float u = px / fw - 0.5f, v = 0.5f - py / fh;
            dir = sphericalDirection(u * p.horShift_or_panoCamFovX, v * p.vertShift_or_panoCamFovY);
            break;
        }
        case kCameraCube6x1:
        case kCameraStereoCube6x1: {
            const float faceWidth = fw / 6.0f;
            int face = int(px / faceWidth);
            face = face < 0 ? 0 : (face > 5 ? 5 : face);
            const float a = 2.0f * (px - face * faceWidth) / faceWidth - 1.0f;
            const float b = 1.0f - 2.0f * py / fh;
            dir = normalize(cubeDirection(face, a, b));
            break;
        }
        default: {
            const float u = px / w - 0.5f, v = (0.5f * h - py) / w;
            const bool shifts = !(p.cameraTypeAndFlags & kCameraPerPixelOffsets);
            dir = toWorld(c, perspectiveDirection(c, setup, u, v, shifts));
            break;
        }
    }
    // The panoramas' directions are still in camera coordinates here. Their eyes and their lens
    // turn with each ray, level across it and upright, as a viewer turning their head has them
    // (straight up and down, the camera's right); a flat camera's lens faces its view axis.
    Vec3 lensAxis(c.c2w_z), lensX(c.c2w_x), lensY(c.c2w_y);
    if (type >= kCameraCube6x1 && type <= kCameraStereoSpherical) {
        const float across = std::sqrt(dir.x * dir.x + dir.z * dir.z);
        const bool level = across > 1e-6f;
        const Vec3 side = level ? Vec3(dir.z, 0.0f, -dir.x) * (1.0f / across) : Vec3(1.0f, 0.0f, 0.0f);
        const Vec3 upright =
            level ? Vec3(-dir.y * dir.x / across, across, -dir.y * dir.z / across) : Vec3(0.0f, 0.0f, -dir.y);
        // Each eye sits half the eye distance to its side of the ray, so that every direction is
        // seen in stereo with the separation asked for and the right eye on the right; straight
        // up and down both see from the centre.
        const float half = !stereo ? 0.0f : rightEye ? p.vertTilt_or_eyeDistance : -p.vertTilt_or_eyeDistance;
        if (half != 0 && level) {
            const Vec3 offset = side * half;
            // Turned in, the eyes' rays of one direction meet at the focus distance along it.
            if ((p.cameraTypeAndFlags & kCameraStereoFocusRotation) && p.focusDist > 0)
                dir = normalize(dir * p.focusDist - offset);
            origin += toWorld(setup.panoramaAxes, offset);
        }
        dir = toWorld(setup.panoramaAxes, dir);
        lensAxis = dir;
        lensX = toWorld(setup.panoramaAxes, side);
        lensY = toWorld(setup.panoramaAxes, upright);
    }
    dir = normalize(dir);

    // Thin lens: every ray of a pixel meets at the focus plane (a panorama's: at the focus
    // distance along the ray, all round). A plane at or behind the lens turned every ray aside
    // (the sky alone): the lens then stays a pinhole.
    if ((p.cameraTypeAndFlags & kCameraDepthOfField) && p.apertureSize > 0 && p.focusDist > 0 &&
        type != kCameraOrthographic) {
        const float cosTheta = dot(dir, lensAxis);
        if (cosTheta > 1e-6f) {
            // The focus point and the lens point relative to the lens centre: far from the
            // origin a world-space focus point rounds by more than a pixel's angle.
            const Vec3 focus = dir * (p.focusDist / cosTheta);
            float lx, ly;
            sampleDisk(r.lens[0], r.lens[1], lx, ly);
            // The point's radial fraction of the aperture's outline, whose square is uniform.
            float rim = std::sqrt(lx * lx + ly * ly);
            if ((p.cameraTypeAndFlags & kCameraPolygonalAperture) && p.numSides >= 3) {
                // A point of the regular polygon: pick a wedge, then a point in its triangle.
                const int n = p.numSides;
                const int k = int(r.lens[0] * n) % n;
                const float u1 = r.lens[0] * n - float(int(r.lens[0] * n)), u2 = r.lens[1];
                const float a0 = p.sidesRotationRad + 2.0f * kPi * k / n;
                const float a1 = a0 + 2.0f * kPi / n;
                const float su = std::sqrt(u1);
                const float b1 = su * (1.0f - u2), b2 = su * u2;
                lx = b1 * std::cos(a0) + b2 * std::cos(a1);
                ly = b1 * std::sin(a0) + b2 * std::sin(a1);
                rim = su;
            }
            // The centre bias moves the lens points outwards (above 0: a bright rim) or inwards
            // (below 0: a bright core), raising their radial fraction to the bias power; the
            // aperture's outline and the light it lets through stay.
            const float bias = p.biasPower;
            if (bias != 1.0f && bias > 0.0f && std::isfinite(bias) && rim > 0.0f) {
                const float scale = std::pow(rim, bias - 1.0f);
                lx *= scale;
                ly *= scale;
            }
            // Anisotropy squeezes the aperture horizontally (above 0) or vertically (below 0).
            const float radius = 0.5f * p.apertureSize;
            lx *= radius * (p.aniso > 0 ? 1.0f - minf(p.aniso, 1.0f) : 1.0f);
            ly *= radius * (p.aniso < 0 ? 1.0f + maxf(p.aniso, -1.0f) : 1.0f);
            const Vec3 centre = origin;
            origin += lensX * lx + lensY * ly;
            // The lens offset as the origin's rounding kept it (exact), so that the ray still
            // meets the focus point.
            dir = normalize(focus - (origin - centre));
        }
    }

    // Clipping distances are measured along the view axis.
    const float cosAxis = maxf(1e-6f, std::fabs(dot(dir, Vec3(c.c2w_z))));
    r.tMin = type == kCameraOrthographic || type == kCameraPerspective ? c.clipNear / cosAxis : c.clipNear;
    r.tMax = type == kCameraOrthographic || type == kCameraPerspective ? c.clipFar / cosAxis : c.clipFar;
    if (!(r.tMax > r.tMin)) r.tMax = 1e27f;
    r.origin[0] = origin.x;
    r.origin[1] = origin.y;
    r.origin[2] = origin.z;
    r.direction[0] = dir.x;
    r.direction[1] = dir.y;
    r.direction[2] = dir.z;
}

}  // namespace nebx::kernels
