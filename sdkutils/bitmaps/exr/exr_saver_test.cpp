/*
 * Saves images from a fake pixel source through the EXR savers and checks what reaches the disk.
 * Each test fills the source and an options object, registers the options with the source's
 * plugin, saves to a scratch path and compares the result with expected values. The files are read
 * back by several routes: OpenEXR itself through inspect(), the oiiotool command, a peer reader,
 * and the project's own LoadEXRFile. The last test provokes failures and expects an error code,
 * and for two of them also that no file remains.
 */
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <set>

#include "sdkutils/bitmaps/exr/cryptomatte_layers.h"
#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "sdkutils/bitmaps/exr/exr_box_test.h"

using namespace TsUtils;
using kxtest::FakePixelSource;

namespace {

using kxtest::box;

// Colour and alpha test image with its options already registered. The plugin is given the address
// of options, so a test can change fields after construction and the next save sees them. The
// destructor takes that address back before the members go away.
struct Scene {
    Scene(int w, int h) : source(w, h) {
        color = source.addChannel("RGB color", kChannelColor, [](int x, int y) {
            return AColor{x / 8.0f, y / 4.0f, (x + y) / 16.0f, 1.0f};
        });
        alpha = source.addChannel("Alpha", kChannelAlpha, [](int x, int y) {
            // x * 5 vanishes modulo 5, so alpha depends on the row alone: rows 0 to 4 give 0,
            // 0.75, 0.25, 1 and 0.5, then the pattern repeats.
            const float a = ((x * 5 + y * 3) % 5) / 4.0f;
            return AColor{a, a, a, 1.0f};
        });
        source.plugin.addInterface(&options, 0);
    }
    ~Scene() { source.plugin.removeInterface(&options); }
    FakePixelSource source;
    ImageWriterOptionsInterface options;
    int32_t color, alpha;
};

// Holds its own copy of the header, so attributes can be looked up after the file is closed. Both
// boxes have inclusive corners.
struct ExrFacts {
    Imath::Box2i data, display;
    Imf::Compression compression;
    std::map<std::string, Imf::PixelType> channels;
    const Imf::Header* header() const { return &h; }
    Imf::Header h;
};

// Reads the header through OpenEXR rather than the project's loader, so a mistake shared by saver
// and loader would still show. InputFile throws if the path is missing or is no EXR file.
ExrFacts inspect(const std::string& path) {
    Imf::InputFile file(path.c_str());
    ExrFacts f;
    f.h = file.header();
    f.data = f.h.dataWindow();
    f.display = f.h.displayWindow();
    f.compression = f.h.compression();
    for (auto it = f.h.channels().begin(); it != f.h.channels().end(); ++it)
        f.channels[it.name()] = it.channel().type;
    return f;
}

// Supplies a fixed layer description to the saver; the same JSON is expected back in the
// vfb2_layers_json attribute.
class LayersInfo : public FrameBufferLayersInterface {
public:
    PluginBase* getPlugin() override { return nullptr; }
    void writeColorCorrections(ErrorCode&, PStream*) override {}
    void getLayersJson(ErrorCode& error, CharString& text) override {
        if (fail) error = makeError("LayersInfo", -1, "none");
        text = "{\"layers\":[]}";
    }
    bool fail = false;
};

}  // namespace

// Follows one half-float RGBA file from the options to the disk: how pixels were requested, which
// attributes were written, and whether two independent readers get the values back.
TEST(ExrSaver, ElementFilesMatchThePeer) {
    Scene scene(9, 6);
    scene.options.exrBitsPerChannel = 16;
    makeRendererInfoMap(scene.options.rendererInfo);
    scene.options.exrCameraInfo.valid = true;
    for (int i = 0; i < 16; ++i) scene.options.exrCameraInfo.camera.transform[i] = float(i);
    scene.options.exrCameraInfo.camera.projection = 2;
    scene.options.exrCameraInfo.camera.fieldOfView = 0.75f;
    // Quotes keep the blank inside the first value, and the tool shows it as a string. The second
    // is shown without quotes, as a number.
    scene.options.exrExtraAttributes = "project='Night shot'; frame=12";
    LayersInfo layers;
    scene.source.plugin.addInterface(&layers, 0);
    const std::string path = kxtest::scratchPath("beauty.exr");
    ErrorCode r = SaveImageFile_pb(path.c_str(), &scene.source, scene.color, scene.alpha, -1, 0, 1.5f,
                                   nullptr, nullptr);
    // layers is destroyed before scene, and a failed ASSERT returns at once, so the interface is
    // removed before the first check.
    scene.source.plugin.removeInterface(&layers);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    // The source records how the saver last asked it for pixels.
    EXPECT_EQ(scene.source.lastFormat, kPixelRGBAFloat);
    EXPECT_EQ(scene.source.lastOrder, 0);
    EXPECT_EQ(scene.source.lastColorCorrectionMode, 3);
    EXPECT_EQ(scene.source.lastFlags, kDeliverInOrder);

    std::string info;
    ASSERT_EQ(kxtest::runCommand("oiiotool --info -v " + kxtest::quote(path), &info), 0) << info;
    // The first text begins with the image height, 6, where the tool prints the size. The aspect
    // ratio 1.5 comes from the save call, the other values from the options and from layers.
    for (const char* expected :
         {"6, 4 channel, half openexr", "channel list: R, G, B, A", "compression: \"zip\"",
          "PixelAspectRatio: 1.5", "project: \"Night shot\"", "frame: 12", "cameraProjection: 2",
          "cameraFov: 0.75", "vfb2_layers_json: \"{\"layers\":[]}\""})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(path, peer));
    ASSERT_EQ(peer.channels, 4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            // The source stores four floats per pixel, row by row: pixel (2, 1) starts at (1 * 9 +
            // 2) * 4 = 44. For alpha the first of the four is compared.
            const float* c = &scene.source.channels[scene.color].rgba[(size_t(y) * 9 + x) * 4];
            const float a = scene.source.channels[scene.alpha].rgba[(size_t(y) * 9 + x) * 4];
            // The tolerance covers rounding to half, whose steps are about 0.001 between 1 and 2.
            EXPECT_NEAR(peer.at(x, y, 0), c[0], 2e-3);
            EXPECT_NEAR(peer.at(x, y, 1), c[1], 2e-3);
            EXPECT_NEAR(peer.at(x, y, 2), c[2], 2e-3);
            EXPECT_NEAR(peer.at(x, y, 3), a, 2e-3);
        }
    const ExrFacts f = inspect(path);
    // typedAttribute throws when the attribute is absent or of another type, whereas
    // findTypedAttribute returns null, hence the null check further down.
    const Imath::M44f& m = f.h.typedAttribute<Imf::M44fAttribute>("cameraTransform").value();
    // The transform was filled with its own indices, so row 1, column 2 must hold 1 * 4 + 2 = 6. A
    // transposed matrix would give 9.
    EXPECT_EQ(m[1][2], 6.0f);
    // The image tool does not list names with a '/'; the header holds the renderer information.
    const auto* revision = f.h.findTypedAttribute<Imf::StringAttribute>("zelkInfo/zelkrevision");
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->value()[0], ' ');
    // Our reader reads what we wrote.
    kxtest::RecordingSink sink;
    LoadEXRFile(r, path.c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    // Red is x / 8, so the last column, 8, gives exactly 1.
    EXPECT_NEAR(sink.at(8, 5).r, 1.0f, 1e-3);
}

// Maps option values to the compression and pixel type found in the file. Values 0 and 11 both end
// as ZIP, and flag 0x1000 yields FLOAT although 16 bits are set.
TEST(ExrSaver, CompressionAndPixelTypes) {
    Scene scene(4, 3);
    struct Case {
        int32_t compression, bits, flags;
        Imf::Compression expected;
        Imf::PixelType type;
    } const cases[] = {
        {0, 32, 0, Imf::ZIP_COMPRESSION, Imf::FLOAT},     {11, 16, 0, Imf::ZIP_COMPRESSION, Imf::HALF},
        {1, 16, 0x1000, Imf::NO_COMPRESSION, Imf::FLOAT}, {9, 16, 0, Imf::DWAA_COMPRESSION, Imf::HALF},
        {10, 16, 0, Imf::DWAB_COMPRESSION, Imf::HALF},    {5, 32, 0, Imf::PIZ_COMPRESSION, Imf::FLOAT},
    };
    for (const Case& c : cases) {
        scene.options.exrCompression = c.compression;
        scene.options.exrBitsPerChannel = c.bits;
        const std::string path = kxtest::scratchPath("c" + std::to_string(c.compression) + ".exr");
        ASSERT_TRUE(
            SaveEXRFile_pb(path.c_str(), &scene.source, scene.color, -1, c.flags, 1.0f, nullptr, nullptr)
                .isOk());
        const ExrFacts f = inspect(path);
        EXPECT_EQ(f.compression, c.expected) << c.compression;
        // With -1 as the alpha index no A channel is written, which leaves R, G and B.
        ASSERT_EQ(f.channels.size(), 3u);
        EXPECT_EQ(f.channels.at("R"), c.type) << c.compression;
    }
}

// Checks how flags, region, offset and alpha decide the data window, while the display window
// stays at the full 32 x 24 image.
TEST(ExrSaver, DataWindows) {
    struct Case {
        int32_t flags;
        // When the first number is 0, the others are x, y, width and height, and may reach outside
        // the image. In the last case x 10 and width 5 end at column 14, while y 2 and height 30
        // are cut at row 23.
        RawImageRegion region;
        // Added to both corners of the window after clipping: columns 0 to 31 with offset 3 become
        // 3 to 34, and rows 5 to 23 with offset 4 become 9 to 27.
        int32_t offset[2];
        // With flag 0x400 the window shrinks to the pixels whose alpha is not 0. If there are
        // none, one pixel at the region's corner remains, (6, 7) here, because a window cannot be
        // empty.
        bool alphaZero;
        Imath::Box2i data;
    } const cases[] = {
        {0, {1, 0, 0, 0, 0}, {100, 200}, false, box(100, 200, 131, 223)},
        {0x800, {0, -10, 5, 50, 50}, {0, 0}, false, box(0, 5, 31, 23)},
        {0x800, {0, -10, 5, 50, 50}, {3, 4}, false, box(3, 9, 34, 27)},
        {0x400, {0, 6, 7, 10, 10}, {0, 0}, true, box(6, 7, 6, 7)},
        {0x400, {1, 0, 0, 0, 0}, {0, 0}, false, box(1, 0, 31, 23)},  // alpha 0 only in column 0
        {0x400 | 0x800, {0, 10, 2, 5, 30}, {0, 0}, false, box(10, 2, 14, 23)},
    };
    for (const Case& c : cases) {
        FakePixelSource source(32, 24);
        const int32_t color = source.addChannel("RGB color", kChannelColor, [](int x, int) {
            return AColor{x / 32.0f, 0.5f, 0.25f, 1};
        });
        const bool zero = c.alphaZero;
        const int32_t alpha = source.addChannel("Alpha", kChannelAlpha, [zero](int x, int) {
            // Column 0 is transparent in every case, so the shrinking has an edge to find even
            // when alphaZero is false.
            const float a = zero || x == 0 ? 0.0f : 1.0f;
            return AColor{a, a, a, 1};
        });
        ImageWriterOptionsInterface options;
        options.rawRegion = c.region;
        options.exrDataWindowOffset[0] = c.offset[0];
        options.exrDataWindowOffset[1] = c.offset[1];
        source.plugin.addInterface(&options, 0);
        const std::string path = kxtest::scratchPath("w.exr");
        ErrorCode r = SaveEXRFile_pb(path.c_str(), &source, color, alpha, c.flags, 1.0f, nullptr, nullptr);
        // options is destroyed before source, so it is unregistered before an ASSERT can leave the
        // loop.
        source.plugin.removeInterface(&options);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        const ExrFacts f = inspect(path);
        EXPECT_EQ(f.data, c.data) << c.flags << " " << f.data.min << f.data.max;
        EXPECT_EQ(f.display, box(0, 0, 31, 23));
        // Every written row holds the pixels of its place.
        kxtest::RecordingSink sink;
        IMGINFO info;
        LoadEXRFile(r, path.c_str(), &sink, &info);
        ASSERT_TRUE(r.isOk());
        // Red encodes the column, so the last loaded pixel tells which image column landed there.
        // For the window 3 to 34 with offset 3 that is column 31, and red must be 31 / 32 =
        // 0.96875. Such fractions are exact in half and float, which permits the tight tolerance.
        const int32_t x = info.width - 1, imageX = c.data.max.x - c.offset[0];
        EXPECT_NEAR(sink.at(x, info.height - 1).r, imageX / 32.0f, 1e-6);
    }
}

// Covers elements that are not plain colours: an integer ID channel, and two Cryptomatte elements
// whose channel names, types and attributes depend on the compression and the element name.
TEST(ExrSaver, IntegerAndCryptomatteElements) {
    FakePixelSource source(5, 4);
    const int32_t ids = source.addChannel("RenderID", 40, [](int x, int y) {
        return AColor{float(x * 10 + y), 0, 0, 0};
    });
    source.channels[ids].dataType = 4;
    const int32_t crypto = source.addChannel("CryptoObject00", 50, [](int x, int) {
        return AColor{x * 0.5f, 2, 3, 1};
    });
    const int32_t crypto1 = source.addChannel("CryptoObject01", 51, [](int, int) {
        return AColor{1, 2, 3, 1};
    });
    ImageWriterOptionsInterface options;
    options.exrBitsPerChannel = 16;
    // Describes two Cryptomatte layers, keyed 0a1b2c3 and bb, plus one ordinary attribute. The
    // saves below show which of them end up in which element's file.
    options.exrExtraAttributes =
        "cryptomatte/0a1b2c3/name=CryptoObject; cryptomatte/0a1b2c3/manifest={x}; "
        "cryptomatte/bb/name=CryptoMat;"
        "cryptomatte/bb/manifest=m; other=1";
    source.plugin.addInterface(&options, 0);
    CryptomatteLayerList layers;
    ASSERT_TRUE(collectCryptomatteLayers(options.exrExtraAttributes, layers).isOk());

    const std::string intPath = kxtest::scratchPath("id.exr");
    // Flag 0x40 selects a single UINT channel named after the element; the save without it further
    // down gives three channels for the same data.
    ASSERT_TRUE(SaveEXRFile_pb(intPath.c_str(), &source, ids, -1, 0x40, 1.0f, nullptr, "RenderID").isOk());
    ExrFacts f = inspect(intPath);
    ASSERT_EQ(f.channels.size(), 1u);
    EXPECT_EQ(f.channels.at("RenderID"), Imf::UINT);
    {
        Imf::InputFile file(intPath.c_str());
        std::vector<uint32_t> values(20);
        Imf::FrameBuffer frame;
        // Strides are in bytes: 4 per value and 5 * 4 = 20 per row. The window starts at (0, 0),
        // so the slice base is simply the start of the buffer.
        frame.insert("RenderID", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(values.data()), 4, 20));
        file.setFrameBuffer(frame);
        file.readPixels(0, 3);
        // The ID at (3, 2) is 3 * 10 + 2 = 32, stored at index 2 * 5 + 3 = 13.
        EXPECT_EQ(values[2 * 5 + 3], 32u);
    }
    ASSERT_TRUE(SaveEXRFile_pb(intPath.c_str(), &source, ids, -1, 0, 1.0f, nullptr, "RenderID").isOk());
    EXPECT_EQ(inspect(intPath).channels.size(), 3u);

    const std::string dwa = kxtest::scratchPath("crypto_dwa.exr");
    options.exrCompression = 9;
    ASSERT_TRUE(SaveEXRFile_pb(dwa.c_str(), &source, crypto, -1, 0, 1.0f, &layers, "CryptoObject00").isOk());
    f = inspect(dwa);
    // DWA chooses its lossy path by channel name, R, G and B among them; the long names stay clear
    // of it. The values are also FLOAT here although the options ask for 16 bits.
    EXPECT_EQ(f.channels, (std::map<std::string, Imf::PixelType>{
                              {"blue", Imf::FLOAT}, {"green", Imf::FLOAT}, {"red", Imf::FLOAT}}));
    // The file carries the manifest of the layer its element belongs to, not that of the other
    // layer, and keeps unrelated attributes.
    EXPECT_NE(f.h.findTypedAttribute<Imf::StringAttribute>("cryptomatte/0a1b2c3/manifest"), nullptr);
    EXPECT_EQ(f.h.findTypedAttribute<Imf::StringAttribute>("cryptomatte/bb/manifest"), nullptr);
    EXPECT_NE(f.h.findTypedAttribute<Imf::IntAttribute>("other"), nullptr);

    // The second element of the same layer gets no manifest, so the manifest is found in the 00
    // file alone.
    ASSERT_TRUE(SaveEXRFile_pb(dwa.c_str(), &source, crypto1, -1, 0, 1.0f, &layers, "CryptoObject01").isOk());
    f = inspect(dwa);
    EXPECT_EQ(f.h.findTypedAttribute<Imf::StringAttribute>("cryptomatte/0a1b2c3/manifest"), nullptr);
    EXPECT_EQ(f.h.findTypedAttribute<Imf::StringAttribute>("cryptomatte/bb/name"), nullptr);

    const std::string zip = kxtest::scratchPath("crypto_zip.exr");
    options.exrCompression = 0;
    ASSERT_TRUE(SaveEXRFile_pb(zip.c_str(), &source, crypto, -1, 0, 1.0f, &layers, "CryptoObject00").isOk());
    f = inspect(zip);
    // Without DWA the usual channel names and the 16 bits from the options apply.
    EXPECT_EQ(f.channels,
              (std::map<std::string, Imf::PixelType>{{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}));
    source.plugin.removeInterface(&options);

    std::string info;
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --info -v " + kxtest::quote(dwa) + " " + kxtest::quote(intPath), &info),
        0);
    EXPECT_NE(info.find("channel list: red, green, blue"), std::string::npos) << info;
    // The closing quote is left out of the search, so a compression level after the name is
    // accepted too.
    EXPECT_NE(info.find("compression: \"dwaa"), std::string::npos) << info;
}

// Provokes three failures, each with its own code: 7 for a refused write, 2 for a source that
// stops delivering, 1 for a file that cannot be created.
TEST(ExrSaver, FailuresLeaveNoFile) {
    Scene scene(256, 256);
    scene.options.exrCompression = 1;  // none: the pixels take more room than the stream buffers
    const std::string path = kxtest::scratchPath("full.exr");
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write returns an error instead, so this must come before the limit is lowered.
    sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit changes, so the process may raise it again. Even at 16 bits the pixels
    // need 256 * 256 * 4 * 2 = 524288 bytes, far above 3000.
    limit.rlim_cur = 3000;
    setrlimit(RLIMIT_FSIZE, &limit);
    ErrorCode r =
        SaveEXRFile_pb(path.c_str(), &scene.source, scene.color, scene.alpha, 0, 1.0f, nullptr, nullptr);
    // The limit is process-wide and inherited by child processes, so it is restored before any
    // check or command runs.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(r.getCode(), 7) << r.toString().c_str();
    // test -e exits with 0 when the path exists, so a nonzero result means that the partial file
    // was removed.
    EXPECT_FALSE(kxtest::runCommand("test -e " + kxtest::quote(path)) == 0);

    scene.source.failAfterLines = 3;
    r = SaveEXRFile_pb(path.c_str(), &scene.source, scene.color, scene.alpha, 0, 1.0f, nullptr, nullptr);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_FALSE(kxtest::runCommand("test -e " + kxtest::quote(path)) == 0);

    // failAfterLines is still 3, yet the code is 1: creating the file fails before the source's
    // failure can matter.
    r = SaveEXRFile_pb(kxtest::scratchPath("no/dir/x.exr").c_str(), &scene.source, scene.color, -1, 0, 1.0f,
                       nullptr, nullptr);
    EXPECT_EQ(r.getCode(), 1);
}
