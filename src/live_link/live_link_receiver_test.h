// Test support: a live-link mirror over the plug-in library's types and the receiver over it,
// made for each test; the receiver is not active.
#pragma once

#include <memory>

#include "platform/zelk/plugshells_types_test.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_scene.h"

namespace nebx::testing {

class MirrorAndReceiver : public TsUtils::testing::PlugshellsTypesTest {
protected:
    void SetUp() override {
        PlugshellsTypesTest::SetUp();
        if (HasFatalFailure()) return;
        mirror = std::make_unique<LiveLinkZelkScene>(manager);
        receiver = std::make_unique<TamiroZelkDistributedRenderer>(*mirror->getZelkScene());
        mirror->setDistRend(receiver.get());
    }
    void TearDown() override {
        if (mirror) mirror->setDistRend(nullptr);
        receiver.reset();
        mirror.reset();
        PlugshellsTypesTest::TearDown();
    }

    std::unique_ptr<LiveLinkZelkScene> mirror;
    std::unique_ptr<TamiroZelkDistributedRenderer> receiver;
};

}  // namespace nebx::testing
