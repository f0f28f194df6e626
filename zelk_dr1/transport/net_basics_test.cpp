/*
 * Checks the socket layer's small rules against tables of expected values: error texts, listening
 * addresses, the choice of shared memory, and the channel's names and chunk sizes. The tests call
 * the functions directly and open no connection.
 */
#include "zelk_dr1/transport/net_basics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zdr {
namespace {

TEST(NetBasicsTest, ErrorTexts) {
    struct Case {
        int32_t code;
        const char* text;
        int result;
    };
    // The five fixed texts expect 1; the system text for 10061 expects its own length, 18
    // characters.
    const Case cases[] = {
        {0, "No error", 1},
        {-65536, "Could not create thread", 1},
        {-65535, "Invalid socket", 1},
        {-65534, "Another connection on the way", 1},
        {-65533, "Connection timeout", 1},
        {10061, "Connection refused", int(std::strlen("Connection refused"))},
    };
    for (const Case& c : cases) {
        char buffer[128];
        EXPECT_EQ(errorText(c.code, buffer, sizeof buffer), c.result) << c.code;
        EXPECT_STREQ(buffer, c.text) << c.code;
    }
    // Five bytes hold four characters and the terminator, so "Connection timeout" is cut to
    // "Conn".
    char small[5];
    errorText(-65533, small, sizeof small);
    EXPECT_STREQ(small, "Conn");
}

TEST(NetBasicsTest, ListenersBindToLoopbackUnlessOpened) {
    EXPECT_EQ(formatHostAddress(listenAddress(false)), "127.0.0.1");
    EXPECT_EQ(formatHostAddress(listenAddress(true)), "0.0.0.0");
    EXPECT_NE(std::strstr(listeningNote(false), "listening on 127.0.0.1 only"), nullptr);
    EXPECT_NE(std::strstr(listeningNote(true), "listening on all interfaces"), nullptr);
}

TEST(NetBasicsTest, SharedMemoryOnlyForLocalPeersOnItsPorts) {
    HostAddress loopback;
    parseHostAddress("127.0.0.1", loopback);
    // Left default-constructed; the 20206 case expects it to count as a local peer.
    HostAddress any;
    HostAddress lan;
    parseHostAddress("192.168.0.5", lan);
    struct Case {
        HostAddress address;
        int32_t port;
        int useIpc;
        bool ipc;
    };
    // Each false case breaks one condition of the first row: a LAN address, a port outside the
    // set, or useIpc 0.
    const Case cases[] = {
        {loopback, 20207, 1, true},  {any, 20206, 1, true},       {loopback, 20214, 1, true},
        {lan, 20207, 1, false},      {loopback, 20204, 1, false}, {loopback, 20203, 1, false},
        {loopback, 20207, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalIpcPeer(c.address, c.port, c.useIpc), c.ipc)
            << formatHostAddress(c.address) << ":" << c.port << " ipc " << c.useIpc;
}

TEST(NetBasicsTest, ChannelNamesAndChunks) {
    const IpcNames names = ipcNames(20207, 1);
    EXPECT_EQ(names.buffer, "TNetIPCBuffer1_20207");
    EXPECT_EQ(names.dataReady, "TNetDataReadyEvent1_20207");
    EXPECT_EQ(names.bufferFree, "TNetBufferBusyEvent1_20207");
    EXPECT_EQ(ipcNames(20207, 0).buffer, "TNetIPCBuffer0_20207");

    std::vector<uint32_t> chunks;
    // The step reads the chunk just pushed, so back() never sees an empty vector. Two chunks of
    // 1048572 leave 902856 of the 3000000 bytes, and the loop ends when the sum is reached.
    for (uint64_t offset = 0; offset < 3000000; offset += chunks.back())
        chunks.push_back(ipcChunkAt(3000000, offset));
    EXPECT_EQ(chunks, (std::vector<uint32_t>{1048572, 1048572, 902856}));
    // This is 260 bytes more than one chunk's capacity of 1048572.
    EXPECT_EQ(kIpcMappingSize, 1048832u);
}

}  // namespace
}  // namespace zdr
