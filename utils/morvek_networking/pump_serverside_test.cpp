#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/test_waits.h"

using namespace Morvek;
using namespace Morvek::Networking;

namespace {

// How the test's connect callback answers the next downstream request.
struct ConnectPlan {
    int status = 0;
    std::string refuseText;
    bool factory = false;
};

Message* noMessages(PumpSession*, void*, const MessageCode*) { return nullptr; }

int plannedConnect(IncomingPumpConnectionRequest* request, void* endpointUser, PumpCallbacks* callbacks,
                   void**) {
    const auto* plan = static_cast<const ConnectPlan*>(endpointUser);
    if (!plan->refuseText.empty()) request->setRefuseMessage("%s", plan->refuseText.c_str());
    if (plan->factory) callbacks->messageFactory = noMessages;
    return plan->status;
}

}  // namespace

TEST(PumpServerSide, RefusalsCarryTheHeaderTheStatusAndTheText) {
    TestWatchdog watchdog(60, "pump refusals");
    HttpServer server;
    Err err;
    ConnectPlan plan;
    auto* endpoint = new ServerPumpEndpoint("/pump/", &plan);
    endpoint->callbacks.connect = plannedConnect;
    ASSERT_TRUE(server.addEndpoint(err, endpoint));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pump/downstream";
    const std::string longText(250, 'r');
    struct Case {
        int status;
        std::string text;
        bool factory;
        std::string expected;
        bool refusalHeader;
    };
    const Case cases[] = {
        {403, "busy", false, "busy 403", true},
        {503, "", true, "Pump connection refused 503", true},
        {403, longText, false, std::string(198, 'r') + " 403", true},
        {0, "", false,
         "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug 500", false},
    };
    for (const Case& c : cases) {
        plan = ConnectPlan{c.status, c.text, c.factory};
        EXPECT_EQ(run("curl -s -m 15 -w ' %{http_code}' '" + url + "'"), c.expected) << c.status;
        const std::string headers = run("curl -s -m 15 -D - -o /dev/null '" + url + "'");
        EXPECT_EQ(headers.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1") != std::string::npos,
                  c.refusalHeader)
            << headers;
    }
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST(PumpServerSide, UpstreamsWithoutIdsOrOfNoSessionGetTheirAnswerLines) {
    TestWatchdog watchdog(60, "pump upstream lines");
    HttpServer server;
    Err err;
    ConnectPlan plan;
    auto* endpoint = new ServerPumpEndpoint("/pump/", &plan);
    endpoint->callbacks.connect = plannedConnect;
    ASSERT_TRUE(server.addEndpoint(err, endpoint));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pump/upstream";
    struct Case {
        std::string query;
        std::string expected;
    };
    const Case cases[] = {
        {"", "ERR:Missing or malformed s or cid 200"},
        {"?s=5", "ERR:Missing or malformed s or cid 200"},
        {"?s=0&cid=3", "ERR:Missing or malformed s or cid 200"},
        {"?s=x&cid=3", "ERR:Missing or malformed s or cid 200"},
        {"?s=5&cid=7", "ERR7:Bad s=5 200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("curl -s -m 15 -d x -w ' %{http_code}' '" + url + c.query + "'"), c.expected)
            << c.query;
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}
