// The EXR multi-channel file: the parts and channels it writes, its header attributes, its
// data windows and batches, tiles, and reading files back (ours and the image tool's). Every
// written file is also read by the image tool.
#include "sdkutils/render_output/exr_file.h"

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFloatVectorAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfInputPart.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfMultiPartInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>
#include <ImfStringVectorAttribute.h>
#include <ImfThreading.h>
#include <ImfVecAttribute.h>
#include <gtest/gtest.h>
#include <half.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/exr_file_data.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/typed_attributes.h"

using namespace TsUtils;
using kxtest::ChannelSpec;
using kxtest::RecordingCallback;

namespace {

using Specs = std::vector<ChannelSpec>;

// The position in this list is also the region's channel number, the c given to patternValue and
// the "index" in zelkChannelInfo, and the tests write those numbers out (0, 3, 5, 7 for exact
// pixels, 6 for the ids). Append rather than reorder. The entries cover colour, alpha, a lone
// depth, a dotted layer name, two and three components and an integer. The first entry's 0x4001
// shows up as 16385 in the JSON.
const Specs kEight = {{kRegionColor, 126, "RGB color", 0x4001}, {kRegionColor, 125, "Alpha", 0},
                      {kRegionFloat, 117, "ZDepth", 0},         {kRegionColor, 7, "Diffuse", 0},
                      {kRegionColor, 8, "lightmix.Key", 0},     {kRegionFloat2, 9, "Velocity", 0},
                      {kRegionInt, 10, "RenderID", 0},          {kRegionVector, 11, "Normals", 0}};

// Result of one whole write. The path is kept even on failure, so that a test can check that
// nothing was left on disk.
struct Written {
    std::string path;
    // The write's error if there was one, otherwise the one from Close.
    ErrorCode error;
};

// The defaults give a 16-bit file holding the whole image, without tiles. A test changes just the
// settings it is about.
struct Options {
    // 16 gives half channels and 32 gives float ones. Tests that compare pixels exactly need 32,
    // as half rounds the values.
    int32_t bits = 16;
    // 0 means that setUp makes no call and the file keeps the setting it starts with.
    int32_t compression = 0;
    // 0 takes the render region as data window, 1 the box around the alpha inside that region, 2
    // the whole image whatever the region says.
    int32_t mode = 2;
    // The first member is wholeImage, followed by x, y, width and height. With -1 the numbers
    // after it do not matter; with 0 they count.
    RenderRegion region{-1, 0, 0, 0, 0};
    int32_t tileWidth = 0, tileHeight = 0, variable = 0;
};

// The unique_ptrs keep ownership with the caller, because the table that setUp passes to the file
// holds plain pointers to these objects.
std::vector<std::unique_ptr<RegionChannelInfoContainer>> describe(const Specs& specs) {
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> out;
    for (const ChannelSpec& s : specs)
        out.push_back(
            std::make_unique<RegionChannelInfoContainer>(s.type, s.alias, CharString(s.name), s.flags));
    return out;
}

// The settings in the order the EXR saver makes them, up to the channel list.
void setUp(ExrFile& file, const std::string& path, int32_t w, int32_t h, const Specs& specs, const Options& o,
           std::vector<std::unique_ptr<RegionChannelInfoContainer>>& owned) {
    // ASSERT_TRUE needs a function that returns void, so the descriptions leave through owned
    // instead of a return value. A failed assertion here ends setUp and marks the test as failed,
    // but does not leave the test's own body.
    ASSERT_TRUE(file.Create(path.c_str(), nullptr).isOk());
    ASSERT_TRUE(file.WriteHeader(o.bits).isOk());
    // Code 0 must not be passed on as a setting: exrCompressionOfCode turns it into ZIP, while a
    // file whose compression was left alone is expected to come out as ZIPS.
    if (o.compression) file.setCompression(o.compression);
    // The resolution has to precede the channel list, as WTChannelInfo returns -2 without it.
    ASSERT_TRUE(file.WTResolution(w, h, 1.0f).isOk());
    ASSERT_TRUE(file.WTRenderRegion(o.region).isOk());
    file.setDataWindowMode(o.mode);
    ASSERT_TRUE(file.WTTileInfo(o.tileWidth, o.tileHeight, o.variable).isOk());
    // Assigning frees the descriptions of an earlier file, so a test may reuse its vector for a
    // second file once the first one is closed.
    owned = describe(specs);
    Table<RegionChannelInfoContainer*> list(100);
    for (auto& d : owned) list.add(d.get());
    ASSERT_TRUE(file.WTChannelInfo(list).isOk());
}

// Writes region in one call, as one part (kind 0) or several (kind 2). The resolution is taken
// from the region itself, so the check that both sizes agree cannot fail here; the test of that
// check calls setUp with its own size.
Written writeScanLines(const std::string& name, int32_t kind, TsRegionData& region, const Specs& specs,
                       const Options& o = Options()) {
    Written out{kxtest::scratchPath(name), ErrorCode()};
    ExrFile file(kind);
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
    setUp(file, out.path, region.width(), region.height(), specs, o, owned);
    out.error = file.WTRegion(&region, -1, 0, 0, nullptr);
    // Close runs after a failed write too, and its result counts: the output stream can fail while
    // OpenEXR completes the file, which WTRegion cannot report. The write's error wins when both
    // fail, as it came first.
    ErrorCode closed = file.Close();
    if (out.error.isOk()) out.error = closed;
    return out;
}

// An OpenEXR channel list is sorted by name in byte order, with capitals before small letters,
// whatever order the channels were inserted in. Expected lists must follow that: A, B, G, R, and
// "Z" before "lightmix.Key.B".
std::vector<std::string> channelNames(const Imf::Header& h) {
    std::vector<std::string> names;
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it) names.push_back(it.name());
    return names;
}

// Several tests call this and drop the text, since the exit status checked here already shows that
// the image tool can read the file. The error stream is merged into the output so that a failure
// prints the tool's own message. -a covers the further parts, not just the first.
std::string toolInfo(const std::string& path) {
    std::string info;
    EXPECT_EQ(kxtest::runCommand("oiiotool -a --info -v " + kxtest::quote(path) + " 2>&1", &info), 0) << info;
    return info;
}

// The float of channel (in the part) at (x, y), as OpenEXR reads it back.
float pixelOf(const std::string& path, int part, const char* channel, int x, int y) {
    // x and y are image coordinates, not offsets into the data window. The slice asks for FLOAT,
    // so OpenEXR converts half and integer channels. A channel name the part does not have is no
    // error: OpenEXR fills the slice with 0.
    Imf::MultiPartInputFile file(path.c_str());
    Imf::InputPart in(file, part);
    const Imath::Box2i dw = in.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1;
    std::vector<float> row(static_cast<size_t>(w));
    Imf::FrameBuffer fb;
    // OpenEXR puts pixel (x, y) at base + x * xStride + y * yStride, so the base is moved back
    // until the window's first pixel of line y falls on row[0]. For a window from x = 4 that is 20
    // wide and y = 4, the base is row - 84, and pixel (5, 4) lands at 5 + 80 - 84 = 1. One row is
    // enough because a single line is read.
    fb.insert(channel, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(row.data() - dw.min.x - int64_t(y) * w),
                                  4, size_t(w) * 4));
    in.setFrameBuffer(fb);
    in.readPixels(y);
    return row[size_t(x - dw.min.x)];
}

}  // namespace

// Eight channels make seven parts, because alpha joins the colour in "rgba". A lone depth becomes
// "Z" in "depth", a dotted name is split into part and channel prefix, and a single-component
// channel such as the integer goes to "other".
TEST(ExrFile, MultiPartLayoutOfTheEightChannels) {
    auto region = kxtest::makeRegion(16, 8, kEight);
    const Written w = writeScanLines("eight.exr", 2, *region, kEight);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    Imf::MultiPartInputFile file(w.path.c_str());
    // Parts stand in the order in which kEight first needs them; the names inside a part are
    // sorted by OpenEXR.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"rgba", {"A", "B", "G", "R"}}, {"depth", {"Z"}},
        {"Diffuse", {"B", "G", "R"}},   {"lightmix", {"Key.B", "Key.G", "Key.R"}},
        {"Velocity", {"X", "Y"}},       {"other", {"RenderID"}},
        {"Normals", {"X", "Y", "Z"}}};
    // Fatal, because the loop and the part numbers used further down index by position.
    ASSERT_EQ(file.parts(), int(expected.size()));
    for (int p = 0; p < file.parts(); ++p) {
        EXPECT_EQ(file.header(p).name(), expected[size_t(p)].first);
        EXPECT_EQ(channelNames(file.header(p)), expected[size_t(p)].second) << p;
    }
    // Part 5 is "other". An integer channel stays UINT although the file's 16 bits make the colour
    // half.
    EXPECT_EQ(file.header(5).channels().findChannel("RenderID")->type, Imf::UINT);
    EXPECT_EQ(file.header(0).channels().findChannel("R")->type, Imf::HALF);
    // The channel information names every channel, with its running index.
    const std::string info = file.header(0).typedAttribute<Imf::StringAttribute>("zelkChannelInfo").value();
    // The keys are the names in the file, with the part as prefix ("depth.Z", not the "ZDepth"
    // that was passed in). Each record is searched for separately because the JSON follows the
    // hash map's slot order, which is not the channel order.
    for (const char* entry : {"\"RGB color\":{\"alias\":126,\"index\":0,\"flags\":16385,\"type\":2}",
                              "\"Alpha\":{\"alias\":125,\"index\":1,\"flags\":0,\"type\":2}",
                              "\"depth.Z\":{\"alias\":117,\"index\":2,\"flags\":0,\"type\":1}",
                              "\"lightmix.Key\":{\"alias\":8,\"index\":4,\"flags\":0,\"type\":2}",
                              "\"other.RenderID\":{\"alias\":10,\"index\":6,\"flags\":0,\"type\":4}"})
        EXPECT_NE(info.find(entry), std::string::npos) << entry << " in " << info;
    EXPECT_EQ(info.front(), '{');
    // find gives the first blank in the whole text. "RGB color" has its blank three characters in,
    // so a blank after an earlier comma or colon would make the two positions differ.
    EXPECT_EQ(info.find(' '), info.find("RGB color") + 3);  // the only blank is in a key

    // Pixels: colour, alpha (the mean of its three values), depth, an integer.
    const auto value = [](int32_t c, int x, int y, int k) { return kxtest::patternValue(c, y * 16 + x, k); };
    // The pattern is addressed by pixel number, here 5 * 16 + 3 = 83, and component 1 is green.
    // The tolerance allows for half precision.
    EXPECT_NEAR(pixelOf(w.path, 0, "G", 3, 5), value(0, 3, 5, 1), 1e-3);
    EXPECT_NEAR(pixelOf(w.path, 0, "A", 7, 2),
                (value(1, 7, 2, 0) + value(1, 7, 2, 1) + value(1, 7, 2, 2)) / 3, 1e-3);
    EXPECT_NEAR(pixelOf(w.path, 1, "Z", 15, 7), value(2, 15, 7, 0), 1e-3);
    // Part 6 is "Normals", so this Z is the third component of a vector. The depth's Z has the
    // same channel name but lives in part 1.
    EXPECT_NEAR(pixelOf(w.path, 6, "Z", 1, 1), value(7, 1, 1, 2), 1e-3);

    // The image tool reads the same parts and channels.
    const std::string tool = toolInfo(w.path);
    // The tool counts parts from 0, so number 6 proves the seventh.
    EXPECT_NE(tool.find("subimage  6"), std::string::npos) << tool;
    for (const char* name : {"\"rgba\"", "\"depth\"", "\"lightmix\"", "\"other\"", "\"Normals\""})
        EXPECT_NE(tool.find(std::string("name: ") + name), std::string::npos) << name << "\n" << tool;
    // The tool lists colour as R, G, B, while the file itself holds the names sorted as B, G, R.
    EXPECT_NE(tool.find("Key.R, Key.G, Key.B"), std::string::npos) << tool;
}

// With one part the layer name moves into the channel names, and just the main colour, alpha and
// lone depth go without it. The second half checks how flags, several depths and the compression
// change names and parts.
TEST(ExrFile, SinglePartNamesAndPartRules) {
    auto region = kxtest::makeRegion(8, 4, kEight);
    const Written w = writeScanLines("single.exr", 0, *region, kEight);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    Imf::MultiPartInputFile file(w.path.c_str());
    ASSERT_EQ(file.parts(), 1);
    std::vector<std::string> names = channelNames(file.header(0));
    // Components add up to 17: colour 3, alpha 1, depth 1, Diffuse 3, Key 3, Velocity 2, RenderID
    // 1, Normals 3. RenderID has a single component and so gets no suffix. "lightmix" comes last
    // because small letters sort after capitals.
    const std::vector<std::string> expected = {"A",
                                               "B",
                                               "Diffuse.B",
                                               "Diffuse.G",
                                               "Diffuse.R",
                                               "G",
                                               "Normals.X",
                                               "Normals.Y",
                                               "Normals.Z",
                                               "R",
                                               "RenderID",
                                               "Velocity.X",
                                               "Velocity.Y",
                                               "Z",
                                               "lightmix.Key.B",
                                               "lightmix.Key.G",
                                               "lightmix.Key.R"};
    EXPECT_EQ(names, expected);
    const std::string tool = toolInfo(w.path);
    EXPECT_NE(tool.find("17 channel"), std::string::npos) << tool;

    // Two depths keep their names in "other"; alpha listed first still joins rgba; long
    // colour names with DWAA only; 0x40 stays float in a half file; a hidden channel with
    // 0x20000 is only listed.
    const Specs more = {{kRegionColor, 125, "Alpha", 0},
                        {kRegionColor, 126, "RGB color", 0x1000},
                        {kRegionFloat, 117, "ZDepth", 0x40},
                        {kRegionFloat, 117, "ZDepth2", 0},
                        {kRegionColor, 7, "Hidden", 0x200 | 0x20000},
                        {kRegionColor, 8, "Gone", 0x200}};
    auto second = kxtest::makeRegion(8, 4, more);
    // Code 9 is DWAA and 4 is ZIP. The same 0x1000 flag is set in both rounds, so the difference
    // in names comes from the compression alone.
    for (int32_t compression : {9, 4}) {
        Options o;
        o.compression = compression;
        const Written m = writeScanLines("more.exr", 2, *second, more, o);
        ASSERT_TRUE(m.error.isOk()) << m.error.toString().c_str();
        Imf::MultiPartInputFile f(m.path.c_str());
        // Neither "Hidden" nor "Gone" makes a part: both carry 0x200, which keeps pixels out of
        // the file.
        ASSERT_EQ(f.parts(), 2);
        const std::vector<std::string> rgba = compression == 9
                                                  ? std::vector<std::string>{"A", "blue", "green", "red"}
                                                  : std::vector<std::string>{"A", "B", "G", "R"};
        EXPECT_EQ(channelNames(f.header(0)), rgba);
        EXPECT_EQ(f.header(1).name(), "other");
        // The short "Z" would be ambiguous with two depths, so both keep their own names and move
        // to "other".
        EXPECT_EQ(channelNames(f.header(1)), (std::vector<std::string>{"ZDepth", "ZDepth2"}));
        EXPECT_EQ(f.header(1).channels().findChannel("ZDepth")->type, Imf::FLOAT);
        EXPECT_EQ(f.header(1).channels().findChannel("ZDepth2")->type, Imf::HALF);
        const std::string info = f.header(0).typedAttribute<Imf::StringAttribute>("zelkChannelInfo").value();
        // The index counts the channels as listed, so "Hidden" has 4 although it has no pixels.
        // "Gone" has 0x200 without 0x20000 and is missing from the information as well.
        EXPECT_NE(info.find("\"Hidden\":{\"alias\":7,\"index\":4"), std::string::npos) << info;
        EXPECT_EQ(info.find("Gone"), std::string::npos) << info;
        toolInfo(m.path);
    }
}

// A half file holds light past the half's range as its largest value, as the beauty saturates
// there: a sun's 100,000 written as inf would turn to NaN in any composite that scales it by 0.
TEST(ExrFile, LightPastTheHalfRangeSaturatesInAHalfFile) {
    // Two channels, because the rule must hold for the beauty and for an ordinary layer alike.
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}, {kRegionColor, 1007, "Background", 0}};
    auto region = kxtest::makeRegion(4, 2, specs);
    // One value above the range, one below it, and one exactly at the half's largest value, which
    // must come through unchanged.
    const float bright[3] = {1e5f, -3e9f, 65504.0f};
    // Element 5 of a region 4 pixels wide is pixel (1, 1), the one read back below.
    for (int32_t c : {0, 1}) std::memcpy(region->channel(c)->storage->element(5), bright, sizeof bright);
    const Written w = writeScanLines("bright.exr", 0, *region, specs);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    Imf::MultiPartInputFile file(w.path.c_str());
    // Saturation applies to half channels, so the checks after this would prove nothing in a float
    // file.
    EXPECT_EQ(file.header(0).channels().findChannel("Background.R")->type, Imf::HALF);
    for (const char* channel : {"R", "Background.R"}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(pixelOf(w.path, 0, channel, 1, 1), 65504.0f);
    }
    EXPECT_EQ(pixelOf(w.path, 0, "Background.G", 1, 1), -65504.0f);
    EXPECT_EQ(pixelOf(w.path, 0, "Background.B", 1, 1), 65504.0f);
    std::string stats;
    ASSERT_EQ(kxtest::runCommand("oiiotool " + kxtest::quote(w.path) + " --printstats 2>&1", &stats), 0)
        << stats;
    // Six zeros for the two colour channels' six components, counted by the image tool over the
    // whole image and not just the pixel set above.
    EXPECT_NE(stats.find("InfCount: 0 0 0 0 0 0 \n"), std::string::npos) << stats;
}

// Sets each kind of metadata before the first region, since the scan-line writer builds its
// headers when the region arrives, then reads the attributes back with OpenEXR and the image tool.
TEST(ExrFile, HeaderAttributes) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}};
    auto region = kxtest::makeRegion(4, 4, specs);
    const std::string path = kxtest::scratchPath("attributes.exr");
    ExrFile file(2);
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
    setUp(file, path, 4, 4, specs, Options(), owned);
    CameraInfo camera{};
    // Element i holds i, so a transposed matrix would show: [1][2] must be 1 * 4 + 2 = 6, while
    // its mirror image would give 9.
    for (int i = 0; i < 16; ++i) camera.transform[i] = float(i);
    camera.projection = 3;
    camera.fieldOfView = 0.75f;
    camera.fNumber = 8;
    ASSERT_TRUE(file.WTCameraInfo(camera).isOk());
    // Entries are split at semicolons with the blanks around them dropped, and the type follows
    // from the text: 1 is an int, 2.5 a float, (1,2) an int pair, and (0.5, 1, 2) a float triple
    // because one member has a fraction. Quotes are removed. The last entry reuses a name that the
    // camera sets too.
    ASSERT_TRUE(
        file.WTExtraAttributes("a=1; b = 2.5 ;c=(1,2); d=(0.5, 1, 2); e=hello; f='x y'; cameraFov=0.5")
            .isOk());
    RIAttributeList list;
    auto* texts = new RIArrayAttribute<CharString>(CharString("names"));
    texts->items().add(CharString("one"));
    texts->items().add(CharString("two"));
    list.add(texts);
    // An array without items must still be written, as an empty vector attribute.
    list.add(new RIArrayAttribute<float>(CharString("empty")));
    ASSERT_TRUE(file.WTTypedAttributes(list).isOk());
    // One correction reported as applied but none supplied to run. The header gets the 1, and the
    // pixels are not changed.
    ASSERT_TRUE(file.setColorCorrections(1, 0, nullptr).isOk());
    ASSERT_TRUE(file.WTVFB2LayersInfo("{\"layers\":[]}").isOk());
    RendererInfoMap info;
    // Fills in the standard entries first, among them zelkrevision, which is looked up further
    // down without being set here.
    initRendererInfo(info);
    info.insert("host", CharString("render-01"));
    ASSERT_TRUE(file.WTZelkInfo(info).isOk());
    // The scan-line file keeps no stamp text before its headers exist.
    EXPECT_EQ(file.WTStampText("stamp").getCode(), -3);
    // Empty text is accepted even without headers, as there is nothing to store.
    EXPECT_TRUE(file.WTStampText("").isOk());
    ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
    ASSERT_TRUE(file.WTStampText("stamped").isOk());  // now into the built header (not the file)
    ASSERT_TRUE(file.Close().isOk());
    EXPECT_TRUE(file.Close().isOk());  // twice

    Imf::MultiPartInputFile in(path.c_str());
    const Imf::Header& h = in.header(0);
    EXPECT_EQ(h.typedAttribute<Imf::M44fAttribute>("cameraTransform").value()[1][2], 6.0f);
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("cameraProjection").value(), 3);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("cameraFov").value(), 0.5f);  // the extra text came later
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("cameraFNumber").value(), 8.0f);
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("a").value(), 1);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("b").value(), 2.5f);
    EXPECT_EQ(h.typedAttribute<Imf::V2iAttribute>("c").value(), Imath::V2i(1, 2));
    EXPECT_EQ(h.typedAttribute<Imf::V3fAttribute>("d").value(), Imath::V3f(0.5f, 1, 2));
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("f").value(), "x y");
    EXPECT_EQ(h.typedAttribute<Imf::StringVectorAttribute>("names").value(),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(h.typedAttribute<Imf::FloatVectorAttribute>("empty").value().empty());
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("vfb2_layers_json").value(), "{\"layers\":[]}");
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("applied_color_corrections").value(), 1);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("zelkInfo/host").value(), "render-01");
    EXPECT_NE(h.findTypedAttribute<Imf::StringAttribute>("zelkInfo/zelkrevision"), nullptr);
    const std::string tool = toolInfo(path);
    EXPECT_NE(tool.find("zelkInfo/host: \"render-01\""), std::string::npos) << tool;
    EXPECT_NE(tool.find("cameraProjection: 3"), std::string::npos) << tool;

    // An extra int under the camera's float name replaces it.
    ExrFile clash(0);
    const std::string replaced = kxtest::scratchPath("clash.exr");
    setUp(clash, replaced, 4, 4, specs, Options(), owned);
    ASSERT_TRUE(clash.WTCameraInfo(camera).isOk());
    // OpenEXR throws when an attribute is inserted under an existing name with another type. "35"
    // has no fraction and is an int while the camera's value is a float, so the old attribute has
    // to go before the new one is added.
    ASSERT_TRUE(clash.WTExtraAttributes("cameraFov=35").isOk());
    ASSERT_TRUE(clash.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
    ASSERT_TRUE(clash.Close().isOk());
    EXPECT_EQ(Imf::MultiPartInputFile(replaced.c_str())
                  .header(0)
                  .typedAttribute<Imf::IntAttribute>("cameraFov")
                  .value(),
              35);
}

// The first half writes files and checks the window for each mode; the second asks batchPlan
// directly, without a file, for its number of lines and threads.
TEST(ExrFile, DataWindowsAndBatches) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}, {kRegionColor, 125, "Alpha", 0}};
    auto region = kxtest::makeRegion(40, 30, specs);
    // Alpha only inside (10, 5)-(20, 12).
    const RegionChannel* alpha = region->channel(1);
    // Alpha has three floats per pixel, 12 bytes in all. They are set equal, so their mean is 0.5
    // inside the box and 0 outside it.
    for (int32_t p = 0; p < 40 * 30; ++p) {
        const int x = p % 40, y = p / 40;
        const float v = (x >= 10 && x < 20 && y >= 5 && y < 12) ? 0.5f : 0.0f;
        const float three[3] = {v, v, v};
        std::memcpy(alpha->storage->element(p), three, 12);
    }
    struct Case {
        int32_t mode;
        RenderRegion region;
        Imath::Box2i window;
    } const cases[] = {
        {0, {0, 4, 3, 20, 10}, Imath::Box2i({4, 3}, {23, 12})},
        {0, {-1, 0, 0, 0, 0}, Imath::Box2i({0, 0}, {39, 29})},
        {1, {0, 0, 0, 40, 30}, Imath::Box2i({10, 5}, {19, 11})},
        {1, {0, 0, 0, 5, 5}, Imath::Box2i({0, 0}, {0, 0})},  // no alpha inside: one pixel at the corner
        {2, {0, 4, 3, 20, 10}, Imath::Box2i({0, 0}, {39, 29})},
    };
    for (const Case& c : cases) {
        Options o;
        o.mode = c.mode;
        o.region = c.region;
        const Written w = writeScanLines("window.exr", 2, *region, specs, o);
        ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
        Imf::MultiPartInputFile in(w.path.c_str());
        EXPECT_EQ(in.header(0).dataWindow(), c.window) << c.mode;
        // The display window stays the full image in every mode; this is how a reader knows where
        // a cropped window belongs.
        EXPECT_EQ(in.header(0).displayWindow(), Imath::Box2i({0, 0}, {39, 29}));
        // Pixel (5, 4) must come from element 4 * 40 + 5 = 165 of the full region. A writer that
        // counted from the window's corner would store a different element there.
        if (c.mode == 0 && c.region.wholeImage == 0) {
            EXPECT_NEAR(pixelOf(w.path, 0, "R", 5, 4), kxtest::patternValue(0, 4 * 40 + 5, 0), 1e-3);
        }
        toolInfo(w.path);
    }

    ExrFileData data(true);
    data.width = 1920;
    data.height = 1080;
    // x1 and y1 are exclusive here, unlike the corners of the OpenEXR windows above.
    data.x1 = 1920;
    data.y1 = 1080;
    data.setCompression(4);
    int32_t lines = 0, threads = 0;
    data.batchPlan(lines, threads);
    // Code 4 is ZIP with 16 lines per chunk, so 96 lines are six chunks, and more than six threads
    // would find no work. The thread count is also held to OpenEXR's global number, which depends
    // on the machine, so the test sets upper bounds instead of a value.
    EXPECT_EQ(lines, 96);
    EXPECT_LE(threads, 6);
    EXPECT_LE(threads, Imf::globalThreadCount());
    data.setCompression(10);
    data.batchPlan(lines, threads);
    // Code 10 is DWAB, whose chunks are 256 lines high; a batch is at least one chunk.
    EXPECT_EQ(lines, 256);
    data.y1 = 100;
    data.batchPlan(lines, threads);
    // A batch is never higher than the data window, here 100 lines, even if that is less than a
    // chunk.
    EXPECT_EQ(lines, 100);
}

TEST(ExrFile, ARegionOfAnotherSizeIsRefusedAndWritesNothing) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}};
    auto region = kxtest::makeRegion(8, 8, specs);
    const std::string path = kxtest::scratchPath("other_size.exr");
    // The scratch file of an earlier run would make the check for a missing file fail, so it is
    // removed first.
    std::remove(path.c_str());
    ExrFile file(0);
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
    // The file is told 16 by 8 while the region is 8 by 8.
    setUp(file, path, 16, 8, specs, Options(), owned);
    const ErrorCode refused = file.WTRegion(region.get(), -1, 0, 0, nullptr);
    ASSERT_TRUE(refused.isError());
    EXPECT_STREQ(refused.first()->location, "ExrFileData::writeRegion");
    // A refusal is reported once, by the write. Close has nothing open and succeeds.
    EXPECT_TRUE(file.Close().isOk());
    EXPECT_FALSE(std::ifstream(path).good());
}

// A window without a single pixel of the image is an error found before the file is created, so no
// file may remain. A partial overlap is cut to the image instead.
TEST(ExrFile, ARegionOutsideTheImageIsRefusedAndWritesNothing) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}};
    auto region = kxtest::makeRegion(40, 30, specs);
    // The image is 40 by 30. The cases sit on the borders: x = 40 and y = 30 are the first column
    // and line outside it, and -10 with width 10 ends just before column 0.
    struct Case {
        int32_t mode;
        RenderRegion region;
    } const cases[] = {
        {0, {0, 45, 35, 10, 10}},  // past the last row and column
        {0, {0, 40, 3, 10, 10}},   // just right of the image
        {0, {0, -10, 3, 10, 10}},  // just left of it
        {0, {0, 4, 30, 10, 10}},   // just below it
        {0, {0, 4, 3, 0, 10}},     // no width
        {0, {0, 4, 3, 10, 0}},     // no height
        {1, {0, 45, 35, 10, 10}},  // cropped to the alpha inside the region
    };
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath("outside.exr");
        std::remove(path.c_str());
        Options o;
        o.mode = c.mode;
        o.region = c.region;
        const Written w = writeScanLines("outside.exr", 2, *region, specs, o);
        ASSERT_TRUE(w.error.isError()) << c.region.x << ", " << c.region.y;
        EXPECT_STREQ(w.error.first()->location, "ExrFileData::writeRegion");
        EXPECT_FALSE(std::ifstream(path).good()) << c.region.x << ", " << c.region.y;
    }
    // A region reaching past the image is cut to it, and the whole image ignores the region.
    Options o;
    o.mode = 0;
    o.region = {0, 35, 25, 10, 10};
    Written w = writeScanLines("outside.exr", 2, *region, specs, o);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    EXPECT_EQ(Imf::MultiPartInputFile(w.path.c_str()).header(0).dataWindow(),
              Imath::Box2i({35, 25}, {39, 29}));
    o.mode = 2;
    // The same region is refused in mode 0 above. Mode 2 does not look at it.
    o.region = {0, 45, 35, 10, 10};
    w = writeScanLines("outside.exr", 2, *region, specs, o);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    EXPECT_EQ(Imf::MultiPartInputFile(w.path.c_str()).header(0).dataWindow(), Imath::Box2i({0, 0}, {39, 29}));
}

// Calls that do not apply, come too early or have nothing to do are answered with success or a
// code instead of a crash, so a saver can make the same calls for any kind of file.
TEST(ExrFile, ForwardingWithoutAndAroundTheDataObject) {
    ExrFile file(0);
    EXPECT_TRUE(file.WTTileInfo(32, 32, 0).isOk());
    EXPECT_EQ(file.data()->tileWidth, 0);  // scan-line kinds keep no tiles
    EXPECT_TRUE(file.WTRegion(nullptr, -1, 0, 0, nullptr).isOk());
    EXPECT_TRUE(file.WTSceneInfo(RawImageSceneInfo()).isOk());
    EXPECT_TRUE(file.WTZelkSettings(nullptr, 0).isOk());
    EXPECT_TRUE(file.WTExtraAttributes("").isOk());
    EXPECT_TRUE(file.WTTypedAttributes(RIAttributeList()).isOk());
    EXPECT_EQ(file.WTChannelInfoFromRegion(nullptr).getCode(), -1);
    Table<RegionChannelInfoContainer*> none(100);
    EXPECT_EQ(file.WTChannelInfo(none).getCode(), -2);  // before the resolution
    EXPECT_TRUE(file.WriteHeader(32).isOk());
    // 2 is float and 1 is half. The next line shows that a later call changes the type again and
    // returns the new one.
    EXPECT_EQ(file.data()->pixelType, 2);
    EXPECT_EQ(file.data()->setBitsPerChannel(16), 1);
    // 0 and 11 both fall back to ZIP; a known code such as 3 has its own compression.
    EXPECT_EQ(exrCompressionOfCode(0), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(exrCompressionOfCode(11), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(exrCompressionOfCode(3), Imf::ZIPS_COMPRESSION);
    EXPECT_TRUE(file.Close().isOk());
    EXPECT_TRUE(file.Close().isOk());

    // A folder that does not exist: Create succeeds, the write reports it.
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}};
    auto region = kxtest::makeRegion(4, 4, specs);
    ExrFile missing(0);
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
    // The assertions in setUp pass even with this path, because the file is opened on disk at the
    // first region and not in Create.
    setUp(missing, kxtest::scratchPath("no/such/folder/x.exr"), 4, 4, specs, Options(), owned);
    const ErrorCode failed = missing.WTRegion(region.get(), -1, 0, 0, nullptr);
    ASSERT_TRUE(failed.isError());
    EXPECT_STREQ(failed.first()->location, "ExrFileData::createFile");
    EXPECT_TRUE(missing.Close().isOk());
}

// A tiled file takes one region per tile. The blocks check the match between region and tile, the
// tile grid of a render region, channel names, and failures while the file is created.
TEST(ExrFile, TiledOutput) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0},
                         {kRegionColor, 125, "Alpha", 0},
                         {kRegionFloat, 117, "ZDepth", 0x40}};
    // The corners are in image coordinates, with x1 and y1 exclusive. The pattern starts again at
    // element 0 in each region, so expected values use the tile's own width and not the image's.
    const auto tileOf = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return kxtest::makeRegion(x1 - x0, y1 - y0, specs, x0, y0);
    };
    Options o;
    o.tileWidth = o.tileHeight = 64;
    {
        const std::string path = kxtest::scratchPath("tiled.exr");
        ExrFile file(1);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        setUp(file, path, 100, 60, specs, o, owned);
        // The region is a temporary that dies at the end of the statement, so the writer must have
        // finished with it when the call returns.
        EXPECT_TRUE(file.WTRegion(tileOf(0, 0, 64, 60).get(), -1, 0, 0, nullptr).isOk());
        // Tiles at the right and lower border are cut to the image: 64 by 64 becomes 36 by 60
        // here.
        EXPECT_TRUE(file.WTRegion(tileOf(64, 0, 100, 60).get(), -1, 0, 0, nullptr).isOk());
        const ErrorCode whole = file.WTRegion(tileOf(0, 0, 100, 60).get(), -1, 0, 0, nullptr);
        ASSERT_TRUE(whole.isError());
        // The message names the tile after it was cut to the image, 64 by 60, and not the nominal
        // tile size.
        EXPECT_STREQ(whole.first()->message,
                     "Region data ((0, 0)-(100, 60)) and tile size ((0, 0)-(64, 60)) do not match");
        // A region with more channels than the file has is refused, not read past the table.
        auto extra = kxtest::makeRegion(36, 60, specs, 64, 0);
        // Size and position fit the second tile exactly, so the refusal can come from the channel
        // count alone: 5 against the file's 3.
        extra->setNumChannels(5);
        EXPECT_TRUE(file.WTRegion(extra.get(), -1, 0, 0, nullptr).isError());
        ASSERT_TRUE(file.Close().isOk());
        Imf::MultiPartInputFile in(path.c_str());
        const Imf::Header& h = in.header(0);
        EXPECT_TRUE(h.hasTileDescription());
        EXPECT_EQ(h.compression(), Imf::ZIPS_COMPRESSION);
        EXPECT_EQ(channelNames(h), (std::vector<std::string>{"A", "B", "G", "R", "Z"}));
        EXPECT_EQ(h.channels().findChannel("Z")->type, Imf::FLOAT);
        EXPECT_EQ(h.channels().findChannel("R")->type, Imf::HALF);
        const std::string tool = toolInfo(path);
        EXPECT_NE(tool.find("tile size: 64 x 64"), std::string::npos) << tool;
        kxtest::PeerImage peer;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << log;
        ASSERT_EQ(peer.channels, 5);  // R G B A Z
        // Pixel (70, 10) of the second tile: element (6, 10) of a 36-wide region.
        EXPECT_NEAR(peer.at(70, 10, 0), kxtest::patternValue(0, 10 * 36 + 6, 0), 1e-3);
        // The depth carries 0x40 and is stored as float in this half file, so its tolerance is far
        // tighter than the colour's.
        EXPECT_NEAR(peer.at(70, 10, 4), kxtest::patternValue(2, 10 * 36 + 6, 0), 1e-6);
    }
    {
        // The render region's data window and its tiles.
        Options r = o;
        r.region = RenderRegion{0, 32, 16, 128, 128};
        const std::string path = kxtest::scratchPath("tiled_region.exr");
        ExrFile file(1);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        setUp(file, path, 256, 256, specs, r, owned);
        // The grid starts at the window's corner, not at the image's: the first tile runs from
        // (32, 16) to (32 + 64, 16 + 64) = (96, 80). A tile at (0, 0) is not on that grid and is
        // refused.
        EXPECT_TRUE(file.WTRegion(tileOf(32, 16, 96, 80).get(), -1, 0, 0, nullptr).isOk());
        EXPECT_TRUE(file.WTRegion(tileOf(0, 0, 64, 64).get(), -1, 0, 0, nullptr).isError());
        ASSERT_TRUE(file.Close().isOk());
        Imf::MultiPartInputFile in(path.c_str());
        EXPECT_EQ(in.header(0).dataWindow(), Imath::Box2i({32, 16}, {159, 143}));
    }
    {
        // Two depths keep their names; long names with DWAB.
        const Specs two = {{kRegionColor, 7, "Diffuse", 0x1000},
                           {kRegionFloat, 117, "ZDepth", 0},
                           {kRegionFloat, 117, "ZDepth2", 0}};
        Options d = o;
        d.compression = 10;
        ExrFile file(1);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        const std::string path = kxtest::scratchPath("tiled_names.exr");
        setUp(file, path, 64, 64, two, d, owned);
        EXPECT_TRUE(file.WTRegion(kxtest::makeRegion(64, 64, two).get(), -1, 0, 0, nullptr).isOk());
        ASSERT_TRUE(file.Close().isOk());
        Imf::MultiPartInputFile in(path.c_str());
        EXPECT_EQ(channelNames(in.header(0)), (std::vector<std::string>{"Diffuse.blue", "Diffuse.green",
                                                                        "Diffuse.red", "ZDepth", "ZDepth2"}));
        toolInfo(path);
    }
    {
        // Variable tiles refused at the first region; a failed create leaves no file to use.
        Options v = o;
        v.variable = 1;
        ExrFile file(1);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        setUp(file, kxtest::scratchPath("variable.exr"), 64, 64, specs, v, owned);
        // The tiled file is created by its first region, so a setting it cannot handle is reported
        // here and not by setUp. The outer error says what failed and its cause says why.
        const ErrorCode refused = file.WTRegion(tileOf(0, 0, 64, 64).get(), -1, 0, 0, nullptr);
        ASSERT_TRUE(refused.isError());
        EXPECT_STREQ(refused.first()->message, "Error creating OpenExr file");
        EXPECT_STREQ(refused.first()->cause->message, "Tiled OpenExr does not support variable bucket size");
        (void)file.Close();

        ExrFile nowhere(1);
        setUp(nowhere, kxtest::scratchPath("no/folder/t.exr"), 64, 64, specs, o, owned);
        const ErrorCode first = nowhere.WTRegion(tileOf(0, 0, 64, 64).get(), -1, 0, 0, nullptr);
        ASSERT_TRUE(first.isError());
        // rfind with position 0 matches at the start and nowhere else, so the text after the colon
        // is left open.
        EXPECT_EQ(std::string(first.first()->cause->message).rfind("Error creating OpenExr file: ", 0), 0u);
        // The created flag is set but there is no file: the next region is an error, not a crash.
        const ErrorCode second = nowhere.WTRegion(tileOf(0, 0, 64, 64).get(), -1, 0, 0, nullptr);
        ASSERT_TRUE(second.isError());
        EXPECT_STREQ(second.first()->location, "ExrTiledFileData::writeRegion");
        EXPECT_TRUE(nowhere.Close().isOk());
    }
}

namespace {

// Pass into when the file object is to be examined after parsing, for example for its kind. The
// result of Close is dropped so that the caller sees the parse error; a failed Open returns at
// once.
ErrorCode parseExr(const std::string& path, RecordingCallback& got, ExrFile* into = nullptr) {
    ExrFile own(0);
    ExrFile& file = into ? *into : own;
    if (ErrorCode e = file.Open(path.c_str(), nullptr); e.isError()) return e;
    ErrorCode result = file.ParseFile(&got);
    (void)file.Close();
    return result;
}

// The part of a reported channel that the reading tests compare as one value.
struct Layer {
    std::string name;
    int32_t type, alias;
};

std::vector<Layer> layersOf(const RecordingCallback& got) {
    std::vector<Layer> out;
    // The callback keeps names, types and aliases in parallel vectors, one entry per channel in
    // the order reported.
    for (size_t i = 0; i < got.names.size(); ++i) out.push_back({got.names[i], got.types[i], got.aliases[i]});
    return out;
}

// Vectors of Layer are compared with this. It must stay in Layer's namespace to be found by
// argument-dependent lookup, like the printer below, which gtest uses when a comparison fails.
bool operator==(const Layer& a, const Layer& b) {
    return a.name == b.name && a.type == b.type && a.alias == b.alias;
}

std::ostream& operator<<(std::ostream& os, const Layer& l) {
    return os << "{" << l.name << " " << l.type << " " << l.alias << "}";
}

}  // namespace

// The names in the file differ from those passed in, yet channels must come back in the order of
// kEight with their aliases and flags. OpenEXR sorts its channels and has no place for such
// values, so they have to come from the zelkChannelInfo attribute.
TEST(ExrFile, ReadsWhatItWritesBack) {
    for (int32_t kind : {2, 0}) {
        auto region = kxtest::makeRegion(12, 6, kEight);
        Options o;
        // Float storage, so that pixels can be compared byte for byte.
        o.bits = 32;
        const Written w = writeScanLines("round.exr", kind, *region, kEight, o);
        ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
        RecordingCallback got;
        ExrFile file(0);
        const ErrorCode parsed = parseExr(w.path, got, &file);
        ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
        // The object was made with kind 0 and takes the kind found in the file.
        EXPECT_EQ(file.kind(), kind);
        ASSERT_EQ(got.channelCount, 8);
        const std::vector<int32_t> types = {2, 2, 1, 2, 2, 3, 4, 5};
        for (size_t i = 0; i < kEight.size(); ++i) {
            EXPECT_EQ(got.aliases[i], kEight[i].alias) << i;
            EXPECT_EQ(got.types[i], types[i]) << i;
            EXPECT_EQ(got.flags[i], kEight[i].flags) << i;
        }
        EXPECT_EQ(got.width, 12);
        EXPECT_EQ(got.region.wholeImage, -1);
        // Float pixels come back exactly; alpha as three equal floats (the mean written).
        for (int32_t c : {0, 3, 5, 7}) {
            // Alpha is left out because the mean replaces its three values, and the integer ids
            // are compared on their own below.
            const int32_t size = getChannelElementSize(kEight[size_t(c)].type);
            EXPECT_EQ(got.image(c, size), kxtest::channelBytes(*region, c)) << c;
        }
        const std::vector<uint8_t> ids = got.image(6, 4);
        EXPECT_EQ(ids, kxtest::channelBytes(*region, 6));
        const std::vector<uint8_t> a = got.image(1, 12);
        ASSERT_EQ(a.size(), size_t(12 * 6 * 12));
        float three[3];
        // Element 13 of a 12-wide image is pixel (1, 1), at 12 bytes per element.
        std::memcpy(three, a.data() + 12 * 13, 12);
        EXPECT_EQ(three[0], three[2]);
        EXPECT_NEAR(three[0],
                    (kxtest::patternValue(1, 13, 0) + kxtest::patternValue(1, 13, 1) +
                     kxtest::patternValue(1, 13, 2)) /
                        3,
                    1e-6);
        // This test sets no renderer information, so the entry shows that the writer adds the
        // standard ones by itself.
        EXPECT_NE(got.info.find("zelkrevision"), got.info.end());
    }
}

// These files have no zelkChannelInfo, so layers, types and aliases must be worked out from the
// channel names. Plain R, G, B, A and Z get the known aliases; other layers get 1000.
TEST(ExrFile, ReadsFilesOfTheImageTool) {
    const auto parse = [](const std::string& path, RecordingCallback& got) {
        const ErrorCode e = parseExr(path, got);
        EXPECT_TRUE(e.isOk()) << path << " " << e.toString().c_str();
    };
    {
        const std::string path = kxtest::makeWithTool(
            "rgbaz.exr",
            "--pattern fill:color=0.25,0.5,0.75,1,3 16x8 5 --chnames R,G,B,A,Z -d half --ch "
            "R,G,B,A,Z=Z --origin +5+7 --fullsize 100x50+0+0");
        RecordingCallback got;
        parse(path, got);
        EXPECT_EQ(layersOf(got),
                  (std::vector<Layer>{{"RGB color", 2, 126}, {"Alpha", 2, 125}, {"Z", 1, 117}}));
        // Width and height are those of the display window, 100 by 50. The 16 by 8 data window is
        // reported as the render region.
        EXPECT_EQ(got.width, 100);
        EXPECT_EQ(got.height, 50);
        EXPECT_EQ(got.region.wholeImage, 0);
        EXPECT_EQ(got.region.x, 5);
        EXPECT_EQ(got.region.y, 7);
        EXPECT_EQ(got.region.width, 16);
        EXPECT_EQ(got.region.height, 8);
        // The image covers the full display window, so its rows are 100 pixels long and the first
        // stored pixel is element 7 * 100 + 5 = 705.
        const std::vector<uint8_t> a = got.image(1, 12);
        ASSERT_FALSE(a.empty());
        float three[3];
        std::memcpy(three, a.data() + 12 * (7 * 100 + 5), 12);  // the region's first pixel
        EXPECT_EQ(three[0], 1.0f);
        EXPECT_EQ(three[2], 1.0f);
    }
    {
        const std::string path = kxtest::makeWithTool(
            "layers.exr",
            "--pattern constant:color=0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1,0.5,0.25 4x4 12 "
            "--chnames diffuse.R,Diffuse.G,diffuse.B,N.X,N.Y,N.Z,velocity.X,velocity.Y,depth.Z,"
            "beauty.R,beauty.G,beauty.B -d float");
        RecordingCallback got;
        parse(path, got);
        // OpenEXR lists channels by name: the layer of diffuse.R and Diffuse.G is named after
        // Diffuse.G, which comes first.
        EXPECT_EQ(layersOf(got), (std::vector<Layer>{{"Diffuse", 2, 1000},
                                                     {"N", 5, 1000},
                                                     {"beauty", 2, 1000},
                                                     {"depth.Z", 1, 1000},
                                                     {"velocity", 3, 1000}}));
        // Layer 1 is "N". Its third component got the sixth colour in the command, 0.6.
        std::vector<uint8_t> n = got.image(1, 12);
        ASSERT_EQ(n.size(), size_t(4 * 4 * 12));
        float v[3];
        std::memcpy(v, n.data(), 12);
        EXPECT_FLOAT_EQ(v[2], 0.6f);
    }
    {
        // A layer of x.R and x.B only, and x.A alone: every component is read, none past its element.
        const std::string path = kxtest::makeWithTool(
            "gaps.exr", "--pattern constant:color=0.25,0.75,0.5 3x2 3 --chnames x.R,x.B,y.A -d float");
        RecordingCallback got;
        parse(path, got);
        EXPECT_EQ(layersOf(got), (std::vector<Layer>{{"x", 3, 1000}, {"y", 1, 1000}}));
        // Two components are read as a pair of 8 bytes, one as a single float.
        std::vector<uint8_t> x = got.image(0, 8), y = got.image(1, 4);
        ASSERT_EQ(x.size(), size_t(3 * 2 * 8));
        ASSERT_EQ(y.size(), size_t(3 * 2 * 4));
        float two[2], one;
        std::memcpy(two, x.data() + 8 * 5, 8);
        std::memcpy(&one, y.data() + 4 * 5, 4);
        // OpenEXR lists x.B before x.R, yet red comes first in the element: components follow R,
        // G, B and close up over the missing green. Element 5 is the last of the 3 by 2 pixels.
        EXPECT_EQ(two[0], 0.25f);
        EXPECT_EQ(two[1], 0.75f);
        EXPECT_EQ(one, 0.5f);
    }
}

// Damage is tried at several depths: no name, no EXR data, a false size in the header, and missing
// pixel data. The same object is used throughout, so a failed Open must leave it ready for the
// next one.
TEST(ExrFile, BrokenFilesAreReportedBeforeAnythingIsAllocated) {
    ExrFile file(0);
    EXPECT_EQ(file.Open(nullptr, nullptr).getCode(), 1);
    RecordingCallback got;
    EXPECT_EQ(file.ParseFile(&got).getCode(), -1);
    // Not an EXR file, a cut EXR file, and one whose header states a huge attribute.
    const std::string text = kxtest::scratchPath("text.exr");
    // The stream is a temporary, so it is flushed and closed at the semicolon, before Open reads
    // the file.
    std::ofstream(text) << "no image here";
    EXPECT_STREQ(file.Open(text.c_str(), nullptr).first()->location, "ExrFileDataBase::open");
    EXPECT_STREQ(file.ParseFile(&got).first()->message, "File not opened");

    const auto region = kxtest::makeRegion(8, 8, {{kRegionColor, 126, "RGB color", 0}});
    const Written w = writeScanLines("cut.exr", 0, *region, {{kRegionColor, 126, "RGB color", 0}});
    ASSERT_TRUE(w.error.isOk());
    std::string bytes = kxos::fileContent(w.path);
    const size_t at = bytes.find("channels");
    ASSERT_NE(at, std::string::npos);
    std::string hostile = bytes;
    // An EXR attribute is stored as name, zero byte, type name, zero byte, and a 4-byte
    // little-endian size. For "channels" of type "chlist" the size starts 8 + 1 + 6 + 1 = 16 bytes
    // after the name. The four bytes set next make it 0x7fffffff, about 2 GB.
    const size_t size = at + std::strlen("channels") + 1 + std::strlen("chlist") + 1;
    hostile[size] = '\xff', hostile[size + 1] = '\xff', hostile[size + 2] = '\xff',
    hostile[size + 3] = '\x7f';
    const std::string broken = kxtest::scratchPath("hostile.exr");
    std::ofstream(broken, std::ios::binary) << hostile;
    EXPECT_TRUE(file.Open(broken.c_str(), nullptr).isError());
    const std::string cut = kxtest::scratchPath("cut_short.exr");
    // The last 40 bytes are pixel data and the header stays whole, so Open may succeed. In that
    // case ParseFile has to report the error.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 40);
    if (file.Open(cut.c_str(), nullptr).isOk()) {
        const ErrorCode parsed = file.ParseFile(&got);
        EXPECT_TRUE(parsed.isError());
    }
    EXPECT_TRUE(file.Close().isOk());
}

// Registering twice must do no harm. The maker's argument is the kind: 0 one part, 1 tiled, 2
// several parts.
TEST(ExrFile, TheSaversWriteThroughTheRegisteredMaker) {
    registerExrFileMaker();
    registerExrFileMaker();
    const MultiChannelFileMakers makers = multiChannelFileMakers();
    ASSERT_NE(makers.newExrFile, nullptr);
    for (int32_t tiled : {0, 1, 2}) {
        std::unique_ptr<ExrMultiChannelFile> file(makers.newExrFile(tiled));
        EXPECT_EQ(static_cast<ExrFile*>(file.get())->kind(), tiled);
    }
}

namespace {

// Records the EXR-only parse calls and the typed attributes besides what RecordingCallback keeps.
class ExrRecording : public RecordingCallback {
public:
    int32_t setEXRType(int32_t kind) override { return type = kind; }
    int32_t setEXRTileSize(int32_t w, int32_t h) override {
        tileWidth = w;
        tileHeight = h;
        return 1;
    }
    int32_t setEXRCompression(int32_t c, int32_t b) override {
        compression = c;
        bits = b;
        return 1;
    }
    bool setRIAttributes(const RIAttributeList& list) override {
        for (int32_t i = 0; i < list.count(); ++i)
            if (const auto* a = dynamic_cast<const RITypedAttribute*>(list.at(i)))
                attributes.push_back(a->name().c_str());
        return true;
    }
    // Starts at -1 because 0 is a valid kind; a call that was not made stays visible.
    int32_t type = -1, tileWidth = 0, tileHeight = 0, compression = 0, bits = 0;
    std::vector<std::string> attributes;
};

// Doubles the colour it is given and counts its calls.
class Doubling : public ChannelColorCallback {
public:
    // Receives n pixels of three floats and changes them in place. Doubling makes a correction
    // that ran twice, or not at all, visible in the pixels.
    void process(float* colors, const float*, int32_t n, int32_t, int32_t, int32_t mode) override {
        for (int32_t i = 0; i < 3 * n; ++i) colors[i] *= 2;
        lastMode = mode;
        ++lines;
    }
    void begin(int32_t, bool, int32_t) override { ++begins; }
    void end(int32_t) override { ++ends; }
    int32_t lines = 0, begins = 0, ends = 0, lastMode = -1;
};

}  // namespace

TEST(ExrFile, ReadingReportsKindsBitsAttributesAndHiddenChannels) {
    // A half multi-part file with a channel listed only in the channel information.
    const Specs specs = {{kRegionColor, 126, "RGB color", 0},
                         {kRegionFloat, 117, "ZDepth", 0},
                         {kRegionColor, 30, "Listed", 0x200 | 0x20000}};
    auto region = kxtest::makeRegion(8, 4, specs);
    {
        const std::string path = kxtest::scratchPath("hidden.exr");
        ExrFile file(2);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        setUp(file, path, 8, 4, specs, Options(), owned);
        ASSERT_TRUE(file.WTExtraAttributes("note=hello; count=3").isOk());
        ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
        ASSERT_TRUE(file.Close().isOk());
        ExrRecording got;
        const ErrorCode parsed = parseExr(path, got);
        ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
        EXPECT_EQ(got.type, 2);
        EXPECT_EQ(got.bits, 16);
        EXPECT_EQ(got.compression, 3);  // ZIPS, as the codes count
        // The depth comes back under its name in the file, part included, and the channel without
        // pixels is still reported, with its alias and flags.
        EXPECT_EQ(got.names, (std::vector<std::string>{"RGB color", "depth.Z", "Listed"}));
        EXPECT_EQ(got.aliases[2], 30);
        EXPECT_EQ(got.flags[2], 0x200 | 0x20000);
        EXPECT_TRUE(got.image(2, 12).empty());  // no pixels for a listed-only channel
        // Reserved and camera attributes are not typed attributes; the others are.
        EXPECT_NE(std::find(got.attributes.begin(), got.attributes.end(), "note"), got.attributes.end());
        EXPECT_NE(std::find(got.attributes.begin(), got.attributes.end(), "count"), got.attributes.end());
        // rfind with position 0 returns 0 when the name starts with "zelkInfo/" and npos
        // otherwise, so as a condition it is true for the names without that prefix.
        for (const std::string& a : got.attributes)
            EXPECT_TRUE(a != "zelkChannelInfo" && a != "cameraFov" && a != "dataWindow" &&
                        a.rfind("zelkInfo/", 0))
                << a;
    }
    {
        // A tiled float file: tiles and 32 bits reported.
        Options o;
        o.bits = 32;
        // One 8 by 8 tile covers the 8 by 4 image, so a single region completes the file.
        o.tileWidth = o.tileHeight = 8;
        const std::string path = kxtest::scratchPath("tiles_read.exr");
        ExrFile file(1);
        std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
        setUp(file, path, 8, 4, specs, o, owned);
        ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
        ASSERT_TRUE(file.Close().isOk());
        ExrRecording got;
        ASSERT_TRUE(parseExr(path, got).isOk());
        EXPECT_EQ(got.type, 1);
        EXPECT_EQ(got.tileWidth, 8);
        EXPECT_EQ(got.bits, 32);
        EXPECT_EQ(got.image(0, 12), kxtest::channelBytes(*region, 0));
    }
    {
        // Two parts, the second named light: its layer is light.diffuse, read from part 1.
        const std::string path = kxtest::scratchPath("light.exr");
        // Written with OpenEXR directly, so there is no channel information and the names must
        // come from the parts. OpenEXR wants a name and a type on every part of a multi-part file.
        // The name "rgba" is left out of the layer names, while "light" becomes a prefix.
        Imf::Header headers[2];
        for (int p = 0; p < 2; ++p) {
            headers[p] = Imf::Header(4, 2);
            headers[p].setName(p == 0 ? "rgba" : "light");
            headers[p].setType(Imf::SCANLINEIMAGE);
        }
        for (const char* c : {"R", "G", "B"}) headers[0].channels().insert(c, Imf::Channel(Imf::FLOAT));
        for (const char* c : {"diffuse.R", "diffuse.G", "diffuse.B"})
            headers[1].channels().insert(c, Imf::Channel(Imf::FLOAT));
        headers[1].channels().insert("id", Imf::Channel(Imf::UINT));
        {
            // The inner scope destroys the output file, and so completes it, before it is parsed.
            Imf::MultiPartOutputFile out(path.c_str(), headers, 2);
            std::vector<float> values(4 * 2, 0.75f);
            std::vector<uint32_t> ids(4 * 2, 42);
            for (int p = 0; p < 2; ++p) {
                Imf::OutputPart part(out, p);
                Imf::FrameBuffer fb;
                // Channels of one type can share a buffer because their pixels are equal. The
                // strides are 4 bytes per pixel and 16 per line of four pixels.
                for (auto it = headers[p].channels().begin(); it != headers[p].channels().end(); ++it)
                    fb.insert(it.name(),
                              it.channel().type == Imf::UINT
                                  ? Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids.data()), 4, 16)
                                  : Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()), 4, 16));
                part.setFrameBuffer(fb);
                part.writePixels(2);
            }
        }
        ExrRecording got;
        const ErrorCode parsed = parseExr(path, got);
        ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
        EXPECT_EQ(
            layersOf(got),
            (std::vector<Layer>{{"RGB color", 2, 126}, {"light.diffuse", 2, 1000}, {"light.id", 4, 1000}}));
        std::vector<uint8_t> diffuse = got.image(1, 12), id = got.image(2, 4);
        ASSERT_EQ(diffuse.size(), size_t(4 * 2 * 12));
        float v;
        // The last pixel, number 7, and its third float, 8 bytes in: the far end of the data for
        // this layer.
        std::memcpy(&v, diffuse.data() + 12 * 7 + 8, 4);
        EXPECT_EQ(v, 0.75f);
        uint32_t i;
        std::memcpy(&i, id.data() + 4 * 5, 4);
        EXPECT_EQ(i, 42u);
    }
}

TEST(ExrFile, ColourCorrectionsAndChannelsFromTheRegion) {
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}, {kRegionColor, 7, "Diffuse", 0}};
    auto region = kxtest::makeRegion(6, 5, specs);
    Doubling doubling;
    ChannelColorCallback* corrections[1] = {&doubling};
    const std::string path = kxtest::scratchPath("corrected.exr");
    ExrFile file(0);
    // One correction marked as applied and one supplied to run, in contrast to the attribute test,
    // which supplies none.
    ASSERT_TRUE(file.setColorCorrections(1, 1, corrections).isOk());
    ASSERT_TRUE(kxtest::startFile(file, path.c_str(), nullptr, 6, 5));
    file.setDataWindowMode(2);
    ASSERT_TRUE(file.WTChannelInfoFromRegion(region.get()).isOk());
    // The third argument is 1 here and 0 in the other tests; the callback sees it as its mode.
    ASSERT_TRUE(file.WTRegion(region.get(), -1, 1, 0, nullptr).isOk());
    ASSERT_TRUE(file.Close().isOk());
    EXPECT_EQ(doubling.begins, 1);
    EXPECT_EQ(doubling.ends, 1);
    // The image has five lines, so five calls mean one per line for "RGB color" and none for
    // "Diffuse", whose pixels are checked to be unchanged below.
    EXPECT_EQ(doubling.lines, 5);  // the colour channel only, line by line
    EXPECT_EQ(doubling.lastMode, 1);
    EXPECT_FLOAT_EQ(pixelOf(path, 0, "G", 2, 3), 2 * kxtest::patternValue(0, 3 * 6 + 2, 1));
    EXPECT_FLOAT_EQ(pixelOf(path, 0, "Diffuse.G", 2, 3), kxtest::patternValue(1, 3 * 6 + 2, 1));
    // The descriptions made from the region carry 0x4000.
    const std::string info = Imf::MultiPartInputFile(path.c_str())
                                 .header(0)
                                 .typedAttribute<Imf::StringAttribute>("zelkChannelInfo")
                                 .value();
    EXPECT_NE(info.find("\"Diffuse\":{\"alias\":7,\"index\":1,\"flags\":16384,\"type\":2}"),
              std::string::npos)
        << info;

    // The tiled object writes attributes into its header at once; a syntax error is returned.
    ExrFile tiled(1);
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> owned;
    Options o;
    o.tileWidth = o.tileHeight = 16;
    setUp(tiled, kxtest::scratchPath("tiled_attr.exr"), 6, 5, specs, o, owned);
    // An entry without "=" is a syntax error.
    EXPECT_EQ(tiled.WTExtraAttributes("a").getCode(), -3);
    // A tiled file accepts the stamp before its first region and writes it to disk, where the
    // scan-line writer returns -3 at the same point.
    EXPECT_TRUE(tiled.WTStampText("stamped").isOk());
    EXPECT_TRUE(tiled.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
    EXPECT_TRUE(tiled.Close().isOk());
    EXPECT_EQ(Imf::MultiPartInputFile(kxtest::scratchPath("tiled_attr.exr").c_str())
                  .header(0)
                  .typedAttribute<Imf::StringAttribute>("stampText")
                  .value(),
              "stamped");
}

// Each batch sets up its buffers for its own first line, so a wrong offset would first show in the
// second batch.
TEST(ExrFile, WideImagesAreWrittenInSeveralBatches) {
    // 2000 pixels wide with ZIP: batches of 96 lines, so the 100 lines take two.
    const Specs specs = {{kRegionColor, 126, "RGB color", 0}, {kRegionFloat, 117, "ZDepth", 0}};
    auto region = kxtest::makeRegion(2000, 100, specs);
    Options o;
    o.bits = 32;
    o.compression = 4;
    const Written w = writeScanLines("wide.exr", 2, *region, specs, o);
    ASSERT_TRUE(w.error.isOk()) << w.error.toString().c_str();
    for (const auto& [x, y] : {std::pair{0, 0}, {1999, 95}, {7, 96}, {1234, 99}}) {
        EXPECT_EQ(pixelOf(w.path, 0, "B", x, y), kxtest::patternValue(0, int64_t(y) * 2000 + x, 2))
            << x << "," << y;
        EXPECT_EQ(pixelOf(w.path, 1, "Z", x, y), kxtest::patternValue(1, int64_t(y) * 2000 + x, 0))
            << x << "," << y;
    }
}
