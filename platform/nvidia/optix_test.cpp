#include "platform/nvidia/optix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/driver_modules.h"
#include "platform/softgpu/adapter.h"

using namespace kxnv;

namespace {
struct Message {
    unsigned level;
    std::string text;
};

void collect(unsigned int level, const char* tag, const char* message, void* data) {
    static_cast<std::vector<Message>*>(data)->push_back({level, std::string(tag) + ": " + message});
}

// An image of four floats per pixel in host memory, which is device memory here.
struct Image {
    Image(uint32_t w, uint32_t h, uint32_t channels = 4)
        : width(w), height(h), channels(channels), data(w * h * channels) {}
    OptixImage2D view() {
        OptixImage2D v;
        v.data = reinterpret_cast<CuDevicePtr>(data.data());
        v.width = width;
        v.height = height;
        v.pixelStrideInBytes = channels * 4;
        v.rowStrideInBytes = width * channels * 4;
        v.format = channels == 2 ? OptixPixelFormat::Float2 : OptixPixelFormat::Float4;
        return v;
    }
    float* at(uint32_t x, uint32_t y) { return &data[(size_t(y) * width + x) * channels]; }
    uint32_t width, height, channels;
    std::vector<float> data;
};
// The driver with its CUDA module, as the tests start from.
DriverConfig withCuda() {
    DriverConfig c;
    c.cudaPresent = true;
    return c;
}
}  // namespace

class Optix : public ::testing::Test {
protected:
    void SetUp() override {
        resetCudaForTesting();
        softgpu::setAdapterConfigs({softgpu::AdapterConfig{}});
        setDriverConfig(withCuda());
        cudaModule = loadDriverModule("nvcuda.dll");
        ASSERT_NE(cudaModule, nullptr);
        ASSERT_EQ(proc<CuInitFn>(cudaModule, "cuInit")(0), kCuSuccess);
        ASSERT_EQ(proc<CuDevicePrimaryCtxRetainFn>(cudaModule, "cuDevicePrimaryCtxRetain")(&context, 0),
                  kCuSuccess);
        ASSERT_EQ(proc<CuCtxPushCurrentFn>(cudaModule, "cuCtxPushCurrent_v2")(context), kCuSuccess);
        ASSERT_EQ(proc<CuStreamCreateFn>(cudaModule, "cuStreamCreate")(&stream, 0), kCuSuccess);
        optixModule = loadDriverModule("nvoptix.dll");
        ASSERT_NE(optixModule, nullptr);
        query = proc<OptixQueryFunctionTableFn>(optixModule, "optixQueryFunctionTable");
        ASSERT_NE(query, nullptr);
        ASSERT_EQ(query(kOptixAbiVersion, 0, nullptr, nullptr, &t, sizeof t), kOptixSuccess);
        OptixDeviceContextOptions options;
        options.logCallbackFunction = &collect;
        options.logCallbackData = &messages;
        options.logCallbackLevel = 2;
        ASSERT_EQ(t.optixDeviceContextCreate(context, &options, &optix), kOptixSuccess);
    }
    void TearDown() override {
        if (denoiser) t.optixDenoiserDestroy(denoiser);
        if (optix) t.optixDeviceContextDestroy(optix);
        EXPECT_EQ(liveOptixObjectsForTesting(), 0);
        if (stream) proc<CuStreamDestroyFn>(cudaModule, "cuStreamDestroy_v2")(stream);
        for (CuDevicePtr p : allocations) proc<CuMemFreeFn>(cudaModule, "cuMemFree_v2")(p);
        CuContext popped;
        proc<CuCtxPopCurrentFn>(cudaModule, "cuCtxPopCurrent_v2")(&popped);
        proc<CuDevicePrimaryCtxReleaseFn>(cudaModule, "cuDevicePrimaryCtxRelease")(0);
        freeDriverModule(optixModule);
        freeDriverModule(cudaModule);
        resetDriverConfig();
        resetCudaForTesting();
    }
    template <class F>
    F proc(ModuleHandle m, const char* name) {
        return reinterpret_cast<F>(getDriverProc(m, name));
    }
    CuDevicePtr alloc(size_t bytes) {
        CuDevicePtr p = 0;
        EXPECT_EQ(proc<CuMemAllocFn>(cudaModule, "cuMemAlloc_v2")(&p, bytes), kCuSuccess);
        allocations.push_back(p);
        return p;
    }
    CuResult synchronize() { return proc<CuCtxSynchronizeFn>(cudaModule, "cuCtxSynchronize")(); }
    // Creates the denoiser of the model and sets it up for w x h.
    void make(OptixModelKind model, uint32_t w, uint32_t h) {
        OptixDenoiserOptions options{1, 1};
        ASSERT_EQ(t.optixDenoiserCreate(optix, model, &options, &denoiser), kOptixSuccess);
        ASSERT_EQ(t.optixDenoiserComputeMemoryResources(denoiser, w, h, &sizes), kOptixSuccess);
        state = alloc(sizes.stateSizeInBytes);
        scratch = alloc(sizes.withoutOverlapScratchSizeInBytes);
        intensity = alloc(4);
        ASSERT_EQ(t.optixDenoiserSetup(denoiser, stream, w, h, state, sizes.stateSizeInBytes, scratch,
                                       sizes.withoutOverlapScratchSizeInBytes),
                  kOptixSuccess);
    }
    OptixResult invoke(const OptixDenoiserGuideLayer& guide, const OptixDenoiserLayer& layer,
                       bool previous = false) {
        OptixDenoiserParams params;
        params.hdrIntensity = intensity;
        params.temporalModeUsePreviousLayers = previous ? 1 : 0;
        return t.optixDenoiserInvoke(denoiser, stream, &params, state, sizes.stateSizeInBytes, &guide, &layer,
                                     1, 0, 0, scratch, sizes.withoutOverlapScratchSizeInBytes);
    }

    ModuleHandle cudaModule = nullptr, optixModule = nullptr;
    CuContext context = nullptr;
    CuStream stream = nullptr;
    OptixQueryFunctionTableFn query = nullptr;
    OptixFunctionTable t{};
    OptixDeviceContext optix = nullptr;
    OptixDenoiser denoiser = nullptr;
    OptixDenoiserSizes sizes;
    CuDevicePtr state = 0, scratch = 0, intensity = 0;
    std::vector<CuDevicePtr> allocations;
    std::vector<Message> messages;
};

TEST_F(Optix, TheTableIsGivenForItsVersionAndSizeOnACurrentDriver) {
    OptixFunctionTable other{};
    EXPECT_EQ(query(59, 0, nullptr, nullptr, &other, sizeof other), kOptixErrorUnsupportedAbiVersion);
    EXPECT_EQ(query(kOptixAbiVersion, 0, nullptr, nullptr, &other, 300), 7802);
    EXPECT_EQ(other.optixDenoiserInvoke, nullptr);
    EXPECT_STREQ(t.optixGetErrorName(kOptixErrorLibraryNotFound), "OPTIX_ERROR_LIBRARY_NOT_FOUND");
    EXPECT_STREQ(t.optixGetErrorName(kOptixErrorEntrySymbolNotFound), "OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND");
    EXPECT_NE(t.optixDenoiserComputeIntensity, nullptr);

    DriverConfig config = withCuda();
    config.driverVersion = kOptixMinimumDriverVersion - 1;
    setDriverConfig(config);
    EXPECT_EQ(query(kOptixAbiVersion, 0, nullptr, nullptr, &other, sizeof other),
              kOptixErrorUnsupportedAbiVersion)
        << "driver too old";
    config = withCuda();
    config.cudaMissing = {"optixQueryFunctionTable"};
    setDriverConfig(config);
    EXPECT_EQ(getDriverProc(optixModule, "optixQueryFunctionTable"), nullptr);
    config = withCuda();
    config.optixPresent = false;
    setDriverConfig(config);
    int32_t error = 0;
    EXPECT_EQ(loadDriverModule("nvoptix.dll", &error), nullptr);
    EXPECT_EQ(error, kErrorModNotFound);
}

TEST_F(Optix, MemoryResourcesFollowTheModel) {
    OptixDenoiserOptions options{1, 1};
    for (OptixModelKind model : {OptixModelKind::Hdr, OptixModelKind::Temporal, OptixModelKind::Upscale2x,
                                 OptixModelKind::TemporalAov, OptixModelKind::TemporalUpscale2x}) {
        OptixDenoiser d = nullptr;
        ASSERT_EQ(t.optixDenoiserCreate(optix, model, &options, &d), kOptixSuccess);
        OptixDenoiserSizes s;
        ASSERT_EQ(t.optixDenoiserComputeMemoryResources(d, 64, 32, &s), kOptixSuccess);
        EXPECT_GT(s.stateSizeInBytes, 0u);
        EXPECT_GE(s.withoutOverlapScratchSizeInBytes, 64u * 32u * 4u);
        const bool guides =
            model == OptixModelKind::TemporalAov || model == OptixModelKind::TemporalUpscale2x;
        EXPECT_EQ(s.internalGuideLayerPixelSizeInBytes, guides ? 16u : 0u);
        EXPECT_EQ(t.optixDenoiserComputeMemoryResources(d, 0, 32, &s), kOptixErrorInvalidValue);
        t.optixDenoiserDestroy(d);
    }
    EXPECT_FALSE(messages.empty()) << "the invalid size is logged";
    EXPECT_EQ(messages.back().level, 2u);
}

TEST_F(Optix, TheHdrModelDenoisesTheInputIntoTheOutputOnTheStream) {
    const uint32_t w = 48, h = 32;
    make(OptixModelKind::Hdr, w, h);
    Image colour(w, h), albedo(w, h), normal(w, h), output(w, h);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float value = x < w / 2 ? 0.2f : 0.8f;
            float* c = colour.at(x, y);
            for (int k = 0; k < 3; ++k) {
                c[k] = value * 2.0f * noise(rng);
                albedo.at(x, y)[k] = value;
            }
            c[3] = 1;
            normal.at(x, y)[2] = 1;
        }
    OptixImage2D input = colour.view();
    ASSERT_EQ(t.optixDenoiserComputeIntensity(denoiser, stream, &input, intensity, scratch,
                                              sizes.withoutOverlapScratchSizeInBytes),
              kOptixSuccess);
    OptixDenoiserGuideLayer guide;
    guide.albedo = albedo.view();
    guide.normal = normal.view();
    OptixDenoiserLayer layer;
    layer.input = input;
    layer.output = output.view();
    ASSERT_EQ(invoke(guide, layer), kOptixSuccess);
    ASSERT_EQ(synchronize(), kCuSuccess);
    float value = 0;
    std::memcpy(&value, reinterpret_cast<void*>(intensity), 4);
    EXPECT_GT(value, 0.0f);
    // Each half comes out near its level, with far less spread than the input.
    double spreadIn = 0, spreadOut = 0;
    for (uint32_t y = 4; y < h - 4; ++y)
        for (uint32_t x = 4; x < w - 4; ++x) {
            if (x > w / 2 - 4 && x < w / 2 + 4) continue;
            const float level = x < w / 2 ? 0.2f : 0.8f;
            spreadIn += std::pow(colour.at(x, y)[1] - level, 2);
            spreadOut += std::pow(output.at(x, y)[1] - level, 2);
        }
    EXPECT_LT(spreadOut * 10, spreadIn);
    OptixInvokeRecord record = lastOptixInvokeForTesting();
    EXPECT_EQ(record.model, OptixModelKind::Hdr);
    EXPECT_EQ(record.params.hdrIntensity, intensity);
    EXPECT_EQ(record.layer.output.data, layer.output.data);
}

TEST_F(Optix, UpscalingDoublesTheOutputAndTheAovModelWritesItsGuideLayer) {
    const uint32_t w = 16, h = 8;
    make(OptixModelKind::TemporalUpscale2x, w, h);
    Image colour(w, h), output(2 * w, 2 * h), flow(w, h, 2), previous(2 * w, 2 * h);
    std::vector<float> guides[2] = {std::vector<float>(4 * w * h * 4), std::vector<float>(4 * w * h * 4)};
    for (size_t i = 0; i < colour.data.size(); ++i) colour.data[i] = 0.5f;
    OptixDenoiserGuideLayer guide;
    guide.flow = flow.view();
    auto guideImage = [&](int k) {
        OptixImage2D v;
        v.data = reinterpret_cast<CuDevicePtr>(guides[k].data());
        v.width = 2 * w;
        v.height = 2 * h;
        v.pixelStrideInBytes = uint32_t(sizes.internalGuideLayerPixelSizeInBytes);
        v.rowStrideInBytes = 2 * w * v.pixelStrideInBytes;
        v.format = OptixPixelFormat::InternalGuideLayer;
        return v;
    };
    guide.outputInternalGuideLayer = guideImage(0);
    guide.previousOutputInternalGuideLayer = guideImage(1);
    OptixDenoiserLayer layer;
    layer.input = colour.view();
    layer.output = output.view();
    layer.previousOutput = previous.view();
    ASSERT_EQ(invoke(guide, layer), kOptixSuccess);
    ASSERT_EQ(synchronize(), kCuSuccess);
    EXPECT_NEAR(output.at(2 * w - 1, 2 * h - 1)[0], 0.5f, 1e-3f);
    EXPECT_NEAR(guides[0][0], 0.5f, 1e-3f) << "the output guide layer holds the result";
    EXPECT_EQ(guides[1][0], 0.0f);

    // Wrong sizes and missing guides are refused and logged.
    messages.clear();
    layer.output = colour.view();
    EXPECT_EQ(invoke(guide, layer), kOptixErrorInvalidValue);
    layer.output = output.view();
    guide.outputInternalGuideLayer.data = 0;
    EXPECT_EQ(invoke(guide, layer), kOptixErrorInvalidValue);
    guide.outputInternalGuideLayer = guideImage(0);
    guide.flow.data = 0;
    EXPECT_EQ(invoke(guide, layer), kOptixErrorInvalidValue);
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(Optix, ATemporalRunBlendsThePreviousOutputWithinThePresentRange) {
    const uint32_t w = 16, h = 16;
    make(OptixModelKind::Temporal, w, h);
    // The step is in the albedo too, so that the guided filter keeps it sharp.
    Image colour(w, h), albedo(w, h), output(w, h), flow(w, h, 2), previous(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                colour.at(x, y)[k] = albedo.at(x, y)[k] = x < w / 2 ? 0.2f : 1.0f;
                previous.at(x, y)[k] = 0.6f;
            }
            colour.at(x, y)[3] = albedo.at(x, y)[3] = previous.at(x, y)[3] = 1.0f;
        }
    OptixDenoiserGuideLayer guide;
    guide.albedo = albedo.view();
    guide.flow = flow.view();
    OptixDenoiserLayer layer;
    layer.input = colour.view();
    layer.output = output.view();
    layer.previousOutput = previous.view();
    ASSERT_EQ(invoke(guide, layer, false), kOptixSuccess);
    ASSERT_EQ(synchronize(), kCuSuccess);
    EXPECT_NEAR(output.at(w / 2, 8)[0], 1.0f, 1e-3f) << "a first frame keeps nothing";
    ASSERT_EQ(invoke(guide, layer, true), kOptixSuccess);
    ASSERT_EQ(synchronize(), kCuSuccess);
    EXPECT_NEAR(output.at(w / 2, 8)[0], 0.8f, 0.02f) << "half of the previous output at the edge";
    EXPECT_NEAR(output.at(w - 2, 8)[0], 1.0f, 1e-3f) << "outside the present range it is clamped";
    EXPECT_EQ(lastOptixInvokeForTesting().params.temporalModeUsePreviousLayers, 1u);
}

TEST_F(Optix, ConfiguredFailuresAndASetUpTooSmall) {
    make(OptixModelKind::Hdr, 8, 8);
    Image colour(16, 16), output(16, 16);
    OptixDenoiserGuideLayer guide;
    OptixDenoiserLayer layer;
    layer.input = colour.view();
    layer.output = output.view();
    EXPECT_EQ(invoke(guide, layer), kOptixErrorInvalidValue) << "larger than the set-up";
    Image small(8, 8), smallOut(8, 8);
    layer.input = small.view();
    layer.output = smallOut.view();
    DriverConfig config = withCuda();
    config.cudaFailing = {"optixDenoiserInvoke", "optixDeviceContextCreate"};
    setDriverConfig(config);
    EXPECT_EQ(invoke(guide, layer), 7990);
    OptixDeviceContext second = nullptr;
    EXPECT_NE(t.optixDeviceContextCreate(context, nullptr, &second), kOptixSuccess);
    EXPECT_EQ(second, nullptr);
    setDriverConfig(withCuda());
    EXPECT_EQ(invoke(guide, layer), kOptixSuccess);
    EXPECT_EQ(synchronize(), kCuSuccess);
}
