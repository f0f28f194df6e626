// Test set-up for the hub and the core: software adapters as configured, one Direct3D
// device per adapter, a presentation queue on the first, the pipeline's fixed kernels,
// and a capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/nvapi.h"
#include "platform/softgpu/softgpu.h"
#include "sdkutils/log/process_flags.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/gpu/test_devices_test.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/renderer/tamiro_hub.h"

namespace nebx::testing {

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_suppressedBefore = kestrix::suppressMessageBoxes;
        kestrix::suppressMessageBoxes = true;
        kxnv::resetNvapiForTesting();
        kxnv::resetDriverConfig();
        registerPipelineStubs();
        softgpu::setValidationEnabled(true);
        softgpu::setValidationHandler([](const char*, void*) {}, nullptr);
        softgpu::takeValidationMessages();
        softgpu::addShaderFallback("call_", "call_empty");
        softgpu::adapters();  // the adapters exist before anything is counted
        objectsBefore = softgpu::Object::liveObjectCount();
    }
    void TearDown() override {
        releaseHub();
        deviceList.clear();
        queue.reset();
        EXPECT_EQ(kxnv::nvInitializeCount(), 0);
        EXPECT_EQ(softgpu::Object::liveObjectCount(), objectsBefore);
        setHubPluginFolderForTesting(nullptr);
        kxnv::resetDriverConfig();
        softgpu::removeShaderFallback("call_");
        for (const std::string& m : softgpu::takeValidationMessages()) ADD_FAILURE() << "validation: " << m;
        // Later tests of the process may show their boxes, and the path tracer's kernels can
        // take the names the stand-ins held.
        kestrix::suppressMessageBoxes = m_suppressedBefore;
        unregisterPipelineExports();
    }

    // One device per configuration; the presentation queue on the first.
    void openAdapters(const std::vector<softgpu::AdapterConfig>& configs) {
        softgpu::setAdapterConfigs(configs);
        const std::vector<softgpu::Ref<softgpu::Adapter>> adapters = softgpu::adapters();
        objectsBefore = softgpu::Object::liveObjectCount();
        for (const softgpu::Ref<softgpu::Adapter>& a : adapters) {
            softgpu::Ref<softgpu::Device> d;
            ASSERT_EQ(softgpu::createDevice(a.get(), softgpu::FeatureLevel::Level12_0, d), softgpu::kOk);
            deviceList.add(d);
        }
        ASSERT_EQ(deviceList[0]->createCommandQueue(softgpu::CommandQueueDesc{}, queue), softgpu::kOk);
    }
    static softgpu::AdapterConfig adapter(const char* name, uint32_t nodes = 1, uint32_t vendor = 0x10DE) {
        softgpu::AdapterConfig c;
        c.description = name;
        c.nodeCount = nodes;
        c.vendorId = vendor;
        return c;
    }
    void buildHub() { ASSERT_NO_THROW(hub = new TamiroHub(&descriptions, deviceList, queue)); }
    void releaseHub() {
        delete hub;
        hub = nullptr;
    }
    // Index of the first captured line containing text, -1 when none.
    int lineOf(const std::string& text) {
        std::vector<std::string> lines = log.lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    LogLines log;
    int64_t objectsBefore = 0;
    PropertyDescriptionsManager descriptions;
    TsUtils::Table<softgpu::Ref<softgpu::Device>> deviceList{100};
    softgpu::Ref<softgpu::CommandQueue> queue;
    TamiroHub* hub = nullptr;

private:
    bool m_suppressedBefore = false;
};

// A hub and its core on software adapters; the core is deleted before the hub.
class CoreTest : public HubTest {
protected:
    // A core of width x height when it is built.
    explicit CoreTest(int32_t width = 640, int32_t height = 360) : coreWidth(width), coreHeight(height) {}
    void TearDown() override {
        delete core;
        core = nullptr;
        HubTest::TearDown();
    }
    void buildCore(const std::vector<softgpu::AdapterConfig>& configs) {
        openAdapters(configs);
        buildHub();
        ASSERT_NO_THROW(core = hub->createCore(coreWidth, coreHeight, false));
    }
    // Adapters named "GPU 0", "GPU 1" ...
    void buildCore(int adapters = 1) {
        std::vector<softgpu::AdapterConfig> configs;
        for (int i = 0; i < adapters; ++i) configs.push_back(adapter(("GPU " + std::to_string(i)).c_str()));
        buildCore(configs);
    }

    int32_t coreWidth, coreHeight;
    TamiroCore* core = nullptr;
};

}  // namespace nebx::testing
