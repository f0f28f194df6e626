/*
 * Tests how CloudManager creates, fills, replaces and releases its textures, on a TextureManager
 * built with an empty device table. Resources builds byte patterns of the right sizes, and
 * record() lends them out as a CloudResources whose entries a test can spoil one at a time. The
 * fixture's log collects the messages, so the failure tests check both the text reported and which
 * textures stay without pixels. Image loads are queued and run only where a test calls
 * runQueuedLoads.
 */
#include "src/lights/cloud_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/shared_array.h"
#include "src/gpu/test_devices_test.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

// Resources of the right sizes: the noise counts its bytes, the tables their floats.
struct Resources {
    std::vector<uint8_t> noise = std::vector<uint8_t>(128 * 128 * 128);
    // 64 equal bytes, which are no PNG: a request gets its slot at once, and only the later
    // decoding fails.
    std::vector<uint8_t> png = std::vector<uint8_t>(64, 7);
    std::vector<float> transmittance = std::vector<float>(256 * 64 * 4);
    std::vector<float> scattering = std::vector<float>(256 * 128 * 32 * 4);
    std::vector<float> irradiance = std::vector<float>(64 * 16 * 4);
    Resources() {
        // Adding i / 128 makes neighbouring rows differ. Row k starts with 129 * k modulo 256, so
        // rows 0, 1 and 2 start with 0, 129 and 2; with i * 7 alone rows 0 and 2 would be equal
        // and a copy from the wrong row could pass.
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + i / 128);
        // Each float is its own index, so a value read back tells where it came from.
        for (size_t i = 0; i < transmittance.size(); ++i) transmittance[i] = float(i);
        for (size_t i = 0; i < irradiance.size(); ++i) irradiance[i] = -float(i);
        // Only the last float is not zero, which shows that the copy reaches the end of the table.
        scattering.back() = 0.5f;
    }
    // The record points into the vectors, so this object has to outlive its use and the vectors
    // must not be resized meanwhile.
    CloudResources record() const {
        auto bytes = [](const auto& v) {
            return CloudResource{reinterpret_cast<const uint8_t*>(v.data()),
                                 int64_t(v.size() * sizeof(v[0]))};
        };
        CloudResources r;
        r.texHighResNoise = bytes(noise);
        r.texCurl = r.texWeather = r.texCirrus = bytes(png);
        r.texTransmittance = bytes(transmittance);
        r.texScattering = bytes(scattering);
        r.texIrradiance = bytes(irradiance);
        return r;
    }
};

class CloudManagerTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a refusing allocator does not stay in place for the next
    // test.
    void TearDown() override {
        clouds.release();
        TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    }
    // Needs a slot of 0 or more, so tests assert the index before they call it.
    const TextureData& data(int32_t texture) { return textures->entry(clouds.textures[texture].index).data; }

    TsUtils::Table<Device*> none{-1};
    nebx::testing::LogLines log;
    // Declared before clouds and so destroyed after it: the release in the destructor of clouds
    // runs while the manager still exists.
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(none, nullptr);
    CloudManager clouds;
    Resources resources;
};

TEST_F(CloudManagerTest, SevenTexturesOfTheirSizesPitchesAndDepths) {
    clouds.loadTextures(*textures, resources.record());
    const struct {
        int32_t texture;
        uint32_t width, height, depth, channels, bits, rowPitch;
    } expected[] = {
        {CloudManager::kNoise, 128, 128, 128, 1, 8, 256},
        {CloudManager::kTransmittance, 256, 64, 1, 4, 32, 4096},
        {CloudManager::kScattering, 256, 128, 32, 4, 32, 4096},
        {CloudManager::kIrradiance, 64, 16, 1, 4, 32, 1024},
    };
    for (const auto& e : expected) {
        ASSERT_GE(clouds.textures[e.texture].index, 0) << e.texture;
        EXPECT_EQ(clouds.textures[e.texture].pinned, 1) << e.texture;
        const TextureData& d = data(e.texture);
        EXPECT_EQ(d.width[0], e.width) << e.texture;
        EXPECT_EQ(d.height[0], e.height) << e.texture;
        EXPECT_EQ(d.depth, e.depth) << e.texture;
        EXPECT_EQ(d.channels, e.channels) << e.texture;
        EXPECT_EQ(d.bitsPerChannel, e.bits) << e.texture;
        EXPECT_EQ(d.rowPitch[0], e.rowPitch) << e.texture;
        EXPECT_TRUE(d.hasPixels()) << e.texture;
    }
    // The images are requests of their own, decoded later.
    for (int32_t image : {CloudManager::kCurl, CloudManager::kWeather, CloudManager::kCirrus})
        EXPECT_GE(clouds.textures[image].index, 0) << image;
    int32_t indices[CloudManager::kCount];
    clouds.textureIndices(indices);
    for (int32_t i = 0; i < CloudManager::kCount; ++i) EXPECT_EQ(indices[i], clouds.textures[i].index);

    // The noise rows are padded to 256 bytes: 4,194,304 bytes, row k at 256 k.
    const TextureData& noise = data(CloudManager::kNoise);
    ASSERT_EQ(noise.pixels8.count(), 4194304);
    // The first two rows, the last row of slice 0, the first of slice 1 and the last row of the
    // volume, 128 * 128 - 1.
    for (int64_t k : {0, 1, 127, 128, 16383}) {
        EXPECT_EQ(std::memcmp(noise.pixels8.data() + 256 * k, resources.noise.data() + 128 * k, 128), 0) << k;
        // Byte 200 lies in the padding, which covers bytes 128 to 255 of a row.
        EXPECT_EQ(noise.pixels8.data()[256 * k + 200], 0) << k;
    }
    const TextureData& transmittance = data(CloudManager::kTransmittance);
    ASSERT_EQ(transmittance.pixels32.count(), 256 * 64 * 4);
    EXPECT_EQ(transmittance.pixels32.data()[1000], 1000.0f);
    EXPECT_EQ(data(CloudManager::kScattering).pixels32.data()[256 * 128 * 32 * 4 - 1], 0.5f);
    EXPECT_EQ(data(CloudManager::kIrradiance).pixels32.data()[3], -3.0f);
    EXPECT_EQ(log.count("cloud_manager"), 0);

    // Loading again replaces the references: the old slots go once their queued loads are
    // done (the bytes here are no image, so the loads fail).
    textures->runQueuedLoads();
    const int32_t live = textures->liveCount;
    // Failed image loads keep their slots while they are referenced, so all seven count as live.
    EXPECT_EQ(live, 7);
    clouds.loadTextures(*textures, resources.record());
    textures->runQueuedLoads();
    EXPECT_EQ(textures->liveCount, live);
    clouds.release();
    // Zero only if each load and each pixel upload left the reference counts balanced.
    EXPECT_EQ(textures->liveCount, 0);
}

TEST_F(CloudManagerTest, AResourceOfTheWrongSizeIsReportedAndItsTextureStaysEmpty) {
    const struct {
        CloudResource CloudResources::*field;
        int32_t texture;
        const char* check;
    } cases[] = {
        {&CloudResources::texHighResNoise, CloudManager::kNoise,
         "resources.texHighResNoise.size == NOISE_RES_HIGH * NOISE_RES_HIGH * NOISE_RES_HIGH"},
        {&CloudResources::texTransmittance, CloudManager::kTransmittance,
         "resources.texTransmittance.size == transmittanceData.count() * sizeof(float)"},
        {&CloudResources::texScattering, CloudManager::kScattering,
         "resources.texScattering.size == scatteringData.count() * sizeof(float)"},
        {&CloudResources::texIrradiance, CloudManager::kIrradiance,
         "resources.texIrradiance.size == irradianceData.count() * sizeof(float)"},
    };
    for (const auto& c : cases) {
        // The three faults are a resource 128 bytes short (one noise row), an empty one with null
        // data, and one 4 bytes too long (one float).
        for (int64_t wrong : {int64_t(-1), int64_t(0), int64_t(1)}) {
            log.clear();
            CloudResources r = resources.record();
            CloudResource& bad = r.*c.field;
            bad.size = wrong < 0 ? bad.size - 128 : wrong == 0 ? 0 : bad.size + 4;
            if (wrong == 0) bad.data = nullptr;
            clouds.loadTextures(*textures, r);
            EXPECT_EQ(log.count(c.check), 1) << c.check << " " << wrong;
            // The one line about the spoiled resource is also the only one from cloud_manager, so
            // the other resources passed their checks.
            EXPECT_EQ(log.count("cloud_manager"), 1) << c.check << " " << wrong;
            ASSERT_GE(clouds.textures[c.texture].index, 0);
            EXPECT_FALSE(data(c.texture).hasPixels()) << c.check << " " << wrong;
            // The other tables are filled.
            for (int32_t t :
                 {CloudManager::kNoise, CloudManager::kTransmittance, CloudManager::kIrradiance}) {
                if (t == c.texture) continue;
                EXPECT_TRUE(data(t).hasPixels()) << c.check << " texture " << t;
            }
        }
    }
}

// An allocator that refuses anything of a megabyte or more.
void* smallOnly(size_t bytes) { return bytes >= 1048576 ? nullptr : std::malloc(bytes); }

// The limit of 1,048,576 bytes falls between the textures: the noise needs 4,194,304 and the
// scattering 16,777,216, which are refused, while the transmittance needs 262,144 and the
// irradiance 16,384.
TEST_F(CloudManagerTest, PixelsThatCannotBeAllocatedLeaveTheirTexturesEmpty) {
    TsUtils::setSharedArrayAllocatorForTesting(smallOnly, std::free);
    clouds.loadTextures(*textures, resources.record());
    // The default allocator returns before the checks, which may allocate themselves.
    TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    EXPECT_EQ(log.count("could not allocate 4194304 bytes for the noise texture"), 1);
    EXPECT_EQ(log.count("could not allocate 16777216 bytes for the scattering texture"), 1);
    EXPECT_FALSE(data(CloudManager::kNoise).hasPixels());
    EXPECT_FALSE(data(CloudManager::kScattering).hasPixels());
    EXPECT_TRUE(data(CloudManager::kTransmittance).hasPixels());
    EXPECT_TRUE(data(CloudManager::kIrradiance).hasPixels());
}

}  // namespace
}  // namespace nebx
