/*
 * Checks that two processes exchange large messages over shared memory and leave no segments
 * behind. The server test listens on the port, then starts its own executable again with a filter
 * that selects only the peer test. The peer connects and sends 3,000,000 patterned bytes; the
 * server compares them, inspects the segments and answers with 1,500,000 bytes, which the peer
 * compares in turn. Failures in the peer reach the server test through the exit code and output of
 * the child process.
 */
#include "zelk_dr1/transport/net_manager.h"

#include "platform/os/child_process_for_tests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace ipc_tests {

// The one place the tests take their shared-memory port from: the channel exists only on
// the ports 20206, 20207 and 20214.
constexpr int32_t kIpcTestPort = 20207;
// Set in the peer process's environment to the port it connects to.
constexpr const char* kPeerVariable = "KX_DR_IPC_PEER_PORT";

// Polls at 10 ms steps for about 20 seconds, then evaluates the condition one last time for the
// result. The condition therefore runs repeatedly and has to stay true once it holds.
template <class F>
bool settles(F&& holds) {
    for (int i = 0; i < 2000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return holds();
}

// Both processes compute the expected data from size and seed alone, so nothing else has to be
// shared. The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0
// is 1 and byte 256 is 2.
std::vector<uint8_t> bytesOf(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251 + seed);
    return bytes;
}

// Keeps the data of each message it is given.
class MessageLog : public NMCallback {
public:
    // Code and data are stored under one lock, so a count of 1 means that both vectors hold the
    // message. Null data is stored as an empty vector, whatever length the message gives.
    int onMessage(NMMessage& message) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto* bytes = static_cast<const uint8_t*>(message.data);
        codes.push_back(message.code);
        data.emplace_back(bytes, bytes + (bytes != nullptr ? message.dataLength : 0));
        return 0;
    }
    TsUtils::PStream* getStream(int32_t, const uint8_t*, uint32_t) override { return nullptr; }
    void onStreamEnd(const StreamInfo&, TsUtils::PStream*, int) override {}
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return codes.size();
    }

    std::mutex lock;
    std::vector<int32_t> codes;
    std::vector<std::vector<uint8_t>> data;
};

// Channel 0 gives /dev/shm/TNetIPCBuffer0_20207.
std::string segmentPath(int channel) {
    return "/dev/shm/TNetIPCBuffer" + std::to_string(channel) + "_" + std::to_string(kIpcTestPort);
}

// The peer's half of the test below, run in its own process; skipped when run on its own.
TEST(NetManagerPeer, ConnectsThroughSharedMemoryAndAnswers) {
    const char* port = std::getenv(kPeerVariable);
    if (port == nullptr) GTEST_SKIP() << "runs only as the peer process of the shared-memory test";
    MessageLog calls;
    TsNetMan client;
    ASSERT_EQ(client.InitNM(&calls, 0, 0, 0, 0), 0);
    int32_t error = -1;
    const ConnectionId id =
        client.connectHost(HostAddress::fromPacked(0x7F000001u), std::atoi(port), false, error);
    ASSERT_EQ(error, 0);
    // A connection without a send channel has to fail here, or the test could pass without using
    // shared memory.
    ASSERT_NE(client.connectionTable().find(id).sendChannel, nullptr);
    const std::vector<uint8_t> data = bytesOf(3000000, 1);
    EXPECT_EQ(client.sendAppMessageData(id, 1, 7001, 0, 0, 0, data.data(), uint32_t(data.size())), 0);
    ASSERT_TRUE(settles([&] { return calls.count() == 1; }));
    EXPECT_EQ(calls.codes[0], 7002);
    EXPECT_EQ(calls.data[0], bytesOf(1500000, 2));
    client.cleanupNM();
}

TEST(NetManagerIpcTest, TwoProcessesTalkThroughSharedMemoryAndLeaveNothing) {
    // Set before the manager starts, and put back to -1 on the skip path as well as at the end.
    TNet::setUseIpcForTesting(1);
    MessageLog calls;
    TsNetMan server;
    ASSERT_EQ(server.InitNM(&calls, 0, 0, 0, 0), 0);
    int32_t error = -1;
    server.AcceptHosts(kIpcTestPort, false, error);
    if (error == 10048) {
        server.cleanupNM();
        TNet::setUseIpcForTesting(-1);
        GTEST_SKIP() << "port " << kIpcTestPort << " is taken; the shared-memory channel exists only on it";
    }
    ASSERT_EQ(error, 0);

    kxos::ChildProcess peer;
    // The call above affects this process only, so the peer gets its shared-memory switch, like
    // the port, through the environment.
    ASSERT_TRUE(peer.start("/proc/self/exe",
                           {"peer", "--gtest_filter=NetManagerPeer.ConnectsThroughSharedMemoryAndAnswers"},
                           {{kPeerVariable, std::to_string(kIpcTestPort)}, {"ZELK_RT_USE_IPC", "1"}}));
    ASSERT_TRUE(settles([&] { return calls.count() == 1; }));
    EXPECT_EQ(calls.codes[0], 7001);
    EXPECT_EQ(calls.data[0], bytesOf(3000000, 1));
    const ConnectionId toPeer = server.hostNames().entryAt(0).id;
    EXPECT_NE(server.connectionTable().find(toPeer).sendChannel, nullptr);
    // Done before the answer is sent: the peer is still waiting for it and has not begun its
    // clean-up.
    for (const int channel : {0, 1}) {
        struct stat st {};
        ASSERT_EQ(::stat(segmentPath(channel).c_str(), &st), 0) << segmentPath(channel);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::vector<uint8_t> answer = bytesOf(1500000, 2);
    EXPECT_EQ(server.sendAppMessageData(toPeer, 1, 7002, 0, 0, 0, answer.data(), uint32_t(answer.size())), 0);

    const kxos::ChildResult result = peer.finish(60000);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // A skipped test or a filter that matches nothing also exits with 0, so the output must show
    // one test that passed.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
    server.cleanupNM();
    TNet::setUseIpcForTesting(-1);
    for (const int channel : {0, 1}) {
        struct stat st {};
        EXPECT_NE(::stat(segmentPath(channel).c_str(), &st), 0) << segmentPath(channel) << " was left behind";
    }
}

}  // namespace ipc_tests
}  // namespace zdr
