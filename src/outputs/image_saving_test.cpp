#include "src/outputs/image_saving.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/os/replacement_file.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/log/log_capture_test.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/ri_file.h"
#include "src/gpu/async_task_manager.h"
#include "src/outputs/image_tool_test.h"
#include "src/outputs/raw_output_elements.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

// Collects the error lines logged while it lives.
class ErrorLog : public kestrix::testing::LogCapture {
public:
    ErrorLog() : LogCapture(kestrix::kLogError) {}
};

// The core as saving sees it: a small picture and its render elements.
class FakeCore : public ImageSaveSource {
public:
    int32_t outputWidth() override { return width; }
    int32_t outputHeight() override { return height; }
    int32_t renderWidth() override { return width; }
    int32_t renderHeight() override { return height; }
    bool grabFrame(uint32_t* pixels, bool keepAlpha) override {
        ++grabs;
        if (failGrab) return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = pixel(x, y, keepAlpha);
                pixels[y * width + x] =
                    uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }
        return true;
    }
    bool saveRawOutputElements(RawOutputChannels& out, bool alpha, bool eightBit) override {
        ++collections;
        askedAlpha = alpha;
        askedEightBit = eightBit;
        if (failRaw) return false;
        auto source = std::make_unique<kxtest::FakePixelSource>(width, height);
        source->addChannel("", 1000, [](int32_t x, int32_t y) {
            return TsUtils::AColor{0.25f * float(x), 0.5f * float(y), 1.0f, 1.0f};
        });
        if (elements)
            source->addChannel("Z", 1002, [](int32_t x, int32_t) {
                return TsUtils::AColor{float(x) / 4.0f, 0, 0, 1};
            });
        out.bytesPerPixel = 8 + 2;
        out.describe = [this](TsUtils::RawImageSettingsInterface& raw) {
            ++describes;
            describedBits = raw.getBitsPerChannel();
        };
        out.pixels = std::move(source);
        return true;
    }
    // The picture's bytes R, G, B, A.
    const uint8_t* pixel(int32_t x, int32_t y, bool keepAlpha) {
        static uint8_t p[4];
        p[0] = uint8_t(flat ? 60 : 60 * x);
        p[1] = uint8_t(flat ? 100 : 100 * y);
        p[2] = 200;
        p[3] = keepAlpha ? 128 : 255;
        return p;
    }

    int32_t width = 4, height = 3;
    bool failGrab = false, failRaw = false, flat = false;
    bool elements = true;  // a Z element beside the colour
    bool askedAlpha = false, askedEightBit = false;
    int grabs = 0, collections = 0, describes = 0;
    int32_t describedBits = 0;
};

// The core's channels in the render output's own region data, as the real core fills it:
// colour, alpha when asked, Z and normals, each pixel component a value of its own.
class RegionCore : public FakeCore {
public:
    bool saveRawOutputElements(RawOutputChannels& out, bool alpha, bool) override {
        ++collections;
        auto data = std::make_unique<OutputRegionData>();
        struct Spec {
            int32_t type, alias;
            const char* name;
            int32_t flags;
        };
        std::vector<Spec> specs = {{kChannelColor4, kAliasColor, "", 0}};
        if (alpha) specs.push_back({kChannelFloat1, kAliasAlpha, "Alpha", 0});
        specs.push_back({kChannelFloat1, 1002, "Z", 0});
        specs.push_back({kChannelVector3, 1003, "Bumped Normals", 64});
        data->setRegion(width, height, int32_t(specs.size()));
        for (size_t i = 0; i < specs.size(); ++i) {
            const Spec& c = specs[i];
            data->setChannel(int32_t(i), c.type, c.alias, c.name, c.flags);
            data->allocateChannel(int32_t(i));
            std::vector<float>& pixels = data->channel(int32_t(i))->pixels;
            for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = float(k % 17) / 16.0f + float(i);
        }
        out.bytesPerPixel = data->bytesPerPixel();
        out.pixels = std::move(data);
        return true;
    }
};

// The file read back: every channel's name, type, alias, flags and its floats.
void expectTsimgOf(const std::string& path, RegionCore& core, bool alpha) {
    TsUtils::RIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr).isOk()) << path;
    kxtest::RecordingCallback got;
    const TsUtils::ErrorCode parsed = file.ParseFile(&got);
    (void)file.Close();
    ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
    RawOutputChannels expected;
    ASSERT_TRUE(core.saveRawOutputElements(expected, alpha, true));
    auto& data = static_cast<OutputRegionData&>(*expected.pixels);
    EXPECT_EQ(got.width, data.width());
    EXPECT_EQ(got.height, data.height());
    ASSERT_EQ(got.channelCount, data.channelCount()) << path;
    for (int32_t i = 0; i < data.channelCount(); ++i) {
        const OutputRegionData::Channel& c = *data.channel(i);
        EXPECT_EQ(got.names[size_t(i)], c.name) << path;
        EXPECT_EQ(got.types[size_t(i)], c.type) << c.name;
        EXPECT_EQ(got.aliases[size_t(i)], c.alias) << c.name;
        EXPECT_EQ(got.flags[size_t(i)], c.flags | 0x4000) << c.name;
        std::vector<uint8_t> bytes(c.pixels.size() * 4);
        std::memcpy(bytes.data(), c.pixels.data(), bytes.size());
        EXPECT_EQ(got.image(i, int32_t(4 * regionChannelComponents(c.type))), bytes) << c.name;
    }
}

class ImageSaving : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kxos::freshScratchFolder(
            "image_saving_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        pendingImageBytes() = 0;
    }
    void TearDown() override {
        fs::remove_all(dir);
        pendingImageBytes() = 0;
    }
    std::string at(const char* name) const { return (dir / name).string(); }
    static std::vector<uint8_t> head(const std::string& path, size_t n) {
        std::vector<uint8_t> bytes = kxtest::readBytes(path);
        if (bytes.size() > n) bytes.resize(n);
        return bytes;
    }
    std::vector<std::string> files() const {
        const std::set<std::string> names = kxos::folderEntries(dir.string());
        return {names.begin(), names.end()};
    }

    fs::path dir;
    FakeCore core;
};

const std::vector<uint8_t> kPngMagic = {0x89, 'P', 'N', 'G'};
const std::vector<uint8_t> kJpegMagic = {0xFF, 0xD8, 0xFF};

TEST(ImageSaveDecisions, RouteByExtension) {
    struct Case {
        const char* path;
        bool multiChannel;
        ImageSaveRoute route;
    };
    const Case cases[] = {
        {"shot.JPEG", false, ImageSaveRoute::kJPEG},
        {"shot.jpg", false, ImageSaveRoute::kJPEG},
        {"shot.Jpg", false, ImageSaveRoute::kJPEG},
        {"shot.Exr", false, ImageSaveRoute::kChannels},
        {"shot.exr", true, ImageSaveRoute::kChannels},
        {"shot.tga", false, ImageSaveRoute::kChannels},
        {"shot.png", false, ImageSaveRoute::kPNG},
        {"shot", false, ImageSaveRoute::kUnsupported},
        {"shot.png", true, ImageSaveRoute::kChannels},
        {"shot.jpeg.tif", false, ImageSaveRoute::kChannels},
        {"shot.TIFF", false, ImageSaveRoute::kChannels},
        {"shot.hdr", false, ImageSaveRoute::kChannels},
        {"shot.xyz", false, ImageSaveRoute::kUnsupported},
        {"shot.gif", true, ImageSaveRoute::kUnsupported},
        {"shot.avi", false, ImageSaveRoute::kUnsupported},
        {"shot.TSIMG", false, ImageSaveRoute::kChannels},
        {"shot.tsimg", true, ImageSaveRoute::kChannels},
        {"shot.png.", false, ImageSaveRoute::kUnsupported},
        {"", false, ImageSaveRoute::kNone},
        {nullptr, true, ImageSaveRoute::kNone},
    };
    for (const Case& c : cases) {
        ImageSaveOptions o;
        o.multiChannel = c.multiChannel;
        EXPECT_EQ(chooseImageSaveRoute(c.path, o), c.route)
            << (c.path ? c.path : "null") << " " << c.multiChannel;
    }
}

TEST(ImageSaveDecisions, WriterFlags) {
    struct Case {
        const char* extension;
        bool multiChannel;
        int32_t frame;
        int32_t flags;
    };
    const Case cases[] = {
        {"exr", false, -1, 256}, {"EXR", false, -1, 256}, {"exr", true, -1, 1},  {"png", true, -1, 1},
        {"png", true, 5, 5},     {"exr", false, 0, 260},  {"png", false, -1, 0}, {"", false, -7, 0},
    };
    for (const Case& c : cases) {
        ImageSaveOptions o;
        o.multiChannel = c.multiChannel;
        o.frame = c.frame;
        EXPECT_EQ(imageWriterFlags(c.extension, o), c.flags)
            << c.extension << " " << c.multiChannel << " " << c.frame;
    }
}

TEST(ImageSaveDecisions, DoubledDotNames) {
    struct Case {
        const char* path;
        const char* extension;
        const char* doubled;
    };
    const Case cases[] = {
        {"name.png", "png", "name..png"},
        {"/d/x.exr", "exr", "/d/x..exr"},
        {"a.png", "png", "a..png"},
        {".png", "png", ""},
        {"png", "png", ""},
        {"name.", "", "name.."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(doubleDotFileName(c.path, c.extension).c_str(), c.doubled) << c.path;
    EXPECT_TRUE(doubleDotFileName(nullptr, "png").empty());
}

TEST(ImageSaveDecisions, PictureDescription) {
    const TsUtils::IMGINFO info = imageFileInfo(640, 480);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.bytesPerPixel, 4);
    EXPECT_EQ(info.reserved, 0);  // R, G, B, A
    EXPECT_EQ(
        info.dataX | info.dataY | info.dataWidth | info.dataHeight | info.displayWidth | info.sampleFormat,
        0);
}

TEST_F(ImageSaving, PngPicturesReadBackExactly) {
    for (const bool keepAlpha : {false, true}) {
        SCOPED_TRACE(keepAlpha);
        const std::string path = at(keepAlpha ? "alpha.png" : "opaque.png");
        ImageSaveOptions o;
        o.keepAlpha = keepAlpha;
        ASSERT_TRUE(saveImage(core, path.c_str(), o));
        kxtest::PeerImage image;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, image, &log)) << log;
        ASSERT_EQ(image.width, 4);
        ASSERT_EQ(image.height, 3);
        ASSERT_EQ(image.channels, 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = core.pixel(x, y, keepAlpha);
                for (int c = 0; c < 4; ++c) EXPECT_EQ(image.at(x, y, c), p[c]) << x << "," << y << " " << c;
            }
    }
}

// Each name gets the format of its extension, as the peer reads it; names of other formats
// are refused and nothing is written.
TEST_F(ImageSaving, EveryFormatNameGetsItsFormat) {
    struct Case {
        const char* name;
        const char* format;  // OpenImageIO's name of it
        bool channels;       // through the writer's channel route
    };
    const Case cases[] = {
        {"a.png", "png", false},      {"a.jpg", "jpeg", false},   {"a.JPEG", "jpeg", false},
        {"a.tga", "targa", true},     {"a.bmp", "bmp", true},     {"a.tif", "tiff", true},
        {"a.TIFF", "tiff", true},     {"a.hdr", "hdr", true},     {"a.sgi", "sgi", true},
        {"a.pic", "softimage", true}, {"a.exr", "openexr", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        core.collections = 0;
        ASSERT_TRUE(saveImage(core, at(c.name).c_str(), {})) << c.name;
        // The channel route writes each render element beside the colour image.
        std::vector<std::string> written = {c.name};
        if (c.channels)
            written.insert(written.begin(), fs::path(c.name).replace_extension("").string() + ".Z" +
                                                fs::path(c.name).extension().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(files(), written) << c.name;
        EXPECT_EQ(core.collections, c.channels ? 1 : 0) << c.name;
        std::string info;
        ASSERT_EQ(kxtest::runCommand("oiiotool --info -v " + kxtest::quote(at(c.name)), &info), 0) << info;
        EXPECT_TRUE(std::regex_search(
            info, std::regex(std::string(R"(:\s+4 x\s+3, \d channel, \w+ )") + c.format + "\n")))
            << c.name << "\n"
            << info;
    }
    ErrorLog errors;
    for (const char* name : {"a.xyz", "a", "a.gif", "a.avi", "a.mp4"}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        EXPECT_FALSE(saveImage(core, at(name).c_str(), {})) << name;
        EXPECT_TRUE(files().empty()) << name;
        EXPECT_EQ(errors.count("Failed to write file " + at(name) +
                               ": no image format has this extension (supported: png, jpg, jpeg, exr, tif, "
                               "tiff, bmp, tga, hdr, pic, sgi, tsimg)"),
                  1)
            << name;
    }
    EXPECT_EQ(core.grabs, 3);
}

// Every format replaces a file as the picture formats do: a symbolic link to an image has that
// image replaced and stays a link, and a private image stays private.
TEST_F(ImageSaving, EveryFormatReplacesALinkedOrPrivateFileInPlace) {
    for (const char* extension : {"png", "jpg", "tif", "bmp", "tga", "hdr", "sgi", "pic"}) {
        fs::remove_all(dir);
        fs::create_directories(dir / "real");
        const std::string name = std::string("shot.") + extension;
        const fs::path real = dir / "real" / name, link = dir / name;
        std::ofstream(real) << "old";
        fs::create_symlink(fs::path("real") / name, link);
        ASSERT_TRUE(saveImage(core, link.c_str(), {})) << name;
        EXPECT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_NE(testing::runTool("iinfo '" + real.string() + "'").find(" 4 x    3,"), std::string::npos)
            << name;

        const fs::path secret = dir / (std::string("secret.") + extension);
        std::ofstream(secret) << "old";
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(saveImage(core, secret.c_str(), {})) << name;
        EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
        EXPECT_NE(testing::runTool("iinfo '" + secret.string() + "'").find(" 4 x    3,"), std::string::npos)
            << name;
    }
}

// A name at its folder's length limit is written in every format, though the writer's
// doubled-dot name for the colour image would be a byte too long: that image goes under a short
// name beside it, and its move into place replaces a linked or private image as with any name.
TEST_F(ImageSaving, EveryFormatWritesANameAtTheFoldersLengthLimit) {
    core.elements = false;
    for (const char* extension : {"tif", "bmp", "tga", "hdr", "sgi", "pic", "exr", "png", "jpg"}) {
        fs::remove_all(dir);
        fs::create_directories(dir / "real");
        const std::string name = std::string(254 - std::strlen(extension), 'n') + "." + extension;
        ASSERT_EQ(name.size(), 255u);
        const fs::path path = dir / name, real = dir / "real" / name;
        const auto written = [&](const fs::path& file) {
            return testing::runTool("iinfo '" + file.string() + "'").find(" 4 x    3,") != std::string::npos;
        };
        ASSERT_TRUE(saveImage(core, path.c_str(), {})) << extension;
        EXPECT_TRUE(written(path)) << extension;

        fs::remove(path);
        std::ofstream(real) << "old";
        fs::create_symlink(fs::path("real") / name, path);
        ASSERT_TRUE(saveImage(core, path.c_str(), {})) << extension;
        EXPECT_TRUE(fs::is_symlink(path)) << extension;
        EXPECT_TRUE(written(real)) << extension;

        fs::remove(path);
        std::ofstream(path) << "old";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(saveImage(core, path.c_str(), {})) << extension;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << extension;
        EXPECT_TRUE(written(path)) << extension;
        // Nothing is left beside the image.
        EXPECT_EQ(files(), (std::vector<std::string>{name, "real"})) << extension;
    }
}

// A tsimg name: one file of every channel at the path, read back whole by the render output's
// reader; nothing beside it, with the multi-file switch or without.
TEST_F(ImageSaving, ATsimgNameGetsOneFileOfAllChannels) {
    RegionCore channels;
    for (const bool multi : {false, true}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ImageSaveOptions o;
        o.multiChannel = multi;
        ASSERT_TRUE(saveImage(channels, at("all.tsimg").c_str(), o)) << multi;
        EXPECT_EQ(files(), std::vector<std::string>{"all.tsimg"}) << multi;
        expectTsimgOf(at("all.tsimg"), channels, multi);
    }
    // With a frame number the writer puts it into the name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ImageSaveOptions framed;
    framed.multiChannel = 1;
    framed.frame = 7;
    ASSERT_TRUE(saveImage(channels, at("seq.tsimg").c_str(), framed));
    EXPECT_EQ(files(), std::vector<std::string>{"seq.0007.tsimg"});
    expectTsimgOf(at("seq.0007.tsimg"), channels, true);
    // A source that describes its own channels keeps doing so.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(saveImage(core, at("own.tsimg").c_str(), {}));
    EXPECT_EQ(core.describes, 1);
    EXPECT_EQ(core.describedBits, 8);
    EXPECT_EQ(files(), std::vector<std::string>{"own.tsimg"});
}

TEST_F(ImageSaving, AJpegNameGetsJpegData) {
    core.flat = true;
    ASSERT_TRUE(saveImage(core, at("shot.JPEG").c_str(), {}));
    EXPECT_EQ(head(at("shot.JPEG"), 3), kJpegMagic);
    fs::copy_file(at("shot.JPEG"), at("copy.jpg"));
    kxtest::PeerImage image;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(at("copy.jpg"), image, &log)) << log;
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 3);
    ASSERT_EQ(image.channels, 3);
    // Quality 99 keeps a flat picture within a few levels.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.at(x, y, c), core.pixel(x, y, false)[c], 3.0);
    EXPECT_EQ(core.collections, 0);
}

TEST_F(ImageSaving, JpegQualityIs99) {
    // The quantisation tables of quality 99 are all ones and twos.
    core.width = 16;
    core.height = 16;
    ASSERT_TRUE(saveImage(core, at("q.jpg").c_str(), {}));
    const std::vector<uint8_t> bytes = kxtest::readBytes(at("q.jpg"));
    int tables = 0;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xDB) continue;
        const size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        size_t p = i + 4;
        while (p < i + 2 + length) {
            ASSERT_EQ(bytes[p] >> 4, 0) << "8-bit tables";
            for (int k = 1; k <= 64; ++k) EXPECT_LE(bytes[p + k], 2);
            p += 65;
            ++tables;
        }
    }
    EXPECT_EQ(tables, 2);
}

TEST_F(ImageSaving, AJpegThatDoesNotFitKeepsTheOldFile) {
    // Noise does not compress: its JPEG is far larger than the files may grow here.
    std::vector<uint32_t> pixels(64 * 64);
    uint32_t seed = 1;
    for (uint32_t& p : pixels) p = seed = seed * 1664525u + 1013904223u;
    const std::string path = at("full.jpg");
    kxtest::writeBytes(path, {9, 9, 9});
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const TsUtils::ErrorCode r = SaveJPGFile(path.c_str(), imageFileInfo(64, 64), pixels.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(r.getCode(), 7) << r.toString().c_str();
    EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(files(), std::vector<std::string>{"full.jpg"});
    // Without the limit the same picture lands whole.
    ASSERT_TRUE(SaveJPGFile(path.c_str(), imageFileInfo(64, 64), pixels.data()).isOk());
    EXPECT_EQ(head(path, 3), kJpegMagic);
    EXPECT_EQ(files(), std::vector<std::string>{"full.jpg"});
}

// A save past the file-size limit fails in every format with the system's reason, given to the
// caller (who shows it) and in the log's line; the file that was there stays, and nothing of
// the save is left beside it. A name of no format gives its refusal.
TEST_F(ImageSaving, ASaveTheSystemRefusesGivesTheSystemsReason) {
    RegionCore region;
    // The channel route of every format too (one EXR file of all channels, element files).
    struct Case {
        const char* extension;
        uint8_t multiChannel;
    };
    std::vector<Case> cases;
    for (uint8_t multi : {0, 1})
        for (const char* extension : {"png", "jpg", "exr", "tif", "bmp", "tga", "hdr", "pic", "sgi", "tsimg"})
            cases.push_back({extension, multi});
    for (const auto& [extension, multi] : cases) {
        SCOPED_TRACE(std::string(extension) + (multi ? " channels" : ""));
        ImageSaveOptions options;
        options.multiChannel = multi;
        const std::string path = at((std::string("old.") + extension).c_str());
        kxtest::writeBytes(path, {9, 9, 9});
        ErrorLog errors;
        const auto logged = [&] {
            std::string all;
            for (const std::string& line : errors.lines()) all += line + "\n";
            return all;
        };
        std::string failure = "left over";
        bool saved = true;
        {
            kxtest::FileSizeLimit limit(16);
            saved = saveImage(region, path.c_str(), options, &failure);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(failure, "File too large");
        EXPECT_EQ(errors.count("Failed to write file " + path + ": "), 1) << logged();
        EXPECT_EQ(errors.count("File too large"), 1) << logged();
        EXPECT_EQ(errors.count("There is not enough space"), 0) << logged();
        EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{9, 9, 9}));
        EXPECT_EQ(files(), std::vector<std::string>{"old." + std::string(extension)});
        fs::remove(path);
        // Without the limit the same save lands (with its element files in some formats), and
        // says nothing of a failure.
        EXPECT_TRUE(saveImage(region, path.c_str(), options, &failure));
        EXPECT_EQ(failure, "");
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
    std::string failure;
    EXPECT_FALSE(saveImage(region, at("old.gif").c_str(), {}, &failure));
    EXPECT_EQ(failure.rfind("no image format has this extension (supported: png, ", 0), 0u) << failure;
}

TEST_F(ImageSaving, NothingIsWrittenWhenThePictureCannotBeRead) {
    ErrorLog errors;
    core.failGrab = true;
    EXPECT_FALSE(saveImage(core, at("x.png").c_str(), {}));
    EXPECT_FALSE(saveImage(core, "", {}));
    EXPECT_FALSE(saveImage(core, nullptr, {}));
    core.failGrab = false;
    core.failRaw = true;
    EXPECT_FALSE(saveImage(core, at("x.exr").c_str(), {}));
    EXPECT_TRUE(files().empty());
    // A picture that cannot be written names the file.
    EXPECT_FALSE(saveImage(core, at("no/such/folder/x.jpg").c_str(), {}));
    EXPECT_EQ(errors.count("Failed to write file " + at("no/such/folder/x.jpg") + ": "), 1);
}

// What reached the writer's routes.
struct RouteLog {
    static inline std::vector<std::string> calls;
    static inline std::vector<int32_t> flags, frames, bits, widths;
    static TsUtils::ErrorCode multiChannel(const char* fileName, TsUtils::DefaultImageWriter* writer,
                                           TsUtils::PixelBufferInterface*, int32_t frame, int32_t,
                                           TsUtils::ZelkInfoInterface*, int32_t f) {
        auto* raw = static_cast<TsUtils::RawImageSettingsInterface*>(writer->newInterface(2010081801));
        calls.push_back(std::string("multi ") + fileName);
        flags.push_back(f);
        frames.push_back(frame);
        bits.push_back(raw->getBitsPerChannel());
        widths.push_back(raw->getWidth());
        return TsUtils::ErrorCode();
    }
};

TEST_F(ImageSaving, AnExrIsOneMultiChannelFileOfTheWriter) {
    const TsUtils::ImageWriteRoutes routes{TsUtils::defaultImageWriteRoutes().perElement,
                                           &RouteLog::multiChannel};
    setImageWriteRoutesForTesting(&routes);
    RouteLog::calls.clear();
    RouteLog::flags.clear();
    RouteLog::frames.clear();
    RouteLog::bits.clear();
    RouteLog::widths.clear();
    ImageSaveOptions framed;
    framed.frame = 3;
    EXPECT_TRUE(saveImage(core, at("shot.Exr").c_str(), {}));
    EXPECT_TRUE(saveImage(core, at("seq.exr").c_str(), framed));
    setImageWriteRoutesForTesting(nullptr);
    EXPECT_FALSE(core.askedAlpha);
    EXPECT_FALSE(core.askedEightBit);
    EXPECT_EQ(core.grabs, 0);
    EXPECT_EQ(RouteLog::calls,
              (std::vector<std::string>{"multi " + at("shot.Exr"), "multi " + at("seq.exr")}));
    ASSERT_EQ(RouteLog::flags.size(), 2u);
    EXPECT_EQ(RouteLog::flags[0] & ~TsUtils::kWriteColorCorrections, 256);
    EXPECT_EQ(RouteLog::flags[1] & ~TsUtils::kWriteColorCorrections, 256 | 4);
    EXPECT_EQ(RouteLog::frames, (std::vector<int32_t>{-1, 3}));
    EXPECT_EQ(RouteLog::bits, (std::vector<int32_t>{16, 16}));
    EXPECT_EQ(RouteLog::widths, (std::vector<int32_t>{4, 4}));
    // The core described its channels once the writer knew size and bits.
    EXPECT_EQ(core.describes, 2);
    EXPECT_EQ(core.describedBits, 16);
    EXPECT_TRUE(files().empty());
}

TEST_F(ImageSaving, MultiChannelExrFilesReadBack) {
    ImageSaveOptions o;
    o.multiChannel = 1;
    ASSERT_TRUE(saveImage(core, at("shot.exr").c_str(), o));
    EXPECT_FALSE(core.askedEightBit);
    EXPECT_EQ(files(), (std::vector<std::string>{"shot.Z.exr", "shot.exr"}));
    kxtest::PeerImage image;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(at("shot.exr"), image, &log)) << log;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_NEAR(image.at(1, 2, 0), 0.25, 1e-3);
    EXPECT_NEAR(image.at(1, 2, 1), 1.0, 1e-3);
}

TEST_F(ImageSaving, MultiChannelFilesEndUnderTheRequestedName) {
    ImageSaveOptions o;
    o.multiChannel = 1;
    ASSERT_TRUE(saveImage(core, at("shot.png").c_str(), o));
    EXPECT_TRUE(core.askedAlpha);
    EXPECT_TRUE(core.askedEightBit);
    const std::vector<std::string> names = files();
    EXPECT_EQ(names, (std::vector<std::string>{"shot.Z.png", "shot.png"}));
    kxtest::PeerImage image;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(at("shot.png"), image, &log)) << log;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.at(0, 0, 2), 255);  // the colour channel's blue
}

TEST_F(ImageSaving, WithAFrameNumberNothingIsMoved) {
    ImageSaveOptions o;
    o.multiChannel = 1;
    o.frame = 7;
    ASSERT_TRUE(saveImage(core, at("shot.png").c_str(), o));
    const std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& n : names) {
        EXPECT_NE(n, "shot.png");
        EXPECT_NE(n.find("0007"), std::string::npos) << n;
    }
}

// The name the save reports for its colour image is the file the writer writes, which the
// image tool reads.
TEST_F(ImageSaving, TheColourImageIsWrittenUnderTheNameTheSaveReports) {
    struct Case {
        const char* path;
        bool multiChannel;
        int32_t frame;
        const char* named;
    };
    const Case cases[] = {
        {"still.exr", false, -1, "still.exr"},
        {"seq.exr", false, 12, "seq.0012.exr"},
        {"hash_#.exr", false, 3, "hash_0003.exr"},
        {"shot.png", true, 7, "shot.0007.png"},
        {"shot.exr", true, 123456, "shot.123456.exr"},
        {"all.tsimg", true, 5, "all.0005.tsimg"},
        {"frame.png", false, 9, "frame.png"},
        {"multi.tif", true, -1, "multi.tif"},
        // A frame form in the name of files per element: the elements' names take the frame
        // where the form stands, and a still's name is the one given.
        {"pct_%03d.png", true, 7, "pct_007.png"},
        {"pct_%03d.exr", true, 8, "pct_008.exr"},
        {"hash_#.tif", true, 3, "hash_0003.tif"},
        {"still_%d.png", true, -1, "still_%d.png"},
    };
    RegionCore channels;
    for (const Case& c : cases) {
        ImageSaveOptions o;
        o.multiChannel = c.multiChannel;
        o.frame = c.frame;
        const std::string path = at(c.path);
        EXPECT_EQ(std::string(savedImageFileName(path.c_str(), o).c_str()), at(c.named)) << c.path;
        ASSERT_TRUE(saveImage(channels, path.c_str(), o)) << c.path;
        if (std::string(c.named).find(".tsimg") != std::string::npos) {  // no tool reads it
            EXPECT_TRUE(fs::is_regular_file(at(c.named))) << c.path;
            continue;
        }
        const std::string info = testing::runTool("iinfo '" + at(c.named) + "'");
        EXPECT_NE(info.find(" 4 x    3,"), std::string::npos) << c.path << "\n" << info;
    }
    // Every colour image is where the save says: none is left under the writer's name for it.
    for (const std::string& name : files()) EXPECT_EQ(name.find(".."), std::string::npos) << name;
    for (const char* element : {"pct_007.Z.png", "hash_0003.Z.tif", "still_%d.Z.png"})
        EXPECT_TRUE(fs::is_regular_file(at(element))) << element;
    EXPECT_TRUE(savedImageFileName(nullptr, {}).empty());
}

// Linux takes paths of 4,095 bytes: in a deep project folder every file of a save lands under
// the name asked for, and nothing is written anywhere else.
TEST_F(ImageSaving, EveryFileOfASaveLandsInADeepFolder) {
    struct Case {
        const char* name;
        bool multiChannel;
        int32_t frame;
        const char* colour;  // the name the save reports
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"shot.png",
         true,
         -1,
         "shot.png",
         {"shot.Alpha.png", "shot.Bumped_Normals.png", "shot.Z.png", "shot.png"}},
        {"shot.png",
         true,
         7,
         "shot.0007.png",
         {"shot.0007.png", "shot.Alpha.0007.png", "shot.Bumped_Normals.0007.png", "shot.Z.0007.png"}},
        {"seq_#.tif",
         true,
         3,
         "seq_0003.tif",
         {"seq_0003.Alpha.tif", "seq_0003.Bumped_Normals.tif", "seq_0003.Z.tif", "seq_0003.tif"}},
        {"seq.exr", false, 12, "seq.0012.exr", {"seq.0012.exr"}},
        {"all.tsimg", true, 5, "all.0005.tsimg", {"all.0005.tsimg"}},
    };
    fs::path deep = dir;
    for (char c : std::string("abcde")) deep /= std::string(250, c);
    ASSERT_GT(deep.string().size(), 1260u);
    RegionCore channels;
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(deep);
        ImageSaveOptions o;
        o.multiChannel = c.multiChannel;
        o.frame = c.frame;
        const std::string path = (deep / c.name).string();
        ASSERT_TRUE(saveImage(channels, path.c_str(), o)) << c.name;
        // Named from the deep folder, so that one written elsewhere shows with its folders.
        std::vector<std::string> written;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (!entry.is_directory()) written.push_back(entry.path().lexically_relative(deep).string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.files) << c.name;
        EXPECT_EQ(fs::path(savedImageFileName(path.c_str(), o).c_str()).lexically_relative(deep).string(),
                  c.colour)
            << c.name;
    }
}

TEST_F(ImageSaving, AFailedMoveIsLoggedAndTrueOnlyWhileTheColourFileIsThere) {
    ErrorLog errors;
    // A folder with content in the way: the move fails, the image stays under the name the save
    // wrote it under beside the folder.
    fs::create_directories(dir / "shot.png" / "inside");
    ImageSaveOptions o;
    o.multiChannel = 1;
    EXPECT_TRUE(saveImage(core, at("shot.png").c_str(), o));
    std::vector<std::string> left = files();
    left.erase(std::remove(left.begin(), left.end(), "shot.png"), left.end());
    left.erase(std::remove(left.begin(), left.end(), "shot.Z.png"), left.end());
    ASSERT_EQ(left.size(), 1u);
    const std::string colour = at(left[0].c_str());
    EXPECT_EQ(left[0].rfind("shot.png.", 0), 0u) << left[0];
    EXPECT_NE(testing::runTool("iinfo '" + colour + "'").find(" 4 x    3,"), std::string::npos);
    EXPECT_EQ(errors.count("Failed to move file " + colour + " to " + at("shot.png")), 1);
    // Nothing under the doubled-dot name: false.
    EXPECT_FALSE(moveDoubleDotFile(at("gone.png").c_str(), "png"));
    EXPECT_EQ(errors.count("Failed to move file " + at("gone..png")), 1);
    // Too short for a doubled-dot name: left alone.
    EXPECT_TRUE(moveDoubleDotFile(".png", "png"));
}

// An element file that cannot be written fails the save: the colour image written under its
// own name beside it is taken away again, and the image already under the name stays as it was.
TEST_F(ImageSaving, AFailedElementLeavesNoDoubledDotFileAndTheOldImage) {
    ErrorLog errors;
    fs::create_directories(dir / "shot.Z.png" / "inside");
    ASSERT_TRUE(saveImage(core, at("shot.png").c_str(), {}));
    const std::vector<uint8_t> before = kxtest::readBytes(at("shot.png"));
    core.flat = true;
    ImageSaveOptions o;
    o.multiChannel = 1;
    EXPECT_FALSE(saveImage(core, at("shot.png").c_str(), o));
    EXPECT_EQ(errors.count("Failed to write file " + at("shot.png")), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"shot.Z.png", "shot.png"}));
    EXPECT_EQ(kxtest::readBytes(at("shot.png")), before);
    EXPECT_NE(testing::runTool("iinfo " + at("shot.png")).find(" 4 x    3,"), std::string::npos);
    // A doubled-dot file that was there before the save is not the save's to take away.
    std::ofstream(at("shot..png")) << "kept";
    EXPECT_FALSE(saveImage(core, at("shot.png").c_str(), o));
    EXPECT_TRUE(fs::exists(dir / "shot..png"));
}

// A job interrupted once the writer has written the element files, before the colour image is
// moved into place, removes that image with its other temporaries (as the job's interrupt does):
// nothing half made is left beside the finished elements, under a name at the folder's length
// limit too.
int g_interruptedRemovals = 0;
TsUtils::ErrorCode writeThenInterrupt(const char* fileName, TsUtils::PixelBufferInterface* source,
                                      int32_t formatIndex, int32_t frame, char separator, int32_t frameDigits,
                                      bool elementFolders, int32_t flags, bool nameMainImage,
                                      float pixelAspect) {
    TsUtils::ErrorCode written = TsUtils::defaultImageWriteRoutes().perElement(
        fileName, source, formatIndex, frame, separator, frameDigits, elementFolders, flags, nameMainImage,
        pixelAspect);
    g_interruptedRemovals = kxos::removeTemporariesOf(fileName, ::getpid());
    return written;
}

TEST_F(ImageSaving, AnInterruptedSaveLeavesNoColourImageBesideItsElements) {
    ErrorLog errors;
    const TsUtils::ImageWriteRoutes routes{&writeThenInterrupt,
                                           TsUtils::defaultImageWriteRoutes().multiChannel};
    setImageWriteRoutesForTesting(&routes);
    ImageSaveOptions o;
    o.multiChannel = 1;
    const std::string limit = std::string(251, 'n') + ".png";
    struct Case {
        std::string name;
        bool elements;
        std::vector<std::string> left;
    };
    const Case cases[] = {{"shot.png", true, {"shot.Z.png"}}, {limit, false, {}}};
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        core.elements = c.elements;
        g_interruptedRemovals = 0;
        EXPECT_FALSE(saveImage(core, at(c.name.c_str()).c_str(), o)) << c.name;
        EXPECT_EQ(g_interruptedRemovals, 1) << c.name;
        EXPECT_EQ(files(), c.left) << c.name;
    }
    setImageWriteRoutesForTesting(nullptr);
}

// Element files are named from what stands before the extension: a name that is only an
// extension is refused with that reason, and no file is left under any name.
TEST_F(ImageSaving, ANameThatIsOnlyAnExtensionGetsNoElementFiles) {
    ErrorLog errors;
    ImageSaveOptions o;
    o.multiChannel = 1;
    for (const char* name : {".png", ".exr", ".tif", ".PNG"}) {
        EXPECT_FALSE(saveImage(core, at(name).c_str(), o)) << name;
        EXPECT_EQ(errors.count("Failed to write file " + at(name) +
                               ": the file name is only an extension: the element files need a name "
                               "before it, as in shot.png"),
                  1)
            << name;
        EXPECT_TRUE(files().empty()) << name;
    }
    // One file of every channel needs no element names.
    RegionCore channels;
    ASSERT_TRUE(saveImage(channels, at(".tsimg").c_str(), o));
    EXPECT_EQ(files(), std::vector<std::string>{".tsimg"});
}

class AsyncImageSaving : public ImageSaving {
protected:
    void SetUp() override {
        ImageSaving::SetUp();
        threads.reset(TsUtils::newThreadManager());
        tasks = std::make_unique<AsyncTaskManager>(threads.get(), 2);
    }
    void TearDown() override {
        tasks.reset();
        threads->terminate(0);
        threads.reset();
        ImageSaving::TearDown();
    }
    struct ThreadsDeleter {
        void operator()(TsUtils::WinThreadManager* t) const { delete t; }
    };
    std::unique_ptr<TsUtils::WinThreadManager, ThreadsDeleter> threads;
    std::unique_ptr<AsyncTaskManager> tasks;
};

TEST_F(AsyncImageSaving, QueuedWritesLandAndGiveTheirBytesBack) {
    ImageSaveOptions multi;
    multi.multiChannel = 1;
    saveImageAsync(core, *tasks, at("a.png").c_str(), {});
    saveImageAsync(core, *tasks, at("b.jpg").c_str(), {});
    saveImageAsync(core, *tasks, at("c.exr").c_str(), multi);
    saveImageAsync(core, *tasks, at("d.png").c_str(), multi);
    EXPECT_EQ(tasks->nextSequence, 4u);
    tasks.reset();  // waits for every task
    EXPECT_EQ(pendingImageBytes().load(), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.jpg", "c.Z.exr", "c.exr", "d.Z.png", "d.png"}));
    EXPECT_EQ(head(at("b.jpg"), 3), kJpegMagic);
}

TEST_F(AsyncImageSaving, QueuedTsimgWritesHoldTheirOwnChannels) {
    RegionCore channels;
    ImageSaveOptions multi;
    multi.multiChannel = 1;
    saveImageAsync(channels, *tasks, at("a.tsimg").c_str(), multi);
    saveImageAsync(channels, *tasks, at("b.tsimg").c_str(), {});
    tasks.reset();
    EXPECT_EQ(pendingImageBytes().load(), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"a.tsimg", "b.tsimg"}));
    expectTsimgOf(at("a.tsimg"), channels, true);
    expectTsimgOf(at("b.tsimg"), channels, false);
}

TEST_F(AsyncImageSaving, MoreThanAGibibytePendingWritesAtOnce) {
    pendingImageBytes() = kPendingImageBytesLimit + 1;
    saveImageAsync(core, *tasks, at("now.png").c_str(), {});
    EXPECT_EQ(tasks->nextSequence, 0u);
    EXPECT_TRUE(fs::exists(dir / "now.png"));
    EXPECT_EQ(pendingImageBytes().load(), kPendingImageBytesLimit + 1);
    // At the limit itself the write is queued.
    pendingImageBytes() = kPendingImageBytesLimit;
    saveImageAsync(core, *tasks, at("later.png").c_str(), {});
    EXPECT_EQ(tasks->nextSequence, 1u);
    tasks.reset();
    EXPECT_EQ(pendingImageBytes().load(), kPendingImageBytesLimit);
    EXPECT_TRUE(fs::exists(dir / "later.png"));
}

TEST_F(AsyncImageSaving, UnreadableBuffersQueueNothing) {
    ErrorLog errors;
    core.failRaw = true;
    saveImageAsync(core, *tasks, at("x.exr").c_str(), {});
    EXPECT_EQ(
        errors.count("Failed to write file asynchronously: " + at("x.exr") + " [error reading buffers]"), 1);
    core.failRaw = false;
    core.failGrab = true;
    saveImageAsync(core, *tasks, at("x.png").c_str(), {});
    saveImageAsync(core, *tasks, "", {});
    EXPECT_EQ(tasks->nextSequence, 0u);
    EXPECT_EQ(pendingImageBytes().load(), 0);
    // A write that fails on the task's thread is logged there.
    core.failGrab = false;
    saveImageAsync(core, *tasks, at("no/such/folder/y.png").c_str(), {});
    tasks.reset();
    EXPECT_EQ(errors.count("Failed to write file asynchronously: " + at("no/such/folder/y.png") + " ["), 1);
    EXPECT_TRUE(files().empty());
}

// A sequence learns of a background failure later than it queued the frame: the first frame
// that failed since it last looked is kept for it, whichever route wrote the frame.
TEST_F(AsyncImageSaving, TheFirstFailedFrameIsKeptUntilAsked) {
    ErrorLog errors;
    takeFirstFailedSaveFrame();
    ImageSaveOptions options;
    options.frame = 6;
    saveImageAsync(core, *tasks, at("fine.00006.png").c_str(), options);
    options.frame = 7;
    saveImageAsync(core, *tasks, at("no/such/folder/a.00007.png").c_str(), options);
    tasks.reset();  // frame 7 has failed before frame 8 is queued
    tasks = std::make_unique<AsyncTaskManager>(threads.get(), 2);
    options.frame = 8;
    saveImageAsync(core, *tasks, at("no/such/folder/a.exr").c_str(), options);
    tasks.reset();
    EXPECT_EQ(takeFirstFailedSaveFrame(), 7);
    EXPECT_EQ(takeFirstFailedSaveFrame(), kNoFailedSaveFrame);
    options.frame = 9;
    saveImage(core, at("no/such/folder/b.exr").c_str(), options);
    EXPECT_EQ(takeFirstFailedSaveFrame(), 9);
    saveImage(core, at("still.gif").c_str(), {});
    EXPECT_EQ(takeFirstFailedSaveFrame(), -1);
    EXPECT_TRUE(fs::exists(dir / "fine.00006.png"));
}

}  // namespace
}  // namespace nebx
