// The camera's projections against the kernels' camera rays: the ray of the pixel a world
// point projects to passes through that point, for every lens the projections know.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_camera.h"
#include "src/scene/camera_state.h"

namespace nebx {
namespace {

// Builds cameras from small lens descriptions and checks their world-to-pixel projections against
// the rays the kernels generate. A helper aims and configures a CameraState, fillCameraData turns
// it into GPU constants and refreshes its cached axes, and the projections then read that cache.
// The parameterized test closes the loop from point to pixel to ray for each lens. The plain tests
// pin down the image centre, refused points, off-screen results, the stale cache, straight-down
// tilt correction and the spread of lens points over the aperture.
struct Lens {
    const char* name;
    bool orthographic;
    float zoom, horizontalOffset, verticalOffset, verticalTilt, horizontalTilt;
    bool tiltCorrection;
};

// A camera at (1, -8, 2) looking along +Y and a little down, 320 x 200, 50 degrees.
CameraState camera(const Lens& lens) {
    CameraState c;
    c.renderWidth = 320;
    c.renderHeight = 200;
    c.frame[3][0] = 1, c.frame[3][1] = -8, c.frame[3][2] = 2;
    // lookAt turns from eye and leaves the frame's position alone, so both must hold the same
    // place before it is called.
    std::copy(c.frame[3], c.frame[3] + 3, c.eye);
    const float target[3] = {0.9f, 0, 0};
    c.lookAt(target);
    c.fov = 50;
    // explicitFov is 1 by default, so this solves the focal length from fov. It runs before the
    // zoom, offsets and tilts are set, so they don't enter that solution. imageDistance keeps its
    // default 10, which gives the projections a film slope of 36 / 10 = 3.6 at zoom 1.
    c.updateFieldOfView();
    c.zoom = lens.zoom;
    c.horizontalOffset = lens.horizontalOffset;
    c.verticalOffset = lens.verticalOffset;
    c.lensShift = lens.verticalTilt;
    c.horizontalShift = lens.horizontalTilt;
    if (lens.tiltCorrection) c.lensFlags |= kCameraVerticalTiltCorrection;
    if (lens.orthographic) {
        c.lensFlags = kCameraOrthographic;
        // 20 world units span the 320 pixels, so one unit is 16 pixels.
        c.orthographicWidth = 20;
    }
    return c;
}

// Holds no state of its own; each instance gets its Lens through GetParam. The plain tests below
// share the name but have no parameter.
class CameraProjection : public ::testing::TestWithParam<Lens> {};

TEST_P(CameraProjection, TheCameraRayOfTheProjectedPixelPassesThroughThePoint) {
    CameraState c = camera(GetParam());
    HLSLCameraData data;
    c.fillCameraData(data);
    const float points[][3] = {{0, 0, 0}, {1.5f, 2, 1}, {-2, 3, -1}, {0.3f, -4, 1.8f}, {2.5f, 6, 3}};
    for (const auto& p : points) {
        float pixel[2];
        uint8_t onScreen = 0;
        const bool ok = GetParam().orthographic ? c.projectOrthographic(p, pixel, onScreen)
                                                : c.projectPerspective(p, pixel, onScreen);
        // A refused point has no meaningful pixel to trace a ray through, so the test stops here.
        ASSERT_TRUE(ok) << p[0] << ", " << p[1] << ", " << p[2];
        EXPECT_EQ(onScreen, 1);
        kernels::CameraRayParams r{};
        r.pixel[0] = pixel[0];
        r.pixel[1] = pixel[1];
        r.lens[0] = r.lens[1] = 0.5f;
        kernels::generateCameraRay(data, r);
        ASSERT_EQ(r.valid, 1u);
        // along is the point's distance down the ray, which takes the direction to be of unit
        // length. Distances start at the ray's own origin, not the eye, because orthographic rays
        // don't share one origin.
        float op[3], along = 0, lengthSq = 0;
        for (int i = 0; i < 3; ++i) {
            op[i] = p[i] - r.origin[i];
            along += op[i] * r.direction[i];
            lengthSq += op[i] * op[i];
        }
        float offSq = 0;
        for (int i = 0; i < 3; ++i)
            offSq += (op[i] - r.direction[i] * along) * (op[i] - r.direction[i] * along);
        // The miss is the part of op perpendicular to the ray, and the tolerance grows with
        // distance: a point 10 units away may be off by 0.002.
        EXPECT_LT(std::sqrt(offSq), 2e-4f * std::sqrt(lengthSq))
            << "point (" << p[0] << ", " << p[1] << ", " << p[2] << ") at pixel " << pixel[0] << ", "
            << pixel[1];
        // The perpendicular distance alone would also accept a point behind the ray's origin.
        EXPECT_GT(along, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, CameraProjection,
                         ::testing::Values(Lens{"plain", false, 1, 0, 0, 0, 0, false},
                                           Lens{"zoomed", false, 2.5f, 0, 0, 0, 0, false},
                                           Lens{"shifted", false, 1, 0.12f, -0.07f, 0, 0, false},
                                           Lens{"tilted", false, 1, 0, 0, 0.2f, -0.15f, false},
                                           Lens{"tilt_corrected", false, 1, 0.05f, 0, 0, 0.1f, true},
                                           Lens{"orthographic", true, 1, 0, 0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<Lens>& i) { return std::string(i.param.name); });

TEST(CameraProjection, TheCentreOfTheViewIsTheCentreOfTheImage) {
    for (bool ortho : {false, true}) {
        CameraState c = camera({"", ortho, 1, 0, 0, 0, 0, false});
        HLSLCameraData data;
        c.fillCameraData(data);
        // Any point along forward has camera x and y of 0, which lands on (0.5 * 320, 0.5 * 200).
        const float p[3] = {c.eye[0] + 5 * c.forward[0], c.eye[1] + 5 * c.forward[1],
                            c.eye[2] + 5 * c.forward[2]};
        float pixel[2];
        uint8_t onScreen = 0;
        ASSERT_TRUE(ortho ? c.projectOrthographic(p, pixel, onScreen)
                          : c.projectPerspective(p, pixel, onScreen));
        EXPECT_NEAR(pixel[0], 160, 1e-3f);
        EXPECT_NEAR(pixel[1], 100, 1e-3f);
        EXPECT_EQ(onScreen, 1);
    }
}

TEST(CameraProjection, TheEyeAndPointsBehindHaveNoPixel) {
    for (bool ortho : {false, true}) {
        CameraState c = camera({"", ortho, 1, 0, 0, 0, 0, false});
        HLSLCameraData data;
        c.fillCameraData(data);
        const float behind[3] = {c.eye[0] - c.forward[0], c.eye[1] - c.forward[1], c.eye[2] - c.forward[2]};
        // The cast gives both list entries one pointer type, which the braced list needs for
        // deduction.
        for (const float* p : {static_cast<const float*>(c.eye), behind}) {
            // Values no projection would leave here show that the outputs are written even on
            // refusal.
            float pixel[2] = {7, 7};
            uint8_t onScreen = 9;
            // Orthographic refusal rests on depth alone: the eye has depth 0, below the 1e-6
            // minimum, yet still yields pixel (160, 100) with the flag set.
            EXPECT_FALSE(ortho ? c.projectOrthographic(p, pixel, onScreen)
                               : c.projectPerspective(p, pixel, onScreen));
            if (!ortho) {
                // The perspective form stops before computing a pixel; the orthographic one
                // computes pixel and flag whatever its result.
                EXPECT_EQ(onScreen, 0);
                EXPECT_EQ(pixel[0], 0.0f);
                EXPECT_EQ(pixel[1], 0.0f);
            }
        }
    }
}

TEST(CameraProjection, OffScreenInFrontIsTrueWithoutTheFlagInPerspectiveAndFalseOrthographic) {
    for (bool ortho : {false, true}) {
        CameraState c = camera({"", ortho, 1, 0, 0, 0, 0, false});
        HLSLCameraData data;
        c.fillCameraData(data);
        // Far to the right of the view, in front.
        float p[3];
        // In perspective u is 40 / (3.6 * 5) = 2.22, so x is about 871; orthographic u is 40 / 20
        // = 2, so x is 800.
        for (int i = 0; i < 3; ++i) p[i] = c.eye[i] + 5 * c.forward[i] + 40 * c.right[i];
        float pixel[2];
        uint8_t onScreen = 1;
        EXPECT_EQ(
            ortho ? c.projectOrthographic(p, pixel, onScreen) : c.projectPerspective(p, pixel, onScreen),
            !ortho);
        EXPECT_EQ(onScreen, 0);
        EXPECT_GT(pixel[0], 320);  // written even when false
    }
}

TEST(CameraProjection, ProjectionsUseTheCachedFrameWithoutRefreshingIt) {
    CameraState c = camera({"", false, 1, 0, 0, 0, 0, false});
    HLSLCameraData data;
    c.fillCameraData(data);
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = c.eye[i] + 5 * c.forward[i];
    // A moved frame is not seen until the next fill.
    c.frame[3][0] += 100;
    c.changed = 1;
    float pixel[2];
    uint8_t onScreen = 0;
    ASSERT_TRUE(c.projectPerspective(p, pixel, onScreen));
    EXPECT_NEAR(pixel[0], 160, 1e-3f);
    // Clearing the mark here would make the next fillCameraData skip the moved frame.
    EXPECT_EQ(c.changed, 1);
}

TEST(CameraProjection, TiltCorrectionStraightDownHasNoPixel) {
    CameraState c = camera({"", false, 1, 0, 0, 0, 0, true});
    // Looking straight down (-Z) with the world's up Z: the up vector lies in the ground plane.
    const float f[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}};
    // Row 2 points backward, so the fill negates it into a forward of (0, 0, -1).
    std::copy(&f[0][0], &f[0][0] + 12, &c.frame[0][0]);
    c.changed = 1;
    HLSLCameraData data;
    c.fillCameraData(data);
    // Ten units straight ahead, so the in-front checks pass and the tilt correction decides. The
    // up vector's ground part has squared length 1, and the tilt would divide by the root of 1 -
    // 1.
    const float p[3] = {0, 0, 0};
    float pixel[2];
    uint8_t onScreen = 1;
    EXPECT_FALSE(c.projectPerspective(p, pixel, onScreen));
    EXPECT_EQ(onScreen, 0);
}

// The centre bias spreads the lens points over the aperture as a radial fraction raised to its
// power (1 / (bias + 1) above 0, 1 - bias below): the mean squared lens offset is 2 / (power + 1)
// times an even aperture's, a bright rim above 0 and a bright core below, within the same outline
// for a round and a bladed aperture.
TEST(CameraProjection, TheCentreBiasMovesTheLensPointsToTheRimOrTheCore) {
    for (const int blades : {0, 6}) {
        CameraState c = camera(Lens{"plain", false, 1, 0, 0, 0, 0, false});
        c.lensFlags |= kCameraDepthOfField;
        if (blades) c.lensFlags |= kCameraPolygonalAperture;
        c.bladeCount = blades;
        c.aperture = 0.4f;
        c.focusDistance = 5;
        double evenSquare = 0;
        // Bias 0 must come first, since its mean square is the divisor for the others.
        for (const float bias : {0.0f, 1.0f, -1.0f, 0.5f}) {
            SCOPED_TRACE(std::to_string(blades) + " blades, bias " + std::to_string(bias));
            c.centerBias = bias;
            HLSLCameraData data;
            // The bias power is computed during the fill, so each bias needs a new one.
            c.fillCameraData(data);
            double square = 0, widest = 0;
            const int n = 64;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    kernels::CameraRayParams r{};
                    r.pixel[0] = 160, r.pixel[1] = 100;
                    // Cell midpoints cover the lens square evenly and repeatably without touching
                    // its edges.
                    r.lens[0] = (i + 0.5f) / n, r.lens[1] = (j + 0.5f) / n;
                    kernels::generateCameraRay(data, r);
                    double d2 = 0;
                    for (int k = 0; k < 3; ++k) d2 += std::pow(double(r.origin[k]) - c.eye[k], 2.0);
                    square += d2 / (n * n);
                    widest = std::max(widest, std::sqrt(d2));
                }
            if (bias == 0) evenSquare = square;
            const double power = bias > 0 ? 1.0 / (bias + 1.0) : 1.0 - bias;
            // Bias 1 gives power 0.5 and ratio 1.33; bias -1 gives power 2 and ratio 0.67.
            EXPECT_NEAR(square / evenSquare, 2.0 / (power + 1.0), 0.02);
            // The aperture of 0.4 is a diameter, so no lens point may lie beyond 0.2, while the
            // widest must come within 5 percent of it.
            EXPECT_LE(widest, 0.2 * 1.0001);
            EXPECT_GT(widest, 0.2 * 0.95);
        }
    }
}

}  // namespace
}  // namespace nebx
