// The tables the renderer's sky and the shading library's sky both read: one folder, one reader,
// the same numbers on both sides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/sky_data_test.h"
#include "src/lights/sky_model.h"

namespace nebx {
namespace {

// Both sides read one synthetic folder and cook the same turbidity, albedo and elevation, and the
// results must agree channel by channel. The solar and PRG files are left out because nothing
// compared here depends on them.
TEST(SharedSkyTables, TheLibrarysHosekStateCooksTheRenderersParameters) {
    const std::string dir = kxos::freshScratchFolder("shared_sky_tables");
    testing::writeSyntheticSkyData(dir, {.solar = false, .hosek = true, .prg = false, .prgSun = true});
    testing::LogLines log;
    const std::unique_ptr<SkyData> renderer = loadSkyData(dir.c_str());
    ASSERT_TRUE(renderer->hosek);
    const std::unique_ptr<Verrin::HosekXyzData> library = Verrin::loadHosekXyzData(dir);
    ASSERT_TRUE(library);

    struct Case {
        float turbidity, albedo, elevation;
    };
    // Two cases sit at the ends of the ranges tried, turbidity 1 with albedo and elevation 0, and
    // turbidity 10 with albedo 1 and the sun overhead; the other three lie between.
    for (const Case& c : {Case{1.0f, 0.0f, 0.0f}, Case{2.5f, 0.3f, 0.2f}, Case{6.75f, 0.9f, 1.1f},
                          Case{10.0f, 1.0f, 1.5707964f}, Case{9.5f, 0.5f, 0.05f}}) {
        SCOPED_TRACE(std::to_string(c.turbidity) + " " + std::to_string(c.albedo) + " " +
                     std::to_string(c.elevation));
        Verrin::HosekSkyModelState state;
        // One grey albedo for all three channels, since the renderer's calls below take a single
        // value per channel.
        state.initXyz(*library, c.turbidity, {c.albedo, c.albedo, c.albedo}, c.elevation);
        for (int channel = 0; channel < 3; ++channel) {
            HosekConfig cooked;
            cookHosekConfiguration(renderer->hosek->coefficients[channel], c.turbidity, c.albedo, c.elevation,
                                   cooked);
            // The added 1 keeps the tolerance near 2e-6 for coefficients close to zero, while one
            // of size 9 is allowed 2e-5.
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(state.configs[channel][k], cooked.c[k], 2e-6f * (1.0f + std::fabs(cooked.c[k])))
                    << channel << " " << k;
            const float radiance =
                cookHosekRadiance(renderer->hosek->radiance[channel], c.turbidity, c.albedo, c.elevation);
            // Purely relative, so the radiance has to be positive: a negative one would give a
            // negative tolerance and fail.
            EXPECT_NEAR(state.radiances[channel], radiance, 2e-6f * radiance) << channel;
        }
    }

    // The PRG sun's solar table, the same numbers as the renderer's.
    EXPECT_EQ(Verrin::loadPrgSunRadianceTable(dir), renderer->prgSunRadiance);
}

}  // namespace
}  // namespace nebx
