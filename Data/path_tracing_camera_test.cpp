// Camera rays are the inverse of the projection the camera constants describe: the ray of
// the pixel a world point projects to passes through that point.
#include "Data/path_tracing_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Data/record_builders_test.h"

namespace nebx::testing {
namespace {

using kernels::CameraRayParams;
using kernels::generateCameraRay;

// Takes the first three floats of the array and leaves any fourth unread, so it serves the
// four-float camera axes as well as the rays' origin and direction.
V3 col(const float* v) { return {v[0], v[1], v[2]}; }

// The projection of a world point to pixel coordinates, step by step as the camera's
// perspective and orthographic projections compute it.
bool project(const HLSLCameraData& c, V3 p, float& px, float& py) {
    const HLSLPhysicalCameraData& f = c.physProp;
    // The world point moves into the camera's frame: x to the right, y up, z forward. Plain dot
    // products undo the rotation only while the three axes are unit vectors at right angles.
    const V3 d = p - col(c.c2w_offs);
    float x = dot(d, col(c.c2w_x)), y = dot(d, col(c.c2w_y)), z = dot(d, col(c.c2w_z));
    const float w = float(c.pxWidth), h = float(c.pxHeight);
    float u, v;
    // Both coordinates are divided by the width, so u and v share one unit, the image width. With
    // orthoWidth 12 in a 320 by 200 image, x = 3 and y = 3 give u = v = 0.25, hence px = 240 and
    // py = 20.
    if ((f.cameraTypeAndFlags & kCameraTypeMask) == kCameraOrthographic) {
        u = x / f.orthoWidth;
        v = y / f.orthoWidth;
    } else {
        // A point at or behind the eye plane has no pixel; going on would divide by a depth near
        // zero or mirror the point through the eye.
        if (z < 1e-6f) return false;
        float D = z;
        float t = f.vertTilt_or_eyeDistance;
        // The correction replaces the record's tilt by one that stands the film upright. sqrt(q)
        // is the sine of the angle between the up axis and world z, so the quotient is its
        // tangent, negative when the camera looks down. For the forward vector (-0.1, 1, -0.25)
        // without roll, t = -0.25 / sqrt(1.01), about -0.249. World verticals then keep one D and
        // one x, so they stay vertical in the image. An up axis lying level would make 1 - q zero.
        if (f.cameraTypeAndFlags & kCameraVerticalTiltCorrection) {
            const V3 U = col(c.c2w_y), F = col(c.c2w_z);
            const float q = U.x * U.x + U.y * U.y;
            t = (F.z > 0 ? 1.0f : -1.0f) * std::sqrt(q) / std::sqrt(1 - q);
        }
        // D has to take the unscaled y, so the subtraction comes before the scaling. With t = 0.2,
        // y = 1 and z = 10, D becomes 9.8 and y about 1.0198. Tilts up to 0.0009 count as none.
        if (std::fabs(t) > 0.0009f) {
            D -= y * t;
            y *= std::sqrt(t * t + 1);
        }
        const float s = f.horTilt;
        if (std::fabs(s) > 0.0009f) {
            D -= x * s;
            x *= std::sqrt(s * s + 1);
        }
        // The width of the view at depth D. With a 60 degree field and zoom 1 it is about 1.155 *
        // D; a zoom of 2.5 divides it by 2.5.
        const float k = f.filmWidth / (f.zoomFactor * f.apertureDist) * D;
        // The shifts are fractions of the image width, the vertical one too: at 320 pixels wide,
        // 0.12 moves a point 38.4 pixels to the right and -0.07 moves it 22.4 pixels down.
        u = x / k + f.horShift_or_panoCamFovX;
        v = y / k + f.vertShift_or_panoCamFovY;
    }
    px = (u + 0.5f) * w;
    // v is scaled by the width and not the height, which keeps pixels square, and is subtracted
    // because rows count downwards. For 320 by 200, v = 0.1 gives 100 - 32 = 68. The result isn't
    // clipped to the image: zoomed by 2.5, the point (0.3, -4, 1.8) lands above the top edge, and
    // its ray must still be right.
    py = 0.5f * h - w * v;
    return true;
}

// One camera setup for the round trip. orthoWidth is 12 in the orthographic case and 0 in the
// perspective ones; with tiltCorrection set, project() works out the vertical tilt from the axes
// and ignores vertTilt.
struct CameraCase {
    const char* name;
    float orthoWidth;
    float zoom, horShift, vertShift, vertTilt, horTilt;
    bool tiltCorrection;
};

class CameraRayTest : public ::testing::TestWithParam<CameraCase> {};

// Each point goes through project(), which is written out here apart from the kernel, and the
// resulting pixel goes to generateCameraRay. An error in either direction shows up as a ray that
// misses the point.
TEST_P(CameraRayTest, TheRayOfAProjectedPointPassesThroughIt) {
    const CameraCase& k = GetParam();
    // A camera looking down a little, so that tilt correction has something to correct.
    HLSLCameraData c = cameraConstants({1, -8, 2}, {-0.1f, 1, -0.25f}, {0, 0, 1}, 50, 320, 200, k.orthoWidth);
    c.physProp.zoomFactor = k.zoom;
    // precalc holds this quotient, so it must follow every change of the zoom. Otherwise code
    // reading precalc would see the old zoom while project(), which reads the three fields, sees
    // the new one.
    c.precalc = c.physProp.filmWidth / (c.physProp.zoomFactor * c.physProp.apertureDist);
    // These fields have two meanings: for perspective cameras they are shifts and a tilt, for
    // panoramas fields of view and the eye distance.
    c.physProp.horShift_or_panoCamFovX = k.horShift;
    c.physProp.vertShift_or_panoCamFovY = k.vertShift;
    c.physProp.vertTilt_or_eyeDistance = k.vertTilt;
    c.physProp.horTilt = k.horTilt;
    if (k.tiltCorrection) c.physProp.cameraTypeAndFlags |= kCameraVerticalTiltCorrection;

    const V3 points[] = {{0, 0, 0}, {1.5f, 2, 1}, {-2, 3, -1}, {0.3f, -4, 1.8f}, {2.5f, 6, 3}};
    for (V3 p : points) {
        float px, py;
        ASSERT_TRUE(project(c, p, px, py));
        CameraRayParams r{};
        r.pixel[0] = px;
        r.pixel[1] = py;
        // The middle of the lens, where a lens sample leaves the origin at the eye.
        r.lens[0] = r.lens[1] = 0.5f;
        generateCameraRay(c, r);
        ASSERT_EQ(r.valid, 1u);
        const V3 o = col(r.origin), d = col(r.direction);
        // The unit length matters for what follows: op - d * dot(op, d) is the part of op across
        // the ray only when d has length one.
        EXPECT_NEAR(dot(d, d), 1.0f, 1e-5f);
        const V3 op = p - o;
        const V3 off = op - d * dot(op, d);
        // The miss is measured against the distance to the point, as it grows with it: 10 units
        // away, 0.002 is allowed. At a 50 degree field and 320 pixels without zoom, this is about
        // 0.07 of a pixel.
        EXPECT_LT(std::sqrt(dot(off, off)), 2e-4f * std::sqrt(dot(op, op)))
            << "point (" << p.x << ", " << p.y << ", " << p.z << ") at pixel " << px << ", " << py;
        // The distance above is to the whole line, so a ray pointing the opposite way would pass
        // it; the sign settles the direction.
        EXPECT_GT(dot(op, d), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Projections, CameraRayTest,
                         ::testing::Values(CameraCase{"plain", 0, 1, 0, 0, 0, 0, false},
                                           CameraCase{"zoomed", 0, 2.5f, 0, 0, 0, 0, false},
                                           CameraCase{"shifted", 0, 1, 0.12f, -0.07f, 0, 0, false},
                                           CameraCase{"tilted", 0, 1, 0, 0, 0.2f, -0.15f, false},
                                           CameraCase{"tilt below threshold", 0, 1, 0, 0, 0.0005f, 0.0008f,
                                                      false},
                                           CameraCase{"tilt corrected", 0, 1, 0.05f, 0, 0, 0.1f, true},
                                           CameraCase{"orthographic", 12, 1, 0, 0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<CameraCase>& i) {
                             // Names of parameterized tests may hold only letters, digits and
                             // underscores and must be unique, so "tilt below threshold" becomes
                             // tilt_below_threshold. Only spaces are replaced; a new name with a
                             // hyphen would be rejected.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(CameraRay, CentrePixelLooksAlongTheViewAxisAndClipsAlongIt) {
    HLSLCameraData c = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60, 64, 48);
    c.clipNear = 2;
    c.clipFar = 10;
    CameraRayParams r{};
    // Half of 64 by 48: pixel positions count from the image corner, so the exact centre falls
    // between pixels. There the distance along the ray equals the depth, and tMin and tMax are the
    // clip distances unchanged.
    r.pixel[0] = 32;
    r.pixel[1] = 24;
    generateCameraRay(c, r);
    EXPECT_NEAR(r.direction[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.tMin, 2);
    EXPECT_FLOAT_EQ(r.tMax, 10);
    // At the left edge the clipping planes stay planes: distances grow by 1 / cos.
    r.pixel[0] = 0;
    generateCameraRay(c, r);
    // The forward axis is +y, so this component is the cosine of the angle to it. At the edge of a
    // 60 degree field that is cos 30 = 0.866, and the near distance 2 becomes about 2.309. The row
    // stays at the middle, which keeps the angle purely horizontal.
    const float cosA = r.direction[1];
    EXPECT_NEAR(r.tMin, 2 / cosA, 1e-4f);
    EXPECT_NEAR(std::atan2(-r.direction[0], r.direction[1]), 30 * 3.1415927f / 180, 1e-4f);
}

// Wherever the camera stands: far from the origin the rays still meet at the pixel's point of
// the focus plane, to a hundredth of a pixel there, though their lens points round coarsely.
TEST(CameraRay, ThinLensRaysMeetAtTheFocusPlane) {
    // Neighbouring floats near 1e5 lie 0.0078 apart, near 1e6 0.0625 and near 1e7 a whole unit,
    // more than the lens radius of 0.25. The ray can pass through the focus point only if its
    // direction is taken from the origin as rounded, not from the exact lens point.
    for (float away : {0.0f, 1e5f, 1e6f, 1e7f}) {
        SCOPED_TRACE(away);
        const V3 eye{away, -away, away};
        HLSLCameraData c = cameraConstants(eye, {0, 1, 0}, {0, 0, 1}, 60, 64, 48);
        c.physProp.cameraTypeAndFlags |= kCameraDepthOfField;
        c.physProp.apertureSize = 0.5f;
        c.physProp.focusDist = 7;
        // Copied after the lens is set up, so the two cameras differ in the depth of field flag
        // alone.
        HLSLCameraData pinhole = c;
        pinhole.physProp.cameraTypeAndFlags &= ~kCameraDepthOfField;
        CameraRayParams pin{};
        pin.pixel[0] = 10;
        pin.pixel[1] = 40;
        generateCameraRay(pinhole, pin);
        // The pinhole ray's length to depth 7, which is more than 7 off the axis. Pixel (10, 40)
        // reaches the focus plane about 2.78 to the left of the axis and 2.02 below it.
        const double tp = 7.0 / pin.direction[1];
        for (float lens : {0.1f, 0.5f, 0.9f}) {
            CameraRayParams r{};
            r.pixel[0] = 10;
            r.pixel[1] = 40;
            r.lens[0] = lens;
            r.lens[1] = 1 - lens;
            generateCameraRay(c, r);
            // Where the ray crosses the focus plane (7 ahead of the eye) does not depend on
            // the lens sample; in double, about the eye.
            const double o[3] = {double(r.origin[0]) - eye.x, double(r.origin[1]) - eye.y,
                                 double(r.origin[2]) - eye.z};
            const double t = (7.0 - o[1]) / r.direction[1];
            // A pixel is about 0.126 wide at depth 7, which the tolerance of 1e-3 is measured by.
            EXPECT_NEAR(o[0] + t * r.direction[0], tp * pin.direction[0], 1e-3) << lens;
            EXPECT_NEAR(o[2] + t * r.direction[2], tp * pin.direction[2], 1e-3) << lens;
            // Shows that the lens moves the origin at all; a camera ignoring the flag would pass
            // the checks above. The middle sample doesn't move it, and far from the origin
            // rounding may swallow the offset, so neither is asked.
            if (away == 0 && lens != 0.5f) {
                EXPECT_GT(std::fabs(r.origin[0]) + std::fabs(r.origin[2]), 1e-3f);
            }
        }
    }
}

TEST(CameraRay, SphericalPanoramaCoversItsFieldOfView) {
    HLSLCameraData c = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60, 360, 180);
    // Assigned rather than or-ed in, so no flag from cameraConstants stays set.
    c.physProp.cameraTypeAndFlags = kCameraSpherical;
    c.physProp.horShift_or_panoCamFovX = 2 * 3.1415927f;
    c.physProp.vertShift_or_panoCamFovY = 3.1415927f;
    // At 360 by 180 a pixel is one degree: column 180 is the heading, 270 lies 90 degrees to its
    // right, 90 as far to its left, and row 0 is straight up.
    struct Case {
        float px, py;
        V3 dir;
    } cases[] = {{180, 90, {0, 1, 0}}, {270, 90, {1, 0, 0}}, {90, 90, {-1, 0, 0}}, {180, 0, {0, 0, 1}}};
    for (const Case& k : cases) {
        CameraRayParams r{};
        r.pixel[0] = k.px;
        r.pixel[1] = k.py;
        generateCameraRay(c, r);
        EXPECT_NEAR(r.direction[0], k.dir.x, 1e-5f) << k.px << ", " << k.py;
        EXPECT_NEAR(r.direction[1], k.dir.y, 1e-5f) << k.px << ", " << k.py;
        EXPECT_NEAR(r.direction[2], k.dir.z, 1e-5f) << k.px << ", " << k.py;
    }
}

// With the vertical tilt correction a pitched and rolled panorama stands level about its
// heading: its middle row is the horizon and its top looks straight up, its eyes stay level;
// without it the panorama turns with the camera.
TEST(CameraRay, AVerticallyCorrectedPanoramaStandsLevel) {
    const V3 eye{1, 2, 3}, up{0, 0, 1}, heading{0, 1, 0}, right{1, 0, 0};
    struct Look {
        float px, py;
        V3 dir;
    };
    // The looks are pixels with the direction each must see. In the stereo image the right eye's
    // half starts at column 360, so its middle is 540. The cube's faces are 60 pixels wide, and
    // the columns 30, 150, 270 and 330 are the middles of the right, up, front and back faces.
    const struct Case {
        const char* name;
        int32_t type;
        int32_t width, height;
        std::vector<Look> looks;
    } cases[] = {
        {"spherical",
         kCameraSpherical,
         360,
         180,
         {{180, 90, heading},
          {270, 90, right},
          {0, 90, heading * -1.0f},
          {180, 0, up},
          {225, 90, normalize(heading + right)}}},
        {"stereo spherical, the right eye",
         kCameraStereoSpherical,
         720,
         180,
         {{540, 90, heading}, {630, 90, right}, {540, 0, up}}},
        {"cube",
         kCameraCube6x1,
         360,
         60,
         {{270, 30, heading}, {30, 30, right}, {150, 30, up}, {330, 30, heading * -1.0f}}},
    };
    // 30 degrees down and rolled 10 degrees: the camera's own frame is tipped both ways.
    const float pitch = 0.5235988f, roll = 0.1745329f;
    // Forward has no x part, so its level heading stays (0, 1, 0) whatever the roll, and the
    // expected looks can be written in plain world axes.
    const V3 forward{0, std::cos(pitch), -std::sin(pitch)};
    const V3 tippedUp = normalize(up * std::cos(roll) + right * std::sin(roll));
    for (const Case& k : cases)
        for (bool corrected : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (corrected ? ", corrected" : ", as the camera stands"));
            HLSLCameraData c = cameraConstants(eye, forward, tippedUp, 60, k.width, k.height);
            c.physProp.cameraTypeAndFlags = k.type | (corrected ? kCameraVerticalTiltCorrection : 0);
            c.physProp.horShift_or_panoCamFovX = 2 * 3.1415927f;
            c.physProp.vertShift_or_panoCamFovY = 3.1415927f;
            // Only the stereo case has a use for an eye distance; it makes the check on the eyes'
            // height mean something.
            c.physProp.vertTilt_or_eyeDistance = 0.03f;
            for (const Look& l : k.looks) {
                SCOPED_TRACE(::testing::Message() << "at " << l.px << ", " << l.py);
                CameraRayParams r{};
                r.pixel[0] = l.px;
                r.pixel[1] = l.py;
                generateCameraRay(c, r);
                const V3 d = col(r.direction);
                if (corrected) {
                    EXPECT_LT(std::sqrt(dot(d - l.dir, d - l.dir)), 1e-5f)
                        << d.x << ", " << d.y << ", " << d.z;
                    // The eye is moved sideways from the camera's position. Moved along the
                    // camera's own rolled right axis, it would also change height.
                    EXPECT_NEAR(r.origin[2], eye.z, 1e-6f) << "the eyes level";
                } else {
                    // Guards against levelling without the flag. The heading pixel, for one, then
                    // sees the camera's forward axis, 30 degrees lower, which is 2 * sin 15, about
                    // 0.52, away.
                    EXPECT_GT(std::sqrt(dot(d - l.dir, d - l.dir)), 0.1f) << "turned with the camera";
                }
            }
        }
}

// Each half of a stereo panorama (left and right, or top and bottom) is the whole panorama for
// one eye, the left eye's first. In every direction the eyes sit the eye distance apart, level,
// across the view and the right eye on its right, as a viewer turning their head sees; turned
// in, the two rays of a direction meet at the focus distance along it.
TEST(CameraRay, StereoPanoramasSeeEveryDirectionWithTheEyesAcrossIt) {
    // type is the stereo panorama and mono its single-eye counterpart; width and height are those
    // of the whole image, both eyes together.
    struct Case {
        const char* name;
        int32_t type, mono;
        bool topBottom;
        int32_t width, height;
    } cases[] = {
        {"spherical, side by side", kCameraStereoSpherical, kCameraSpherical, false, 720, 180},
        {"spherical, top and bottom", kCameraStereoSpherical, kCameraSpherical, true, 360, 360},
        {"cube, side by side", kCameraStereoCube6x1, kCameraCube6x1, false, 1440, 120},
        {"cube, top and bottom", kCameraStereoCube6x1, kCameraCube6x1, true, 720, 240},
    };
    const V3 eye{1, 2, 3}, up{0, 0, 1};
    const float eyeDistance = 0.065f, focus = 4;
    for (const Case& k : cases)
        for (bool turnedIn : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (turnedIn ? ", turned in" : ""));
            HLSLCameraData c = cameraConstants(eye, {0, 1, 0}, up, 60, k.width, k.height);
            c.physProp.cameraTypeAndFlags = k.type | (k.topBottom ? kCameraStereoTopBottom : 0) |
                                            (turnedIn ? kCameraStereoFocusRotation : 0);
            c.physProp.horShift_or_panoCamFovX = 2 * 3.1415927f;
            c.physProp.vertShift_or_panoCamFovY = 3.1415927f;
            c.physProp.vertTilt_or_eyeDistance = 0.5f * eyeDistance;  // the record holds half
            c.physProp.focusDist = focus;
            const int32_t viewWidth = k.topBottom ? k.width : k.width / 2;
            const int32_t viewHeight = k.topBottom ? k.height / 2 : k.height;
            // The reference: the same panorama at the size of one eye's view. Its rays give the
            // direction that both eyes' pixels stand for.
            HLSLCameraData mono = c;
            mono.physProp.cameraTypeAndFlags = k.mono;
            mono.pxWidth = viewWidth;
            mono.pxHeight = viewHeight;
            // None of these positions looks straight up or down, where cross(d, up) is zero and no
            // side is the right one.
            for (float fx : {0.1f, 0.3f, 0.55f, 0.8f, 0.95f})
                for (float fy : {0.3f, 0.5f, 0.7f}) {
                    SCOPED_TRACE(::testing::Message() << "at " << fx << ", " << fy << " of the view");
                    CameraRayParams centre{}, left{}, right{};
                    centre.pixel[0] = left.pixel[0] = right.pixel[0] = fx * float(viewWidth);
                    centre.pixel[1] = left.pixel[1] = right.pixel[1] = fy * float(viewHeight);
                    // The same place in the second view. Side by side at 720 wide, column 36 of
                    // the left eye pairs with 396; top and bottom at 360 high, row 54 pairs with
                    // 234.
                    right.pixel[k.topBottom ? 1 : 0] += float(k.topBottom ? viewHeight : viewWidth);
                    generateCameraRay(mono, centre);
                    generateCameraRay(c, left);
                    generateCameraRay(c, right);
                    const V3 d = col(centre.direction);
                    const V3 baseline = col(right.origin) - col(left.origin);
                    EXPECT_NEAR(std::sqrt(dot(baseline, baseline)), eyeDistance, 1e-5f);
                    EXPECT_NEAR(baseline.z, 0.0f, 1e-6f) << "level";
                    EXPECT_NEAR(dot(baseline, d), 0.0f, 1e-5f) << "across the view";
                    // For d = (0, 1, 0) and up = (0, 0, 1) the cross product is (1, 0, 0), the
                    // viewer's right; swapped eyes would turn the sign.
                    EXPECT_GT(dot(baseline, cross(d, up)), 0.0f) << "the right eye on the right";
                    const V3 middle = (col(left.origin) + col(right.origin)) * 0.5f - eye;
                    EXPECT_LT(std::sqrt(dot(middle, middle)), 1e-5f);
                    for (const CameraRayParams* r : {&left, &right}) {
                        const V3 o = col(r->origin), dir = col(r->direction);
                        // Without the focus rotation the two rays never meet, each passing the
                        // focus point half the eye distance to its side, so the focus check is
                        // skipped.
                        if (!turnedIn) {
                            EXPECT_LT(std::sqrt(dot(dir - d, dir - d)), 1e-5f) << "parallel to the view";
                            continue;
                        }
                        const V3 toFocus = eye + d * focus - o;
                        const V3 miss = toFocus - dir * dot(toFocus, dir);
                        EXPECT_LT(std::sqrt(dot(miss, miss)), 1e-5f) << "through the focus point";
                    }
                }
        }
}

// A panorama's thin lens faces each ray, all round: its rays of a pixel leave from a disc
// across the pinhole's ray, as wide as the aperture, and meet at the focus distance along it,
// behind the camera and to its sides as in front.
TEST(CameraRay, APanoramasLensFocusesAtTheFocusDistanceAllRound) {
    const V3 eye{1, 2, 3};
    for (int32_t type : {kCameraSpherical, kCameraCube6x1}) {
        SCOPED_TRACE(type);
        // Six square faces of 128 pixels for the cube, and twice as wide as high for the sphere.
        const int32_t width = type == kCameraSpherical ? 360 : 768,
                      height = type == kCameraSpherical ? 180 : 128;
        HLSLCameraData pinhole = cameraConstants(eye, {0, 1, 0}, {0, 0, 1}, 60, width, height);
        pinhole.physProp.cameraTypeAndFlags = type;
        pinhole.physProp.horShift_or_panoCamFovX = 2 * 3.1415927f;
        pinhole.physProp.vertShift_or_panoCamFovY = 3.1415927f;
        HLSLCameraData c = pinhole;
        c.physProp.cameraTypeAndFlags |= kCameraDepthOfField;
        c.physProp.apertureSize = 0.5f;
        c.physProp.focusDist = 7;
        for (float fx : {0.02f, 0.2f, 0.4f, 0.55f, 0.75f, 0.9f, 0.99f})
            for (float fy : {0.2f, 0.5f, 0.8f}) {
                SCOPED_TRACE(::testing::Message() << "at " << fx << ", " << fy);
                CameraRayParams pin{};
                pin.pixel[0] = fx * float(width);
                pin.pixel[1] = fy * float(height);
                generateCameraRay(pinhole, pin);
                // The focus lies at distance 7 along the ray itself, a sphere around the eye,
                // unlike the perspective camera's plane at depth 7.
                const V3 d = col(pin.direction), focus = eye + d * 7.0f;
                float spread = 0;
                for (float lens : {0.1f, 0.3f, 0.6f, 0.9f}) {
                    // Starts from the pinhole's result to take over its pixel; the origin and
                    // direction left in it are overwritten by the call.
                    CameraRayParams r = pin;
                    r.lens[0] = lens;
                    r.lens[1] = 1 - lens;
                    generateCameraRay(c, r);
                    const V3 o = col(r.origin), dir = col(r.direction), off = o - eye;
                    EXPECT_NEAR(dot(off, d), 0.0f, 1e-5f) << "on a disc across the ray";
                    // apertureSize is the diameter, so 0.5 allows offsets up to 0.25.
                    EXPECT_LE(std::sqrt(dot(off, off)), 0.25f + 1e-5f) << "inside the aperture";
                    spread = std::max(spread, std::sqrt(dot(off, off)));
                    const V3 toFocus = focus - o;
                    const V3 miss = toFocus - dir * dot(toFocus, dir);
                    EXPECT_LT(std::sqrt(dot(miss, miss)), 1e-4f) << "through the focus point";
                }
                // Rays that all left from the eye would pass every check in the loop; the widest
                // offset shows that the samples really spread.
                EXPECT_GT(spread, 0.05f) << "the lens has its width";
            }
    }
}

// A filter's sample that crossed from its pixel into another view of the image (a cube face,
// a top/bottom stereo image's other eye) comes back mirrored about the pixel's centre; one that
// stays in the view, or crosses where the views meet in the world, is kept.
TEST(CameraRay, AFilterSampleStaysInItsPixelsView) {
    // Only the coordinate that crossed is mirrored: about 127.5 the sample 128.4 becomes 255 -
    // 128.4 = 126.6, and its row 11.2 stays. Side by side, the spheres' shared edge looks
    // backwards in both eyes, so crossing it is no jump in direction and the sample is kept, as is
    // one past the pole.
    struct Case {
        const char* name;
        int32_t flags, width, height;
        float cx, cy, px, py;  // the pixel's centre and the sample
        float x, y;            // the sample kept
    } cases[] = {
        {"cube, inside a face", kCameraCube6x1, 768, 128, 127.5f, 10.5f, 127.9f, 11.2f, 127.9f, 11.2f},
        {"cube, into the next face", kCameraCube6x1, 768, 128, 127.5f, 10.5f, 128.4f, 11.2f, 126.6f, 11.2f},
        {"cube, into the one before", kCameraCube6x1, 768, 128, 128.5f, 10.5f, 127.7f, 11.2f, 129.3f, 11.2f},
        {"stereo cube, the eyes' seam", kCameraStereoCube6x1, 1536, 128, 767.5f, 3.5f, 768.25f, 3, 766.75f,
         3},
        {"stereo cube, top and bottom", kCameraStereoCube6x1 | kCameraStereoTopBottom, 768, 256, 200.5f,
         127.5f, 200.7f, 128.5f, 200.7f, 126.5f},
        {"stereo sphere, top and bottom", kCameraStereoSpherical | kCameraStereoTopBottom, 360, 360, 10.5f,
         180.5f, 10.5f, 179.75f, 10.5f, 181.25f},
        {"stereo sphere, side by side", kCameraStereoSpherical, 720, 180, 359.5f, 50.5f, 360.25f, 50.5f,
         360.25f, 50.5f},
        {"sphere, past the pole", kCameraSpherical, 360, 180, 10.5f, 0.5f, 10.5f, -0.25f, 10.5f, -0.25f},
        {"perspective", kCameraPerspective, 64, 48, 31.5f, 23.5f, 32.2f, 22.9f, 32.2f, 22.9f},
    };
    for (const Case& k : cases) {
        HLSLCameraData c = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60, k.width, k.height);
        c.physProp.cameraTypeAndFlags = k.flags;
        float px = k.px, py = k.py;
        kernels::keepSampleInPixelsView(c, k.cx, k.cy, px, py);
        EXPECT_FLOAT_EQ(px, k.x) << k.name;
        EXPECT_FLOAT_EQ(py, k.y) << k.name;
    }
}

// Cameras that agree on everything the projection reads project every point to the same
// pixel position, bit for bit, so its difference (the motion of a still camera) is zero;
// any of those values apart, and the two count as different.
TEST(CameraRay, CamerasAgreeOnAProjectionExactlyWhenTheyShareWhatItReads) {
    using kernels::projectToPixel;
    using kernels::sameProjection;
    // change alters one thing in a copy of the base camera. It is a plain function pointer, so the
    // lambdas in the table can't capture anything.
    struct Case {
        const char* name;
        bool same;
        void (*change)(HLSLCameraData&);
    };
    // The smallest step upwards a float can take, so even a comparison with a tiny tolerance would
    // fail. It is static because the lambdas that call it have no captures.
    static float (*const nudge)(float) = [](float v) { return std::nextafter(v, 1e30f); };
    // The zoom case changes precalc, the value the projection reads. A vertical shift of -0.0f
    // equals 0 under == but has other bits, and must count as different.
    const Case cases[] = {
        {"a copy", true, [](HLSLCameraData&) {}},
        {"the far clip", true, [](HLSLCameraData& c) { c.clipFar *= 2; }},
        {"the inverse", true, [](HLSLCameraData& c) { c.w2c_x[0] = 7; }},
        {"the unused fourth of an axis", true, [](HLSLCameraData& c) { c.c2w_z[3] = 3; }},
        {"the focus", true, [](HLSLCameraData& c) { c.physProp.focusDist = 9; }},
        {"the right axis", false, [](HLSLCameraData& c) { c.c2w_x[0] = nudge(c.c2w_x[0]); }},
        {"the up axis", false, [](HLSLCameraData& c) { c.c2w_y[2] = nudge(c.c2w_y[2]); }},
        {"the forward axis", false, [](HLSLCameraData& c) { c.c2w_z[1] = nudge(c.c2w_z[1]); }},
        {"the position", false, [](HLSLCameraData& c) { c.c2w_offs[2] = nudge(c.c2w_offs[2]); }},
        {"the zoom", false, [](HLSLCameraData& c) { c.precalc = nudge(c.precalc); }},
        {"the width", false, [](HLSLCameraData& c) { c.pxWidth += 1; }},
        {"the height", false, [](HLSLCameraData& c) { c.pxHeight += 1; }},
        {"the type", false, [](HLSLCameraData& c) { c.physProp.cameraTypeAndFlags = kCameraOrthographic; }},
        {"per-pixel offsets", false,
         [](HLSLCameraData& c) { c.physProp.cameraTypeAndFlags |= kCameraPerPixelOffsets; }},
        {"the horizontal shift", false,
         [](HLSLCameraData& c) { c.physProp.horShift_or_panoCamFovX = 0.01f; }},
        {"the vertical shift", false, [](HLSLCameraData& c) { c.physProp.vertShift_or_panoCamFovY = -0.0f; }},
        {"the orthographic width", false, [](HLSLCameraData& c) { c.physProp.orthoWidth = 3; }},
    };
    const HLSLCameraData base = cameraConstants({1, -8, 2}, {-0.1f, 1, -0.25f}, {0, 0, 1}, 50, 320, 200);
    for (const Case& k : cases) {
        HLSLCameraData other = base;
        k.change(other);
        // Asked in both orders, since the answer must not depend on which camera comes first.
        EXPECT_EQ(sameProjection(base, other), k.same) << k.name;
        EXPECT_EQ(sameProjection(other, base), k.same) << k.name;
        // Cameras that differ are promised nothing about their pixels, so only matching ones go on
        // to project points.
        if (!k.same) continue;
        // The steps 0.75 and 0.5 are exact in binary, so both loops reach their upper ends and
        // visit 9 by 13 points.
        for (float x = -3; x <= 3; x += 0.75f)
            for (float z = -2; z <= 4; z += 0.5f) {
                const kernels::Vec3 point{x, 3.3f, z};
                float ax = 0, ay = 0, bx = 0, by = 0;
                const bool a = projectToPixel(base, point, ax, ay), b = projectToPixel(other, point, bx, by);
                ASSERT_EQ(a, b) << k.name;
                // When both refuse the point, px and py hold no result to compare.
                if (!a) continue;
                const float dx = ax - bx, dy = ay - by;
                uint32_t bits[2];
                // The bits are compared because only +0 has all of them clear: a difference of -0
                // or a NaN from non-finite positions fails here.
                std::memcpy(&bits[0], &dx, 4);
                std::memcpy(&bits[1], &dy, 4);
                EXPECT_EQ(bits[0], 0u) << k.name;
                EXPECT_EQ(bits[1], 0u) << k.name;
            }
    }
}

}  // namespace
}  // namespace nebx::testing
