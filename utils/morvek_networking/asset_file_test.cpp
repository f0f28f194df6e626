/*
 * Exercises a single asset file without a pool: opening it for receiving, writing and reading
 * blocks, completing it, and refusing bad calls. Received data goes to a file with an in-progress
 * suffix, and the write that supplies the last missing block moves it to its final path with the
 * sender's time. writeBlock returns 1 for an accepted block, 2 when that block completes the file
 * and a negative code on failure. Closing early discards the partial file. Fault counters shared
 * by the whole process let one test force open and write errors.
 */
#include "utils/morvek_networking/include/morvek_networking/asset_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking_private/asset_file_private.h"
#include "utils/morvek_networking/test_waits.h"

using Morvek::AssetFile;
using Morvek::Err;
using Morvek::FileStatInfo;

namespace {

// After 2038-01-19, where a 32-bit time would wrap.
constexpr int64_t kSenderTime = 4102444800;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 1);
    return v;
}

// Opens scene.bin for receiving and keeps everything the call touched. The outcome is stored in ok
// instead of being asserted, because GoogleTest's fatal assertions cannot be used in a constructor
// and some tests expect the open to fail. blockSize starts as the proposal and holds the value in
// use afterwards.
struct Receiving {
    explicit Receiving(const std::string& folder, uint64_t size, uint32_t proposed = 4096,
                       uint32_t option = AssetFile::Option_OpenOrTruncate)
        : file(AssetFile::New()), blockSize(proposed) {
        EXPECT_TRUE(file->setPath(folder.c_str(), "scene.bin"));
        stat.size = size;
        stat.modTime = kSenderTime;
        ok = file->writeNew(err, blockSize, stat, option);
    }
    AssetFile::Ref file;
    uint32_t blockSize;
    FileStatInfo stat;
    Err err;
    bool ok = false;
};

}  // namespace

TEST(AssetFile, BlockLayout) {
    const std::string folder = kxos::freshScratchFolder("asset_layout");
    struct Case {
        uint32_t proposed;
        uint64_t size;
        uint32_t blockSize;
        uint32_t blocks;
        uint32_t last;
    };
    // The proposed size is rounded up to a multiple of 8, so 5 becomes 8 and 100 becomes 104.
    // 10000 bytes leave 10000 - 2 × 4096 = 1808 for the last block. When the size divides evenly,
    // as with 8192, the last block is a full one and not 0.
    const Case cases[] = {
        {5, 16, 8, 2, 8}, {100, 208, 104, 2, 104}, {4096, 10000, 4096, 3, 1808}, {4096, 8192, 4096, 2, 4096}};
    for (const Case& c : cases) {
        Receiving r(folder, c.size, c.proposed);
        ASSERT_TRUE(r.ok) << r.err.getFullErrMsg().c_str();
        EXPECT_EQ(r.blockSize, c.blockSize);
        EXPECT_EQ(r.file->getBlockSize(), c.blockSize);
        EXPECT_EQ(r.file->blockCount(), c.blocks);
        EXPECT_EQ(r.file->getLastBlockSize(), c.last);
        r.file->close();
    }
}

TEST(AssetFile, ReceivedInAnyOrderCompletesIntoPlace) {
    const std::string folder = kxos::freshScratchFolder("asset_order");
    const std::string full = folder + "/scene.bin", inProgress = full + ".in-progress.tmp";
    const std::vector<uint8_t> data = pattern(10000);
    Receiving r(folder, data.size());
    ASSERT_TRUE(r.ok);
    EXPECT_STREQ(r.file->getCurrentAbsolutePath(), inProgress.c_str());
    EXPECT_EQ(r.file->writeBlock(2, data.data() + 8192), 1);
    EXPECT_EQ(r.file->writeBlock(0, data.data()), 1);
    EXPECT_EQ(r.file->writeBlock(0, data.data()), 1) << "a duplicate block counts once";
    // Blocks 0 and 2 are present, but the count stops at the first gap, which is block 1.
    EXPECT_EQ(r.file->getNumPresentBlocksFromStart(false), 1u);
    EXPECT_TRUE(exists(inProgress));
    EXPECT_FALSE(exists(full));
    std::vector<uint8_t> block(4096);
    EXPECT_EQ(r.file->readBlock(1, block.data()), -1);
    EXPECT_EQ(r.file->writeBlock(1, data.data() + 4096), 2);

    EXPECT_FALSE(exists(inProgress));
    EXPECT_EQ(kxos::fileContent(full), std::string(data.begin(), data.end()));
    struct stat st;
    ASSERT_EQ(::stat(full.c_str(), &st), 0);
    EXPECT_EQ(int64_t(st.st_mtim.tv_sec), kSenderTime);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same object stays readable after the file has moved to its final path. Valid indexes are
    // 0 to 2, so 3 is out of range and gives a different code from a block that has not arrived.
    EXPECT_EQ(r.file->readBlock(2, block.data()), 1808);
    EXPECT_EQ(r.file->readBlock(3, block.data()), -3);
    EXPECT_EQ(r.file->writeBlock(0, data.data()), -2) << "complete files are read-only";
    FileStatInfo back;
    ASSERT_TRUE(back.getFromFile(full.c_str()));
    EXPECT_EQ(back.modTime, kSenderTime);
}

TEST(AssetFile, EmptyFileCompletesAtOnce) {
    const std::string folder = kxos::freshScratchFolder("asset_empty");
    // No block will ever come for a size of 0, so writeNew itself has to finish the file and move
    // it into place.
    Receiving r(folder, 0);
    ASSERT_TRUE(r.ok) << r.err.getFullErrMsg().c_str();
    EXPECT_TRUE(r.file->state() & AssetFile::State_Complete);
    EXPECT_TRUE(exists(folder + "/scene.bin"));
    EXPECT_FALSE(exists(folder + "/scene.bin.in-progress.tmp"));
}

TEST(AssetFile, IncompleteReceiveKeepsTheOldFile) {
    const std::string folder = kxos::freshScratchFolder("asset_incomplete");
    writeText(folder + "/scene.bin", "old good copy");
    Receiving r(folder, 10000);
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t> data = pattern(4096);
    EXPECT_EQ(r.file->writeBlock(0, data.data()), 1);
    // Only one of three blocks has arrived. The old copy survives because nothing touches the
    // final path before completion.
    r.file->close();
    EXPECT_FALSE(exists(folder + "/scene.bin.in-progress.tmp"));
    EXPECT_EQ(kxos::fileContent(folder + "/scene.bin"), "old good copy");
}

TEST(AssetFile, MatchingStampKeepsTheFile) {
    const std::string folder = kxos::freshScratchFolder("asset_match");
    const std::string full = folder + "/scene.bin";
    for (const bool match : {true, false}) {
        writeText(full, "0123456789");
        FileStatInfo onDisk;
        onDisk.modTime = kSenderTime;
        ASSERT_TRUE(onDisk.updateFileModTime(full.c_str(), false));
        // Reads the stamp back from disk so that the size, 10 bytes, is filled in along with the
        // time just set.
        ASSERT_TRUE(onDisk.getFromFile(full.c_str()));
        FileStatInfo sent = onDisk;
        // One second of difference in time is enough for a mismatch, even with equal sizes.
        if (!match) sent.modTime += 1;
        AssetFile::Ref file = AssetFile::New();
        ASSERT_TRUE(file->setPath(folder.c_str(), "scene.bin"));
        uint32_t blockSize = 8;
        Err err;
        ASSERT_TRUE(file->writeNew(err, blockSize, sent, AssetFile::Option_OpenOrTruncateOnFileinfoMismatch));
        EXPECT_EQ(bool(file->state() & AssetFile::State_Complete), match);
        EXPECT_EQ(bool(file->state() & AssetFile::State_Writing), !match);
        char block[8];
        // A kept file returns its first 8 bytes at once. After a mismatch the file is being
        // received anew, so block 0 is missing until it is written.
        EXPECT_EQ(file->readBlock(0, block), match ? 8 : -1);
        file->close();
    }
}

TEST(AssetFile, RefusalsAndFailures) {
    const std::string folder = kxos::freshScratchFolder("asset_refusals");
    {
        Err err;
        AssetFile::Ref file = AssetFile::New();
        uint32_t blockSize = 8;
        FileStatInfo stat;
        EXPECT_FALSE(file->writeNew(err, blockSize, stat, 0));
        EXPECT_EQ(err.getCode(), -815);
    }
    {
        // Makes the next open fail with error 5, which the message must repeat. The counter is
        // used up by that failure, since a later open in this test has to succeed.
        Morvek::AssetFileFaults::openFailures = 1;
        Receiving r(folder, 100);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err.getCode(), -813);
        EXPECT_EQ(std::string(r.err.getErrMsg()),
                  "Failed to open " + folder + "/scene.bin.in-progress.tmp (error 5)");
    }
    {
        // A link planted at the in-progress path is not followed.
        const std::string target = folder + "/elsewhere";
        writeText(target, "keep");
        ASSERT_EQ(::symlink(target.c_str(), (folder + "/scene.bin.in-progress.tmp").c_str()), 0);
        Receiving r(folder, 100);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err.getCode(), -813);
        EXPECT_EQ(kxos::fileContent(target), "keep");
        ::unlink((folder + "/scene.bin.in-progress.tmp").c_str());
    }
    {
        Receiving r(folder, 100, 8);
        ASSERT_TRUE(r.ok);
        // Set only after the open has succeeded, so the fault hits the block write.
        Morvek::AssetFileFaults::writeFailures = 1;
        const std::vector<uint8_t> data = pattern(8);
        EXPECT_EQ(r.file->writeBlock(0, data.data()), -4);
        EXPECT_EQ(r.file->writeBlock(0, nullptr), -3);
        // 100 bytes in blocks of 8 make 13 blocks, so index 99 is out of range. It shares its code
        // with the null data pointer.
        EXPECT_EQ(r.file->writeBlock(99, data.data()), -3);
        r.file->close();
        EXPECT_FALSE(exists(folder + "/scene.bin.in-progress.tmp"));
    }
    {
        writeText(folder + "/plain.bin", "abcdefgh");
        AssetFile::Ref file = AssetFile::New();
        ASSERT_TRUE(file->setSimplePath((folder + "/plain.bin").c_str()));
        uint32_t blockSize = 8;
        Err err;
        ASSERT_TRUE(file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly));
        EXPECT_EQ(file->writeBlock(0, "12345678"), -2);
        Err again;
        // The file is already open from the call above, and a second open on the same object is
        // refused.
        EXPECT_FALSE(file->writeNew(again, blockSize, FileStatInfo{8, 1}, 0));
        EXPECT_EQ(again.getCode(), -802);
    }
}

TEST(AssetFile, PresentBlocksFromStart) {
    const std::string folder = kxos::freshScratchFolder("asset_present");
    Receiving r(folder, 40, 8);
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t> data = pattern(8);
    for (uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(r.file->writeBlock(i, data.data()), 1);
    EXPECT_EQ(r.file->getNumPresentBlocksFromStart(false), 2u);
    r.file->beginDeliveryTracking();
    EXPECT_EQ(r.file->getNumPresentBlocksFromStart(true), 0u);
    // The arguments are a first index and a count. (0, 1) delivers block 0 alone, and (1, 4) below
    // covers blocks 1 to 4, which completes the five blocks of this 40-byte file.
    r.file->markBlocksDelivered(0, 1);
    EXPECT_EQ(r.file->getNumPresentBlocksFromStart(true), 1u);
    EXPECT_FALSE(r.file->allDataBlocksDelivered());
    EXPECT_EQ(r.file->writeBlock(2, data.data()), 1);
    EXPECT_EQ(r.file->writeBlock(4, data.data()), 2);
    r.file->markBlocksDelivered(1, 4);
    EXPECT_TRUE(r.file->allDataBlocksDelivered());
}

TEST(AssetFile, RefCounting) {
    AssetFile::Ref a = AssetFile::New();
    EXPECT_EQ(a->debugGetCurrentRefCount(), 1);
    {
        AssetFile::Ref b = a;
        EXPECT_EQ(a->debugGetCurrentRefCount(), 2);
    }
    EXPECT_EQ(a->debugGetCurrentRefCount(), 1);
}

// With thread safety on, blocks written from several threads at once each count once and the
// file completes exactly once, whole.
TEST(AssetFile, ThreadsWriteBlocksUnderTheFileLock) {
    Morvek::Networking::TestWatchdog watchdog(60, "AssetFile.ThreadsWriteBlocksUnderTheFileLock");
    const std::string folder = kxos::freshScratchFolder("asset_threads");
    const uint32_t blocks = 64;
    Receiving r(folder, blocks * 8, 8);
    ASSERT_TRUE(r.ok);
    // Must come before the threads start, so that all their writes go through the lock.
    r.file->enableThreadSafety();
    std::atomic<int> completions{0}, failures{0};
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (uint32_t i = 0; i < blocks; ++i) {
                // 5 and 64 share no factor, so each thread visits all 64 indexes once, starting at
                // 0, 17, 34 or 51. Every block is therefore attempted by four threads, in
                // overlapping order.
                const uint32_t index = (i * 5 + t * 17) % blocks;
                uint8_t block[8];
                // The content depends only on the index, so it does not matter which thread's
                // write is kept. Byte i of the finished file must equal i / 8.
                std::fill(block, block + 8, uint8_t(index));
                const int result = r.file->writeBlock(index, block);
                if (result == 2) ++completions;
                // Once the file is complete it is read-only, so threads still running get -2 for
                // their remaining writes. That is expected and not counted.
                if (result < 0 && result != -2) ++failures;
            }
        });
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(failures.load(), 0);
    const std::string data = kxos::fileContent(folder + "/scene.bin");
    ASSERT_EQ(data.size(), blocks * 8u);
    for (uint32_t i = 0; i < blocks * 8; ++i) ASSERT_EQ(uint8_t(data[i]), uint8_t(i / 8)) << i;
}
