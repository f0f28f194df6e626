/*
 * Exercises the encoder module through its driver configuration: whether it loads, which version
 * it reports, and which function list and session versions it accepts. The fixture's helper parses
 * JSON and installs it as the current configuration, which later module loads and session opens
 * are judged against. No test encodes a picture.
 */
#include "platform/nvidia/video_encode_api.h"

#include <gtest/gtest.h>

#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/driver_modules.h"

namespace kxnv {
namespace {

class VideoEncodeDriver : public ::testing::Test {
protected:
    // The configuration set by use() outlives the test body, so it is reset here to keep one
    // test's settings out of the next.
    void TearDown() override { resetDriverConfig(); }
    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on with the
    // configuration it had before.
    void use(const char* json) {
        DriverConfig c;
        std::string error;
        ASSERT_TRUE(parseDriverConfig(json, c, error)) << error;
        setDriverConfig(c);
    }
};

TEST_F(VideoEncodeDriver, TheConfigurationDecidesWhetherTheLibraryLoadsAndWhichVersionItReports) {
    struct Case {
        const char* json;
        bool loads;
        uint32_t version;
    };
    // Versions are major * 16 + minor: the default 12 * 16 + 2 is 194 (12.2), and 145 is 9 * 16 +
    // 1 (9.1).
    const Case cases[] = {{"{}", true, 12 * 16 + 2}, {R"({"nvencVersion": 145})", true, 145}, {R"({"nvenc": false})", false, 0}};
    for (const Case& c : cases) {
        use(c.json);
        int32_t error = 0;
        ModuleHandle module = loadDriverModule("nvEncodeAPI64.dll", &error);
        EXPECT_EQ(module != nullptr, c.loads) << c.json;
        if (!module) {
            EXPECT_EQ(error, kErrorModNotFound);
            continue;
        }
        auto maxVersion = reinterpret_cast<GetMaxSupportedVersionFn>(getDriverProc(module, "NvEncodeAPIGetMaxSupportedVersion"));
        ASSERT_TRUE(maxVersion);
        uint32_t version = 0;
        EXPECT_EQ(maxVersion(&version), kEncodeSuccess);
        EXPECT_EQ(version, c.version) << c.json;
        EXPECT_TRUE(freeDriverModule(module));
    }
}

TEST_F(VideoEncodeDriver, BadSettingsAreRefused) {
    DriverConfig c;
    std::string error;
    EXPECT_FALSE(parseDriverConfig(R"({"nvenc": 1})", c, error));
    EXPECT_FALSE(parseDriverConfig(R"({"nvencVersion": -3})", c, error));
}

TEST_F(VideoEncodeDriver, TheFunctionListIsFilledOnlyForItsOwnVersion) {
    auto create = reinterpret_cast<CreateInstanceFn>(videoEncodeDriverProc("NvEncodeAPICreateInstance"));
    ASSERT_TRUE(create);
    EncodeApiFunctionList list;
    list.version = 0x7001000a;
    EXPECT_EQ(create(&list), kEncodeInvalidVersion);
    EXPECT_FALSE(list.openEncodeSessionEx);
    list.version = kEncodeFunctionListVersion;
    EXPECT_EQ(create(&list), kEncodeSuccess);
    EXPECT_TRUE(list.openEncodeSessionEx && list.encodePicture && list.getLastErrorString);
    // A session for a newer interface than the driver's is refused.
    use(R"({"nvencVersion": 145})");
    // apiVersion defaults to 10 * 16 = 160, above the configured 145, so the open must be refused.
    EncodeSessionParams params;
    int device = 0;
    params.device = &device;
    void* encoder = nullptr;
    EXPECT_EQ(list.openEncodeSessionEx(&params, &encoder), kEncodeInvalidVersion);
    EXPECT_FALSE(encoder);
    EXPECT_EQ(openEncodeSessionCount(), 0);
}

}  // namespace
}  // namespace kxnv
