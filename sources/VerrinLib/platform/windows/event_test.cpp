#include "sources/VerrinLib/platform/windows/event.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace {

TEST(Event, SignalsBeforeAWaitReleaseOne) {
    Verrin::WinApi::Event event;
    EXPECT_FALSE(event.wait(0));
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(-1));
}

TEST(Event, WaitableWithOtherDescriptors) {
    Verrin::WinApi::Event event;
    Verrin::WinApi::Event other;
    std::thread signaller([&] { event.signal(); });
    pollfd fds[2] = {{other.descriptor(), POLLIN, 0}, {event.descriptor(), POLLIN, 0}};
    ASSERT_EQ(::poll(fds, 2, 5000), 1);
    EXPECT_EQ(fds[0].revents, 0);
    EXPECT_NE(fds[1].revents & POLLIN, 0);
    signaller.join();
    EXPECT_TRUE(event.wait(int64_t(1) << 32));
}

}  // namespace
