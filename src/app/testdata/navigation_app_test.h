// Tests: the application over the navigation fixture's real core with the sample scene, on a
// machine of one fake adapter; its idle timer is stopped (the tests tick it), its edits go to
// the fixture's core and its message boxes answer OK unseen.
#pragma once

// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/animation/navigation_fixture_test.h"
// clang-format on

#include <QTimer>
#include <memory>

#include "src/app/app_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/app/testdata/quiet_box.h"

namespace nebx::testing {

class NavigationAppTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        if (HasFatalFailure()) return;
        m_previousBox = kestrix::setAppMessageBoxHandler(kestrix::testing::quietBox);
        machine.adapters = {kestrix::testing::fakeAdapter("nv")};
        machine.realCore = core;
        kestrix::AppServices services = kestrix::testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        app = std::make_unique<kestrix::TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        app->editing().useEditingCore(core);
    }
    void TearDown() override {
        app.reset();
        kestrix::setAppMessageBoxHandler(m_previousBox);
        NavigationTest::TearDown();
    }

    kestrix::testing::FakeMachine machine;
    std::unique_ptr<kestrix::TamiroApp> app;

private:
    kestrix::AppMessageBoxHandler m_previousBox = nullptr;
};

}  // namespace nebx::testing
