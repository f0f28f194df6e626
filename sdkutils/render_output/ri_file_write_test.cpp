/*
 * Checks what RIFile writes, byte by byte or tag by tag, and which error chain it returns when it
 * cannot write. The usual path is startFile, some WT calls and Close; the bytes are then read back
 * from a scratch file or a memory stream, split by walkTags and compared by tag id, header
 * parameters and payload. Close matters because it adds the closing 263 table, so expected id
 * lists end with 263. Failure tests use streams with a byte budget, null inputs or oversized
 * dimensions. The last test reopens a finished file, adds a tile and reads it back through RIFile.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/ri_file.h"

namespace TsUtils {
namespace {

using kxtest::idsOf;
using kxtest::intAt;
using kxtest::makeRegion;
using kxtest::readBytes;
using kxtest::scratchPath;
using kxtest::startFile;
using kxtest::TagView;
using kxtest::walkTags;

// Builds the expected bytes by shifting, so they come out little-endian on any host: 256 becomes
// 00 01 00 00. The cast to uint32_t keeps the low 32 bits, so -1 gives four FF bytes.
std::vector<uint8_t> le32(std::initializer_list<int64_t> values) {
    std::vector<uint8_t> out;
    for (int64_t v : values)
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    return out;
}

void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

TEST(RIFileWrite, SmallFileIsByteExact) {
    const std::string path = scratchPath("small.tsimg");
    RIFile file;
    ASSERT_TRUE(startFile(file, path.c_str(), nullptr, 640, 480));
    ASSERT_TRUE(file.Close().isOk());

    // The fourth value, 72, is where the 263 tag begins: 32 header bytes plus the 40-byte
    // resolution tag. The zero after it is the upper half of that 64-bit offset, which starts at
    // byte 12.
    std::vector<uint8_t> expected = le32({0x53544D50, 1, 3, 72, 0, 1, 0, 0});
    // A tag's size counts its own 40-byte header, so a tag without payload has size 40. 0x3F800000
    // is the float 1.0.
    const std::vector<uint8_t> resolution = le32({256, 40, 640, 480, 0x3F800000, 0, 0, 0, 0, 0});
    append(expected, resolution);
    // Size 88 is the 40-byte header plus one 48-byte entry: a copy of the listed tag's header,
    // then its 64-bit file offset. The entry count, 1, is the first parameter.
    append(expected, le32({263, 88, 1, 0, 0, 0, 0, 0, 0, 0}));
    append(expected, resolution);
    // The resolution tag starts right after the file header, at offset 32, with the low half of
    // the offset first.
    append(expected, le32({32, 0}));
    EXPECT_EQ(readBytes(path), expected);
}

// Writes tags of several kinds and then compares two views of the file: walking it finds them all,
// while the 263 table lists just the frame number.
TEST(RIFileWrite, FramedTagsAreNotInTheTable) {
    const std::string path = scratchPath("framed.tsimg");
    RIFile file;
    ASSERT_TRUE(startFile(file, path.c_str(), nullptr));
    CameraInfo camera = {};
    camera.transform[5] = 2.0f;
    camera.fNumber = 8.0f;
    ASSERT_TRUE(file.WTCameraInfo(camera).isOk());
    ASSERT_TRUE(file.WTRenderRegion(RenderRegion{-1, 1, 2, 3, 4}).isOk());
    char scene[] = "a;b";
    SceneInfo info;
    info.values[0] = 12;
    info.values[1] = 5;
    info.sceneName = scene;
    ASSERT_TRUE(file.WTSceneInfo(info).isOk());
    RendererInfoMap map;
    initRendererInfo(map);
    map.insert("key", CharString("value"));
    ASSERT_TRUE(file.WTZelkInfo(map).isOk());
    // Empty input is a success that writes nothing. This call and the one with the empty map below
    // add no tag, so the id list holds a single 275 and nothing between it and 278.
    ASSERT_TRUE(file.WTExtraAttributes("").isOk());
    RendererInfoMap empty;
    empty.init(10, 0.8f, 0.25f);
    ASSERT_TRUE(file.WTZelkInfo(empty).isOk());
    ASSERT_TRUE(file.WTFrameNumber(7).isOk());
    ASSERT_TRUE(file.Close().isOk());

    const std::vector<uint8_t> bytes = readBytes(path);
    const std::vector<TagView> tags = walkTags(bytes);
    ASSERT_EQ(idsOf(tags), (std::vector<int32_t>{264, 265, 267, 275, 278, 263}));
    EXPECT_EQ(tags[0].header.size, 144);
    // Element 5 of a float array sits at byte 5 * 4 = 20, and 0x40000000 is 2.0f. In the same way
    // 0x41000000 at byte 100 is 8.0f.
    EXPECT_EQ(intAt(tags[0].payload, 20), 0x40000000);   // transform[5]
    EXPECT_EQ(intAt(tags[0].payload, 100), 0x41000000);  // fNumber
    // Five 32-bit integers after the 40-byte header: 40 + 20 = 60.
    EXPECT_EQ(tags[1].header.size, 60);
    EXPECT_EQ(tags[1].payload, le32({-1, 1, 2, 3, 4}));
    // The scene name a;b and no project path: 3 + 0 + 46.
    EXPECT_EQ(tags[2].header.size, 49);
    // The two scene values go to different places: values[1] into the header, values[0] to the
    // front of the payload. The 46 fixed bytes are thus 40 of header, 4 for values[0] and 2 string
    // terminators.
    EXPECT_EQ(tags[2].header.param[0], 5);
    EXPECT_EQ(tags[2].header.param[1], 1);
    std::vector<uint8_t> scenePayload = le32({12});
    append(scenePayload, {'a', ';', 'b', 0, 0});
    EXPECT_EQ(tags[2].payload, scenePayload);
    // Key, zero, value, zero per entry; the build's entry comes first or last by slot.
    const std::string info_(reinterpret_cast<const char*>(tags[3].payload.data()), tags[3].payload.size());
    // The explicit length of 10 keeps the embedded zeros; built from the literal alone, the string
    // would stop after "key". Searching instead of comparing the whole payload keeps the test
    // independent of the order of the map's slots.
    EXPECT_NE(info_.find(std::string("key\0value\0", 10)), std::string::npos);
    EXPECT_NE(info_.find(std::string("zelkrevision\0 ", 14)), std::string::npos);
    EXPECT_EQ(tags[4].header.param[0], 7);
    // Only the frame number went through the tag table.
    EXPECT_EQ(tags[5].header.param[0], 1);
    // A table entry begins with the listed tag's header, so its first integer is the tag id.
    EXPECT_EQ(intAt(tags[5].payload, 0), 278);
}

// Covers which channels are listed, how their indices close up, and the two places that hold
// names: fixed 80-byte records in tag 262 and length-prefixed strings in tag 281.
TEST(RIFileWrite, ChannelListAndLongNames) {
    const std::string longName(300, 'n');
    const std::string seventy(70, 's');
    RegionChannelInfoContainer a(kRegionColor, 126, "RGB color", 0);
    RegionChannelInfoContainer b(kRegionFloat, 117, seventy.c_str(), 0);
    RegionChannelInfoContainer hidden(kRegionFloat, 3, "hidden", 0x2);
    // Flag 0x2 alone keeps a channel out of the list, as with "hidden"; adding 0x20000 puts it
    // back. Four of the five channels are therefore written.
    RegionChannelInfoContainer listed(kRegionFloat, 4, "listed", 0x2 | 0x20000);
    RegionChannelInfoContainer c(kRegionVector, 5, longName.c_str(), 0x10);
    Table<RegionChannelInfoContainer*> list(10);
    for (RegionChannelInfoContainer* d : {&a, &b, &hidden, &listed, &c}) list.add(d);

    PMemStream stream(4096);
    ASSERT_TRUE(stream.Open().isOk());
    RIFile file;
    ASSERT_TRUE(startFile(file, nullptr, &stream));
    ASSERT_TRUE(file.WTChannelInfo(list).isOk());
    ASSERT_TRUE(file.Close().isOk());
    const std::vector<TagView> tags = walkTags(kxtest::streamBytes(stream));
    ASSERT_EQ(idsOf(tags), (std::vector<int32_t>{262, 281, 263}));
    EXPECT_EQ(tags[0].header.size, 40 + 4 * 80);
    EXPECT_EQ(tags[0].header.param[0], 4);
    EXPECT_EQ(tags[0].header.param[1], 80);
    EXPECT_EQ(tags[0].header.param[2], 1);
    const uint8_t* records = tags[0].payload.data();
    // Indices count listed channels, not positions in the input table: "listed" is fourth there
    // but gets 2 because "hidden" is skipped. The flags are at byte 12 of the record.
    EXPECT_EQ(intAt(tags[0].payload, 80 * 2 + 0), 2);  // the third listed gets index 2
    EXPECT_EQ(intAt(tags[0].payload, 80 * 2 + 12), 0x20002);
    // The name starts at byte 16 of an 80-byte record, which leaves 64 bytes: 63 characters and
    // the terminating zero. The 70-character name loses its last 7 here but is whole in tag 281.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records + 80 + 16)), seventy.substr(0, 63));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records + 240 + 16)), longName.substr(0, 63));
    EXPECT_EQ(tags[1].header.param[0], 4);
    // Each name is one length byte followed by its characters without a terminator. A byte can
    // count to 255 at most, so the 300-character name is cut there.
    EXPECT_EQ(tags[1].header.size, 40 + 1 + 9 + 1 + 70 + 1 + 6 + 1 + 255);
    EXPECT_EQ(tags[1].payload[10], 70);
    // The first name takes 1 + 9 = 10 bytes, the second 1 + 70 = 71 and "listed" 1 + 6 = 7, so the
    // fourth length byte is at 88 and its text starts at 89.
    EXPECT_EQ(tags[1].payload[10 + 71 + 7], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tags[1].payload.data()) + 10 + 71 + 8, 255),
              longName.substr(0, 255));
}

// The callback adds 0x4000 to the flags it is given: 0x20000 becomes 0x24000. The second half
// checks that a freshly initialised info map already holds one entry.
TEST(RIFileWrite, RegionChannelDescriptionsCarry0x4000) {
    RIFileRegionChannelCallback d(kRegionFloat, 1, "z", 0x20000);
    EXPECT_EQ(d.getFlags(), 0x24000);
    RendererInfoMap map;
    initRendererInfo(map);
    EXPECT_EQ(map.count(), 1u);
    const uint32_t slot = map.find("zelkrevision");
    // A slot equal to the capacity means the key was not found, so this must hold before valueAt
    // is used.
    ASSERT_NE(slot, map.capacity());
    EXPECT_EQ(map.valueAt(slot).c_str()[0], ' ');
}

// Halves every red value, so that corrected and stored data differ.
class HalfRedOnWrite : public ChannelColorCallback {
public:
    // Colours are packed three floats each, so index 3 * i touches red and leaves green and blue
    // as they were.
    void process(float* colors, const float*, int32_t n, int32_t, int32_t, int32_t m) override {
        mode = m;
        for (int32_t i = 0; i < n; ++i) colors[3 * i] *= 0.5f;
    }
    void begin(int32_t, bool parallel, int32_t) override {
        ++begun;
        wasParallel = parallel;
    }
    void end(int32_t) override { ++ended; }
    // The counters add up over the whole test, and mode starts at -1 so that a process call can be
    // told from none.
    int32_t begun = 0, ended = 0, mode = -1;
    bool wasParallel = false;
};

// With a correction set, each colour channel yields a 258 tag with corrected data followed by a
// 280 tag with the stored data. The vector channel is not corrected and yields a single 258 tag,
// although its id is also 126.
TEST(RIFileWrite, ColorCorrectedChannelIsWrittenTwice) {
    auto region = makeRegion(4, 3,
                             {{kRegionColor, 126, "RGB color", 0},
                              {kRegionVector, 126, "normals", 0},
                              {kRegionColor, 153, "unmarked", 0}});
    HalfRedOnWrite halve;
    ChannelColorCallback* corrections[1] = {&halve};
    for (bool compressed : {true, false}) {
        PMemStream stream(4096);
        ASSERT_TRUE(stream.Open().isOk());
        RIFile file;
        file.setCompressChannels(compressed);
        ASSERT_TRUE(file.setColorCorrections(1, 1, corrections).isOk());
        ASSERT_TRUE(startFile(file, nullptr, &stream));
        ASSERT_TRUE(file.WTRegion(region.get(), -1, 1, 0, nullptr).isOk());
        ASSERT_TRUE(file.Close().isOk());
        const std::vector<TagView> tags = walkTags(kxtest::streamBytes(stream));
        ASSERT_EQ(idsOf(tags), (std::vector<int32_t>{258, 280, 258, 258, 280, 263}));
        // Bit 1: the region also holds an unmarked channel 153.
        EXPECT_EQ(tags[0].header.param[5], 3);
        EXPECT_EQ(tags[1].header.param[5], 0);
        EXPECT_EQ(tags[2].header.param[5], 0);
        EXPECT_EQ(tags[2].header.param[0], kRegionVector);
        EXPECT_EQ(tags[3].header.param[7], 2);
        if (!compressed) {
            const std::vector<uint8_t> stored = kxtest::channelBytes(*region, 0);
            EXPECT_EQ(tags[1].payload, stored);
            float corrected, original;
            std::memcpy(&corrected, tags[0].payload.data(), 4);
            std::memcpy(&original, stored.data(), 4);
            EXPECT_EQ(corrected, original * 0.5f);
            // Bytes 4 to 11 are green and blue of the first element, which the correction must
            // leave alone.
            EXPECT_EQ(0, std::memcmp(tags[0].payload.data() + 4, stored.data() + 4, 8));
            // 128 x 128 colour tiles would be 196,608 bytes: the payload is the raw elements.
            EXPECT_EQ(tags[0].header.size, 40 + 4 * 3 * 12);
        }
        EXPECT_EQ(halve.mode, 1);
    }
    // Begun and ended once per corrected channel, on every path.
    EXPECT_EQ(halve.begun, 4);
    EXPECT_EQ(halve.ended, 4);
}

// The index in a data tag must match the one in the channel list. Here "z" is listed without
// storage: it takes index 1 but gets no data tag, while "hidden" takes no index, so "n" is 2 in
// both.
TEST(RIFileWrite, ChannelIndicesCountListedChannelsWithoutStorage) {
    auto region = makeRegion(2, 2,
                             {{kRegionColor, 126, "c", 0},
                              {kRegionFloat, 117, "z", kChannelNoStorage | 0x20000},
                              {kRegionFloat, 118, "hidden", kChannelNoStorage},
                              {kRegionVector, 5, "n", 0}});
    PMemStream stream(4096);
    ASSERT_TRUE(stream.Open().isOk());
    RIFile file;
    ASSERT_TRUE(startFile(file, nullptr, &stream));
    ASSERT_TRUE(file.WTChannelInfoFromRegion(region.get()).isOk());
    ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
    ASSERT_TRUE(file.Close().isOk());
    const std::vector<TagView> tags = walkTags(kxtest::streamBytes(stream));
    ASSERT_EQ(idsOf(tags), (std::vector<int32_t>{262, 281, 258, 258, 263}));
    EXPECT_EQ(tags[0].header.param[0], 3);
    EXPECT_EQ(intAt(tags[0].payload, 12), 0x4000);  // descriptions built from a region
    EXPECT_EQ(tags[2].header.param[7], 0);
    EXPECT_EQ(tags[3].header.param[7], 2);
    EXPECT_EQ(tags[3].header.param[3], 2);
    EXPECT_EQ(tags[3].header.param[4], 2);
}

// A failure in the middle of a region must leave a file that can still be read. The first channel
// is written, the second has type 7 and fails, and WTRegion itself closes the file before it
// returns the error.
TEST(RIFileWrite, UnknownChannelTypeClosesTheFile) {
    auto region = makeRegion(2, 2, {{kRegionColor, 126, "c", 0}, {7, 3, "odd", kChannelExternalStorage}});
    MBVTable odd;
    ASSERT_TRUE(odd.setup(4, 4, 0x2000000, 2));
    // The odd channel is marked as externally stored, so its table is supplied here; odd has to
    // outlive the WTRegion call.
    region->setExternalStorage(1, &odd);
    const std::string path = scratchPath("type7.tsimg");
    RIFile file;
    ASSERT_TRUE(startFile(file, path.c_str(), nullptr));
    ErrorCode error = file.WTRegion(region.get(), -1, 0, 0, nullptr);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->location, "RIFile::WTRegion");
    EXPECT_STREQ(error.first()->message, "Error writing channel buffer.");
    EXPECT_STREQ(error.first()->cause->message, "Unknown channel type: Id: 7");
    // Closed: the colour channel and a table for it remain a readable file.
    EXPECT_STREQ(file.Close().first()->message, "No file stream.");
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(idsOf(walkTags(bytes)), (std::vector<int32_t>{258, 263}));
    // The table offset at byte 12 is filled in even though the write failed, so a reader can find
    // the 263 tag.
    EXPECT_NE(kxtest::int64At(bytes, 12), 0);
}

// Pins down which check comes first. The region calls report missing region data even without a
// stream, whereas _WT3Float reports the missing stream before the null data.
TEST(RIFileWrite, MissingStreamAndInputs) {
    RIFile file;
    struct Case {
        const char* what;
        ErrorCode error;
        const char* location;
        const char* message;
    } const cases[] = {
        {"header", file.WriteHeader(32), "RIFile::WriteHeader", "No file stream"},
        {"tag", file.WTFrameNumber(1), "RIFile::WriteTagHeader", "No file stream"},
        {"stamp", file.WTStampText("x"), "RIFile::WTStampText", "No file stream"},
        {"camera", file.WTCameraInfo(CameraInfo{}), "RIFile::WTCameraInfo", "No file stream"},
        {"list", file.WTChannelInfo(Table<RegionChannelInfoContainer*>(1)), "RIFile::WTChannelInfo",
         "No file stream"},
        {"from region", file.WTChannelInfoFromRegion(nullptr), "RIFile::WTChannelInfo", "No region data."},
        {"region", file.WTRegion(nullptr, -1, 0, 0, nullptr), "RIFile::WTRegion", "No region data specified"},
        {"close", file.Close(), "RIFile::Close", "No file stream."},
        {"tile", file._WT3Float(nullptr, 0, 0, 0, 1, 1, 0, 0, 0), "RIFile::_WT3Float", "No file stream"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.error.isError()) << c.what;
        EXPECT_STREQ(c.error.first()->location, c.location) << c.what;
        EXPECT_STREQ(c.error.first()->message, c.message) << c.what;
    }
    PMemStream stream(1024);
    ASSERT_TRUE(stream.Open().isOk());
    // The same object can be given a stream after all those failures. With a stream present, the
    // null buffers are now what gets reported.
    ASSERT_TRUE(file.Create(nullptr, &stream).isOk());
    EXPECT_STREQ(file.WTStampText(nullptr).first()->message, "No stamp text");
    EXPECT_STREQ(file.WTZelkSettings(nullptr, 3).first()->message, "No Zelk Settings buffer");
    EXPECT_STREQ(file.WTColorCorrectionsVFB2(nullptr, 3).first()->message,
                 "No VFB2 Color Corrections buffer");
    EXPECT_STREQ(file._WT3Float(nullptr, 0, 0, 0, 1, 1, 0, 0, 0).first()->message, "No data buffer.");
    // An empty attribute list is no error, unlike a null buffer.
    EXPECT_TRUE(file.WTTypedAttributes(RIAttributeList()).isOk());
}

// Each stream accepts a fixed number of bytes, chosen so that the write under test is the one that
// runs short. The outer error names the step and its cause gives the detail.
TEST(RIFileWrite, ShortWritesAreReported) {
    {
        kxtest::LimitedStream stream(10);
        RIFile file;
        ASSERT_TRUE(file.Create(nullptr, &stream).isOk());
        ErrorCode error = file.WriteHeader(32);
        ASSERT_TRUE(error.isError());
        EXPECT_STREQ(error.first()->message, "Error writing to stream.");
        EXPECT_STREQ(error.first()->cause->message, "10 of 32 bytes written");
    }
    {
        // Room for the file header, the tag header and 2 bytes of text. "hello" needs 6 with its
        // terminating zero, hence "2 of 6".
        kxtest::LimitedStream stream(32 + 40 + 2);
        RIFile file;
        ASSERT_TRUE(startFile(file, nullptr, &stream));
        ErrorCode error = file.WTStampText("hello");
        ASSERT_TRUE(error.isError());
        EXPECT_STREQ(error.first()->message, "Error writing stamp text.");
        EXPECT_STREQ(error.first()->cause->message, "2 of 6 bytes written");
    }
    {
        // A channel whose payload does not fit.
        auto region = makeRegion(8, 8, {{kRegionFloat, 117, "z", 0}});
        kxtest::LimitedStream stream(32 + 40 + 100);
        RIFile file;
        // Uncompressed, the payload is 8 * 8 * 4 = 256 bytes and cannot fit in the 100 that
        // remain; compressed data might.
        file.setCompressChannels(false);
        ASSERT_TRUE(startFile(file, nullptr, &stream));
        ErrorCode error = file.WTRegion(region.get(), -1, 0, 0, nullptr);
        ASSERT_TRUE(error.isError());
        EXPECT_STREQ(error.first()->message, "Error writing channel buffer.");
        EXPECT_STREQ(error.first()->cause->message, "Error writing data buffer.");
    }
    {
        // Closing fails after the table: the stream's error comes first.
        kxtest::LimitedStream stream(4096);
        stream.failClose = true;
        RIFile file;
        ASSERT_TRUE(startFile(file, nullptr, &stream));
        ErrorCode error = file.Close();
        ASSERT_TRUE(error.isError());
        EXPECT_STREQ(error.first()->message, "disk full");
        // The table was already written when closing failed, and it is present even though it
        // lists no tags.
        EXPECT_EQ(idsOf(walkTags(kxtest::streamBytes(stream))), (std::vector<int32_t>{263}));
    }
}

// Tags beyond 32-bit sizes are refused before anything is allocated or written.
TEST(RIFileWrite, SizesBeyondTagLimitsAreRefused) {
    PMemStream stream(1024);
    ASSERT_TRUE(stream.Open().isOk());
    RIFile file;
    ASSERT_TRUE(startFile(file, nullptr, &stream));
    // The stored size includes the 40-byte header, so a payload of INT32_MAX - 40 gives exactly
    // INT32_MAX, and one byte more no longer fits.
    EXPECT_TRUE(file.WriteTagHeader(300, INT32_MAX - 40).isOk());
    EXPECT_TRUE(file.WriteTagHeader(300, INT32_MAX - 39).isError());
    MBVTable table;
    ASSERT_TRUE(table.setup(4, 12, 0x2000000, 2));
    // Taken after the accepted header above, so the comparison below covers WTChan alone.
    const int64_t before = stream.GetSize();
    // 20000 * 20000 elements of 12 bytes are 4,800,000,000 bytes, too many for a 32-bit size.
    ErrorCode error = file.WTChan(&table, 0, 126, kRegionColor, 0, 0, 20000, 20000, 0, 0, 0, nullptr);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "Channel data of 4800000000 bytes does not fit tag 258");
    EXPECT_EQ(stream.GetSize(), before);
    // 30000 * 30000 * 12 is 10.8 billion bytes. The table serves just as a non-null pointer here,
    // which gets the call past the check for a missing buffer.
    EXPECT_TRUE(file._WT3Float(&table, 0, 0, 0, 30000, 30000, 0, 0, 0).isError());
}

// An existing file takes more tags: the old table is cut off and a new one written.
TEST(RIFileWrite, AppendingMipTiles) {
    const std::string path = scratchPath("append.tsimg");
    {
        RIFile file;
        ASSERT_TRUE(startFile(file, path.c_str(), nullptr, 2, 2));
        ASSERT_TRUE(file.Close().isOk());
    }
    const float tile[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    {
        RIFile file;
        ASSERT_TRUE(file.OpenForUpdate(path.c_str(), nullptr).isOk());
        ASSERT_TRUE(file.ReadInfoTags(nullptr).isOk());
        EXPECT_EQ(file.tagCount(), 1);
        // Moves to the end so that the tile lands after the existing 256 tag. The walk below finds
        // a single 263, so the first table does not remain between them.
        ASSERT_TRUE(file.stream()->SeekEnd(0).isOk());
        ASSERT_TRUE(file._WT3Float(tile, 126, 0, 0, 2, 2, 0, 1, 0).isOk());
        ASSERT_TRUE(file.Close().isOk());
    }
    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(idsOf(walkTags(bytes)), (std::vector<int32_t>{256, 258, 263}));
    RIFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), nullptr).isOk());
    ASSERT_TRUE(reader.ReadInfoTags(nullptr).isOk());
    // The table does not count itself: three tags in the file, two in the list.
    ASSERT_EQ(reader.tagCount(), 2);
    // The search starts after the given index, so -1 begins at the first tag and passing the last
    // result continues from there.
    const int32_t index = reader.nextChannelTag(-1);
    ASSERT_EQ(index, 1);
    // The 1 passed as the next-to-last argument of _WT3Float ends up in this parameter.
    EXPECT_EQ(reader.getTag(index)->header.param[6], 1);
    // The data size leaves out the tag header: 2 * 2 elements of 12 bytes are 48, exactly what
    // back can hold.
    ASSERT_EQ(reader.getTagDataSize(index), 48);
    float back[12];
    ASSERT_TRUE(reader.ReadTag(index, back).isOk());
    EXPECT_EQ(0, std::memcmp(back, tile, sizeof tile));
    EXPECT_EQ(reader.findTag(256, 0), 0);
    EXPECT_EQ(reader.findTag(256, 1), -1);
    // Asking with 2, which equals the tag count, gives -1 as well and is not an error.
    EXPECT_EQ(reader.findTag(256, 2), -1);
    EXPECT_EQ(reader.nextChannelTag(1), -1);
    EXPECT_TRUE(reader.Close().isOk());
}

}  // namespace
}  // namespace TsUtils
