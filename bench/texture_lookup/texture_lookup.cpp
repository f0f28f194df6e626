// Texture look-ups per second on one thread: bilinear interpolation of the top level and the
// elliptical (Gaussian) average across levels, each on a texture held in memory and on the
// same texture read tile by tile.
//
//  - In memory: an 8-bit RGBA MipMapBmpBuf of S x S texels, a smooth pattern with fine
//    detail, every level built before anything is timed.
//  - Tiled: a MipMapTIFBuf over a tile source that hands out the in-memory buffer's own
//    levels in tiles of T x T, with the bitmap manager's tile pool and the SDK's residency
//    manager; an untimed pass loads every tile the look-ups touch, so the timed passes
//    measure look-ups of resident tiles (the hold rule, the tile walk), not the loading.
//
// The look-ups are those of a screen of N x N pixels over a rotated, slightly perspective
// view of the texture, so neighbouring look-ups are near each other as a renderer's are, and
// the elliptical footprints are anisotropic and span some texels of the top level. Prints the
// median look-ups per second of each over the repetitions and the tiled against the
// in-memory figure; nothing is asserted but that both buffers give the same colours and that
// the figures can be right.
//
//   texture_lookup [--quick] [--size S] [--screen N] [--tile T] [--repeat N]
//
// --quick: a texture of 512 x 512 and a screen of 128 x 128, one repetition, for CI.
#include "sdkutils/texbuf/texture_lookup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/bitmaps/default_tile_pool.h"
#include "sdkutils/texbuf/mip_map_buffer.h"

namespace {

using TsUtils::AColor;
using TsUtils::MipMapBufferBase;

struct Options {
    int32_t size = 4096, screen = 1024, tile = 64, repeat = 5;
};

using Clock = std::chrono::steady_clock;
using kxbench::secondsSince;

using kxbench::median;

// A smooth colour ramp with a fine checker and rings on top: detail at every level.
AColor pattern(int32_t x, int32_t y, int32_t size) {
    const float u = float(x) / float(size), v = float(y) / float(size);
    const float ring = 0.5f + 0.5f * std::sin(40.0f * std::hypot(u - 0.5f, v - 0.5f));
    const float check = ((x / 4 + y / 4) & 1) ? 0.15f : 0.0f;
    return {std::min(1.0f, u * 0.8f + check), std::min(1.0f, v * 0.8f + check), ring, 0.75f + 0.25f * ring};
}

// The tiles of the in-memory buffer's levels, T x T texels each.
class LevelTiles : public TsUtils::TiledTextureFile {
public:
    LevelTiles(MipMapBufferBase& source, int32_t tile) : m_source(source), m_tile(tile) {}
    void getTileSize(int32_t* w, int32_t* h) override { *w = *h = m_tile; }
    bool getLevelSize(int32_t level, int32_t* w, int32_t* h) override {
        if (level < 0 || level >= m_source.getNumLevels()) return false;
        *w = m_source.getLevelWidths()[level];
        *h = m_source.getLevelHeights()[level];
        return true;
    }
    void setLevelSize(int32_t, int32_t, int32_t) override {}
    TsUtils::ErrorCode loadTile(int32_t tx, int32_t ty, int32_t level, TsUtils::ImgBuffer* sink) override {
        const int32_t w = m_source.getLevelWidths()[level], h = m_source.getLevelHeights()[level];
        for (int32_t y = ty * m_tile; y < std::min(h, (ty + 1) * m_tile); ++y)
            for (int32_t x = tx * m_tile; x < std::min(w, (tx + 1) * m_tile); ++x) {
                AColor c;
                sink->setPixel(x, y, m_source.getLevelTexel(c, x, y, level));
            }
        return TsUtils::ErrorCode();
    }
    const char* getFileName() override { return "pattern"; }
    TsUtils::ProgressCallback* getLogger() override { return nullptr; }
    void setFileName(const char*) override {}
    TsUtils::ErrorCode readHeader() override { return TsUtils::ErrorCode(); }
    void closeFile() override {}
    int32_t getLevelCount() override { return m_source.getNumLevels(); }
    void getValueRange(AColor* lo, AColor* hi) override {
        *lo = {0, 0, 0, 0};
        *hi = {1, 1, 1, 1};
    }

private:
    MipMapBufferBase& m_source;
    int32_t m_tile;
};

// One pixel's look-up: its point and the change of the point one pixel to the right and down.
struct LookUp {
    float uv[2], dA[2], dB[2];
};

// The screen looks at the texture turned by 0.3 radians, repeated about 1.5 times across, and
// tilted so that the bottom rows see it 3 times as large as the top ones.
std::vector<LookUp> screenLookUps(int32_t n) {
    std::vector<LookUp> out;
    out.reserve(size_t(n) * size_t(n));
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    auto map = [&](float px, float py, float* uv) {
        const float sx = px / float(n) - 0.5f, sy = py / float(n);
        const float depth = 1.0f + 2.0f * (1.0f - sy);  // far at the top
        const float x = 1.5f * sx * depth / 2.0f, y = 1.5f * sy * depth / 2.0f;
        uv[0] = 0.5f + c * x - s * y;
        uv[1] = 0.5f + s * x + c * y;
    };
    for (int32_t py = 0; py < n; ++py)
        for (int32_t px = 0; px < n; ++px) {
            LookUp l;
            float right[2], down[2];
            map(float(px) + 0.5f, float(py) + 0.5f, l.uv);
            map(float(px) + 1.5f, float(py) + 0.5f, right);
            map(float(px) + 0.5f, float(py) + 1.5f, down);
            l.dA[0] = right[0] - l.uv[0];
            l.dA[1] = right[1] - l.uv[1];
            l.dB[0] = down[0] - l.uv[0];
            l.dB[1] = down[1] - l.uv[1];
            out.push_back(l);
        }
    return out;
}

enum class Filter { Bilinear, Elliptical };

// One pass over the look-ups; the sum of the colours, so that nothing is optimised away and
// the two buffers can be compared.
double pass(MipMapBufferBase& b, Filter filter, const std::vector<LookUp>& lookUps) {
    double sum = 0;
    AColor c;
    if (filter == Filter::Bilinear) {
        for (const LookUp& l : lookUps) sum += b.sampleBaseLevel(c, l.uv, 1).g;
    } else {
        for (const LookUp& l : lookUps) sum += b.getFilteredColor(c, l.uv, l.dA, l.dB, 1).g;
    }
    return sum;
}

struct Figures {
    double perSecond = 0;  // median
    double sum = 0;
};

Figures measure(MipMapBufferBase& b, Filter filter, const std::vector<LookUp>& lookUps, int32_t repeat) {
    Figures f;
    f.sum = pass(b, filter, lookUps);  // warm: levels and tiles in, caches filled
    std::vector<double> rates;
    for (int32_t r = 0; r < repeat; ++r) {
        const auto start = Clock::now();
        f.sum = pass(b, filter, lookUps);
        rates.push_back(double(lookUps.size()) / secondsSince(start));
    }
    f.perSecond = median(rates);
    return f;
}

constexpr char kUsage[] = "usage: texture_lookup [--quick] [--size S] [--screen N] [--tile T] [--repeat N]";

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const auto quick = [&] { o.size = 512, o.screen = 128, o.repeat = 1; };
    if (!kxbench::readQuickBenchArgs(
            argc, argv, kUsage, quick,
            {{"--size", o.size}, {"--screen", o.screen}, {"--tile", o.tile}, {"--repeat", o.repeat}}))
        return 2;
    if (o.size < 8 || o.size > 16384 || o.screen < 1 || o.screen > 8192 || o.tile < 4 || o.tile > 1024 ||
        o.repeat < 1) {
        std::fprintf(
            stderr,
            "texture_lookup: need a texture of 8 to 16384 texels, a screen of 1 to 8192 pixels, tiles of "
            "4 to 1024 texels and a repeat\n");
        return kxbench::benchUsage(kUsage);
    }
    kxbench::quietLog();

    const auto setupStart = Clock::now();
    using Memory = TsUtils::MipMapBmpBuf<TsUtils::RGB32Bmp>;
    auto memory = std::make_unique<Memory>(nullptr, nullptr, 0);
    if (!memory->setResolution(o.size, o.size).isOk()) {
        std::fprintf(stderr, "texture_lookup: no memory for a texture of %d x %d\n", o.size, o.size);
        return 1;
    }
    for (int32_t y = 0; y < o.size; ++y)
        for (int32_t x = 0; x < o.size; ++x) memory->setPixel(x, y, pattern(x, y, o.size));
    memory->initMipLevels(1);
    const int32_t levels = memory->getNumLevels();
    for (int32_t k = 0; k < levels; ++k) {
        AColor c;
        if (memory->getLevelTexel(c, 0, 0, k).a < 0) {
            std::fprintf(stderr, "texture_lookup: level %d could not be built\n", k);
            return 1;
        }
    }

    TsUtils::DefaultTilePool pool;
    TsUtils::ZelkResidencyManager residency;
    TsUtils::BufferCreateParams params;
    params.resourceManager = &residency;
    params.tilePool = &pool;
    auto tiled = std::make_unique<TsUtils::MipMapTIFBuf<TsUtils::RGB32Bmp>>(
        params, new LevelTiles(*memory, o.tile), 0);
    tiled->setSize(o.size, o.size);
    tiled->initMipLevels(1);
    if (tiled->getNumLevels() != levels) {
        std::fprintf(stderr, "texture_lookup: the tiled buffer has %d levels, not %d\n",
                     tiled->getNumLevels(), levels);
        return 1;
    }
    for (MipMapBufferBase* b :
         {static_cast<MipMapBufferBase*>(memory.get()), static_cast<MipMapBufferBase*>(tiled.get())})
        b->setFilterMode(TsUtils::MIPFILTER_EWA);
    const std::vector<LookUp> lookUps = screenLookUps(o.screen);
    const double setupSeconds = secondsSince(setupStart);

    struct Row {
        const char* name;
        Filter filter;
        Figures memory, tiled;
    } rows[] = {{"bilinear", Filter::Bilinear, {}, {}}, {"elliptical", Filter::Elliptical, {}, {}}};
    bool sane = true;
    for (Row& r : rows) {
        r.memory = measure(*memory, r.filter, lookUps, o.repeat);
        r.tiled = measure(*tiled, r.filter, lookUps, o.repeat);
        // Both buffers hold the same texels: the same colours, up to the order of float sums.
        const double tolerance = 1e-5 * double(lookUps.size());
        if (!(std::fabs(r.memory.sum - r.tiled.sum) <= tolerance)) {
            std::fprintf(stderr, "texture_lookup: %s look-ups differ: %.6f in memory, %.6f tiled\n", r.name,
                         r.memory.sum, r.tiled.sum);
            sane = false;
        }
        sane = sane && std::isfinite(r.memory.perSecond) && r.memory.perSecond > 0 &&
               std::isfinite(r.tiled.perSecond) && r.tiled.perSecond > 0;
    }
    const int64_t tilesLoaded = residency.loadCount() - levels;

    std::printf(
        "texture_lookup: RGBA 8-bit texture of %d x %d, %d levels, tiles of %d x %d (%lld loaded, %.1f MB); "
        "%d x %d look-ups per pass, one thread, median of %d; set-up %.2f s\n",
        o.size, o.size, levels, o.tile, o.tile, static_cast<long long>(tilesLoaded),
        double(residency.residentBytes()) / 1e6, o.screen, o.screen, o.repeat, setupSeconds);
    for (const Row& r : rows) {
        std::printf("%s, in memory: %.2f M look-ups per second\n", r.name, r.memory.perSecond / 1e6);
        std::printf("%s, tiled: %.2f M look-ups per second (%.2f of in memory)\n", r.name,
                    r.tiled.perSecond / 1e6, r.tiled.perSecond / r.memory.perSecond);
    }
    tiled.reset();
    return sane ? 0 : 1;
}
