// Test set-up over the device layer: software adapters with validation on, one nebx::Device
// per adapter with its command wrappers, read-back of GPU buffers, and a capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "sdkutils/log/log_capture_test.h"
#include "sdkutils/log/process_flags.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/resource_ref.h"

namespace nebx::testing {

using LogLines = ::kestrix::testing::LogCapture;

class DevicesTest : public ::testing::Test {
protected:
    virtual int deviceCount() const { return 1; }

    void SetUp() override { createDevices(std::vector<softgpu::AdapterConfig>(size_t(deviceCount()))); }
    // One device per adapter configuration (a fixture that needs other adapters calls it
    // itself after releaseDevices).
    void createDevices(const std::vector<softgpu::AdapterConfig>& configs) {
        kestrix::suppressMessageBoxes = true;
        softgpu::setValidationEnabled(true);
        softgpu::setValidationHandler([](const char*, void*) {}, nullptr);
        softgpu::takeValidationMessages();
        softgpu::setAdapterConfigs(configs);
        objectsBeforeDevices = softgpu::Object::liveObjectCount();
        for (size_t i = 0; i < configs.size(); ++i) {
            Slot s;
            s.adapter = softgpu::adapters()[i];
            ASSERT_EQ(softgpu::createDevice(s.adapter.get(), softgpu::FeatureLevel::Level12_0, s.d3d),
                      softgpu::kOk);
            softgpu::Ref<softgpu::CommandQueue> directQueue, copyQueue;
            s.direct = new CommandWrapper(s.d3d, 1, directQueue, 2, softgpu::CommandListType::Direct);
            s.copy = new CommandWrapper(s.d3d, 1, copyQueue, 2, softgpu::CommandListType::Copy);
            DeviceProfile profile;
            profile.name = "Kestrix Software GPU";
            s.device = std::make_unique<Device>(s.d3d, 1, s.adapter, s.direct, s.copy, profile);
            devices.add(s.device.get());
            slots.push_back(std::move(s));
        }
    }
    void TearDown() override {
        releaseDevices();
        for (const std::string& m : softgpu::takeValidationMessages()) ADD_FAILURE() << "validation: " << m;
    }
    // Everything made on the devices must be gone before this.
    void releaseDevices() {
        for (Slot& s : slots) {
            s.direct->release();
            s.copy->release();
            s.device.reset();
        }
        slots.clear();
        devices.clear();
    }
    // Runs what every device recorded on its direct queue and waits for it.
    void executeAllAndWait() {
        for (Device* d : devices) {
            d->directWrapper->execute();
            d->directWrapper->waitIdle();
        }
    }
    // The bytes of a GPU buffer once the copies queued on its device's copy queue are done
    // (buffers promote from the common state).
    std::vector<uint8_t> readGPU(int device, const ResourceRef& buffer) {
        Device& d = *slots[size_t(device)].device;
        const uint64_t size = buffer.size();
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Readback;
        softgpu::Ref<softgpu::Resource> readback =
            createBuffer(d, size, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest, heap);
        d.copyWrapper->list->copyResource(readback.get(), buffer.resource());
        d.copyWrapper->waitForFence(d.copyWrapper->execute());
        std::vector<uint8_t> bytes(size);
        readBuffer(bytes.data(), readback, size);
        return bytes;
    }

    struct Slot {
        softgpu::Ref<softgpu::Adapter> adapter;
        softgpu::Ref<softgpu::Device> d3d;
        CommandWrapper* direct = nullptr;
        CommandWrapper* copy = nullptr;
        std::unique_ptr<Device> device;
    };
    LogLines log;
    int64_t objectsBeforeDevices = 0;
    std::vector<Slot> slots;
    TsUtils::Table<Device*> devices{-1};
};

// A device's upload heaps full and no new heap within its adapter's budget, for as long as this
// lives: what a device that cannot hold one more mesh gives a load.
class FullUploadMemory {
public:
    FullUploadMemory(softgpu::Adapter& adapter, Device& device)
        : m_adapter(adapter), m_budget(adapter.budget(softgpu::MemorySegmentGroup::NonLocal)) {
        adapter.setBudget(softgpu::MemorySegmentGroup::NonLocal,
                          adapter.usage(softgpu::MemorySegmentGroup::NonLocal));
        for (;;) {
            ResourceRef r;
            device.uploadMemory.newBufferResource(r, MemoryTier::Forever, 65536, nullptr,
                                                  softgpu::ResourceFlags::None,
                                                  softgpu::ResourceStates::GenericRead);
            if (!r) break;
            m_fill.push_back(std::move(r));
        }
    }
    ~FullUploadMemory() {
        m_fill.clear();
        m_adapter.setBudget(softgpu::MemorySegmentGroup::NonLocal, m_budget);
    }
    FullUploadMemory(const FullUploadMemory&) = delete;
    FullUploadMemory& operator=(const FullUploadMemory&) = delete;

private:
    softgpu::Adapter& m_adapter;
    uint64_t m_budget;
    std::vector<ResourceRef> m_fill;
};

}  // namespace nebx::testing
