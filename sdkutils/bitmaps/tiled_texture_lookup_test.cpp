// Look-ups of tiled image files as the renderer makes them: buffers from the factory, tiles
// from the bitmap manager's tile pool, residency from the SDK's manager, render threads from
// a thread manager of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/default_tile_pool.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/texture_buffer_factory.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {
namespace {

// A checker with some noise, 256 x 160, in tiles of 32, with the tool's output option (the
// factory makes tiled buffers of tiled files with levels).
std::string makeTiledFile(const std::string& name, const std::string& format, const std::string& output) {
    const std::string path = kxtest::scratchPath(name);
    std::string log;
    EXPECT_EQ(
        kxtest::runCommand("oiiotool --nosoftwareattrib "
                           "--pattern checker:width=8:height=8:color1=0.9,0.2,0.1,1:color2=0.1,0.3,0.8,0.5 "
                           "256x160 4 --pattern noise:type=uniform:min=0:max=0.1:seed=3 256x160 4 --add -d " +
                               format + " --tile 32 32 " + output + " " + kxtest::quote(path),
                           &log),
        0)
        << log;
    return path;
}

// A buffer of the file, loaded with its levels set up; tiled when a manager is given.
std::unique_ptr<MipMapBufferBase> load(const std::string& path, const BufferCreateParams& params, bool tiled,
                                       kxtest::MessageLog* log) {
    std::unique_ptr<MipMapBmpFloatBuf> b(tiled ? createBitmapBuffer(path.c_str(), params)
                                               : createBitmapBuffer(path.c_str(), params, nullptr));
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    EXPECT_EQ(b->isTiled(), tiled);
    EXPECT_TRUE(b->loadFile(path.c_str(), nullptr, nullptr, log, 1).isOk());
    b->initMipLevels(1);
    return std::unique_ptr<MipMapBufferBase>(static_cast<MipMapBufferBase*>(b.release()));
}

void expectSame(const AColor& a, const AColor& b, float tolerance) {
    EXPECT_NEAR(a.r, b.r, tolerance);
    EXPECT_NEAR(a.g, b.g, tolerance);
    EXPECT_NEAR(a.b, b.b, tolerance);
    EXPECT_NEAR(a.a, b.a, tolerance);
}

TEST(TiledTextureLookup, TiledFilesSampleTheirTopLevelAsTheirInMemoryCopies) {
    for (const auto& [name, format, output] :
         {std::tuple{"lookup.exr", "half", "-otex"}, std::tuple{"lookup.tif", "uint8", "-otex"}}) {
        SCOPED_TRACE(name);
        const std::string path = makeTiledFile(name, format, output);
        DefaultTilePool pool;
        ZelkResidencyManager manager;
        kxtest::MessageLog log;
        BufferCreateParams params;
        params.resourceManager = &manager;
        params.tilePool = &pool;
        params.logger = &log;
        auto tiled = load(path, params, true, &log);
        auto memory = load(path, params, false, &log);
        ASSERT_TRUE(tiled && memory);
        std::mt19937 r(3);
        std::uniform_real_distribution<float> d(-0.2f, 1.2f);
        for (int i = 0; i < 400; ++i) {
            const int32_t wrap = i % 4;
            float uv[2] = {d(r), d(r)};
            if (wrap == 0) uv[0] = std::clamp(uv[0], 0.0f, 1.0f), uv[1] = std::clamp(uv[1], 0.0f, 1.0f);
            SCOPED_TRACE(::testing::Message() << uv[0] << ", " << uv[1] << " wrap " << wrap);
            AColor a, b;
            expectSame(tiled->getNearestColor(a, uv, wrap), memory->getNearestColor(b, uv, wrap), 1e-6f);
            for (int32_t kind = 0; kind < 3; ++kind) {
                tiled->setInterpolation(kind);
                memory->setInterpolation(kind);
                expectSame(tiled->sampleBaseLevel(a, uv, wrap), memory->sampleBaseLevel(b, uv, wrap), 1e-5f);
            }
        }
        for (const std::string& line : log.lines) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        // Each level and tile loaded once at most, and they stay resident.
        EXPECT_GT(manager.loadCount(), 0);
        EXPECT_LE(manager.loadCount(), manager.resourceCount());
        EXPECT_EQ(manager.openAccessCount(), 0);
        EXPECT_GT(manager.residentBytes(), 0);
        // The buffer gives every block back to the pool.
        const int64_t tileBytes = 32 * 32 * (std::string(format) == "half" ? 8 : 4);
        EXPECT_GT(pool.slabCount(tileBytes), 0);
        tiled.reset();
        EXPECT_EQ(pool.slabCount(tileBytes), 0);
        EXPECT_EQ(manager.resourceCount(), 0);
    }
}

// Render threads: the workers of the buffer's own thread manager, looking up a buffer whose
// tiles none of them has loaded yet.
TEST(TiledTextureLookup, RenderThreadsLookUpOneTiledFileAtOnce) {
    const std::string path = makeTiledFile("threads.exr", "half", "-otex");
    struct Query {
        float uv[2], dA[2], dB[2];
        AColor bilinear, ewa;
    };
    std::vector<Query> queries(600);
    std::mt19937 r(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), slope(-0.05f, 0.05f);
    for (Query& q : queries) q = {{unit(r), unit(r)}, {slope(r), slope(r)}, {slope(r), slope(r)}, {}, {}};
    auto answer = [](MipMapBufferBase& b, Query& q) {
        b.sampleBaseLevel(q.bilinear, q.uv, 1);
        b.setFilterMode(MIPFILTER_EWA);
        b.getFilteredColor(q.ewa, q.uv, q.dA, q.dB, 1);
    };
    {
        ZelkResidencyManager manager;
        BufferCreateParams params;
        params.resourceManager = &manager;
        auto alone = load(path, params, true, nullptr);
        ASSERT_TRUE(alone);
        for (Query& q : queries) answer(*alone, q);
    }

    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    DefaultTilePool pool;
    ZelkResidencyManager manager;
    BufferCreateParams params;
    params.resourceManager = &manager;
    params.tilePool = &pool;
    params.threadManager = threads.get();
    auto shared = load(path, params, true, nullptr);
    ASSERT_TRUE(shared);
    // The filter mode is a setting of the buffer: the threads only look up.
    struct Readers : MultiThreadedFor {
        void processIndex(int index, int*, int, int) override {
            Query& q = (*queries)[size_t(index)];
            AColor c;
            if (!same(buffer->sampleBaseLevel(c, q.uv, 1), q.bilinear)) ++differences;
            if (!same(buffer->getFilteredColor(c, q.uv, q.dA, q.dB, 1), q.ewa)) ++differences;
            if (threads->getThreadIndex() < 0) ++withoutIndex;
        }
        static bool same(const AColor& a, const AColor& b) {
            return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
        }
        MipMapBufferBase* buffer = nullptr;
        ThreadManager* threads = nullptr;
        std::vector<Query>* queries = nullptr;
        std::atomic<int> differences{0}, withoutIndex{0};
    } job;
    job.buffer = shared.get();
    job.threads = threads.get();
    job.queries = &queries;
    shared->setFilterMode(MIPFILTER_EWA);
    const int n = std::max(2, getNumThreads());
    EXPECT_EQ(MultiThreadedFor::run(&job, threads.get(), int(queries.size()), n, nullptr, 1), 0);
    EXPECT_EQ(job.differences.load(), 0);
    EXPECT_EQ(job.withoutIndex.load(), 0);
    EXPECT_EQ(manager.openAccessCount(), 0);
    EXPECT_LE(manager.loadCount(), manager.resourceCount())
        << "one load per resource, however many threads ask";
    // Every tile the threads loaded stayed: the same look-ups load nothing more.
    const int64_t loads = manager.loadCount();
    for (Query& q : queries) {
        AColor c;
        shared->getFilteredColor(c, q.uv, q.dA, q.dB, 1);
    }
    EXPECT_EQ(manager.loadCount(), loads);
    shared.reset();
    EXPECT_EQ(manager.resourceCount(), 0);
    EXPECT_EQ(manager.residentBytes(), 0);
}

}  // namespace
}  // namespace TsUtils
