#include "sdkutils/render_output/tsimg_bitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/render_output/ri_file.h"
#include "sdkutils/render_output/tsimg_conversion.h"

namespace {

using namespace TsUtils;
using kxtest::scratchPath;

// The pixels of the test images: distinct per pixel, alpha alternating.
uint8_t patternR(int x, int y) { return uint8_t((x * 7 + y * 3) % 256); }
uint8_t patternG(int x, int y) { return uint8_t((x + 2 * y) % 256); }
uint8_t patternB(int x, int y) { return uint8_t((x * y) % 256); }
uint8_t patternA(int x, int y) { return (x + y) % 2 ? 255 : 51; }

// An uncompressed 32-bit TGA with row 0 on top; truncated keeps only half of its pixels.
std::string writeTga(const std::string& name, int w, int h, bool truncated = false) {
    kxtest::Bytes b;
    b.u8(0).u8(0).u8(2).zeros(5).le16(0).le16(0).le16(uint32_t(w)).le16(uint32_t(h)).u8(32).u8(0x28);
    const int rows = truncated ? h / 2 : h;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x)
            b.u8(patternB(x, y)).u8(patternG(x, y)).u8(patternR(x, y)).u8(patternA(x, y));
    return b.write(name);
}

struct TagSpec {
    int32_t id;
    std::vector<int32_t> params;  // parameters 1 to 8
    std::vector<float> pixels;    // the payload as it stands
};

// A tsimg file of our own, uncompressed, with a tag table: resolution, a channel list of the
// given aliases (none: no list), then the tags.
std::string writeTsimg(const std::string& name, int32_t w, int32_t h, const std::vector<int32_t>& aliases,
                       const std::vector<TagSpec>& tags, bool resolution = true) {
    const std::string path = scratchPath(name);
    RIFile file;
    file.setCompressChannels(false);
    EXPECT_TRUE(file.Create(path.c_str(), nullptr).isOk());
    EXPECT_TRUE(file.WriteHeader(32).isOk());
    if (resolution) {
        EXPECT_TRUE(file.WTResolution(w, h, 1.0f).isOk());
    }
    if (!aliases.empty()) {
        const int32_t n = int32_t(aliases.size());
        EXPECT_TRUE(
            file.WriteTagHeader(kTagChannelList, n * kChannelRecordBytes, n, kChannelRecordBytes, 0).isOk());
        for (int32_t i = 0; i < n; ++i) {
            RIChannelRecord r = {i, 2, aliases[size_t(i)], 0, {}};
            std::snprintf(r.name, sizeof r.name, "channel %d", i);
            EXPECT_TRUE(file.stream()->WriteBuffer(&r, kChannelRecordBytes).isOk());
        }
    }
    for (const TagSpec& t : tags) {
        std::vector<int32_t> p = t.params;
        p.resize(8, 0);
        const int32_t bytes = int32_t(t.pixels.size() * 4);
        EXPECT_TRUE(file.WriteTagHeader(t.id, bytes, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]).isOk());
        if (bytes) {
            EXPECT_TRUE(file.stream()->WriteBuffer(t.pixels.data(), bytes).isOk());
        }
    }
    EXPECT_TRUE(file.Close().isOk());
    return path;
}

// w x h pixels of one value.
std::vector<float> flat(int32_t w, int32_t h, float r, float g, float b) {
    std::vector<float> v;
    for (int32_t i = 0; i < w * h; ++i) v.insert(v.end(), {r, g, b});
    return v;
}

// A pyramid-style channel tag: channel id, x, y, width, height, 0, level.
TagSpec bucket(int32_t channel, int32_t x, int32_t y, int32_t w, int32_t h, std::vector<float> pixels,
               int32_t level = 0, int32_t id = kTagChannel3Float) {
    return TagSpec{id, {channel, x, y, w, h, 0, level, 0}, std::move(pixels)};
}

// Keeps every warning.
class WarningLog : public MessageTextCallback {
public:
    void onMessage(int level, const char* text) override {
        if (level == kProgressWarning) warnings.push_back(text);
    }
    std::vector<std::string> warnings;
};

int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Files of the scratch folder whose name holds text.
int countFilesWith(const std::string& text) {
    int n = 0;
    const std::filesystem::path dir = std::filesystem::path(scratchPath("x")).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(text) != std::string::npos) ++n;
    return n;
}

void expectNear(const AColor& c, float r, float g, float b, float a, const std::string& what) {
    EXPECT_NEAR(c.r, r, 1e-5f) << what;
    EXPECT_NEAR(c.g, g, 1e-5f) << what;
    EXPECT_NEAR(c.b, b, 1e-5f) << what;
    EXPECT_NEAR(c.a, a, 1e-5f) << what;
}

void expectPattern(TsImgBmpBuffer& buffer, int x, int y) {
    const AColor c = buffer.readPixel(0, x, y, -1);
    const std::string at = std::to_string(x) + "," + std::to_string(y);
    expectNear(c, patternR(x, y) / 255.0f, patternG(x, y) / 255.0f, patternB(x, y) / 255.0f,
               patternA(x, y) / 255.0f, at);
}

// ---- Conversion

TEST(TsImgConversion, TilesOfA300x200Image) {
    const std::string source = writeTga("image.tga", 300, 200);
    char out[512];
    ErrorCode result;
    ASSERT_TRUE(convertImageToTsImg(result, source.c_str(), nullptr, nullptr, out, sizeof out).isOk())
        << result.toString().c_str();
    EXPECT_EQ(std::string(out), source + ".tsimg");
    EXPECT_EQ(countFilesWith(".part"), 0);

    RIFile file;
    ASSERT_TRUE(file.Open(out, nullptr).isOk());
    ASSERT_TRUE(file.ReadInfoTags(nullptr).isOk());
    const int32_t list = file.findTag(kTagChannelList, 0);
    ASSERT_GE(list, 0);
    EXPECT_EQ(file.findTag(kTagChannelList, list + 1), -1);  // written once
    EXPECT_LT(list, file.nextChannelTag(-1));                // before the first tile's data
    std::vector<std::pair<int, int>> sizes;
    int tags = 0;
    for (int32_t i = file.nextChannelTag(-1); i >= 0; i = file.nextChannelTag(i)) {
        const RITagHeader& h = file.getTag(i)->header;
        ++tags;
        EXPECT_EQ(h.id, kTagChannel3Float);
        EXPECT_EQ(h.param[3], h.param[1] == 256 ? 44 : 128) << h.param[1];
        EXPECT_EQ(h.param[4], h.param[2] == 128 ? 72 : 128) << h.param[2];
    }
    EXPECT_EQ(tags, 12);  // 3 x 2 tiles, colour and alpha
    (void)file.Close();

    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(out, nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_TRUE(buffer.hasAlpha());
    EXPECT_EQ(buffer.getWidth(), 300);
    EXPECT_EQ(buffer.getHeight(), 200);
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {0, 0}, {127, 127}, {128, 0}, {299, 0}, {299, 199}, {0, 199}, {256, 128}, {131, 77}})
        expectPattern(buffer, x, y);
}

// Loading the image itself converts it once; the second load finds the companion.
TEST(TsImgConversion, CompanionIsReusedWithoutReadingTheImage) {
    const std::string source = writeTga("reuse.tga", 40, 30);
    TsImgBmpBuffer first(nullptr, nullptr, false);
    ASSERT_TRUE(first.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_EQ(std::string(first.path()), source + ".tsimg");
    first.freeLevels();
    // The image is gone: only the companion can answer.
    kxtest::writeBytes(source, {1, 2, 3});
    TsImgBmpBuffer second(nullptr, nullptr, false);
    ASSERT_TRUE(second.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    expectPattern(second, 39, 29);
}

// A conversion that fails part-way leaves nothing that a later load would take for a
// whole companion, and says why.
TEST(TsImgConversion, FailedConversionLeavesNoFile) {
    struct Case {
        const char* name;
        bool truncated;
        rlim_t limit;
    } const cases[] = {{"cut.tga", true, RLIM_INFINITY}, {"full.tga", false, 20000}};
    for (const Case& c : cases) {
        const std::string source = writeTga(c.name, 300, 200, c.truncated);
        ErrorCode result;
        char out[512];
        {
            kxtest::FileSizeLimit limit(c.limit);
            convertImageToTsImg(result, source.c_str(), nullptr, nullptr, out, sizeof out);
        }
        EXPECT_TRUE(result.isError()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(source + ".tsimg")) << c.name;
        EXPECT_EQ(countFilesWith(".part"), 0) << c.name;
        // The next load converts again: a cut image fails again, a disk with room succeeds.
        TsImgBmpBuffer buffer(nullptr, nullptr, false);
        EXPECT_EQ(buffer.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isError(), c.truncated)
            << c.name;
        EXPECT_EQ(buffer.valid(), !c.truncated) << c.name;
    }
}

// The tile table is bounded: a header asking for more tiles than a conversion takes fails
// the allocation, and pixels then go nowhere.
TEST(TsImgConversion, OversizedImageIsRefused) {
    TilesBuffer tiles(nullptr);
    tiles.setSize(200000, 200000);
    EXPECT_EQ(tiles.allocate(), 0);
    tiles.setPixel(5, 5, AColor{1, 1, 1, 1});
    EXPECT_EQ(tiles.droppedPixels(), 1);
    EXPECT_FALSE(tiles.complete());
    tiles.setSize(300, 200);
    EXPECT_EQ(tiles.allocate(), 1);
    EXPECT_EQ(tiles.tilesX(), 3);
    EXPECT_EQ(tiles.tilesY(), 2);
}

// ---- Loading

TEST(TsImgBitmap, LoadResults) {
    const std::vector<float> red = flat(4, 4, 1, 0, 0);
    struct Case {
        const char* name;
        std::string path;
        int32_t code;
        const char* warning;
        bool alpha;
    } const cases[] = {
        {"no resolution", writeTsimg("nores.tsimg", 4, 4, {126}, {bucket(126, 0, 0, 4, 4, red)}, false), 2,
         "Cannot read resolution", false},
        {"no colour", writeTsimg("nocolour.tsimg", 4, 4, {125}, {bucket(125, 0, 0, 4, 4, red)}), 3,
         "No color information", false},
        // The list names colour, but no tag holds any: the grid has no bucket size.
        {"no channel data", writeTsimg("nodata.tsimg", 4, 4, {126, 125}, {}), 3, "No color information",
         false},
        {"no alpha", writeTsimg("noalpha.tsimg", 4, 4, {126}, {bucket(126, 0, 0, 4, 4, red)}), 0,
         "No alpha information", false},
        // Without a list, the channel data tags tell.
        {"no list",
         writeTsimg("nolist.tsimg", 4, 4, {},
                    {bucket(126, 0, 0, 4, 4, red), bucket(125, 0, 0, 4, 4, flat(4, 4, 1, 1, 1))}),
         0, nullptr, true},
        // A huge size over a one-pixel tag would ask for a grid of 2^40 buckets.
        {"huge grid",
         writeTsimg(
             "huge.tsimg", 1 << 30, 1 << 30, {126, 125},
             {bucket(126, 0, 0, 1, 1, flat(1, 1, 1, 0, 0)), bucket(125, 0, 0, 1, 1, flat(1, 1, 1, 1, 1))}),
         3, "do not fit", false},
        {"not a tsimg", kxtest::Bytes().text("PMTS").zeros(40).write("bad.tsimg"), 2, "Cannot read file",
         false},
    };
    for (const Case& c : cases) {
        WarningLog log;
        TsImgBmpBuffer buffer(nullptr, nullptr, false);
        const ErrorCode result = buffer.loadFile(c.path.c_str(), nullptr, nullptr, &log, 0);
        EXPECT_EQ(result.getCode(), c.code) << c.name << ": " << result.toString().c_str();
        EXPECT_EQ(buffer.valid(), c.code == 0) << c.name;
        if (c.warning) {
            ASSERT_EQ(log.warnings.size(), 1u) << c.name;
            EXPECT_NE(log.warnings[0].find(c.warning), std::string::npos) << log.warnings[0];
            EXPECT_NE(log.warnings[0].find(c.path), std::string::npos) << log.warnings[0];
        } else {
            EXPECT_TRUE(log.warnings.empty()) << c.name;
        }
        if (c.code == 0) {
            EXPECT_EQ(buffer.hasAlpha(), c.alpha) << c.name;
            expectNear(buffer.readPixel(0, 2, 2, -1), 1, 0, 0, 1, c.name);
        } else {
            AColor out;
            const float uv[2] = {0.5f, 0.5f};
            EXPECT_EQ(buffer.sampleBaseLevel(out, uv, 0).a, -1e18f) << c.name;
        }
    }
    TsImgBmpBuffer missing(nullptr, nullptr, false);
    EXPECT_EQ(missing.loadFile(scratchPath("none.tsimg").c_str(), nullptr, nullptr, nullptr, 0).getCode(), 1);
}

// A converted file lists its channels in 262 and their long names in 281; both are read.
TEST(TsImgBitmap, BothChannelListsOfAConvertedFile) {
    char out[512];
    ErrorCode result;
    ASSERT_TRUE(
        convertImageToTsImg(result, writeTga("lists.tga", 8, 8).c_str(), nullptr, nullptr, out, sizeof out)
            .isOk());
    RIFile file;
    ASSERT_TRUE(file.Open(out, nullptr).isOk());
    ASSERT_TRUE(file.ReadInfoTags(nullptr).isOk());
    EXPECT_GE(file.findTag(kTagChannelList, 0), 0);
    EXPECT_GE(file.findTag(kTagLongChannelNames, 0), 0);
    (void)file.Close();
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(out, nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_TRUE(buffer.hasAlpha());
    expectPattern(buffer, 5, 6);
}

// Tags from the file are checked against the grid: misplaced, oversized, of another pixel
// type or unreadable, they answer zero pixels, never a read out of bounds.
TEST(TsImgBitmap, HostileTagsAreIgnored) {
    const std::vector<float> grey = flat(4, 4, 0.5f, 0.5f, 0.5f);
    const std::string path =
        writeTsimg("hostile.tsimg", 8, 8, {126},
                   {bucket(126, 0, 0, 4, 4, grey), bucket(126, 400000, 4, 4, 4, grey),  // outside the grid
                    bucket(126, -4, 0, 4, 4, grey),                                     // negative
                    bucket(126, 2, 4, 4, 4, grey),                 // off its bucket's corner
                    bucket(126, 4, 0, 8, 4, flat(8, 4, 1, 1, 1)),  // larger than a bucket
                    bucket(126, 4, 4, 4, 4, flat(4, 2, 1, 1, 1), 0, kTagChannel4Float),  // 16-byte pixels
                    bucket(126, 0, 4, 4, 4, {1.0f, 2.0f})});                             // payload cut short
    ZelkResidencyManager resources;
    TsImgBmpBuffer buffer(&resources, nullptr, true);
    ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_EQ(buffer.ignoredTags(), 5);
    expectNear(buffer.readPixel(0, 1, 1, -1), 0.5f, 0.5f, 0.5f, 1, "the good bucket");
    expectNear(buffer.readPixel(0, 5, 1, -1), 0, 0, 0, 1, "no tag");
    expectNear(buffer.readPixel(0, 6, 6, -1), 0, 0, 0, 1, "wrong pixel type");
    expectNear(buffer.readPixel(0, 1, 5, -1), 0, 0, 0, 1, "unreadable");
    EXPECT_EQ(resources.resourceCount(), 2);
    // Level 0 has a hole: no pyramid of missing pixels goes into the file.
    const int64_t before = fileSize(path);
    buffer.initMipLevels(1);
    EXPECT_EQ(buffer.pyramidError().getCode(), 3);
    EXPECT_FALSE(buffer.levelsReady());
    EXPECT_EQ(fileSize(path), before);
}

// A tag smaller than its bucket covers only its own pixels.
TEST(TsImgBitmap, SmallTagInsideItsBucket) {
    const std::string path = writeTsimg("small.tsimg", 8, 8, {126},
                                        {bucket(126, 0, 0, 4, 4, flat(4, 4, 1, 1, 1)),
                                         bucket(126, 4, 0, 2, 2, flat(2, 2, 0.25f, 0.25f, 0.25f))});
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    expectNear(buffer.readPixel(0, 5, 1, -1), 0.25f, 0.25f, 0.25f, 1, "inside the tag");
    expectNear(buffer.readPixel(0, 7, 3, -1), 0, 0, 0, 1, "past the tag");
}

// A compressed payload that does not inflate loads as zero pixels.
TEST(TsImgBitmap, BrokenCompressedPayloadReadsZero) {
    const std::string path = scratchPath("zip.tsimg");
    {
        RIFile file;
        ASSERT_TRUE(file.Create(path.c_str(), nullptr).isOk());
        ASSERT_TRUE(file.WriteHeader(32).isOk());  // compressed channel data
        ASSERT_TRUE(file.WTResolution(4, 4, 1.0f).isOk());
        const uint8_t junk[20] = {0x78, 0x9c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        ASSERT_TRUE(file.WriteTagHeader(kTagChannel3Float, sizeof junk, 126, 0, 0, 4, 4).isOk());
        ASSERT_TRUE(file.stream()->WriteBuffer(junk, sizeof junk).isOk());
        ASSERT_TRUE(file.Close().isOk());
    }
    ZelkResidencyManager resources;
    TsImgBmpBuffer buffer(&resources, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    expectNear(buffer.readPixel(0, 3, 3, -1), 0, 0, 0, 1, "broken payload");
}

TEST(TsImgBitmap, FreeLevelsEndsLookups) {
    const std::string path =
        writeTsimg("free.tsimg", 4, 4, {126}, {bucket(126, 0, 0, 4, 4, flat(4, 4, 1, 1, 1))});
    ZelkResidencyManager resources;
    TsImgBmpBuffer buffer(&resources, nullptr, true);
    ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    buffer.initMipLevels(1);
    EXPECT_TRUE(buffer.levelsReady());
    buffer.freeLevels();
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(resources.resourceCount(), 0);
    AColor out;
    const float uv[2] = {0.5f, 0.5f}, size[2] = {0.5f, 0.5f};
    EXPECT_EQ(buffer.getNearestColor(out, uv, 0).a, -1e18f);
    EXPECT_EQ(buffer.sampleBaseLevel(out, uv, 0).a, -1e18f);
    EXPECT_EQ(buffer.getTrilinearColor(out, uv, size, 0).a, -1e18f);
}

// ---- Look-ups

// A 4 x 2 image whose pixel (x, y) is (x, y, 0) with alpha x / 4.
std::string lookupFile() {
    std::vector<float> colour, alpha;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            colour.insert(colour.end(), {float(x), float(y), 0.0f});
            alpha.insert(alpha.end(), {x / 4.0f, x / 4.0f, x / 4.0f});
        }
    return writeTsimg("lookup.tsimg", 4, 2, {126, 125},
                      {bucket(126, 0, 0, 4, 2, colour), bucket(125, 0, 0, 4, 2, alpha)});
}

TEST(TsImgBitmap, NearestLookups) {
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(lookupFile().c_str(), nullptr, nullptr, nullptr, 0).isOk());
    struct Case {
        float u, v;
        int32_t wrap;
        float r, g, a;
    } const cases[] = {
        {1.0f, 0.9f, 0, 3, 0, 0.75f},   // u = 1 is the last column
        {-0.1f, 0.9f, 0, 0, 0, 0},      // floor -1 is column 0
        {-0.5f, 0.9f, 0, 0, 0, 0},      // outside: the zero colour
        {-0.1f, 0.9f, 1, 0, 0, 0},      // wrapping: floor -1 is still column 0
        {-0.25f, 0.9f, 1, 0, 0, 0},     // floor -1 exactly: column 0, not the last one
        {-0.26f, 0.9f, 1, 2, 0, 0.5f},  // floor -2 wraps to column 2
        {-0.3f, 0.9f, 1, 2, 0, 0.5f},   // floor -2 wraps to column 2
        {0.6f, 0.2f, 0, 2, 1, 0.5f},    // v runs bottom to top
    };
    for (const Case& c : cases) {
        AColor out;
        const float uv[2] = {c.u, c.v};
        buffer.getNearestColor(out, uv, c.wrap);
        const std::string what = std::to_string(c.u) + " wrap " + std::to_string(c.wrap);
        EXPECT_NEAR(out.r, c.r, 1e-6f) << what;
        EXPECT_NEAR(out.g, c.g, 1e-6f) << what;
        EXPECT_NEAR(out.a, c.a, 1e-6f) << what;
    }
}

TEST(TsImgBitmap, BilinearLookups) {
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(lookupFile().c_str(), nullptr, nullptr, nullptr, 0).isOk());
    AColor a, b;
    // Wrapping: u = -0.25 and u = 0.75 are one point.
    const float left[2] = {-0.25f, 0.5f}, right[2] = {0.75f, 0.5f};
    buffer.sampleBaseLevel(a, left, 1);
    buffer.sampleBaseLevel(b, right, 1);
    expectNear(a, b.r, b.g, b.b, b.a, "wrapped");
    EXPECT_NEAR(b.r, 2.5f, 1e-5f);
    // Between pixel centres.
    const float mid[2] = {0.375f, 0.5f};
    buffer.sampleBaseLevel(a, mid, 0);
    EXPECT_NEAR(a.r, 1.0f, 1e-5f);
    EXPECT_NEAR(a.g, 0.5f, 1e-5f);
    // Within half a pixel of the first centre the result extrapolates along the first two columns.
    const float edge[2] = {0.05f, 0.75f};
    buffer.sampleBaseLevel(a, edge, 0);
    EXPECT_NEAR(a.r, 0.05f * 4 - 0.5f, 1e-5f);
    // Outside without wrapping.
    const float far[2] = {-0.5f, 0.5f};
    buffer.sampleBaseLevel(a, far, 0);
    expectNear(a, 0, 0, 0, 0, "outside");
}

// ---- The pyramid

TEST(TsImgBitmap, LevelCounts) {
    struct Case {
        int32_t w, h, levels;
    } const cases[] = {{1000, 600, 11}, {1, 40, 2}, {40, 1, 2}, {5, 3, 3}};
    for (const Case& c : cases) {
        const std::string path =
            writeTsimg("levels" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tsimg", c.w, c.h, {126},
                       {bucket(126, 0, 0, c.w, c.h, flat(c.w, c.h, 1, 1, 1))});
        TsImgBmpBuffer buffer(nullptr, nullptr, false);
        ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        buffer.initMipLevels(1);
        EXPECT_EQ(buffer.numLevels(), c.levels) << c.w << "x" << c.h;
        EXPECT_FALSE(buffer.levelsReady());
    }
}

// Odd sizes: the last column of a level is the mean of the previous level's last column and
// its column 0. The levels go into the file and the next load finds them.
TEST(TsImgBitmap, PyramidIsStoredAndFoundAgain) {
    std::vector<float> colour;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) colour.insert(colour.end(), {float(x), float(y), 1.0f});
    const std::string path =
        writeTsimg("odd.tsimg", 5, 3, {126}, {bucket(126, 0, 0, 2, 2, {}), bucket(126, 0, 0, 5, 3, colour)});
    ZelkResidencyManager resources;
    {
        TsImgBmpBuffer buffer(&resources, nullptr, true);
        ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    }
    // Rebuild the file with 2 x 2 buckets so that the pyramid spans several of them.
    std::vector<TagSpec> tags;
    for (int by = 0; by < 3; by += 2)
        for (int bx = 0; bx < 5; bx += 2) {
            const int w = std::min(2, 5 - bx), h = std::min(2, 3 - by);
            std::vector<float> px;
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x) px.insert(px.end(), {float(x), float(y), 1.0f});
            tags.push_back(bucket(126, bx, by, w, h, px));
        }
    const std::string tiled = writeTsimg("oddtiles.tsimg", 5, 3, {126}, tags);
    const int64_t before = fileSize(tiled);
    {
        TsImgBmpBuffer buffer(&resources, nullptr, true);
        ASSERT_TRUE(buffer.loadFile(tiled.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        buffer.initMipLevels(1);
        ASSERT_TRUE(buffer.pyramidError().isOk()) << buffer.pyramidError().toString().c_str();
        EXPECT_TRUE(buffer.levelsReady());
        ASSERT_EQ(buffer.numLevels(), 3);
        EXPECT_EQ(buffer.levelWidth(1), 3);
        EXPECT_EQ(buffer.levelHeight(1), 2);
        // Level 1 (2x, 2y) ... : column 2 mixes columns 4 and 0, row 1 rows 2 and 0.
        expectNear(buffer.readPixel(1, 0, 0, -1), 0.5f, 0.5f, 1, 1, "(0, 0)");
        expectNear(buffer.readPixel(1, 2, 0, -1), 2.0f, 0.5f, 1, 1, "last column");
        expectNear(buffer.readPixel(1, 0, 1, -1), 0.5f, 1.0f, 1, 1, "last row");
        // Level 2 is 2 x 1 from level 1.
        expectNear(buffer.readPixel(2, 1, 0, -1), 1.25f, 0.75f, 1, 1, "level 2");
        // A footprint below one pixel is level 0.
        AColor area, base;
        const float uv[2] = {0.5f, 0.5f}, tiny[2] = {0.01f, 0.01f};
        buffer.getTrilinearColor(area, uv, tiny, 0);
        buffer.sampleBaseLevel(base, uv, 0);
        expectNear(area, base.r, base.g, base.b, base.a, "tiny footprint");
    }
    const int64_t grown = fileSize(tiled);
    EXPECT_GT(grown, before);
    EXPECT_EQ(countFilesWith(".part"), 0);
    // The next load registers the stored levels and writes nothing.
    TsImgBmpBuffer again(&resources, nullptr, true);
    ASSERT_TRUE(again.loadFile(tiled.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    again.initMipLevels(1);
    EXPECT_TRUE(again.levelsReady());
    EXPECT_EQ(fileSize(tiled), grown);
    expectNear(again.readPixel(1, 2, 0, -1), 2.0f, 0.5f, 1, 1, "stored last column");
}

// Converted files are compressed: the pyramid tiles are too, and read back.
TEST(TsImgBitmap, PyramidOfAConvertedImageWithAlpha) {
    const std::string source = writeTga("pyramid.tga", 300, 200);
    ZelkResidencyManager resources;
    AColor first;
    {
        TsImgBmpBuffer buffer(&resources, nullptr, true);
        ASSERT_TRUE(buffer.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        buffer.initMipLevels(1);
        ASSERT_TRUE(buffer.levelsReady());
        EXPECT_EQ(buffer.numLevels(), 9);
        // Level 1 pixel (10, 20) is the mean of four level-0 pixels.
        float r = 0, a = 0;
        for (auto [x, y] : std::vector<std::pair<int, int>>{{20, 40}, {20, 41}, {21, 41}, {21, 40}}) {
            r += patternR(x, y) / 255.0f * 0.25f;
            a += patternA(x, y) / 255.0f * 0.25f;
        }
        first = buffer.readPixel(1, 10, 20, -1);
        EXPECT_NEAR(first.r, r, 1e-5f);
        EXPECT_NEAR(first.a, a, 1e-5f);
    }
    TsImgBmpBuffer again(&resources, nullptr, true);
    ASSERT_TRUE(again.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    again.initMipLevels(1);
    EXPECT_TRUE(again.levelsReady());
    const AColor stored = again.readPixel(1, 10, 20, -1);
    expectNear(stored, first.r, first.g, first.b, first.a, "stored level 1");
}

// Linux takes paths of 4,095 bytes: a picture deep in a project's folders is read and its
// companion and levels are written beside it, not at a shorter name elsewhere.
TEST(TsImgBitmap, APathLongerThanAFewHundredBytes) {
    const std::string base = kxtest::emptyScratchFolder("deep");
    std::string folder = base;
    for (char c : std::string("abc")) folder += "/" + std::string(250, c);
    std::filesystem::create_directories(folder);
    ASSERT_GT(folder.size(), 760u);
    const std::string image = folder + "/image.tga";
    kxtest::writeBytes(image, kxtest::readBytes(writeTga("deep.tga", 300, 200)));
    ZelkResidencyManager resources;
    const int64_t converted = [&] {
        TsImgBmpBuffer buffer(&resources, nullptr, true);
        EXPECT_TRUE(buffer.loadFile(image.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        EXPECT_EQ(std::string(buffer.path()), image + ".tsimg");
        expectPattern(buffer, 299, 199);
        const int64_t size = fileSize(image + ".tsimg");
        buffer.initMipLevels(1);
        EXPECT_TRUE(buffer.levelsReady());
        EXPECT_TRUE(buffer.pyramidError().isOk()) << buffer.pyramidError().toString().c_str();
        return size;
    }();
    // The companion, then the levels, went into it; nothing else was written anywhere.
    EXPECT_GT(fileSize(image + ".tsimg"), converted);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{image, image + ".tsimg"}));
    // A tsimg file of that depth opened as it is.
    TsImgBmpBuffer again(&resources, nullptr, true);
    ASSERT_TRUE(again.loadFile((image + ".tsimg").c_str(), nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_EQ(std::string(again.path()), image + ".tsimg");
    expectPattern(again, 17, 5);
}

// A warning about a picture deep in a project's folders names its whole path and keeps the
// words after it.
TEST(TsImgBitmap, AWarningKeepsADeepPathWhole) {
    const std::string base = kxtest::emptyScratchFolder("deepwarn");
    std::string folder = base;
    for (char c : std::string("abcde")) folder += "/" + std::string(250, c);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/nores.tsimg";
    ASSERT_GT(path.size(), 1100u);
    const std::vector<float> red = flat(4, 4, 1, 0, 0);
    kxtest::writeBytes(path, kxtest::readBytes(writeTsimg("deepnores.tsimg", 4, 4, {126},
                                                          {bucket(126, 0, 0, 4, 4, red)}, false)));
    WarningLog log;
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    EXPECT_EQ(buffer.loadFile(path.c_str(), nullptr, nullptr, &log, 0).getCode(), 2);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "[TsImgBmpBuffer::load] Cannot read resolution from file \"" + path + "\"");
}

TEST(TsImgBitmap, WithoutLevelBuildingAreaIsBilinear) {
    const std::string path = lookupFile();
    const int64_t before = fileSize(path);
    TsImgBmpBuffer buffer(nullptr, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    buffer.initMipLevels(1);
    EXPECT_FALSE(buffer.levelsReady());
    EXPECT_EQ(fileSize(path), before);
    AColor area, base;
    const float uv[2] = {0.3f, 0.6f}, size[2] = {0.5f, 0.5f};
    buffer.getTrilinearColor(area, uv, size, 0);
    buffer.sampleBaseLevel(base, uv, 0);
    expectNear(area, base.r, base.g, base.b, base.a, "bilinear");
}

// The pyramid cannot be stored (the disk is full): the user's file stays byte for byte as
// it was, the failure is reported, and the buffer keeps serving level 0.
TEST(TsImgBitmap, FailedPyramidLeavesTheFileAlone) {
    const std::string source = writeTga("keep.tga", 300, 200);
    char out[512];
    ErrorCode result;
    ASSERT_TRUE(convertImageToTsImg(result, source.c_str(), nullptr, nullptr, out, sizeof out).isOk());
    const std::vector<uint8_t> before = kxtest::readBytes(out);
    WarningLog log;
    ZelkResidencyManager resources;
    TsImgBmpBuffer buffer(&resources, nullptr, true);
    ASSERT_TRUE(buffer.loadFile(out, nullptr, nullptr, &log, 0).isOk());
    {
        kxtest::FileSizeLimit limit(before.size() + 100);
        buffer.initMipLevels(1);
    }
    EXPECT_TRUE(buffer.pyramidError().isError());
    EXPECT_FALSE(buffer.levelsReady());
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("mip levels"), std::string::npos) << log.warnings[0];
    EXPECT_EQ(kxtest::readBytes(out), before);
    EXPECT_EQ(countFilesWith(".part"), 0);
    EXPECT_TRUE(buffer.valid());
    expectPattern(buffer, 150, 100);
    AColor area;
    const float uv[2] = {0.5f, 0.5f}, size[2] = {0.2f, 0.2f};
    EXPECT_GE(buffer.getTrilinearColor(area, uv, size, 0).a, 0.0f);
}

// Render threads read at once; each bucket loads once and every pixel reads right.
TEST(TsImgBitmap, ConcurrentLookups) {
    const std::string source = writeTga("threads.tga", 300, 200);
    ZelkResidencyManager resources;
    TsImgBmpBuffer buffer(&resources, nullptr, false);
    ASSERT_TRUE(buffer.loadFile(source.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int y = t; y < 200; y += 3)
                for (int x = 0; x < 300; ++x) {
                    const AColor c = buffer.readPixel(0, x, y, -1);
                    if (std::fabs(c.r - patternR(x, y) / 255.0f) > 1e-6f ||
                        std::fabs(c.a - patternA(x, y) / 255.0f) > 1e-6f)
                        ++wrong[size_t(t)];
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(resources.loadCount(), 12);  // 6 colour and 6 alpha buckets, once each
}

// ---- Through the bitmap manager

TEST(TsImgBitmap, BitmapManagerKind3) {
    const std::string source = writeTga("managed.tga", 64, 48);
    std::unique_ptr<DefaultBmpManager> manager(newDefaultBmpManager(nullptr, 0, nullptr));
    BitmapRequest request;
    request.fileName = source.c_str();
    request.bufferKind = 3;
    ZelkResidencyManager resources;
    setTsImgBufferMaker(nullptr);
    {
        BmpHandle* handle = manager->getBitmapHandle(&request);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(manager->loadBitmap(handle, &resources, nullptr, nullptr, nullptr).getCode(), 5);
        manager->releaseBitmapHandle(handle);
    }
    registerTsImgBitmaps();
    BmpHandle* handle = manager->getBitmapHandle(&request);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(manager->loadBitmap(handle, &resources, nullptr, nullptr, nullptr).isOk());
    BmpFloatBuf* buffer = manager->getBuffer(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->isTiled());
    EXPECT_EQ(buffer->getWidth(), 64);
    auto* tsimg = dynamic_cast<TsImgBmpBuffer*>(buffer);
    ASSERT_NE(tsimg, nullptr);
    // The manager asks for the pyramid with every kind above 0.
    EXPECT_TRUE(tsimg->levelsReady());
    AColor c;
    const float uv[2] = {(10 + 0.5f) / 64.0f, 1.0f - (20 + 0.5f) / 48.0f};
    buffer->getNearestColor(c, uv, 0);
    expectNear(c, patternR(10, 20) / 255.0f, patternG(10, 20) / 255.0f, patternB(10, 20) / 255.0f,
               patternA(10, 20) / 255.0f, "through the manager");
    manager->releaseBitmapHandle(handle);
}

}  // namespace
