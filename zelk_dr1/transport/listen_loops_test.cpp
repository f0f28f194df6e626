#include "zelk_dr1/transport/listen_loops.h"

#include "zelk_dr1/transport/eventually_for_tests.h"
#include "zelk_dr1/transport/ipc_channel.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/socket_calls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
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

TEST(ListenLoopsTest, SocketReaderFeedsEveryByteAndEndsWithThePeer) {
    for (const bool feedEnd : {true, false}) {
        kxos::LoopbackPairForTests pair(AF_INET);
        ASSERT_GE(pair.accepted, 0);
        // Expired receive time-outs on the way must not end it.
        kxos::setSocketTimeouts(pair.accepted, 20, 20);
        std::vector<uint8_t> got;
        size_t emptyFeeds = 0;
        auto loop = std::async(std::launch::async, [&] {
            runSocketReceiveLoop(
                pair.accepted,
                [&](const uint8_t* bytes, size_t n) {
                    got.insert(got.end(), bytes, bytes + n);
                    emptyFeeds += n == 0;
                    return 0;
                },
                feedEnd);
        });
        std::vector<uint8_t> sent(300000);
        for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 13);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        size_t out = 0;
        ASSERT_EQ(kxos::sendAll(pair.client, sent.data(), sent.size(), 100000, &out), 0);
        shutdown(pair.client, SHUT_WR);
        ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready) << feedEnd;
        EXPECT_EQ(got, sent) << feedEnd;
        EXPECT_EQ(emptyFeeds, feedEnd ? 1u : 0u);
    }
}

TEST(ListenLoopsTest, ChannelReaderFeedsChunksAndEndsWhenItsSocketIsShutDown) {
    kxos::LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    // A port of this process's own, so parallel runs do not meet.
    const uint32_t port = 40000u + uint32_t(getpid() % 20000);
    IpcChannel writer, reader;
    ASSERT_TRUE(writer.open(port, 0)) << writer.error;
    ASSERT_TRUE(reader.open(port, 0)) << reader.error;
    std::vector<size_t> chunks;
    std::atomic<bool> giveUp{false};
    auto loop = std::async(std::launch::async, [&] {
        runIpcReceiveLoop(
            pair.accepted, reader,
            [&](const uint8_t*, size_t n) {
                chunks.push_back(n);
                return giveUp.load() ? 1 : 0;
            },
            20);
    });
    const std::vector<uint8_t> data(3000000, 9);
    EXPECT_EQ(writer.send(data.data(), data.size(), 5000), 0);
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The clean-up's shutdown leaves no error on the socket; the reader must still see it.
    kxos::wakeSocket(pair.accepted);
    const bool ended = loop.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended) {
        // Let the test end anyway: a chunk whose feed says stop.
        giveUp = true;
        writer.send(data.data(), 1, 5000);
        loop.wait();
    }
    chunks.resize(std::min<size_t>(chunks.size(), 3));
    EXPECT_EQ(chunks, (std::vector<size_t>{1048572, 1048572, 902856}));
    writer.close();
    reader.close();
}

// Both readers give up on a peer whose bytes never made a whole frame within the first-frame
// wait, and keep reading a peer that made one, however long it is silent afterwards.
TEST(ListenLoopsTest, ReadersGiveUpOnlyOnAPeerThatNeverFramed) {
    const uint32_t port = 41000u + uint32_t(getpid() % 20000);
    for (const bool channel : {false, true}) {
        for (const bool frames : {false, true}) {
            kxos::LoopbackPairForTests pair(AF_INET);
            ASSERT_GE(pair.accepted, 0);
            IpcChannel writer, reader;
            if (channel) {
                ASSERT_TRUE(writer.open(port, 0)) << writer.error;
                ASSERT_TRUE(reader.open(port, 0)) << reader.error;
            }
            std::atomic<size_t> fed{0};
            FirstFrameWait wait;
            wait.ms = 200;
            // The stand-in chopper: the first bytes make a frame, or never do.
            wait.framed = [&] { return frames && fed.load() > 0; };
            const FeedBytes feed = [&](const uint8_t*, size_t n) {
                fed += n;
                return 0;
            };
            auto loop = std::async(std::launch::async, [&] {
                return channel ? runIpcReceiveLoop(pair.accepted, reader, feed, 20, wait)
                               : runSocketReceiveLoop(pair.accepted, feed, false, wait);
            });
            const uint8_t bytes[10] = {1, 2, 3};
            if (channel)
                EXPECT_EQ(writer.send(bytes, sizeof bytes, 5000), 0);
            else
                EXPECT_EQ(send(pair.client, bytes, sizeof bytes, MSG_NOSIGNAL), ssize_t(sizeof bytes));
            if (frames) {
                // Well past the wait the reader still reads; then the peer goes.
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
                if (channel)
                    kxos::wakeSocket(pair.accepted);
                else
                    shutdown(pair.client, SHUT_WR);
            }
            const bool ended = loop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            EXPECT_TRUE(ended) << channel << frames;
            // A reader that did not end is ended here, so that a failure does not hang the test.
            if (!ended) kxos::wakeSocket(pair.accepted);
            const bool gaveUp = loop.get();
            if (ended) {
                EXPECT_EQ(gaveUp, !frames) << channel << frames;
            }
            EXPECT_EQ(fed.load(), sizeof bytes) << channel << frames;
            writer.close();
            reader.close();
        }
    }
}

}  // namespace
}  // namespace zdr
