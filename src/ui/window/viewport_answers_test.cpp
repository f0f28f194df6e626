// The window while its viewport renders slow frames, the idle timer driving them as in the
// program: an event that comes while a frame runs on the render threads is handled before that
// frame ends, rather than after the tick's wait for it.
#include <gtest/gtest.h>

// The renderer's headers before Qt's, whose keyword macros they would meet.
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/renderer/tamiro_core.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

class ViewportAnswers : public testing::WindowOnCore {};

TEST_F(ViewportAnswers, AnEventPostedWhileAFrameRunsIsHandledBeforeTheFrameEnds) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    // A large viewport on the showcase keeps every frame on the render threads for a good while.
    ASSERT_NO_FATAL_FAILURE(showWithSample(2400, 1500, "showcase.tsscene", false));
    app->onResolutionChange(3840, 2160, false, 0, 0, nullptr);
    frames(2);
    nebx::TamiroCore* core = app->core()->tamiroCore();
    ASSERT_TRUE(core);
    ASSERT_EQ(core->devices().count(), 1);
    nebx::CommandWrapper* wrapper = core->devices()[0]->directWrapper;
    ASSERT_TRUE(wrapper && wrapper->fence);
    const softgpu::Ref<softgpu::Fence> fence = wrapper->fence;

    // Another thread posts the event once no frame has ended for a while, that is in the
    // middle of one, and says which frames had ended then; the handler sees whether one ended
    // since. A frame that happens to end just after the post spoils an attempt: a few are made.
    constexpr int kAttempts = 3;
    struct Delivery {
        uint64_t endedAtPost = 0, endedAtDelivery = 0, submittedAtDelivery = 0;
    };
    std::vector<Delivery> deliveries;
    std::atomic<bool> stop{false};
    QObject receiver;
    QEventLoop loop;
    std::thread poster([&] {
        for (int attempt = 0; attempt < kAttempts && !stop.load(); ++attempt) {
            uint64_t ended = fence->getCompletedValue();
            auto since = std::chrono::steady_clock::now();
            while (!stop.load() &&
                   std::chrono::steady_clock::now() - since < std::chrono::milliseconds(150)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (fence->getCompletedValue() != ended) {
                    ended = fence->getCompletedValue();
                    since = std::chrono::steady_clock::now();
                }
            }
            if (stop.load()) return;
            std::atomic<bool> handled{false};
            QMetaObject::invokeMethod(
                &receiver,
                [&, ended] {
                    deliveries.push_back({ended, fence->getCompletedValue(), wrapper->lastValue});
                    handled = true;
                    if (int(deliveries.size()) == kAttempts) loop.quit();
                },
                Qt::QueuedConnection);
            while (!handled.load() && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    app->idleTimer()->start(0);
    loop.exec();
    app->idleTimer()->stop();
    stop = true;
    poster.join();
    app->core()->finishDeviceWork();

    ASSERT_EQ(int(deliveries.size()), kAttempts) << "no frame ran long enough to post an event into";
    int beforeTheEnd = 0;
    for (const Delivery& d : deliveries) {
        // The frame running at the post was still running at the delivery.
        if (d.endedAtDelivery == d.endedAtPost && d.submittedAtDelivery > d.endedAtPost) ++beforeTheEnd;
        std::printf("frames ended at the post %llu, at the delivery %llu; submitted %llu\n",
                    (unsigned long long)d.endedAtPost, (unsigned long long)d.endedAtDelivery,
                    (unsigned long long)d.submittedAtDelivery);
    }
    EXPECT_GE(beforeTheEnd, 1) << "every event waited for the frame running when it came";
}

}  // namespace
}  // namespace kestrix
