// Multi-file buffers as the bitmap manager makes them, over files made by the image tool.
#include "sdkutils/bitmaps/multi_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/bitmap_manager_test.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texel_checks_test.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {
namespace {

using kxtest::PointContext;

using kxtest::expectColor;

constexpr AColor kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1};

class MultiBufferTest : public ::testing::Test {
protected:
    std::string png(const std::string& name, const char* color, int size = 4) {
        const std::string s = std::to_string(size);
        return kxtest::makeWithTool(
            name, std::string("--pattern constant:color=") + color + " " + s + "x" + s + " 3 -d uint8");
    }
    // red | blue, one texel each.
    std::string twoTexels(const std::string& name) {
        return kxtest::makeWithTool(
            name, "--create 2x1 3 --fill:color=1,0,0 1x1+0+0 --fill:color=0,0,1 1x1+1+0 -d uint8");
    }
    BitmapRequest requestFor(const std::string& name) {
        names.push_back(name);
        BitmapRequest r;
        r.fileName = names.back().c_str();
        return r;
    }
    BmpHandle* handle(const std::string& name, int32_t kind = 0, void* userData = nullptr) {
        BitmapRequest r = requestFor(name);
        r.bufferKind = kind;
        r.userData = userData;
        return manager->getBitmapHandle(&r);
    }
    ErrorCode load(BmpHandle* h, UserAttributeResolver* resolver = nullptr) {
        return manager->loadBitmap(h, &residency, threads.get(), resolver, &log);
    }
    DefMultiBuffer* multi(BmpHandle* h) { return dynamic_cast<DefMultiBuffer*>(manager->getBuffer(h)); }
    // The entry of a file of a set, as the set requests it (kind 0 or 1, quiet, version 4).
    BufferInfo* member(const std::string& file, int32_t kind = 0) {
        BitmapRequest r = requestFor(file);
        r.bufferKind = kind;
        BmpHandle* h = manager->getBitmapHandle(&r);
        manager->releaseBitmapHandle(h);
        return static_cast<BufferInfo*>(h);
    }

    std::vector<std::string> names{};
    kxtest::SharedLog log;
    ZelkResidencyManager residency;
    std::unique_ptr<ThreadManager> threads{newThreadManager()};
    std::unique_ptr<DefaultBmpManager> manager{newDefaultBmpManager(nullptr, 0, nullptr)};
};

TEST_F(MultiBufferTest, UdimTilesLookUpTheFileOfTheirTile) {
    png("t.1001.png", "1,0,0", 4);
    png("t.1002.png", "0,1,0", 8);
    const std::string blue = png("t.1013.png", "0,0,1", 4);
    BmpHandle* h = handle(kxtest::scratchPath("t.<UDIM>.png"));
    ASSERT_TRUE(load(h).isOk());
    EXPECT_EQ(manager->getTagFlags(h), kTileKindUdim);
    DefMultiBuffer* b = multi(h);
    ASSERT_NE(b, nullptr);
    char name[32];
    EXPECT_STREQ(b->getTypeName(name, sizeof name), "DefMultiBuffer");
    EXPECT_EQ(b->getWidth(), 4) << "the 1001 file's";
    EXPECT_EQ(b->tileCount(), 1);

    PointContext point;
    AColor c;
    point.uv[0] = 1.5f, point.uv[1] = 0.5f;
    expectColor(b->lookupBilinearInContext(c, point.uv, &point), kGreen, 1e-6f, "tile (1, 0)");
    // (2.3, 1.7) is tile 1013 at local (0.3, 0.7); the manager hands out the same file.
    point.uv[0] = 2.3f, point.uv[1] = 1.7f;
    float local[2] = {2.3f, 1.7f};
    BmpFloatBuf* file = manager->getBufferForContext(h, local, &point);
    ASSERT_NE(file, nullptr);
    EXPECT_NEAR(local[0], 0.3f, 1e-5f);
    EXPECT_NEAR(local[1], 0.7f, 1e-5f);
    expectColor(file->getNearestColor(c, local, 0), kBlue, 1e-6f, "1013");
    EXPECT_EQ(file, manager->getBuffer(member(blue)));
    // A tile border belongs to the next tile, at its local 0.
    point.uv[0] = 2.0f, point.uv[1] = 1.5f;
    local[0] = 2.0f, local[1] = 1.5f;
    EXPECT_EQ(b->tileBufferForContext(local, &point), file);
    EXPECT_FLOAT_EQ(local[0], 0.0f);
    // A missing tile answers zero and tells the context, once per look-up.
    point.uv[0] = 5.5f, point.uv[1] = 0.5f;
    expectColor(b->lookupNearestInContext(c, point.uv, &point), {0, 0, 0, 0}, 0, "missing");
    const float d[2] = {0.01f, 0.0f};
    expectColor(b->lookupFilteredInContext(c, point.uv, d, d, &point), {0, 0, 0, 0}, 0, "missing");
    EXPECT_EQ(point.notFound, 2);
    EXPECT_EQ(b->tileCount(), 4) << "missing files are remembered";
    // Without a context the manager hands out the set itself.
    EXPECT_EQ(manager->getBufferForContext(h, nullptr, nullptr), b);

    // The set holds its files: its last user's release lets go of them.
    EXPECT_NE(manager->getBuffer(member(blue)), nullptr);
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    BufferInfo* e = member(blue);
    EXPECT_EQ(e->users, 0);
    EXPECT_EQ(manager->getBuffer(e), nullptr);
}

TEST_F(MultiBufferTest, TilesNeverWrapSetsOfFramesWrapAsTheContextSays) {
    twoTexels("w.1001.png");
    twoTexels("f.0001.png");
    BmpHandle* tiles = handle(kxtest::scratchPath("w.<UDIM>.png"));
    BmpHandle* frames = handle(kxtest::scratchPath("f.<frame04>.png"));
    ASSERT_TRUE(load(tiles).isOk());
    ASSERT_TRUE(load(frames).isOk());
    EXPECT_EQ(manager->getTagFlags(frames), kTagFrame);
    PointContext point;
    point.uv[0] = 0.0f, point.uv[1] = 0.5f;
    point.wrapMode = 1;
    AColor c;
    // At u = 0 a wrapping look-up blends the right edge in; a clamping one reads the left texel.
    expectColor(multi(tiles)->lookupBilinearInContext(c, point.uv, &point), kRed, 1e-6f, "UDIM");
    expectColor(multi(frames)->lookupBilinearInContext(c, point.uv, &point), {0.5f, 0, 0.5f, 1}, 1e-6f,
                "frames, wrap 1");
    point.wrapMode = 0;
    expectColor(multi(frames)->lookupBilinearInContext(c, point.uv, &point), kRed, 1e-6f, "frames, wrap 0");
}

TEST_F(MultiBufferTest, FilteredLookUpsByKind) {
    kxtest::makeWithTool("k.1001.png", "--pattern checker:width=2:height=2 16x16 3 -d uint8");
    const float uv[2] = {0.37f, 0.61f}, dA[2] = {0.08f, 0.01f}, dB[2] = {-0.02f, 0.05f};
    PointContext point;
    point.uv[0] = uv[0], point.uv[1] = uv[1];
    AColor got, want;
    // Mip-mapped files answer with their own filtered look-up.
    BmpHandle* mip = handle(kxtest::scratchPath("k.<UDIM>.png"), 0);
    ASSERT_TRUE(load(mip).isOk());
    multi(mip)->lookupFilteredInContext(got, uv, dA, dB, &point);
    float local[2] = {uv[0], uv[1]};
    auto* file = dynamic_cast<MipMapBmpFloatBuf*>(multi(mip)->tileBufferForContext(local, &point));
    ASSERT_NE(file, nullptr);
    expectColor(got, file->getFilteredColor(want, local, dA, dB, 0), 0, "kind 0");
    // A summed-area request: an area look-up over the derivatives' bounding box, by files set
    // up for filtering.
    BmpHandle* area = handle(kxtest::scratchPath("k.<UDIM>.png"), 2);
    ASSERT_TRUE(load(area).isOk());
    multi(area)->lookupFilteredInContext(got, uv, dA, dB, &point);
    BmpFloatBuf* filtering = multi(area)->tileBufferForContext(local, &point);
    ASSERT_NE(filtering, nullptr);
    EXPECT_NE(filtering, file) << "a file of kind 1 is an entry of its own";
    const float box[2] = {0.10f, 0.05f};
    expectColor(got, filtering->getTrilinearColor(want, local, box, 0), 1e-6f, "kind 2");
    EXPECT_FALSE(multi(area)->isTiled());
}

TEST_F(MultiBufferTest, UserAttributesPickTheirFiles) {
    png("wall_red.png", "1,0,0");
    png("wall_blue.png", "0,0,1");
    BmpHandle* h = handle(kxtest::scratchPath("wall_<paint>.png"));
    ASSERT_TRUE(load(h).isOk());
    DefMultiBuffer* b = multi(h);
    ASSERT_EQ(b->attributes().count(), 1);
    const int32_t id = b->attributes()[0].id;
    // Without a resolver the context's id for all attributes keys the file.
    struct Case {
        int32_t attributesId;
        const char* text;
        AColor colour;
        int notFound;
    } cases[] = {
        {1, "red", kRed, 0}, {2, "blue", kBlue, 0}, {3, nullptr, {0, 0, 0, 0}, 1}, {1, "blue", kRed, 0}};
    AColor c;
    for (const Case& k : cases) {
        PointContext point;
        point.attributesId = k.attributesId;
        if (k.text) point.texts[id] = k.text;
        expectColor(b->lookupNearestInContext(c, point.uv, &point), k.colour, 1e-6f,
                    k.text ? k.text : "no text");
        EXPECT_EQ(point.notFound, k.notFound);
    }
    // With a resolver, the attribute's value keys the file.
    struct Resolver : UserAttributeResolver {
        UserAttribute resolve(const char* name) override {
            UserAttribute a;
            a.id = 7;
            a.name = CharString(name);
            return a;
        }
    } resolver;
    BitmapRequest r = requestFor(kxtest::scratchPath("wall_<paint>.png"));
    r.interpolation = 1;  // another entry
    BmpHandle* resolved = manager->getBitmapHandle(&r);
    ASSERT_TRUE(load(resolved, &resolver).isOk());
    PointContext red, blue;
    red.values[7] = 1, red.texts[7] = "red";
    blue.values[7] = 2, blue.texts[7] = "blue";
    expectColor(multi(resolved)->lookupNearestInContext(c, red.uv, &red), kRed, 1e-6f, "value 1");
    expectColor(multi(resolved)->lookupNearestInContext(c, blue.uv, &blue), kBlue, 1e-6f, "value 2");
    EXPECT_EQ(multi(resolved)->tileCount(), 2);
}

TEST_F(MultiBufferTest, NineUserAttributesAreAnError) {
    BmpHandle* h = handle(kxtest::scratchPath("<a><b><c><d><e><f><g><h><i>.png"));
    ErrorCode err = load(h);
    EXPECT_EQ(err.getCode(0), 1);
    EXPECT_EQ(log.count("has too many user attribute tags: 9, max=8!"), 1);
    DefMultiBuffer* b = multi(h);
    ASSERT_NE(b, nullptr) << "the buffer stays, empty";
    EXPECT_EQ(b->getWidth(), 0);
    PointContext point;
    AColor c;
    expectColor(b->lookupBilinearInContext(c, point.uv, &point), {0, 0, 0, 0}, 0, "no files");
    expectColor(b->getNearestColor(c, point.uv, 0), {0, 0, 0, 0}, 0, "no files");
    EXPECT_EQ(b->tileCount(), 0);
    // Eight are fine.
    EXPECT_TRUE(load(handle(kxtest::scratchPath("<a><b><c><d><e><f><g><h>.png"))).isOk());
}

TEST_F(MultiBufferTest, FrameNumbersTakeTheFormOfTheFileThatExists) {
    png("seq.0012.png", "1,0,0", 4);
    png("seq.7.png", "0,1,0", 8);
    BmpHandle* h = handle(kxtest::scratchPath("seq.<frameNum>.png"));
    ASSERT_TRUE(load(h).isOk());
    DefMultiBuffer* b = multi(h);
    EXPECT_EQ(b->queryWidth(12), 4);
    EXPECT_EQ(b->queryWidth(7), 8);
    EXPECT_EQ(b->getWidth(), 0) << "frame 1 has no file";
    PointContext point;
    AColor c;
    point.frame = 12;
    expectColor(b->lookupNearestInContext(c, point.uv, &point), kRed, 1e-6f, "frame 12");
    point.frame = 3;
    b->lookupNearestInContext(c, point.uv, &point);
    EXPECT_EQ(point.notFound, 1);
}

// Lets every thread through only when all of them are in, so that all of them make a handle
// for the same new file.
class GatheringContext : public PointContext {
public:
    GatheringContext(std::atomic<int>& arrived, int count) : m_arrived(arrived), m_count(count) {}
    const char* getUserAttributeText(UserAttributeText& record) override {
        ++m_arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_arrived.load() < m_count && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        record.text = CharString("red");
        return record.text.c_str();
    }

private:
    std::atomic<int>& m_arrived;
    int m_count;
};

TEST_F(MultiBufferTest, ThreadsThatMakeOneFileAtOnceKeepOneHandle) {
    const std::string red = png("c_red.png", "1,0,0");
    BmpHandle* h = handle(kxtest::scratchPath("c_<paint>.png"));
    ASSERT_TRUE(load(h).isOk());
    constexpr int kThreads = 8;
    std::atomic<int> arrived{0}, wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back([&] {
            GatheringContext point(arrived, kThreads);
            AColor c;
            multi(h)->lookupNearestInContext(c, point.uv, &point);
            if (c.r != 1.0f || c.g != 0.0f) ++wrong;
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(arrived.load(), kThreads);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(multi(h)->tileCount(), 1);
    EXPECT_EQ(member(red)->users, 1) << "the handles that lost were given back";
    EXPECT_EQ(log.count("Bitmap file \"" + red + "\" loaded."), 1);
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(member(red)->users, 0);
    EXPECT_EQ(manager->getBuffer(member(red)), nullptr);
}

TEST_F(MultiBufferTest, RefreshFindsTheFilesAgain) {
    const std::string file = png("r.1001.png", "1,0,0");
    BmpHandle* h = handle(kxtest::scratchPath("r.<UDIM>.png"));
    ASSERT_TRUE(load(h).isOk());
    PointContext point;
    AColor c;
    expectColor(multi(h)->lookupNearestInContext(c, point.uv, &point), kRed, 1e-6f, "before");
    // A refresh forgets the look-ups; the files' holds are kept, once each, until the end.
    for (int i = 0; i < 3; ++i) {
        manager->refreshBitmap(h);
        EXPECT_EQ(multi(h)->tileCount(), 0);
        multi(h)->lookupNearestInContext(c, point.uv, &point);
        EXPECT_EQ(member(file)->users, 2);
    }
    // A file changed on disk is read again.
    png("r.1001.png", "0,0,1");
    kxtest::runCommand("touch -d '2003-01-01' " + kxtest::quote(file), nullptr);
    manager->checkBitmapFiles();
    expectColor(multi(h)->lookupNearestInContext(c, point.uv, &point), kBlue, 1e-6f, "after");
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(member(file)->users, 0);
    EXPECT_EQ(manager->getBuffer(member(file)), nullptr);
}

TEST_F(MultiBufferTest, SettingsReachTheFiles) {
    const std::string file = png("s.1001.png", "1,0,0");
    BmpHandle* h = handle(kxtest::scratchPath("s.<UDIM>.png"));
    ASSERT_TRUE(load(h).isOk());
    EXPECT_EQ(multi(h)->getWidth(), 4);  // finds the first file
    BufferInfo* e = member(file);
    manager->setInterpolation(h, 2);
    MipFilterParams params;
    params.blur = 3.0f;
    manager->setFilterParams(h, 1, params);
    EXPECT_EQ(e->interpolation, 2);
    EXPECT_EQ(e->filterType, 1);
    auto* mip = dynamic_cast<MipMapBufferBase*>(manager->getBuffer(e));
    ASSERT_NE(mip, nullptr);
    EXPECT_EQ(mip->interpolation, 2);
    EXPECT_EQ(mip->filterMode, 1);
    EXPECT_FLOAT_EQ(mip->filterParams.blur, 3.0f);
}

// A loader of its own files: summed-area buffers for names with "custom".
class CustomLoader : public BitmapLoader {
public:
    bool canLoad(const char* fileName, void*) override { return std::strstr(fileName, "custom") != nullptr; }
    BmpFloatBuf* load(const char* fileName, void*, ResidencyManager*, ThreadManager*,
                      ProgressCallback*) override {
        ++loads;
        return createSATBuffer(fileName, nullptr);
    }
    int loads = 0;
};

TEST_F(MultiBufferTest, UnloadingSetsWhileTheTableIsWalked) {
    // A custom loader's set hands its user data to its files: they leave the table with
    // their last holder, which may be the set's unload during a walk of the table.
    png("custom_u.1001.png", "1,0,0");
    png("custom_u.1002.png", "0,1,0");
    CustomLoader loader;
    manager->addBitmapLoader(&loader);
    int tag = 0;
    const std::string name = kxtest::scratchPath("custom_u.<UDIM>.png");
    BmpHandle* h = handle(name, 0, &tag);
    ASSERT_TRUE(load(h).isOk());
    PointContext point;
    point.uv[0] = 1.5f;
    AColor c;
    EXPECT_EQ(multi(h)->getWidth(), 4);
    multi(h)->lookupNearestInContext(c, point.uv, &point);
    manager->setInterpolation(h, 1);  // the set's settings change after it was filed
    EXPECT_EQ(manager->entryCount(), 3);
    manager->unloadAllBitmaps(0);
    EXPECT_EQ(manager->entryCount(), 1) << "the files went after the walk";
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    // Loaded again, its files come back; the set's last release takes them and the set out.
    ASSERT_TRUE(load(h).isOk());
    EXPECT_EQ(multi(h)->getWidth(), 4);
    multi(h)->lookupNearestInContext(c, point.uv, &point);
    EXPECT_EQ(manager->entryCount(), 3);
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(manager->entryCount(), 0);
    // Checking the files and deleting everything walk the table with a set in it as well.
    h = handle(name, 0, &tag);
    ASSERT_TRUE(load(h).isOk());
    multi(h)->lookupNearestInContext(c, point.uv, &point);
    EXPECT_EQ(manager->entryCount(), 2);
    manager->checkBitmapFiles();
    manager->unloadAllBitmaps(1);
    EXPECT_EQ(manager->entryCount(), 0);
    manager->removeBitmapLoader(&loader);
}

TEST_F(MultiBufferTest, SetsUnloadAlongsideWalksOfTheTableWithoutDeadlock) {
    png("d.1001.png", "1,0,0");
    png("d.1002.png", "0,1,0");
    constexpr int kOwners = 6, kRounds = 20;
    std::vector<BitmapRequest> requests;
    for (int t = 0; t < kOwners; ++t) {
        requests.push_back(requestFor(kxtest::scratchPath("d.<UDIM>.png")));
        requests.back().interpolation = t;  // a set of its own for each owner
    }
    // Each round every owner looks up its own set, then all unload while the table is walked.
    std::barrier sync(kOwners + 1);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kOwners; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                BmpHandle* h = manager->getBitmapHandle(&requests[size_t(t)]);
                load(h);
                PointContext point;
                point.uv[0] = 1.5f;
                AColor c;
                if (auto* b = multi(h)) b->lookupNearestInContext(c, point.uv, &point);
                wrong += c.g != 1.0f;
                sync.arrive_and_wait();
                if (round % 2) manager->unloadBitmap(h);
                manager->releaseBitmapHandle(h);
                sync.arrive_and_wait();
            }
        });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            manager->unloadAllBitmaps(0);
            manager->checkBitmapFiles();
            sync.arrive_and_wait();
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    manager->unloadAllBitmaps(1);
    EXPECT_EQ(manager->entryCount(), 0);
}

TEST_F(MultiBufferTest, TiledFilesOfASetAreReadThroughTheResidencyManager) {
    for (const char* name : {"x.1001.exr", "x.1002.exr"}) {
        std::string out;
        ASSERT_EQ(kxtest::runCommand(
                      "oiiotool --nosoftwareattrib --pattern checker:width=4:height=4 64x64 4 -d half "
                      "--tile 16 16 -otex " +
                          kxtest::quote(kxtest::scratchPath(name)),
                      &out),
                  0)
            << out;
    }
    BmpHandle* h = handle(kxtest::scratchPath("x.<UDIM>.exr"));
    ASSERT_TRUE(load(h).isOk());
    DefMultiBuffer* b = multi(h);
    EXPECT_FALSE(b->isTiled()) << "no file found yet";
    PointContext point;
    AColor c;
    for (float u : {0.3f, 1.3f}) {
        point.uv[0] = u;
        EXPECT_FALSE(isNoData(b->lookupBilinearInContext(c, point.uv, &point)));
    }
    EXPECT_EQ(b->tileCount(), 2);
    EXPECT_TRUE(b->isTiled());
    EXPECT_GT(residency.loadCount(), 0);
    EXPECT_EQ(residency.openAccessCount(), 0);
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(residency.resourceCount(), 0);
    EXPECT_EQ(manager->tilePool().slabCount(16 * 16 * 8), 0);
}

TEST_F(MultiBufferTest, SetsOfACustomLoadersFiles) {
    png("custom.1001.png", "0,1,0");
    CustomLoader loader;
    ASSERT_TRUE(manager->addBitmapLoader(&loader));
    // A summed-area request: its files are set up for filtering.
    BmpHandle* h = handle(kxtest::scratchPath("custom.<UDIM>.png"), 2);
    ASSERT_TRUE(load(h).isOk());
    ASSERT_NE(multi(h), nullptr);
    EXPECT_EQ(loader.loads, 0) << "the set is no file";
    PointContext point;
    AColor c;
    const float d[2] = {0.5f, 0.5f};
    // Not mip-mapped: the filtered look-up is an area look-up.
    expectColor(multi(h)->lookupFilteredInContext(c, point.uv, d, d, &point), kGreen, 1e-6f, "custom");
    EXPECT_EQ(loader.loads, 1);
    char name[64];
    EXPECT_STREQ(multi(h)->tileBufferForContext(nullptr, &point)->getTypeName(name, sizeof name),
                 "SATBmpFloatBuf<AColorBmp>");
    manager->releaseBitmapHandle(h);
    manager->removeBitmapLoader(&loader);
}

}  // namespace
}  // namespace TsUtils
