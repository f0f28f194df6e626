#include "zelk_dr1/transport/ipc_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <numeric>
#include <vector>

namespace zdr {
namespace {

// A port of our own per test process, so parallel runs do not meet; the channel's names do not
// care whether the port is one of the shared-memory ports.
uint32_t testPort() { return 40000u + uint32_t(getpid() % 20000); }

TEST(IpcChannelTest, ThreeMillionBytesCrossToAnotherProcessInThreeChunks) {
    const uint32_t port = testPort();
    IpcChannel channel;
    ASSERT_TRUE(channel.open(port, 1)) << channel.error;
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/TNetIPCBuffer1_" + std::to_string(port)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<uint8_t> data(3000000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);

    const pid_t child = fork();
    if (child == 0) {
        IpcChannel theirs;
        if (!theirs.open(port, 1)) _exit(10);
        const std::vector<uint32_t> expected = {1048572, 1048572, 902856};
        size_t offset = 0;
        for (const uint32_t size : expected) {
            bool ok = true;
            if (!theirs.receive(20000, [&](const uint8_t* bytes, uint32_t n) {
                    ok = n == size;
                    for (uint32_t i = 0; ok && i < n; ++i)
                        ok = bytes[i] == uint8_t((offset + i) * 7 + (offset + i) / 251);
                    offset += n;
                }))
                _exit(11);
            if (!ok) _exit(12);
        }
        _exit(0);
    }
    size_t sent = 0;
    EXPECT_EQ(channel.send(data.data(), data.size(), 20000, &sent), 0);
    EXPECT_EQ(sent, data.size());
    int status = 0;
    auto reaped = std::async(std::launch::async, [&] { return waitpid(child, &status, 0); });
    ASSERT_EQ(reaped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(reaped.get(), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    channel.close();
    EXPECT_NE(::stat(("/dev/shm/TNetIPCBuffer1_" + std::to_string(port)).c_str(), &st), 0);
}

TEST(IpcChannelTest, BufferNotFreedInTimeIsATimeOut) {
    IpcChannel channel;
    ASSERT_TRUE(channel.open(testPort(), 0)) << channel.error;
    const std::vector<uint8_t> data(1500000, 1);
    size_t sent = 0;
    // Nobody reads: the first chunk takes the free buffer, the second waits in vain.
    EXPECT_EQ(channel.send(data.data(), data.size(), 50, &sent), -3);
    EXPECT_EQ(sent, 1048572u);
}

}  // namespace
}  // namespace zdr
