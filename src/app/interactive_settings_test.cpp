#include "src/app/interactive_settings.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(InteractiveSettings, TheFirstSettingsSetAsideAreTheOnesPutBack) {
    InteractiveSettings settings;
    EXPECT_FALSE(settings.isSetAside());
    settings.setAside(1280, 720, 1, 2.5);
    // A sequence's next frame runs with the job's settings: they must not replace the kept ones.
    settings.setAside(64, 32, 3, 9.0);
    EXPECT_TRUE(settings.isSetAside());
    EXPECT_EQ(settings.width(), 1280);
    EXPECT_EQ(settings.height(), 720);
    EXPECT_EQ(settings.camType(), 1);
    EXPECT_DOUBLE_EQ(settings.orthoWidth(), 2.5);

    settings.putBack();
    EXPECT_FALSE(settings.isSetAside());
    EXPECT_EQ(settings.camType(), 0);
    EXPECT_DOUBLE_EQ(settings.orthoWidth(), 0.0);
    EXPECT_EQ(settings.width(), 1280);
    EXPECT_EQ(settings.height(), 720);

    settings.setAside(640, 360, 2, 1.0);
    EXPECT_EQ(settings.width(), 640);
    EXPECT_EQ(settings.camType(), 2);
}

}  // namespace
}  // namespace kestrix
