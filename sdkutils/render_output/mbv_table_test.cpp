#include "sdkutils/render_output/mbv_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdkutils/base/mem_streams.h"

namespace TsUtils {
namespace {

TEST(MBVTable, SetupSizesChunksForRows) {
    struct Case {
        int32_t count, elementSize, rowLength;
        int32_t chunkBytes, perChunk, chunks;
    } const cases[] = {
        {100, 12, 100, 1200, 100, 1},
        // 682 whole rows of 4096 colours: the largest multiple of 49,152 bytes below 32 MiB.
        {4096 * 683, 12, 4096, 33521664, 4096 * 682, 2},
        {10, 1, 10, 64, 64, 1},
        // Three colours: 64 rounded down to a multiple of 12.
        {3, 12, 3, 60, 5, 1},
        {2048 * 2048, 16, 2048, 0x2000000, 2048 * 1024, 2},
        {2048 * 2048, 4, 2048, 2048 * 2048 * 4, 2048 * 2048, 1},
    };
    for (const Case& c : cases) {
        MBVTable t;
        ASSERT_TRUE(t.setup(c.count, c.elementSize, 0x2000000, c.rowLength)) << c.count;
        EXPECT_EQ(t.chunkBytes(), c.chunkBytes) << c.count;
        EXPECT_EQ(t.perChunk(), c.perChunk) << c.count;
        EXPECT_EQ(t.chunkCount(), c.chunks) << c.count;
        EXPECT_EQ(t.size(), c.count);
    }
}

TEST(MBVTable, SetupKeepsSimilarChunksAndNeverShrinks) {
    MBVTable t;
    ASSERT_TRUE(t.setup(100, 12, 0x2000000, 100));
    uint8_t* first = t.chunk(0);
    ASSERT_TRUE(t.setup(150, 12, 0x2000000, 100));
    EXPECT_EQ(t.chunk(0), first);
    EXPECT_EQ(t.chunkBytes(), 1200);
    EXPECT_EQ(t.chunkCount(), 2);
    ASSERT_TRUE(t.resize(10));
    EXPECT_EQ(t.chunkCount(), 2);
    EXPECT_EQ(t.size(), 150);
    // A row of a new length that the kept chunks cannot hold whole makes new chunks.
    ASSERT_TRUE(t.setup(140, 12, 0x2000000, 70));
    EXPECT_EQ(t.chunkBytes() % (70 * 12), 0);
}

TEST(MBVTable, ReadsAndWritesChunkRuns) {
    // Chunks of the 64-byte minimum: four elements of 16 bytes each.
    MBVTable t;
    t.init(16, 64);
    ASSERT_TRUE(t.resize(10));
    ASSERT_EQ(t.perChunk(), 4);
    ASSERT_EQ(t.chunkCount(), 3);
    std::vector<int32_t> values(40);
    for (int32_t i = 0; i < 40; ++i) values[size_t(i)] = i * 3;
    PMemStream stream(64);
    ASSERT_TRUE(stream.Open().isOk());
    ASSERT_TRUE(stream.WriteBuffer(values.data(), 160).isOk());
    ASSERT_TRUE(stream.Seek(0).isOk());
    int32_t done = 0;
    // From the middle of a chunk: its rest, a whole chunk, then the remainder.
    ASSERT_TRUE(t.read(&stream, 1, 9, &done).isOk());
    EXPECT_EQ(done, 9);
    std::vector<int32_t> out(36);
    t.copyRange(out.data(), 1, 9);
    EXPECT_EQ(out, std::vector<int32_t>(values.begin(), values.begin() + 36));

    PMemStream target(64);
    ASSERT_TRUE(target.Open().isOk());
    ASSERT_TRUE(t.write(&target, 0, 10, &done).isOk());
    EXPECT_EQ(done, 10);
    EXPECT_EQ(target.GetSize(), 160);

    // A stream that ends early: the elements received so far are reported.
    ASSERT_TRUE(stream.Seek(112).isOk());
    ErrorCode cut = t.read(&stream, 0, 8, &done);
    ASSERT_TRUE(cut.isError());
    EXPECT_STREQ(cut.first()->location, "TsUtils::MBVTable::read");
    EXPECT_STREQ(cut.first()->message, "Expected 64 bytes, got only 48");
    EXPECT_EQ(done, 3);

    // Outside the table.
    EXPECT_TRUE(t.read(&stream, 5, 6, &done).isError());
    EXPECT_TRUE(t.write(&target, -1, 2, &done).isError());
}

TEST(MBVTable, ShortWriteIsAnError) {
    MBVTable t;
    ASSERT_TRUE(t.setup(8, 4, 0x2000000, 8));
    uint8_t room[12];
    PBufStream stream;
    stream.SetBuffer(room, sizeof room);
    ASSERT_TRUE(stream.Open().isOk());
    int32_t done = 0;
    ErrorCode error = t.write(&stream, 0, 8, &done);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->location, "TsUtils::MBVTable::write");
    EXPECT_STREQ(error.first()->message, "12 of 32 bytes written");
    EXPECT_EQ(done, 3);
}

TEST(MBVTable, CopiesAcrossChunks) {
    MBVTable t;
    t.init(16, 64);
    ASSERT_TRUE(t.resize(8));
    std::vector<int32_t> in(32), out(32);
    for (int32_t i = 0; i < 32; ++i) in[size_t(i)] = i + 1;
    t.copyIn(in.data(), 0, 8);
    EXPECT_EQ(t.chunkCount(), 2);
    t.copyOut(out.data(), 8);
    EXPECT_EQ(out, in);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(t.element(5)), 21);
}

}  // namespace
}  // namespace TsUtils
