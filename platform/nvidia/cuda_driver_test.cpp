#include "platform/nvidia/cuda_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/driver_modules.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"

using namespace kxnv;

class CudaDriver : public ::testing::Test {
protected:
    void SetUp() override {
        resetCudaForTesting();
        softgpu::AdapterConfig nvidia, amd, second;
        amd.vendorId = 0x1002;
        second.description = "Second";
        softgpu::setAdapterConfigs({nvidia, amd, second});
        DriverConfig config;
        config.cudaPresent = true;
        setDriverConfig(config);
    }
    void TearDown() override {
        resetDriverConfig();
        resetCudaForTesting();
    }
    template <class F>
    F proc(ModuleHandle m, const char* name) {
        return reinterpret_cast<F>(getDriverProc(m, name));
    }
};

TEST_F(CudaDriver, TheModulesAreAbsentByDefault) {
    ModuleHandle m = loadDriverModule("nvoptix.dll");
    ASSERT_NE(m, nullptr) << "present with the CUDA driver";
    freeDriverModule(m);
    resetDriverConfig();
    int32_t error = 0;
    EXPECT_EQ(loadDriverModule("nvcuda.dll", &error), nullptr);
    EXPECT_EQ(error, kErrorModNotFound);
    EXPECT_EQ(loadDriverModule("nvoptix.dll", &error), nullptr) << "OptiX needs the CUDA driver";
    // The video encoder comes with the display driver, not with CUDA.
    ModuleHandle encoder = loadDriverModule("nvEncodeAPI64.dll");
    EXPECT_NE(encoder, nullptr);
    freeDriverModule(encoder);
}

TEST_F(CudaDriver, OneDevicePerNvidiaAdapterWithItsIdentity) {
    ModuleHandle m = loadDriverModule("NVCUDA.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(driverModuleLoadCount("nvcuda.dll"), 1);
    auto cuInit = proc<CuInitFn>(m, "cuInit");
    auto getCount = proc<CuDeviceGetCountFn>(m, "cuDeviceGetCount");
    auto get = proc<CuDeviceGetFn>(m, "cuDeviceGet");
    auto getLuid = proc<CuDeviceGetLuidFn>(m, "cuDeviceGetLuid");
    auto getUuid = proc<CuDeviceGetUuidFn>(m, "cuDeviceGetUuid");
    ASSERT_TRUE(cuInit && getCount && get && getLuid && getUuid);
    EXPECT_EQ(getDriverProc(m, "cuCtxCreate"), nullptr);
    EXPECT_EQ(getDriverProc(m, "optixQueryFunctionTable"), nullptr) << "another module's";

    int count = -1;
    EXPECT_EQ(getCount(&count), kCuErrorNotInitialized);
    ASSERT_EQ(cuInit(0), kCuSuccess);
    ASSERT_EQ(getCount(&count), kCuSuccess);
    ASSERT_EQ(count, 2);
    CuDevice d = -1;
    ASSERT_EQ(get(&d, 1), kCuSuccess);
    char luid[8];
    unsigned mask = 0;
    ASSERT_EQ(getLuid(luid, &mask, d), kCuSuccess);
    softgpu::Luid expected = softgpu::adapters()[2]->luid();
    EXPECT_EQ(std::memcmp(luid, &expected, 8), 0);
    EXPECT_EQ(mask, 1u);
    CuUuid a{}, b{};
    ASSERT_EQ(getUuid(&a, 0), kCuSuccess);
    ASSERT_EQ(getUuid(&b, 1), kCuSuccess);
    EXPECT_NE(std::memcmp(a.bytes, b.bytes, 16), 0);
    EXPECT_EQ(std::memcmp(b.bytes, cudaDeviceUuid(1).bytes, 16), 0);
    EXPECT_EQ(get(&d, 2), kCuErrorInvalidDevice);
    EXPECT_TRUE(freeDriverModule(m));
    EXPECT_FALSE(freeDriverModule(m));
    EXPECT_EQ(getDriverProc(m, "cuInit"), nullptr);
}

TEST_F(CudaDriver, MissingEntryPointsAndAdaptersWithoutCudaFollowTheConfiguration) {
    DriverConfig config;
    config.cudaPresent = true;
    config.cudaMissing = {"cuDeviceGetUuid"};
    config.adaptersWithoutCuda = {0};
    setDriverConfig(config);
    ModuleHandle m = loadDriverModule("nvcuda.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(getDriverProc(m, "cuDeviceGetUuid"), nullptr);
    auto cuInit = proc<CuInitFn>(m, "cuInit");
    auto getCount = proc<CuDeviceGetCountFn>(m, "cuDeviceGetCount");
    ASSERT_EQ(cuInit(0), kCuSuccess);
    int count = 0;
    ASSERT_EQ(getCount(&count), kCuSuccess);
    EXPECT_EQ(count, 1);
    freeDriverModule(m);
}

// ---- Contexts, streams, memory and interop with the software GPU

namespace {
struct Cuda {
    explicit Cuda(ModuleHandle m) : module(m) {
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(getDriverProc(m, name));
            EXPECT_NE(fn, nullptr) << name;
        };
        get(init, "cuInit");
        get(retain, "cuDevicePrimaryCtxRetain");
        get(release, "cuDevicePrimaryCtxRelease");
        get(push, "cuCtxPushCurrent_v2");
        get(pop, "cuCtxPopCurrent_v2");
        get(synchronize, "cuCtxSynchronize");
        get(streamCreate, "cuStreamCreate");
        get(streamDestroy, "cuStreamDestroy_v2");
        get(alloc, "cuMemAlloc_v2");
        get(free, "cuMemFree_v2");
        get(importMemory, "cuImportExternalMemory");
        get(mapBuffer, "cuExternalMemoryGetMappedBuffer");
        get(destroyMemory, "cuDestroyExternalMemory");
        get(importSemaphore, "cuImportExternalSemaphore");
        get(destroySemaphore, "cuDestroyExternalSemaphore");
        get(signal, "cuSignalExternalSemaphoresAsync");
        get(wait, "cuWaitExternalSemaphoresAsync");
    }
    ModuleHandle module;
    CuInitFn init;
    CuDevicePrimaryCtxRetainFn retain;
    CuDevicePrimaryCtxReleaseFn release;
    CuCtxPushCurrentFn push;
    CuCtxPopCurrentFn pop;
    CuCtxSynchronizeFn synchronize;
    CuStreamCreateFn streamCreate;
    CuStreamDestroyFn streamDestroy;
    CuMemAllocFn alloc;
    CuMemFreeFn free;
    CuImportExternalMemoryFn importMemory;
    CuExternalMemoryGetMappedBufferFn mapBuffer;
    CuDestroyExternalMemoryFn destroyMemory;
    CuImportExternalSemaphoreFn importSemaphore;
    CuDestroyExternalSemaphoreFn destroySemaphore;
    CuExternalSemaphoresAsyncFn signal;
    CuExternalSemaphoresAsyncFn wait;
};
}  // namespace

class CudaInterop : public CudaDriver {
protected:
    void SetUp() override {
        CudaDriver::SetUp();
        module = loadDriverModule("nvcuda.dll");
        ASSERT_NE(module, nullptr);
        cu = std::make_unique<Cuda>(module);
        ASSERT_EQ(cu->init(0), kCuSuccess);
        ASSERT_EQ(cu->retain(&context, 0), kCuSuccess);
        ASSERT_EQ(cu->push(context), kCuSuccess);
        ASSERT_EQ(
            softgpu::createDevice(softgpu::adapters()[0].get(), softgpu::FeatureLevel::Level12_0, device),
            softgpu::kOk);
    }
    void TearDown() override {
        holdStreamsForTesting(false);
        CuContext popped = nullptr;
        while (cu && cu->pop(&popped) == kCuSuccess) {
        }
        if (cu && context) cu->release(0);
        if (module) freeDriverModule(module);
        CudaDriver::TearDown();
    }
    softgpu::Ref<softgpu::Resource> sharedBuffer(uint64_t bytes) {
        softgpu::HeapProperties p;
        softgpu::Ref<softgpu::Resource> r;
        EXPECT_EQ(device->createCommittedResource(
                      p, softgpu::HeapFlags::Shared,
                      softgpu::ResourceDesc::buffer(bytes, softgpu::ResourceFlags::AllowUnorderedAccess),
                      softgpu::ResourceStates::Common, r),
                  softgpu::kOk);
        return r;
    }
    softgpu::SharedHandle handleOf(softgpu::Object* object) {
        softgpu::SharedHandle h = nullptr;
        EXPECT_EQ(device->createSharedHandle(object, nullptr, softgpu::kGenericAll, nullptr, &h),
                  softgpu::kOk);
        return h;
    }

    ModuleHandle module = nullptr;
    std::unique_ptr<Cuda> cu;
    CuContext context = nullptr;
    softgpu::Ref<softgpu::Device> device;
};

TEST_F(CudaInterop, PrimaryContextsAreCountedAndPushedPerThread) {
    CuContext again = nullptr;
    ASSERT_EQ(cu->retain(&again, 0), kCuSuccess);
    EXPECT_EQ(again, context) << "the same primary context";
    ASSERT_EQ(cu->push(again), kCuSuccess);
    CuContext popped = nullptr;
    ASSERT_EQ(cu->pop(&popped), kCuSuccess);
    EXPECT_EQ(popped, context);
    EXPECT_EQ(cu->release(0), kCuSuccess);
    // Another thread has no current context until it pushes one.
    CuResult other = kCuSuccess, pushed = kCuErrorUnknown;
    std::thread([&] {
        CuDevicePtr p = 0;
        other = cu->alloc(&p, 16);
        pushed = cu->push(context);
        if (pushed == kCuSuccess) {
            CuDevicePtr q = 0;
            pushed = cu->alloc(&q, 16);
            cu->free(q);
            cu->pop(nullptr);
        }
    }).join();
    EXPECT_EQ(other, kCuErrorInvalidContext);
    EXPECT_EQ(pushed, kCuSuccess);
    ASSERT_EQ(cu->pop(&popped), kCuSuccess);
    EXPECT_EQ(cu->pop(&popped), kCuErrorInvalidContext) << "nothing left to pop";
    CuDevicePtr p = 0;
    EXPECT_EQ(cu->alloc(&p, 16), kCuErrorInvalidContext);
    ASSERT_EQ(cu->push(context), kCuSuccess);
    CuContext none = nullptr;
    EXPECT_EQ(cu->retain(&none, 5), kCuErrorInvalidDevice);
}

TEST_F(CudaInterop, DeviceMemoryIsHostMemoryAndCanBeMadeToFail) {
    const uint64_t before = cudaAllocatedBytesForTesting();
    CuDevicePtr p = 0;
    ASSERT_EQ(cu->alloc(&p, 1000), kCuSuccess);
    EXPECT_EQ(p % 256, 0u);
    std::memset(reinterpret_cast<void*>(p), 7, 1000);
    EXPECT_EQ(cudaAllocatedBytesForTesting(), before + 1000);
    EXPECT_EQ(cu->free(p), kCuSuccess);
    EXPECT_EQ(cudaAllocatedBytesForTesting(), before);
    EXPECT_EQ(cu->free(p), kCuErrorInvalidValue) << "freed already";
    EXPECT_EQ(cu->alloc(&p, 0), kCuErrorInvalidValue);

    DriverConfig config;
    config.cudaFailing = {"cuMemAlloc_v2", "cuStreamCreate"};
    setDriverConfig(config);
    EXPECT_EQ(cu->alloc(&p, 16), kCuErrorOutOfMemory);
    EXPECT_EQ(p, 0u);
    CuStream s = nullptr;
    EXPECT_EQ(cu->streamCreate(&s, 0), kCuErrorUnknown);
    EXPECT_STREQ(cudaResultName(kCuErrorOutOfMemory), "CUDA_ERROR_OUT_OF_MEMORY");
    EXPECT_STREQ(cudaResultName(12345), "CUDA_ERROR_UNKNOWN");
}

TEST_F(CudaInterop, AnImportedResourceMapsToItsOwnBytes) {
    softgpu::Ref<softgpu::Resource> buffer = sharedBuffer(4096);
    const softgpu::ResourceDesc desc = buffer->getDesc();
    const uint64_t size = device->getResourceAllocationInfo(0, 1, &desc).sizeInBytes;
    softgpu::SharedHandle h = handleOf(buffer.get());
    CuExternalMemoryHandleDesc md;
    md.type = kCuExternalMemoryD3D12Resource;
    md.handle = h;
    md.size = size;
    md.flags = kCuExternalMemoryDedicated;
    CuExternalMemory memory = nullptr;
    ASSERT_EQ(cu->importMemory(&memory, &md), kCuSuccess);
    softgpu::closeSharedHandle(h);
    EXPECT_EQ(cudaLiveImportsForTesting(), 1);
    CuExternalMemoryBufferDesc bd;
    bd.size = 4096;
    CuDevicePtr p = 0;
    ASSERT_EQ(cu->mapBuffer(&p, memory, &bd), kCuSuccess);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(p), buffer->hostData()) << "no copy";
    std::memset(reinterpret_cast<void*>(p), 0x5A, 4096);
    EXPECT_EQ(buffer->hostData()[4095], 0x5A);
    CuDevicePtr twice = 0;
    EXPECT_EQ(cu->mapBuffer(&twice, memory, &bd), kCuErrorIllegalState);
    bd.size = size + 1;
    EXPECT_EQ(cu->mapBuffer(&twice, memory, &bd), kCuErrorInvalidValue) << "beyond the import";
    EXPECT_EQ(cu->free(p), kCuSuccess);
    EXPECT_EQ(cu->destroyMemory(memory), kCuSuccess);
    EXPECT_EQ(cudaLiveImportsForTesting(), 0);

    // Wrong type, a size beyond the allocation, a closed handle, a configured failure.
    softgpu::SharedHandle h2 = handleOf(buffer.get());
    md.handle = h2;
    md.type = 6;
    EXPECT_EQ(cu->importMemory(&memory, &md), kCuErrorInvalidValue);
    md.type = kCuExternalMemoryD3D12Resource;
    md.size = size + 65536;
    EXPECT_EQ(cu->importMemory(&memory, &md), kCuErrorInvalidValue);
    md.size = size;
    DriverConfig config;
    config.cudaFailing = {"cuImportExternalMemory"};
    setDriverConfig(config);
    EXPECT_EQ(cu->importMemory(&memory, &md), kCuErrorUnknown);
    EXPECT_EQ(memory, nullptr);
    resetDriverConfig();
    softgpu::closeSharedHandle(h2);
    EXPECT_EQ(cu->importMemory(&memory, &md), kCuErrorInvalidHandle);
}

TEST_F(CudaInterop, StreamsWaitForTheFenceAndSignalItInOrderWhileTheCallerGoesOn) {
    softgpu::Ref<softgpu::Fence> fence;
    ASSERT_EQ(device->createFence(0, softgpu::FenceFlags::Shared, fence), softgpu::kOk);
    softgpu::SharedHandle h = handleOf(fence.get());
    CuExternalSemaphoreHandleDesc sd;
    sd.type = kCuExternalSemaphoreD3D12Fence;
    sd.handle = h;
    CuExternalSemaphore semaphore = nullptr;
    ASSERT_EQ(cu->importSemaphore(&semaphore, &sd), kCuSuccess);
    softgpu::closeSharedHandle(h);
    CuStream stream = nullptr;
    ASSERT_EQ(cu->streamCreate(&stream, 0), kCuSuccess);

    clearStreamEventsForTesting();
    std::atomic<int> ran{0};
    CuExternalSemaphoreParams wait{5, 0}, signal{6, 0};
    // Everything is enqueued at once; the stream waits for the fence's 5.
    ASSERT_EQ(cu->wait(&semaphore, &wait, 1, stream), kCuSuccess);
    ASSERT_EQ(enqueueStreamWork(stream,
                                [&] {
                                    ran = fence->getCompletedValue() >= 5 ? 1 : -1;
                                    return kCuSuccess;
                                }),
              kCuSuccess);
    ASSERT_EQ(cu->signal(&semaphore, &signal, 1, stream), kCuSuccess);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(fence->getCompletedValue(), 0u);
    ASSERT_EQ(fence->signal(5), softgpu::kOk);
    EXPECT_EQ(cu->synchronize(), kCuSuccess);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fence->getCompletedValue(), 6u);
    std::vector<StreamEvent> events = streamEventsForTesting();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, StreamEvent::kWait);
    EXPECT_EQ(events[0].value, 5u);
    EXPECT_EQ(events[1].kind, StreamEvent::kWork);
    EXPECT_EQ(events[2].kind, StreamEvent::kSignal);
    EXPECT_EQ(events[2].value, 6u);

    // A failure of the stream's work is the stream's error until synchronisation, and the
    // work after it is skipped.
    ran = 0;
    enqueueStreamWork(stream, [] { return kCuErrorLaunchFailed; });
    enqueueStreamWork(stream, [&] {
        ran = 1;
        return kCuSuccess;
    });
    EXPECT_EQ(cu->synchronize(), kCuErrorLaunchFailed);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(cu->synchronize(), kCuSuccess);

    // Held streams start nothing; a stream destroyed while it waits for a value never
    // signalled ends.
    holdStreamsForTesting(true);
    CuExternalSemaphoreParams never{100, 0};
    ASSERT_EQ(cu->wait(&semaphore, &never, 1, stream), kCuSuccess);
    holdStreamsForTesting(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cu->streamDestroy(stream), kCuSuccess);
    EXPECT_EQ(cu->destroySemaphore(semaphore), kCuSuccess);
    EXPECT_EQ(cudaLiveImportsForTesting(), 0);
}
