// The rendered proof of the tsimg file: offline jobs of the real program behind the console
// wrapper on the render sample, with render elements on (normals and Z depth from the settings
// file the test writes, albedo through NEBX_EXR_ALBEDO) and the multi-file element save. The
// tsimg file is read back with the render output's reader: colour, alpha and every element
// with its name and type, and colour equal to the PNG render of the same job within 8-bit
// rounding. With KESTRIX_TSIMG_VIEWS=folder every channel is also written there as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/ri_file.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/outputs/image_saving.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kSamples;
using testing::kWrapper;
constexpr int kTsimgWidth = 192, kTsimgHeight = 128;

struct Expected {
    const char* name;
    int32_t type, alias, flags;
};
// The channels of a multi-file save with alpha, normals (bit 0), Z (bit 1) and albedo, in the
// core's order; the file adds 0x4000 to the flags.
const Expected kChannels[] = {{"", 6, 1000, 0x4000},
                              {"Alpha", 1, 1001, 0x4000},
                              {"Z", 1, 1002, 0x4040},  // a float even in a half file
                              {"Bumped Normals", 5, 1003, 0x4040},
                              {"Albedo", 2, 1004, 0x4000}};

class TsimgRender : public testing::OfflineJobTest {
protected:
    void SetUp() override { makeJob("render_sample.tsscene"); }

    // One offline job to the output with the settings file's render elements.
    kxos::ChildResult render(const std::string& output, const std::string& settings) {
        return renderScene(settings, kTsimgWidth, kTsimgHeight, 8, output, {{"NEBX_EXR_ALBEDO", "1"}});
    }
};

const char* const kElementSettings =
    "[Preferences]\nsnapshotMultiFileElementSave=true\nsnapshotElementMask=0x3\n";

// A channel's floats, pixel after pixel.
std::vector<float> floatsOf(const kxtest::RecordingCallback& got, int32_t channel, int32_t components) {
    const std::vector<uint8_t> bytes = got.image(channel, 4 * components);
    std::vector<float> values(bytes.size() / 4);
    if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

int32_t componentsOf(int32_t type) { return type == 6 ? 4 : type == 1 ? 1 : type == 3 ? 2 : 3; }

// A channel as an 8-bit picture to look at: colours as they are, alpha and depth as grey
// (depth scaled by its largest finite value), normals mapped from -1..1.
void writeView(const std::string& path, const std::vector<float>& v, const Expected& c) {
    const int32_t n = componentsOf(c.type);
    float far = 0;
    if (c.alias == 1002)
        for (float z : v)
            if (std::isfinite(z)) far = std::max(far, z);
    std::vector<uint32_t> pixels(size_t(kTsimgWidth) * kTsimgHeight);
    for (size_t p = 0; p < pixels.size(); ++p) {
        float rgb[3];
        for (int k = 0; k < 3; ++k) {
            float x = v[p * n + size_t(std::min(k, n - 1))];
            if (c.alias == 1003) x = x * 0.5f + 0.5f;
            if (c.alias == 1002) x = far > 0 ? x / far : 0;
            rgb[k] = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
        }
        pixels[p] = uint32_t(rgb[0] * 255 + 0.5f) | uint32_t(rgb[1] * 255 + 0.5f) << 8 |
                    uint32_t(rgb[2] * 255 + 0.5f) << 16 | 0xFF000000u;
    }
    const TsUtils::IMGINFO info = nebx::imageFileInfo(kTsimgWidth, kTsimgHeight);
    EXPECT_TRUE(
        TsUtils::SavePNGFile(path.c_str(), &info, reinterpret_cast<const uint8_t*>(pixels.data())).isOk())
        << path;
}

TEST_F(TsimgRender, AllChannelsOfAJobReadBackAndTheColourIsThePngRender) {
    const kxos::ChildResult tsimg = render("render.tsimg", kElementSettings);
    ASSERT_EQ(tsimg.exitCode, 0) << tsimg.out << tsimg.err;
    // The one file of all channels, and nothing beside it.
    EXPECT_EQ(jobFilesStartingWith("render"), std::vector<std::string>{"render.tsimg"});

    TsUtils::RIFile file;
    ASSERT_TRUE(file.Open((dir() + "/render.tsimg").c_str(), nullptr).isOk());
    kxtest::RecordingCallback got;
    const TsUtils::ErrorCode parsed = file.ParseFile(&got);
    (void)file.Close();
    ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
    ASSERT_EQ(got.width, kTsimgWidth);
    ASSERT_EQ(got.height, kTsimgHeight);
    ASSERT_EQ(got.channelCount, int32_t(std::size(kChannels)));
    // The render sample's camera: 45 degrees across, standing 7 back, 6 in front of the cube's face.
    EXPECT_NEAR(got.camera.fieldOfView, 0.785398f, 1e-5f);
    EXPECT_NEAR(got.camera.transform[14], -7.0f, 1e-4f);
    EXPECT_EQ(got.camera.transform[15], 1.0f);
    const char* views = std::getenv("KESTRIX_TSIMG_VIEWS");
    std::vector<std::vector<float>> values;
    for (size_t i = 0; i < std::size(kChannels); ++i) {
        const Expected& c = kChannels[i];
        EXPECT_EQ(got.names[i], c.name) << i;
        EXPECT_EQ(got.types[i], c.type) << c.name;
        EXPECT_EQ(got.aliases[i], c.alias) << c.name;
        EXPECT_EQ(got.flags[i], c.flags) << c.name;
        values.push_back(floatsOf(got, int32_t(i), componentsOf(c.type)));
        ASSERT_EQ(values.back().size(), size_t(kTsimgWidth) * kTsimgHeight * size_t(componentsOf(c.type)))
            << c.name;
        if (views && *views) {
            fs::create_directories(views);
            writeView(
                std::string(views) + "/" + (i == 0 ? "color" : std::to_string(i) + "_" + c.name) + ".png",
                values.back(), c);
        }
    }
    // The elements hold a picture, not a constant: depth and normals vary over the image.
    for (size_t i : {size_t(2), size_t(3)}) {
        const auto [lo, hi] = std::minmax_element(values[i].begin(), values[i].end());
        EXPECT_GT(*hi - *lo, 0.1f) << kChannels[i].name;
    }
    // Alpha is the colour's fourth component.
    for (size_t p = 0; p < values[1].size(); ++p) ASSERT_EQ(values[1][p], values[0][p * 4 + 3]) << p;

    // The PNG render of the same job: the colour channels within 8-bit rounding.
    const kxos::ChildResult png = render("render.png", kElementSettings);
    ASSERT_EQ(png.exitCode, 0) << png.out << png.err;
    kxtest::PeerImage image;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(dir() + "/render.png", image, &log)) << log;
    ASSERT_EQ(image.width, kTsimgWidth);
    ASSERT_EQ(image.height, kTsimgHeight);
    ASSERT_GE(image.channels, 3);
    double worst = 0;
    for (int y = 0; y < kTsimgHeight; ++y)
        for (int x = 0; x < kTsimgWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const double stored = values[0][(size_t(y) * kTsimgWidth + x) * 4 + k] * 255.0;
                worst = std::max(worst, std::abs(stored - image.at(x, y, k)));
            }
    EXPECT_LE(worst, 0.5 + 1e-3);
    RecordProperty("colourDifference", std::to_string(worst));
    // The picture is the render, not an empty sky.
    const auto [lo, hi] = std::minmax_element(values[0].begin(), values[0].end());
    EXPECT_GT(*hi - *lo, 0.2f);
}

}  // namespace
}  // namespace kestrix
