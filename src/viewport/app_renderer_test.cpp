/*
 * Checks what AppRenderer's constructor leaves behind on a simulated machine: devices, swap chain,
 * views, driver versions, log lines and the error text. A test first shapes the machine through
 * the fixture's adapter, driver and Windows settings, then calls start(), then reads the
 * renderer's fields and the collected log. The settings must come before start(), because
 * detection happens during construction. A failed requirement does not throw: it shows as a
 * non-empty errorMessage, with the swap chain and the command wrapper left unset.
 */
#include "src/viewport/app_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/startup_fixture_test.h"
#include "src/viewport/presentation_services.h"

using namespace nebx;
using nebx::testing::StartupTest;
using softgpu::Ref;

class AppRendererStartup : public StartupTest {
protected:
    // Builds a 64x32 renderer with a null window handle. The log is collected once the constructor
    // has returned, so hasLine and mentions can see what startup wrote.
    std::unique_ptr<AppRenderer> start(std::vector<int32_t> request = {}) {
        TsUtils::Table<int32_t> requested;
        for (int32_t r : request) requested.add(r);
        auto renderer = std::make_unique<AppRenderer>(nullptr, 64, 32, requested, services);
        collectLog();
        return renderer;
    }
    // Handed to the renderer, which must not outlive it: each test keeps its renderer in a local,
    // destroyed before the fixture's members.
    PresentationServices services;
};

TEST_F(AppRendererStartup, TheDefaultSoftwareAdapterStartsWithSwapChainAndViews) {
    std::unique_ptr<AppRenderer> r = start();
    EXPECT_TRUE(r->errorMessage.empty()) << r->errorMessage.c_str();
    // An assertion rather than an expectation, since devices[0] is indexed further down.
    ASSERT_EQ(r->devices.count(), 1);
    ASSERT_NE(r->presentCommands, nullptr);
    EXPECT_EQ(r->presentCommands->list->name(), "Tamiro AppRenderer Command List");
    ASSERT_TRUE(r->swapChain);
    softgpu::SwapChainDesc1 d;
    ASSERT_EQ(r->swapChain->getDesc1(d), softgpu::kOk);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 32u);
    EXPECT_EQ(d.format, softgpu::Format::R8G8B8A8Unorm);
    EXPECT_EQ(d.bufferCount, 2u);
    EXPECT_EQ(d.swapEffect, softgpu::SwapEffect::FlipDiscard);
    EXPECT_EQ(r->rtvCount, 2u);
    ASSERT_TRUE(r->backBuffers[0].resource && r->backBuffers[1].resource);
    // createResources puts view i at the heap start plus i increments, so the two views lie
    // exactly one increment apart.
    EXPECT_EQ(r->backBuffers[1].view.ptr - r->backBuffers[0].view.ptr,
              r->devices[0]->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Rtv));
    // Still set because no frame has been presented yet; drawOverlayAndPresent clears it.
    EXPECT_TRUE(r->swapChainRecreated);
    EXPECT_EQ(r->backBufferFormat, 28);
    EXPECT_EQ(r->colorSpace, 0);
    EXPECT_FALSE(r->hdrOutput);
    EXPECT_EQ(r->getNvidiaDriverVersion(), "572.16");
    EXPECT_TRUE(r->getAmdDriverVersion().empty());
    EXPECT_TRUE(hasLine(kestrix::kLogInfo, "NVIDIA driver version 572.16 detected."));
}

TEST_F(AppRendererStartup, RequirementFailuresEndAsOneTextAndCreateNothing) {
    struct Case {
        const char* what;
        void (*setUp)(AppRendererStartup&);
        std::string error;
    };
    // Each case breaks one requirement and gives the whole expected text, line breaks included.
    // Driver numbers are in hundredths: 43599 reads as 435.99, just below the required 436.
    const Case cases[] = {
        {"old Windows",
         [](AppRendererStartup& t) { t.changeFacts([](kxos::WindowsFacts& f) { f.buildNumber = "17134"; }); },
         "Windows version is 10.0.17134.\nMinimum required Windows 10 version is build 17763 (update 1809)!"},
        {"no adapter", [](AppRendererStartup&) { softgpu::setAdapterConfigs({}); },
         "No suitable GPU device found! A DXR-compatible device is required."},
        {"one TCC GPU",
         [](AppRendererStartup& t) {
             // An adapter does exist here, yet the result is the same as with none, plus the TCC
             // hint in its singular form.
             t.useAdapters(R"({"adapters": [{"raytracingTier": 10}]})");
             t.useDriver(R"({"tccGpus": ["Tesla T4"]})");
         },
         "No suitable GPU device found! A DXR-compatible device is required.\n"
         "A device in TCC mode was detected. Switch it to WDDM to be able to use it."},
        {"two TCC GPUs",
         [](AppRendererStartup& t) {
             softgpu::setAdapterConfigs({});
             t.useDriver(R"({"tccGpus": ["Tesla T4", "Tesla T4"]})");
         },
         "No suitable GPU device found! A DXR-compatible device is required.\n"
         "Devices in TCC mode were detected. Switch them to WDDM to be able to use them."},
        {"old NVIDIA driver", [](AppRendererStartup& t) { t.useDriver(R"({"driverVersion": 43599})"); },
         "NVIDIA driver 435.99 is too old. Minimum required version is 436."},
        {"no factory", [](AppRendererStartup&) { softgpu::setCreateFactoryResult(softgpu::kErrorFail); },
         "No suitable GPU device found! A DXR-compatible device is required."},
    };
    for (const Case& c : cases) {
        // Every case needs a fresh fixture, so the loop runs SetUp and TearDown itself. GoogleTest
        // also runs them around the whole body, so both have to bear being repeated.
        SetUp();
        logged.clear();
        c.setUp(*this);
        std::unique_ptr<AppRenderer> r = start();
        EXPECT_EQ(r->errorMessage.c_str(), c.error) << c.what;
        EXPECT_EQ(r->presentCommands, nullptr) << c.what;
        EXPECT_FALSE(r->swapChain) << c.what;
        EXPECT_FALSE(r->backBuffers[0].resource) << c.what;
        // The renderer has to go before TearDown takes down the fixture it was started on.
        r.reset();
        TearDown();
    }
}

TEST_F(AppRendererStartup, OldWindowsStopsBeforeTheAdaptersAreLookedAt) {
    changeFacts([](kxos::WindowsFacts& f) { f.majorVersion = 6; });
    std::unique_ptr<AppRenderer> r = start();
    EXPECT_FALSE(r->errorMessage.empty());
    // Enumeration logs a line for each device, so its absence shows that startup ended earlier.
    EXPECT_FALSE(mentions("Device #0"));
    EXPECT_EQ(r->deviceInfos.count(), 0);
}

TEST_F(AppRendererStartup, AMissingFactoryIsReportedAndStopsEnumeration) {
    softgpu::setCreateFactoryResult(softgpu::kErrorUnsupported);
    std::unique_ptr<AppRenderer> r = start();
    EXPECT_TRUE(mentions("at AppRenderer::AppRenderer:846"));
    EXPECT_FALSE(mentions("Device #0"));
    EXPECT_EQ(r->devices.count(), 0);
}

TEST_F(AppRendererStartup, WithoutAnNvidiaAdapterNoNvidiaDriverIsAskedFor) {
    useAdapters(R"({"adapters": [{"vendorId": 4098, "description": "Radeon RX 7900"}]})");
    // With nvapi off, a query for the NVIDIA driver would log a warning, as the next test shows.
    // The missing warning below therefore proves that no query was made.
    useDriver(R"({"nvapi": false})");
    changeFacts([](kxos::WindowsFacts& f) {
        f.displayClassKeys = {{0, "Advanced Micro Devices, Inc.", "31.0.1", "23.5.2"}};
    });
    std::unique_ptr<AppRenderer> r = start();
    EXPECT_TRUE(r->errorMessage.empty());
    EXPECT_TRUE(r->swapChain);
    EXPECT_FALSE(mentions("Failed to detect NVIDIA driver version."));
    EXPECT_TRUE(hasLine(kestrix::kLogInfo, "AMD driver version 31.0.1 (23.5.2) detected."));
    EXPECT_TRUE(r->getNvidiaDriverVersion().empty());
    // The getter returns the first version string alone, while the log line also carries the
    // second in brackets.
    EXPECT_EQ(r->getAmdDriverVersion(), "31.0.1");
}

TEST_F(AppRendererStartup, AnAbsentNvidiaDriverOnlyLogs) {
    useDriver(R"({"nvapi": false})");
    std::unique_ptr<AppRenderer> r = start();
    EXPECT_TRUE(r->errorMessage.empty());
    EXPECT_TRUE(r->swapChain);
    EXPECT_TRUE(hasLine(kestrix::kLogWarning, "Failed to detect NVIDIA driver version."));
    EXPECT_TRUE(r->getNvidiaDriverVersion().empty());
}

TEST_F(AppRendererStartup, TheDeviceListingSelectsNothing) {
    useAdapters(R"({"adapters": [{}, {"vendorId": 32902, "outputs": [{"colorSpace": 12}]}]})");
    TsUtils::Table<DeviceInfo> infos;
    bool hdr = false;
    // Called without a renderer: the listing judges compatibility but marks no adapter as used.
    // The flag starts false, so the call itself must have set it.
    AppRenderer::getDeviceList(infos, hdr);
    ASSERT_EQ(infos.count(), 2);
    EXPECT_TRUE(infos[0].compatible);
    EXPECT_FALSE(infos[0].used);
    EXPECT_TRUE(hdr);
}

TEST_F(AppRendererStartup, TeardownReleasesEverything) {
    // Compared with a count taken beforehand rather than with zero, so objects already alive do
    // not matter. The inner braces destroy the renderer before the second count.
    int64_t before = softgpu::Object::liveObjectCount();
    { std::unique_ptr<AppRenderer> r = start(); }
    EXPECT_EQ(softgpu::Object::liveObjectCount(), before);
}
