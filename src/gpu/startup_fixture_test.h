// Shared set-up of the device start-up tests: adapters from a JSON description, a driver
// configuration, the Windows facts and fresh once-per-process caches, and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/nvapi.h"
#include "platform/softgpu/softgpu.h"
#include "src/gpu/system_information.h"
#include "src/gpu/test_fixture_test.h"
#include "platform/os/windows_facts.h"

namespace nebx::testing {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        startQuietValidation();
        softgpu::setAdapterConfigs({softgpu::AdapterConfig{}});
        softgpu::setCreateFactoryResult(softgpu::kOk);
        kxnv::setDriverConfig(kxnv::DriverConfig{});
        kxnv::resetNvapiForTesting();
        kxnv::resetCudaForTesting();
        kxos::resetWindowsFacts();
        resetSystemInformationForTesting();
    }
    void TearDown() override {
        resetSystemInformationForTesting();
        kxos::resetWindowsFacts();
        kxnv::resetDriverConfig();
        softgpu::setCreateFactoryResult(softgpu::kOk);
        EXPECT_EQ(kxnv::nvInitializeCount(), 0) << "every NVAPI initialisation is unloaded";
        failOnValidationMessages();
    }

public:
    // {"adapters": [...]} as the software GPU reads it.
    void useAdapters(const char* json) {
        std::vector<softgpu::AdapterConfig> configs;
        std::string error;
        ASSERT_TRUE(softgpu::parseAdapterConfigs(json, configs, error)) << error;
        softgpu::setAdapterConfigs(configs);
    }
    void useDriver(const char* json) {
        kxnv::DriverConfig config;
        std::string error;
        ASSERT_TRUE(kxnv::parseDriverConfig(json, config, error)) << error;
        kxnv::setDriverConfig(config);
    }
    template <class F>
    void changeFacts(F&& change) {
        kxos::WindowsFacts facts = kxos::windowsFacts();
        change(facts);
        kxos::setWindowsFacts(facts);
    }

    // Whole log lines at a level, in order.
    std::vector<std::string> lines(int level) {
        std::vector<std::string> out;
        for (auto& l : logged)
            if (l.first == level) out.push_back(l.second);
        return out;
    }
    bool hasLine(int level, const std::string& text) {
        for (auto& l : logged)
            if (l.first == level && l.second == text) return true;
        return false;
    }
    bool mentions(const std::string& text) {
        for (auto& l : logged)
            if (l.second.find(text) != std::string::npos) return true;
        return false;
    }
    void collectLog() {
        auto more = log.take();
        logged.insert(logged.end(), more.begin(), more.end());
    }

    LogCapture log;
    std::vector<std::pair<int, std::string>> logged;
};

}  // namespace nebx::testing
