/*
 * Checks RIFileMT against RIFile: files written on several threads must hold the same channel
 * tags, and reading them back must give the region's bytes. writeRegion makes a file in memory and
 * parseWith reads one, and most failure tests go through this pair to check codes, messages and
 * the chain of causes. Threads append channel tags in any order, so the tests compare them sorted
 * or look for them by id. Failures are provoked with an unknown channel type, a stream that fills
 * up, a refusing allocator, damaged bytes and a callback that refuses or stops.
 */
#include "sdkutils/render_output/ri_file_mt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "sdkutils/base/zstream.h"
#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/render_output_test.h"

namespace TsUtils {
namespace {

using kxtest::idsOf;
using kxtest::makeRegion;
using kxtest::RecordingCallback;
using kxtest::streamBytes;
using kxtest::TagView;
using kxtest::walkTags;

using Bytes = std::vector<uint8_t>;

// Ten channels, eight of them with data to write. "none" has no storage but keeps its index;
// "hidden" is left out altogether, so "Albedo" at region index 9 becomes channel 8.
const std::vector<kxtest::ChannelSpec> kChannels = {
    {kRegionColor, 126, "RGB color", 0},     {kRegionFloat, 117, "Z", 0},
    {kRegionFloat2, 3, "Velocity", 0},       {kRegionInt, 4, "Render ID", 0},
    {kRegionVector, 5, "Bumped Normals", 0}, {kRegionColorAlpha, 6, "Raw RGBA", 0},
    {kRegionColor, 125, "Alpha", 0},         {kRegionFloat, 8, "none", 0x2 | 0x20000},
    {kRegionFloat, 9, "hidden", 0x200},      {kRegionColor, 10, "Albedo", 0}};

// Halving red makes corrected and stored colours easy to tell apart. The counters have a lock of
// their own; process touches only the colours it is given and needs none.
class HalfRedCounted : public ChannelColorCallback {
public:
    void process(float* colors, const float*, int32_t n, int32_t, int32_t, int32_t) override {
        for (int32_t i = 0; i < n; ++i) colors[3 * i] *= 0.5f;
    }
    void begin(int32_t, bool p, int32_t) override {
        std::lock_guard<std::mutex> hold(lock);
        ++begun;
        parallel = p;
    }
    void end(int32_t) override {
        std::lock_guard<std::mutex> hold(lock);
        ++ended;
    }
    std::mutex lock;
    int32_t begun = 0, ended = 0;
    bool parallel = false;
};

// The file a writer makes of the region, in memory.
Bytes writeRegion(RIFile& file, TsRegionData& region, int32_t flags, ErrorCode* result = nullptr,
                  PStream* target = nullptr) {
    PMemStream stream(1 << 16);
    (void)stream.Open();
    PStream* into = target ? target : &stream;
    EXPECT_TRUE(kxtest::startFile(file, nullptr, into, region.width(), region.height()));
    EXPECT_TRUE(file.WTChannelInfoFromRegion(&region).isOk());
    ErrorCode error = file.WTRegionMT(&region, -1, flags, 0, nullptr);
    if (result) *result = error;
    // After a failure WTRegionMT has closed the file itself, so Close is called for a success
    // only.
    if (error.isOk()) {
        EXPECT_TRUE(file.Close().isOk());
    }
    return streamBytes(*into);
}

using TagKey = std::tuple<int32_t, std::vector<int32_t>, Bytes>;
// Sorted by id, the eight parameters and the payload. Offsets are left out, as they depend on
// which thread finished first.
std::vector<TagKey> channelTags(const Bytes& bytes) {
    std::vector<TagKey> keys;
    for (const TagView& t : walkTags(bytes))
        if (channelTagElementSize(t.header.id))
            keys.emplace_back(t.header.id, std::vector<int32_t>(t.header.param, t.header.param + 8),
                              t.payload);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A thread count below 2 goes straight to WTRegion, so even the order of the tags must match and
// the bytes can be compared whole.
TEST(RIFileMT, OneThreadWritesTheSingleThreadedFile) {
    auto region = makeRegion(9, 7, kChannels);
    RIFile single;
    RIFileMT one(nullptr, 1);
    const Bytes a = writeRegion(single, *region, 0);
    const Bytes b = writeRegion(one, *region, 0);
    EXPECT_EQ(a, b);
    // The eight ids from the first 258 to the last are the channels with data, in region order:
    // "none" and "hidden" add no tag here.
    EXPECT_EQ(idsOf(walkTags(a)),
              (std::vector<int32_t>{256, 262, 281, 258, 260, 259, 261, 258, 270, 258, 258, 263}));
}

TEST(RIFileMT, ThreadsWriteTheSameTagsInAnyOrder) {
    auto region = makeRegion(64, 48, kChannels);
    RIFile single;
    RIFileMT eight(nullptr, 8);
    const Bytes a = writeRegion(single, *region, 0);
    const Bytes b = writeRegion(eight, *region, 0);
    EXPECT_EQ(channelTags(a), channelTags(b));
    // One thread reads through RIFile::ParseFile, eight through the job queue; both must deliver
    // the same images.
    for (int32_t threads : {1, 8}) {
        RecordingCallback got;
        RIFileMT reader(nullptr, threads);
        PBufStream memory;
        memory.SetBuffer(const_cast<uint8_t*>(b.data()), int64_t(b.size()));
        ASSERT_TRUE(memory.Open().isOk());
        ASSERT_TRUE(reader.Open(nullptr, &memory).isOk());
        ASSERT_TRUE(reader.ParseFile(&got).isOk());
        // The listed channels keep their list indices, the one without storage among them.
        ASSERT_EQ(got.channelCount, 9);
        EXPECT_EQ(got.names[7], "none");
        EXPECT_EQ(got.names[8], "Albedo");
        // Region index for each channel of the file; -1 marks the one without data. Index 8 is
        // missing because "hidden" is not in the file.
        const int32_t regionIndex[] = {0, 1, 2, 3, 4, 5, 6, -1, 9};
        for (int32_t i = 0; i < 9; ++i) {
            if (regionIndex[i] < 0) {
                EXPECT_EQ(got.data.count(i), 0u);
                continue;
            }
            EXPECT_EQ(got.image(i, getChannelElementSize(kChannels[size_t(regionIndex[i])].type)),
                      kxtest::channelBytes(*region, regionIndex[i]))
                << i;
        }
    }
}

TEST(RIFileMT, ColorCorrectionsOnThreads) {
    // "n" shares alias 126 with the colour channel but has another type, so it must get a single,
    // uncorrected tag.
    auto region = makeRegion(32, 16,
                             {{kRegionColor, 126, "RGB color", 0},
                              {kRegionVector, 126, "n", 0},
                              {kRegionFloat, 117, "Z", 0},
                              {kRegionColor, 125, "Alpha", 0}});
    HalfRedCounted halve;
    ChannelColorCallback* corrections[1] = {&halve};
    RIFileMT file(nullptr, 4);
    ASSERT_TRUE(file.setColorCorrections(1, 1, corrections).isOk());
    const Bytes bytes = writeRegion(file, *region, 1);
    // Once for the whole region, not once per thread or channel.
    EXPECT_EQ(halve.begun, 1);
    EXPECT_EQ(halve.ended, 1);
    EXPECT_TRUE(halve.parallel);
    const std::vector<TagView> tags = walkTags(bytes);
    int32_t corrected = -1, uncorrected = -1, vectors = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        const RITagHeader& h = tags[i].header;
        if (h.id == 258 && h.param[7] == 0) corrected = int32_t(i);
        if (h.id == 280) uncorrected = int32_t(i);
        if (h.id == 258 && h.param[0] == kRegionVector) {
            ++vectors;
            EXPECT_EQ(h.param[5], 0);
        }
    }
    ASSERT_GE(corrected, 0);
    // One thread writes both passes of a channel, so their order is fixed even though other
    // channels' tags may come between them.
    ASSERT_GT(uncorrected, corrected);
    EXPECT_EQ(vectors, 1);
    EXPECT_EQ(tags[size_t(corrected)].header.param[5], 1);
    EXPECT_EQ(tags[size_t(uncorrected)].header.param[5], 0);
    EXPECT_EQ(tags[size_t(uncorrected)].header.param[7], 0);
    // The same file holds both versions; the callback's wish decides which one arrives as channel
    // 0.
    for (bool wantUncorrected : {false, true}) {
        RecordingCallback got;
        got.uncorrected = wantUncorrected;
        RIFileMT reader(nullptr, 3);
        PBufStream memory;
        memory.SetBuffer(const_cast<uint8_t*>(bytes.data()), int64_t(bytes.size()));
        ASSERT_TRUE(memory.Open().isOk());
        ASSERT_TRUE(reader.Open(nullptr, &memory).isOk());
        ASSERT_TRUE(reader.ParseFile(&got).isOk());
        const Bytes stored = kxtest::channelBytes(*region, 0);
        // Three floats make 12 bytes per pixel. The first float is the red of the first pixel, the
        // component that was halved.
        const Bytes colour = got.image(0, 12);
        float first, original;
        std::memcpy(&first, colour.data(), 4);
        std::memcpy(&original, stored.data(), 4);
        EXPECT_EQ(first, wantUncorrected ? original : original * 0.5f);
    }
}

TEST(RIFileMT, FailingChannelClosesTheFile) {
    auto region = makeRegion(8, 8, {{kRegionColor, 126, "c", 0}, {7, 3, "odd", kChannelExternalStorage}});
    // The channel of type 7 needs storage; without it WTRegionMT would not pass it to WTChanMT and
    // nothing would fail.
    MBVTable odd;
    ASSERT_TRUE(odd.setup(64, 4, 0x2000000, 8));
    region->setExternalStorage(1, &odd);
    RIFileMT file(nullptr, 4);
    ErrorCode error;
    const Bytes bytes = writeRegion(file, *region, 0, &error);
    ASSERT_TRUE(error.isError());
    // The chain starts with the outermost error; the reason the channel failed is its cause.
    EXPECT_STREQ(error.first()->location, "RIFileMT::WTRegionMT");
    EXPECT_STREQ(error.first()->message, "Error writing channel buffer.");
    EXPECT_STREQ(error.first()->cause->message, "Unknown channel type: Id: 7");
    // Closed with what was written: a table at the end.
    const std::vector<TagView> tags = walkTags(bytes);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back().header.id, 263);
    EXPECT_NE(kxtest::int64At(bytes, 12), 0);
}

TEST(RIFileMT, FailingAppendIsReported) {
    auto region = makeRegion(16, 16, {{kRegionColor, 126, "c", 0}, {kRegionFloat, 117, "z", 0}});
    // Room for 792 bytes in all: the start of the file fits, the channels do not, so the failure
    // comes while a tag is being appended.
    kxtest::LimitedStream stream(32 + 40 + 520 + 200);
    RIFileMT file(nullptr, 2);
    ErrorCode error;
    writeRegion(file, *region, 0, &error, &stream);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "Error writing channel buffer.");
    const ErrorRecord* cause = error.first()->cause;
    ASSERT_NE(cause, nullptr);
    EXPECT_STREQ(cause->location, "RIFileMT::WTChanMT");
}

// Takes the place of the block allocator, so that the compressed bytes find no memory.
void* refuseBlocks(size_t) { return nullptr; }

// Finishing the zlib stream writes the last bytes: when that fails the channel fails, no cut
// payload is written.
TEST(RIFileMT, FailedCompressionCloseFailsTheChannel) {
    // Both channels are floats, so the message names tag 260 whichever thread fails first. 16
    // values are few enough that the failure shows up only when the zlib stream is finished.
    auto region = makeRegion(4, 4, {{kRegionFloat, 117, "z", 0}, {kRegionFloat, 118, "z2", 0}});
    RIFileMT file(nullptr, 2);
    ZMemStream::setBlockAllocatorForTesting(refuseBlocks);
    ErrorCode error;
    const Bytes bytes = writeRegion(file, *region, 0, &error);
    // The allocator is shared by all streams. It is put back before the first assertion, since a
    // failed ASSERT leaves the test at once.
    ZMemStream::setBlockAllocatorForTesting(nullptr);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->cause->message, "Error finishing compressed memory stream for tag 260");
    for (const TagView& t : walkTags(bytes)) EXPECT_NE(t.header.id, 260);
}

TEST(RIFileMT, ChannelsBeyondTagSizesAreRefused) {
    MBVTable table;
    ASSERT_TRUE(table.setup(4, 12, 0x2000000, 2));
    PMemStream stream(1024);
    ASSERT_TRUE(stream.Open().isOk());
    RIFileMT file(nullptr, 2);
    ASSERT_TRUE(kxtest::startFile(file, nullptr, &stream));
    // 20000 * 20000 * 12 bytes is 4800000000, more than a 32-bit size can hold. The table has only
    // four elements, but the refusal comes before it is read. Called directly, WTChanMT returns
    // its error without the region's wrapper.
    ErrorCode error =
        file.WTChanMT(0, &table, 0, "c", 126, kRegionColor, 0, 0, 20000, 20000, 0, 0, 0, nullptr);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "Channel data of 4800000000 bytes does not fit tag 258");
}

// The results of both Open calls are ignored, so that cut or altered bytes reach ParseFile and its
// code is the one tested.
ErrorCode parseWith(const Bytes& bytes, RecordingCallback& got, int32_t threads = 4) {
    RIFileMT reader(nullptr, threads);
    PBufStream memory;
    memory.SetBuffer(const_cast<uint8_t*>(bytes.data()), int64_t(bytes.size()));
    (void)memory.Open();
    (void)reader.Open(nullptr, &memory);
    return reader.ParseFile(&got);
}

TEST(RIFileMT, ParseErrors) {
    RIFileMT reader(nullptr, 4);
    RecordingCallback got;
    // Nothing has been opened yet.
    EXPECT_EQ(reader.ParseFile(&got).getCode(), -106);
    auto region = makeRegion(8, 8, {{kRegionColor, 126, "c", 0}, {kRegionFloat, 117, "z", 0}});
    RIFileMT writer(nullptr, 4);
    Bytes bytes = writeRegion(writer, *region, 0);
    // 20 bytes end within the file header.
    EXPECT_EQ(parseWith(Bytes(bytes.begin(), bytes.begin() + 20), got).getCode(), -107);
    Bytes wrong = bytes;
    wrong[0] = 'X';
    ErrorCode magic = parseWith(wrong, got);
    EXPECT_EQ(magic.getCode(), -108);
    EXPECT_STREQ(magic.first()->message, "Raw image: unknown magic");
    // The callback was used for all the failing parses above; none of them got as far as a tag.
    EXPECT_TRUE(got.tags.empty());
}

// A job that fails makes the parse fail: the first job error is the result.
TEST(RIFileMT, JobFailuresAreReported) {
    auto region = makeRegion(8, 8, {{kRegionColor, 126, "c", 0}, {kRegionFloat, 117, "z", 0}});
    RIFileMT writer(nullptr, 4);
    const Bytes bytes = writeRegion(writer, *region, 0);
    {
        RecordingCallback got;
        // setImageData returns false on a worker, and the error must still come out of ParseFile
        // with its location.
        got.refuseImageData = true;
        ErrorCode error = parseWith(bytes, got);
        EXPECT_EQ(error.getCode(), -105);
        EXPECT_STREQ(error.first()->location, "RIFileMT::ParseFile");
    }
    {
        RecordingCallback got;
        // The stop is asked for at the float channel, whose parseTag call is made inside a job.
        got.stopAt = 260;
        EXPECT_EQ(parseWith(bytes, got).getCode(), -101);
    }
    {
        // A damaged zlib payload.
        Bytes damaged = bytes;
        // Skips the 40 bytes of the tag header and the two of the zlib header, so the change hits
        // the deflate data itself.
        for (const TagView& t : walkTags(bytes))
            if (t.header.id == 260) damaged[t.offset + 40 + 2] ^= 0x5A;
        RecordingCallback got;
        const int32_t code = parseWith(damaged, got).getCode();
        // Damaged deflate data can either fail to inflate or yield the wrong number of elements,
        // so both codes are accepted.
        EXPECT_TRUE(code == -102 || code == -103) << code;
    }
    {
        // The unchanged bytes parse and deliver both channels, so the failures above come from
        // what each case altered.
        RecordingCallback got;
        EXPECT_TRUE(parseWith(bytes, got).isOk());
        EXPECT_EQ(got.data.size(), 2u);
    }
}

TEST(RIFileMT, StoredChannelDataIsReadAsStored) {
    auto region = makeRegion(8, 8, {{kRegionColor, 126, "c", 0}, {kRegionInt, 4, "id", 0}});
    RIFileMT writer(nullptr, 4);
    // Without compression both sides leave the threads out: the writer uses WTRegion, and the
    // reader turns to RIFile once it has seen the header.
    writer.setCompressChannels(false);
    const Bytes bytes = writeRegion(writer, *region, 0);
    RecordingCallback got;
    ASSERT_TRUE(parseWith(bytes, got).isOk());
    EXPECT_EQ(got.image(0, 12), kxtest::channelBytes(*region, 0));
    EXPECT_EQ(got.image(1, 4), kxtest::channelBytes(*region, 1));
}

}  // namespace
}  // namespace TsUtils
