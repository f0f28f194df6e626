/*
 * Tests the naming rule by itself through makeRenderElementFileName, then runs whole saves into
 * scratch folders and judges them by what lies on disk. Files are checked with shell commands,
 * oiiotool and the OpenEXR headers. Most of the saving tests share Render, a source of five
 * channels in which one carries a skip flag and one the float flag, with writer options attached.
 * Tests change that source or its options between saves, so the order of steps inside a test
 * matters.
 */
#include "sdkutils/bitmaps/writers/render_element_files.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>

#include <map>

#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"

using namespace TsUtils;
using kxtest::FakePixelSource;

TEST(RenderElementFiles, Names) {
    // One row per naming rule; the separator, the frame and the digit count are the same for the
    // whole table and are set in the loop.
    struct Case {
        const char* templ;
        const char* element;
        // The rows with 126 and 1 expect the naming of the main image, those with 7 that of an
        // ordinary element.
        int32_t id;
        bool folders, nameMain, wantFrame;
        const char* expected;
        // The expected return value, which is not the same as a separator in the name:
        // "shot.<reName>.exr" gives true because the mark was replaced, and "shot.png" with
        // folders on gives true although there is no directory to put a folder in.
        bool folder;
    } const cases[] = {
        {"shot.<reName>.exr", "Diffuse Filter", 7, false, false, false, "shot.Diffuse_Filter.exr", true},
        {"shot.<reName>.exr", "RGB color", 126, false, false, false, "shot.exr", true},
        {"shot.<reName>.exr", "RGB color", 1, false, true, false, "shot.rgba.exr", true},
        {"shot.png", "RGB color", 126, false, false, false, "shot.png", false},
        {"shot.png", "Z-Depth", 7, false, false, false, "shot.Z_Depth.png", false},
        {"dir/shot.png", "RGB color", 126, true, true, false, "dir/rgba/shot.rgba.png", true},
        {"dir/shot.png", "Z-Depth", 7, true, true, false, "dir/Z_Depth/shot.Z_Depth.png", true},
        // A scene's element name cannot lead the folder out of the output folder.
        {"dir/shot.png", "../../etc/x", 7, true, true, false, "dir/______etc_x/shot.______etc_x.png", true},
        {"dir/shot.png", "a/b", 7, true, true, false, "dir/a_b/shot.a_b.png", true},
        {"dir/shot.png", "..", 7, true, true, false, "dir/__/shot.__.png", true},
        {"dir/shot.png", "RGB color", 126, true, false, false, "dir/shot.png", false},
        {"shot.png", "Z", 7, true, false, false, "shot.Z.png", true},
        {"shot", "Z", 7, false, false, false, "shot.Z", false},
        {"shot.png", "RGB color", 126, false, false, true, "shot.0012.png", false},
        {"shot_#.png", "RGB color", 126, false, false, true, "shot_0012.png", false},
        {"shot_##.png", "RGB color", 126, false, false, true, "shot_00120012.png", false},
        {"shot_<frame>.png", "RGB color", 126, false, false, true, "shot_12.png", false},
        {"shot.png", "Z", 7, false, false, true, "shot.Z.0012.png", false},
    };
    // At frame 12 with four digits the appended number is 0012. "<frame>" expands to a plain 12,
    // and in "shot_##.png" each '#' expands by itself, which gives 00120012.
    for (const Case& c : cases) {
        ChannelInfo info;
        info.name = c.element;
        info.channelId = c.id;
        char out[1024];
        EXPECT_EQ(makeRenderElementFileName(c.templ, info, '.', c.wantFrame, 12, 4, out, sizeof out,
                                            c.folders, c.nameMain),
                  c.folder)
            << c.templ << " " << c.element;
        EXPECT_STREQ(out, c.expected) << c.templ << " " << c.element;
    }
    ChannelInfo info;
    info.name = "Z";
    info.channelId = 7;
    // A still's name (frame -1) keeps its frame form.
    char still[1024];
    // A negative frame skips the expansion altogether, so "%03d" is plain text and only the
    // element is inserted before the extension.
    makeRenderElementFileName("still_%03d.png", info, '.', false, -1, 4, still, sizeof still, false, false);
    EXPECT_STREQ(still, "still_%03d.Z.png");
    // Eight bytes hold seven characters and the terminator, so "longname_Z.png" is cut to
    // "longnam".
    char small[8];
    makeRenderElementFileName("longname.png", info, '_', false, 0, 4, small, sizeof small, false, false);
    EXPECT_STREQ(small, "longnam");
}

TEST(RenderElementFiles, AFolderWithAPercentSignThatIsThereTakesNoFrame) {
    // "%d" in the folder is a valid frame form, so plain expansion would look for a folder "10012
    // x", which this test does not create.
    const std::string folder = kxtest::scratchPath("100%d x");
    ASSERT_EQ(kxtest::runCommand("mkdir -p " + kxtest::quote(folder)), 0);
    ChannelInfo info;
    info.name = "Z";
    info.channelId = 7;
    char out[1024];
    // The file name has no frame form of its own, so the folder is kept and the number is appended
    // after the element, with the four digits asked for.
    makeRenderElementFileName((folder + "/shot.png").c_str(), info, '.', true, 12, 4, out, sizeof out, false,
                              false);
    EXPECT_EQ(std::string(out), folder + "/shot.Z.0012.png");
    // Here the file name brings its own form: its three digits win over the four passed in, and no
    // further number is appended.
    makeRenderElementFileName((folder + "/shot_%03d.png").c_str(), info, '.', true, 12, 4, out, sizeof out,
                              false, false);
    EXPECT_EQ(std::string(out), folder + "/shot_012.Z.png");
}

namespace {

// A 6 by 4 source with its options registered as a plugin interface. Tests pick a channel by
// position (selected = 2), so a new channel belongs after the existing ones.
struct Render {
    Render() : source(6, 4) {
        source.addChannel("RGB color", kChannelColor, [](int x, int y) {
            return AColor{x / 5.0f, y / 3.0f, 0.5f, 1};
        });
        source.addChannel("Alpha", kChannelAlpha, [](int x, int) { return AColor{x / 5.0f, 0, 0, 1}; });
        source.addChannel("Z-Depth", 7, [](int, int) { return AColor{0.25f, 0.25f, 0.25f, 1}; });
        // 0x200 is one of the skip bits, so no file may appear for this channel.
        source.addChannel(
            "Hidden", 8,
            [](int, int) {
                return AColor{1, 1, 1, 1};
            },
            0x200);
        // 0x40 asks for float colour in this channel's file alone, whatever bit depth the options
        // give.
        source.addChannel(
            "Float", 9,
            [](int, int) {
                return AColor{0.5f, 0.5f, 0.5f, 1};
            },
            0x40);
        source.plugin.addInterface(&options, 0);
    }
    // The source was given the address of options. Members are destroyed in reverse order, options
    // before source, so the interface is taken out here while both still exist.
    ~Render() { source.plugin.removeInterface(&options); }
    FakePixelSource source;
    ImageWriterOptionsInterface options;
};

// True for a regular file only; a folder of the same name does not count.
bool exists(const std::string& path) { return kxtest::runCommand("test -f " + kxtest::quote(path)) == 0; }

// Maps channel names to their sample types, from the header alone. OpenEXR throws if the file is
// missing or is not an EXR, which fails the calling test.
std::map<std::string, Imf::PixelType> exrChannels(const std::string& path) {
    Imf::InputFile file(path.c_str());
    std::map<std::string, Imf::PixelType> out;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
        out[it.name()] = it.channel().type;
    return out;
}

}  // namespace

TEST(RenderElementFiles, EveryElementGetsItsFile) {
    Render render;
    const std::string dir = kxtest::scratchPath("out");
    const std::string templ = dir + "/shot.png";
    // With element folders and a named main image, each element gets a folder of its own, the main
    // image "rgba", and none of these folders is made by the test.
    ErrorCode r = SaveRenderElementFiles(templ.c_str(), &render.source, -1, 3, '.', 4, true,
                                         kWriteFrameNumber, true, 1.0f);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    const std::string main = dir + "/rgba/shot.rgba.0003.png", alpha = dir + "/Alpha/shot.Alpha.0003.png";
    const std::string depth = dir + "/Z_Depth/shot.Z_Depth.0003.png";
    EXPECT_TRUE(exists(main));
    EXPECT_TRUE(exists(alpha));
    EXPECT_TRUE(exists(depth));
    EXPECT_FALSE(exists(dir + "/Hidden/shot.Hidden.0003.png"));
    std::string info;
    // Both files are described in one text. If the first and last place of "4 channel" differ, it
    // occurs at least twice; if it is absent, both searches give npos and the check fails.
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --info " + kxtest::quote(main) + " " + kxtest::quote(depth), &info), 0);
    // Both with the first alpha channel.
    EXPECT_NE(info.find("4 channel"), info.rfind("4 channel")) << info;
    // 0x8: no alpha; 0x2 skips alpha elements, 0x20 the main image; 0x4000 drops the frame number.
    const std::string flat = kxtest::scratchPath("flat.png");
    r = SaveRenderElementFiles(flat.c_str(), &render.source, -1, 3, '_', 4, false,
                               0x8 | 0x2 | 0x20 | 0x4 | 0x4000, false, 1.0f);
    ASSERT_TRUE(r.isOk());
    EXPECT_FALSE(exists(flat));
    EXPECT_FALSE(exists(kxtest::scratchPath("flat_Alpha.png")));
    ASSERT_TRUE(exists(kxtest::scratchPath("flat_Z_Depth.png")));
    ASSERT_EQ(kxtest::runCommand("oiiotool --info " + kxtest::quote(kxtest::scratchPath("flat_Z_Depth.png")),
                                 &info),
              0);
    EXPECT_NE(info.find("3 channel"), std::string::npos) << info;

    // A selected channel only, under the name as given.
    render.source.selected = 2;
    // Reset because the saves above used the same source; the count below must belong to this one
    // call.
    render.source.requests = 0;
    const std::string only = kxtest::scratchPath("only.png");
    ASSERT_TRUE(
        SaveRenderElementFiles(only.c_str(), &render.source, -1, 3, '.', 4, true, 0x4, true, 1.0f).isOk());
    EXPECT_TRUE(exists(only));
    EXPECT_EQ(render.source.requests, 1);

    // An extension without a writer gives code 5, even though a channel is still selected from the
    // step above.
    EXPECT_EQ(SaveRenderElementFiles("x.xyz", &render.source, -1, 0, '.', 4, false, 0, false, 1.0f).getCode(),
              5);
}

TEST(RenderElementFiles, ElementFoldersStayInsideTheOutputFolder) {
    FakePixelSource source(4, 2);
    source.addChannel("RGB color", kChannelColor, [](int, int) { return AColor{1, 0, 0, 1}; });
    source.addChannel("../../escape", 7, [](int, int) { return AColor{0.5f, 0.5f, 0.5f, 1}; });
    source.addChannel("sub/dir", 8, [](int, int) { return AColor{0.25f, 0.25f, 0.25f, 1}; });
    // The listing below starts at this parent folder, so a file that lands beside "out" shows up
    // as an extra line.
    const std::string base = kxtest::scratchPath("inside");
    const std::string dir = base + "/out";
    const std::string templ = dir + "/shot.png";
    // Frame 0 is a valid frame, but without kWriteFrameNumber in the flags no number is appended.
    ASSERT_TRUE(SaveRenderElementFiles(templ.c_str(), &source, -1, 0, '.', 4, true, 0, true, 1.0f).isOk());
    EXPECT_TRUE(exists(dir + "/______escape/shot.______escape.png"));
    EXPECT_TRUE(exists(dir + "/sub_dir/shot.sub_dir.png"));
    std::string listing;
    // find gives no fixed order, so the list is sorted before it is compared as one string.
    ASSERT_EQ(kxtest::runCommand("find " + kxtest::quote(base) + " -type f | sort", &listing), 0);
    EXPECT_EQ(listing, dir + "/______escape/shot.______escape.png\n" + dir + "/rgba/shot.rgba.png\n" + dir +
                           "/sub_dir/shot.sub_dir.png\n");
}

// Linux takes paths of 4,095 bytes: every element of a deep output folder gets its file
// there, under the whole name, and nothing is written anywhere else.
TEST(RenderElementFiles, EveryElementLandsInADeepOutputFolder) {
    Render render;
    // The folder has to start empty: files left from an earlier run would appear in the listing.
    const std::string base = kxtest::emptyScratchFolder("deep");
    std::string dir = base;
    // Five folders of 250 characters and their separators add 1255 bytes, while each single name
    // stays below the usual Linux limit of 255 bytes.
    for (char c : std::string("abcde")) dir += "/" + std::string(250, c);
    ASSERT_EQ(kxtest::runCommand("mkdir -p " + kxtest::quote(dir)), 0);
    ASSERT_GT(dir.size(), 1260u);
    ASSERT_TRUE(SaveRenderElementFiles((dir + "/shot.png").c_str(), &render.source, -1, 3, '.', 4, false,
                                       kWriteFrameNumber, false, 1.0f)
                    .isOk());
    // The deep folder shows as "<deep>" in the listing: a file written elsewhere keeps its folders.
    std::string listing;
    ASSERT_EQ(kxtest::runCommand("find " + kxtest::quote(base) + " -type f | sort", &listing), 0);
    // The replacement does not contain dir, so searching again from the same place still comes to
    // an end.
    for (size_t at = listing.find(dir); at != std::string::npos; at = listing.find(dir, at))
        listing.replace(at, dir.size(), "<deep>");
    // Four files for five channels: Hidden is skipped, and the main image carries no element name
    // because nameMainImage is false.
    EXPECT_EQ(listing,
              "<deep>/shot.0003.png\n<deep>/shot.Alpha.0003.png\n<deep>/shot.Float.0003.png\n"
              "<deep>/shot.Z_Depth.0003.png\n");
}

TEST(RenderElementFiles, AFailedElementIsReportedAfterTheOthersAreSaved) {
    Render render;
    // The main image's name is taken by a folder; the elements after it still get their files.
    const std::string templ = kxtest::scratchPath("taken.png");
    ASSERT_EQ(kxtest::runCommand("mkdir -p " + kxtest::quote(templ)), 0);
    // Without folders and without a named main image, channel 0 is saved under the template
    // itself, which is now a folder. Its error comes first and must outlast the three successful
    // saves that follow.
    ErrorCode r = SaveRenderElementFiles(templ.c_str(), &render.source, -1, 0, '.', 4, false, 0, false, 1.0f);
    ASSERT_EQ(r.getCode(), 1) << r.toString().c_str();
    EXPECT_STREQ(r.first()->location, "SavePNGFile_pb");
    EXPECT_TRUE(exists(kxtest::scratchPath("taken.Alpha.png")));
    EXPECT_TRUE(exists(kxtest::scratchPath("taken.Z_Depth.png")));
    EXPECT_TRUE(exists(kxtest::scratchPath("taken.Float.png")));
}

TEST(RenderElementFiles, ExrElementsAndTheirLayers) {
    Render render;
    // The name starts with "CryptoObject", the layer name that the attribute text further down
    // declares; until that text is set, nothing ties this channel to a layer.
    const int32_t crypto = render.source.addChannel("CryptoObject00", 60, [](int, int) {
        return AColor{1, 2, 3, 1};
    });
    render.options.exrCompression = 9;  // DWAA
    // With 16 bits the main image's colour is stored as HALF, which makes the FLOAT of the flagged
    // channel stand out below.
    render.options.exrBitsPerChannel = 16;
    const std::string templ = kxtest::scratchPath("e.exr");
    ASSERT_TRUE(
        SaveRenderElementFiles(templ.c_str(), &render.source, -1, 0, '.', 4, false, 0x8, false, 1.0f).isOk());
    // No attribute text: no layer list, so the cryptomatte element is an ordinary one.
    EXPECT_EQ(exrChannels(kxtest::scratchPath("e.CryptoObject00.exr")).count("R"), 1u);
    // The float flag of a channel asks for float colour.
    EXPECT_EQ(exrChannels(kxtest::scratchPath("e.Float.exr")).at("R"), Imf::FLOAT);
    EXPECT_EQ(exrChannels(templ).at("R"), Imf::HALF);

    // Two entries share the key 0a and describe one cryptomatte layer; the third is a free
    // attribute. The second save writes the same files again, now with a layer list.
    render.options.exrExtraAttributes = "cryptomatte/0a/name=CryptoObject; cryptomatte/0a/manifest=m; note=n";
    ASSERT_TRUE(
        SaveRenderElementFiles(templ.c_str(), &render.source, -1, 0, '.', 4, false, 0x8, false, 1.0f).isOk());
    const std::string cryptoFile = kxtest::scratchPath("e.CryptoObject00.exr");
    // "red" in place of "R" shows that the element was now written as a cryptomatte layer.
    EXPECT_EQ(exrChannels(cryptoFile).count("red"), 1u);
    Imf::InputFile file(cryptoFile.c_str());
    EXPECT_NE(file.header().findTypedAttribute<Imf::StringAttribute>("cryptomatte/0a/manifest"), nullptr);
    Imf::InputFile other(kxtest::scratchPath("e.Z_Depth.exr").c_str());
    // findTypedAttribute gives null for an absent attribute: the manifest belongs only in the
    // layer's own file, while the free note reaches ordinary elements too.
    EXPECT_EQ(other.header().findTypedAttribute<Imf::StringAttribute>("cryptomatte/0a/manifest"), nullptr);
    EXPECT_NE(other.header().findTypedAttribute<Imf::StringAttribute>("note"), nullptr);
    (void)crypto;
}
