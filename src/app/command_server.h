// TamiroCommandServer: the local HTTP command server. A plug-in of a content-creation host or a
// local script opens files, starts offline jobs and asks for the status over loopback HTTP.
// Requests that ask for work become task records handed to the GUI thread through queued
// signals; the reply carries the record's id at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "src/app/task_info.h"
#include "src/live_link/live_link_routes.h"

namespace httplib {
class Server;
}

namespace kestrix {

class TamiroApp;

// The port the command server listens on: KESTRIX_COMMAND_SERVER_PORT when it holds a number
// from 0 (an ephemeral port) to 65535, else 20702.
int commandServerPortSetting();

// A reply of the command server: status and body (empty, or JSON).
struct CommandReply {
    int status = 200;
    QByteArray body;
    bool json = false;
};

class TamiroCommandServerWorkerThread : public QThread {
    Q_OBJECT
public:
    TamiroCommandServerWorkerThread(httplib::Server* server, int port, QObject* parent)
        : QThread(parent), m_server(server), m_port(port) {}

protected:
    void run() override;

private:
    httplib::Server* m_server;  // bound already; not owned
    int m_port;
};

// It also answers its routes through the second live-link server while that server holds the
// command server's port (see LiveLinkExtraRoutes).
class TamiroCommandServer : public QObject, public nebx::LiveLinkExtraRoutes {
    Q_OBJECT
public:
    explicit TamiroCommandServer(TamiroApp* app, QObject* parent = nullptr);
    ~TamiroCommandServer() override;

    // Stops a running server, then binds 127.0.0.1 on the port (0: an ephemeral one), and ::1
    // on the same port where the machine has it, and starts a worker thread for each. A port in
    // use on 127.0.0.1 is logged and nothing starts: false.
    bool start(int port);
    // Closes the listening socket and joins the worker thread, whose listen returns only once
    // every request handler has finished. Never call it holding the application lock.
    void stop();
    bool running() const { return m_thread != nullptr; }
    // Also listening on ::1.
    bool listensOnIpv6() const { return m_thread6 != nullptr; }
    // The port listened on, 0 while stopped.
    int port() const { return m_port; }
    // How long a request may take to arrive (line, headers and body), from its first byte; a
    // client slower than that is answered 408 and disconnected. Applies from the next request.
    void setRequestDeadline(int milliseconds) { m_requestDeadlineMs = milliseconds; }
    // How many requests are inside a route's handler (read, not yet answered): a shutdown that
    // begins now must answer each of them.
    int requestsInHandlers() const { return m_requestsInHandlers; }

    // The answers themselves, as the routes give them (the request checks aside).
    CommandReply ping();
    CommandReply command(const std::string& body);
    // Whether a request's headers may reach the routes: no Origin header (an empty one counts),
    // and a Host that names the loopback by name or address with the server's port.
    static bool acceptsHeaders(bool hasOrigin, const std::string& host, int port);

    // The routes as the live-link server hands them on: the same checks and answers, and only
    // for loopback peers, whatever addresses that server listens on.
    int routesPort() override { return m_thread ? m_port : m_yieldedPort.load(); }
    Reply answerRoute(const Request& request) override;
    void yieldPort() override;
    void resumePort() override;
    // The port handed to the live-link server, 0 when none is.
    int yieldedPort() const { return m_yieldedPort; }

    // Each signal takes the record by value: a queued delivery holds its own reference until the
    // receiver has run, also after the emitting handler dropped its own. The type is written
    // without its namespace so that the meta-object names it as it is registered.
Q_SIGNALS:
    void commandOpenFile(std::shared_ptr<BaseTaskInfo> info);
    void commandLoadConfig(std::shared_ptr<BaseTaskInfo> info);
    void commandStartSnapshot(std::shared_ptr<BaseTaskInfo> info);
    void commandStartLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);
    void commandContinueLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);
    void commandCancelLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);

private:
    void configure(httplib::Server& server);

    TamiroCommandServerWorkerThread* m_thread = nullptr;
    std::unique_ptr<httplib::Server> m_server;
    // The same routes on the IPv6 loopback, where present.
    TamiroCommandServerWorkerThread* m_thread6 = nullptr;
    std::unique_ptr<httplib::Server> m_server6;
    TamiroApp* m_app;
    int m_port = 0;
    std::atomic<int> m_yieldedPort{0};
    std::atomic<int> m_requestDeadlineMs;
    std::atomic<int> m_requestsInHandlers{0};
};

}  // namespace kestrix
