/*
 * Pins down what the usage records say and how they look on the wire. Compile-time checks tie the
 * plain codes to the generated enums, and table-driven tests feed the mapping functions known, odd
 * and out-of-range input. The wire tests compare serialized bytes as hex, so a renumbered field or
 * a changed encoding fails even when the record still reads back correctly. The last test
 * recomputes the content hash with xxHash itself.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <QByteArray>
#include <utility>
#include <vector>

#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/telemetry_envelope.h"
#include "src/telemetry/usage_mappings.h"
#include "tamiro.pb.h"
#include "telemetrics_message.pb.h"

namespace kestrix {
namespace {

namespace tm = morvekgroup::telemetrics;
namespace tt = morvekgroup::telemetrics::tamiro;

// The light header's codes are the generated enums' numbers.
constexpr bool same(int32_t ours, int32_t generated) { return ours == generated; }
// A mismatch stops the build, before a wrong number could be sent. The plain code "other" shares
// its number with PNG.
static_assert(same(kUsageOutputNone, tt::Snapshot::NONE) && same(kUsageOutputOther, tt::Snapshot::PNG) &&
              same(kUsageOutputExr, tt::Snapshot::EXR) && same(kUsageOutputJpeg, tt::Snapshot::JPEG));
static_assert(same(kUsageVideoNone, tt::Walkthrough::NONE) && same(kUsageVideoMp4, tt::Walkthrough::MP4) &&
              same(kUsageVideoMkv, tt::Walkthrough::MKV));
static_assert(same(kUsageEnvNone, tt::RenderSettings::NONE) &&
              same(kUsageEnvColor, tt::RenderSettings::COLOR) &&
              same(kUsageEnvHdr, tt::RenderSettings::HDR) && same(kUsageEnvExr, tt::RenderSettings::EXR) &&
              same(kUsageEnvJpegPng, tt::RenderSettings::JPEG_PNG) &&
              same(kUsageEnvSky, tt::RenderSettings::SKY));

struct EnvironmentCase {
    int32_t mode;
    const char* texture;
    int32_t expected;
};

TEST(UsageMappings, EnvironmentByModeAndLowerCasedExtension) {
    // The texture matters in mode 1 alone: mode 2 is sky whatever the file, and the other modes
    // give color. Within mode 1 an empty texture is color, while an unknown extension is none.
    // "x.ahdr" and "/env/png" make sure a real extension is compared, not just the end of the
    // name.
    const EnvironmentCase cases[] = {
        {1, "/env/sky.hdr", kUsageEnvHdr},     {1, "/env/sky.HDR", kUsageEnvHdr},
        {1, "/env/sky.exr", kUsageEnvExr},     {1, "/env/sky.jpeg", kUsageEnvJpegPng},
        {1, "/env/sky.JPG", kUsageEnvJpegPng}, {1, "/env/sky.PNG", kUsageEnvJpegPng},
        {1, "/env/sky.tga", kUsageEnvNone},    {1, "/env/x.ahdr", kUsageEnvNone},
        {1, "/env/png", kUsageEnvNone},        {1, "", kUsageEnvColor},
        {0, "/env/sky.hdr", kUsageEnvColor},   {2, "/env/sky.hdr", kUsageEnvSky},
        {3, "/env/sky.hdr", kUsageEnvColor},   {-1, "", kUsageEnvColor},
    };
    // The streamed mode and texture name the failing row, as the loop gives every row the same
    // source line.
    for (const EnvironmentCase& c : cases)
        EXPECT_EQ(environmentUsageType(c.mode, c.texture), c.expected) << c.mode << " " << c.texture;
}

struct FormatCase {
    const char* file;
    int32_t output;
    int32_t video;
};

TEST(UsageMappings, OutputAndVideoByExtensionLetterCaseIgnored) {
    // Only an empty name gives output none; any unlisted or missing extension gives other. A video
    // file therefore reports other together with its video code. "a.mkv.avi" shows that the last
    // extension alone decides.
    const FormatCase cases[] = {
        {"/tmp/a.exr", kUsageOutputExr, kUsageVideoNone},
        {"/tmp/a.EXR", kUsageOutputExr, kUsageVideoNone},
        {"/tmp/a.jpg", kUsageOutputJpeg, kUsageVideoNone},
        {"/tmp/a.JPEG", kUsageOutputJpeg, kUsageVideoNone},
        {"/tmp/a.png", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/a.tif", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/a.tiff", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/exr", kUsageOutputOther, kUsageVideoNone},
        {"", kUsageOutputNone, kUsageVideoNone},
        {"/tmp/a.mp4", kUsageOutputOther, kUsageVideoMp4},
        {"/tmp/a.MKV", kUsageOutputOther, kUsageVideoMkv},
        {"/tmp/a.mkv.avi", kUsageOutputOther, kUsageVideoNone},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(outputUsageFormat(c.file), c.output) << c.file;
        EXPECT_EQ(videoUsageFormat(c.file), c.video) << c.file;
    }
}

TEST(UsageMappings, CameraOptionsAndPresetsOutOfRange) {
    // Camera type 4 is the last one passed through; 5 and above, and negative values, become 0.
    const std::pair<int32_t, int32_t> cameras[] = {{0, 0}, {4, 4}, {5, 0}, {7, 0}, {-1, 0}};
    for (auto [type, expected] : cameras) EXPECT_EQ(snapshotCameraType(type), expected) << type;
    const std::pair<int32_t, int32_t> threeWay[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (auto [value, expected] : threeWay) EXPECT_EQ(threeWayUsage(value), expected) << value;
    // Presets are translated, not passed through, so the expected values are the generated
    // constants; an unknown preset becomes 0.
    const std::pair<int32_t, int32_t> presets[] = {{0, tt::FeaturesUsed::MAX},
                                                   {1, tt::FeaturesUsed::MAYA},
                                                   {2, tt::FeaturesUsed::SKETCHUP},
                                                   {3, 0},
                                                   {-1, 0}};
    for (auto [preset, expected] : presets) EXPECT_EQ(navPresetUsage(preset), expected) << preset;
}

TEST(UsageMappings, ElementMaskBitsZeroToFourteen) {
    // The record's element fields 1 to 15, by number.
    const auto elements = [](uint32_t mask, int32_t mattes) {
        tt::Snapshot snapshot;
        fillRenderElements(mask, mattes, snapshot);
        const tt::Snapshot::RenderElements& e = snapshot.render_elements();
        std::vector<bool> on;
        // Mask bit i belongs to field number i + 1. Looking fields up by number through reflection
        // checks that pairing without naming fifteen getters; it relies on the numbers 1 to 15
        // staying assigned to the elements.
        for (int i = 0; i < kUsageElementCount; ++i)
            on.push_back(e.GetReflection()->GetBool(e, e.GetDescriptor()->FindFieldByNumber(i + 1)));
        return std::make_pair(on, e.multi_mattes_count());
    };
    for (bool e : elements(0, 0).first) EXPECT_FALSE(e);
    // Bit 15 and above are not elements.
    const auto some = elements(0x4005u | 0xffff8000u, 3);
    // 0x4005 is bits 0, 2 and 14, so fields 1, 3 and 15 are on.
    for (int i = 0; i < kUsageElementCount; ++i)
        EXPECT_EQ(some.first[size_t(i)], i == 0 || i == 2 || i == 14) << i;
    EXPECT_EQ(some.second, 3u);
    // 0x3fff is bits 0 to 13: everything but the last element.
    const auto exr = elements(0x3fffu, 0);
    for (int i = 0; i < kUsageElementCount; ++i) EXPECT_EQ(exr.first[size_t(i)], i < 14) << i;
}

TEST(UsageMappings, DurationsInWholeAndFloatSeconds) {
    // Whole seconds are the full seconds plus one, not a rounding up: 999 ms gives 1, but exactly
    // 1000 ms already gives 2.
    const std::pair<int64_t, uint32_t> whole[] = {{0, 1}, {999, 1}, {1000, 2}, {61999, 62}};
    for (auto [ms, expected] : whole) EXPECT_EQ(usageWholeSeconds(ms), expected) << ms;
    EXPECT_NEAR(usageSeconds(1500), 1.5f, 1e-6f);
    EXPECT_NEAR(usageSeconds(999), 0.999f, 1e-6f);
}

std::string bytesOf(const google::protobuf::Message& m) { return m.SerializeAsString(); }

TEST(UsageWire, TagsOfTheFieldsPastFifteenAndThePackedList) {
    tt::EventSceneEnd end;
    end.add_imported_asset_format("obj");
    // Field 16 no longer fits a one-byte tag: 16 * 8 + 2 is 130, written as the varint 82 01. Then
    // come the length 03 and the text.
    EXPECT_EQ(QByteArray::fromStdString(bytesOf(end)).toHex().toStdString(),
              "820103" + QByteArray("obj").toHex().toStdString());
    // Without this the format added above would be serialized again after the counts.
    end.Clear();
    end.add_batch_render_count(2);
    end.add_batch_render_count(300);
    // 7a is field 15 with a length (15 * 8 + 2), then 3 bytes: 02 for 2 and ac 02 for 300. One tag
    // for both values shows the list is packed.
    EXPECT_EQ(QByteArray::fromStdString(bytesOf(end)).toHex().toStdString(), "7a0302ac02");
}

TEST(UsageWire, AnEventCarriesItsRecordAsAnyAndSecondsOnly) {
    tt::EventSceneEnd empty;
    const PackedTelemetry packed = packTelemetryEvent(empty, 1700000000);
    tm::TelemetricsMessage message;
    ASSERT_TRUE(message.ParseFromString(packed.body));
    ASSERT_EQ(message.events_size(), 1);
    const tm::Event& event = message.events(0);
    EXPECT_EQ(event.type_size(), 0);
    EXPECT_EQ(event.timestamp().seconds(), 1700000000);
    EXPECT_EQ(event.timestamp().nanos(), 0);
    // Written although the record holds only defaults.
    ASSERT_TRUE(event.has_details());
    // The full type name is part of what the receiver reads, so renaming the package or the record
    // changes the wire format.
    EXPECT_EQ(event.details().type_url(), "type.googleapis.com/morvekgroup.telemetrics.tamiro.EventSceneEnd");
    EXPECT_TRUE(event.details().value().empty());
    // The message is its one event and nothing else; the timestamp holds the seconds alone.
    const std::string eventBytes = event.SerializeAsString();
    // 0a is field 1 with a length. Writing the length as a single char holds only while the event
    // is shorter than 128 bytes, which the type name and timestamp here are.
    EXPECT_EQ(packed.body, std::string("\x0a") + char(eventBytes.size()) + eventBytes);
    // 08 is field 1 as a varint, and 80 e2 cf aa 06 is 1700000000 in groups of seven bits, lowest
    // first. Nothing follows, so no nanos are written.
    EXPECT_EQ(QByteArray::fromStdString(event.timestamp().SerializeAsString()).toHex().toStdString(),
              "0880e2cfaa06");
}

TEST(UsageWire, TheLogTextExpandsTheRecord) {
    tt::EventSessionEnd end;
    end.set_session_id("0f6c7b52-5b7e-4d43-9d7e-1a2b3c4d5e6f");
    end.set_loaded_scenes(2);
    const PackedTelemetry packed = packTelemetryEvent(end, 5);
    // The bracketed type name appears when the text printer can expand the Any; otherwise the
    // record would show as escaped bytes and loaded_scenes could not be found.
    EXPECT_NE(packed.text.find("[type.googleapis.com/morvekgroup.telemetrics.tamiro.EventSessionEnd]"),
              std::string::npos)
        << packed.text;
    EXPECT_NE(packed.text.find("loaded_scenes: 2"), std::string::npos) << packed.text;
    EXPECT_NE(packed.text.find("seconds: 5"), std::string::npos) << packed.text;
}

TEST(UsageWire, ASessionStartAlwaysCarriesItsDescriptions) {
    tt::EventSessionStart start;
    // Calling the mutable accessor is enough to mark a submessage as present, even if nothing is
    // set in it.
    start.mutable_version();
    start.mutable_software();
    start.mutable_hardware();
    // Three tags, for fields 2, 3 and 4, each with length 00: present but empty.
    EXPECT_EQ(QByteArray::fromStdString(bytesOf(start)).toHex().toStdString(), "12001a002200");
}

TEST(UsageContentHash, UnsignedDecimalOfTheSeededXxh64) {
    // A body whose hash has the top bit set is written without a sign.
    std::string body = "kestrix";
    while (telemetryContentHash(body.data(), body.size()) < (uint64_t(1) << 63)) body += 'x';
    // Calls the library directly, so a change of seed or algorithm in the helper shows up here.
    // The value is at least 2^63 after the loop and would print as negative if it passed through a
    // signed type.
    const uint64_t hash = XXH64(body.data(), body.size(), kTelemetryHashSeed);
    EXPECT_EQ(telemetryContentHashText(body.data(), body.size()), std::to_string(hash));
    EXPECT_EQ(telemetryContentHashText(body.data(), body.size()).find('-'), std::string::npos);
    EXPECT_EQ(std::stoull(telemetryContentHashText(body.data(), body.size())), hash);
}

}  // namespace
}  // namespace kestrix
