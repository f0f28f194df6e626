/*
 * Tests a region of pixels from its channel table to the messages that carry it between machines.
 * A region gets its channels either by number, through setNumChannels() and setChannel(), or from
 * callback objects through addChannel(), and it needs both channels and a rectangle before storage
 * is allocated. getBuffer() packs the result into bytes, and setBuffer() reads them into a region
 * whose own channel table already states the expected types. The message tests share one byte
 * layout and patch it at fixed offsets, so a change to that layout has to be carried into them.
 */
#include "sdkutils/render_output/region_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdkutils/bitmaps/encoding_routines.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/render_output_test.h"

namespace TsUtils {
namespace {

using kxtest::makeRegion;
using kxtest::rectOf;

// A channel described by its constructor's arguments. The name is kept as a bare pointer and must
// outlive the object; the tests pass string literals.
class TestChannel : public RegionChannelCallback {
public:
    TestChannel(int32_t type, int32_t alias, const char* name, int32_t flags, float fill = 0.0f)
        : m_type(type), m_alias(alias), m_name(name), m_flags(flags), m_fill(fill) {}
    void initElements(void* dst, int32_t n) override {
        auto* f = static_cast<float*>(dst);
        // The count is in floats: n elements of a 12-byte type make 3 * n. It is widened to 64
        // bits first, since n times the element size can leave the range of int32_t.
        for (int64_t i = 0; i < int64_t(n) * getChannelElementSize(m_type) / 4; ++i) f[i] = m_fill;
    }
    int32_t getDataType() override { return m_type; }
    int32_t getAlias() override { return m_alias; }
    const char* getName() override { return m_name; }
    int32_t getFlags() override { return m_flags; }

private:
    int32_t m_type, m_alias;
    const char* m_name;
    int32_t m_flags;
    float m_fill;
};

TEST(RegionData, ChannelTableDefaultsAndQueries) {
    TsRegionData region;
    region.setNumChannels(3);
    for (int32_t i = 0; i < 3; ++i) {
        const RegionChannel* c = region.channel(i);
        EXPECT_EQ(c->type, kRegionFloat);
        EXPECT_EQ(c->alias, -1);
        EXPECT_TRUE(c->name.empty());
        EXPECT_EQ(c->storage, nullptr);
    }
    region.setChannel(0, kRegionFloat, 125, "Alpha", 0);
    region.setChannel(1, kRegionColor, 126, "RGB color", 0);
    region.setChannel(2, kRegionFloat, 125, "alpha", 0x100);
    // Index 7 lies past a table of three, and the lookups below have to find just the three
    // channels set before.
    region.setChannel(7, kRegionFloat, 1, "outside", 0);
    // Case-insensitive; of two matches the higher index.
    EXPECT_EQ(region.findChannelByName("ALPHA"), 2);
    EXPECT_EQ(region.findChannelByName("rgb COLOR"), 1);
    EXPECT_EQ(region.findChannelByName(nullptr), -1);
    // Channels 0 and 2 share alias 125; as with names, the higher index wins.
    EXPECT_EQ(region.findChannelByAlias(125), 2);
    EXPECT_EQ(region.findChannelByAlias(7), -1);
    ChannelInfo info;
    ASSERT_TRUE(region.getChannelInfo(1, &info));
    EXPECT_EQ(info.dataType, kRegionColor);
    EXPECT_STREQ(info.name, "RGB color");
    EXPECT_EQ(info.channelId, 126);
    // 3 is the channel count and so the first index out of range. This query reports false, while
    // getChannelFlags() answers 0 for a bad index.
    EXPECT_FALSE(region.getChannelInfo(3, &info));
    EXPECT_EQ(region.getChannelFlags(2), 0x100);
    EXPECT_EQ(region.getChannelFlags(-1), 0);
}

TEST(RegionData, StorageFlags) {
    TsRegionData region;
    region.setRegion(rectOf(0, 0, 4, 2));
    region.setNumChannels(4);
    region.setChannel(0, kRegionColor, 1, "kept", 0);
    region.setChannel(1, kRegionColor, 2, "none", kChannelNoStorage);
    region.setChannel(2, kRegionFloat, 3, "flagged", kChannelNoStorageWhenFlagged);
    region.setChannel(3, kRegionFloat, 4, "external", kChannelExternalStorage);
    // The flag on channel 2 counts only while this is set: with 1 the channel gets no storage, and
    // after the change to 0 below the same call allocates it.
    region.regionFlags = 1;
    for (int32_t i = 0; i < 4; ++i) region.allocChannelStorage(i);
    EXPECT_NE(region.channel(0)->storage, nullptr);
    EXPECT_EQ(region.channel(1)->storage, nullptr);
    EXPECT_EQ(region.channel(2)->storage, nullptr);
    EXPECT_EQ(region.channel(3)->storage, nullptr);
    EXPECT_EQ(region.allocatedPixels(), 8);
    region.regionFlags = 0;
    region.allocChannelStorage(2);
    EXPECT_NE(region.channel(2)->storage, nullptr);

    // External storage is only let go, never freed.
    MBVTable external;
    ASSERT_TRUE(external.setup(8, 4, 0x2000000, 4));
    const int32_t capacity = external.capacity();
    region.setExternalStorage(3, &external);
    EXPECT_EQ(region.channel(3)->storage, &external);
    // The new flags drop kChannelExternalStorage, yet the table must not be freed: it was attached
    // as external. The unchanged capacity shows that it was left alone.
    region.setChannel(3, kRegionFloat, 4, "external", 0);
    EXPECT_EQ(region.channel(3)->storage, nullptr);
    EXPECT_EQ(external.capacity(), capacity);
    region.setChannel(3, kRegionFloat, 4, "external", kChannelExternalStorage);
    region.setExternalStorage(3, &external);
    // external is declared after region and is therefore destroyed first. Letting go of it here
    // means region holds no pointer to it by then.
    region.freeStorage();
    EXPECT_EQ(region.channel(3)->storage, nullptr);
    EXPECT_EQ(external.capacity(), capacity);
}

// A channel of a type without elements (0, or unknown) gets no storage and reads as absent.
TEST(RegionData, TypeWithoutElementsGetsNoStorage) {
    auto region =
        makeRegion(4, 4, {{kRegionNone, 1, "none", 0}, {9, 2, "unknown", 0}, {kRegionFloat, 3, "z", 0}});
    EXPECT_EQ(region->channel(0)->storage, nullptr);
    EXPECT_EQ(region->channel(1)->storage, nullptr);
    EXPECT_NE(region->channel(2)->storage, nullptr);
    float out[16];
    // The channel exists, but without storage there is nothing to copy, so the call reports false.
    // out has room for the 4 * 4 floats that the z channel below needs.
    EXPECT_FALSE(region->getChannelPixels(0, -1, rectOf(0, 0, 4, 4), 104, sizeof out, out, 0, 0, nullptr, 1));
    EXPECT_TRUE(region->getChannelPixels(2, -1, rectOf(0, 0, 4, 4), 104, sizeof out, out, 0, 0, nullptr, 1));
}

TEST(RegionData, CallbackChannelsAndLookup) {
    TestChannel color(kRegionColor, 126, "RGB color", 0, 0.5f);
    TestChannel depth(kRegionFloat, 117, "Z", kChannelNoFragmentValue);
    TestChannel velocity(kRegionFloat2, 126, "Velocity", 0);
    TestChannel odd(kRegionFloat, 400, "Odd", 0);
    TsRegionData region;
    EXPECT_EQ(region.addChannel(nullptr), -1);
    EXPECT_EQ(region.addChannel(&color), 0);
    EXPECT_EQ(region.addChannel(&depth), 1);
    EXPECT_EQ(region.addChannel(&velocity), 2);
    EXPECT_EQ(region.addChannel(&odd), 3);
    EXPECT_EQ(region.channel(1)->fragmentSize, 0);
    // Offsets add up the fragment sizes before a channel: 12 bytes of colour and 0 of depth put
    // velocity at 12, and its 8 bytes put the next channel at 20.
    EXPECT_EQ(region.channel(2)->fragmentOffset, 12);
    EXPECT_EQ(region.channel(3)->fragmentOffset, 20);
    region.setRegion(rectOf(0, 0, 3, 2));
    region.initBuffers();
    // Storage is initialised through the callback.
    const float* first = reinterpret_cast<const float*>(region.channel(0)->storage->element(5));
    EXPECT_EQ(first[2], 0.5f);
    // The lookup lists fragment-keeping channels of an alias from the highest index down.
    Table<int32_t> found(10);
    region.fragmentChannels(126, found);
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(found[0], 2);
    EXPECT_EQ(found[1], 0);
    // The same table is passed again and its count has to fall from 2 to 0, so old entries must
    // not survive a lookup. Channel 1 has this alias but keeps no fragment value.
    region.fragmentChannels(117, found);
    EXPECT_EQ(found.count(), 0);
    // The channel with alias 400 is the one listed under 0.
    region.fragmentChannels(0, found);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found[0], 3);
}

TEST(RegionData, ChunkingOfChannelStorage) {
    TsRegionData big;
    big.setRegion(rectOf(0, 0, 2048, 2048));
    big.setNumChannels(2);
    big.setChannel(0, kRegionColorAlpha, 1, "rgba", 0);
    big.setChannel(1, kRegionFloat, 2, "z", 0);
    big.allocChannelStorage(0);
    big.allocChannelStorage(1);
    // 2048 * 2048 pixels of 16 bytes are 64 MiB, split into two chunks of 2048 * 1024 elements, 32
    // MiB each. At 4 bytes a pixel the z channel needs 16 MiB and fits in one.
    EXPECT_EQ(big.channel(0)->storage->chunkCount(), 2);
    EXPECT_EQ(big.channel(0)->storage->perChunk(), 2048 * 1024);
    EXPECT_EQ(big.channel(1)->storage->chunkCount(), 1);
    auto small = makeRegion(3, 1, {{kRegionColor, 1, "c", 0}});
    // Three pixels of 12 bytes take only 36 of these 60 bytes, so chunkBytes() can't be read as
    // pixel count times element size.
    EXPECT_EQ(small->channel(0)->storage->chunkBytes(), 60);
}

TEST(RegionData, MessageSizes) {
    TsRegionData empty;
    // Without a buffer the call returns the size needed. With no channels that is a 56-byte header
    // and four trailing bytes.
    EXPECT_EQ(empty.getBuffer(nullptr, 0), 60);
    auto region =
        makeRegion(10, 10, {{kRegionColorAlpha, 1, "a", 0}, {kRegionFloat, 2, "b", kChannelNoStorage}});
    // 16 + 4 bytes for each of 100 pixels, four more per channel and the fixed 60 make 2068.
    // Channel b counts in full although it has no storage.
    EXPECT_EQ(region->getBuffer(nullptr, 0), 10 * 10 * 20 + 8 + 60);
    std::vector<uint8_t> tooSmall(100);
    // Given a buffer, the result is a status instead: 0 here, as 100 bytes are too few, and 1 once
    // a message is written.
    EXPECT_EQ(region->getBuffer(tooSmall.data(), int64_t(tooSmall.size())), 0);
}

TEST(RegionData, MessageRoundTrip) {
    const std::vector<kxtest::ChannelSpec> specs = {
        {kRegionColor, 126, "c", 0}, {kRegionFloat, 117, "z", 0}, {kRegionInt, 3, "id", 0}};
    auto sent = makeRegion(5, 3, specs, 2, 4);
    std::vector<uint8_t> message(size_t(sent->getBuffer(nullptr, 0)));
    ASSERT_EQ(sent->getBuffer(message.data(), int64_t(message.size())), 1);
    EXPECT_EQ(kxtest::intAt(message, 0), kRegionMessageMagic);
    // Offset 36 holds the left edge and offset 52 the number of channels.
    EXPECT_EQ(kxtest::intAt(message, 36), 2);
    EXPECT_EQ(kxtest::intAt(message, 52), 3);

    TsRegionData received;
    // The reader needs its own channels first, because their types are compared with those in the
    // message. The read succeeds with blank names, so names play no part in the match.
    received.setNumChannels(3);
    for (int32_t i = 0; i < 3; ++i)
        received.setChannel(i, specs[size_t(i)].type, specs[size_t(i)].alias, "", 0);
    ASSERT_TRUE(received.setBuffer(message.data(), int64_t(message.size())));
    int32_t r[6];
    received.getRegion(r);
    // Left, top, right, bottom, width, height. Right and bottom are exclusive: 2 + 5 = 7 and 4 + 3
    // = 7.
    EXPECT_EQ(std::vector<int32_t>(r, r + 6), (std::vector<int32_t>{2, 4, 7, 7, 5, 3}));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(kxtest::channelBytes(received, i), kxtest::channelBytes(*sent, i));

    // A second channel of another type stops the read there; the first keeps its data.
    TsRegionData partial;
    partial.setNumChannels(3);
    partial.setChannel(0, kRegionColor, 126, "", 0);
    partial.setChannel(1, kRegionVector, 117, "", 0);
    partial.setChannel(2, kRegionInt, 3, "", 0);
    // The call still reports true. Channel 2 has the matching type but stays unfilled, because the
    // mismatch before it ended the read.
    ASSERT_TRUE(partial.setBuffer(message.data(), int64_t(message.size())));
    EXPECT_EQ(kxtest::channelBytes(partial, 0), kxtest::channelBytes(*sent, 0));
    EXPECT_NE(kxtest::channelBytes(partial, 2), kxtest::channelBytes(*sent, 2));
}

// Region messages arrive from other machines: every size is checked against the message.
TEST(RegionData, HostileMessagesAreRefused) {
    auto sent = makeRegion(4, 4, {{kRegionColor, 126, "c", 0}, {kRegionFloat, 117, "z", 0}});
    std::vector<uint8_t> good(size_t(sent->getBuffer(nullptr, 0)));
    ASSERT_EQ(sent->getBuffer(good.data(), int64_t(good.size())), 1);
    // The trailing four bytes are never written; the message proper ends before them.
    const int64_t exact = int64_t(good.size()) - 4;
    // Patches one 32-bit field in a copy, so good stays whole for the other cases. Width lies at
    // 44, height at 48 and the channel count at 52.
    auto with = [&](size_t at, int32_t v) {
        std::vector<uint8_t> m = good;
        std::memcpy(m.data() + at, &v, 4);
        return m;
    };
    // length is separate from the vector, so a message can be declared short while all its bytes
    // are there. A width of 100000 would call for 6400000 bytes of pixels; a height of 0x7fffffff
    // times the width 4 gives 8589934588 pixels, past 32 bits.
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        int64_t length;
    } const cases[] = {
        {"shorter than its header", good, 55},
        {"one byte short", good, exact - 1},
        {"wrong magic", with(0, 0x0F000003), exact},
        {"negative width", with(44, -8), exact},
        {"a huge region", with(44, 100000), exact},
        {"beyond 32-bit pixel counts", with(48, 0x7fffffff), exact},
        {"negative channel count", with(52, -1), exact},
    };
    for (const Case& c : cases) {
        TsRegionData received;
        received.setNumChannels(2);
        received.setChannel(0, kRegionColor, 126, "", 0);
        received.setChannel(1, kRegionFloat, 117, "", 0);
        EXPECT_FALSE(received.setBuffer(c.message.data(), c.length)) << c.what;
        // A refusal has to come before the receiver is changed: no rectangle is set and nothing is
        // allocated.
        EXPECT_EQ(received.width(), 0) << c.what;
        EXPECT_EQ(received.channel(0)->storage, nullptr) << c.what;
    }
    TsRegionData received;
    received.setNumChannels(2);
    received.setChannel(0, kRegionColor, 126, "", 0);
    received.setChannel(1, kRegionFloat, 117, "", 0);
    // The same set-up accepts the unaltered message, so the refusals above stem from the altered
    // fields and lengths.
    EXPECT_TRUE(received.setBuffer(good.data(), exact));
    EXPECT_FALSE(received.setBuffer(nullptr, exact));
}

TEST(RegionData, RegionNameColors) {
    struct Case {
        const char* name;
        float r, g, b;
    } const cases[] = {
        {"", 0.18f, 0.0f, 0.016495973f},
        {"a", 0.087396242f, 0.0f, 0.18f},
        {"render01", 0.14401978f, 0.0f, 0.18f},
        {"node-7", 0.18f, 0.034573976f, 0.0f},
    };
    // In the expected rows the largest component is 0.18 and the smallest 0, so the names differ
    // in hue but not in brightness or saturation.
    for (const Case& c : cases) {
        float rgb[3];
        regionNameColor(c.name, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-6) << c.name;
        EXPECT_NEAR(rgb[1], c.g, 1e-6) << c.name;
        EXPECT_NEAR(rgb[2], c.b, 1e-6) << c.name;
    }
}

// A channel that also answers for stamp alignment. The plain TestChannel has no such answer of its
// own, which is how the test reaches the default placement.
class LeftStamp : public TestChannel, public StampAlignmentInterface {
public:
    LeftStamp() : TestChannel(kRegionColor, kAliasHostStamp, "stamp", 0) {}
    PluginInterface* newInterface(uint64_t id) override {
        // The object serves as its own interface, so a query allocates nothing. Other ids go on to
        // the base class.
        return id == kStampAlignmentInterfaceID ? this : TestChannel::newInterface(id);
    }
    PluginBase* getPlugin() override { return this; }
    int32_t getStampAlignment() override { return 2; }
};

// The sender's host name is stamped white on its colour: right-aligned by default, left with
// an alignment of 2.
TEST(RegionData, HostStampPlacement) {
    const int32_t w = 40, h = 14;
    auto sent = makeRegion(w, h, {{kRegionColor, kAliasHostStamp, "stamp", 0}});
    std::vector<uint8_t> message(size_t(sent->getBuffer(nullptr, 0)));
    ASSERT_EQ(sent->getBuffer(message.data(), int64_t(message.size())), 1);
    // The sender's name fills bytes 4 to 35. Clearing all 32 first leaves "ab" terminated and
    // removes the real host name, which would differ from machine to machine.
    std::memset(message.data() + 4, 0, 32);
    std::memcpy(message.data() + 4, "ab", 2);
    int mw = 0, mh = 0;
    uint8_t* mask = renderTextMask("ab", &mw, &mh, 0xFFFFFF);
    ASSERT_NE(mask, nullptr);
    ASSERT_GT(mw, 0);
    float background[3];
    regionNameColor("ab", background);

    for (int mode : {1, 2}) {
        TsRegionData received;
        TestChannel right(kRegionColor, kAliasHostStamp, "stamp", 0);
        LeftStamp left;
        received.addChannel(mode == 1 ? static_cast<RegionChannelCallback*>(&right) : &left);
        ASSERT_TRUE(received.setBuffer(message.data(), int64_t(message.size())));
        // Counts stamped pixels, so that a mask lying wholly outside the image can't pass by
        // comparing background alone.
        int ink = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // On the right, the last mask column mw - 1 falls on x = w - 2 = 38 and leaves
                // column 39 free. On the left, column 0 falls on x = 2. Both start at row 2.
                const int32_t mx = mode == 1 ? mw + x - w + 1 : x - 2, my = y - 2;
                const float m = mx >= 0 && mx < mw && my >= 0 && my < mh ? float(mask[my * mw + mx]) : 0.0f;
                // The expected value is a mix of name colour and white with nothing of the sent
                // pixels in it: stamping replaces the whole image.
                const float* p =
                    reinterpret_cast<const float*>(received.channel(0)->storage->element(y * w + x));
                ink += m > 0;
                for (int k = 0; k < 3; ++k)
                    ASSERT_FLOAT_EQ(p[k], background[k] * (1 - m) + m) << x << "," << y;
            }
        EXPECT_GT(ink, 0);
    }
    std::free(mask);
}

}  // namespace
}  // namespace TsUtils
