#include "src/renderer/physical_camera_lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "src/renderer/camera_parameters.h"

namespace kestrix {
namespace {

// Thin lens without tilt or shift: the image lies at v = F D / (D - F), and the film gate,
// narrowed by the zoom, spans 2 atan(G / (2 v Z)).
double thinLensFov(double g, double f, double z, double d) {
    const double v = f * d / (d - f);
    return 2.0 * std::atan(g / (2.0 * v * z));
}
double thinLensFocal(double fov, double g, double z, double d) {
    const double v = g / (2.0 * z * std::tan(fov / 2.0));
    return v * d / (v + d);
}

struct LensCase {
    float gate, focal, zoom, focus;
};
const LensCase kCases[] = {
    {3.6f, 3.5f, 1, 10},           // 36 mm gate, 35 mm lens at 0.01 m per unit, focused at 10 units
    {3.6f, 3.5f, 1, 1e6f},         // focused far away: the classic 54.4 degrees
    {3.6f, 5.0f, 2, 100},          // zoomed in
    {2.4f, 1.2f, 0.5f, 3},         // short focus, zoomed out
    {0.036f, 0.05f, 1, 500},       // metre units
    {3.6e-5f, 3.5e-5f, 1, 0.01f},  // kilometre units: 35 mm focused at 10 m
    {3600, 3500, 1, 1e7f},         // units of 10 micrometres
};

TEST(PhysicalCameraLens, FieldOfViewFollowsTheThinLens) {
    for (const LensCase& c : kCases) {
        PhysicalCameraSetup s{c.gate, c.focal, c.zoom, c.focus};
        EXPECT_NEAR(physicalCameraFov(s), thinLensFov(c.gate, c.focal, c.zoom, c.focus), 2e-6)
            << c.gate << " " << c.focal << " " << c.zoom << " " << c.focus;
    }
    // 36 mm behind a 35 mm lens at infinity.
    PhysicalCameraSetup far{3.6f, 3.5f, 1, 1e6f};
    EXPECT_NEAR(physicalCameraFov(far) * 180 / 3.1415927f, 54.43f, 0.01f);
}

TEST(PhysicalCameraLens, BisectionFindsTheFocalLengthOfAFieldOfView) {
    for (const LensCase& c : kCases) {
        const double fov = thinLensFov(c.gate, c.focal, c.zoom, c.focus);
        PhysicalCameraSetup s{c.gate, 123, c.zoom, c.focus};
        const float found = focalLengthForFov(float(fov), s);
        EXPECT_EQ(s.focalLength, found);
        // The fov tolerance of the bisection, carried over to the length.
        EXPECT_NEAR(found, thinLensFocal(fov, c.gate, c.zoom, c.focus), 2e-3 * c.focal) << c.focal;
        // 24 halvings of 500 units bound how close a short lens can come.
        EXPECT_NEAR(physicalCameraFov(s), fov, 1e-5 + 4e-5 * fov / c.focal);
    }
}

TEST(PhysicalCameraLens, ShiftMattersOnlyOnATiltedLens) {
    PhysicalCameraSetup plain{3.6f, 3.5f, 1, 100};
    PhysicalCameraSetup shifted = plain;
    shifted.horShift = 0.2f;
    EXPECT_NEAR(physicalCameraFov(shifted), physicalCameraFov(plain), 1e-6);
    PhysicalCameraSetup tilted = plain;
    tilted.horTilt = 0.3f;
    EXPECT_GT(std::fabs(physicalCameraFov(tilted) - physicalCameraFov(plain)), 1e-4);
    PhysicalCameraSetup both = tilted;
    both.horShift = 0.2f;
    EXPECT_GT(std::fabs(physicalCameraFov(both) - physicalCameraFov(tilted)), 1e-4);
}

TEST(PhysicalCameraLens, UnreachableFieldsOfViewStopAtTheRangeEnds) {
    PhysicalCameraSetup s{3.6f, 3.5f, 1, 1e6f};
    // Far narrower than a 500-unit lens allows: the upper end after 24 halvings.
    EXPECT_NEAR(focalLengthForFov(1e-6f, s), 500.0f, 1e-3f);
    // The widest view is capped at 0.99 pi.
    s.focalLength = 1e-4f;
    EXPECT_FLOAT_EQ(physicalCameraFov(s), 3.1101768f);
}

TEST(PhysicalCameraLens, UndefinedLensesGiveNoDerivedValue) {
    const struct {
        float gate, focal, zoom, focus;
        bool defined;
    } cases[] = {
        {3.6f, 3.5f, 1, 10, true}, {3.6f, 3.5f, 1, 0, false},  {3.6f, 3.5f, 1, 3.5f, false},
        {3.6f, 3.5f, 1, 2, false}, {3.6f, 3.5f, 0, 10, false},
    };
    for (const auto& c : cases) {
        PhysicalCameraSetup s{c.gate, c.focal, c.zoom, c.focus};
        EXPECT_EQ(definedFov(s).has_value(), c.defined) << c.focus << " " << c.zoom;
    }
    // Focused nearer than the shortest lens of the search: no lens lies before the focus.
    PhysicalCameraSetup near{3.6f, 0, 1, 0.00005f};
    EXPECT_FALSE(definedFocalLengthForFov(0.5f, near).has_value());
    // Focused at 2 units a narrow view is still reached by a lens just short of the focus.
    PhysicalCameraSetup close{3.6f, 0, 1, 2};
    ASSERT_TRUE(definedFocalLengthForFov(0.01f, close).has_value());
    EXPECT_LT(close.focalLength, 2.0f);
    PhysicalCameraSetup zero{3.6f, 0, 1, 0};
    EXPECT_FALSE(definedFocalLengthForFov(1.0f, zero).has_value());
    PhysicalCameraSetup fine{3.6f, 0, 1, 10};
    EXPECT_TRUE(definedFocalLengthForFov(1.0f, fine).has_value());
    EXPECT_FALSE(definedFocalLengthForFov(std::numeric_limits<float>::quiet_NaN(), fine).has_value());
}

TEST(PhysicalCameraLens, MillimetresBecomeSceneUnits) {
    EXPECT_FLOAT_EQ(lensMmToSceneUnits(36, 0.01), 3.6f);
    EXPECT_FLOAT_EQ(lensMmToSceneUnits(35, 1.0), 0.035f);
}

nebx::CameraParams fovCamera(float fovDegrees, int32_t useFov, float focus) {
    nebx::CameraParams p;
    std::memset(&p, 0, sizeof p);
    p.fieldOfView = fovDegrees;
    p.useFieldOfView = useFov;
    p.filmGateMm = 36;
    p.focalLengthMm = 50;
    p.zoom = 1;
    p.focusDistance = focus;
    return p;
}

TEST(CameraFocalLength, StoredUnlessDrivenByTheFieldOfView) {
    EXPECT_EQ(fovCamera(10, 0, 1000).getFocalLength(0.01f), 50.0f);
    EXPECT_EQ(fovCamera(170, 0, 0).getFocalLength(0.01f), 50.0f);
    // 36 mm gate at 0.01 m per unit: 3.6 units; a view of 54.43 degrees at infinity is 35 mm.
    const double fov = thinLensFov(3.6, 3.5, 1, 1e6);
    EXPECT_NEAR(fovCamera(float(fov * 180 / M_PI), 1, 1e6f).getFocalLength(0.01f), 35.0f, 0.01f);
    const double nearFov = thinLensFov(3.6, 3.5, 1, 20);
    EXPECT_NEAR(fovCamera(float(nearFov * 180 / M_PI), 1, 20).getFocalLength(0.01f), 35.0f, 0.02f);
    // A kilometre per unit: the 36 mm gate is 3.6e-5 units and a 35 mm lens 3.5e-5.
    const double kmFov = thinLensFov(3.6e-5, 3.5e-5, 1, 1e3);
    EXPECT_NEAR(fovCamera(float(kmFov * 180 / M_PI), 1, 1e3f).getFocalLength(1000.0f), 35.0f, 0.02f);
    // Focused at 0 the lens is undefined: the stored value stays.
    EXPECT_EQ(fovCamera(54, 1, 0).getFocalLength(0.01f), 50.0f);
}

}  // namespace
}  // namespace kestrix
