// The bundled samples rendered through the core's frame loop, the mean colour of each quarter
// of the image held against what the renderer gave before: a change that should leave the
// kernels' results alone (a refactoring of shared code) shows here as a changed image.
//
// Embree and the vector code round differently on other processors, and a ray that grazes
// an edge may then hit where it missed: each quarter's mean is compared with a tolerance
// that such a pixel stays within, and a wrong material, light or camera does not.
// KESTRIX_PRINT_SAMPLE_MEANS=1 prints the table anew, after a change meant to alter images.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

struct SampleMeans {
    const char* file;
    // Red, green and blue of the upper left, upper right, lower left and lower right quarter.
    float quarters[12];
};

// Four progressive frames of 64 x 48.
constexpr SampleMeans kSamples[] = {
    {"alembic_sample",
     {0.73351, 0.7188, 0.77221, 0.734, 0.77113, 0.80684, 0.45385, 0.38487, 0.40488, 0.45218, 0.4721,
      0.49383}},
    {"animated_material",
     {0.83735, 0.76469, 0.79988, 0.8384, 0.76506, 0.80027, 0.51595, 0.41801, 0.43725, 0.51535, 0.41781,
      0.43704}},
    {"bump_map",
     {0.35309, 0.33415, 0.31958, 0.33651, 0.31851, 0.30492, 0.35206, 0.33318, 0.31874, 0.34218, 0.32385,
      0.3099}},
    {"cube",
     {0.88636, 0.84425, 0.88311, 0.88636, 0.84425, 0.88311, 0.83814, 0.61627, 0.64463, 0.83879, 0.61935,
      0.64785}},
    {"cube_animated",
     {0.88144, 0.821, 0.85879, 0.88156, 0.82156, 0.85938, 0.82534, 0.55577, 0.58135, 0.82623, 0.55997,
      0.58574}},
    {"env_sample",
     {0.11244, 0.043672, 0.060008, 0.11233, 0.04368, 0.06001, 0.31688, 0.22259, 0.21538, 0.28662, 0.19806,
      0.19297}},
    {"fog_sample",
     {0.23782, 0.25498, 0.48468, 0.23669, 0.25443, 0.48349, 0.27783, 0.26177, 0.39257, 0.27887, 0.2597,
      0.39036}},
    {"glass_pane",
     {0.83955, 0.77187, 0.8074, 0.83888, 0.76513, 0.80034, 0.52262, 0.42694, 0.4466, 0.51481, 0.41686,
      0.43604}},
    {"image_sequence",
     {0.94474, 0.76391, 0.76391, 0.9446, 0.76331, 0.76331, 0.94474, 0.76391, 0.76391, 0.94488, 0.76451,
      0.76451}},
    {"instancer_sample",
     {0.46127, 0.36248, 0.37916, 0.45983, 0.35842, 0.37492, 0.46002, 0.36194, 0.37859, 0.45476, 0.36107,
      0.37769}},
    {"lights_sample",
     {0.086009, 0.073894, 0.090211, 0.22344, 0.11882, 0.084058, 0.19151, 0.14146, 0.13436, 0.17836, 0.11953,
      0.10124}},
    {"multi_material",
     {0.42653, 0.41227, 0.54463, 0.42451, 0.41091, 0.54466, 0.43795, 0.32245, 0.35844, 0.43753, 0.32419,
      0.35652}},
    {"nested_sample",
     {0.89121, 0.90937, 0.95123, 0.89358, 0.90993, 0.95181, 0.51869, 0.45901, 0.48014, 0.51759, 0.45848,
      0.47958}},
    {"normal_map",
     {0.35474, 0.33571, 0.32107, 0.33994, 0.32175, 0.308, 0.35327, 0.33433, 0.31983, 0.34658, 0.32801,
      0.31383}},
    {"proxy_sample",
     {0.87414, 0.86245, 0.90215, 0.87351, 0.86154, 0.90119, 0.52173, 0.48995, 0.5125, 0.5221, 0.489, 0.5115}},
    {"render_sample",
     {0.83735, 0.76469, 0.79988, 0.8384, 0.76506, 0.80027, 0.51595, 0.41801, 0.43725, 0.51535, 0.41781,
      0.43704}},
    {"showcase",
     {0.53119, 0.35734, 0.27935, 0.48298, 0.37367, 0.33132, 0.64218, 0.48051, 0.3991, 0.55772, 0.44716,
      0.40064}},
    {"sky_sample",
     {0.85153, 0.69631, 0.56425, 0.46793, 0.40442, 0.39215, 0.12324, 0.10785, 0.13595, 0.1164, 0.10224,
      0.12968}},
    {"textured_sample",
     {0.84587, 0.76819, 0.80332, 0.7324, 0.87737, 0.80995, 0.41039, 0.44733, 0.56458, 0.52182, 0.53844,
      0.44517}},
    {"textured_windows_path",
     {0.84587, 0.76819, 0.80332, 0.7324, 0.87737, 0.80995, 0.41039, 0.44733, 0.56458, 0.52182, 0.53844,
      0.44517}},
    {"tsmat_sample",
     {0.72789, 0.78099, 0.92016, 0.72825, 0.78142, 0.92132, 0.3979, 0.43539, 0.56698, 0.39771, 0.43496,
      0.56632}},
    {"uv_channels",
     {0.26036, 0.26813, 0.14033, 0.2482, 0.20549, 0.18132, 0.24067, 0.25883, 0.10998, 0.26361, 0.20287,
      0.14616}},
    {"uvw_select",
     {0.34565, 0.32711, 0.31292, 0.34286, 0.32451, 0.3106, 0.34646, 0.3279, 0.31379, 0.34993, 0.33117,
      0.31681}},
};

class SampleImages : public SceneFileRender, public ::testing::WithParamInterface<SampleMeans> {
protected:
    void quarters(float out[12]) {
        for (int q = 0; q < 4; ++q) {
            double sum[3] = {0, 0, 0};
            const int x0 = (q % 2) * w / 2, y0 = (q / 2) * h / 2;
            for (int y = y0; y < y0 + h / 2; ++y)
                for (int x = x0; x < x0 + w / 2; ++x) {
                    const Pixel p = beauty(x, y);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            for (int c = 0; c < 3; ++c) out[3 * q + c] = float(sum[c] / double(w / 2 * (h / 2)));
        }
    }
};

TEST_P(SampleImages, RenderAsBefore) {
    open(64, 48);
    loadFile(std::string("../../samples/") + GetParam().file + ".tsscene");
    render(4);
    float got[12];
    quarters(got);
    if (std::getenv("KESTRIX_PRINT_SAMPLE_MEANS")) {
        std::printf("    {\"%s\", {", GetParam().file);
        for (int i = 0; i < 12; ++i) std::printf("%s%.5g", i ? ", " : "", got[i]);
        std::printf("}},\n");
        GTEST_SKIP() << "printed the table row instead of checking it";
    }
    for (int i = 0; i < 12; ++i) {
        const float want = GetParam().quarters[i];
        EXPECT_NEAR(got[i], want, 0.01f + 0.02f * std::fabs(want))
            << GetParam().file << ": quarter " << i / 3 << ", channel " << i % 3;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleImages, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleMeans>& info) {
                             return std::string(info.param.file);
                         });

}  // namespace
}  // namespace nebx::testing
