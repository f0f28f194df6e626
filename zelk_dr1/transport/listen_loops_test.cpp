#include "zelk_dr1/transport/listen_loops.h"

#include "platform/os/loopback_pair_for_tests.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace zdr {
namespace {

int boundSocket(int type, sockaddr_in& address) {
    const int s = socket(AF_INET, type, 0);
    address = kxos::loopbackAddressForTests(0);
    socklen_t length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return s;
}

// Polls without a clock in the assertion: the bound only keeps a broken loop from hanging.
template <class F>
bool eventually(F&& holds) {
    for (int i = 0; i < 500 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return holds();
}

// The number the next new descriptor would get.
int lowestFreeDescriptor() {
    const int probe = dup(0);
    close(probe);
    return probe;
}

TEST(ListenLoopsTest, AcceptOutOfDescriptorsWaitsAndAcceptsAgain) {
    sockaddr_in address{};
    const int listener = boundSocket(SOCK_STREAM, address);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 8), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ListenerFlags flags;
    std::atomic<int> acceptedCount{0};

    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // No descriptor left for accept; the client's exists already.
    tight.rlim_cur = rlim_t(lowestFreeDescriptor());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto loop = std::async(std::launch::async, [&] {
        runAcceptLoop(
            listener, flags,
            [&](int connection, const sockaddr_in&) {
                ++acceptedCount;
                close(connection);
            },
            10);
    });
    const bool refused = eventually([&] { return flags.retries.load() > 0; });
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(eventually([&] { return acceptedCount.load() == 1; }));

    flags.closing = true;
    shutdown(listener, SHUT_RDWR);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    close(client);
    close(listener);
}

TEST(ListenLoopsTest, StrayDatagramsAreDroppedAndDiscoveryGoesOn) {
    sockaddr_in address{};
    const int listener = boundSocket(SOCK_DGRAM, address);
    ASSERT_GE(listener, 0);
    ListenerFlags flags;
    std::mutex lock;
    std::vector<std::string> fed;
    auto loop = std::async(std::launch::async, [&] {
        runDatagramLoop(
            listener, flags,
            [&](const uint8_t* data, size_t length, const HostAddress& from) {
                std::lock_guard<std::mutex> hold(lock);
                fed.emplace_back(reinterpret_cast<const char*>(data), length);
                EXPECT_EQ(from.packed(), 0x7F000001u);
            },
            50);
    });
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    const std::string oversized(kDatagramCapacity + 1, 'x'), whole(kDatagramCapacity, 'w');
    for (const std::string& datagram : {oversized, std::string(), std::string("hello"), whole})
        sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> hold(lock);
        return fed.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(fed, (std::vector<std::string>{"hello", whole}));
    }
    EXPECT_EQ(flags.dropped.load(), 2u);
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // The stop flag ends it at the next wait without any traffic.
    flags.stop = true;
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    close(sender);
    close(listener);
}

TEST(ListenLoopsTest, ShutdownEndsTheDatagramLoopWithoutSpinning) {
    sockaddr_in address{};
    const int listener = boundSocket(SOCK_DGRAM, address);
    ASSERT_GE(listener, 0);
    ListenerFlags flags;
    auto loop = std::async(std::launch::async, [&] {
        runDatagramLoop(
            listener, flags, [](const uint8_t*, size_t, const HostAddress&) {}, 60000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No flag set: the shut-down socket alone must end the loop, not make it read empty for ever.
    shutdown(listener, SHUT_RDWR);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(flags.dropped.load(), 0u);
    flags.stop = true;
    close(listener);
}

}  // namespace
}  // namespace zdr
