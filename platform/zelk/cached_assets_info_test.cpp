/*
 * Tests the cache limits on real files in a scratch folder and, besides them, the prefix
 * replacement of the asset manager and the parameter and binary blocks of the sequence and frame
 * data. The limit test sets access times, applies one limit and looks at which files are left on
 * disk. The block test writes a block, reads it into a fresh object and compares the fields.
 */
#include "platform/zelk/cached_assets_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_host_services.h"
#include "platform/zelk/dr_observers.h"
#include "sdkutils/base/char_string.h"

namespace TsUtils {
namespace {

// The exact size matters, since the size limit adds up what stat reports.
std::string makeFile(const std::string& folder, const char* name, size_t bytes) {
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    const std::vector<char> fill(bytes, 'a');
    std::fwrite(fill.data(), 1, fill.size(), file);
    std::fclose(file);
    return path;
}

// Each limit keeps the assets used last: by total size the oldest go until the rest fits, by
// age those unused for longer than the limit.
TEST(CachedAssetsInfo, TheLimitRemovesTheAssetsUsedLeastRecently) {
    const uint64_t now = uint64_t(std::time(nullptr));
    // The size limit is in megabytes, so 2048 / (1024 * 1024) means 2048 bytes: the three files
    // hold 3000, and removing the oldest leaves 2000, which fits.
    const struct {
        const char* name;
        uint32_t type;
        float limit;
        std::vector<bool> kept;  // old, middle, new
    } cases[] = {
        {"2 kB of 3", CachedAssetsInfo::kTotalMegabytes, 2048.0f / (1024 * 1024), {false, true, true}},
        {"all fit", CachedAssetsInfo::kTotalMegabytes, 1.0f, {true, true, true}},
        {"older than 2 days", CachedAssetsInfo::kAgeDays, 2.0f, {false, true, true}},
        {"older than half a day", CachedAssetsInfo::kAgeDays, 0.5f, {false, false, true}},
        {"no limit", CachedAssetsInfo::kNoLimit, 0.0f, {true, true, true}},
    };
    for (const auto& c : cases) {
        const std::string folder = kxos::uniqueScratchFolder("kx_cache_");
        ASSERT_FALSE(folder.empty());
        CachedAssetsInfo info;
        ASSERT_FALSE(info.init(20204, nullptr).isError());
        EXPECT_EQ(info.port(), 20204);
        // Named against their age, so that the order comes from the access times alone.
        const std::vector<std::string> files = {makeFile(folder, "c_old", 1000),
                                                makeFile(folder, "b_middle", 1000),
                                                makeFile(folder, "a_new", 1000)};
        // The ages are 3 days, 1 day and about 0. A limit of 2 days drops the first file, half a
        // day the first two.
        info.setAccessTime(files[0].c_str(), now - 3 * 86400);
        info.setAccessTime(files[1].c_str(), now - 86400);
        info.setAccessTime(files[2].c_str(), 0);
        const int removed = info.applyAssetsCacheLimitations(nullptr, files, c.type, c.limit);
        int expectRemoved = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(access(files[i].c_str(), F_OK) == 0, c.kept[i]) << c.name << " " << files[i];
            // The expected count is derived from the kept flags, so the returned number and the
            // files on disk must agree.
            expectRemoved += c.kept[i] ? 0 : 1;
            // Files that were kept are deleted here, because rmdir works only on an empty folder.
            std::remove(files[i].c_str());
        }
        EXPECT_EQ(removed, expectRemoved) << c.name;
        rmdir(folder.c_str());
    }
}

TEST(ZelkAssetManager, TheLongestPrefixIsReplacedAndOtherNamesStay) {
    ZelkAssetManager* manager = getZelkAssetManager(nullptr);
    ASSERT_NE(manager, nullptr);
    // Both calls give the same object, so the prefixes set below belong to a shared manager and
    // can be seen outside this test.
    EXPECT_EQ(getZelkAssetManager(nullptr), manager);
    manager->setPrefix("/mnt/", "/srv/");
    // Both prefixes match /mnt/textures/wood.png; the shorter one would have given
    // /srv/textures/wood.png.
    manager->setPrefix("/mnt/textures/", "/cache/tex/");
    const struct {
        const char* name;
        const char* resolved;
    } cases[] = {{"/mnt/textures/wood.png", "/cache/tex/wood.png"},
                 {"/mnt/scene.kx", "/srv/scene.kx"},
                 {"/home/a.png", "/home/a.png"}};
    for (const auto& c : cases) {
        CharString name(c.name);
        manager->resolve(name);
        EXPECT_EQ(name, c.resolved);
    }
    manager->setPrefix("/mnt/", "");
    manager->setPrefix("/mnt/textures/", nullptr);
}

// The parameter blocks a sequence has, and what the SDK reads of it.
TEST(ZelkSequenceData, ParameterBlocksAreFoundOnlyWhenTheSequenceHasThem) {
    ZelkSequenceData data;
    for (const uint64_t id : {ZelkSequenceData::kAssetParamsID, ZelkSequenceData::kCacheLimitParamsID,
                              ZelkSequenceData::kWaitParamsID})
        EXPECT_EQ(data.newInterface(id), nullptr) << id;
    // A fresh sequence offers none of the three blocks through newInterface, yet its wait.flags is
    // already 1.
    EXPECT_EQ(data.wait.flags, 1);
    // The flag makes the block visible: the same ID gave null in the loop above, while the flag
    // still had its default.
    data.hasCacheLimits = true;
    data.cacheLimits = {2, 1, 3.5f};
    const auto* limits = static_cast<const ZelkSequenceData::CacheLimitParams*>(
        data.newInterface(ZelkSequenceData::kCacheLimitParamsID));
    ASSERT_NE(limits, nullptr);
    EXPECT_FLOAT_EQ(limits->limitValue, 3.5f);
    EXPECT_FALSE(skipProcessingOnLocalMachine(data));
    data.skipLocal = true;
    EXPECT_TRUE(skipProcessingOnLocalMachine(data));
}

// Blocks as a client sends them: the frame block needs only its first 8 bytes.
TEST(ZelkSequenceData, BlocksReadBackAndShortOnesAreRefused) {
    ZelkSequenceData sequence;
    sequence.frameStart = 3;
    sequence.frameEnd = 9;
    sequence.sceneValue = -5;
    std::vector<uint8_t> block(ZelkSequenceData::kBlockSize);
    sequence.writeBlock(block.data());
    ZelkSequenceData read;
    // One byte less than kBlockSize is refused, and the check after it shows that frameEnd keeps
    // its default.
    EXPECT_FALSE(read.readBlock(block.data(), block.size() - 1));
    EXPECT_EQ(read.frameEnd, 0);
    ASSERT_TRUE(read.readBlock(block.data(), block.size()));
    EXPECT_EQ(read.frameStart, 3);
    EXPECT_EQ(read.frameEnd, 9);
    EXPECT_EQ(read.sceneValue, -5);

    ZelkFrameData frame;
    frame.frame = 42;
    frame.passes = 7;
    std::vector<uint8_t> frameBlock(ZelkFrameData::kBlockSize);
    frame.writeBlock(frameBlock.data());
    ZelkFrameData back;
    // 7 bytes are refused; 8 bring the frame number but not the passes, which stay 0 until the
    // full block is read.
    EXPECT_FALSE(back.readBlock(frameBlock.data(), 7));
    ASSERT_TRUE(back.readBlock(frameBlock.data(), 8));
    EXPECT_EQ(back.frame, 42);
    EXPECT_EQ(back.passes, 0);
    ASSERT_TRUE(back.readBlock(frameBlock.data(), frameBlock.size()));
    EXPECT_EQ(back.passes, 7);
}

}  // namespace
}  // namespace TsUtils
