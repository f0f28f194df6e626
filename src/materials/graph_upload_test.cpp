// Uploading the node data to every device of the software GPU.
#include "src/materials/graph_upload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "sdkutils/log/process_flags.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_devices_test.h"
#include "src/materials/shading_graph.h"

namespace nebx {
namespace {

class GraphUpload : public nebx::testing::DevicesTest {
protected:
    static constexpr int kDevices = 2;

    // The devices are made by start, which sets their budgets.
    void SetUp() override {}

    // The second device may get a local budget too small for any default heap.
    void start(uint64_t secondBudget = 0) {
        std::vector<softgpu::AdapterConfig> configs(kDevices);
        configs[1].localBudget = secondBudget;
        createDevices(configs);
        manager = std::make_unique<ShadingGraphManager>(nullptr, devices);
    }

    void TearDown() override {
        manager.reset();
        DevicesTest::TearDown();
        softgpu::setAdapterConfigs(std::vector<softgpu::AdapterConfig>(1));
    }

    // The words of a GPU buffer once its device's copies are done.
    std::vector<uint32_t> readWords(int device, const ResourceRef& buffer) {
        const std::vector<uint8_t> bytes = readGPU(device, buffer);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // A finalised graph of one float node reading a constant.
    ShadingGraph* floatGraph(float value) {
        ShadingGraph* g = manager->createGraph();
        ShadingNode* n = g->createNodeByName("TexFloat");
        n->selectOutput("", kValueFloatTexture);
        n->findParam("input")->link = g->addFloatConstant(value);
        n->isOutput = 1;
        g->finalize("float", false);
        return g;
    }

    std::unique_ptr<ShadingGraphManager> manager;
};

TEST_F(GraphUpload, EveryDeviceGetsTheWords) {
    start();
    floatGraph(0.5f);
    floatGraph(2.0f);
    EXPECT_TRUE(manager->uploadGraphs(false, nullptr, true, nullptr));
    const std::vector<uint32_t> words(manager->words.items.begin(),
                                      manager->words.items.begin() + manager->words.count);
    ASSERT_EQ(words.size(), 2u * (5 + 1));
    EXPECT_EQ(manager->uploadCounter, 1u);
    for (int i = 0; i < kDevices; ++i) {
        const NodesData& data = manager->nodesData[i];
        ASSERT_TRUE(data.gpu) << i;
        EXPECT_EQ(std::string(data.gpu.resource()->name()), "ShadingGraphManager::NodesData::GPU");
        EXPECT_EQ(std::string(data.cpu.resource()->name()), "ShadingGraphManager::NodesData::CPU");
        EXPECT_EQ(readWords(i, data.gpu), words) << i;
        EXPECT_EQ(data.scratchWords, 1u * devices[i]->shaderUnitCount * 512);
        EXPECT_EQ(data.valueSlots32, 32u);
        EXPECT_TRUE(data.scratch);
    }
    // The same count again: the same buffers get the new words, nothing is re-created.
    ShadingGraph* g = manager->graphs[0];
    g->nodes[0]->changed = 1;
    g->markChanged();
    uint8_t full = 0;
    EXPECT_TRUE(manager->uploadGraphs(true, &full, false, nullptr));
    EXPECT_EQ(full, 0);
    EXPECT_EQ(manager->uploadCounter, 1u);
}

TEST_F(GraphUpload, NoGraphsStillSizesTheScratch) {
    start();
    EXPECT_TRUE(manager->uploadGraphs(false, nullptr, false, nullptr));
    EXPECT_EQ(manager->words.count, 0);
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_FALSE(manager->nodesData[i].gpu);
        EXPECT_EQ(manager->nodesData[i].scratchWords, devices[i]->shaderUnitCount * 512);
    }
}

TEST_F(GraphUpload, AFailedUploadIsRetriedAsAFullPass) {
    start(1 << 20);
    floatGraph(1.0f);
    EXPECT_FALSE(manager->uploadGraphs(false, nullptr, false, nullptr));
    EXPECT_EQ(manager->words.count, 0);
    EXPECT_TRUE(manager->graphListChanged);
    // Nothing changed since, yet the next upload does not report success at once: it is a
    // full pass (the material records are rewritten on it) and fails again.
    uint8_t full = 0;
    EXPECT_FALSE(manager->uploadGraphs(true, &full, false, nullptr));
    EXPECT_EQ(full, 1);
    EXPECT_TRUE(manager->nodesData[0].gpu);  // the first device keeps its copy
    EXPECT_FALSE(manager->nodesData[1].gpu);
}

}  // namespace
}  // namespace nebx
