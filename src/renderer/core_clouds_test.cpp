// The cloud textures the application hands the core reach the cloud slots of the scene heap:
// the resources the build computes, decoded and put on the device by the texture manager.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Data/records/registers.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/softgpu/descriptor_heap.h"
#include "src/lights/cloud_manager.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

// Reads seven cloud textures from disk, passes them to a core and checks what ends up in its scene
// descriptor heap. The names, the CloudResources fields, the expected resource names and the
// widths are parallel tables, so one index means the same texture in each of them. The core loads
// the textures, waits for the texture manager and renders three frames before the descriptors from
// kSlotCloudTextures on are compared with the tables.
std::vector<uint8_t> readResource(const char* name) {
    const std::string bytes = kxos::fileContent(std::string(KESTRIX_CLOUD_TEXTURES_DIR) + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class CoreCloudsTest : public testing::KernelCoreTest {
protected:
    CoreCloudsTest() : testing::KernelCoreTest(32, 16) {}
};

TEST_F(CoreCloudsTest, TheSevenCloudTexturesFillTheCloudSlotsOfTheSceneHeap) {
    const char* names[] = {"cloudShape.raw",    "curl.png",      "weather.png",   "cirrus.png",
                           "transmittance.raw", "inscatter.raw", "irradiance.raw"};
    // Each CloudResource below gets only a pointer into these vectors and a size, so the vectors
    // stay in scope for the whole test.
    std::vector<uint8_t> bytes[7];
    CloudResources r;
    // The order must match names: index 5, for example, pairs inscatter.raw with texScattering,
    // the name "[Clouds] Scattering" and width 256.
    CloudResource* fields[] = {&r.texHighResNoise,  &r.texCurl,       &r.texWeather,   &r.texCirrus,
                               &r.texTransmittance, &r.texScattering, &r.texIrradiance};
    for (int i = 0; i < 7; ++i) {
        bytes[i] = readResource(names[i]);
        ASSERT_FALSE(bytes[i].empty()) << names[i];
        *fields[i] = {bytes[i].data(), int64_t(bytes[i].size())};
    }
    // Set up before the core is built, so that lines logged during the build and the load count
    // too.
    testing::LogLines log;
    buildCore(1);
    core->loadCloudTextures(r);
    TextureManager& textures = *internals(core).hub()->textureManager;
    textures.waitForTextures(false, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    EXPECT_EQ(log.count("cloud_manager"), 0);

    const softgpu::DescriptorHeap* heap = core->scene()->deviceData()[0].descriptorHeap.get();
    ASSERT_TRUE(heap);
    const char* debugNames[] = {"[Clouds] High Res Noise", "[Clouds] Curl",          "[Clouds] Weather",
                                "[Clouds] Cirrus",         "[Clouds] Transmittance", "[Clouds] Scattering",
                                "[Clouds] Irradiance"};
    const uint32_t widths[] = {128, 128, 512, 1024, 256, 256, 64};
    for (uint32_t c = 0; c < 7; ++c) {
        const softgpu::Descriptor& d = heap->descriptors()[kSlotCloudTextures + c];
        ASSERT_NE(d.resource, nullptr) << names[c];
        EXPECT_EQ(d.resource->name(), debugNames[c]);
        EXPECT_EQ(d.resource->getDesc().width, widths[c]) << names[c];
        // Indices 0 and 5 are the volumes, 128 and 32 slices deep; the others are 2D textures,
        // whose depthOrArraySize is 1.
        const bool volume = c == 0 || c == 5;
        EXPECT_EQ(d.dimension,
                  uint8_t(volume ? softgpu::SrvDimension::Texture3D : softgpu::SrvDimension::Texture2D))
            << names[c];
        const uint32_t depth = volume ? (c == 0 ? 128u : 32u) : 1u;
        EXPECT_EQ(d.resource->getDesc().depthOrArraySize, depth) << names[c];
    }
}

}  // namespace
}  // namespace nebx
