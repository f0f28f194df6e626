/*
 * Renders a linear ramp map over the UV square, a plane and a sphere and compares each picture
 * with a stored reference image. Two further tests turn the comparison on itself: they feed it a
 * reference name that does not exist and a ramp of the wrong slope, and pass only if it reports
 * the failure. The last one shares its reference with the first and removes the files that its
 * failed comparison leaves.
 */
#include "sources/Tintwork/testdata/map_image.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sources/Tintwork/testdata/probe_maps.h"

namespace {

using namespace tintwork::testing;

TEST(RampMapGolden, OnTheUvSquareThePlaneAndTheSphere) {
    EntityHolder<RampMap> ramp = RampMap::make(1);
    Camera square;
    const MapImage flat = renderMap(*ramp, EvalKind::Mono, nullptr, square, 32, 32);
    // The ramp's value is u at the pixel centre.
    EXPECT_FLOAT_EQ(flat.rgba[0], 0.5f / 32);
    expectMatchesGolden(flat, "ramp_uv_square", 1e-3f);

    AnalyticScene scene;
    Shape plane;
    plane.size = 2;
    plane.objectToWorld = scaleTranslate(1, -1, -1, 0);
    scene.add(plane);
    const Camera pinhole = pinholeCamera(PrecisePos{0, -3, 3});
    const MapImage onPlane = renderMap(*ramp, EvalKind::Color, &scene, pinhole, 64, 48);
    expectMatchesGolden(onPlane, "ramp_plane", 2e-3f, 1);

    const AnalyticScene sphereScene = unitSphereScene();
    const Camera front = sphereCamera();
    const MapImage onSphere = renderMap(*ramp, EvalKind::Color, &sphereScene, front, 64, 64);
    // A miss gives the ramp no UVW: 0.
    EXPECT_EQ(onSphere.rgba[0], 0.0f);
    expectMatchesGolden(onSphere, "ramp_sphere", 2e-3f, 1);
}

TEST(RampMapGolden, AMissingReferenceFails) {
    // Static because EXPECT_FATAL_FAILURE runs its statement inside a function of its own, which
    // cannot reach this test's automatic variables.
    static MapImage image;
    image = renderMap(*RampMap::make(1), EvalKind::Mono, nullptr, Camera{}, 4, 4);
    EXPECT_FATAL_FAILURE(expectMatchesGolden(image, "no_such_reference", 1e-3f), "no reference image");
}

TEST(RampMapGolden, ADifferentImageFails) {
    // Half the slope of the reference: the first pixel centre gives 0.5 * 0.5 / 32 = 0.0078
    // instead of 0.0156, already beyond the tolerance of 0.001.
    EntityHolder<RampMap> ramp = RampMap::make(0.5f);
    const MapImage image = renderMap(*ramp, EvalKind::Mono, nullptr, Camera{}, 32, 32);
    EXPECT_NONFATAL_FAILURE(expectMatchesGolden(image, "ramp_uv_square", 1e-3f),
                            "differs from its reference");
    // It left the new image and the difference behind; this failure was wanted, so clear them.
    const std::filesystem::path failures =
        std::filesystem::path(std::getenv("TMPDIR")).parent_path() / "tintwork_golden_failures";
    // The process id is part of the file names, so these are the files of this run.
    const std::string stem = "ramp_uv_square." + std::to_string(::getpid());
    for (const char* suffix : {".exr", ".diff.exr", ".png"}) {
        EXPECT_TRUE(std::filesystem::exists(failures / (stem + suffix))) << suffix;
        std::filesystem::remove(failures / (stem + suffix));
    }
}

}  // namespace
