// Tests: the main window over preferences of the test's own, without an application behind it
// (no host). It never fetches the render-quality presets from the maker's server.
#pragma once

#include <gtest/gtest.h>

#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix::testing {

class WindowWithoutApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TamiroQMainWindow::downloadPresetsAtStart = false; }
    static void TearDownTestSuite() { TamiroQMainWindow::downloadPresetsAtStart = true; }

    AppProps appProps;
    SceneProps sceneProps;
    TamiroQMainWindow window{nullptr, &appProps, &sceneProps};
};

}  // namespace kestrix::testing
