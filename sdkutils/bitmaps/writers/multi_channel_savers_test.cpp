/*
 * Drives the multi-channel savers through a real image writer, with recording file objects
 * installed in place of the TSIMG and EXR ones. Each recorded operation appends its name to the
 * global g_rec and can be told to fail, so the tests compare whole call sequences, error codes and
 * messages. Create also puts two bytes on disk, which shows whether a save replaced, kept or left
 * behind a file. WriterSetup installs the makers and clears g_rec, so it has to exist before a
 * test sets failOn or reads the calls.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/pstream.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"

using namespace TsUtils;

namespace {

// Records every operation; the one named in failOn fails.
struct Recorder {
    // In call order, with a failing step included, so the last entry tells how far a save got.
    std::vector<std::string> calls;
    // Compared with the exact step name. It is reset with the rest of the record, so it must be
    // set after WriterSetup is built.
    std::string failOn;
    std::string fileName;
    // -1 stands for "not called", which is how the tests see that a setter was skipped.
    int32_t compression = -1, dataWindowMode = -1, tiled = -1, regionFlags = -1;
    // The starting text differs from the "(none)" recorded for a null pointer, so a call with null
    // can be told from no call.
    std::string layers, extra = "(unset)";
    size_t correctionBytes = 0;
    int zelkEntries = -1;
    // The name is recorded before the failure is decided. The error's code is -1, which is not
    // positive, so the savers report their own step codes and not kImgWriteError.
    ErrorCode step(const std::string& name) {
        calls.push_back(name);
        return name == failOn ? makeError("file", -1, "failed") : ErrorCode();
    }
};
// Global because the makers are plain function pointers: their lambdas can capture nothing, and
// the savers own and delete the files they get.
Recorder g_rec;

// Implements the operations that both file kinds share; the two classes below add those that
// belong to one kind.
template <class Base>
class RecordingFile : public Base {
public:
    ErrorCode Create(const char* f, PStream*) override {
        // The name is kept even when the step is made to fail. It is the temporary one, not the
        // name the test asked for.
        g_rec.fileName = f ? f : "";
        ErrorCode r = g_rec.step("Create");
        // A real file, so that what the savers do with it can be seen on disk.
        if (r.isOk() && f) kxtest::writeBytes(f, {'M', 'C'});
        return r;
    }
    ErrorCode Open(const char*, PStream*) override { return g_rec.step("Open"); }
    ErrorCode Close() override { return g_rec.step("Close"); }
    ErrorCode ParseFile(RIFileCallback*) override { return g_rec.step("ParseFile"); }
    ErrorCode WriteHeader(int32_t) override { return g_rec.step("WriteHeader"); }
    ErrorCode WTResolution(int32_t, int32_t, float) override { return g_rec.step("WTResolution"); }
    ErrorCode WTTileInfo(int32_t, int32_t, int32_t) override { return g_rec.step("WTTileInfo"); }
    // Only the flags are kept. The region pointer must not be read, since the tests pass the
    // address of an unrelated object.
    ErrorCode WTRegion(TsRegionData*, int32_t, int32_t flags, int32_t, ProgressCallback*) override {
        g_rec.regionFlags = flags;
        return g_rec.step("WTRegion");
    }
    ErrorCode WTChannelInfo(const Table<RegionChannelInfoContainer*>&) override {
        return g_rec.step("WTChannelInfo");
    }
    ErrorCode WTChannelInfoFromRegion(TsRegionData*) override {
        return g_rec.step("WTChannelInfoFromRegion");
    }
    ErrorCode WTCameraInfo(const CameraRecord&) override { return g_rec.step("WTCameraInfo"); }
    ErrorCode WTZelkInfo(const RendererInfoMap& map) override {
        // Starting from 0 and not from -1 tells an empty map from a step that never ran.
        g_rec.zelkEntries = 0;
        for (auto e : map) (void)e, ++g_rec.zelkEntries;
        return g_rec.step("WTZelkInfo");
    }
    ErrorCode WTRenderRegion(const RawImageRegion&) override { return g_rec.step("WTRenderRegion"); }
    ErrorCode WTTypedAttributes(const RIAttributeList&) override { return g_rec.step("WTTypedAttributes"); }
    ErrorCode WTExtraAttributes(const char* text) override {
        g_rec.extra = text ? text : "(none)";
        return g_rec.step("WTExtraAttributes");
    }
    ErrorCode WTSceneInfo(const RawImageSceneInfo&) override { return g_rec.step("WTSceneInfo"); }
    ErrorCode WTStampText(const char*) override { return g_rec.step("WTStampText"); }
    ErrorCode WTFrameNumber(int32_t) override { return g_rec.step("WTFrameNumber"); }
    ErrorCode WTZelkSettings(const void*, int32_t) override { return g_rec.step("WTZelkSettings"); }
    ErrorCode setColorCorrections(int32_t, int32_t, void*) override {
        return g_rec.step("setColorCorrections");
    }
};

class RecordingTsimg : public RecordingFile<TsimgMultiChannelFile> {
public:
    ErrorCode WTColorCorrectionsVFB2(const void*, int32_t size) override {
        g_rec.correctionBytes = size_t(size);
        return g_rec.step("WTColorCorrectionsVFB2");
    }
    // Records into the same regionFlags as WTRegion, as each saver calls just one of the two.
    ErrorCode WTRegionMT(TsRegionData*, int32_t, int32_t flags, int32_t, ProgressCallback*) override {
        g_rec.regionFlags = flags;
        return g_rec.step("WTRegionMT");
    }
};

class RecordingExr : public RecordingFile<ExrMultiChannelFile> {
public:
    // The two void setters push their names directly: with no result to return, they cannot be
    // made to fail through failOn.
    void setCompression(int32_t v) override {
        g_rec.compression = v;
        g_rec.calls.push_back("setCompression");
    }
    void setDataWindowMode(int32_t m) override {
        g_rec.dataWindowMode = m;
        g_rec.calls.push_back("setDataWindowMode");
    }
    ErrorCode setLayersInfo(const char* text) override {
        g_rec.layers = text;
        return g_rec.step("setLayersInfo");
    }
};

// Both methods leave the error argument alone, which the savers read as success. The six bytes and
// the "[1]" come back in correctionBytes and layers.
class FakeLayers : public FrameBufferLayersInterface {
public:
    PluginBase* getPlugin() override { return nullptr; }
    void writeColorCorrections(ErrorCode&, PStream* stream) override { stream->WriteBuffer("abcdef", 6); }
    void getLayersJson(ErrorCode&, CharString& text) override { text = "[1]"; }
};

struct WriterSetup {
    WriterSetup() {
        // Braced in the order of the struct's members: first the TSIMG maker, then the EXR maker,
        // which also notes the tiled value it is given.
        setMultiChannelFileMakers({[]() -> TsimgMultiChannelFile* { return new RecordingTsimg; },
                                   [](int32_t tiled) -> ExrMultiChannelFile* {
                                       g_rec.tiled = tiled;
                                       return new RecordingExr;
                                   }});
        writer = createDefaultImageWriter();
        // The same writer seen as its implementation class, which the tests need for its options
        // and added interfaces. It is not owned separately; deleting the writer ends both.
        plugin = static_cast<DefaultImageWriter*>(writer->getPlugin());
        // Cleared last, so that whatever the setup itself caused is not counted.
        g_rec = Recorder();
    }
    // Clearing the makers keeps a later test from finding the recording ones.
    ~WriterSetup() {
        deleteDefaultImageWriter(writer);
        setMultiChannelFileMakers({});
    }
    ImageWriterInterface* writer;
    DefaultImageWriter* plugin;
};

// A clean folder of the test's own; the files the savers make land there.
std::string scratchFolder() { return kxtest::cleanTestFolder("MultiChannelSavers"); }
using kxtest::filesIn;

// Turns the calls into one string, so a wrong order shows up as a readable difference.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

}  // namespace

// Saves twice with the same writer: first with layers, corrections and region data, then without
// them, to show which calls drop out.
TEST(MultiChannelSavers, TsimgCallOrder) {
    WriterSetup s;
    FakeLayers layers;
    // The writer is given a pointer to a local declared after s and so destroyed before it. It is
    // therefore removed again once the image is written.
    s.plugin->addInterface(&layers, 0);
    s.plugin->options()->rawRegionData = reinterpret_cast<TsRegionData*>(&s);  // only passed on
    const std::string dir = scratchFolder();
    ErrorCode r = s.writer->writeImage((dir + "/render_#.tsimg").c_str(), -1, nullptr, kWriteFrameNumber, 5);
    s.plugin->removeInterface(&layers);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    // The file is made under a temporary name and then renamed.
    EXPECT_EQ(g_rec.fileName.rfind(dir + "/render_0005.tsimg.", 0), 0u) << g_rec.fileName;
    // Exactly one file, so the temporary name is gone as well.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"render_0005.tsimg"});
    EXPECT_EQ(
        joined(g_rec.calls),
        "setColorCorrections Create WriteHeader WTResolution WTRenderRegion WTTileInfo WTChannelInfo "
        "WTCameraInfo WTSceneInfo WTExtraAttributes WTRegionMT WTColorCorrectionsVFB2 WTZelkInfo Close");
    EXPECT_EQ(g_rec.regionFlags, 1);
    // The six bytes FakeLayers wrote, so the stream's size arrived and not its capacity.
    EXPECT_EQ(g_rec.correctionBytes, 6u);
    EXPECT_EQ(g_rec.extra, "(none)");
    EXPECT_EQ(g_rec.zelkEntries, 1);

    // Without colour corrections and without region data.
    g_rec = Recorder();
    s.plugin->options()->rawRegionData = nullptr;
    s.plugin->writeColorCorrections = 0;
    s.plugin->options()->exrExtraAttributes = "a=1";
    ASSERT_TRUE(
        s.writer->writeImage((dir + "/render.tsimg").c_str(), -1, nullptr, kWriteFrameNumber, 5).isOk());
    // Without a '#' in the name the number goes in front of the extension: render.tsimg with frame
    // 5 becomes render.0005.tsimg, while render_#.tsimg above became render_0005.tsimg.
    EXPECT_EQ(g_rec.fileName.rfind(dir + "/render.0005.tsimg.", 0), 0u) << g_rec.fileName;
    EXPECT_EQ(
        joined(g_rec.calls),
        "Create WriteHeader WTResolution WTRenderRegion WTTileInfo WTChannelInfo WTCameraInfo WTSceneInfo "
        "WTExtraAttributes WTZelkInfo Close");
    EXPECT_EQ(g_rec.extra, "a=1");
}

// Makes one step fail per row and checks the code, the message, the location, the file on disk and
// the last call made.
TEST(MultiChannelSavers, FailingSteps) {
    // A code of 0 marks a step whose failure the saver ignores, so the save must succeed. The
    // closed field says whether Close was the last call, which is also true when WTZelkInfo fails.
    struct Case {
        const char* name;
        const char* fail;
        int code;
        const char* message;
        bool closed;
    } const cases[] = {
        {"a.tsimg", "Create", -3, "Error creating image file \"a.tsimg\".", false},
        {"a.tsimg", "WTChannelInfo", -4, "Error writing channel list.", false},
        {"a.tsimg", "WTCameraInfo", -5, "Error writing camera information.", false},
        {"a.tsimg", "WTSceneInfo", -3, "Error writing scene info.", false},
        {"a.tsimg", "WTRegionMT", -4, "Error writing render region to raw image file.", false},
        {"a.tsimg", "WTZelkInfo", -6, "Error writing Zelk information.", true},
        {"a.tsimg", "WTColorCorrectionsVFB2", 0, "", true},
        {"a.tsimg", "setColorCorrections", 0, "", true},
        {"a.tsimg", "Close", 7, "Error closing image file \"a.tsimg\".", true},
        {"a.exr", "WTTypedAttributes", -3, "Error writing RI extra attributes.", false},
        {"a.exr", "WTSceneInfo", 0, "", true},
        {"a.exr", "setLayersInfo", -3, "Error writing VFB2 layers info", false},
        {"a.exr", "WTZelkInfo", -6, "Error writing Zelk information.", true},
        {"a.exr", "WTRegion", -4, "Error writing render region to raw image file.", false},
        // A file whose close fails is not complete: the save fails and nothing is renamed.
        {"a.exr", "Close", 7, "Error closing image file \"a.exr\".", true},
    };
    const std::string dir = scratchFolder();
    for (const Case& c : cases) {
        // Built anew for each row, so no calls or failOn carry over from the row before.
        WriterSetup s;
        FakeLayers layers;
        s.plugin->addInterface(&layers, 0);
        s.plugin->options()->rawRegionData = reinterpret_cast<TsRegionData*>(&s);
        g_rec.failOn = c.fail;
        // An older file of that name keeps its content when the save fails.
        const std::string path = dir + "/" + c.name;
        // Three bytes of 9 cannot be confused with the 'M', 'C' that Create writes.
        kxtest::writeBytes(path, {9, 9, 9});
        ErrorCode r = s.writer->writeImage(path.c_str(), -1, nullptr, kWriteMultiChannelExr, -1);
        s.plugin->removeInterface(&layers);
        EXPECT_EQ(r.getCode(), c.code) << c.name << " " << c.fail;
        // Holds for success and failure alike: the target is there and no temporary file remains.
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{c.name}) << c.name << " " << c.fail;
        const std::vector<uint8_t> expected =
            c.code ? std::vector<uint8_t>{9, 9, 9} : std::vector<uint8_t>{'M', 'C'};
        EXPECT_EQ(kxtest::readBytes(path), expected) << c.name << " " << c.fail;
        ::unlink(path.c_str());
        if (c.code) {
            ASSERT_TRUE(r.isError()) << c.name << " " << c.fail;
            std::string message = c.message;
            // The table has the short name, but the savers report the full path. Where the quoted
            // name occurs it is replaced, and quoted + 1 steps over the opening quote; messages
            // without a name stay as they are.
            const size_t quoted = message.find(std::string("\"") + c.name + "\"");
            if (quoted != std::string::npos) message.replace(quoted + 1, std::strlen(c.name), path);
            EXPECT_EQ(r.first()->message, message);
            EXPECT_STREQ(r.first()->location, std::string(c.name).find("exr") != std::string::npos
                                                  ? "SaveEXRFile"
                                                  : "SaveTSIMGFile");
        }
        // For a step that ends the save without a close, the last entry is the failing step
        // itself.
        EXPECT_EQ(g_rec.calls.back() == "Close", c.closed) << c.name << " " << c.fail;
    }
}

// Three saves with one writer, changing the compression, the tiled value and the region between
// them.
TEST(MultiChannelSavers, ExrSettings) {
    WriterSetup s;
    auto* exr = static_cast<ExrSettingsInterface2*>(s.plugin->newInterface(2021102177));
    exr->setCompression(9);
    exr->setTiled(1);
    FakeLayers layers;
    s.plugin->addInterface(&layers, 0);
    s.plugin->options()->rawRegionData = reinterpret_cast<TsRegionData*>(&s);  // only passed on
    const std::string dir = scratchFolder();
    const std::string m = dir + "/m.exr";
    ASSERT_TRUE(s.writer->writeImage(m.c_str(), -1, nullptr, kWriteMultiChannelExr, -1).isOk());
    s.plugin->removeInterface(&layers);
    EXPECT_EQ(
        joined(g_rec.calls),
        "setColorCorrections Create WriteHeader setCompression WTResolution WTRenderRegion setDataWindowMode "
        "WTTileInfo WTChannelInfo WTCameraInfo WTSceneInfo WTExtraAttributes WTTypedAttributes setLayersInfo "
        "WTZelkInfo WTRegion Close");
    // Setting 9 is translated to 8 and raised by one, so it only looks as if it were passed
    // through.
    EXPECT_EQ(g_rec.compression, 9);
    EXPECT_EQ(g_rec.tiled, 1);
    EXPECT_EQ(g_rec.dataWindowMode, 0);  // the raw region is not the whole image
    EXPECT_EQ(g_rec.layers, "[1]");

    g_rec = Recorder();
    exr->setCompression(0);
    exr->setTiled(2);
    RawImageRegion whole;
    whole.wholeImage = 1;
    static_cast<RawImageSettingsInterface*>(s.plugin->newInterface(2010081801))->setRegion(&whole);
    ASSERT_TRUE(s.writer->writeImage(m.c_str(), -1, nullptr, kWriteMultiChannelExr, -1).isOk());
    // Setting 0 skips the setter, and the record keeps its starting value.
    EXPECT_EQ(g_rec.compression, -1);
    EXPECT_EQ(g_rec.tiled, 2);  // the tiled value as it stands: 2 is the multi-part scan-line file
    EXPECT_EQ(g_rec.dataWindowMode, 2);
    g_rec = Recorder();
    exr->setCompression(11);
    ASSERT_TRUE(s.writer->writeImage(m.c_str(), -1, nullptr, kWriteMultiChannelExr | 0x800, -1).isOk());
    EXPECT_EQ(g_rec.compression, 4);  // ZIP + 1
    // The region set above is still the whole image, so this 0 comes from the flag and not from
    // the region.
    EXPECT_EQ(g_rec.dataWindowMode, 0);
}

TEST(MultiChannelSavers, AnExrFileWithoutPixelsIsNotSaved) {
    WriterSetup s;
    s.plugin->options()->rawRegionData = nullptr;
    const std::string dir = scratchFolder();
    const ErrorCode r =
        s.writer->writeImage((dir + "/empty.exr").c_str(), -1, nullptr, kWriteMultiChannelExr, -1);
    EXPECT_EQ(r.getCode(), -4);
    // The save stops between the renderer's information and the pixels: neither WTRegion nor Close
    // is called.
    EXPECT_EQ(g_rec.calls.back(), "WTZelkInfo");
    EXPECT_TRUE(filesIn(dir).empty());
}

// Calls the dispatcher directly for names it refuses, then removes the makers to show that the two
// supported formats are refused with the same code.
TEST(MultiChannelSavers, OtherFormatsAndNoFiles) {
    WriterSetup s;
    EXPECT_EQ(SaveMultiChannelFile("a.png", s.plugin, nullptr, 0, 4, nullptr, 0).getCode(), 5);
    EXPECT_EQ(SaveMultiChannelFile("a.xyz", s.plugin, nullptr, 0, 4, nullptr, 0).getCode(), 5);
    EXPECT_TRUE(g_rec.calls.empty());
    setMultiChannelFileMakers({});
    EXPECT_EQ(s.writer->writeImage("a.tsimg", -1, nullptr, 0, -1).getCode(), 5);
    EXPECT_EQ(s.writer->writeImage("a.exr", -1, nullptr, kWriteMultiChannelExr, -1).getCode(), 5);
}

// A folder, a device and a kernel file cannot be replaced by a rename, so the save must refuse
// them before the file object is asked to create anything.
TEST(MultiChannelSavers, TargetsThatAreNoFilesAreLeftAlone) {
    const std::string dir = scratchFolder();
    const std::string folder = dir + "/folder.exr";
    ASSERT_EQ(kxtest::runCommand("mkdir " + kxtest::quote(folder)), 0);
    for (const std::string& path :
         {folder, std::string("/dev/full.tsimg"), std::string("/proc/version.exr")}) {
        WriterSetup s;
        ErrorCode r = s.writer->writeImage(path.c_str(), -1, nullptr, kWriteMultiChannelExr, -1);
        ASSERT_EQ(r.getCode(), -3) << path;
        EXPECT_EQ(std::string(r.first()->message), "Error creating image file \"" + path + "\".");
        // getCode(1) reads the record under the outermost one: the refusal's own code is kept as
        // the cause of the -3.
        EXPECT_EQ(r.getCode(1), 1) << path << ": " << r.toString().c_str();
        // setColorCorrections may already have been recorded, as it runs before the creation, but
        // Create must not be.
        EXPECT_TRUE(g_rec.calls.empty() || g_rec.calls.back() != "Create") << path;
    }
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"folder.exr"});
    EXPECT_TRUE(filesIn(folder).empty());
}
