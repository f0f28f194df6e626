// Depth of field in the viewport after a restart: the first sample goes through the lens
// centre (a pinhole's), and the image shown must weigh it as the accumulation does, not keep
// the subject sharp for many frames while a job renders it blurred.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"

using namespace nebx;

namespace {

constexpr int kDefocusWidth = 64, kDefocusHeight = 48;

// A red cube before a pale sky, 5 m from a 40 mm f/1 lens focused at 0.35 m: its edges blur
// over some eight pixels, a pinhole's are one pixel wide.
const char* const kDefocusScene = R"(SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=1.0; seconds_scale=1.0; frames_scale=24.0; scene_upDir=Vector(0, 0, 1); photometric_scale=0.001;
}
SettingsEnvironment settingsEnvironment { bg_color=Color(0.91, 0.956, 1); gi_color=Color(0.91, 0.956, 1); }
RenderView renderView {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -6, 1));
  fov=0.785398;
}
CameraPhysical camera {
  film_width=36.0; focal_length=40.0; f_number=1.0; use_dof=1; specify_focus=1; focus_distance=0.35; exposure=0;
}
GeomStaticMesh cube_mesh {
  vertices=ListVector(Vector(-1, -1, -1), Vector(1, -1, -1), Vector(1, 1, -1), Vector(-1, 1, -1),
                      Vector(-1, -1, 1), Vector(1, -1, 1), Vector(1, 1, 1), Vector(-1, 1, 1));
  faces=ListIntHex("000000000300000002000000000000000200000001000000040000000500000006000000040000000600000007000000000000000100000005000000000000000500000004000000010000000200000006000000010000000600000005000000020000000300000007000000020000000700000006000000030000000000000004000000030000000400000007000000");
}
BRDFDiffuse red_brdf { color=Color(0.8, 0.1, 0.1); }
MtlSingleBRDF red_mtl { brdf=red_brdf; }
Node cube@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 1));
  geometry=cube_mesh; material=red_mtl;
}
)";

// The width in pixels of the cube's left and right edges together: across the middle rows'
// mean blue (the sky's is high, the cube's low) each column counts by how far it lies
// between the two, 4 t (1 - t); levels from `levels`, the converged image.
double edgeWidth(const std::vector<float>& rgb, const std::vector<float>& levels) {
    const auto profile = [](const std::vector<float>& image) {
        std::vector<double> p(kDefocusWidth, 0.0);
        for (int y = kDefocusHeight / 3; y < 2 * kDefocusHeight / 3; ++y)
            for (int x = 0; x < kDefocusWidth; ++x)
                p[size_t(x)] += image[(size_t(y) * kDefocusWidth + size_t(x)) * 3 + 2];
        return p;
    };
    const std::vector<double> p = profile(rgb), reference = profile(levels);
    double low = reference[0], high = reference[0];
    for (double v : reference) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    double width = 0;
    for (double v : p) {
        const double t = std::clamp((v - low) / (high - low), 0.0, 1.0);
        width += 4.0 * t * (1.0 - t);
    }
    return width;
}

struct ViewportFilters {
    bool temporalFilter, spatialFilter;
    const char* name;
};

void PrintTo(const ViewportFilters& f, std::ostream* os) { *os << f.name; }

class DefocusRestartTest : public nebx::testing::KernelCoreTest,
                           public ::testing::WithParamInterface<ViewportFilters> {
protected:
    DefocusRestartTest() : nebx::testing::KernelCoreTest(kDefocusWidth, kDefocusHeight) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        const std::string path = kxos::scratchPath("defocus_cube.tsscene");
        std::ofstream(path) << kDefocusScene;
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(path.c_str(), -1, options, nullptr));
        // The viewport's own denoiser with its temporal anti-aliasing, as the window starts.
        ASSERT_NO_FATAL_FAILURE(useDenoiser(kDenoiserBuiltIn, kDefocusWidth, kDefocusHeight));
        PostProcessOptions& o = *core->postProcessOptions();
        o.denoiser_duration->setValue(Variant(1.0f));
        o.temporal_aa_on->setValue(Variant(true));
    }
};

// After a restart (the camera back where it was, a job's end) the blur shown at 8 and 16
// samples is the accumulation's: the first sample, a pinhole's, weighs 1/n in the image shown.
TEST_P(DefocusRestartTest, TheBlurShownAfterARestartIsTheAccumulations) {
    const ViewportFilters& f = GetParam();
    PostProcessOptions& o = *core->postProcessOptions();
    o.temporal_filter_on->setValue(Variant(f.temporalFilter));
    o.spatial_filter_on->setValue(Variant(f.spatialFilter));
    ASSERT_NO_FATAL_FAILURE(renderFrames(64));
    const std::vector<float> converged = tracedImage();
    const double convergedWidth = edgeWidth(converged, converged);
    ASSERT_GT(convergedWidth, 6.0) << "the cube's edges are out of focus";

    core->resetAccumulation(false, false);
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    ASSERT_EQ(core->sampleCount(), 1);
    const std::vector<float> pinhole = tracedImage();
    EXPECT_LT(edgeWidth(pinhole, converged), 0.5 * convergedWidth) << "the first sample is the lens centre's";
    for (int n = 2; n <= 16; ++n) {
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        if (n != 8 && n != 16) continue;
        SCOPED_TRACE(n);
        ASSERT_EQ(core->sampleCount(), n);
        const std::vector<float> shown = shownImage(), traced = tracedImage();
        // The shown image as w x the first sample + (1 - w) x the mean of the others.
        double along = 0, length = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            const double others = (n * double(traced[i]) - pinhole[i]) / (n - 1);
            along += (shown[i] - others) * (pinhole[i] - others);
            length += (pinhole[i] - others) * (pinhole[i] - others);
        }
        ASSERT_GT(length, 0.0);
        EXPECT_NEAR(along / length, 1.0 / n, 0.03);
        const double tracedWidth = edgeWidth(traced, converged);
        EXPECT_NEAR(edgeWidth(shown, converged), tracedWidth, 0.1 * tracedWidth);
    }
}

const ViewportFilters kViewportFilters[] = {
    {true, true, "temporal and spatial filters"},
    {false, true, "spatial filter only"},
    {true, false, "temporal filter only"},
};
INSTANTIATE_TEST_SUITE_P(Filters, DefocusRestartTest, ::testing::ValuesIn(kViewportFilters));

}  // namespace
