// The core's frames path-trace a loaded scene through the scene's ray dispatch and the
// renderer's own kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Data/path_tracing_kernels.h"
#include "platform/softgpu/acceleration_structure.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/image_tool_test.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/moving_instances.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"
#include "src/scene/scene_walk.h"
#include "src/scene/tlas_wrapper.h"

using namespace nebx;

namespace {

using nebx::testing::runTool;
using nebx::testing::scratchFile;
using nebx::testing::toolStats;

class CoreDispatchTest : public nebx::testing::KernelCoreTest {
protected:
    CoreDispatchTest() : nebx::testing::KernelCoreTest(48, 32) {}

    void loadCube(int devices = 1) {
        buildCore(devices);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        // Settles the outputs at the test's size before the first frame.
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        ASSERT_TRUE(core->scene()->deviceData()[0].descriptorHeap);
    }

    // The render sample at w x h with the velocity element.
    void loadWithVelocity(int32_t w, int32_t h) {
        ASSERT_NO_FATAL_FAILURE(loadRenderSample());
        RenderSettings settings;
        settings.width = w;
        settings.height = h;
        settings.elementFlags = outputKindBits(kVelocityOutput) & kRenderElementMask;
        ASSERT_TRUE(core->setRenderSettings(settings));
    }
    // The velocity element's (x, y) of the last frame, of a 64-pixel-wide render.
    std::pair<float, float> velocityAt(int x, int y) {
        const int32_t written = internals(core).frameParity();
        const auto& buffer = internals(core).outputResources().element(0, written, kVelocityOutput);
        EXPECT_TRUE(buffer);
        if (!buffer) return {0.0f, 0.0f};
        const std::vector<uint8_t> bytes = readBack(buffer);
        float v[2] = {0, 0};
        std::memcpy(v, &bytes[(size_t(y) * 64 + size_t(x)) * 8], 8);
        return {v[0], v[1]};
    }
    // The render sample's cube: the instance at height 1 (-1 without one).
    int32_t cubeInstance() {
        TLASWrapper& tlas = *core->scene()->tlas();
        for (int32_t id = 0; id < 16; ++id)
            if (const TLASInstance* r = tlas.findInstance(id);
                r && std::fabs(r->transform.offs.z - 1.0f) < 1e-4f)
                return id;
        return -1;
    }
    void moveRight(int32_t instance, float dx) {
        TLASWrapper& tlas = *core->scene()->tlas();
        TLASInstance* record = tlas.findInstance(instance);
        Transform moved = record->transform;
        moved.offs.x += dx;
        tlas.markInstanceDirty(instance, tlas.setInstanceTransform(record, instance, moved));
    }

    // The core, its hub and devices gone, for a test that builds another.
    void releaseCore() {
        delete core;
        core = nullptr;
        waitForSceneDeletions();
        releaseHub();
        deviceList.clear();
        queue.reset();
    }

    std::vector<double> accumulatedSums() {
        std::vector<double> sums(4, 0.0);
        const std::vector<float> v = accumulated();
        for (size_t i = 0; i < v.size(); ++i) sums[i % 4] += v[i];
        return sums;
    }
};

TEST_F(CoreDispatchTest, FramesPathTraceTheLoadedScene) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    const int32_t pixels = coreWidth * coreHeight;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << f;
    EXPECT_EQ(core->scene()->brokenState(), 0);
    ASSERT_TRUE(core->scene()->shaderTable());
    EXPECT_EQ(core->scene()->shaderTablesHeapBuild(), core->scene()->resources().heapBuilds);

    const std::vector<double> sums = accumulatedSums();
    for (int k = 0; k < 3; ++k) EXPECT_GT(sums[size_t(k)], 0.0) << "channel " << k;
    // The cube covers part of the image: some pixels hit it, the rest see the environment.
    const double samples = double(core->sampleCount());
    const double coverage = sums[3] / (samples * pixels);
    EXPECT_GT(coverage, 0.05);

    EXPECT_LT(coverage, 0.95);
    // The camera looks at the cube's middle; the image corners see past it.
    const std::vector<float> v = accumulated();
    auto alpha = [&](int x, int y) { return v[size_t(4 * (y * coreWidth + x) + 3)]; };
    EXPECT_EQ(alpha(coreWidth / 2, coreHeight / 2), float(samples));
    EXPECT_EQ(alpha(0, 0), 0.0f);
    EXPECT_EQ(alpha(coreWidth - 1, coreHeight - 1), 0.0f);

    // The beauty output the frame's heap shows (pair 4 of the current parity) holds the
    // running mean.
    const int32_t parity = core->scene()->frameParity();
    const softgpu::Ref<softgpu::Resource> out =
        core->scene()->deviceData()[0].slots[7 + parity].as<softgpu::Resource>();
    ASSERT_TRUE(out);
    const std::vector<uint8_t> bytes = readBack(out);
    double beauty = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint16_t h[4];
        std::memcpy(h, bytes.data() + i, 8);
        beauty +=
            softgpu::halfBitsToFloat(h[0]) + softgpu::halfBitsToFloat(h[1]) + softgpu::halfBitsToFloat(h[2]);
    }
    // The sums hold as many samples as the core counted since the last reset.
    EXPECT_NEAR(beauty, (sums[0] + sums[1] + sums[2]) / samples, 0.01 * beauty);
}

TEST_F(CoreDispatchTest, ANewRenderSizeBindsTheNewOutputsToTheScene) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    ASSERT_TRUE(core->setRenderSize(coreWidth + 16, coreHeight + 8));
    // The path tracer writes the beauty output through the scene's heap slots: they must
    // hold the buffers the core now owns, not the ones it replaced.
    for (int32_t parity = 0; parity < 2; ++parity) {
        const softgpu::Ref<softgpu::Resource> bound =
            core->scene()->deviceData()[0].slots[7 + parity].as<softgpu::Resource>();
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound.get(),
                  internals(core).outputResources().outputElements[parity * kOutputKindCount + 4].get())
            << "parity " << parity;
    }
}

TEST_F(CoreDispatchTest, FramesAtTheSampleLimitAddNoSamples) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    EXPECT_EQ(core->renderFrame(1, nullptr, nullptr), kFrameRendered);
    const std::vector<double> first = accumulatedSums();
    EXPECT_EQ(core->renderFrame(1, nullptr, nullptr), kFrameReprocessed);
    const std::vector<double> after = accumulatedSums();
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(after[size_t(k)], first[size_t(k)]) << "channel " << k;
}

// A rebuilt scene heap moves every geometry's descriptors: the next frame maps the shader
// tables again and still finds the cube.
TEST_F(CoreDispatchTest, AHeapRebuildMapsTheShaderTablesAgain) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    Scene& scene = *core->scene();
    // The per-frame heap update maps through the hook the core installed; a rebuild outside it
    // leaves the tables to the next frame's dispatch.
    ASSERT_TRUE(scene.resources().mapShaderTables);
    ASSERT_TRUE(scene.createAndFillDescriptorHeap());
    EXPECT_NE(scene.shaderTablesHeapBuild(), scene.resources().heapBuilds);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(scene.shaderTablesHeapBuild(), scene.resources().heapBuilds) << "mapped before the dispatch";
    EXPECT_EQ(scene.brokenState(), 0);
    const std::vector<float> v = accumulated();
    EXPECT_GT(v[size_t(4 * ((coreHeight / 2) * coreWidth + coreWidth / 2) + 3)], 0.0f);
}

// Two devices deal the rows by their shares (8 each: bands of 8 rows in turn); each renders
// its own bands only.
TEST_F(CoreDispatchTest, TwoDevicesRenderTheirOwnRows) {
    ASSERT_NO_FATAL_FAILURE(loadCube(2));
    ASSERT_EQ(core->scene()->devices().count(), 2);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(core->scene()->brokenState(), 0);
    for (int d = 0; d < 2; ++d) {
        const std::vector<float> v = accumulated(d);
        ASSERT_EQ(v.size(), size_t(4 * coreWidth * coreHeight));
        for (int y = 0; y < coreHeight; ++y) {
            const bool own = (y / 8) % 2 == d;
            double rowSum = 0;
            for (int x = 0; x < coreWidth; ++x) rowSum += v[size_t(4 * (y * coreWidth + x))];
            if (own)
                EXPECT_GT(rowSum, 0.0) << "device " << d << " row " << y;
            else
                EXPECT_EQ(rowSum, 0.0) << "device " << d << " row " << y;
        }
    }
}

// Every pixel draws its own random sequence from its index and the sample index, so how the
// rows are dealt between devices must not change a single bit of the image: the sums each
// device accumulated, the beauty output gathered on the main device and the final picture.
TEST_F(CoreDispatchTest, TwoDevicesResolveTheImageOfOne) {
    struct Image {
        std::vector<float> sums;  // four floats per pixel, rows from the device that rendered them
        std::vector<uint8_t> beauty, picture;
        int32_t samples = 0;
    };
    const int kFrames = 4;
    auto render = [&](const std::vector<softgpu::AdapterConfig>& configs, std::vector<int> shares,
                      Image& image) {
        buildCore(configs);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        // Several devices render a frame of their own when the size is set: count samples.
        for (int f = 0; f < 2 * kFrames && core->sampleCount() < kFrames; ++f)
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << f;
        ASSERT_EQ(core->scene()->brokenState(), 0);
        image.samples = core->sampleCount();
        internals(core).resolveOutputs();
        const int32_t n = core->scene()->devices().count();
        const size_t rowFloats = size_t(4 * coreWidth);
        image.sums.assign(rowFloats * size_t(coreHeight), 0.0f);
        ASSERT_EQ(size_t(n), shares.size());
        // Bands of each device's share of rows, in device order, from the top.
        std::vector<int32_t> owner;
        for (size_t d = 0; int(owner.size()) < coreHeight; d = (d + 1) % shares.size())
            owner.insert(owner.end(), size_t(shares[d]), int32_t(d));
        for (int32_t d = 0; d < n; ++d) {
            const std::vector<float> v = accumulated(d);
            ASSERT_EQ(v.size(), image.sums.size());
            for (int y = 0; y < coreHeight; ++y)
                if (owner[size_t(y)] == d)
                    std::copy_n(v.begin() + ptrdiff_t(rowFloats * size_t(y)), rowFloats,
                                image.sums.begin() + ptrdiff_t(rowFloats * size_t(y)));
        }
        // The set the last frame rendered, gathered on the main device.
        image.beauty = readBack(
            internals(core).outputResources().element(0, internals(core).frameParity(), kBeautyOutput));
        image.picture.assign(size_t(coreWidth) * size_t(coreHeight) * 4, 0);
        ASSERT_TRUE(core->copyBeauty(image.picture.data(), false, false, true));
        releaseCore();
    };
    auto firstDifference = [](const auto& a, const auto& b) {
        const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return m.first == a.end() && m.second == b.end() ? -1 : int64_t(m.first - a.begin());
    };

    Image one;
    ASSERT_NO_FATAL_FAILURE(render({adapter("GPU 0")}, {1}, one));
    ASSERT_EQ(one.samples, kFrames);
    const struct {
        const char* what;
        std::vector<softgpu::AdapterConfig> configs;
        const char* forced;  // the balancer's shares from the environment, or null
        std::vector<int> shares;
    } cases[] = {
        {"two adapters", {adapter("GPU 0"), adapter("GPU 1")}, nullptr, {8, 8}},
        {"two linked nodes", {adapter("Linked GPU", 2)}, nullptr, {8, 8}},
        {"two adapters with shares 12 and 4", {adapter("GPU 0"), adapter("GPU 1")}, "12;4", {12, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Forced {
            explicit Forced(const char* v) {
                if (v) setenv("NEBX_FORCE_LOAD_BALANCE", v, 1);
            }
            ~Forced() { unsetenv("NEBX_FORCE_LOAD_BALANCE"); }
        } forced(c.forced);
        Image two;
        ASSERT_NO_FATAL_FAILURE(render(c.configs, c.shares, two));
        EXPECT_EQ(two.samples, one.samples);
        EXPECT_EQ(firstDifference(two.sums, one.sums), -1) << "accumulated sums (float index)";
        EXPECT_EQ(firstDifference(two.beauty, one.beauty), -1) << "gathered beauty (byte)";
        EXPECT_EQ(firstDifference(two.picture, one.picture), -1) << "final picture (byte)";
    }
}

// The resolve gathers the MultiMatte buffers too: device 1's bands of its matte arrive in the
// main device's matte.
TEST_F(CoreDispatchTest, TheResolveGathersTheMattesOfEveryDevice) {
    ASSERT_NO_FATAL_FAILURE(loadCube(2));
    core->rendererOptions()->_num_mattes->setValue(Variant(int32_t(1)));
    ASSERT_TRUE(internals(core).createOutputResources());
    ASSERT_EQ(internals(core).outputResources().outputMattes.count(), 2);
    for (int f = 0; f < 2; ++f) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << f;
    core->waitForDevices();
    const softgpu::Ref<softgpu::Resource> mine = internals(core).outputResources().outputMattes[0];
    const softgpu::Ref<softgpu::Resource> theirs = internals(core).outputResources().outputMattes[1];
    const size_t rowBytes = size_t(coreWidth) * 4;
    ASSERT_GE(theirs->dataSize(), rowBytes * size_t(coreHeight));
    // Every byte of device 1's matte names its row.
    std::vector<uint8_t> pattern(theirs->dataSize(), 0);
    for (int y = 0; y < coreHeight; ++y) std::memset(&pattern[rowBytes * size_t(y)], y + 1, rowBytes);
    {
        Device& d = *internals(core).hub()->devices[1];
        softgpu::Ref<softgpu::Resource> upload =
            createBuffer(d, pattern.size(), softgpu::ResourceFlags::None,
                         softgpu::ResourceStates::GenericRead, heapOf(d, softgpu::HeapType::Upload));
        ASSERT_TRUE(upload);
        fillBuffer(upload, pattern.data(), pattern.size());
        CommandWrapper& w = *d.directWrapper;
        w.transition(theirs, softgpu::ResourceStates::UnorderedAccess, softgpu::ResourceStates::CopyDest);
        w.list->copyBufferRegion(theirs.get(), 0, upload.get(), 0, pattern.size());
        w.transition(theirs, softgpu::ResourceStates::CopyDest, softgpu::ResourceStates::UnorderedAccess);
        w.waitForFence(w.execute());
    }
    internals(core).resolveOutputs();
    const std::vector<uint8_t> gathered = readBack(mine);
    ASSERT_GE(gathered.size(), rowBytes * size_t(coreHeight));
    for (int y = 8; y < coreHeight; y += 16)
        for (int r = y; r < y + 8; ++r)
            for (size_t x = 0; x < rowBytes; ++x)
                ASSERT_EQ(gathered[rowBytes * size_t(r) + x], uint8_t(r + 1)) << "row " << r << " byte " << x;
}

// The velocity output: a camera moved sideways moves what it sees the other way by the
// pixels the projection gives, the farther the less; a camera at rest gives no motion.
TEST_F(CoreDispatchTest, TheVelocityOutputFollowsTheCamerasMove) {
    ASSERT_NO_FATAL_FAILURE(loadWithVelocity(64, 48));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    const auto still = velocityAt(32, 30);
    EXPECT_NEAR(still.first, 0.0f, 1e-3f);
    EXPECT_NEAR(still.second, 0.0f, 1e-3f);

    // 0.1 m to the right; the cube's front face is 6 m ahead.
    CameraState& camera = *core->scene()->activeCameraState();
    camera.frame[3][0] += 0.1f;
    camera.changed = 1;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const float perMetre = 64.0f / (2.0f * std::tan(0.785398f / 2.0f));
    const auto cube = velocityAt(32, 30);
    EXPECT_NEAR(cube.first, -0.1f / 6.0f * perMetre, 0.15f);
    EXPECT_NEAR(cube.second, 0.0f, 0.05f);
    // The sky is far away: it barely moves.
    const auto sky = velocityAt(32, 2);
    EXPECT_NEAR(sky.first, 0.0f, 0.01f);
    // The next frame at rest measures against the moved camera.
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_NEAR(velocityAt(32, 30).first, 0.0f, 1e-3f);
}

// A moving instance's pixels move with its previous transform: the cube moved 0.1 m to the
// right shows at its pixels what was 0.1 m to their left a frame before.
TEST_F(CoreDispatchTest, TheVelocityOutputFollowsAMovingInstance) {
    ASSERT_NO_FATAL_FAILURE(loadWithVelocity(64, 48));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    moveRight(cube, 0.1f);
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(core->scene()->movingInstances()->count(), 1);
    const auto front = velocityAt(32, 30), sky = velocityAt(32, 2);
    const float perMetre = 64.0f / (2.0f * std::tan(0.785398f / 2.0f));
    EXPECT_NEAR(front.first, 0.1f / 6.0f * perMetre, 0.15f);
    EXPECT_NEAR(front.second, 0.0f, 0.05f);
    EXPECT_NEAR(sky.first, 0.0f, 0.01f);
}

// A move whose top-level update finds no memory for structures (the memory monitor's limit
// stands in for the system's) renders nothing: a ray that met the structure the refit dropped
// says its build found no memory (any other finding would be a fault), the error is logged once
// however many frames fail, and the first frame that finds the memory renders the moved cube.
TEST_F(CoreDispatchTest, AMoveWhoseUpdateFindsNoMemoryRendersNothingAndTheNextFrameRecovers) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    const char* error = "ERROR: Not enough memory to build the acceleration structure of Main TLAS";
    const uint64_t before = softgpu::setAccelerationStructureMemoryLimit(0);
    for (int i = 0; i < 3; ++i) {
        moveRight(cube, 0.1f);
        // A failed build gives back what the structure held: the room is set for each frame.
        softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
        EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kStructuresOutOfMemory) << i;
        EXPECT_EQ(core->scene()->brokenState(), 0) << i;
    }
    softgpu::setAccelerationStructureMemoryLimit(before);
    EXPECT_EQ(log.count(error), 1);
    for (const std::string& f : softgpu::takeValidationMessages())
        EXPECT_NE(f.find("memory"), std::string::npos) << f;

    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_TRUE(core->scene()->tlas()->builtOnEveryDevice());
    EXPECT_EQ(core->sampleCount(), 1);
    EXPECT_EQ(log.count(error), 1);
    const std::vector<double> sums = accumulatedSums();
    const double coverage = sums[3] / (double(core->sampleCount()) * coreWidth * coreHeight);
    EXPECT_GT(coverage, 0.05);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
}

// A frame whose refit found no memory traced nothing but the sky: on one device and on two
// (whose frames show the set the devices gathered a frame later), neither the final image while
// the structures are out of date nor the first frame that finds the memory again shows it.
TEST_F(CoreDispatchTest, AFrameWhoseRefitFoundNoMemoryIsNeverShown) {
    for (const int devices : {1, 2}) {
        SCOPED_TRACE(devices);
        buildCore(devices);
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        // The share of the final image's pixels that show the red cube.
        const auto cubeShare = [&] {
            std::vector<uint8_t> p(size_t(coreWidth) * size_t(coreHeight) * 4);
            EXPECT_TRUE(core->copyBeauty(p.data(), false, false, true));
            int red = 0;
            for (size_t i = 0; i < p.size(); i += 4) red += p[i] > p[i + 1] + 40 && p[i] > p[i + 2] + 40;
            return double(red) / double(coreWidth * coreHeight);
        };
        for (int f = 0; f < 3; ++f) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << f;
        ASSERT_GT(cubeShare(), 0.05);
        const int32_t cube = cubeInstance();
        ASSERT_GE(cube, 0);
        const uint64_t before = softgpu::setAccelerationStructureMemoryLimit(0);
        moveRight(cube, 0.1f);
        softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
        EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kStructuresOutOfMemory);
        EXPECT_GT(cubeShare(), 0.05) << "out of date";
        softgpu::setAccelerationStructureMemoryLimit(before);
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_GT(cubeShare(), 0.05) << "the first frame that found the memory";
        for (const std::string& f : softgpu::takeValidationMessages())
            EXPECT_NE(f.find("memory"), std::string::npos) << f;
        releaseCore();
    }
}

// A walker with collisions probes the ground every frame, before the structures' update: while
// the scene's top-level structure is out of date its probes trace nothing (no finding of a ray
// into a structure that is not there), and the frame after renders.
TEST_F(CoreDispatchTest, AWalkerTracesNothingWhileTheStructuresAreOutOfDate) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    // From the second frame on: the first makes the shader tables the probes dispatch with.
    core->scene()->walker().state().collisions = 1;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    const uint64_t before = softgpu::setAccelerationStructureMemoryLimit(0);
    for (int i = 0; i < 3; ++i) {
        moveRight(cube, 0.1f);
        softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
        EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kStructuresOutOfMemory) << i;
    }
    softgpu::setAccelerationStructureMemoryLimit(before);
    for (const std::string& f : softgpu::takeValidationMessages())
        EXPECT_NE(f.find("memory"), std::string::npos) << f;
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
}

// A dragged object's refit runs with the frame's own trace, in its one submission: the scene
// submits and waits for nothing of its own, and the frame shows the cube where it was moved.
TEST_F(CoreDispatchTest, ADraggedFramesRefitRunsWithItsTrace) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    const int32_t submits = core->scene()->submitCount();
    for (int i = 0; i < 3; ++i) {
        moveRight(cube, 0.1f);
        EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    }
    EXPECT_EQ(core->scene()->submitCount(), submits);
    EXPECT_EQ(core->sampleCount(), 1);
    const std::vector<double> sums = accumulatedSums();
    EXPECT_GT(sums[3] / (double(core->sampleCount()) * coreWidth * coreHeight), 0.05);
}

namespace retry_clock {
int64_t base = 0, offset = 0;
bool counter(int64_t* c) {
    *c = base + offset;
    return true;
}
}  // namespace retry_clock

// Structures that found no memory are built again on the next edit, once structures' memory
// is given back, or a second after the last try; the frames between try nothing, so a window
// left under a limit the scene cannot fit does not keep the processors busy failing.
TEST_F(CoreDispatchTest, StructuresWithoutMemoryAreTriedAgainOnAnEditOrASecondLater) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    TsUtils::HighResTimer now;
    retry_clock::base = now.start;
    retry_clock::offset = 0;
    TsUtils::setPerformanceCounterForTesting(nullptr, retry_clock::counter);
    // The frames that tried a build (each failed try leaves its finding).
    const auto tries = [&](int frames) {
        int tried = 0;
        for (int f = 0; f < frames; ++f) {
            EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kStructuresOutOfMemory) << f;
            const std::vector<std::string> found = softgpu::takeValidationMessages();
            tried += std::any_of(found.begin(), found.end(),
                                 [](const std::string& m) { return m.find("memory") != std::string::npos; });
        }
        return tried;
    };
    const uint64_t before = softgpu::setAccelerationStructureMemoryLimit(0);
    const auto tight = [] {
        softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
    };
    moveRight(cube, 0.1f);
    tight();
    EXPECT_EQ(tries(1), 1);
    tight();
    EXPECT_EQ(tries(20), 0) << "no reason to try again";
    retry_clock::offset = now.frequency * 11 / 10;
    EXPECT_EQ(tries(5), 1) << "a second later";
    tight();
    moveRight(cube, 0.1f);
    EXPECT_EQ(tries(5), 1) << "an edit";
    tight();
    EXPECT_EQ(tries(5), 0);
    TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
    softgpu::setAccelerationStructureMemoryLimit(before);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << "memory given back";
    EXPECT_EQ(log.count("ERROR: Not enough memory to build the acceleration structure of Main TLAS"), 1);
    EXPECT_EQ(log.count("The acceleration structure of Main TLAS is built again."), 1);
}

// A camera moved by setting its flag (as the scripted and animated moves do) starts a new
// image: the samples of the old view are not blended into the new one.
TEST_F(CoreDispatchTest, MovingTheCameraRestartsAccumulation) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(32, 24));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    const int32_t before = core->sampleCount();
    EXPECT_GE(before, 3);
    CameraState& camera = *core->scene()->activeCameraState();
    camera.frame[3][0] += 0.1f;
    camera.changed = 1;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(core->sampleCount(), 1);
    // At rest it accumulates again.
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(core->sampleCount(), 2);
}

// The velocity of an offline sequence: every sample of a frame measures the motion from the
// previous sequence frame (the animation time), for the camera and the moving instances
// alike; a still measures none.
TEST_F(CoreDispatchTest, ASequenceFrameMeasuresItsMotionInEverySample) {
    ASSERT_NO_FATAL_FAILURE(loadWithVelocity(64, 48));
    Scene& scene = *core->scene();
    scene.setMotionInterval(Scene::MotionInterval::SequenceFrame);
    scene.setAnimationTime(0.0, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    auto velocity = [&](int x, int y) { return velocityAt(x, y).first; };
    EXPECT_NEAR(velocity(32, 30), 0.0f, 1e-3f);
    const float perMetre = 64.0f / (2.0f * std::tan(0.785398f / 2.0f));

    // The next frame: the camera 0.1 m to the right; the cube's front face is 6 m ahead.
    CameraState& camera = *scene.activeCameraState();
    scene.setAnimationTime(1.0 / 24.0, 0);
    camera.frame[3][0] += 0.1f;
    camera.changed = 1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        EXPECT_NEAR(velocity(32, 30), -0.1f / 6.0f * perMetre, 0.15f) << "sample " << i;
    }

    // The frame after: the cube moved 0.1 m to the right, the camera rests.
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    scene.setAnimationTime(2.0 / 24.0, 0);
    moveRight(cube, 0.1f);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        EXPECT_NEAR(velocity(32, 30), 0.1f / 6.0f * perMetre, 0.15f) << "sample " << i;
    }

    // A still: a moved camera shows no motion.
    scene.setMotionInterval(Scene::MotionInterval::None);
    camera.frame[3][0] += 0.1f;
    camera.changed = 1;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_NEAR(velocity(32, 30), 0.0f, 1e-3f);
}

// A camera cut starts a new shot, for the window's frames and a sequence's alike: its frame
// measures no motion of the camera, only the objects' own (the cube moved with the camera shows
// its own 0.1 m, not none), and the frame after it measures the camera's moves again.
TEST_F(CoreDispatchTest, ACameraCutMeasuresOnlyTheObjectsOwnMotion) {
    ASSERT_NO_FATAL_FAILURE(loadWithVelocity(64, 48));
    Scene& scene = *core->scene();
    CameraState& camera = *scene.activeCameraState();
    const int32_t cube = cubeInstance();
    ASSERT_GE(cube, 0);
    const float perMetre = 64.0f / (2.0f * std::tan(0.785398f / 2.0f));
    double time = 0.0;
    // Each case moves the other way, back to where the one before started.
    const struct {
        Scene::MotionInterval interval;
        float move;
        int samples;
    } cases[] = {{Scene::MotionInterval::SinceLastFrame, 0.1f, 1},
                 {Scene::MotionInterval::SequenceFrame, -0.1f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.interval));
        scene.setMotionInterval(c.interval);
        scene.setAnimationTime(time, 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        EXPECT_NEAR(velocityAt(32, 30).first, 0.0f, 1e-3f);

        scene.setAnimationTime(time += 1.0 / 24.0, 0);
        camera.frame[3][0] += c.move;
        camera.changed = 1;
        moveRight(cube, c.move);
        scene.frameUploads().setCameraCut(true);
        for (int i = 0; i < c.samples; ++i) {
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
            EXPECT_NEAR(velocityAt(32, 30).first, c.move / 6.0f * perMetre, 0.15f) << "sample " << i;
            EXPECT_NEAR(velocityAt(32, 2).first, 0.0f, 0.01f) << "sample " << i;
        }

        scene.setAnimationTime(time += 1.0 / 24.0, 0);
        camera.frame[3][0] -= c.move;
        camera.changed = 1;
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_NEAR(velocityAt(32, 30).first, c.move / 6.0f * perMetre, 0.15f);
    }
}

// Motion blur in the core's frames: a camera moving sideways smears the cube's silhouette
// over the sky by the pixels the motion covers while the shutter is open; without it the
// edge stays sharp.
TEST_F(CoreDispatchTest, MotionBlurSmearsTheEdgesOfAMovingView) {
    ASSERT_NO_FATAL_FAILURE(loadWithVelocity(128, 72));
    core->postProcessOptions()->motion_blur_exposure_time->setValue(Variant(0.04f));
    core->postProcessOptions()->bloom_on->setValue(Variant(false));
    // One frame a twenty-fifth of a second: the shutter is open for the whole frame.
    internals(core).samplesPerSecondOverride() = 25.0f;
    auto edgeWidth = [&](bool blur) {
        core->postProcessOptions()->motion_blur_on->setValue(Variant(blur));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        CameraState& camera = *core->scene()->activeCameraState();
        camera.frame[3][0] += 0.5f;  // about 13 pixels at the cube's front face, 6 m ahead
        camera.changed = 1;
        core->resetAccumulation(false, false);  // the frame loop does not see a camera's move yet
        EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        std::vector<uint8_t> pixels(size_t(128) * 72 * 4);
        EXPECT_TRUE(core->copyBeauty(pixels.data(), false, false, false));
        // Rows 22 to 39 cross the cube against the sky: the green of the red cube is low, the
        // sky's high; count the columns whose mean green lies between the two.
        int between = 0;
        for (int x = 0; x < 128; ++x) {
            int green = 0;
            for (int y = 22; y < 40; ++y) green += pixels[(size_t(y) * 128 + size_t(x)) * 4 + 1];
            green /= 18;
            if (green > 100 && green < 235) ++between;
        }
        return between;
    };
    const int sharp = edgeWidth(false), blurred = edgeWidth(true);
    EXPECT_LE(sharp, 1);
    EXPECT_GE(blurred, 5) << sharp;
    EXPECT_LE(blurred, 16);
}

// The render sample through the importer, its own camera and the whole frame loop, saved
// through the core and read back by OpenImageIO's tools.
TEST_F(CoreDispatchTest, TheRenderSampleSavesToPngAndExr) {
    if (runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    ASSERT_TRUE(core->setRenderSize(64, 48));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;

    const std::string png = scratchFile("render_sample.png");
    ASSERT_TRUE(core->saveImage(png.c_str(), ImageSaveOptions{}));
    EXPECT_NE(runTool("iinfo '" + png + "'").find("64 x   48, 4 channel, uint8 png"), std::string::npos);
    // The sky is white, the default surface mid-grey: the picture spans a real range.
    const std::string text = runTool("oiiotool '" + png + "' --printstats");
    const std::vector<float> lo = toolStats(text, "Stats Min:"), hi = toolStats(text, "Stats Max:");
    ASSERT_GE(lo.size(), 3u);
    ASSERT_GE(hi.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_GT(hi[k], 200.0f) << text;
        EXPECT_LT(lo[k], 160.0f) << text;
    }

    const std::string exr = scratchFile("render_sample.exr");
    ImageSaveOptions channels;
    channels.multiChannel = 1;
    ASSERT_TRUE(core->saveImage(exr.c_str(), channels));
    EXPECT_NE(runTool("iinfo '" + exr + "'").find("64 x   48"), std::string::npos);
    const std::vector<float> exrMax = toolStats(runTool("oiiotool '" + exr + "' --printstats"), "Stats Max:");
    ASSERT_GE(exrMax.size(), 3u);
    EXPECT_GT(exrMax[2], 0.5f);
}

}  // namespace
