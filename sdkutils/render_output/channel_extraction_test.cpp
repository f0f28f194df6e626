/*
 * Runs pixel extraction over small synthetic regions and checks output bytes, error codes and the
 * traffic with the callbacks. The extract helper makes single conversions, with HalfRed as an
 * optional colour correction, whereas RowReceiver takes the place of an image writer and is fed
 * row by row through getChannelPixelsMT. Both doubles lock a mutex around what they record,
 * because calls may come from several threads, and the tests read the records only after the
 * conversion has returned. Expected pixels come from the region's own storage or from
 * patternValue.
 */
#include "sdkutils/render_output/channel_extraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/writers/writer_callbacks.h"
#include "sdkutils/render_output/channel_converters.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/render_output_test.h"

namespace TsUtils {
namespace {

using kxtest::makeRegion;
using kxtest::rectOf;

// Converts one rectangle and returns the error by value. The length of out is passed as the buffer
// size, so a test chooses what the size check sees by how it sizes the vector.
ErrorCode extract(TsRegionData& region, int32_t channel, int32_t alpha, const RegionRect& rect,
                  int32_t format, std::vector<uint8_t>& out, ChannelColorCallback* callback = nullptr,
                  int32_t mode = 1, ThreadManager* threads = nullptr) {
    ErrorCode error;
    // A null entry sits ahead of the real callback, so each test with a callback also covers a
    // list with a gap. Without a callback the count passed is 0 and the list goes unused.
    ChannelColorCallback* callbacks[2] = {nullptr, callback};
    region.getChannelPixels(error, channel, alpha, rect, format, int64_t(out.size()), out.data(), 0,
                            callback ? 2 : 0, callbacks, mode, threads, true, nullptr);
    return error;
}

// Halves the red component; counts what it is asked.
class HalfRed : public ChannelColorCallback {
public:
    // The lock covers the counters, since threads may process different rows at the same time.
    void process(float* colors, const float* alphas, int32_t n, int32_t, int32_t, int32_t m) override {
        std::lock_guard<std::mutex> hold(lock);
        ++processed;
        mode = m;
        sawAlpha = alphas != nullptr;
        // processed has already been incremented, so 1 means the first call. The value is the
        // first pixel's alpha of whichever row came first, which is predictable only in a run
        // without threads.
        if (alphas && processed == 1) firstAlpha = alphas[0];
        // Colours are three floats a pixel, so 3 * i is the red of pixel i: colors[6] for i = 2.
        // Green and blue stay as they are.
        for (int32_t i = 0; i < n; ++i) colors[3 * i] *= 0.5f;
    }
    void begin(int32_t m, bool p, int32_t user) override {
        ++begun;
        parallel = p;
        userValue = user;
        mode = m;
    }
    void end(int32_t) override { ++ended; }

    // The -1 values differ from anything the tests expect, so a call that never came shows up as a
    // mismatch.
    std::mutex lock;
    int32_t processed = 0, begun = 0, ended = 0, mode = -1, userValue = -1;
    bool parallel = false, sawAlpha = false;
    float firstAlpha = -1;
};

// The checks come in a fixed order: rectangle, buffer size, channel, data type. The first case has
// both a bad rectangle and a one-byte buffer and must report -1, not -2.
TEST(ChannelExtraction, ErrorsInOrder) {
    auto region = makeRegion(4, 3,
                             {{kRegionColor, 126, "c", 0},
                              {kRegionFloat, 1, "none", kChannelNoStorage},
                              {kRegionNone, 2, "odd", kChannelExternalStorage}});
    MBVTable odd;
    ASSERT_TRUE(odd.setup(12, 4, 0x2000000, 4));
    // Channel 2 is declared with external storage; attaching a table gets it past the storage
    // check, so that its type 0 is what gets refused.
    region->setExternalStorage(2, &odd);
    // Format 200 takes 3 bytes a pixel, so 4 * 3 pixels need exactly 36 bytes.
    std::vector<uint8_t> out(4 * 3 * 3);
    std::vector<uint8_t> tiny(1);
    struct Case {
        const char* what;
        int32_t channel;
        RegionRect rect;
        std::vector<uint8_t>* buffer;
        int32_t code;
        const char* message;
    } const cases[] = {
        {"one beyond the width", 0, rectOf(0, 0, 5, 3), &tiny, -1, "Region is outside of the image size"},
        {"negative corner", 0, rectOf(-1, 0, 3, 3), &out, -1, "Region is outside of the image size"},
        {"buffer one byte short", 0, rectOf(0, 0, 4, 3), &tiny, -2,
         "Buffer size is not large enough to hold the result"},
        {"no channel", -1, rectOf(0, 0, 4, 3), &out, -3,
         "The specified color channel with index -1 does not exist or has no storage"},
        {"no storage", 1, rectOf(0, 0, 4, 3), &out, -3,
         "The specified color channel with index 1 does not exist or has no storage"},
        {"unknown type", 2, rectOf(0, 0, 4, 3), &out, -4, "Input channel type 0 is not supported"},
    };
    for (const Case& c : cases) {
        ErrorCode e = extract(*region, c.channel, -1, c.rect, 200, *c.buffer);
        // Asserted rather than expected, because the lines below read through first(), which needs
        // an error to be there.
        ASSERT_TRUE(e.isError()) << c.what;
        EXPECT_EQ(e.getCode(), c.code) << c.what;
        EXPECT_STREQ(e.first()->message, c.message) << c.what;
        EXPECT_STREQ(e.first()->location, "TsUtils::TsRegionData::getChannelPixels");
    }
    // Pins the size limit to the byte: 35 bytes are refused with -2, and one more makes the same
    // call succeed.
    std::vector<uint8_t> exact(4 * 3 * 3 - 1);
    EXPECT_EQ(extract(*region, 0, -1, rectOf(0, 0, 4, 3), 200, exact).getCode(), -2);
    exact.push_back(0);
    EXPECT_TRUE(extract(*region, 0, -1, rectOf(0, 0, 4, 3), 200, exact).isOk());
}

// Rows are read from x0 for width elements: a rectangle whose width disagrees with its
// corners is refused instead of reading beyond them.
TEST(ChannelExtraction, RectangleMustAgreeWithItsCorners) {
    auto region = makeRegion(4, 3, {{kRegionColor, 126, "c", 0}});
    std::vector<uint8_t> out(1024);
    RegionRect wide = rectOf(2, 0, 4, 3);
    // The corners span 2 columns while the width says 40. Even 40 * 3 pixels of 3 bytes, 360 in
    // all, fit the 1024-byte buffer, so the size check cannot be the one that refuses.
    wide.width = 40;
    EXPECT_EQ(extract(*region, 0, -1, wide, 200, out).getCode(), -1);
    RegionRect tall = rectOf(0, 1, 4, 3);
    // Rows 1 and 2 lie between the corners; a height of 3 would go on to row 3, which a region of
    // 3 rows does not have.
    tall.height = 3;
    EXPECT_EQ(extract(*region, 0, -1, tall, 200, out).getCode(), -1);
}

TEST(ChannelExtraction, RowsOfARectangle) {
    auto region = makeRegion(5, 4, {{kRegionColor, 126, "c", 0}});
    std::vector<uint8_t> out(2 * 2 * 12);
    ASSERT_TRUE(extract(*region, 0, -1, rectOf(3, 1, 5, 3), 203, out).isOk());
    std::vector<uint8_t> all = kxtest::channelBytes(*region, 0);
    // Output rows are packed at the rectangle's width of 2, source rows at the region's 5. Output
    // pixel (1, 1) has index 3 and is compared with source index 2 * 5 + 1 + 3 = 14, that is
    // column 4 of row 2. Format 203 has 12 bytes a pixel, three floats.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(
                0, std::memcmp(out.data() + (y * 2 + x) * 12, all.data() + ((y + 1) * 5 + x + 3) * 12, 12));
}

// Only a three-float channel is an alpha source; a four-float channel carries its own.
TEST(ChannelExtraction, AlphaSources) {
    auto region = makeRegion(2, 1,
                             {{kRegionColor, 126, "c", 0},
                              {kRegionFloat, 1, "z", 0},
                              {kRegionColor, 125, "a", 0},
                              {kRegionColorAlpha, 2, "rgba", 0}});
    auto* a = reinterpret_cast<float*>(region->channel(2)->storage->element(0));
    // All three floats are set, since an alpha is the mean of its three.
    a[0] = a[1] = a[2] = 0.4f;
    auto* rgba = reinterpret_cast<float*>(region->channel(3)->storage->element(0));
    rgba[3] = 0.2f;
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(extract(*region, 0, 1, rectOf(0, 0, 2, 1), 300, out).isOk());
    // Channel 1 holds single floats, so it is passed over as alpha and the pixel comes out opaque.
    EXPECT_EQ(out[3], 255);
    ASSERT_TRUE(extract(*region, 0, 2, rectOf(0, 0, 2, 1), 300, out).isOk());
    // 0.4 * 255 = 102.
    EXPECT_EQ(out[3], 102);
    ASSERT_TRUE(extract(*region, 3, 2, rectOf(0, 0, 2, 1), 300, out).isOk());
    // Channel 2 is offered as alpha again, but the 0.2 stored in channel 3 itself must win over
    // its 0.4.
    EXPECT_EQ(out[3], quantize8(0.2f));
}

TEST(ChannelExtraction, ColorCallbacks) {
    auto region = makeRegion(3, 2,
                             {{kRegionColor, 126, "c", 0},
                              {kRegionColor, 125, "Alpha", 0},
                              {kRegionColor, 7, "raw", kChannelNoColorCallbacks},
                              {kRegionColorAlpha, 8, "rgba", 0}});
    region->userValue = 17;
    std::vector<uint8_t> out(3 * 2 * 12);
    HalfRed halve;
    // Channel 1 is the alpha source here, which is why sawAlpha is expected below. Conversion mode
    // 4 reaches the callback as mode 2.
    ASSERT_TRUE(extract(*region, 0, 1, rectOf(0, 0, 3, 2), 203, out, &halve, 4).isOk());
    EXPECT_EQ(halve.begun, 1);
    EXPECT_EQ(halve.ended, 1);
    EXPECT_EQ(halve.mode, 2);
    EXPECT_EQ(halve.userValue, 17);
    EXPECT_FALSE(halve.parallel);
    EXPECT_TRUE(halve.sawAlpha);
    // One process call for each of the two rows, inside a single begin and end pair.
    EXPECT_EQ(halve.processed, 2);
    const float* stored = reinterpret_cast<const float*>(region->channel(0)->storage->element(0));
    EXPECT_EQ(reinterpret_cast<const float*>(out.data())[0], stored[0] * 0.5f);
    EXPECT_EQ(reinterpret_cast<const float*>(out.data())[1], stored[1]);

    // The alpha channel and a channel flagged 0x10 get no callbacks.
    for (int32_t channel : {1, 2}) {
        HalfRed none;
        ASSERT_TRUE(extract(*region, channel, -1, rectOf(0, 0, 3, 2), 203, out, &none).isOk());
        EXPECT_EQ(none.processed, 0) << channel;
    }
    // A four-float channel hands its fourth float to the callbacks as alpha.
    HalfRed four;
    std::vector<uint8_t> rgba(3 * 2 * 16);
    // Channel 1 is offered as alpha here too, so the check on firstAlpha also shows that it does
    // not replace the channel's own fourth float. Format 303 has 16 bytes a pixel.
    ASSERT_TRUE(extract(*region, 3, 1, rectOf(0, 0, 3, 2), 303, rgba, &four).isOk());
    EXPECT_EQ(four.processed, 2);
    EXPECT_EQ(four.firstAlpha, reinterpret_cast<const float*>(region->channel(3)->storage->element(0))[3]);
}

// Reports source mode 1 for every channel. It belongs to no plugin, hence the null from getPlugin,
// and is attached to the region by hand.
class BlackSource : public ChannelSourceModeInterface {
public:
    PluginBase* getPlugin() override { return nullptr; }
    int32_t getSourceMode(int32_t) override { return 1; }
};

TEST(ChannelExtraction, SourceModeOneStartsFromBlack) {
    auto region = makeRegion(2, 2, {{kRegionColor, 126, "c", 0}});
    BlackSource black;
    region->addInterface(&black, 0);
    EXPECT_EQ(region->getChannelSourceMode(0), 1);
    std::vector<uint8_t> out(2 * 2 * 12);
    HalfRed halve;
    ASSERT_TRUE(extract(*region, 0, -1, rectOf(0, 0, 2, 2), 203, out, &halve).isOk());
    // Half of zero is zero, so all 12 floats (4 pixels of 3) are 0 with the correction applied,
    // whatever the region has stored.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(reinterpret_cast<const float*>(out.data())[i], 0.0f);
    // Has to happen before black goes out of scope: it is destroyed ahead of the region, which
    // would be left with a dangling pointer.
    region->removeInterface(&black);
    EXPECT_EQ(region->getChannelSourceMode(0), 0);
}

// Converts the same pixels with and without a thread manager. The flag handed to begin tells the
// two runs apart, and the bytes must be equal, so splitting the work may not change a pixel.
TEST(ChannelExtraction, LargeColorConversionRunsInParallel) {
    auto region = makeRegion(256, 256, {{kRegionColor, 126, "c", 0}});
    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    std::vector<uint8_t> parallel(256 * 256 * 3), inline_(256 * 256 * 3);
    HalfRed a, b;
    ASSERT_TRUE(extract(*region, 0, -1, rectOf(0, 0, 256, 256), 200, parallel, &a, 1, threads.get()).isOk());
    EXPECT_TRUE(a.parallel);
    ASSERT_TRUE(extract(*region, 0, -1, rectOf(0, 0, 256, 256), 200, inline_, &b).isOk());
    EXPECT_FALSE(b.parallel);
    EXPECT_EQ(parallel, inline_);
}

TEST(ChannelExtraction, ThreadCountGivesEachThreadEnoughPixels) {
    struct Job : MTCreateCCPreviewBase {
        int threadProc(int*, int*, int, int) override { return 0; }
        int32_t getX0() override { return x0; }
        int32_t getX1() override { return x1; }
    } job;
    job.x1 = 100;
    job.y1 = 100;
    // 100 * 100 = 10,000 pixels hold 4096 twice, so two threads, or one where the process default
    // is one.
    EXPECT_EQ(job.threadCount(), std::min(getNumThreads(), 2));
    job.y1 = 39;
    // 3900 pixels are less than one thread's share; the count must still be 1 and not 0.
    EXPECT_EQ(job.threadCount(), 1);
    job.x1 = 10000;
    job.y1 = 10000;
    // A hundred million pixels would justify thousands of threads, so the process default decides.
    EXPECT_EQ(job.threadCount(), getNumThreads());
    int32_t from, to;
    job.y1 = 10;
    // 10 rows over 3 threads are 3 each; thread 2 starts at 2 * 3 = 6 and takes the odd row as
    // well, 6 to 9.
    job.rowRange(2, 3, from, to);
    EXPECT_EQ(from, 6);
    EXPECT_EQ(to, 10);
}

// Receives rows as an image writer does; records their order.
class RowReceiver : public GetChannelPixelsCb {
public:
    RowReceiver(int32_t flags, int32_t width, int32_t height) : m_flags(flags) {
        colorChannel = 0;
        region[2] = width;
        region[3] = height;
        region[4] = width;
        region[5] = height;
        pixelFormat = 203;
    }
    int32_t getFlags() override { return m_flags; }
    // Gives each of the count threads a line of its own, 12 bytes a pixel to match format 203.
    // getBuffer hands the lines out by index, so the vector must not change while rows are
    // running.
    ErrorCode allocateBuffers(int32_t width, int32_t count) override {
        ++begun;
        threads = count;
        m_width = width;
        for (int32_t i = 0; i < count; ++i) m_buffers.emplace_back(size_t(width) * 12);
        return ErrorCode();
    }
    // Only counts; the memory stays until the receiver is destroyed.
    void freeBuffers() override { ++ended; }
    // The first float is copied out at once, because the line buffer may be filled again for
    // another row. rows and firsts grow together under the lock, so entry i of both belongs to the
    // same row.
    void bufferReady(int32_t, int32_t, int32_t y, void* buffer, void*, int32_t, int32_t) override {
        std::lock_guard<std::mutex> hold(lock);
        rows.push_back(y);
        firsts.push_back(static_cast<const float*>(buffer)[0]);
        if (y == failAt) {
            // The error sink is looked up at the moment of failure, since it is attached only
            // while rows are being delivered.
            auto* sink = static_cast<ZelkSetErrorCallback*>(newInterface(kZelkSetErrorCallbackID));
            if (sink) sink->setError(makeError("RowReceiver", 7, "row %i refused", y));
        }
    }
    int32_t getLineBytes() override { return m_width * 12; }
    void* getBuffer(int32_t i) override { return m_buffers[size_t(i)].data(); }
    void* getAlphaBuffer(int32_t) override { return nullptr; }

    std::mutex lock;
    std::vector<int32_t> rows;
    std::vector<float> firsts;
    // No row is numbered -1, so by default none fails.
    int32_t begun = 0, ended = 0, threads = 0, failAt = -1;

private:
    int32_t m_flags;
    int32_t m_width = 0;
    std::vector<std::vector<uint8_t>> m_buffers;
};

// Runs up to but not including to, in either direction: range(9, -1, -1) gives 9 down to 0. The
// loop ends on equality, so step must land exactly on to; range(0, 5, 2) would step over it.
std::vector<int32_t> range(int32_t from, int32_t to, int32_t step = 1) {
    std::vector<int32_t> v;
    for (int32_t i = from; i != to; i += step) v.push_back(i);
    return v;
}

// 2048 * 10 = 20,480 pixels hold 4096 five times, and ten rows give five threads two rows each, so
// both limits of the thread count allow five.
TEST(ChannelExtraction, RowDeliveryOrders) {
    // Wide enough that ten rows go over several threads.
    const int32_t w = 2048, h = 10;
    auto region = makeRegion(w, h, {{kRegionColor, 126, "c", 0}});
    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    // One thread runs no ordered rounds, the only ones that walk upwards.
    if (getNumThreads() < 2) GTEST_SKIP() << "one processor to run on";
    // The second and third case have the same flags; only the manager differs, and with it the
    // direction. Without a manager the rows go from top to bottom even with 0x20 set.
    struct Case {
        int32_t flags;
        bool manager;
        std::vector<int32_t> rows;  // empty: any order
    } const cases[] = {
        {0x8, true, range(0, 10)},
        {0x8 | 0x20, true, range(9, -1, -1)},
        {0x8 | 0x20, false, range(0, 10)},
        {0x4, true, {}},
        {0x2, true, {}},
        {0, true, range(0, 10)},
    };
    for (const Case& c : cases) {
        RowReceiver receiver(c.flags, w, h);
        if (c.manager) receiver.reserved[1] = threads.get();
        ErrorCode error;
        region->getChannelPixelsMT(error, &receiver);
        ASSERT_TRUE(error.isOk()) << c.flags;
        EXPECT_EQ(receiver.begun, 1);
        EXPECT_EQ(receiver.ended, 1);
        // The run with flags 0 is held only to its order, not to a thread count.
        if (c.manager && c.flags) {
            EXPECT_GT(receiver.threads, 1) << c.flags;
        }
        if (!c.rows.empty()) {
            EXPECT_EQ(receiver.rows, c.rows) << c.flags;
        } else {
            // Sorting shows a missing as well as a repeated row. It is done on a copy, because
            // receiver.rows must keep its pairing with firsts for the pixel check below.
            std::vector<int32_t> sorted = receiver.rows;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, range(0, 10)) << c.flags;
        }
        // Each row holds its own pixels.
        for (size_t i = 0; i < receiver.rows.size(); ++i)
            EXPECT_EQ(receiver.firsts[i], kxtest::patternValue(0, int64_t(receiver.rows[i]) * w, 0));
    }
}

TEST(ChannelExtraction, ReceiverErrorStopsTheRows) {
    const int32_t w = 2048, h = 10;
    auto region = makeRegion(w, h, {{kRegionColor, 126, "c", 0}});
    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    // Covers both the inline and the threaded path, which must give the same error and leave the
    // receiver in the same state.
    for (bool manager : {false, true}) {
        RowReceiver receiver(0x8, w, h);
        receiver.failAt = 3;
        if (manager) receiver.reserved[1] = threads.get();
        ErrorCode error;
        region->getChannelPixelsMT(error, &receiver);
        ASSERT_TRUE(error.isError());
        EXPECT_STREQ(error.first()->message, "row 3 refused");
        EXPECT_EQ(receiver.ended, 1);
        // Rows already under way on other threads may still arrive after row 3 fails, so the exact
        // number is open; it just may not reach all ten.
        EXPECT_LT(receiver.rows.size(), 10u);
        // The sink is gone again.
        EXPECT_EQ(receiver.newInterface(kZelkSetErrorCallbackID), nullptr);
    }
}

TEST(ChannelExtraction, RowErrorComesBackAndEndIsCalled) {
    auto region = makeRegion(8, 4, {{kRegionColor, 126, "c", 0}});
    RowReceiver receiver(0x8, 8, 4);
    // The region has one channel, so index 5 makes the conversion itself fail, with the -3 of
    // getChannelPixels. freeBuffers must still be called, and no unfilled row may be delivered.
    receiver.colorChannel = 5;
    ErrorCode error;
    region->getChannelPixelsMT(error, &receiver);
    EXPECT_EQ(error.getCode(), -3);
    EXPECT_EQ(receiver.ended, 1);
    EXPECT_TRUE(receiver.rows.empty());
}

}  // namespace
}  // namespace TsUtils
