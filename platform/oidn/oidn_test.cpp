/*
 * Checks the denoiser's C interface from the caller's side: which calls are refused, how a refusal
 * is reported, and what a run does to the caller's images. One fixture supplies a committed CPU
 * device with an "RT" filter and collects what the error callback receives, so a test can compare
 * the callback with the error kept on the device. Tests of device creation work without the
 * fixture, because they need a null or uncommitted device. Reading an error also clears it, so the
 * order of the reads within a test matters.
 */
#include "platform/oidn/oidn.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace kxoidn;

namespace {

struct Reports {
    std::vector<std::pair<ErrorCode, std::string>> seen;
    static void record(void* user, ErrorCode code, const char* message) {
        static_cast<Reports*>(user)->seen.emplace_back(code, message ? message : "");
    }
};

class Oidn : public ::testing::Test {
protected:
    // The callback is installed before the commit, so an error from the commit onwards lands in
    // reports. The device keeps the address of reports, which stays valid because TearDown
    // releases the device before the fixture's members are destroyed.
    void SetUp() override {
        device = oidnNewDevice(DeviceType::Cpu);
        ASSERT_NE(device, nullptr);
        oidnSetDeviceErrorFunction(device, &Reports::record, &reports);
        oidnCommitDevice(device);
        filter = oidnNewFilter(device, "RT");
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        oidnReleaseFilter(filter);
        oidnReleaseDevice(device);
    }
    // The last error, which oidnGetDeviceError clears.
    ErrorCode takeError(std::string* text = nullptr) {
        // The message is only valid until the next call on the device, so it is copied into a
        // string before returning.
        const char* message = nullptr;
        const ErrorCode code = oidnGetDeviceError(device, &message);
        if (text) *text = message ? message : "";
        return code;
    }

    OIDNDevice device = nullptr;
    OIDNFilter filter = nullptr;
    Reports reports;
};

// Four halves per pixel: a flat grey surface with noise in the colour, 1 in the fourth half.
struct HalfImages {
    static constexpr size_t kW = 32, kH = 24;
    std::vector<uint16_t> colour, albedo, normal, output;
    HalfImages()
        : colour(kW * kH * 4), albedo(kW * kH * 4), normal(kW * kH * 4), output(kW * kH * 4, 0x7777) {
        for (size_t i = 0; i < kW * kH; ++i) {
            // Hashed, so that the noise is noise and not a ramp the filter could take for detail.
            uint32_t hash = uint32_t(i) * 2654435761u;
            // The remainder lies in 0..12, so noise runs from -0.5 to about 0.42 and the colour
            // from 0.125 to about 0.356. Pixel 0 hashes to 0 and gets exactly 0.125, the value
            // furthest from 0.25.
            hash ^= hash >> 15;
            hash *= 2246822519u;
            hash ^= hash >> 13;
            const float noise = float(hash % 13) / 13.0f - 0.5f;
            for (int k = 0; k < 3; ++k) {
                // All three channels take the same noise, so the surface stays grey and a check of
                // the first channel stands for the others.
                colour[i * 4 + k] = Imath::half(0.25f * (1.0f + noise)).bits();
                albedo[i * 4 + k] = Imath::half(0.5f).bits();
                normal[i * 4 + k] = Imath::half(k == 2 ? 1.0f : 0.0f).bits();
            }
            colour[i * 4 + 3] = albedo[i * 4 + 3] = normal[i * 4 + 3] = Imath::half(1.0f).bits();
        }
    }
    // The filter works on these vectors' own memory, so they must neither be resized nor destroyed
    // before the last execution. The pixel stride of 8 bytes steps over the fourth half (three
    // halves take 6), and the row stride of 0 means 8 * 32 = 256 bytes. Calling it again puts back
    // images that a test has replaced or unset.
    void share(OIDNFilter f) {
        const std::pair<const char*, std::vector<uint16_t>*> images[] = {
            {"color", &colour}, {"albedo", &albedo}, {"normal", &normal}, {"output", &output}};
        for (auto& [name, v] : images)
            oidnSetSharedFilterImage(f, name, v->data(), kFormatHalf3, kW, kH, 0, 8, 0);
    }
};

}  // namespace

TEST(OidnDevices, ThereIsNoCudaDeviceAndItsErrorIsTheThreadsToRead) {
    EXPECT_EQ(oidnNewCUDADevice(nullptr, nullptr, 1), nullptr);
    // The other thread has to look before this one does: reading clears the error, so a later look
    // would find None even if the error were shared between threads.
    std::thread([] {
        const char* message = nullptr;
        EXPECT_EQ(oidnGetDeviceError(nullptr, &message), ErrorCode::None) << "another thread's error";
    }).join();
    const char* message = nullptr;
    EXPECT_EQ(oidnGetDeviceError(nullptr, &message), ErrorCode::UnsupportedHardware);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("CUDA"), std::string::npos);
    EXPECT_EQ(oidnGetDeviceError(nullptr, &message), ErrorCode::None) << "read once";
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(oidnNewDevice(DeviceType::Cuda), nullptr);
    EXPECT_EQ(oidnGetDeviceError(nullptr, nullptr), ErrorCode::UnsupportedHardware);
}

TEST(OidnDevices, AFilterNeedsACommittedDevice) {
    // Not the fixture's device, which is already committed by the time a test body runs.
    OIDNDevice device = oidnNewDevice(DeviceType::Default);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(oidnNewFilter(device, "RT"), nullptr);
    EXPECT_EQ(oidnGetDeviceError(device, nullptr), ErrorCode::InvalidOperation);
    oidnCommitDevice(device);
    OIDNFilter filter = oidnNewFilter(device, "RT");
    EXPECT_NE(filter, nullptr);
    // The filter holds the device: released in either order.
    oidnReleaseDevice(device);
    oidnReleaseFilter(filter);
}

TEST_F(Oidn, CallsThatDoNotFitTheFilterAreReportedThroughTheCallbackAndTheError) {
    HalfImages images;
    // Each call must raise exactly one error. The cases share one filter that is never committed
    // successfully, which the "not committed" case relies on.
    struct Case {
        const char* what;
        std::function<void()> call;
        ErrorCode code;
    };
    const Case cases[] = {
        {"filter type", [&] { EXPECT_EQ(oidnNewFilter(device, "RTLightmap"), nullptr); },
         ErrorCode::InvalidArgument},
        {"bool parameter", [&] { oidnSetFilterBool(filter, "srgb", true); }, ErrorCode::InvalidArgument},
        {"int parameter", [&] { oidnSetFilterInt(filter, "maxMemoryMB", 10); }, ErrorCode::InvalidArgument},
        {"quality", [&] { oidnSetFilterInt(filter, "quality", 7); }, ErrorCode::InvalidArgument},
        {"image name",
         [&] {
             oidnSetSharedFilterImage(filter, "colour", images.colour.data(), kFormatHalf3, 4, 4, 0, 8, 0);
         },
         ErrorCode::InvalidArgument},
        {"format",
         [&] { oidnSetSharedFilterImage(filter, "color", images.colour.data(), 260, 4, 4, 0, 8, 0); },
         ErrorCode::InvalidArgument},
        {"sample statistics of three halves",
         [&] {
             oidnSetSharedFilterImage(filter, "samples", images.colour.data(), kFormatHalf3, 4, 4, 0, 8, 0);
         },
         ErrorCode::InvalidArgument},
        {"colour of two floats",
         [&] {
             // Two floats take 8 bytes and so fit the stride of 8: it is the format that is
             // refused for a colour, not the stride.
             oidnSetSharedFilterImage(filter, "color", images.colour.data(), kFormatFloat2, 4, 4, 0, 8, 0);
         },
         ErrorCode::InvalidArgument},
        {"pixel stride",
         [&] {
             // A stride of 4 bytes is smaller than the 6 bytes of three halves, so neighbouring
             // pixels would overlap.
             oidnSetSharedFilterImage(filter, "color", images.colour.data(), kFormatHalf3, 4, 4, 0, 4, 0);
         },
         ErrorCode::InvalidArgument},
        {"no images", [&] { oidnCommitFilter(filter); }, ErrorCode::InvalidOperation},
        {"not committed", [&] { oidnExecuteFilter(filter); }, ErrorCode::InvalidOperation},
        {"unset name", [&] { oidnUnsetFilterImage(filter, "beauty"); }, ErrorCode::InvalidArgument},
    };
    for (const Case& c : cases) {
        reports.seen.clear();
        c.call();
        // Stops the test here on a mismatch, since the lines below index the first report.
        ASSERT_EQ(reports.seen.size(), 1u) << c.what;
        EXPECT_EQ(reports.seen[0].first, c.code) << c.what;
        EXPECT_FALSE(reports.seen[0].second.empty()) << c.what;
        std::string text;
        EXPECT_EQ(takeError(&text), c.code) << c.what;
        EXPECT_EQ(text, reports.seen[0].second) << c.what;
        EXPECT_EQ(takeError(), ErrorCode::None) << c.what;
    }
    // Only the first error waits for oidnGetDeviceError; each one reaches the callback.
    reports.seen.clear();
    oidnSetFilterBool(filter, "a", true);
    oidnSetFilterInt(filter, "b", 1);
    EXPECT_EQ(reports.seen.size(), 2u);
    std::string text;
    EXPECT_EQ(takeError(&text), ErrorCode::InvalidArgument);
    // The message quotes the parameter's name, which tells the first error from the second
    // although both have the same code.
    EXPECT_NE(text.find("\"a\""), std::string::npos) << text;
}

TEST_F(Oidn, TheFilterDenoisesSharedHalfImagesInTheirOwnMemory) {
    HalfImages images;
    images.share(filter);
    // Parameters are set before the commit, as a change after it would make the execution fail.
    oidnSetFilterBool(filter, "hdr", true);
    oidnSetFilterBool(filter, "cleanAux", true);
    oidnSetFilterInt(filter, "quality", 6);
    oidnCommitFilter(filter);
    oidnExecuteFilter(filter);
    ASSERT_EQ(takeError(), ErrorCode::None);
    EXPECT_TRUE(reports.seen.empty());
    float spreadBefore = 0, spreadAfter = 0;
    for (size_t i = 0; i < HalfImages::kW * HalfImages::kH; ++i) {
        // The fourth half of each output pixel is left as it was.
        ASSERT_EQ(images.output[i * 4 + 3], 0x7777) << i;
        Imath::half in, out;
        in.setBits(images.colour[i * 4]);
        out.setBits(images.output[i * 4]);
        spreadBefore = std::max(spreadBefore, std::fabs(float(in) - 0.25f));
        spreadAfter = std::max(spreadAfter, std::fabs(float(out) - 0.25f));
    }
    // The spread before is 0.125, set by pixel 0, so each filtered pixel must lie within about
    // 0.042 of 0.25. The noise averages slightly below zero, which puts the mean colour near
    // 0.240, well inside that bound.
    EXPECT_LT(spreadAfter, spreadBefore / 3) << spreadBefore << " -> " << spreadAfter;
}

TEST_F(Oidn, ChangesAfterACommitNeedAnotherCommit) {
    HalfImages images;
    images.share(filter);
    oidnCommitFilter(filter);
    oidnExecuteFilter(filter);
    EXPECT_EQ(takeError(), ErrorCode::None);
    // Setting a parameter is enough to require a new commit; the images are untouched here.
    oidnSetFilterBool(filter, "cleanAux", false);
    oidnExecuteFilter(filter);
    EXPECT_EQ(takeError(), ErrorCode::InvalidOperation);
    oidnCommitFilter(filter);
    // Runs synchronously on the CPU device, so its error can be read straight away without
    // waiting.
    oidnExecuteFilterAsync(filter);
    EXPECT_EQ(takeError(), ErrorCode::None);
    // An output of another size, or a normal without an albedo, does not commit.
    oidnSetSharedFilterImage(filter, "output", images.output.data(), kFormatHalf3, 16, 24, 0, 8, 0);
    oidnCommitFilter(filter);
    EXPECT_EQ(takeError(), ErrorCode::InvalidOperation);
    // Restores the output to 32 by 24, so that the missing albedo is the only reason left for the
    // next commit to fail.
    images.share(filter);
    oidnUnsetFilterImage(filter, "albedo");
    oidnCommitFilter(filter);
    EXPECT_EQ(takeError(), ErrorCode::InvalidOperation);
    oidnUnsetFilterImage(filter, "normal");
    oidnCommitFilter(filter);
    EXPECT_EQ(takeError(), ErrorCode::None) << "colour alone";
}
