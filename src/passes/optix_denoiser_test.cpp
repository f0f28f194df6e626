// The CUDA interop of the AI denoisers and the OptiX denoiser, on the driver stand-in.
#include "src/passes/optix_denoiser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/optix.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using kxnv::OptixModelKind;
using softgpu::ResourceStates;

namespace {
constexpr uint32_t kOptixW = 8, kOptixH = 4;
}

class OptixDenoiserTest : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        // The CUDA state is reset before the device exists and again in TearDown after it is gone,
        // so counts of imports, bytes and objects do not carry over between tests.
        kxnv::resetCudaForTesting();
        DeviceTest::SetUp();
        config.cudaPresent = true;
        kxnv::setDriverConfig(config);
        helper = std::make_unique<RenderPassHelper>(device.get());
    }
    void TearDown() override {
        // Streams are let go first: destroying a denoiser waits for the queue and the CUDA
        // context, which could not finish behind a held stream. The denoisers then go before the
        // helper and the device whose pointers they were given.
        kxnv::holdStreamsForTesting(false);
        denoisers.clear();
        direct->execute();
        direct->waitIdle();
        helper.reset();
        kxnv::resetDriverConfig();
        DeviceTest::TearDown();
        kxnv::resetCudaForTesting();
    }
    DenoiserOptix& make(bool temporal) {
        // The vector holds pointers, so a reference returned earlier stays valid when a later call
        // makes the vector grow. Tests with two instances rely on this.
        denoisers.push_back(std::make_unique<DenoiserOptix>());
        EXPECT_TRUE(denoisers.back()->init(direct, helper.get(), temporal));
        return *denoisers.back();
    }
    // A shared w x h buffer of four halves (or two floats) per pixel, all of one value.
    TrackedResource buffer(float value, uint32_t w = kOptixW, uint32_t h = kOptixH, bool shared = true) {
        TrackedResource r = helper->createUavBuffer(w, h, 8, shared, ResourceStates::UnorderedAccess, "buffer");
        EXPECT_TRUE(r);
        auto* p = reinterpret_cast<uint16_t*>(r.resource->hostData());
        // Every fourth half is the alpha and is set to 1, so the colour channels alone carry the
        // value.
        for (uint32_t i = 0; i < w * h * 4; ++i) p[i] = softgpu::floatToHalfBits(i % 4 == 3 ? 1.0f : value);
        return r;
    }
    float at(const TrackedResource& r, uint32_t i, int k) {
        // The output is ready only when the queue has passed its wait for the stream, so reading
        // without this could see old content.
        direct->waitIdle();
        return softgpu::halfBitsToFloat(reinterpret_cast<const uint16_t*>(r.resource->hostData())[i * 4 + k]);
    }
    kxnv::CuDevicePtr pointerOf(const TrackedResource& r) {
        return reinterpret_cast<kxnv::CuDevicePtr>(r.resource->hostData());
    }
    // One parity of the path tracer's buffers.
    struct Frame {
        TrackedResource colour, albedo, normal, flow, output;
    };
    Frame frame(float value) {
        // Only the colour varies. Since the inputs are flat, a denoised output should come back
        // with about the colour's value, and that is what the tests compare.
        return {buffer(value), buffer(0.5f), buffer(0.0f), buffer(0.0f), buffer(0.0f)};
    }
    void run(CudaDenoiser& d, Frame& f, int32_t mode = 0, const TrackedResource& reference = TrackedResource{}) {
        // setInputs has to come first, because denoise reads the set it made active. The sample
        // count of 32 has no effect here, as DenoiserOptix leaves that parameter unnamed.
        d.setInputs(f.colour, f.albedo, f.normal, f.flow);
        d.denoise(reference, f.output, 32, mode);
    }

    kxnv::DriverConfig config;
    std::unique_ptr<RenderPassHelper> helper;
    std::vector<std::unique_ptr<DenoiserOptix>> denoisers;
};

TEST(OptixDenoiserModel, TheModelFollowsUpscaleTemporalAndQuality) {
    struct Row {
        bool upscale, temporal, quality;
        OptixModelKind model;
    };
    // The eight rows are all combinations of the three flags. They include both values of quality
    // where it must make no difference, that is when upscaling or when not temporal.
    for (const Row& r : {Row{true, false, false, OptixModelKind::Upscale2x},
                         Row{true, false, true, OptixModelKind::Upscale2x},
                         Row{true, true, true, OptixModelKind::TemporalUpscale2x},
                         Row{true, true, false, OptixModelKind::TemporalUpscale2x},
                         Row{false, false, true, OptixModelKind::Hdr}, Row{false, false, false, OptixModelKind::Hdr},
                         Row{false, true, true, OptixModelKind::Temporal},
                         Row{false, true, false, OptixModelKind::TemporalAov}})
        EXPECT_EQ(optixModelKind(r.temporal, r.quality, r.upscale), r.model)
            << r.upscale << r.temporal << r.quality;
}

// The stand-in's configuration file switches the CUDA driver off: the denoiser says so at most
// once and stays not ready.
TEST_F(OptixDenoiserTest, WithCudaSwitchedOffInTheConfigurationTheDenoiserIsNotReady) {
    // The process id in the name keeps test programs running at the same time from sharing a file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kx_optix_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "nvidia.json").string();
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{\"cuda\": false}", f);
    std::fclose(f);
    setenv("NEBX_NVIDIA_CONFIG", file.c_str(), 1);
    // SetUp has already set a configuration in code; dropping it after the variable is set lets
    // the file take effect.
    kxnv::resetDriverConfig();
    // The second round uses a new object, which shows that the warning is held back for the
    // process and not for each instance.
    for (int i = 0; i < 2; ++i) {
        DenoiserOptix d;
        EXPECT_FALSE(d.init(direct, helper.get(), false));
        EXPECT_FALSE(d.isReady());
        EXPECT_FALSE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
        // Without an OptiX context not even the fixed context size is counted.
        EXPECT_EQ(d.memoryInUse(), 0u);
    }
    unsetenv("NEBX_NVIDIA_CONFIG");
    std::filesystem::remove_all(dir);
    // Said once a process: a test before this one in the same program may have said it.
    EXPECT_LE(log.count("Failed to load CUDA dll. NVIDIA AI denoiser will not be available."), 1);
}

TEST_F(OptixDenoiserTest, WithoutTheOptixLibraryItsErrorIsLogged) {
    // CUDA stays present, so init gets past loadCuda and fails in loadOptixLibrary.
    config.optixPresent = false;
    kxnv::setDriverConfig(config);
    DenoiserOptix d;
    EXPECT_FALSE(d.init(direct, helper.get(), false));
    EXPECT_FALSE(d.isReady());
    // This is the fixed library-not-found code that loadOptixLibrary passes to checkOptix; no
    // OptiX function has been called at this point.
    EXPECT_EQ(log.count("Optix Denoiser Error #7804 (Optix initialization)"), 1);
}

// Two NVIDIA adapters, the first without CUDA: the CUDA order differs from the adapter order,
// and the LUID picks the CUDA device of the device's own adapter.
class OptixDenoiserAdapters : public OptixDenoiserTest {
protected:
    std::vector<softgpu::AdapterConfig> adapterConfigs() override {
        softgpu::AdapterConfig a, b;
        a.description = "First";
        b.description = "Second";
        return {a, b};
    }
};

TEST_F(OptixDenoiserAdapters, TheLuidPicksTheCudaDeviceOfTheAdapter) {
    struct Case {
        std::vector<uint32_t> withoutCuda;
        size_t adapter;
        int32_t cudaDevice;
    };
    // With CUDA on both adapters, adapter 1 is CUDA device 1. With adapter 0 left out, adapter 1
    // becomes CUDA device 0, so an index taken from the adapter order would be wrong. Adapter 0
    // itself then has no CUDA device and gives -1.
    for (const Case& c : {Case{{}, 1, 1}, Case{{0}, 1, 0}, Case{{0}, 0, -1}}) {
        config.adaptersWithoutCuda = c.withoutCuda;
        kxnv::setDriverConfig(config);
        softgpu::Ref<softgpu::Device> other;
        ASSERT_EQ(softgpu::createDevice(softgpu::adapters()[c.adapter].get(), softgpu::FeatureLevel::Level12_0, other),
                  softgpu::kOk);
        softgpu::Ref<softgpu::CommandQueue> queue;
        auto* wrapper = new CommandWrapper(other, 1, queue, 2, softgpu::CommandListType::Direct);
        {
            // The inner scope ends the denoiser before the wrapper is released, because its
            // destructor still executes and waits on that wrapper.
            DenoiserOptix d;
            EXPECT_EQ(d.init(wrapper, nullptr, false), c.cudaDevice >= 0) << c.adapter;
            EXPECT_EQ(d.cudaDevice(), c.cudaDevice) << c.adapter;
        }
        wrapper->release();
    }
    EXPECT_EQ(log.count("Denoiser CUDA Error"), 0) << "no device on the adapter is not an error";
}

// The CPU submits, the stream waits for v, denoises and signals v + 1, and the queue waits
// for v + 1: nothing on the CPU waits for the stream.
TEST_F(OptixDenoiserTest, TheFenceOrdersTheStreamBetweenTheQueuesWorkWithoutACpuWait) {
    DenoiserOptix& d = make(false);
    ASSERT_TRUE(d.isReady());
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    Frame f = frame(0.75f);
    direct->waitIdle();
    kxnv::clearStreamEventsForTesting();
    // With the stream held, its signal cannot arrive, so a CPU wait for it inside denoise would
    // keep run from returning.
    kxnv::holdStreamsForTesting(true);
    // The denoise uses two fence values. If the last value is 10, the queue signals 11, the stream
    // waits for 11 and signals 12, and the execute below gets 13.
    const uint64_t v = direct->lastValue + 1;
    run(d, f);
    EXPECT_EQ(direct->lastValue, v + 1) << "the device's fence value is the stream's signal";
    EXPECT_LT(direct->fence->getCompletedValue(), v + 1) << "the call returned before the stream ran";
    EXPECT_EQ(direct->execute(), v + 2);
    EXPECT_LT(direct->fence->getCompletedValue(), v + 1) << "the queue waits for the stream";
    kxnv::holdStreamsForTesting(false);
    direct->waitIdle();
    EXPECT_EQ(direct->fence->getCompletedValue(), v + 2);
    // The set-up's work may still have been on the stream; the denoise's starts at its wait.
    const std::vector<kxnv::StreamEvent> events = kxnv::streamEventsForTesting();
    const auto wait = std::find_if(events.begin(), events.end(),
                                   [](const kxnv::StreamEvent& e) { return e.kind == kxnv::StreamEvent::kWait; });
    ASSERT_NE(wait, events.end());
    EXPECT_EQ(wait->value, v);
    // The distance counts the wait itself, so at least two work entries lie between the wait and
    // the closing signal.
    ASSERT_GE(events.end() - wait, 4) << "the wait, the intensity, the denoise and the signal";
    EXPECT_EQ(events.back().kind, kxnv::StreamEvent::kSignal);
    EXPECT_EQ(events.back().value, v + 1);
    // The loop stops one short of the end because the last event is the signal checked above.
    for (auto e = wait + 1; e + 1 < events.end(); ++e) EXPECT_EQ(e->kind, kxnv::StreamEvent::kWork);
    // In a buffer 8 wide, pixel 13 is column 5 of row 1, so the check reaches past the first row.
    EXPECT_NEAR(at(f.output, 13, 0), 0.75f, 0.01f) << "denoised in place";
    EXPECT_EQ(f.output.state, ResourceStates::Common);
    EXPECT_EQ(kxnv::lastOptixInvokeForTesting().layer.output.data, pointerOf(f.output)) << "no copy";
}

TEST_F(OptixDenoiserTest, AfterTwoFramesEveryImportIsACacheHitAndAReleaseEmptiesTheCache) {
    DenoiserOptix& d = make(false);
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    // Taken after init and resize, so the count already includes what init imported and the later
    // differences are buffers alone.
    const int imports = kxnv::cudaLiveImportsForTesting();
    Frame parity[2] = {frame(0.25f), frame(0.5f)};
    for (int n = 0; n < 2; ++n) run(d, parity[n]);
    // A frame also carries a flow buffer, but a denoiser that is not temporal does not import it:
    // 2 parities of 4 buffers give 8.
    EXPECT_EQ(d.interopCacheSize(), 8u) << "three inputs and the output of each parity";
    EXPECT_EQ(kxnv::cudaLiveImportsForTesting(), imports + 8);
    // Odd frames use the second set and its value 0.5, even ones the first and 0.25, so a mix-up
    // of the cached sets would show in the output.
    for (int n = 2; n < 6; ++n) {
        run(d, parity[n & 1]);
        EXPECT_NEAR(at(parity[n & 1].output, 3, 1), n & 1 ? 0.5f : 0.25f, 0.01f);
    }
    EXPECT_EQ(d.interopCacheSize(), 8u);
    EXPECT_EQ(kxnv::cudaLiveImportsForTesting(), imports + 8) << "nothing imported again";
    // A size of zero frees the memory and empties the cache but leaves the denoiser ready, so it
    // can be sized again below.
    ASSERT_TRUE(d.resize(false, false, 0, 0, 0, 0));
    EXPECT_EQ(d.interopCacheSize(), 0u);
    EXPECT_EQ(kxnv::cudaLiveImportsForTesting(), imports);
    // A sized denoiser destroyed with its cache full leaves nothing of CUDA or OptiX behind.
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    ASSERT_TRUE(d.init(direct, helper.get(), false)) << "a second init keeps what it has";
    for (Frame& f : parity) run(d, f);
    denoisers.clear();
    // Zero and not the earlier baseline, since the destructor also gives up what init imported.
    EXPECT_EQ(kxnv::cudaLiveImportsForTesting(), 0);
    EXPECT_EQ(kxnv::cudaAllocatedBytesForTesting(), 0u);
    EXPECT_EQ(kxnv::liveOptixObjectsForTesting(), 0);
    EXPECT_EQ(kxnv::driverModuleLoadCount("nvcuda.dll"), 0);
}

// A buffer that cannot be imported leaves nothing open or cached, and the frame is skipped
// with one message.
TEST_F(OptixDenoiserTest, AFailedImportCachesNothingAndSkipsTheFrame) {
    DenoiserOptix& d = make(false);
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    const int imports = kxnv::cudaLiveImportsForTesting();
    // The record outlives a single denoiser, so the test compares against a starting count and
    // does not expect zero.
    const int invocations = kxnv::lastOptixInvokeForTesting().invocations;
    Frame f = frame(0.75f);
    f.colour = buffer(0.75f, kOptixW, kOptixH, false);  // not shareable
    for (int n = 0; n < 2; ++n) run(d, f);
    // Albedo, normal and output could all be shared, yet a failed colour must leave none of them
    // in the cache either.
    EXPECT_EQ(d.interopCacheSize(), 0u);
    EXPECT_EQ(kxnv::lastOptixInvokeForTesting().invocations, invocations);
    EXPECT_FLOAT_EQ(at(f.output, 0, 0), 0.0f) << "the output keeps its content";
    EXPECT_EQ(log.count("Denoiser CUDA Error"), 1);

    // A mapping failure destroys the imported memory.
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    // The import itself now succeeds and only the mapping fails, so the memory is already open and
    // has to be given back.
    config.cudaFailing = {"cuExternalMemoryGetMappedBuffer"};
    kxnv::setDriverConfig(config);
    Frame g = frame(0.75f);
    for (int n = 0; n < 2; ++n) run(d, g);
    EXPECT_EQ(kxnv::cudaLiveImportsForTesting(), imports);
    EXPECT_EQ(d.interopCacheSize(), 0u);
    EXPECT_EQ(kxnv::lastOptixInvokeForTesting().invocations, invocations);
    EXPECT_EQ(log.count("(cuExternalMemoryGetMappedBuffer)"), 1);
    config.cudaFailing.clear();
    kxnv::setDriverConfig(config);
    // No resize comes in between: a failed import is tried again on the next frame.
    run(d, g);
    EXPECT_EQ(kxnv::lastOptixInvokeForTesting().invocations, invocations + 1) << "it recovers";
    EXPECT_NEAR(at(g.output, 0, 0), 0.75f, 0.01f);
}

TEST_F(OptixDenoiserTest, AnInvokeErrorIsLoggedOnceUntilTheNextRelease) {
    DenoiserOptix& d = make(false);
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    // Only the invoke fails. The intensity call before it still succeeds, so the message must name
    // the second call.
    config.cudaFailing = {"optixDenoiserInvoke"};
    kxnv::setDriverConfig(config);
    Frame f = frame(0.5f);
    // Three failing frames give one message; the resize below clears the flag, and the fourth
    // failing frame gives the second.
    for (int n = 0; n < 3; ++n) run(d, f);
    EXPECT_EQ(log.count("(optixDenoiserInvoke)"), 1);
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    run(d, f);
    EXPECT_EQ(log.count("(optixDenoiserInvoke)"), 2);
}

TEST_F(OptixDenoiserTest, UpscalingHalvesTheRenderSizeAndSizesTheGuidesForTheOutput) {
    DenoiserOptix& d = make(true);
    int32_t rw = 0, rh = 0;
    d.getRenderSize(1921, 1081, rw, rh);
    EXPECT_EQ(rw, 960);
    EXPECT_EQ(rh, 540);
    // Taken after init, so the difference below is what resize allocates and nothing else.
    const uint64_t before = kxnv::cudaAllocatedBytesForTesting();
    ASSERT_TRUE(d.resize(false, true, rw, rh, 0, 0));
    // Two layers, four output pixels for each render pixel, 16 bytes each: 66355200 bytes.
    const uint64_t guides = 2ull * 4 * 960 * 540 * 16;
    // Both estimates share the state and scratch sizes, which cancel out. What remains is the
    // layers at four times the pixels minus those at one, or three quarters of the upscaled size:
    // 49766400 bytes.
    EXPECT_EQ(d.estimateMemory(true, rw, rh, false) - d.estimateMemory(false, rw, rh, false), guides * 3 / 4);
    // The added 4 bytes are the intensity, which estimateMemory does not count.
    EXPECT_EQ(kxnv::cudaAllocatedBytesForTesting() - before, d.estimateMemory(true, rw, rh, false) + 4)
        << "state, scratch, the two 2x guide buffers and the intensity";
    ASSERT_TRUE(d.resize(false, false, 0, 0, 0, 0));
    EXPECT_EQ(kxnv::cudaAllocatedBytesForTesting(), before);

    // The 2x model on a small image: each input pixel becomes four.
    DenoiserOptix& up = make(false);
    // A 4x2 render has to fill the 8x4 output.
    ASSERT_TRUE(up.resize(false, true, kOptixW / 2, kOptixH / 2, 0, 0));
    // The flow may be empty because this instance is not temporal.
    Frame f{buffer(0.25f, kOptixW / 2, kOptixH / 2), buffer(0.5f, kOptixW / 2, kOptixH / 2),
            buffer(0.0f, kOptixW / 2, kOptixH / 2), TrackedResource{}, buffer(0.0f)};
    run(up, f);
    const kxnv::OptixInvokeRecord r = kxnv::lastOptixInvokeForTesting();
    EXPECT_EQ(r.model, OptixModelKind::Upscale2x);
    EXPECT_EQ(r.layer.output.width, kOptixW);
    // The last pixel, number 31, lies outside an image of the render size, so it holds the value
    // only when the whole output was written.
    EXPECT_NEAR(at(f.output, kOptixW * kOptixH - 1, 2), 0.25f, 0.01f);
}

TEST_F(OptixDenoiserTest, TheTemporalInstanceSharesTheMainInstancesScratch) {
    DenoiserOptix& main = make(false);
    DenoiserOptix& temporal = make(true);
    ASSERT_TRUE(main.resize(false, false, kOptixW, kOptixH, 0, 0));
    kxnv::CuDevicePtr scratch = 0;
    uint64_t scratchSize = 0;
    main.getScratch(scratch, scratchSize);
    ASSERT_NE(scratch, 0u);
    // The main instance is already sized, so its own memory is part of the baseline.
    const uint64_t before = kxnv::cudaAllocatedBytesForTesting();
    // Both have the same render size, so the offered scratch is large enough and is taken.
    ASSERT_TRUE(temporal.resize(false, false, kOptixW, kOptixH, scratch, scratchSize));
    kxnv::CuDevicePtr shared = 0;
    uint64_t sharedSize = 0;
    temporal.getScratch(shared, sharedSize);
    EXPECT_EQ(shared, scratch);
    EXPECT_EQ(kxnv::cudaAllocatedBytesForTesting() - before, temporal.estimateMemory(false, kOptixW, kOptixH, true) + 4)
        << "no scratch of its own";
    // Context and state cancel out, and the scratch counts for its owner alone.
    EXPECT_EQ(main.memoryInUse() - temporal.memoryInUse(), scratchSize);
    EXPECT_EQ(main.memoryInUse(), 22020096u + scratchSize + 65536u);
    Frame f = frame(0.5f);
    run(temporal, f, 1);
    EXPECT_NEAR(at(f.output, 5, 0), 0.5f, 0.01f);
    ASSERT_TRUE(temporal.resize(false, false, 0, 0, 0, 0));
    EXPECT_EQ(kxnv::cudaAllocatedBytesForTesting(), before) << "the main instance keeps its scratch";
    Frame g = frame(0.25f);
    // The main instance must still be able to denoise after the borrower was freed, which would
    // fail if the borrower had freed the scratch.
    run(main, g);
    EXPECT_NEAR(at(g.output, 5, 0), 0.25f, 0.01f);
}

// A restart (mode 1) swaps the two internal guide layers; a continuing run (mode 2) keeps
// writing the same one. The previous output is the reference given.
TEST_F(OptixDenoiserTest, TheGuideLayersPingPongAndThePreviousOutputIsTheReference) {
    DenoiserOptix& viewport = make(true);
    ASSERT_TRUE(viewport.resize(false, false, kOptixW, kOptixH, 0, 0));
    Frame f = frame(0.5f);
    struct Step {
        int32_t mode;
        bool swapped;
    };
    kxnv::CuDevicePtr first = 0, second = 0;
    bool firstStep = true;
    // From index 0 the layers written are 0, 0, 0, 1, 0. Each mode 2 goes back to the layer just
    // written, and each later mode 1 moves on to the other one.
    for (const Step& s : {Step{1, false}, Step{2, false}, Step{2, false}, Step{1, true}, Step{1, false}}) {
        run(viewport, f, s.mode);
        const kxnv::OptixInvokeRecord r = kxnv::lastOptixInvokeForTesting();
        EXPECT_EQ(r.model, OptixModelKind::TemporalAov);
        // Modes 1 and 2 both ask for the previous layers; mode 0 is tested at the end.
        EXPECT_EQ(r.params.temporalModeUsePreviousLayers, 1u);
        // The first run only gives the two layers their names, since which one comes first is no
        // matter; later steps are compared with it.
        if (firstStep) {
            first = r.guide.outputInternalGuideLayer.data;
            second = r.guide.previousOutputInternalGuideLayer.data;
            ASSERT_NE(first, 0u);
            ASSERT_NE(second, 0u);
            ASSERT_NE(first, second);
            firstStep = false;
        }
        EXPECT_EQ(r.guide.outputInternalGuideLayer.data, s.swapped ? second : first) << s.mode;
        EXPECT_EQ(r.guide.previousOutputInternalGuideLayer.data, s.swapped ? first : second) << s.mode;
        EXPECT_EQ(r.guide.outputInternalGuideLayer.pixelStrideInBytes, 16u);
        EXPECT_EQ(r.guide.flow.format, kxnv::OptixPixelFormat::Float2);
    }

    DenoiserOptix& final = make(true);
    // With quality set, resize changes the TemporalAov model made by init to Temporal, which asks
    // for no internal guide layer, so denoise leaves those images empty.
    ASSERT_TRUE(final.resize(true, false, kOptixW, kOptixH, 0, 0));
    TrackedResource reference = buffer(0.5f);
    Frame g = frame(0.5f);
    // A separate buffer is given as the reference, so that its address cannot be confused with the
    // colour or the output.
    run(final, g, 2, reference);
    kxnv::OptixInvokeRecord r = kxnv::lastOptixInvokeForTesting();
    EXPECT_EQ(r.model, OptixModelKind::Temporal);
    EXPECT_EQ(r.layer.previousOutput.data, pointerOf(reference));
    EXPECT_EQ(r.layer.previousOutput.format, kxnv::OptixPixelFormat::Half4);
    EXPECT_EQ(r.params.temporalModeUsePreviousLayers, 1u);
    EXPECT_EQ(r.guide.outputInternalGuideLayer.data, 0u) << "no guide layers for final renders";
    run(final, g, 0, reference);
    EXPECT_EQ(kxnv::lastOptixInvokeForTesting().params.temporalModeUsePreviousLayers, 0u);
    EXPECT_NEAR(at(g.output, 9, 1), 0.5f, 0.01f);
}

TEST_F(OptixDenoiserTest, ATextureInPlaceOfABufferIsGivenWithoutData) {
    DenoiserOptix& d = make(false);
    ASSERT_TRUE(d.resize(false, false, kOptixW, kOptixH, 0, 0));
    softgpu::HeapProperties heap;
    // The heap is shared so that CUDA can import the texture; an import failure would skip the
    // frame and the invoke record would not be its own.
    heap.type = softgpu::HeapType::Default;
    TrackedResource texture;
    ASSERT_EQ(d3d->createCommittedResource(
                  heap, softgpu::HeapFlags::Shared,
                  softgpu::ResourceDesc::texture2D(softgpu::Format::R16G16B16A16Float, kOptixW, kOptixH),
                  ResourceStates::Common, texture.resource),
              softgpu::kOk);
    texture.dimension = 3;
    texture.format = softgpu::Format::R16G16B16A16Float;
    texture.width = kOptixW;
    texture.height = kOptixH;
    // For a buffer this would be bytes per element, but imageOf ignores it for a texture and uses
    // 8 bytes per pixel.
    texture.depth = 4;
    Frame f = frame(0.5f);
    f.albedo = texture;
    run(d, f);
    const kxnv::OptixInvokeRecord r = kxnv::lastOptixInvokeForTesting();
    // The width is still filled in while the data is zero, which tells a texture from an input
    // that is absent altogether.
    EXPECT_EQ(r.guide.albedo.data, 0u);
    EXPECT_EQ(r.guide.albedo.width, kOptixW);
    // The other guide is still passed in full, with a row stride of 8 pixels times 8 bytes, or 64.
    EXPECT_EQ(r.guide.normal.data, pointerOf(f.normal));
    EXPECT_EQ(r.guide.normal.format, kxnv::OptixPixelFormat::Half4);
    EXPECT_EQ(r.guide.normal.rowStrideInBytes, kOptixW * 8);
    EXPECT_NEAR(at(f.output, 2, 0), 0.5f, 0.01f) << "denoised without the guides";
}
