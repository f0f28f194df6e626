// The viewport navigation on a real core with the sample scene (a 2 m cube on the origin, the
// camera 6 m in front of it): a 320 x 200 viewport widget, the preference and scene-value
// objects, and a host that records finished moves as the application does (nothing when the
// camera is back where it started).
#pragma once

// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/renderer/kernel_core_fixture_test.h"
// clang-format on
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "src/animation/cursor_control.h"
#include "src/animation/navigation_host.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/scene/camera_state.h"

namespace nebx::testing {

struct RecordedMove {
    CameraTransform from, to;
    float fromRoll, toRoll;
};

class RecordingNavigationHost : public NavigationHost {
public:
    void recordMouseCameraMove(const CameraTransform& saved, float savedRoll) override {
        const CameraState* c = core->scene()->activeCameraState();
        CameraTransform now;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) now.basis[i][j] = c->frame[i][j];
        for (int j = 0; j < 3; ++j) now.translation[j] = c->frame[3][j];
        if (std::memcmp(&now, &saved, sizeof now) == 0) return;
        moves.push_back({saved, now, savedRoll, c->rollAngle});
    }
    void setPropertyWithUndo(const char* name, double value) override {
        properties.emplace_back(name, value);
        if (std::string(name) == "camFov") sceneProps->setCamFov(value);
    }

    TamiroCore* core = nullptr;
    SceneProps* sceneProps = nullptr;
    std::vector<RecordedMove> moves;
    std::vector<std::pair<std::string, double>> properties;
};

class NavigationTest : public KernelCoreTest {
protected:
    void SetUp() override {
        KernelCoreTest::SetUp();
        coreWidth = 64;
        coreHeight = 40;
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
        // Picking and the camera's view of a point read what the first frame set up.
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        host.core = core;
        host.sceneProps = &sceneProps;
        viewport.setGeometry(0, 0, 320, 200);
    }
    void TearDown() override {
        controller.reset();
        KernelCoreTest::TearDown();
    }

    // A controller with the recording cursor (returned) unless a cursor control is given.
    RecordingCursorControl* makeController(std::unique_ptr<CursorControl> control = nullptr) {
        RecordingCursorControl* recording = nullptr;
        if (!control) {
            auto fake = std::make_unique<RecordingCursorControl>();
            recording = fake.get();
            control = std::move(fake);
        }
        controller = std::make_unique<ViewportNavigationController>(&host, core, &viewport, &sceneProps,
                                                                    &appProps, std::move(control));
        return recording;
    }

    CameraState& camera() { return *core->scene()->activeCameraState(); }
    static float distance(const float* a, const float* b) {
        const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }

    AppProps appProps;
    SceneProps sceneProps;
    QWidget viewport;
    RecordingNavigationHost host;
    std::unique_ptr<ViewportNavigationController> controller;
};

}  // namespace nebx::testing
