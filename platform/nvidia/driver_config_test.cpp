#include "platform/nvidia/driver_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/scratch_folder_for_tests.h"

using namespace kxnv;

TEST(DriverConfigFile, SettingsAreRead) {
    DriverConfig c;
    std::string error;
    ASSERT_TRUE(parseDriverConfig(R"({"nvapi": true, "driverVersion": 43599, "branch": "r435_95",
        "initializeStatus": 0, "versionStatus": -3, "shaderSubPipeCount": 40, "tccGpus": ["Tesla T4"],
        "cuda": true, "cudaMissing": ["cuInit"], "adaptersWithoutCuda": [1, 2]})",
                                  c, error))
        << error;
    EXPECT_EQ(c.driverVersion, 43599u);
    EXPECT_EQ(c.branch, "r435_95");
    EXPECT_EQ(c.versionStatus, -3);
    EXPECT_EQ(c.shaderSubPipeCount, 40u);
    ASSERT_EQ(c.tccGpus.size(), 1u);
    EXPECT_TRUE(c.cudaPresent);
    ASSERT_EQ(c.cudaMissing.size(), 1u);
    EXPECT_EQ(c.adaptersWithoutCuda, (std::vector<uint32_t>{1, 2}));
}

TEST(DriverConfigFile, FailingEntryPointsAndOptiXAreRead) {
    DriverConfig c;
    std::string error;
    ASSERT_TRUE(parseDriverConfig(
        R"({"cudaFailing": ["cuMemAlloc_v2", "optixDenoiserInvoke"], "optix": false})", c, error))
        << error;
    EXPECT_EQ(c.cudaFailing, (std::vector<std::string>{"cuMemAlloc_v2", "optixDenoiserInvoke"}));
    EXPECT_FALSE(c.optixPresent);
    EXPECT_FALSE(c.cudaPresent) << "absent unless configured";
    EXPECT_FALSE(parseDriverConfig(R"({"optix": 1})", c, error));
    EXPECT_FALSE(parseDriverConfig(R"({"cudaFailing": "cuInit"})", c, error));
    setDriverConfig(c);
    EXPECT_TRUE(driverCallFails("cuMemAlloc_v2"));
    EXPECT_FALSE(driverCallFails("cuMemFree_v2"));
    resetDriverConfig();
}

TEST(DriverConfigFile, ReasonsNameTheFaultAndTheSetting) {
    struct Case {
        const char* json;
        const char* reason;  // null: any reason
    };
    const Case cases[] = {
        {"{", "JSON error at offset 1: "},
        {"[]", "expected an object"},
        {R"({"driverVersion": -1})", nullptr},
        {R"({"driverVersion": 1000000})", "bad value for \"driverVersion\""},
        {R"({"nvapi": 1})", nullptr},
        {R"({"branch": 7})", "bad value for \"branch\""},
        {R"({"tccGpus": [1]})", nullptr},
        {R"({"adaptersWithoutCuda": ["a"]})", nullptr},
        {R"({"cudaMissing": "cuInit"})", "bad value for \"cudaMissing\""},
        {R"({"unknown": 0})", nullptr},
        {R"({"cuda": true, "nvapii": false})", "unknown setting \"nvapii\""},
    };
    for (const Case& c : cases) {
        DriverConfig config;
        config.driverVersion = 1;
        std::string error;
        EXPECT_FALSE(parseDriverConfig(c.json, config, error)) << c.json;
        EXPECT_FALSE(error.empty()) << c.json;
        EXPECT_EQ(config.driverVersion, 1u) << c.json;  // untouched on failure
        if (!c.reason) continue;
        // A reason ending in a blank is the start of one that goes on with the parser's words.
        const std::string reason = c.reason;
        if (reason.back() == ' ')
            EXPECT_EQ(error.rfind(reason, 0), 0u) << c.json << " -> " << error;
        else
            EXPECT_EQ(error, reason) << c.json;
    }
}

TEST(DriverConfigFile, AnUnreadableFileKeepsTheCurrentDriverAndSaysWhy) {
    setenv("NEBX_NVIDIA_CONFIG", "/nonexistent/nvidia_config.json", 1);
    resetDriverConfig();
    ::testing::internal::CaptureStderr();
    DriverConfig c = driverConfig();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.nvapiPresent);
    EXPECT_EQ(said,
              "nvidia: NEBX_NVIDIA_CONFIG /nonexistent/nvidia_config.json: No such file or directory; "
              "using the default driver\n");
    unsetenv("NEBX_NVIDIA_CONFIG");
    resetDriverConfig();
}

TEST(DriverConfigFile, TheEnvironmentNamesTheFileOfAProcess) {
    std::string path = kxos::scratchPath("nvidia_config.json");
    std::ofstream(path) << R"({"nvapi": false, "cuda": true})";
    setenv("NEBX_NVIDIA_CONFIG", path.c_str(), 1);
    resetDriverConfig();
    DriverConfig c = driverConfig();
    EXPECT_FALSE(c.nvapiPresent);
    EXPECT_TRUE(c.cudaPresent);
    // A broken file keeps the current driver.
    std::ofstream(path) << "{broken";
    resetDriverConfig();
    c = driverConfig();
    EXPECT_TRUE(c.nvapiPresent);
    EXPECT_FALSE(c.cudaPresent);
    EXPECT_TRUE(c.optixPresent);
    unsetenv("NEBX_NVIDIA_CONFIG");
    resetDriverConfig();
}
