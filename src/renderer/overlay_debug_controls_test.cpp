#include "src/renderer/overlay_debug_controls.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"

using namespace nebx;

namespace {

class DebugControls : public ::testing::Test {
protected:
    DebugControls() : options(manager) { options.list->resetToDefaults(); }
    int32_t a() const { return options.debug_texture_id->getInt(); }
    int32_t b() const { return options.debug_texture_id_b->getInt(); }
    PropertyDescriptionsManager manager;
    PostProcessOptions options;
    OverlayDebugControls state;
};

TEST_F(DebugControls, TheFirstSliderMovesBothTexturesWhileAbIsOffAndOnlyItselfWhenOn) {
    onDebugTextureSlider(options, state, 7.6f);
    EXPECT_EQ(a(), 7);
    EXPECT_EQ(b(), 7);
    onAbSwitch(options, state, true);
    EXPECT_TRUE(state.abSwitch);
    onDebugTextureSlider(options, state, 3.0f);
    EXPECT_EQ(a(), 3);
    EXPECT_EQ(b(), 7);
    onDebugTextureBSlider(options, state.abSwitch ? 40.0f : 0.0f);
    EXPECT_EQ(b(), 26);
}

TEST_F(DebugControls, TurningAbOffMakesTheSecondTextureTheFirst) {
    onAbSwitch(options, state, true);
    onDebugTextureSlider(options, state, 5.0f);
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
    EXPECT_STREQ(debugTextureName(options, 400), "");
}

}  // namespace
