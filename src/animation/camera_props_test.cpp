#include "src/animation/camera_props.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "src/preferences/scene_props.h"

namespace nebx {
namespace {

// A white balance beyond the colour's range shows at its edge, and a channel that is not a
// number shows as 0, the multiplier the exposure gives it.
TEST(CameraProps, TheWhiteBalanceShowsEachChannelWithinZeroToOne) {
    const float nan = std::nanf("");
    const struct {
        float channel;
        double shown;
    } rows[] = {{0.5f, 0.5}, {2.0f, 1.0}, {-1.0f, 0.0}, {nan, 0.0}, {INFINITY, 1.0}};
    for (const auto& r : rows) {
        const QColor c = whiteBalanceColour(r.channel, 1.0f, 0.25f);
        ASSERT_TRUE(c.isValid()) << r.channel;
        EXPECT_NEAR(c.redF(), r.shown, 1e-4) << r.channel;
        EXPECT_NEAR(c.greenF(), 1.0, 1e-4);
        EXPECT_NEAR(c.blueF(), 0.25, 1e-4);
        EXPECT_EQ(c.alphaF(), 1.0);
    }
}

TEST(CameraProps, AFarClipOfNoFarPlaneShowsAsOne) {
    const struct {
        float far;
        double shown;
    } rows[] = {{250.0f, 250.0},
                {1e11f, double(1e11f)},
                {float(kUnboundedFarClip), kUnboundedFarClip},
                {5e12f, kUnboundedFarClip},
                {kNoFarClip, kUnboundedFarClip},
                {FLT_MAX, kUnboundedFarClip}};
    for (const auto& r : rows) EXPECT_EQ(shownFarClip(r.far), r.shown) << r.far;
}

// The aperture shown: the typed one with the override; without it the one in force, which a
// block refreshed from a camera carries and a file's camera does not have yet.
TEST(CameraProps, TheApertureShownIsTheOneTheCameraRendersWith) {
    CameraParams c{};
    c.metersScale = 0.01f;
    c.apertureMm = 12.0f;
    c.aperture = 0.5f;  // scene units: 5 mm
    const struct {
        int32_t override;
        float aperture;
        double shown;
    } rows[] = {{1, 0.5f, 12.0}, {0, 0.5f, 5.0}, {0, 0.0f, 12.0}, {1, 0.0f, 12.0}};
    for (const auto& r : rows) {
        SceneProps p;
        c.apertureOverride = r.override;
        c.aperture = r.aperture;
        applyCameraParams(p, c);
        EXPECT_EQ(p.camApertureSizeOverride(), r.override != 0);
        EXPECT_NEAR(p.camApertureSizeMM(), r.shown, 1e-5) << r.override << " " << r.aperture;
    }
}

}  // namespace
}  // namespace nebx
