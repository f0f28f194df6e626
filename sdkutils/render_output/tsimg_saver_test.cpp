// The multi-channel savers writing real tsimg files once the maker is registered, and a
// file whose closing fails.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/ri_file_mt.h"
#include "sdkutils/render_output/tsimg_file_maker.h"

using namespace TsUtils;
using kxtest::RecordingCallback;

namespace {

// A clean folder of the test's own; the files the savers make land there.
std::string scratchFolder() { return kxtest::cleanTestFolder("TsimgSaver"); }
using kxtest::filesIn;

// Two of the five specs share the type kRegionColor, so a channel is told apart by its alias and
// name and not by its type alone. The order counts, because the test compares parsed channel i
// with spec i.
const std::vector<kxtest::ChannelSpec> kSpecs = {{kRegionColor, 126, "RGB color", 0},
                                                 {kRegionColor, 125, "Alpha", 0},
                                                 {kRegionFloat, 117, "Z", 0},
                                                 {kRegionVector, 5, "Normals", 0},
                                                 {kRegionInt, 4, "Render ID", 0}};

// A default writer whose raw settings describe the region and list its channels.
struct Saver {
    // The region is kept by pointer in the options and must outlive the Saver. The cast to
    // DefaultImageWriter relies on the writer coming from createDefaultImageWriter. Color
    // corrections are set to 0 because the test compares the file's channels with the region's
    // byte for byte.
    explicit Saver(TsRegionData& region) {
        writer = createDefaultImageWriter();
        plugin = static_cast<DefaultImageWriter*>(writer->getPlugin());
        plugin->writeColorCorrections = 0;
        auto* o = plugin->options();
        o->rawBitsPerChannel = 32;
        o->rawWidth = region.width();
        o->rawHeight = region.height();
        o->rawPixelAspect = 1.0f;
        o->rawRegion.wholeImage = 1;
        o->rawRegion.width = region.width();
        o->rawRegion.height = region.height();
        for (const kxtest::ChannelSpec& s : kSpecs)
            channels.push_back(
                std::make_unique<RegionChannelInfoContainer>(s.type, s.alias, CharString(s.name), s.flags));
        // The options get plain pointers while the channels member keeps the ownership. Each
        // container is allocated on its own, so its address stays valid when the vector grows.
        for (auto& c : channels) o->rawChannels.add(c.get());
        o->rawRegionData = &region;
    }
    // The destructor body runs before the members are destroyed, so the writer is deleted while
    // the channel containers its options point to still exist.
    ~Saver() { deleteDefaultImageWriter(writer); }
    ImageWriterInterface* writer;
    DefaultImageWriter* plugin;
    std::vector<std::unique_ptr<RegionChannelInfoContainer>> channels;
};

// An error from opening is returned at once. A parse error is held in result across the closing,
// so the file is closed on that path too; the outcome of the closing itself is dropped.
ErrorCode parseFile(const std::string& path, RecordingCallback& got) {
    RIFile file;
    if (ErrorCode e = file.Open(path.c_str(), nullptr); e.isError()) return e;
    ErrorCode result = file.ParseFile(&got);
    (void)file.Close();
    return result;
}

// A tsimg file that writes everything and then reports its closing as failed.
class FailingCloseFile : public RIFileMT {
public:
    FailingCloseFile() : RIFileMT(nullptr, 2) {}
    // The real closing runs first, so the file is finished on disk before the error is reported.
    // Its own result is replaced by the made-up one, whose message the last test looks for.
    ErrorCode Close() override {
        ErrorCode closed = RIFileMT::Close();
        (void)closed;
        return makeError("FailingCloseFile::Close", -2, "Disk full while closing");
    }
};

}  // namespace

TEST(TsimgSaver, RegisteredMakerWritesTheFile) {
    // A copy taken before the registration, to show that registering the tsimg maker leaves
    // newExrFile as it was.
    const MultiChannelFileMakers before = multiChannelFileMakers();
    registerTsimgFileMaker();
    registerTsimgFileMaker();  // a second registration changes nothing
    ASSERT_NE(multiChannelFileMakers().newTsimgFile, nullptr);
    EXPECT_EQ(multiChannelFileMakers().newExrFile, before.newExrFile);

    auto region = kxtest::makeRegion(33, 17, kSpecs);
    Saver saver(*region);
    const std::string dir = scratchFolder();
    // With flags 0 the file gets the name as given. With kWriteFrameNumber the frame 7 goes before
    // the extension in four digits, so "frame.tsimg" is looked for as "frame.0007.tsimg".
    for (int32_t flags : {0, int32_t(kWriteMultiChannelExr | kWriteFrameNumber)}) {
        const std::string path = dir + (flags ? "/frame.0007.tsimg" : "/beauty.tsimg");
        ErrorCode saved = saver.writer->writeImage((dir + (flags ? "/frame.tsimg" : "/beauty.tsimg")).c_str(),
                                                   -1, nullptr, flags, 7);
        ASSERT_TRUE(saved.isOk()) << saved.toString().c_str();
        RecordingCallback got;
        ErrorCode parsed = parseFile(path, got);
        ASSERT_TRUE(parsed.isOk()) << parsed.toString().c_str();
        EXPECT_EQ(got.width, 33);
        EXPECT_EQ(got.height, 17);
        // This has to stop the test on a mismatch, since the loop below indexes the recorded lists
        // by the number of specs.
        ASSERT_EQ(got.channelCount, int32_t(kSpecs.size()));
        for (size_t i = 0; i < kSpecs.size(); ++i) {
            EXPECT_EQ(got.names[i], kSpecs[i].name);
            EXPECT_EQ(got.types[i], kSpecs[i].type);
            EXPECT_EQ(got.aliases[i], kSpecs[i].alias);
            EXPECT_EQ(got.image(int32_t(i), getChannelElementSize(kSpecs[i].type)),
                      kxtest::channelBytes(*region, int32_t(i)))
                << kSpecs[i].name;
        }
    }
    // Only the final files: the temporary names were renamed.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"beauty.tsimg", "frame.0007.tsimg"}));
    // The route through SaveMultiChannelFile directly.
    ASSERT_TRUE(SaveMultiChannelFile((dir + "/direct.tsimg").c_str(), saver.plugin, nullptr, 0, 4, nullptr, 0)
                    .isOk());
    // A fresh recorder, so that the channel count can come only from this file.
    RecordingCallback direct;
    ASSERT_TRUE(parseFile(dir + "/direct.tsimg", direct).isOk());
    EXPECT_EQ(direct.channelCount, int32_t(kSpecs.size()));
}

TEST(TsimgSaver, FailedCloseFailsTheSave) {
    const MultiChannelFileMakers before = multiChannelFileMakers();
    // The copy keeps the other makers; just the tsimg one is swapped.
    MultiChannelFileMakers failing = before;
    failing.newTsimgFile = []() -> TsimgMultiChannelFile* { return new FailingCloseFile; };
    setMultiChannelFileMakers(failing);
    auto region = kxtest::makeRegion(9, 4, kSpecs);
    Saver saver(*region);
    const std::string dir = scratchFolder();
    const std::string path = dir + "/kept.tsimg";
    // An older file already stands under the target name. Its three bytes show afterwards whether
    // the failed save touched it.
    kxtest::writeBytes(path, {1, 2, 3});
    ErrorCode saved = SaveTSIMGFile(path.c_str(), saver.plugin, nullptr, false);
    // The makers are shared by the whole program. They are put back before the first ASSERT,
    // because a failing ASSERT leaves the test at once and later tests would then get the failing
    // maker.
    setMultiChannelFileMakers(before);
    ASSERT_TRUE(saved.isError());
    // The first error is the one from SaveTSIMGFile, naming the target path and not a temporary
    // name; the cause from Close appears in the full text.
    EXPECT_STREQ(saved.first()->location, "SaveTSIMGFile");
    EXPECT_EQ(std::string(saved.first()->message), "Error closing image file \"" + path + "\".");
    EXPECT_NE(std::string(saved.toString().c_str()).find("Disk full while closing"), std::string::npos);
    // The older file keeps its content and no temporary file is left.
    EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"kept.tsimg"});
}
