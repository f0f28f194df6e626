#include "src/app/live_link_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"

namespace kestrix {
namespace {

// What the idle tick reads over a real receiver: a client while it is active, a new scene once
// an activation waits with the scene sent and complete, the end index of the last buffer
// received, and no reload after it was applied.
TEST(ReceiverLiveLinkMonitor, ReadsTheReceiversCatchUpState) {
    TsUtils::DefaultPluginManager manager;
    ASSERT_NE(manager.loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr), nullptr);
    {
        nebx::LiveLinkServers live(&manager);
        ReceiverLiveLinkMonitor monitor;
        EXPECT_FALSE(monitor.read().clientConnected);
        monitor.lock();  // without a live link: nothing to lock
        monitor.unlock();
        monitor.attach(&live);
        EXPECT_FALSE(monitor.read().running);

        std::thread server([&] {
            auto* active = static_cast<TsUtils::DistributedRendererSetActiveInterface*>(
                live.receiver().newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID));
            active->activate();
            TsUtils::ChangeBufferWriter w;
            w.clearScene();
            w.newPlugin(manager.findPluginDesc("Node")->getTypeID(), 5, "n");
            const std::string partial = w.take(1);
            live.receiver().applyPreRenderSceneChanges(partial.data(), int64_t(partial.size()), 0);
        });
        server.join();
        monitor.lock();
        LiveLinkReadings r = monitor.read();
        monitor.unlock();
        EXPECT_TRUE(r.clientConnected);
        EXPECT_TRUE(r.running);
        EXPECT_FALSE(r.newSceneReady);
        EXPECT_TRUE(r.changesIncomplete);
        EXPECT_EQ(r.changesReceived, 1);
        // Nothing on its way from the second server: no session.
        EXPECT_FALSE(r.changesWaiting);

        TsUtils::ChangeBufferWriter w;
        w.sceneSent();
        w.changeComplete();
        const std::string complete = w.take(2);
        live.receiver().applyPreRenderSceneChanges(complete.data(), int64_t(complete.size()), 0);
        r = monitor.read();
        EXPECT_TRUE(r.newSceneReady);
        EXPECT_FALSE(r.changesIncomplete);
        EXPECT_EQ(r.changesReceived, 2);
        live.markChangesApplied();
        EXPECT_FALSE(monitor.read().newSceneReady);
        live.receiver().deactivate();
        EXPECT_FALSE(monitor.read().clientConnected);
    }
}

}  // namespace
}  // namespace kestrix
