#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/gpu/device.h"
#include "src/outputs/image_tool_test.h"
#include "src/outputs/output_kinds.h"
#include "src/passes/post_process.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_environment.h"
#include "src/scene/scene_test_support.h"
#include "src/textures/projector_texture.h"

namespace nebx {
namespace {

class CoreOutputsTest : public testing::CoreTest {
protected:
    CoreOutputsTest() : testing::CoreTest(64, 32) {}
    static Variant text(const char* s) { return Variant(TsUtils::CharString(s)); }
    std::string envError() const {
        return core->rendererOptions()->env_image_path_error->value().string().c_str();
    }
    std::string lutError() const {
        return core->postProcessOptions()->lut_path_error->value().string().c_str();
    }
};

TEST_F(CoreOutputsTest, TheCoreBuildsItsOutputsAtConstruction) {
    buildCore(1);
    EXPECT_TRUE(core->hasOutputResources());
    ASSERT_EQ(internals(core).outputResources().outputElements.count(), 48);
    for (int kind = 1; kind < kOutputKindCount; ++kind)
        EXPECT_EQ(internals(core).outputResources().outputElements[24 + kind].get(),
                  internals(core).outputResources().outputElements[kind].get())
            << kind;
    EXPECT_NE(internals(core).outputResources().outputElements[24].get(),
              internals(core).outputResources().outputElements[0].get());
    ASSERT_TRUE(internals(core).outputResources().outputElements[kBeautyOutput]);
    EXPECT_EQ(internals(core).outputResources().outputElements[kBeautyOutput]->getDesc().width, 8u * 64 * 32);
    ASSERT_EQ(internals(core).outputResources().outputAutoExposure.count(), 1);
    EXPECT_EQ(internals(core).outputResources().outputAutoExposure[0]->getDesc().width, 1024u);
    EXPECT_EQ(internals(core).outputResources().sharedHeaps.count(), 0);
}

TEST_F(CoreOutputsTest, OutputFlagsOfTheDenoiserModes) {
    buildCore(1);
    core->rendererOptions()->use_rtxdi->setValue(Variant(false));
    struct Case {
        int32_t mode;
        bool offline;
        uint32_t flags;
    };
    for (const Case c : {Case{0, false, 0x07800000}, Case{1, false, 0x0FE00000}, Case{0, true, 0x04800000},
                         Case{4, true, 0x0CE00000}}) {
        internals(core).denoiserMode() = c.mode;
        internals(core).setOutputFlags(0, c.offline);
        EXPECT_EQ(internals(core).outputFlags(), c.flags) << c.mode;
    }
    internals(core).denoiserMode() = 0;
    internals(core).setOutputFlags(0x8, false);
    EXPECT_FALSE(internals(core).isOutputDisabled(13, nullptr));
    EXPECT_TRUE(internals(core).isOutputDisabled(14, nullptr));
    const uint32_t other = 0x20;
    EXPECT_FALSE(internals(core).isOutputDisabled(14, &other));
    EXPECT_FALSE(internals(core).isOutputDisabled(kBeautyOutput, &other));
    EXPECT_TRUE(internals(core).isOutputDisabled(24, nullptr));
    EXPECT_EQ(TamiroCore::outputBytesPerPixel(5), 16u);
    EXPECT_EQ(TamiroCore::outputChannelCount(13), 3u);

    // New flags take effect with the next creation.
    EXPECT_FALSE(internals(core).outputResources().outputElements[13]);
    ASSERT_TRUE(internals(core).createOutputResources());
    EXPECT_TRUE(internals(core).outputResources().outputElements[13]);
    EXPECT_TRUE(core->hasOutputResources());
}

TEST_F(CoreOutputsTest, MatteCountFromTheOptionsIsClamped) {
    buildCore(2);
    struct Case {
        int32_t option;
        int32_t made;
    };
    for (const Case c : {Case{2, 2}, Case{40, 32}, Case{-4, 0}, Case{0x7FFFFFFF, 32}}) {
        SCOPED_TRACE(c.option);
        core->rendererOptions()->_num_mattes->setValue(Variant(c.option));
        ASSERT_TRUE(internals(core).createOutputResources());
        EXPECT_EQ(internals(core).outputResources().outputMattes.count(), 2 * c.made);
        EXPECT_EQ(internals(core).outputResources().sharedMattes.count(), 2 * c.made);
        EXPECT_TRUE(core->hasOutputResources());
    }
}

TEST_F(CoreOutputsTest, SeparateAdaptersShareTheirOutputs) {
    buildCore(2);
    ASSERT_EQ(internals(core).outputResources().sharedHeaps.count(), 2);
    EXPECT_TRUE(internals(core).outputResources().sharedHeaps[0]);
    EXPECT_TRUE(internals(core).outputResources().sharedHeaps[1]);
    ASSERT_EQ(internals(core).outputResources().outputAutoExposure.count(), 2);
    ASSERT_EQ(internals(core).outputResources().sharedAutoExposure.count(), 4);
    EXPECT_EQ(internals(core).outputResources().outputAutoExposure[1].get(),
              internals(core).outputResources().sharedAutoExposure[3].get());
    EXPECT_TRUE(core->hasOutputResources());
    internals(core).outputResources().sharedHeaps[0] = nullptr;
    EXPECT_FALSE(core->hasOutputResources());
}

TEST_F(CoreOutputsTest, NodesOfOneLinkedAdapterHaveTheirOutputs) {
    // The hub uses two nodes of a four-node adapter: no shared heaps, and none needed.
    buildCore({adapter("Linked GPU", 4)});
    ASSERT_GE(core->devices().count(), 2);
    EXPECT_FALSE(internals(core).outputResources().sharedHeaps.count() > 0 &&
                 internals(core).outputResources().sharedHeaps[0]);
    EXPECT_TRUE(core->hasOutputResources());
}

TEST_F(CoreOutputsTest, BudgetFailureLeavesTheOutputsMissing) {
    buildCore(1);
    Device& main = *core->devices()[0];
    ASSERT_TRUE(main.defaultMemory.checkBudget);
    softgpu::VideoMemoryInfo info;
    ASSERT_EQ(main.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info), softgpu::kOk);
    main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage);
    EXPECT_FALSE(internals(core).createOutputResources());
    EXPECT_EQ(log.count("ERROR: Not enough memory for output buffers ("), 1);
    EXPECT_FALSE(core->hasOutputResources());
    main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    EXPECT_TRUE(internals(core).createOutputResources());
    EXPECT_TRUE(core->hasOutputResources());
}

TEST_F(CoreOutputsTest, ASizeTheBudgetRefusesIsToldOnceWithWhatIsFree) {
    buildCore(1);
    Device& main = *core->devices()[0];
    softgpu::VideoMemoryInfo info;
    ASSERT_EQ(main.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info), softgpu::kOk);
    // 120 MB free: the post-processing of 1000 x 1000 would fit, its output buffers do not.
    constexpr uint64_t kFree = 120000000;
    main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage + kFree);
    RenderSettings settings;
    settings.width = 1000;
    settings.height = 1000;
    settings.offline = true;
    settings.denoiserMode = kDenoiserBuiltIn;
    settings.elementFlags = kRenderElementMask;
    log.clear();
    EXPECT_FALSE(core->setRenderSettings(settings));
    // Nothing of the new size was made before the check: what it found free is at least what
    // was free before (and the small outputs it gave back).
    const auto refusals = log.matching("ERROR: Not enough memory for ");
    ASSERT_EQ(refusals.size(), 1u) << log.count("ERROR");
    const std::string& line = refusals[0].second;
    EXPECT_EQ(line.rfind("ERROR: Not enough memory for output buffers (", 0), 0u) << line;
    const uint64_t available = std::stoull(line.substr(line.find('(') + 1));
    EXPECT_GE(available, kFree) << line;
    EXPECT_LT(available, kFree + 2000000) << line;
    EXPECT_EQ(log.count("This is either a bug"), 0);
    EXPECT_EQ(log.count("Cannot allocate memory"), 0);
    // The user's words: the size, what it needs, what is free and what to do.
    const std::string& refusal = core->sizeRefusal();
    EXPECT_EQ(refusal.rfind("the output buffers of 1000 x 1000 pixels need 0.", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" GB of the device's memory and 0.1 GB of it is free: "), std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find(kSizeRefusalAdvice), std::string::npos) << refusal;
    // The render keeps the size it had, and a size that fits says nothing.
    EXPECT_EQ(core->renderWidth(), 64);
    EXPECT_TRUE(core->hasOutputResources());
    settings.width = settings.height = 100;
    EXPECT_TRUE(core->setRenderSettings(settings));
    EXPECT_EQ(core->sizeRefusal(), "");
    main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
}

TEST_F(CoreOutputsTest, MemoryEstimateOfTheSettings) {
    buildCore(1);
    core->rendererOptions()->use_rtxdi->setValue(Variant(false));
    RenderSettings settings;
    settings.width = 100;
    settings.height = 50;
    settings.denoiserMode = 0;
    settings.matteCount = 2;
    settings.offline = true;
    settings.noLightCache = true;
    PerFrameBufferOptions options;
    options.offline = true;
    const int64_t sceneBytes = core->scene()->estimatePerFrameBufferMemory(100, 50, options, nullptr);
    const MemoryEstimate estimate = core->estimateMemory(settings);
    // The outputs' part is what their creation asks of the device's budget.
    RenderOutputs::Request request;
    request.outputFlags = 0x04800000;
    request.renderWidth = request.outputWidth = 100;
    request.renderHeight = request.outputHeight = 50;
    request.matteCount = 2;
    EXPECT_EQ(estimate.totalBytes,
              RenderOutputs::mainDeviceBytes(core->devices(), request) + uint64_t(sceneBytes));
    // The light cache counts unless offline without it.
    settings.noLightCache = false;
    EXPECT_GE(core->estimateMemory(settings).totalBytes, estimate.totalBytes);
}

// The render set-up dialog's figure for a size is what the budget asks when a job makes its
// buffers: that much free and the size is made, one byte less and it is refused. A lone device
// keeps a second normal and depth buffer; separate GPUs add the shared heap; the nodes of one
// adapter each ask its budget. With mattes on separate GPUs the budget counts a sample counter
// on each device that only the shared heap holds: the figure errs by it on the side of room.
TEST_F(CoreOutputsTest, TheEstimateOfASizeIsWhatTheBudgetAsks) {
    struct Case {
        const char* what;
        std::vector<softgpu::AdapterConfig> adapters;
        int32_t width, height, mattes;
        bool exact;
    };
    const Case cases[] = {
        {"one device", {adapter("GPU 0")}, 100, 50, 0, true},
        {"one device, odd size, mattes", {adapter("GPU 0")}, 1001, 333, 2, true},
        {"one device, large", {adapter("GPU 0")}, 1920, 1080, 0, true},
        {"two separate devices", {adapter("GPU 0"), adapter("GPU 1")}, 640, 480, 0, true},
        {"two separate devices, mattes", {adapter("GPU 0"), adapter("GPU 1")}, 333, 1001, 3, false},
        {"two nodes of one adapter", {adapter("Linked GPU", 4)}, 800, 600, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's core and devices go before this one's adapters come.
        delete core;
        core = nullptr;
        releaseHub();
        deviceList.clear();
        queue.reset();
        buildCore(c.adapters);
        core->rendererOptions()->use_rtxdi->setValue(Variant(false));
        RenderSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.offline = true;
        settings.noLightCache = true;
        settings.denoiserMode = kDenoiserBuiltIn;
        settings.matteCount = c.mattes;
        ASSERT_TRUE(core->setRenderSettings(settings));
        PerFrameBufferOptions options;
        options.offline = true;
        const uint64_t sceneBytes =
            uint64_t(core->scene()->estimatePerFrameBufferMemory(c.width, c.height, options, nullptr));
        const uint64_t outputs = core->estimateMemory(settings).totalBytes - sceneBytes;
        // The size's buffers made again, on what is in use without them.
        Device& main = *core->devices()[0];
        internals(core).outputResources().release();
        softgpu::VideoMemoryInfo info;
        ASSERT_EQ(main.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info),
                  softgpu::kOk);
        main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage + outputs);
        EXPECT_TRUE(internals(core).createOutputResources()) << outputs << " bytes estimated";
        EXPECT_TRUE(core->hasOutputResources());
        if (c.exact) {
            internals(core).outputResources().release();
            main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage + outputs - 1);
            EXPECT_FALSE(internals(core).createOutputResources()) << outputs << " bytes estimated";
        }
        main.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    }
}

TEST_F(CoreOutputsTest, SameLookUpTableIsNotLoadedAgain) {
    buildCore(1);
    core->postProcessOptions()->lut_path->setValue(text("missing.cube"));
    EXPECT_EQ(lutError(), "The colour look-up table missing.cube could not be read (there is no such file)");
    core->postProcessOptions()->lut_path_error->setValue(text(""));
    core->postProcessOptions()->lut_path->setValue(text("missing.cube"));
    internals(core).loadLut();
    EXPECT_EQ(lutError(), "");
    const int32_t space = core->postProcessOptions()->lut_colorspace->getInt();
    core->postProcessOptions()->lut_colorspace->setValue(Variant(space == 0 ? 1 : 0));
    EXPECT_EQ(lutError(), "The colour look-up table missing.cube could not be read (there is no such file)");
    EXPECT_EQ(internals(core).exposure().lutKind, kLutNone);
    core->postProcessOptions()->lut_path->setValue(text(""));
    EXPECT_EQ(lutError(), "");
    for (const SceneDeviceData& data : core->scene()->deviceData()) EXPECT_FALSE(data.lutData);
}

TEST_F(CoreOutputsTest, ALoadedCubeClearsTheLookUpTableErrorAndABrokenOneSetsIt) {
    buildCore(2);
    auto write = [](const char* name, const std::string& text) {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << text;
        return path;
    };
    std::string corners = "LUT_3D_SIZE 2\nDOMAIN_MAX 1 0.5 1\n";
    for (int i = 0; i < 8; ++i)
        corners +=
            std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
    const std::string good = write("grade.cube", corners);
    const std::string broken = write("broken.cube", "LUT_3D_SIZE 2\n0 0 0\n");
    const ExposureBlock& e = internals(core).exposure();

    core->postProcessOptions()->lut_colorspace->setValue(Variant(int32_t(1)));
    core->postProcessOptions()->lut_path->setValue(text("missing.cube"));
    EXPECT_EQ(lutError(), "The colour look-up table missing.cube could not be read (there is no such file)");
    core->postProcessOptions()->lut_path->setValue(text(good.c_str()));
    EXPECT_EQ(lutError(), "");
    EXPECT_EQ(e.lutSize, 2);
    EXPECT_EQ(e.lutKind, kLutThreeD);
    EXPECT_FLOAT_EQ(e.lutDomainMin[0], 0.0f);
    EXPECT_FLOAT_EQ(e.lutDomainMin[3], 1.0f);
    EXPECT_FLOAT_EQ(e.lutDomainMax[1], 0.5f) << "green domain maximum";
    EXPECT_FLOAT_EQ(e.lutDomainMax[3], 1.0f);
    ASSERT_EQ(core->scene()->resources().lutEntries.count(), 8);
    EXPECT_EQ(core->scene()->resources().lutEntries[7].value[2], 1.0f);
    for (const SceneDeviceData& data : core->scene()->deviceData()) {
        ASSERT_TRUE(data.lutData);
        EXPECT_EQ(data.lutElementCount, 8u);
        EXPECT_EQ(data.lutElementStride, 12u);
        EXPECT_EQ(data.lutData.resource()->getDesc().width, 96u);
    }

    core->postProcessOptions()->lut_path->setValue(text(broken.c_str()));
    EXPECT_EQ(lutError(), "The colour look-up table " + broken +
                              " could not be read (the file holds 1 entries where a size of 2 needs 8)");
    EXPECT_EQ(e.lutSize, 0);
    EXPECT_EQ(e.lutKind, kLutNone);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(e.lutDomainMin[c] + e.lutDomainMax[c], 0.0f) << c;
    EXPECT_EQ(core->scene()->resources().lutEntries.count(), 0);
    for (const SceneDeviceData& data : core->scene()->deviceData()) EXPECT_FALSE(data.lutData);
}

TEST_F(CoreOutputsTest, LeavingTheImageModeReleasesTexturesAndClearsTheError) {
    buildCore(1);
    core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(1)));
    core->rendererOptions()->env_image_path->setValue(text("missing.hdr"));
    EXPECT_TRUE(internals(core).environmentChanged());
    internals(core).updateEnvironment();
    internals(core).updateImportanceMap();
    EXPECT_FALSE(internals(core).environmentChanged());
    EXPECT_FALSE(internals(core).importanceMapChanged());
    EXPECT_EQ(envError(), "The environment image missing.hdr could not be read (there is no such file)");
    EXPECT_EQ(internals(core).frameConstants().envTextureIndex, -1);

    core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(0)));
    internals(core).frameConstants().importanceMapSize[0] = 7;
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(), "");
    EXPECT_EQ(internals(core).frameConstants().envTextureIndex, -1);
    EXPECT_EQ(internals(core).frameConstants().importanceMapIndex, -1);
    EXPECT_EQ(internals(core).frameConstants().importanceMapSize[0], 0);
    EXPECT_EQ(internals(core).environmentTexture().index, -1);
    EXPECT_EQ(internals(core).importanceMap().index, -1);

    // Nothing changes without the flag.
    core->rendererOptions()->env_image_path_error->setValue(text("kept"));
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(), "kept");
}

// An image read for the environment before it is chosen (an asset's sky) is the texture the
// environment then shows: the file is decoded once, and afterwards only the environment holds
// it. One that cannot be read gives the reader's reason and leaves the options as they were.
TEST_F(CoreOutputsTest, AnEnvironmentImageReadBeforehandIsTheOneTheEnvironmentShows) {
    const std::string whole = testing::scratchFile("core_read_sky.hdr");
    testing::runTool("oiiotool --pattern fill:top=0.2,0.4,1:bottom=1,0.8,0.5 64x32 3 -o " + whole);
    const std::string bytes = kxos::fileContent(whole);
    ASSERT_GT(bytes.size(), 200u);
    const std::string cut = testing::scratchFile("core_read_sky_cut.hdr");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    TextureManager& textures = *internals(core).hub()->textureManager;

    TsUtils::CharString why;
    ASSERT_TRUE(core->readEnvironmentImage(whole.c_str(), why)) << why.c_str();
    EXPECT_TRUE(why.empty());
    o.env_use_texture->setValue(Variant(int32_t(1)));
    o.env_image_path->setValue(text(whole.c_str()));
    const int32_t before = textures.entryCount();
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(), "");
    const int32_t env = internals(core).environmentTexture().index;
    ASSERT_GE(env, 0);
    EXPECT_EQ(textures.entryCount(), before) << "the environment read the file again";
    EXPECT_EQ(std::string(textures.entry(env).name.c_str()), whole);
    EXPECT_TRUE(textures.entry(env).data.hasPixels());
    EXPECT_EQ(textures.entry(env).refCount.load(), 1) << "the read reference outlived the update";

    struct Case {
        const char* what;
        std::string path;
        const char* words;  // in the reason
    };
    const Case refused[] = {
        {"cut short", cut, ""},
        {"missing", testing::scratchFile("core_read_none.hdr"), ""},
        {"no name", "", "no image is named"},
    };
    for (const Case& c : refused) {
        why = "stale";
        EXPECT_FALSE(core->readEnvironmentImage(c.path.c_str(), why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_NE(std::string(why.c_str()), "stale") << c.what;
        EXPECT_NE(std::string(why.c_str()).find(c.words), std::string::npos) << c.what << ": " << why.c_str();
        EXPECT_EQ(std::string(o.env_image_path->value().string().c_str()), whole) << c.what;
        EXPECT_EQ(internals(core).environmentTexture().index, env) << c.what;
    }
}

// An environment image chosen in place of the scene's image sequence stays when the time
// moves on: the sequence no longer drives the environment.
TEST_F(CoreOutputsTest, AnEnvironmentImageChosenOverASequenceStaysAtLaterFrames) {
    buildCore(1);
    ASSERT_NE(core->scene(), nullptr);
    RendererOptions& o = *core->rendererOptions();
    SceneEnvironment& env = core->scene()->lights().environment();
    env.sequenceFile = "sky_000.exr";
    env.sequence.frameSequence = true;
    env.sequence.frameNumber = INT_MIN;  // the frame follows the time
    env.imagePath = "sky_000.exr";
    o.env_use_texture->setValue(Variant(int32_t(1)));
    o.env_image_path->setValue(text("sky_000.exr"));
    internals(core).updateEnvironment();
    const auto source = [](Scene&, int32_t, void*) { return ProjectorSource{24.0, nullptr}; };
    // The sequence drives the option while nobody else sets it.
    EXPECT_TRUE(refreshAnimatedEnvironment(*core->scene(), 0.5, source, nullptr));
    internals(core).updateEnvironment();
    EXPECT_EQ(std::string(o.env_image_path->value().string().c_str()), "sky_012.exr");

    o.env_image_path->setValue(text("chosen.hdr"));
    internals(core).updateEnvironment();
    EXPECT_FALSE(refreshAnimatedEnvironment(*core->scene(), 1.0, source, nullptr));
    internals(core).updateEnvironment();
    EXPECT_EQ(std::string(o.env_image_path->value().string().c_str()), "chosen.hdr");
}

// An environment or background image named as a set of UV tiles shows its first tile: both are
// read by direction or screen position, which a grid of tiles side by side would squash.
TEST_F(CoreOutputsTest, TiledEnvironmentAndBackgroundImagesShowTheirFirstTile) {
    const std::string first = testing::scratchFile("core_tiles.1001.exr");
    testing::runTool("oiiotool --pattern constant:color=0.2,0.4,0.8 8x4 3 -d half -o " + first);
    testing::runTool("oiiotool --pattern constant:color=0.9,0.1,0.1 8x4 3 -d half -o " +
                     testing::scratchFile("core_tiles.1002.exr"));
    const std::string tiled = first.substr(0, first.size() - std::strlen("1001.exr")) + "<UDIM>.exr";
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    TextureManager& textures = *internals(core).hub()->textureManager;
    o.env_use_texture->setValue(Variant(int32_t(1)));
    o.env_image_path->setValue(text(tiled.c_str()));
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(), "");
    const int32_t env = internals(core).environmentTexture().index;
    ASSERT_GE(env, 0);
    EXPECT_EQ(std::string(textures.entry(env).name.c_str()), first);

    o.bg_image_path->setValue(text(tiled.c_str()));
    EXPECT_EQ(o.bg_image_path_error->value().string(), "");
    const int32_t bg = internals(core).backgroundTextureIndex();
    ASSERT_GE(bg, 0);
    EXPECT_EQ(std::string(textures.entry(bg).name.c_str()), first);
}

// Readable images load through the hub's texture manager: no error text, and the environment
// names its texture in the frame constants.
TEST_F(CoreOutputsTest, ReadableEnvironmentAndBackgroundImagesLoad) {
    const std::string env = testing::scratchFile("core_env.exr"), bg = testing::scratchFile("core_bg.png");
    testing::runTool("oiiotool --pattern constant:color=0.2,0.4,0.8 8x4 3 -d half -o " + env);
    testing::runTool("oiiotool --pattern checker:width=2:height=2 4x4 3 -d uint8 -o " + bg);
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    o.env_use_texture->setValue(Variant(int32_t(1)));
    o.env_image_path->setValue(text(env.c_str()));
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(), "");
    EXPECT_GE(internals(core).environmentTexture().index, 0);
    EXPECT_EQ(internals(core).frameConstants().envTextureIndex, internals(core).environmentTexture().index);

    o.bg_image_path->setValue(text(bg.c_str()));
    EXPECT_EQ(o.bg_image_path_error->value().string(), "");
    EXPECT_GE(internals(core).backgroundTextureIndex(), 0);
    EXPECT_NE(internals(core).backgroundTextureIndex(), internals(core).environmentTexture().index);
}

// The error text follows the image chosen last: a readable image after a broken one takes
// the error back, a broken one after a readable one shows it.
TEST_F(CoreOutputsTest, TheEnvironmentImageErrorFollowsTheLastImageChosen) {
    const std::string good = testing::scratchFile("core_env_good.hdr");
    const std::string broken = testing::scratchFile("core_env_broken.png");
    testing::runTool("oiiotool --pattern constant:color=0.2,0.4,0.8 8x4 3 -o " + good);
    std::ofstream(broken) << "not an image\n";
    static constexpr const char* kBroken =
        "The environment image core_env_broken.png could not be read (error in file format)";
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    o.env_use_texture->setValue(Variant(int32_t(1)));
    const struct {
        const char* what;
        std::vector<std::string> chosen;
        const char* error;
    } cases[] = {
        {"broken, then readable", {broken, good}, ""},
        {"readable, then broken", {good, broken}, kBroken},
        {"broken, readable, broken", {broken, good, broken}, kBroken},
        {"readable, broken, readable", {good, broken, good}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& path : c.chosen) {
            o.env_image_path->setValue(text(path.c_str()));
            ASSERT_TRUE(internals(core).environmentChanged());
            internals(core).updateEnvironment();
            internals(core).updateImportanceMap();
        }
        EXPECT_EQ(envError(), c.error);
        const bool loaded = c.chosen.back() == good;
        EXPECT_EQ(internals(core).environmentTexture().index >= 0, loaded);
        EXPECT_EQ(internals(core).frameConstants().envTextureIndex,
                  internals(core).environmentTexture().index);
    }
}

// A refused environment image is named with the loader's reason (a file missing, cut short,
// of no image format or of a name the loader reads none of): short in the panel, with
// its whole path on the log, which is also a job's output.
TEST_F(CoreOutputsTest, ARefusedEnvironmentImageIsNamedWithItsReason) {
    const std::string folder = testing::scratchFile("core_env_refused");
    std::filesystem::create_directories(folder);
    const std::string good = folder + "/whole.hdr";
    testing::runTool("oiiotool --pattern constant:color=0.2,0.4,0.8 16x8 3 -o " + good);
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder + "/cut.hdr", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    std::ofstream(folder + "/text.exr") << "not an image\n";
    std::ofstream(folder + "/notes.txt") << "not an image either\n";
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    o.env_use_texture->setValue(Variant(int32_t(1)));
    const std::pair<const char*, const char*> cases[] = {
        {"gone.hdr", "there is no such file"},
        {"cut.hdr", "error reading file"},
        {"text.exr", "error in file format"},
        {"notes.txt", "error in file format"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        kestrix::testing::LogCapture log;
        o.env_image_path->setValue(text(path.c_str()));
        internals(core).updateEnvironment();
        EXPECT_EQ(envError(),
                  std::string("The environment image ") + name + " could not be read (" + why + ")");
        EXPECT_LE(envError().size(), 120u) << "fits the panel";
        EXPECT_EQ(log.count("The environment image " + path + " could not be read ("), 1);
        EXPECT_EQ(internals(core).environmentTexture().index, -1);
        o.env_image_path->setValue(text(good.c_str()));
        internals(core).updateEnvironment();
        EXPECT_EQ(envError(), "");
    }
}

// The panel shows UTF-8: an image whose name is Latin-1 bytes (a file name written by an
// older exporter) is named by its Latin-1 reading there, and a name too long for its line
// loses its middle; the log keeps the path whole, in its own bytes.
TEST_F(CoreOutputsTest, ARefusedEnvironmentImageOfALatin1OrLongNameIsNamedInUtf8AndFits) {
    const std::string folder = testing::scratchFile("core_env_latin1");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/caf\xE9_damaged.exr") << "not an image\n";
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    o.env_use_texture->setValue(Variant(int32_t(1)));
    const std::pair<const char*, const char*> cases[] = {
        {"caf\xE9_gone.hdr",
         "The environment image caf\xC3\xA9_gone.hdr could not be read (there is no such file)"},
        {"a_very_long_environment_image_name_from_the_studio_2026_v3.hdr",
         "The environment image a_very_long_env..._2026_v3.hdr could not be read (there is no such file)"},
        {"caf\xE9_damaged.exr",
         "The environment image caf\xC3\xA9_damaged.exr could not be read (error in file format)"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        const std::string path = folder + "/" + name;
        kestrix::testing::LogCapture log;
        o.env_image_path->setValue(text(path.c_str()));
        internals(core).updateEnvironment();
        EXPECT_EQ(envError(), shown);
        EXPECT_EQ(log.count("The environment image " + path + " could not be read ("), 1);
    }
}

// A refused environment image is read once: its reason is the one its load gave, not that of a
// second decoding of the whole file on the render thread.
TEST_F(CoreOutputsTest, ARefusedEnvironmentImageIsReadOnceForItsReason) {
    const std::string whole = testing::scratchFile("core_env_read_once.hdr");
    testing::runTool("oiiotool --pattern fill:top=0.2,0.4,1:bottom=1,0.8,0.5 64x32 3 -o " + whole);
    const std::string bytes = kxos::fileContent(whole);
    ASSERT_GT(bytes.size(), 200u);
    const std::string cut = testing::scratchFile("core_env_read_once_cut.hdr");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    buildCore(1);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Each time the file is opened and read from: the kernel merges an unread event into the same
    // one before it, so the reads of one opening are one event between its open and its close. An
    // opening that reads nothing (a look whether the file is there) does not count.
    ASSERT_GE(inotify_add_watch(watch, cut.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE), 0);
    const auto readings = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;
                 at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(buffer + at)->len)
                count += (reinterpret_cast<inotify_event*>(buffer + at)->mask & IN_ACCESS) ? 1 : 0;
        return count;
    };
    // What one load of the file takes, as the environment asks for it.
    TextureManager& textures = *internals(core).hub()->textureManager;
    const TextureRef alone = requestImage(textures, cut.c_str(), TextureColorSettings{1, 0, 1.0f});
    ASSERT_EQ(alone.index, -1);
    const int load = readings();
    ASSERT_GT(load, 0);

    RendererOptions& o = *core->rendererOptions();
    o.env_use_texture->setValue(Variant(int32_t(1)));
    o.env_image_path->setValue(text(cut.c_str()));
    internals(core).updateEnvironment();
    EXPECT_EQ(envError(),
              "The environment image core_env_read_once_cut.hdr could not be read (error reading file)");
    EXPECT_EQ(readings(), load) << "the file was read again for the reason";
    ::close(watch);
}

TEST_F(CoreOutputsTest, AccumulationReset) {
    buildCore(1);
    core->rendererOptions()->animated_noise_pattern->setValue(Variant(true));
    internals(core).sampleCount() = 12;
    internals(core).framesWithDenoiser() = 3;
    internals(core).firstSampleShown() = true;
    internals(*core->scene()).frameCounter() = 100;
    internals(core).accumulationResetRequested() = false;
    core->resetAccumulation(false, true);
    EXPECT_EQ(core->sampleCount(), 0);
    EXPECT_EQ(internals(core).framesWithDenoiser(), 0);
    EXPECT_FALSE(internals(core).firstSampleShown());
    EXPECT_TRUE(internals(core).accumulationResetRequested());
    EXPECT_EQ(internals(core).frameRandom(), animatedNoiseValue(100));
    EXPECT_NE(internals(core).frameRandom(), 0.0f);

    core->rendererOptions()->animated_noise_pattern->setValue(Variant(false));
    internals(core).accumulationResetRequested() = false;
    core->resetAccumulation(false, false);
    EXPECT_EQ(internals(core).frameRandom(), 0.0f);
    EXPECT_FALSE(internals(core).accumulationResetRequested());
}

TEST_F(CoreOutputsTest, SceneLoadingRefusals) {
    buildCore(1);
    SceneLoadOptions options;
    log.clear();
    EXPECT_FALSE(core->loadScene("samples/cube.tsscene", 0, options, nullptr));
    EXPECT_FALSE(core->loadScene("no/such/scene.tsscene", -1, options, nullptr));
    EXPECT_EQ(log.count("Error loading scene"), 0);
}

TEST_F(CoreOutputsTest, RenderSettingsRebuildTheOutputs) {
    buildCore(1);
    core->rendererOptions()->use_rtxdi->setValue(Variant(false));
    RenderSettings settings;
    settings.width = 96;
    settings.height = 48;
    settings.denoiserMode = kDenoiserBuiltIn;
    settings.elementFlags = 0x10008;  // bit 16 is no render element
    settings.matteCount = 50;
    ASSERT_TRUE(core->setRenderSettings(settings));
    EXPECT_EQ(core->renderWidth(), 96);
    EXPECT_EQ(core->outputHeight(), 48);
    EXPECT_EQ(internals(core).outputFlags(), 0x0FE00008u);
    EXPECT_EQ(core->rendererOptions()->_render_element_flags->getInt(), 0x8);
    EXPECT_EQ(core->rendererOptions()->_num_mattes->getInt(), 32);
    EXPECT_EQ(internals(core).outputResources().outputMattes.count(), 32);
    ASSERT_TRUE(internals(core).outputResources().outputElements[13]);
    EXPECT_EQ(internals(core).outputResources().outputElements[13]->getDesc().width, 12u * 96 * 48);
    EXPECT_EQ(internals(core).frameConstants().upscalingBias, 0.0f);
    EXPECT_TRUE(core->hasOutputResources());

    // A new size keeps the elements and the denoiser.
    ASSERT_TRUE(core->setRenderSize(32, 16));
    EXPECT_EQ(internals(core).outputFlags(), 0x0FE00008u);
    EXPECT_EQ(internals(core).outputResources().outputElements[kBeautyOutput]->getDesc().width, 8u * 32 * 16);

    settings.width = 0;
    EXPECT_FALSE(core->setRenderSettings(settings));
}

TEST_F(CoreOutputsTest, UpscalingNeedsTheNewDriver) {
    buildCore(1);
    RenderSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.upscale = true;
    internals(core).newDriver() = false;
    ASSERT_TRUE(core->setRenderSettings(settings));
    EXPECT_FALSE(internals(core).renderSettings().upscale);
    EXPECT_EQ(core->renderWidth(), 64);
    EXPECT_EQ(internals(core).frameConstants().upscalingBias, 0.0f);
    internals(core).newDriver() = true;
    ASSERT_TRUE(core->setRenderSettings(settings));
    EXPECT_TRUE(internals(core).renderSettings().upscale);
    EXPECT_EQ(internals(core).frameConstants().upscalingBias, -1.0f);
}

TEST_F(CoreOutputsTest, ViewportResizeKeepsTheRenderSize) {
    buildCore(1);
    softgpu::Resource* beauty = internals(core).outputResources().outputElements[kBeautyOutput].get();
    core->resizeViewport(300, 200);
    EXPECT_EQ(internals(core).gridWidth(), 300);
    EXPECT_EQ(internals(core).gridHeight(), 200);
    EXPECT_EQ(core->renderWidth(), 64);
    EXPECT_EQ(core->outputWidth(), 64);
    EXPECT_EQ(internals(core).outputResources().outputElements[kBeautyOutput].get(), beauty);
    if (core->scene()->gizmos()) {
        EXPECT_EQ(core->scene()->gizmos()->renderWidth, 300);
    }
}

// The final image is upscaled to the viewport's size, not to the requested output size, and
// a viewport no larger than the output needs no upscaled image.
TEST_F(CoreOutputsTest, TheViewportsSizeIsTheSizeTheFinalImageIsUpscaledTo) {
    buildCore(1);
    PostProcess* post = internals(core).postProcess();
    ASSERT_NE(post, nullptr);
    struct Case {
        void (*resize)(TamiroCore&, int32_t, int32_t);
        int32_t width, height;
        uint32_t upscaledWidth, upscaledHeight;  // 0: none
    };
    auto viewport = [](TamiroCore& c, int32_t w, int32_t h) { c.setGridSize(w, h); };
    auto resize = [](TamiroCore& c, int32_t w, int32_t h) { c.resizeViewport(w, h); };
    const Case cases[] = {
        {viewport, 300, 200, 300, 200}, {viewport, 67, 32, 67, 32}, {resize, 96, 40, 96, 40},
        {viewport, 64, 32, 0, 0},       {resize, 48, 24, 0, 0},
    };
    for (const Case& c : cases) {
        c.resize(*core, c.width, c.height);
        EXPECT_EQ(post->displayWidth, c.width);
        EXPECT_EQ(post->displayHeight, c.height);
        EXPECT_EQ(post->texFinalUpscaled.width, c.upscaledWidth) << c.width << " x " << c.height;
        EXPECT_EQ(post->texFinalUpscaled.height, c.upscaledHeight) << c.width << " x " << c.height;
    }
    // A post-processing made after the viewport gave its size takes it from the start.
    delete internals(core).postProcess();
    internals(core).postProcess() = nullptr;
    core->setGridSize(200, 100);
    ASSERT_TRUE(core->setRenderSize(80, 40));
    post = internals(core).postProcess();
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->texFinalUpscaled.width, 200u);
    EXPECT_EQ(post->texFinalUpscaled.height, 100u);
}

TEST_F(CoreOutputsTest, DenoiserModeChanges) {
    buildCore(1);
    core->rendererOptions()->use_rtxdi->setValue(Variant(false));
    internals(core).setOutputFlags(0, false);
    ASSERT_TRUE(internals(core).createOutputResources());
    ASSERT_EQ(internals(core).outputFlags(), 0x07800000u);
    softgpu::Resource* beauty = internals(core).outputResources().outputElements[kBeautyOutput].get();

    // The current mode changes nothing.
    EXPECT_TRUE(core->setDenoiserMode(kDenoiserNvidiaAI, nullptr));
    EXPECT_EQ(internals(core).outputResources().outputElements[kBeautyOutput].get(), beauty);

    // Both modes without the built-in denoiser: only the accumulation restarts.
    internals(core).sampleCount() = 5;
    EXPECT_TRUE(core->setDenoiserMode(kDenoiserIntel, nullptr));
    EXPECT_EQ(core->sampleCount(), 0);
    EXPECT_EQ(internals(core).outputFlags(), 0x07800000u);
    EXPECT_EQ(internals(core).outputResources().outputElements[kBeautyOutput].get(), beauty);

    // The built-in denoiser needs its buffers.
    EXPECT_TRUE(core->setDenoiserMode(kDenoiserBuiltIn, nullptr));
    EXPECT_EQ(internals(core).outputFlags(), 0x0FE00000u);
    EXPECT_TRUE(internals(core).outputResources().outputElements[1]);
    EXPECT_TRUE(core->hasOutputResources());
    EXPECT_TRUE(core->setDenoiserMode(kDenoiserNvidiaAI, nullptr));
    EXPECT_EQ(internals(core).outputFlags(), 0x07800000u);
    EXPECT_FALSE(internals(core).outputResources().outputElements[1]);
}

int recordProgress(void* user, const char* text, int current, int total) {
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(text) + " " + std::to_string(current) + "/" + std::to_string(total));
    return 0;
}

TEST_F(CoreOutputsTest, LoadingASceneSetsItsDepthAndReportsReady) {
    buildCore(1);
    std::vector<std::string> progress;
    internals(core).progressCallback() = recordProgress;
    internals(core).progressUserData() = &progress;
    SceneLoadOptions options;
    // The load does not gather the scene's bounds yet (only a proxy mesh's load context holds
    // them), so the depth stays that of an empty box.
    ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
    EXPECT_EQ(core->rendererOptions()->max_scene_depth->getFloat(), 0.0f);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Scene ready. 1/1");

    // An appended file keeps the scene's box; the depth is its largest side.
    const float box[6] = {-1, -2, -3, 1, 5, 0};
    std::copy(box, box + 6, internals(*core->scene()).bounds());
    progress.clear();
    options.deferFinalize = 1;
    ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", kLoadGeometry, options, nullptr));
    EXPECT_EQ(core->rendererOptions()->max_scene_depth->getFloat(), 7.0f);
    // A deferred load leaves the finishing to the caller.
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), "Scene ready. 1/1") == progress.end());
    EXPECT_TRUE(core->finishLoading(0, true));
}

TEST_F(CoreOutputsTest, ALoadedSceneDecidesTheEnvironment) {
    // The plug-in descriptors give the parsed plugins their types.
    const std::string module = PLUGSHELLS_MODULE;
    const std::string folder = module.substr(0, module.rfind("/plugins/"));
    setHubPluginFolderForTesting(folder.c_str());
    buildCore(1);
    SceneLoadOptions options;
    struct Case {
        const char* what;
        const char* plugins;
        float color[3];
        float intensity;
    } cases[] = {
        {"settings", "SettingsEnvironment env { gi_color=Color(0.2, 0.4, 0.6); }", {0.2f, 0.4f, 0.6f}, 1},
        // The largest component above 1 goes into the intensity.
        {"dome", "LightDome dome { enabled=1; color=Color(2, 1, 0.5); intensity=3; }", {1, 0.5f, 0.25f}, 6},
        // A scene without dome or settings has no environment: black.
        {"none", "", {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        const std::string path = testing::scratchFile(std::string("environment_") + c.what + ".tsscene");
        std::ofstream(path) << "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
                            << c.plugins << "\n";
        ASSERT_TRUE(core->loadScene(path.c_str(), -1, options, nullptr)) << c.what;
        const RendererOptions& o = *core->rendererOptions();
        EXPECT_EQ(o.env_use_texture->getInt(), 1) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(o.env_color->getFloats()[k], c.color[k]) << c.what;
        EXPECT_FLOAT_EQ(o.env_intensity->getFloat(), c.intensity) << c.what;
        EXPECT_TRUE(o.env_image_path->value().string().empty()) << c.what;
    }
}

TEST_F(CoreOutputsTest, ALoadedSceneIsReadyForItsFirstFrame) {
    buildCore(1);
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
    // Finishing the load builds the scene's per-frame data: the frame loop finds it ready.
    EXPECT_EQ(core->renderFrame(0, {}, {}), kFrameRendered);
}

}  // namespace
}  // namespace nebx
