#include "src/gpu/system_information.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/utsname.h>

#include "platform/nvidia/driver_modules.h"
#include "src/gpu/startup_fixture_test.h"

using namespace nebx;
using nebx::testing::StartupTest;
using TsUtils::CharString;

class SystemInformation : public StartupTest {
protected:
    void TearDown() override {
        unsetenv("programfiles");
        unsetenv("windir");
        StartupTest::TearDown();
    }
};

TEST_F(SystemInformation, TheVersionCheckPassesByDefaultAndTheRunningSystemIsLogged) {
    CharString error;
    EXPECT_EQ(getWindowsVersion(error, true), "10.0.17763");
    EXPECT_TRUE(error.empty());
    collectLog();
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_TRUE(mentions((std::string(u.sysname) + " " + u.release + " " + u.machine + ", CPU: ").c_str()));
    EXPECT_FALSE(mentions("Windows version is")) << "the log names the system that runs";
    EXPECT_TRUE(mentions("System memory: "));
    EXPECT_TRUE(mentions(" logical processors"));
}

TEST_F(SystemInformation, OlderWindowsVersionsFailTheRequirement) {
    struct Case {
        uint32_t major, minor;
        const char* build;
        const char* text;
        bool tooOld;
    };
    const Case cases[] = {
        {10, 0, "17134", "10.0.17134", true},
        {6, 3, "19041", "6.3.19041", true},
        {10, 0, "22631", "10.0.22631", false},
        {11, 0, "17763", "11.0.17763", false},
    };
    for (const Case& c : cases) {
        changeFacts([&](kxos::WindowsFacts& f) {
            f.majorVersion = c.major;
            f.minorVersion = c.minor;
            f.buildNumber = c.build;
        });
        CharString error;
        EXPECT_EQ(getWindowsVersion(error, false), c.text);
        if (c.tooOld)
            EXPECT_EQ(error, (std::string("Windows version is ") + c.text +
                              ".\nMinimum required Windows 10 version is build 17763 (update 1809)!")
                                 .c_str());
        else
            EXPECT_TRUE(error.empty()) << c.text;
    }
    collectLog();
    EXPECT_TRUE(logged.empty()) << "no log without log";
}

TEST_F(SystemInformation, AnUnreadableVersionIsEmptyAndBlocksNothing) {
    changeFacts([](kxos::WindowsFacts& f) { f.versionKeyReadable = false; });
    CharString error;
    EXPECT_TRUE(getWindowsVersion(error, true).empty());
    EXPECT_TRUE(error.empty());
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogWarning, "Failed to read Windows version"));
}

TEST_F(SystemInformation, GraphicsSchedulingIsLoggedFromTheDriverKey) {
    logGraphicsScheduling();
    changeFacts([](kxos::WindowsFacts& f) { f.graphicsDriversKey = true; });
    logGraphicsScheduling();
    changeFacts([](kxos::WindowsFacts& f) { f.hwSchMode = 2; });
    logGraphicsScheduling();
    collectLog();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], std::make_pair(int(kestrix::kLogDev),
                                        std::string("Failed to read graphics driver registry options")));
    EXPECT_EQ(logged[1].second, "Hardware accelerated scheduling: off");
    EXPECT_EQ(logged[2].second, "Hardware accelerated scheduling: ON");
}

TEST_F(SystemInformation, TheNvidiaVersionComesFromNvapiOnceAndTooOldDriversFail) {
    struct Case {
        uint32_t version;
        const char* logged;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {53601, "NVIDIA driver version 536.1 detected.", "536.01", ""},
        {43599, "NVIDIA driver version 435.99 detected.", "435.99",
         "NVIDIA driver 435.99 is too old. Minimum required version is 436."},
        {43600, "NVIDIA driver version 436.0 detected.", "436.00", ""},
    };
    for (const Case& c : cases) {
        resetSystemInformationForTesting();
        logged.clear();
        kxnv::DriverConfig config;
        config.driverVersion = c.version;
        kxnv::setDriverConfig(config);
        CharString error;
        EXPECT_EQ(queryNvidiaDriver(error), c.text);
        EXPECT_EQ(error, c.error);
        collectLog();
        EXPECT_TRUE(hasLine(kestrix::kLogInfo, c.logged)) << c.version;
        // Later calls answer from the cache, also with the too-old text.
        kxnv::setDriverConfig(kxnv::DriverConfig{});
        CharString again;
        EXPECT_EQ(queryNvidiaDriver(again), c.text);
        EXPECT_EQ(again, c.error);
    }
}

TEST_F(SystemInformation, TccGpusAreWarnedAboutAndCounted) {
    useDriver(R"({"tccGpus": ["Tesla T4", "Tesla V100"]})");
    CharString error;
    EXPECT_EQ(queryNvidiaDriver(error), "572.16");
    collectLog();
    EXPECT_EQ(
        lines(kestrix::kLogWarning),
        (std::vector<std::string>{"The following devices are in TCC mode. Only WDDM devices can be used!",
                                  "  [TCC] Tesla T4", "  [TCC] Tesla V100"}));
    EXPECT_EQ(countTccGpus(), 2);
    useDriver(R"({"nvapi": false, "tccGpus": ["Tesla T4"]})");
    EXPECT_EQ(countTccGpus(), 0);
}

TEST_F(SystemInformation, WithoutNvapiTheToolsFileVersionIsUsed) {
    useDriver(R"({"nvapi": false})");
    CharString error;
    EXPECT_TRUE(queryNvidiaDriver(error).empty());
    EXPECT_TRUE(error.empty());
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogWarning, "Failed to detect NVIDIA driver version."));

    // The newer of the two tools counts.
    setenv("programfiles", "/opt/pf", 1);
    setenv("windir", "/opt/win", 1);
    changeFacts([](kxos::WindowsFacts& f) {
        f.fileVersions = {{"/opt/pf/nvidia corporation/nvsmi/nvidia-smi.exe", {31, 0, 15, 3640}},
                          {"/opt/win/system32/nvidia-smi.exe", {26, 21, 14, 3086}}};
    });
    resetSystemInformationForTesting();
    logged.clear();
    EXPECT_EQ(queryNvidiaDriver(error), "536.40");
    EXPECT_TRUE(error.empty());
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogInfo, "NVIDIA driver version 31.0.15.3640 detected."));

    unsetenv("programfiles");
    resetSystemInformationForTesting();
    EXPECT_EQ(queryNvidiaDriver(error), "430.86");
    EXPECT_EQ(error, "NVIDIA driver 430.86 is too old. Minimum required version is 436.");

    // A failing version query falls back as well.
    useDriver(R"({"versionStatus": -3})");
    resetSystemInformationForTesting();
    error = CharString();
    EXPECT_EQ(queryNvidiaDriver(error), "430.86");
}

TEST_F(SystemInformation, TheAmdVersionComesFromTheFirstAmdDisplayKeyUpTo49) {
    CharString error;
    EXPECT_TRUE(queryAmdDriver(error).empty());
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogWarning, "Failed to detect AMD driver version."));

    changeFacts([](kxos::WindowsFacts& f) {
        f.displayClassKeys = {
            {50, "Advanced Micro Devices, Inc.", "99.0", std::nullopt},
            {7, "AMD", "31.0.21001.45002", "23.5.2"},
            {3, "NVIDIA", "31.0.15.3640", std::nullopt},
            {5, "Advanced Micro Devices, Inc.", std::nullopt, std::nullopt},
        };
    });
    resetSystemInformationForTesting();
    logged.clear();
    EXPECT_EQ(queryAmdDriver(error), "31.0.21001.45002");
    EXPECT_TRUE(error.empty());
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogInfo, "AMD driver version 31.0.21001.45002 (23.5.2) detected."));

    changeFacts([](kxos::WindowsFacts& f) { f.displayClassKeys = {{50, "AMD", "99.0", std::nullopt}}; });
    resetSystemInformationForTesting();
    EXPECT_TRUE(queryAmdDriver(error).empty());
    changeFacts([](kxos::WindowsFacts& f) { f.displayClassKeys = {{49, "AMD", "22.1", std::nullopt}}; });
    resetSystemInformationForTesting();
    logged.clear();
    EXPECT_EQ(queryAmdDriver(error), "22.1");
    collectLog();
    EXPECT_TRUE(hasLine(kestrix::kLogInfo, "AMD driver version 22.1 detected."));
}

TEST_F(SystemInformation, TheCudaDriverLoadsOnceAndLooksForMissingEntryPointsAgain) {
    EXPECT_FALSE(loadCudaDriver());
    uint8_t uuid[16];
    std::memset(uuid, 0xAB, 16);
    EXPECT_FALSE(getCudaUuidForLuid(softgpu::adapters()[0]->luid(), uuid));
    EXPECT_EQ(uuid[0], 0);

    useDriver(R"({"cuda": true, "cudaMissing": ["cuDeviceGetLuid"]})");
    EXPECT_FALSE(loadCudaDriver());
    EXPECT_EQ(kxnv::driverModuleLoadCount("nvcuda.dll"), 1);
    useDriver(R"({"cuda": true})");
    EXPECT_TRUE(loadCudaDriver());
    EXPECT_EQ(kxnv::driverModuleLoadCount("nvcuda.dll"), 1) << "the handle is kept";
    ASSERT_TRUE(getCudaUuidForLuid(softgpu::adapters()[0]->luid(), uuid));
    EXPECT_EQ(std::memcmp(uuid, kxnv::cudaDeviceUuid(0).bytes, 16), 0);
    EXPECT_FALSE(getCudaUuidForLuid(softgpu::Luid{0x1234, 0}, uuid));
    freeCudaDriver();
    EXPECT_EQ(kxnv::driverModuleLoadCount("nvcuda.dll"), 0);
}

TEST_F(SystemInformation, TheRemoteSessionIsAskedOnce) {
    EXPECT_FALSE(isRemoteSession());
    changeFacts([](kxos::WindowsFacts& f) { f.remoteSession = true; });
    EXPECT_FALSE(isRemoteSession());
    resetSystemInformationForTesting();
    EXPECT_TRUE(isRemoteSession());
}
