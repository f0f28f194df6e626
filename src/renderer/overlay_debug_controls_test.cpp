/*
 * Checks the widget handlers directly on a set of options, then the drawn widgets on a loaded
 * core. The handler tests pass the values a slider or box would report and read the result back
 * from the option properties. The last test draws two ImGui frames without input, so the options
 * must keep their values while the pending dump request is cleared.
 */
#include "src/renderer/overlay_debug_controls.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <cstring>

#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

// GoogleTest builds a new fixture for each test, so options start from their defaults and the A/B
// switch starts off.
class DebugControls : public ::testing::Test {
protected:
    DebugControls() : options(manager) { options.list->resetToDefaults(); }
    int32_t a() const { return options.debug_texture_id->getInt(); }
    int32_t b() const { return options.debug_texture_id_b->getInt(); }
    // Must stay declared before options, whose constructor takes it: members are built in
    // declaration order and destroyed in reverse.
    PropertyDescriptionsManager manager;
    PostProcessOptions options;
    OverlayDebugControls state;
};

// What a dump wrote is shown under its button: where, and how many when some were not.
TEST_F(DebugControls, TheDumpsResultSaysWhereTheChannelsWentAndHowManyWereMissing) {
    noteDumpResult(state, 26, "/home/user/renders");
    EXPECT_EQ(state.dumpResult, "Wrote 26 debug channels to /home/user/renders");
    noteDumpResult(state, 20, "/home/user/renders");
    EXPECT_EQ(state.dumpResult, "Wrote 20 of 26 debug channels (the log says why) to /home/user/renders");
    // Nothing written at all still takes the partial wording, since 0 differs from 26.
    noteDumpResult(state, 0, "/read-only");
    EXPECT_EQ(state.dumpResult, "Wrote 0 of 26 debug channels (the log says why) to /read-only");
}

TEST_F(DebugControls, TheFirstSliderMovesBothTexturesWhileAbIsOffAndOnlyItselfWhenOn) {
    // The fraction is dropped, not rounded, hence 7 and not 8.
    onDebugTextureSlider(options, state, 7.6f);
    EXPECT_EQ(a(), 7);
    EXPECT_EQ(b(), 7);
    // Switching on copies nothing, so B keeps 7 until its own slider moves.
    onAbSwitch(options, state, true);
    EXPECT_TRUE(state.abSwitch);
    onDebugTextureSlider(options, state, 3.0f);
    EXPECT_EQ(a(), 3);
    EXPECT_EQ(b(), 7);
    // The switch is on here, so 40 is passed and clamped to 26; were it off, 0 would be passed and
    // the check would fail.
    onDebugTextureBSlider(options, state.abSwitch ? 40.0f : 0.0f);
    EXPECT_EQ(b(), 26);
}

TEST_F(DebugControls, TurningAbOffMakesTheSecondTextureTheFirst) {
    onAbSwitch(options, state, true);
    onDebugTextureSlider(options, state, 5.0f);
    // B has to differ from the first id (9 against 5) before the switch goes off, or the copy
    // could not be seen.
    onDebugTextureBSlider(options, 9.0f);
    EXPECT_EQ(b(), 9);
    onAbSwitch(options, state, false);
    EXPECT_FALSE(state.abSwitch);
    EXPECT_EQ(b(), 5);
}

TEST_F(DebugControls, SlidersClampAndTheNamesAreTheOptionsItems) {
    onDebugTextureSlider(options, state, -3.0f);
    EXPECT_EQ(a(), 0);
    onDebugTextureSlider(options, state, 99.0f);
    EXPECT_EQ(a(), 26);
    onCompareLineSlider(options, 1.5f);
    EXPECT_FLOAT_EQ(options.debug_texture_cmp_line->getFloat(), 1.0f);
    onCompareLineSlider(options, 0.25f);
    EXPECT_FLOAT_EQ(options.debug_texture_cmp_line->getFloat(), 0.25f);
    EXPECT_STREQ(debugTextureName(options, 1), "DBG_TEX_RGB_CURR_COLOR");
    EXPECT_STREQ(debugTextureName(options, 26), "DBG_TEX_MTL_VARS");
    // No item has the id 400, and the name is then an empty string, not null.
    EXPECT_STREQ(debugTextureName(options, 400), "");
}

// The widgets on a core with the cube loaded, in one ImGui frame: they draw, leave the options
// as they were without input, and hand the camera block back.
class DebugControlsOnTheCore : public nebx::testing::KernelCoreTest {};

TEST_F(DebugControlsOnTheCore, TheWidgetsDrawAndGiveTheCameraBlockBack) {
    coreWidth = 48;
    coreHeight = 32;
    buildCore(1);
    ASSERT_TRUE(core && core->scene() && core->postProcessOptions());
    SceneLoadOptions load;
    ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, load, nullptr));
    PostProcessOptions& options = *core->postProcessOptions();
    // The temporary state has A/B off, so this sets both ids to 4, the values expected again after
    // drawing.
    onDebugTextureSlider(options, OverlayDebugControls{}, 4.0f);
    // The pointer is kept and read again after the frames. This first get and set pair establishes
    // that editing is 0 beforehand.
    CameraParams* params = core->getCameraParams();
    core->setCameraParams();
    ASSERT_EQ(params->editing, 0);
    OverlayDebugControls state;
    // The second id and ratio sliders are drawn only with A/B on.
    state.abSwitch = true;
    state.dumpRequested = true;  // a request lasts one frame
    noteDumpResult(state, 26, "/tmp");

    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // With no file name ImGui neither loads nor saves window settings, so earlier runs cannot
    // influence this one.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // ImGui needs its font atlas built before NewFrame. The call is made for that effect; the
    // pixels are not used.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
        ImGui::NewFrame();
        ImGui::Begin("Debug");
        drawOverlayDebugControls(*core, state);
        ImGui::End();
        ImGui::Render();
    }
    // The draw data belongs to the context, so it is examined before the context is destroyed.
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data);
    EXPECT_GT(data->TotalVtxCount, 100);  // texts, three sliders, the box and the button
    ImGui::DestroyContext(context);

    EXPECT_FALSE(state.dumpRequested);
    EXPECT_TRUE(state.abSwitch);
    EXPECT_EQ(options.debug_texture_id->getInt(), 4);
    EXPECT_EQ(options.debug_texture_id_b->getInt(), 4);
    EXPECT_EQ(params->editing, 0);  // taken for the frame and written back
}

}  // namespace
