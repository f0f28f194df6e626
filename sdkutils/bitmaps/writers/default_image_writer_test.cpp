/*
 * Checks the format lookup by extension and the default image writer, driven through the
 * interfaces that its newInterface hands out. Each writer case creates its own writer with
 * createDefaultImageWriter and ends with deleteDefaultImageWriter, so no setting leaks from one
 * case into the next. The routing case replaces the writer's two routes with recording functions
 * that leave what they saw in g_log, so nothing is written to disk there. The last case keeps the
 * real routes, writes a TGA file and reads it back.
 */
#include "sdkutils/bitmaps/writers/default_image_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::FakePixelSource;

namespace {

// The cast is unchecked: it holds because the tests pass only interfaces that come from
// createDefaultImageWriter.
DefaultImageWriter* writerOf(ImageWriterInterface* i) {
    return static_cast<DefaultImageWriter*>(i->getPlugin());
}

template <class I>
I* query(ImageWriterInterface* w, uint64_t id) {
    return static_cast<I*>(w->getPlugin()->newInterface(id));
}

// What the routes were asked to do.
struct RouteLog {
    std::string route;
    int32_t flags = 0;
    // -9 is no row and also differs from -1, which asks for the choice by extension, so a route
    // that recorded no index stands out.
    int32_t formatIndex = -9;
    bool optionsOnSource = false;
    float aspect = 0;
};
RouteLog g_log;

// Looks up the options while the route is running, because they hang on the source only for the
// length of the write.
ErrorCode logPerElement(const char*, PixelBufferInterface* source, int32_t formatIndex, int32_t, char,
                        int32_t, bool, int32_t flags, bool, float aspect) {
    g_log = {"element", flags, formatIndex, getWriterOptions(source) != nullptr, aspect};
    return ErrorCode();
}
// This route receives neither a format index nor an aspect, so it records -9 and 0. It sets
// optionsOnSource only if the info interface came along as well.
ErrorCode logMultiChannel(const char*, DefaultImageWriter*, PixelBufferInterface* source, int32_t, int32_t,
                          ZelkInfoInterface* info, int32_t flags) {
    g_log = {"multi", flags, -9, getWriterOptions(source) != nullptr && info != nullptr, 0};
    return ErrorCode();
}

// Counts its living instances, which lets a test prove that attribute lists are copied deeply and
// that the copies are destroyed with their owner.
class FakeAttribute : public RIAttribute {
public:
    explicit FakeAttribute(int v) : value(v) { ++live; }
    ~FakeAttribute() override { --live; }
    RIAttribute* copy() const override { return new FakeAttribute(value); }
    int value;
    static int live;
};
int FakeAttribute::live = 0;

}  // namespace

TEST(WriterFormats, ByExtension) {
    // The rows cover case folding ("JPEG"), aliases ("rgba" gives sgi), beginnings ("jp" gives
    // jpg), an empty extension, which begins the very first entry and so gives png, and a name
    // without a dot, which is itself taken as the extension ("exr").
    struct Case {
        const char* name;
        int32_t row;
        const char* format;
    } cases[] = {
        {"shot.JPEG", 5, "jpg"},     {"shot.rgba", 4, "sgi"},
        {"shot.tx", 8, "tif"},       {"shot.", 0, "png"},
        {"shot.xyz", -1, ""},        {"shot.jp", 5, "jpg"},
        {"shot.tsimg", 10, "tsimg"}, {"exr", 6, "exr"},
        {"a.b/shot", -1, ""},        {"", -1, ""},
    };
    for (const Case& c : cases) {
        char buffer[20];
        // Filling the buffer first shows that a failed lookup really clears it: without this, the
        // empty string expected for "shot.xyz" could be there by chance.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(findWriterFormat(c.name, buffer, sizeof buffer), c.row) << c.name;
        EXPECT_STREQ(buffer, c.format) << c.name;
    }
    EXPECT_EQ(findWriterFormat(nullptr, nullptr, 0), -1);
    char name[20];
    EXPECT_TRUE(getWriterFormatName(4, "ignored.png", name, sizeof name).isOk());
    EXPECT_STREQ(name, "sgi");
    EXPECT_TRUE(getWriterFormatName(-1, "a.tiff", name, sizeof name).isOk());
    EXPECT_STREQ(name, "tif");
    EXPECT_EQ(getWriterFormatName(11, "a.png", name, sizeof name).getCode(), 5);
    EXPECT_EQ(getWriterFormatName(-1, "a.xyz", name, sizeof name).getCode(), 5);
    // Room for two characters and the terminator, so "tsimg" is cut to "ts" and the call still
    // succeeds.
    char small[3];
    EXPECT_TRUE(getWriterFormatName(10, "", small, sizeof small).isOk());
    EXPECT_STREQ(small, "ts");
}

// Turkish lower-cases 'I' to a dotless letter, so folding that followed the locale would miss
// "tif" for "TIF". The lookup has to give the same row under any locale.
TEST(WriterFormats, UpperCaseExtensionsUnderTurkish) {
    locale_t turkish = kestrix::testing::newTurkishLocale();
    if (!turkish) GTEST_SKIP() << "no Turkish locale";
    const locale_t previous = uselocale(turkish);
    char tif[8], tsimg[8];
    const int32_t tifRow = findWriterFormat("RENDER.TIF", tif, sizeof tif);
    const int32_t tsimgRow = findWriterFormat("render.TsImg", tsimg, sizeof tsimg);
    // The old locale comes back before the new one is freed, as a locale in use must not be freed,
    // and before the expectations, so the reference lookups run under the normal locale.
    uselocale(previous);
    freelocale(turkish);
    EXPECT_EQ(tifRow, findWriterFormat("render.tif", nullptr, 0));
    EXPECT_STREQ(tif, "tif");
    EXPECT_EQ(tsimgRow, findWriterFormat("render.tsimg", nullptr, 0));
    EXPECT_STREQ(tsimg, "tsimg");
}

TEST(DefaultImageWriter, DefaultsAndInterfaces) {
    ImageWriterInterface* w = createDefaultImageWriter();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getInterfaceID(), 2005120902u);
    EXPECT_STREQ(w->getInterfaceName(), "EXT_IMAGE_WRITER_INTERFACE");
    auto* exr = query<ExrSettingsInterface>(w, 2007020801);
    // Both EXR ids lead to one object, which reports the newer id and name whichever id was asked
    // for.
    EXPECT_EQ(static_cast<PluginInterface*>(exr), query<PluginInterface>(w, 2021102177));
    EXPECT_EQ(exr->getInterfaceID(), 2021102177u);
    EXPECT_STREQ(exr->getInterfaceName(), "EXT_EXRSETTINGS2");
    EXPECT_EQ(exr->getBitsPerChannel(), 32);
    EXPECT_EQ(exr->getCompression(), 0);
    EXPECT_EQ(query<JpegSettingsInterface>(w, 2007111505)->getQuality(), 85);
    auto* png = query<PngSettingsInterface>(w, 2007111501);
    EXPECT_EQ(png->getCompressionLevel(), 5);
    EXPECT_EQ(png->getBitsPerChannel(), 8);
    auto* tiff = query<TiffSettingsInterface>(w, 2008012306);
    EXPECT_EQ(tiff->getBitsPerChannel(), 8);
    EXPECT_EQ(tiff->getInterleaved(), 0);
    EXPECT_EQ(query<SgiSettingsInterface>(w, 2010050702)->getBitsPerChannel(), 8);
    DefaultImageWriter* writer = writerOf(w);
    EXPECT_EQ(writer->options()->tgaImageType, 2);
    EXPECT_EQ(writer->separator, '.');
    EXPECT_EQ(writer->frameDigits, 4);
    EXPECT_EQ(writer->writeColorCorrections, 1);
    const uint64_t ids[] = {2005120902, 2007020801, 2021102177, 2007101701, 2007111501,
                            2007111505, 2008012306, 2010050702, 2010081801, 2010110901,
                            2014100901, 2015111116, 2021101401};
    for (uint64_t id : ids) {
        PluginInterface* i = w->getPlugin()->newInterface(id);
        ASSERT_NE(i, nullptr) << id;
        EXPECT_EQ(i->getPlugin(), w->getPlugin()) << id;
        i->releaseThis();  // the writer keeps its interfaces
        EXPECT_EQ(w->getPlugin()->newInterface(id), i) << id;
    }
    EXPECT_EQ(w->getPlugin()->newInterface(12345), nullptr);
    EXPECT_EQ(w->getNumFormats(), 11);
    WriterFormatInfo info;
    EXPECT_FALSE(w->getFormatInfo(11, &info));
    EXPECT_FALSE(w->getFormatInfo(-1, &info));
    ASSERT_TRUE(w->getFormatInfo(8, &info));
    EXPECT_STREQ(info.extensions, "tif;tiff;tx;tex");
    EXPECT_STREQ(info.description, "Tagged image file format (*.tif *.tiff)");
    RendererInfoMap map;
    query<ZelkInfoInterface>(w, 2015111116)->getInfo(map);
    // An index below capacity() means that the key was found.
    ASSERT_LT(map.find("zelkrevision"), map.capacity());
    EXPECT_EQ(map.count(), 1u);
    deleteDefaultImageWriter(w);
    deleteDefaultImageWriter(nullptr);
}

TEST(DefaultImageWriter, SettingsAreStoredAndCopied) {
    ImageWriterInterface* w = createDefaultImageWriter();
    DefaultImageWriter* writer = writerOf(w);
    auto* exr = query<ExrSettingsInterface2>(w, 2021102177);
    exr->setExtraAttributes("a=1");
    CharString extra = exr->getExtraAttributes();
    EXPECT_EQ(extra, "a=1");
    exr->setDataWindowOffset(3, -4);
    int32_t x = 0, y = 0;
    exr->getDataWindowOffset(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    RIAttributeList list;
    list.add(new FakeAttribute(7));
    exr->setAttributes(list);
    RIAttributeList* copy = exr->getAttributes();
    ASSERT_EQ(copy->count(), 1);
    EXPECT_NE(copy->at(0), list.at(0));
    EXPECT_EQ(static_cast<FakeAttribute*>(copy->at(0))->value, 7);
    // Three are alive: the one in list, the writer's own copy and the one in the list just
    // returned.
    EXPECT_EQ(FakeAttribute::live, 3);
    delete copy;

    auto* raw = query<RawImageSettingsInterface>(w, 2010081801);
    char scene[] = "scene";
    RawImageSceneInfo info;
    info.sceneName = scene;
    raw->setSceneInfo(&info);
    // Changing the caller's text after the call shows that the writer kept its own copy of the
    // string.
    scene[0] = 'X';
    EXPECT_STREQ(raw->getSceneInfo()->sceneName, "scene");
    EXPECT_EQ(raw->getSceneInfo()->projectPath, nullptr);
    raw->setPixelAspect(2.0f);
    RawImageRegion region{0, 1, 2, 3, 4};
    raw->setRegion(&region);
    EXPECT_EQ(raw->getRegion()->height, 4);
    int cc = 0;
    raw->setColorCorrections(1, &cc);
    // Unlike the scene name, this data is kept as the caller's pointer, so the caller must keep it
    // alive while the writer may use it.
    EXPECT_EQ(raw->getColorCorrectionData(), &cc);

    auto* names = query<FileNameFormatInterface>(w, 2007101701);
    names->setSeparator('_');
    names->setFrameDigits(2);
    EXPECT_EQ(writer->separator, '_');
    query<TgaSettingsInterface>(w, 2010110901)->setImageType(10);
    EXPECT_EQ(writer->options()->tgaImageType, 10);
    query<ColorCorrectionSettingsInterface>(w, 2014100901)->setWriteColorCorrections(0);
    EXPECT_EQ(writer->writeColorCorrections, 0);

    char out[64];
    // Without kWriteFrameNumber frame 5 is left out; the tag goes together with one of the dots
    // around it.
    EXPECT_TRUE(w->getOutputFileName("shot.<reName>.exr", -1, 0, 5, out, sizeof out));
    EXPECT_STREQ(out, "shot.exr");
    // Two digits were set above, so frame 7 becomes "07". The '_' separator has no effect on the
    // dot before the frame number.
    w->getOutputFileName("shot.png", -1, kWriteFrameNumber, 7, out, sizeof out);
    EXPECT_STREQ(out, "shot.07.png");
    // The <frame> tag takes the number without padding, whatever the digit setting.
    w->getOutputFileName("shot_<frame>.png", -1, kWriteFrameNumber, 7, out, sizeof out);
    EXPECT_STREQ(out, "shot_7.png");
    // False comes back here with the name unchanged, yet the buffer is still filled.
    EXPECT_FALSE(w->getOutputFileName("shot.png", -1, 0, 7, out, sizeof out));
    EXPECT_STREQ(out, "shot.png");
    // Each '#' is replaced by the padded number, so two of them give "07" twice.
    w->getOutputFileName("out/shot_##.png", -1, kWriteFrameNumber, 7, out, sizeof out);
    EXPECT_STREQ(out, "out/shot_0707.png");
    deleteDefaultImageWriter(w);
    EXPECT_EQ(FakeAttribute::live, 1);
}

TEST(DefaultImageWriter, WritesTakeTheirRoute) {
    ImageWriterInterface* w = createDefaultImageWriter();
    DefaultImageWriter* writer = writerOf(w);
    writer->routes = {logPerElement, logMultiChannel};
    query<RawImageSettingsInterface>(w, 2010081801)->setPixelAspect(1.5f);
    FakePixelSource source(2, 2);
    // The multi-channel route needs the flag for exr, is taken without it for tsimg, and is not
    // taken for png or an unknown extension even with the flag.
    struct Case {
        const char* name;
        int32_t flags;
        const char* route;
    } cases[] = {{"a.exr", 0, "element"},
                 {"a.exr", 0x100, "multi"},
                 {"a.tsimg", 0, "multi"},
                 {"a.png", 0x100, "element"},
                 {"a.xyz", 0x100, "element"}};
    for (const Case& c : cases) {
        g_log = {};
        EXPECT_TRUE(w->writeImage(c.name, -1, &source, c.flags, 1).isOk());
        EXPECT_EQ(g_log.route, c.route) << c.name << " " << c.flags;
        EXPECT_TRUE(g_log.optionsOnSource) << c.name;
        // The setting for colour corrections is on by default, so the writer adds 0x200 to the
        // caller's flags.
        EXPECT_EQ(g_log.flags, c.flags | 0x200) << c.name;
    }
    // Holds the aspect of the last case, which must therefore take the per-element route: the
    // other recorder stores 0.
    EXPECT_EQ(g_log.aspect, 1.5f);
    // Only during the write do the options hang on the source.
    EXPECT_EQ(getWriterOptions(&source), nullptr);

    query<ColorCorrectionSettingsInterface>(w, 2014100901)->setWriteColorCorrections(0);
    w->writeImage("a.png", 2, &source, 0, 1);
    EXPECT_EQ(g_log.flags, 0);
    EXPECT_EQ(g_log.formatIndex, 2);
    // Switched off, the setting only stops adding the flag; one that the caller passes still goes
    // through.
    w->writeImage("a.png", 2, &source, 0x200, 1);
    EXPECT_EQ(g_log.flags, 0x200);
    query<ColorCorrectionSettingsInterface>(w, 2014100901)->setWriteColorCorrections(1);
    // The environment variable wins over both the setting and the caller's flag. It is unset
    // before the check so that later tests don't inherit it.
    setenv("ZELK_WRITE_COLOR_CORRECTIONS", "0", 1);
    w->writeImage("a.png", -1, &source, 0x200, 1);
    unsetenv("ZELK_WRITE_COLOR_CORRECTIONS");
    EXPECT_EQ(g_log.flags, 0);
    deleteDefaultImageWriter(w);
}

TEST(DefaultImageWriter, SavesTheMainImageThroughTheSavers) {
    ImageWriterInterface* w = createDefaultImageWriter();
    query<TgaSettingsInterface>(w, 2010110901)->setImageType(10);
    FakePixelSource source(6, 4);
    // Z is added first so that picking the main image by position instead of by channel kind would
    // show up in the pixels.
    source.addChannel("Z", 7, [](int, int) { return AColor{5, 5, 5, 1}; });
    source.addChannel("Alpha", kChannelAlpha, [](int x, int) { return AColor{x / 5.0f, 0, 0, 1}; });
    source.addChannel("RGB color", kChannelColor, [](int x, int y) {
        return AColor{x / 5.0f, y / 3.0f, 0.5f, 1};
    });
    std::string path = kxtest::scratchPath("main.tga");
    ErrorCode r = w->writeImage(path.c_str(), -1, &source, 0, -1);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    // The call passes no flags, so mode 4 can only come from the flag that the writer adds.
    EXPECT_EQ(source.lastColorCorrectionMode, 4);  // the writer asks for colour corrections
    std::vector<uint8_t> b = kxtest::readBytes(path);
    // Byte 2 of a TGA header is the image type, and 10 is run-length encoded true colour.
    EXPECT_EQ(b[2], 10);  // the writer's TGA setting reached the saver
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(path, peer));
    ASSERT_EQ(peer.channels, 4);
    // At x = 5, y = 3 red is 5/5 and alpha is 5/5, both stored as 255; at x = 0 alpha is 0.
    EXPECT_NEAR(peer.at(5, 3, 0), 255, 0.5);
    EXPECT_NEAR(peer.at(5, 3, 3), 255, 0.5);
    EXPECT_NEAR(peer.at(0, 0, 3), 0, 0.5);
    EXPECT_EQ(w->writeImage(kxtest::scratchPath("main.xyz").c_str(), -1, &source, 0, -1).getCode(), 5);
    EXPECT_EQ(w->writeImage(kxtest::scratchPath("main.exr").c_str(), -1, &source, 0x100, -1).getCode(), 5);
    deleteDefaultImageWriter(w);
}
