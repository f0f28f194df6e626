// The exports' rules and the API object's lifetime, in this process; and the SDK's driver over
// the built plug-in.
#include "zelk_dr1/session/dr_api.h"

#include "zelk_dr1/session/render_client.h"
#include "zelk_dr1/session/render_server.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/win_errors.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zdr {
namespace api_tests {

// The environment belongs to the whole process, so each variable is cleared before its default is
// checked and again at the end; a value left behind would reach the tests that run later in this
// process.
TEST(DRApi, PortsAndTheSendTimeOutFollowTheEnvironment) {
    unsetenv("ZELK_DR_CONTROLPORT");
    EXPECT_EQ(effectiveControlPort(0), 20204);
    EXPECT_EQ(effectiveControlPort(20701), 20701);
    setenv("ZELK_DR_CONTROLPORT", "20999", 1);
    // The variable is read at the time of the call: the same call gave 20204 while it was unset.
    // It counts here because the given port is 0.
    EXPECT_EQ(effectiveControlPort(0), 20999);
    unsetenv("ZELK_DR_CONTROLPORT");
    EXPECT_EQ(kDefaultUdpPort, 20203);

    // Unset and "soon" both give 50000 without a word, "1234" is taken as it stands, and "-5"
    // gives 50000 with a warning.
    const struct {
        const char* value;
        int32_t timeout;
        bool warned;
    } cases[] = {{nullptr, 50000, false}, {"1234", 1234, false}, {"-5", 50000, true}, {"soon", 50000, false}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("ZELK_DR_SOCKET_SEND_TIMEOUT", c.value, 1);
        else
            unsetenv("ZELK_DR_SOCKET_SEND_TIMEOUT");
        // A new log for each case, so that the count below sees this case's lines alone.
        kxtest::MessageLog log;
        EXPECT_EQ(effectiveSendTimeout(&log, "server"), c.timeout) << (c.value ? c.value : "unset");
        const std::string warning =
            "Render server network send timeout (from environment variable ZELK_DR_SOCKET_SEND_TIMEOUT) is "
            "negative: -5. Reverting to the default value of 50000 milliseconds.";
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), warning), c.warned ? 1 : 0);
    }
    unsetenv("ZELK_DR_SOCKET_SEND_TIMEOUT");
}

TEST(DRApi, TheApiObjectLivesWhileAServerOrClientHoldsIt) {
    // The server below is given port 0, which leaves the choice of the control port to this
    // variable.
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    TsUtils::ZelkRenderer renderer;
    TsUtils::ZelkDR1API* fromServer = nullptr;
    TsUtils::ZelkDR1API* fromClient = nullptr;
    TsUtils::ErrorCode error;
    drInitServer(nullptr, nullptr, &fromServer, 0, nullptr, 0, &error);
    EXPECT_FALSE(error.isError()) << error.toString().c_str();
    ASSERT_NE(fromServer, nullptr);
    EXPECT_EQ(fromServer->isServerRunning(), 1);
    drInitClient(&renderer, nullptr, &fromClient, 20204, nullptr, nullptr, 0, 0, &error);
    // The client's start hands out the object that the server's start made; it does not make a
    // second one.
    EXPECT_EQ(fromClient, fromServer);
    RenderClient* client = clientFor(&renderer);
    // A second init keeps the first settings.
    drInitClient(&renderer, nullptr, &fromClient, 31000, nullptr, nullptr, 0, 0, &error);
    // The second call passed 31000, yet the client found for this renderer still has 20204, and no
    // other client was added for it.
    EXPECT_EQ(client->serverPort(), 20204);
    EXPECT_EQ(clientCount(), 1);

    // Connection 0 is this machine, in lower case; a buffer of one character holds nothing.
    char name[64];
    const uint64_t none = 0;
    EXPECT_EQ(fromClient->getHostName(&renderer, &none, name, sizeof name), 1);
    char expected[256];
    uint32_t size = sizeof expected;
    // Zero means the name was read. When it cannot be read there is nothing to compare with and
    // the check is left out.
    if (TsUtils::getComputerName(expected, &size) == 0) {
        std::string lower = expected;
        // The cast matters: std::tolower is undefined for a negative char other than EOF.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(std::string(name), lower);
    }
    // The buffer starts as 'x', so the zero below shows that the terminator was written, and the
    // call still reports success.
    char one[1] = {'x'};
    EXPECT_EQ(fromClient->getHostName(&renderer, &none, one, 1), 1);
    EXPECT_EQ(one[0], 0);
    // The first byte decides: 127 there marks the loopback block, whatever follows, while 127 in
    // the last byte says nothing. Bytes read in the wrong order would fail both checks.
    TsUtils::DRHostAddress local{{127, 255, 0, 3}, {}};
    TsUtils::DRHostAddress remote{{10, 0, 0, 127}, {}};
    EXPECT_TRUE(fromClient->isLocalHost(local));
    EXPECT_FALSE(fromClient->isLocalHost(remote));

    // The server goes; the client still holds the object.
    drDoneServer(&fromServer, &error);
    // While a client holds the object, the end of the server leaves the caller's pointer on it.
    // The last holder's end, below, sets the pointer to null.
    EXPECT_EQ(fromServer, currentApi());
    EXPECT_NE(fromServer, nullptr);
    EXPECT_EQ(fromClient->isServerRunning(), 0);
    drDoneClient(&renderer, &fromClient, &error);
    EXPECT_FALSE(error.isError()) << error.toString().c_str();
    EXPECT_EQ(fromClient, nullptr);
    EXPECT_EQ(currentApi(), nullptr);
    EXPECT_EQ(clientCount(), 0);
    unsetenv("ZELK_DR_CONTROLPORT");
}

// A client whose announcement port another socket of this machine holds says so: it would not
// hear a server that restarts in its session. With the port free it listens and says nothing.
TEST(DRApi, AClientThatCannotListenForAnnouncementsSaysSo) {
    uint16_t taken = 0;
    // The socket stays open and keeps its UDP port, which comes back in taken.
    const int holder = kxos::boundLoopbackSocketForTests(SOCK_DGRAM, taken);
    ASSERT_GE(holder, 0);
    // The busy pass must come first: the second pass closes the holder and then tries the same
    // port again.
    for (const bool free : {false, true}) {
        SCOPED_TRACE(free);
        if (free) ::close(holder);
        TsUtils::ZelkRenderer renderer;
        TsUtils::ZelkDR1API* api = nullptr;
        TsUtils::ErrorCode error;
        kxtest::MessageLog log;
        // The client listens on the taken port. Failing to do so is a warning and not an error, so
        // the start succeeds in both passes.
        drInitClient(&renderer, nullptr, &api, 20204, &log, nullptr, taken, 1, &error);
        EXPECT_FALSE(error.isError()) << error.toString().c_str();
        EXPECT_EQ(clientFor(&renderer)->discoveryListener.isNull(), !free);
        const std::string warning = "Cannot listen for the render servers' announcements on UDP port " +
                                    std::to_string(taken) + ": Address already in use (error " +
                                    std::to_string(kxos::kWsaEaddrinuse) +
                                    "); a server that restarts is not taken back into the session";
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), warning), free ? 0 : 1);
        // Clients are found by the renderer's address, and the next pass may place its renderer at
        // the same one. A client left over would then be used again with its old settings.
        drDoneClient(&renderer, &api, &error);
        EXPECT_EQ(clientCount(), 0);
    }
}

// The SDK's driver over the built plug-in: its four exports are found and drive its server.
TEST(DRApi, TheSdkStartsAndStopsThePlugInsServer) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    ASSERT_FALSE(TsUtils::loadDR1LibEx(KESTRIX_DR1_PLUGIN_DIR).isError());
    const TsUtils::ErrorCode started = TsUtils::initServer(nullptr, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(started.isError()) << started.toString().c_str();
    TsUtils::ZelkDR1API* api = TsUtils::dr1Api();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->isServerRunning(), 1);
    // The server was the last holder here, so its end also takes the SDK's API pointer away.
    EXPECT_FALSE(TsUtils::doneServer().isError());
    EXPECT_EQ(TsUtils::dr1Api(), nullptr);
    unsetenv("ZELK_DR_CONTROLPORT");
}

// Only the four entry points are exported; everything else of the plug-in stays hidden.
TEST(DRApi, ThePlugInExportsExactlyItsFourEntryPoints) {
    const std::string command = std::string("nm -D --defined-only ") + KESTRIX_DR1_PLUGIN_DIR + "/" +
                                TsUtils::kDR1LibraryName + " 2>/dev/null";
    // popen starts a shell, so it succeeds even when nm is missing. The list is then empty and the
    // comparison at the end fails.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char type = 0;
        char name[400] = {};
        // Skips the address, then reads the type letter and the name; a line without all three is
        // passed over. Capital T, D and B are global code, data and zeroed data. The width 399
        // leaves room for the terminator in name.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 &&
            (type == 'T' || type == 'D' || type == 'B'))
            names.push_back(name);
    }
    pclose(pipe);
    // Sorted, so that the order in which nm lists the symbols does not matter.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doneClient", "doneServer", "initClient", "initServer"}));
}

}  // namespace api_tests
}  // namespace zdr
