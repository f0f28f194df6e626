/*
 * Builds real cores through the hub fixture and checks what they set up, how they react to option
 * changes and what they copy or relay. The usual path is buildCore, then a write to a property or
 * a call on the core, then a look at its members through internals(core). The option tests clear
 * the change flags first and run no frame between the write and the check, so what they see comes
 * from the write itself. Device counts from one to three cover cores with and without secondary
 * devices.
 */
#include "src/renderer/tamiro_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/device.h"
#include "src/properties/option_table.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_fixture_test.h"

using namespace nebx;

namespace {

// Extends the shared fixture of the same name. text() builds the CharString explicitly, so the
// Variant is made from a string object and not from a bare pointer.
class CoreTest : public nebx::testing::CoreTest {
protected:
    static Variant text(const char* s) { return Variant(TsUtils::CharString(s)); }
};

// The parameter is the number of devices. It needs its own fixture class because GoogleTest does
// not allow TEST_F and TEST_P tests to share one suite.
class CoreOnDevices : public CoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(CoreOnDevices, IsBuiltAndTornDownBeforeTheHub) {
    const int n = GetParam();
    buildCore(n);
    const int scene = lineOf("new Scene time : ");
    const int outputs = lineOf("Creating output resources took ");
    const int ready = lineOf("Tamiro core initialized in ");
    // Must hold before the comparisons mean anything: with scene at zero or above, scene < outputs
    // < ready also shows that the two later lines were logged.
    ASSERT_GE(scene, 0);
    EXPECT_LT(lineOf("Creating raytracing pipeline state(s) took "), scene);
    EXPECT_LT(scene, outputs);
    EXPECT_LT(outputs, ready);
    EXPECT_EQ(core->renderWidth(), 640);
    EXPECT_EQ(core->renderHeight(), 360);
    EXPECT_EQ(core->outputWidth(), 640);
    EXPECT_EQ(core->outputHeight(), 360);
    EXPECT_EQ(&core->devices(), &hub->resources->devices);
    // This is not the device count: a single device gives 2, while two or three devices both give
    // 1.
    EXPECT_EQ(core->deviceCountClass(), n < 2 ? 2 : 1);
    ASSERT_TRUE(core->rendererOptions() && core->postProcessOptions() && core->scene() &&
                internals(core).imageWriter());
    EXPECT_FLOAT_EQ(core->rendererOptions()->metersScale, 0.01f);
    // Two threads are left out of the pool, but at least one executor remains: 8 threads give 6,
    // and 2 threads give max(1, 0) = 1.
    EXPECT_EQ(internals(core).imageWriter()->executorCount, std::max(1, TsUtils::getNumThreads() - 2));
    EXPECT_FALSE(core->isSavingImages());
    EXPECT_EQ(internals(core).gridWidth(), 1280);
    EXPECT_EQ(internals(core).gridHeight(), 720);
    EXPECT_EQ(internals(core).grid().value1, 5);
    EXPECT_TRUE(internals(core).gizmosShown());
    EXPECT_EQ(internals(core).backgroundTextureIndex(), -1);
    // Two shared fences per secondary device: one on device 0, the same opened on it.
    ASSERT_EQ(internals(core).outputCopy().exposureFences().count(), 2 * (n - 1));
    // Entries 2j and 2j + 1 form the pair for secondary device j + 1. Three devices give 4 fences,
    // read as pairs (0, 1) and (2, 3); one device gives none and the loop is skipped.
    for (int j = 0; j + 1 < n; ++j) {
        ASSERT_TRUE(internals(core).outputCopy().exposureFences()[2 * j]);
        ASSERT_TRUE(internals(core).outputCopy().exposureFences()[2 * j + 1]);
        EXPECT_EQ(internals(core).outputCopy().exposureFences()[2 * j]->device(), deviceList[0].get());
    }
    // The core goes first, while the hub it was created from still exists; clearing the pointer
    // keeps the deleted core from being reached through it afterwards.
    delete core;
    core = nullptr;
    releaseHub();
    // TearDown checks that nothing of either is left.
}

// One device has no fence pair, two have the first, and three are the smallest count that
// exercises the indexing of a second pair.
INSTANTIATE_TEST_SUITE_P(Devices, CoreOnDevices, ::testing::Values(1, 2, 3));

TEST_F(CoreTest, AdaptersFromTheConfigurationFile) {
    const std::string path = kxos::scratchPath("hub_adapters.json");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"adapters": [{"description": "Linked", "nodeCount": 2}, {"description": "Single"}]})", f);
    std::fclose(f);
    // The variable is set just for the one call that reads it. Both it and the file are gone
    // before the size is asserted, so a failure there leaves neither behind for later tests.
    setenv("NEBX_SOFTGPU_CONFIG", path.c_str(), 1);
    const std::vector<softgpu::AdapterConfig> configs = softgpu::defaultAdapterConfigs();
    unsetenv("NEBX_SOFTGPU_CONFIG");
    std::remove(path.c_str());
    ASSERT_EQ(configs.size(), 2u);
    openAdapters(configs);
    buildHub();
    ASSERT_NO_THROW(core = hub->createCore(320, 200, false));
    // An adapter counts once per node: Linked has 2 and Single, which names no nodeCount, gives 1.
    // That makes 3 devices and 2 * (3 - 1) = 4 exposure fences.
    EXPECT_EQ(log.count("Detected 64 SMs for device 'Linked'."), 2);
    EXPECT_EQ(log.count("Detected 64 SMs for device 'Single'."), 1);
    EXPECT_EQ(hub->resources->devices.count(), 3);
    EXPECT_EQ(internals(core).outputCopy().exposureFences().count(), 4);
    EXPECT_EQ(core->deviceCountClass(), 1);
}

TEST_F(CoreTest, TheCoreObservesBothOptionLists) {
    buildCore(1);
    // Asking for index 0 requires the core to be the first observer; one registered ahead of it
    // would fail this test.
    EXPECT_EQ(core->rendererOptions()->ownerPart.observerAt(0), core);
    EXPECT_EQ(core->postProcessOptions()->ownerPart.observerAt(0), core);
}

// One option and the flags its change must raise. The rows are filled by position, so reordering
// these bools would silently change what each row expects.
struct OptionCase {
    const char* name;
    bool options, environment, importance, lightCache, reconfigure;
};

TEST_F(CoreTest, RendererOptionChangesBecomeFrameFlags) {
    buildCore(1);
    const OptionCase cases[] = {
        {"env_use_texture", true, true, false, false, false},
        {"env_image_path", true, true, false, false, false},
        {"env_tex_flip_hor", true, false, true, false, false},
        {"env_use_importance_sampling", true, false, true, false, false},
        {"lc_cell_size", true, false, false, true, false},
        {"use_rtxdi", true, false, false, false, true},
        {"lc_enabled", true, false, false, false, false},
        {"env_image_path_error", false, false, false, false, false},
        {"bg_image_path_error", false, false, false, false, false},
    };
    RendererOptions& o = *core->rendererOptions();
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since no frame runs in between and a flag raised by the preceding
        // option would otherwise still be set.
        internals(core).optionsChanged() = internals(core).environmentChanged() =
            internals(core).importanceMapChanged() = false;
        internals(core).lightCacheCellSizeChanged() = internals(core).outputsNeedReconfigure() =
            internals(core).postOptionsChanged() = false;
        Property* p = nullptr;
        for (int32_t i = 0; i < o.list->count(); ++i)
            if (o.list->at(i)->description().name == c.name) p = o.list->at(i);
        ASSERT_NE(p, nullptr);
        // Writes the current value back. The expected flags must therefore come from the write
        // itself, not from a difference in value; a setValue that skipped equal values would fail
        // here.
        p->setValue(p->value());
        EXPECT_EQ(internals(core).optionsChanged(), c.options);
        EXPECT_EQ(internals(core).environmentChanged(), c.environment);
        EXPECT_EQ(internals(core).importanceMapChanged(), c.importance);
        EXPECT_EQ(internals(core).lightCacheCellSizeChanged(), c.lightCache);
        EXPECT_EQ(internals(core).outputsNeedReconfigure(), c.reconfigure);
        EXPECT_FALSE(internals(core).postOptionsChanged());
    }
}

// Every row of both tables through the real core: what a change leaves stale is the row's set.
TEST_F(CoreTest, EveryOptionChangeMakesStaleWhatItsRowSays) {
    buildCore(1);
    using Inv = OptionInvalidates;
    // Pairs a table's rows with the live list holding the matching properties; renderer selects
    // which flag the Records bit stands for.
    struct Table {
        OptionTable rows;
        PropertyList* list;
        bool renderer;
    };
    const Table tables[] = {{rendererOptionTable(), core->rendererOptions()->list, true},
                            {postProcessOptionTable(), core->postProcessOptions()->list, false}};
    for (const Table& t : tables) {
        for (int32_t i = 0; i < t.rows.count; ++i) {
            const OptionSpec& row = t.rows.rows[i];
            SCOPED_TRACE(row.name);
            // A copy of the wrapper still refers to the same core, so flags cleared through it are
            // the ones the option change raises.
            auto in = internals(core);
            in.optionsChanged() = in.environmentChanged() = in.importanceMapChanged() = false;
            in.lightCacheCellSizeChanged() = in.outputsNeedReconfigure() = in.postOptionsChanged() = false;
            in.accumulationResetRequested() = false;
            Property* p = t.list->findProperty(row.name);
            ASSERT_NE(p, nullptr);
            p->setValue(p->value());
            const uint32_t set = row.invalidates;
            // Records maps to a different flag for each table: optionsChanged for renderer rows,
            // postOptionsChanged for post-processing rows. The other flag must stay false even
            // when the bit is set.
            EXPECT_EQ(in.optionsChanged(), t.renderer && (set & Inv::Records));
            EXPECT_EQ(in.postOptionsChanged(), !t.renderer && (set & Inv::Records));
            // The != 0 is needed because EXPECT_EQ compares numbers: a masked bit worth 4 would
            // not equal true, which counts as 1.
            EXPECT_EQ(in.environmentChanged(), (set & Inv::Environment) != 0);
            EXPECT_EQ(in.importanceMapChanged(), (set & Inv::ImportanceMap) != 0);
            EXPECT_EQ(in.lightCacheCellSizeChanged(), (set & Inv::LightCache) != 0);
            EXPECT_EQ(in.outputsNeedReconfigure(), (set & Inv::Outputs) != 0);
            EXPECT_EQ(in.accumulationResetRequested(), (set & Inv::Accumulation) != 0);
        }
    }
}

TEST_F(CoreTest, BackgroundImageLinearityAndLoadError) {
    buildCore(1);
    RendererOptions& o = *core->rendererOptions();
    struct {
        const char* path;
        int32_t nonLinear;
    } cases[] = {{"sky.HDR", 0}, {"sky.exr", 0}, {"sky.png", 1}, {"sky", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        o.bg_image_path->setValue(text(c.path));
        // Linearity follows from the extension, regardless of case (sky.HDR gives 0), and a path
        // without one counts as non-linear. It is set even though the image fails to load, as the
        // index of -1 and the error text show.
        EXPECT_EQ(internals(core).backgroundNonLinear(), c.nonLinear);
        EXPECT_EQ(internals(core).backgroundTextureIndex(), -1);
        EXPECT_EQ(o.bg_image_path_error->value().string(), "Error loading background image !");
    }
    o.bg_image_path->setValue(text(""));
    EXPECT_EQ(o.bg_image_path_error->value().string(), "");
    EXPECT_EQ(internals(core).backgroundTextureIndex(), -1);
}

TEST_F(CoreTest, PostProcessChangesAreCopiedAtOnce) {
    buildCore(1);
    PostProcessOptions& p = *core->postProcessOptions();
    // Cleared first so that the last check can tell whether a post-processing change also marks
    // the renderer options.
    internals(core).optionsChanged() = false;
    p.bloom_on->setValue(Variant(true));
    EXPECT_TRUE(internals(core).postOptionsChanged());
    EXPECT_EQ(internals(core).postProcessParams().bloomOn, 1);
    EXPECT_FALSE(internals(core).optionsChanged());
}

TEST_F(CoreTest, SafeAllocationsReachEveryDevice) {
    buildCore(2);
    // Ending with false shows that the setting can be withdrawn again, on both devices, and not
    // merely switched on.
    for (bool safe : {true, false}) {
        core->setSafeAllocations(safe);
        for (Device* d : hub->resources->devices) EXPECT_EQ(d->defaultMemory.checkBudget, safe);
    }
}

TEST_F(CoreTest, ElementNamesAreCopied) {
    buildCore(1);
    TsUtils::Table<TsUtils::CharString> names{-1};
    names.add("Beauty");
    names.add("Albedo");
    core->setElementNames(names);
    // Changes the caller's table after the call; a core that shared its storage would now report
    // Changed in place of Beauty.
    names[0] = "Changed";
    ASSERT_EQ(internals(core).elementNames().count(), 2);
    EXPECT_STREQ(internals(core).elementNames()[0].c_str(), "Beauty");
    EXPECT_STREQ(internals(core).elementNames()[1].c_str(), "Albedo");
}

struct Progress {
    int calls = 0;
    std::string text;
    // Static, so that it fits a plain function pointer; the object comes back through the user
    // data pointer. The text is copied into a std::string, and the result 7 differs from the 0
    // that relayProgress gives without a callback.
    static int sink(void* self, const char* text, int, int) {
        auto* p = static_cast<Progress*>(self);
        ++p->calls;
        p->text = text;
        return 7;
    }
};

TEST_F(CoreTest, ProgressIsRelayedOnlyWhenACallbackIsSet) {
    buildCore(1);
    EXPECT_EQ(TamiroCore::relayProgress(core, "x", 1, 2), 0);
    Progress progress;
    internals(core).progressCallback() = &Progress::sink;
    internals(core).progressUserData() = &progress;
    EXPECT_EQ(TamiroCore::relayProgress(core, "Scene ready.", 1, 1), 7);
    EXPECT_EQ(progress.calls, 1);
    EXPECT_EQ(progress.text, "Scene ready.");
}

}  // namespace
