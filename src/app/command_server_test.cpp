// The local HTTP command server, driven with real curl over loopback against a started
// application on the recording stand-ins.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/wait_until_for_tests.h"
#include "src/app/app_message_box.h"
#include "src/app/command_server.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/loopback_ports.h"
#include "src/outputs/image_saving.h"

namespace kestrix {
namespace {

// The defaults stand for a reply that was not obtained: exitCode -1 and status 0 match neither a
// successful curl run nor an HTTP status. A test that expects 200, or an exit code of 0, therefore
// fails on a timed-out curl without a separate check.
struct Http {
    int exitCode = -1;  // curl's
    int status = 0;
    std::string body;
};

// Splits curl's output: the body, then a line with the status.
Http splitReply(int exitCode, const std::string& out) {
    // The exit code is stored before any parsing, so a caller can still tell that curl failed when
    // there is no output to split.
    Http r;
    r.exitCode = exitCode;
    // The search runs from the end because JSON bodies contain newlines of their own, while the
    // status line is written last. "Hello\n200" gives the body "Hello" and the status 200.
    // "{\n}\n\n400" gives the body "{\n}\n", with its own final newline kept, which the exact body
    // comparisons depend on.
    const size_t cut = out.rfind('\n');
    if (cut == std::string::npos) return r;
    r.body = out.substr(0, cut);
    // atoi reads from just after the cut up to the terminating NUL, so an empty last line gives 0.
    // Curl writes 000 when it got no response, which also becomes 0.
    r.status = std::atoi(out.c_str() + cut + 1);
    return r;
}

// Waits 30 s, longer than the 20 s launch() gives curl, so curl normally gives up first and
// reports its own exit code. If it does not, the process is killed and waited for a second time,
// so that the QProcess is not destroyed with a running child, and the caller gets the default
// Http.
Http finished(QProcess& curl) {
    if (!curl.waitForFinished(30000)) {
        curl.kill();
        curl.waitForFinished(2000);
        return Http();
    }
    return splitReply(curl.exitCode(), curl.readAllStandardOutput().toStdString());
}

// The fixture drives the application from the test thread, which is also its GUI thread. Requests
// block that thread while curl runs, and the server answers from its own threads; the task records
// a request causes stay in the event queue until deliver() runs. A test can therefore look at the
// state between acceptance and delivery.
class CommandServer : public testing::AppLoopTest {
protected:
    // A started application whose command server listens on an ephemeral port; duringStartup
    // runs on the start-up thread while the hub is built.
    TamiroApp& startServer(std::function<void()> duringStartup = {}) {
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        // Port 0 lets the system pick a free port, so tests running side by side do not compete
        // for a fixed one. The number is known only after the bind and is read back from the
        // server below.
        services.commandServerPort = 0;
        live = std::make_shared<testing::FakeLiveLink>(machine);
        services.liveLink = live;
        // The original factory is copied out before services.createHub is replaced. The new lambda
        // holds that copy; calling services.createHub from inside it would call itself.
        auto hub = services.createHub;
        services.createHub = [hub, duringStartup](nebx::PropertyDescriptionsManager& d,
                                                  PresentationRenderer& r, int flags) {
            // duringStartup is empty by default, and calling an empty std::function throws, so it
            // is tested first. The hook runs before the real hub exists, which is the window in
            // which the application still counts as initializing.
            if (duringStartup) duringStartup();
            return hub(d, r, flags);
        };
        startOn(services);
        // Taken over only once start-up has returned. A hook that sends requests during start-up
        // has to set the member itself, since url() reads it.
        port = app->commandServer()->port();
        EXPECT_GT(port, 0);
        return *app;
    }

    // Reads the port member at the time of the call, so a test aims ping() and post() at another
    // server, or at a closed port, by assigning port first.
    QString url(const char* path) const { return QString("http://127.0.0.1:%1%2").arg(port).arg(path); }

    // The -w format adds a newline and the status after the body, the layout splitReply() expects.
    // The caller's arguments come last, and curl lets a later option override an earlier one:
    // passing "--max-time", "1" replaces the 20 s given here.
    void launch(QProcess& curl, const QStringList& args) {
        curl.start("curl", QStringList{"-s", "--max-time", "20", "-w", "\n%{http_code}"} + args);
    }
    // Starts curl and blocks until it has ended. No Qt events are processed for the application on
    // purpose: its queued signals wait until deliver().
    Http request(const QStringList& args) {
        QProcess curl;
        launch(curl, args);
        return finished(curl);
    }
    // --data-binary turns the request into a POST and sends the text unchanged, and an empty text
    // is sent as a declared body of length 0. A text that begins with '@' would be taken as the
    // name of a file to send. Without a Content-Type in extra, curl labels the body as a form.
    Http post(const std::string& body, const QStringList& extra = {}) {
        return request(QStringList{"--data-binary", QString::fromStdString(body)} + extra +
                       QStringList{url("/command")});
    }
    Http ping() { return request({url("/ping")}); }
    // From a thread without Qt's event loop (the start-up thread).
    Http pingFromThread() {
        // The shell passes the quoted backslash and n on to curl, which expands them itself,
        // whereas launch() hands curl a real newline. The output has the same layout either way,
        // so splitReply() serves both.
        const std::string command =
            "curl -s --max-time 20 -w '\\n%{http_code}' " + url("/ping").toStdString();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return Http();
        std::string out;
        // fread returns 0 at the end of the output, which ends the loop. Each piece is appended
        // with its length, so the buffer needs no terminating NUL.
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        // pclose gives the wait status of the shell, not curl's plain exit code: an exit code of 7
        // arrives as 1792. Compare the exitCode of this path only with 0.
        const int exitCode = ::pclose(pipe);
        return splitReply(exitCode, out);
    }

    // A connected live-link client with a content-creation host running, as the idle tick sees it.
    void connectHost() {
        machine.live.running = true;
        machine.live.port = 20701;
        machine.live.clientConnected = true;
        machine.processes = {"3dsmax.exe"};
        // The changes above only alter the simulated machine. The tick lets the application take
        // them up, so job requests sent afterwards are accepted instead of answered 403.
        ticks(1);
    }

    // The queued records reach the application through the event loop.
    void deliver() {
        // Several passes are made because handling one queued record may post further events,
        // which a single pass might leave behind.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // The port url() puts into requests. startServer() fills it in, and some tests set it by hand
    // to reach a replaced server, a separate program or a port that should be closed.
    int port = 0;
};

// The text goes in unescaped, so a caller must pass it as it appears inside a JSON string. The row
// with a NUL in its file name, for example, passes a backslash followed by u0000. The indent of
// four spaces and the final newline are part of the comparison.
std::string errorBody(const std::string& text) { return "{\n    \"errorText\": \"" + text + "\"\n}\n"; }

// A raw loopback client, for the requests curl does not send: a byte at a time, or several in
// one write.
int connectTo(int port) {
    // The caller owns the returned socket and closes it. Failure of either the creation or the
    // connection comes back as a negative number, and a socket that could not connect is closed
    // here first.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = testing::loopbackAddress(port);
    if (sock >= 0 && ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

bool sendAll(int sock, const std::string& bytes) {
    // A single send must take the whole text, and a partial one counts as failure. MSG_NOSIGNAL
    // turns writing to a connection the server has closed into an error return; without it SIGPIPE
    // would end the test program. The slow clients depend on that when their next byte meets a
    // closed connection.
    return ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// What the server sends until it closes the connection (within 20 s).
std::string readToEnd(int sock) {
    std::string out;
    pollfd p{sock, POLLIN, 0};
    char buffer[4096];
    // The 20 s apply to each wait, so they start anew whenever data arrives. The function needs
    // the server to close the connection, which is why the last request in a raw exchange carries
    // "Connection: close"; on a kept connection it would sit out a wait.
    while (::poll(&p, 1, 20000) > 0) {
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        // 0 means the server closed in an orderly way and a negative value means an error such as
        // a reset. What was received before either is still returned and judged.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// The statuses of the replies in a connection's output, in order.
std::vector<int> statuses(const std::string& out) {
    std::vector<int> found;
    // "HTTP/1.1 " is nine characters long, so at + 9 is the first digit of the status, and atoi
    // stops at the space behind it. Output with "HTTP/1.1 400 ..." followed by "HTTP/1.1 200 ..."
    // gives {400, 200}.
    for (size_t at = out.find("HTTP/1.1 "); at != std::string::npos; at = out.find("HTTP/1.1 ", at + 1))
        found.push_back(std::atoi(out.c_str() + at + 9));
    return found;
}

// The first ping is sent from inside start-up, from the hook in the hub factory, and shows that
// the port already answers before the application is ready. The later part replaces the running
// server and checks which port answers.
TEST_F(CommandServer, PingIsInitializingDuringStartupAndHelloAfter) {
    Http during;
    startServer([&] {
        // startServer() has not reached its own assignment yet, so without this line the ping
        // would go to port 0. It also shows that app and its listening server exist before the hub
        // is built.
        port = app->commandServer()->port();
        during = pingFromThread();
    });
    EXPECT_EQ(during.status, 503);
    EXPECT_EQ(during.body, "Initializing");
    const Http after = ping();
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, "Hello");
    // By name, whichever loopback it resolves to, and on ::1 where the machine has it.
    const Http byName = request({QString("http://localhost:%1/ping").arg(port)});
    EXPECT_EQ(byName.body, "Hello");
    if (app->commandServer()->listensOnIpv6()) {
        // -g turns off curl's URL globbing, which would otherwise read the brackets of [::1] as a
        // range and refuse the address.
        const Http v6 = request({"-g", QString("http://[::1]:%1/ping").arg(port)});
        EXPECT_EQ(v6.status, 200);
        EXPECT_EQ(v6.body, "Hello");
    }
    // A start stops the running server first; the new one answers on its own port.
    const int first = port;
    ASSERT_TRUE(app->commandServer()->start(0));
    port = app->commandServer()->port();
    EXPECT_EQ(ping().body, "Hello");
    // The system may hand out the same ephemeral port again. Only when the numbers differ can a
    // failed connection to the old one show that the first server was stopped.
    if (port != first) {
        port = first;
        EXPECT_NE(ping().exitCode, 0);
    }
}

// The rows follow the order of the checks: the body must parse, then name a command as a non-empty
// string, then name a known one, then carry what that command needs. The first failed check
// decides the answer, so a request with several errors reports one.
TEST_F(CommandServer, BadRequestsGetTheErrorTable) {
    startServer();
    const std::string dir = home.path("tmp");
    struct Row {
        std::string body;
        int status;
        std::string text;
    };
    // "[1, 2]" is valid JSON, so it passes the parse and fails for having no command. A path of
    // the wrong type counts as missing and gives 400, while a path that names nothing gives 404.
    // The existing folder gives 404 too, because only a file can be opened.
    const Row rows[] = {
        {"this is not json", 400, "got empty json"},
        {"", 400, "got empty json"},
        {"{}", 400, "no 'command' specified"},
        {"[1, 2]", 400, "no 'command' specified"},
        {"{\"command\": 5}", 400, "no 'command' specified"},
        {"{\"command\": \"\"}", 400, "no 'command' specified"},
        {"{\"path\": \"/x\"}", 400, "no 'command' specified"},
        {"{\"command\": \"dance\"}", 400, "unknown command 'dance'"},
        {"{\"command\": \"openFile\"}", 400, "no 'path' specified"},
        {"{\"command\": \"openFile\", \"path\": 7}", 400, "no 'path' specified"},
        {"{\"command\": \"openFile\", \"path\": \"" + dir + "\"}", 404, "file not found '" + dir + "'"},
        {"{\"command\": \"openFile\", \"path\": \"" + dir + "/none.tsscene\"}", 404,
         "file not found '" + dir + "/none.tsscene'"},
        {"{\"command\": \"loadConfig\"}", 400, "no 'path' specified"},
        {"{\"command\": \"loadConfig\", \"path\": \"" + dir + "\"}", 404, "file not found '" + dir + "'"},
        {"{\"command\": \"startSnapshot\"}", 400, "no 'path' specified"},
        {"{\"command\": \"startSnapshot\", \"path\": \"\"}", 400, "no 'path' specified"},
        {"{\"command\": \"startLiveLinkSequence\", \"useUiParams\": false}", 400, "no 'path' specified"},
    };
    for (const Row& row : rows) {
        const Http r = post(row.body, {"-H", "Content-Type: application/json"});
        EXPECT_EQ(r.status, row.status) << row.body;
        EXPECT_EQ(r.body, errorBody(row.text)) << row.body;
    }
    deliver();
    // The check comes after deliver(), so a record that had been emitted in spite of the error
    // reply would have arrived by now.
    EXPECT_TRUE(app->tasks().records().empty());
    // The application is destroyed before its log is read, so the file holds whatever it wrote,
    // shutdown included.
    app.reset();
    const std::string log = testing::readFile(logPath());
    // An error found before the command is known is logged without a prefix. The later ones carry
    // the command's name in brackets, which tells a maintainer reading the log which request was
    // refused.
    EXPECT_NE(log.find("[command server] error: got empty json"), std::string::npos);
    EXPECT_NE(log.find("[command server] error: [openFile] file not found '" + dir + "'"), std::string::npos);
    EXPECT_NE(log.find("[command server] error: [startLiveLinkSequence] no 'path' specified"),
              std::string::npos);
}

// A POST that declares no body (curl -X POST, no data) has an empty one: it was read until the
// read timed out and refused with an empty 400, also on a path no route has.
TEST_F(CommandServer, APostWithoutABodyIsAnsweredAsOneWithAnEmptyBody) {
    startServer();
    // -X POST changes the method alone: with no data option, curl announces no body length. This
    // differs from post(""), which declares a body of length 0.
    const Http command = request({"-X", "POST", url("/command")});
    EXPECT_EQ(command.status, 400);
    EXPECT_EQ(command.body, errorBody("got empty json"));
    EXPECT_EQ(request({"-X", "POST", url("/ping")}).status, 404);
    // Raw, with the next request behind it on the same connection: it is no body of the first.
    const int sock = connectTo(port);
    ASSERT_GE(sock, 0);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Both requests go out in one write, and the first has no Content-Length. If the server took
    // the bytes behind the blank line for its body, the ping would be swallowed and a single reply
    // would come back instead of {400, 200}.
    ASSERT_TRUE(sendAll(sock, "POST /command HTTP/1.1\r\n" + host + "\r\nGET /ping HTTP/1.1\r\n" + host +
                                  "Connection: close\r\n\r\n"));
    const std::string out = readToEnd(sock);
    ::close(sock);
    EXPECT_EQ(statuses(out), (std::vector<int>{400, 200})) << out;
    EXPECT_NE(out.find("got empty json"), std::string::npos) << out;
}

// A file the scene-changes reader refuses is refused with its reason, without a task or an id,
// by loadConfig and by openFile of a .kestrix file: it was answered with an id and failed on
// the GUI thread, in the log alone or in a box.
TEST_F(CommandServer, LoadConfigRefusesAFileThatIsNoSceneChangesFile) {
    startServer();
    const std::string dir = home.path("tmp");
    // The reasons carry the reader's byte offset. The text in cut.kestrix is 14 characters long,
    // and its error is reported at 14, the end of the input, where a member name was due. The list
    // parses as JSON and is refused afterwards because of its root, so that reason has no offset.
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } rows[] = {
        {"scene.tsscene", "Node cube {\n}\n", "(at 1 bytes): Invalid value."},
        {"empty.kestrix", "", "(at 0 bytes): The document is empty."},
        {"cut.kestrix", "{\"version\": 9,", "(at 14 bytes): Missing a name for object member."},
        {"list.kestrix", "[1, 2]", "is not a scene-changes file: its root is not an object"},
    };
    for (const auto& row : rows) {
        const std::string path = dir + "/" + row.name;
        testing::writeFile(path, row.text);
        // A scene-changes file opened as a document is read by the same reader.
        const bool opened = QString(row.name).endsWith(".kestrix");
        // openFile treats a .kestrix file as scene changes, so it must give the same refusal as
        // loadConfig. The .tsscene row is sent to loadConfig alone, since openFile would take that
        // file as a scene.
        for (const char* command : opened ? std::vector<const char*>{"loadConfig", "openFile"}
                                          : std::vector<const char*>{"loadConfig"}) {
            const Http r =
                post(std::string("{\"command\": \"") + command + "\", \"path\": \"" + path + "\"}");
            EXPECT_EQ(r.status, 400) << command << " " << row.name << ": " << r.body;
            EXPECT_NE(r.body.find("\"errorText\": \""), std::string::npos)
                << command << " " << row.name << ": " << r.body;
            // The path must appear in the text so that a host that sent several files can tell
            // which one was refused.
            EXPECT_NE(r.body.find(path), std::string::npos) << command << " " << row.name << ": " << r.body;
            EXPECT_NE(r.body.find(row.reason), std::string::npos)
                << command << " " << row.name << ": " << r.body;
        }
    }
    deliver();
    EXPECT_TRUE(app->tasks().records().empty());
    // drawId() hands out the next id and uses it up. Getting 0 proves that none of the refused
    // requests drew one, and it is also why the accepted request below gets the id 1.
    EXPECT_EQ(app->tasks().drawId(), 0);

    // A scene-changes file is still taken, and opened.
    const std::string config = dir + "/changes.kestrix";
    testing::writeFile(config, "{\n    \"version\": 9\n}\n");
    const Http taken = post("{\"command\": \"loadConfig\", \"path\": \"" + config + "\"}");
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(taken.body, "{\n    \"taskID\": 1\n}\n");
    const Http opened = post("{\"command\": \"openFile\", \"path\": \"" + config + "\"}");
    EXPECT_EQ(opened.status, 200) << opened.body;
    deliver();
    ASSERT_EQ(app->tasks().records().size(), 2u);
    // The cast is unchecked and rests on the order of the posts: the loadConfig record was queued
    // first, the openFile record second.
    EXPECT_EQ(static_cast<const LoadConfigTaskInfo&>(*app->tasks().records()[0]).path.toStdString(), config);
    EXPECT_EQ(app->tasks().records()[1]->type, kTaskLoadScene);
    app.reset();
    EXPECT_NE(testing::readFile(logPath()).find(
                  "[command server] error: [loadConfig] Failed to parse JSON file " + dir + "/scene.tsscene"),
              std::string::npos);
}

TEST_F(CommandServer, TaskIdsIncreaseAndTheStatusFollowsThem) {
    startServer();
    const std::string scene = home.path("tmp") + "/scene.tsscene";
    testing::writeFile(scene, "");
    const std::string open = "{\"command\": \"openFile\", \"path\": \"" + scene + "\"}";
    // The initializers run from left to right, and each post returns only after its reply, so
    // first is accepted before second. The ids can therefore be compared for order as well as for
    // difference.
    const Http first = post(open), second = post(open);
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    // Parsing starts just after the colon, and atoi skips the space there. For a reply holding
    // "taskID": 3 the result is 3.
    const int a = std::atoi(first.body.c_str() + first.body.find(':') + 1);
    const int b = std::atoi(second.body.c_str() + second.body.find(':') + 1);
    EXPECT_EQ(first.body, "{\n    \"taskID\": " + std::to_string(a) + "\n}\n");
    EXPECT_EQ(b, a + 1);
    // No events have been processed since the two posts, so both tasks are accepted but not yet
    // run. -1 is what the status reports before the first task has been processed, since 0 is a
    // valid id.
    const Http before = post("{\"command\": \"getStatus\"}");
    EXPECT_NE(before.body.find("\"lastProcessedTaskID\": -1,"), std::string::npos) << before.body;

    deliver();
    ASSERT_EQ(app->tasks().records().size(), 2u);
    EXPECT_EQ(app->tasks().records()[0]->taskId, a);
    EXPECT_EQ(app->tasks().records()[1]->taskId, b);
    EXPECT_EQ(static_cast<const LoadSceneTaskInfo&>(*app->tasks().records()[0]).path.toStdString(), scene);
    // Delivery puts the records into the queue, and the ticks then carry the tasks out. Checking
    // the journal or the processed id straight after deliver() would be too early.
    ticks(2);
    EXPECT_TRUE(journalHas("load scene " + scene + " 0"));
    const Http after = post("{\"command\": \"getStatus\"}");
    EXPECT_NE(after.body.find("\"lastProcessedTaskID\": " + std::to_string(b) + ","), std::string::npos)
        << after.body;
    // The next record queued elsewhere goes on from the server's ids.
    auto task = std::make_shared<LoadConfigTaskInfo>("/x.kestrix");
    // Tasks queued inside the application and those taken by the server draw from one counter, so
    // a host can match lastProcessedTaskID with its own id without meeting a number used twice.
    app->enqueueTask(task);
    EXPECT_EQ(task->taskId, b + 1);
}

// A scene or scene-changes file the server took and whose load then failed in its task: the
// status counted it processed like one that was done, and no key told the two apart. The
// failed task's id and the reason now show beside it, and stay while later tasks are done.
TEST_F(CommandServer, ATaskThatFailsAfterItWasTakenShowsInTheStatusByItsId) {
    startServer();
    const std::string dir = home.path("tmp");
    const std::string scene = dir + "/scene.tsscene", config = dir + "/changes.kestrix";
    testing::writeFile(scene, "");
    // The searched text, with its quotes, colon and space, is ten characters long, so at + 10 is
    // the first digit. A reply without an id gives -1, which is below any accepted id and fails
    // the comparisons that follow.
    const auto idOf = [](const Http& reply) {
        const size_t at = reply.body.find("\"taskID\": ");
        return at == std::string::npos ? -1 : std::atoi(reply.body.c_str() + at + 10);
    };
    struct Case {
        const char* what;
        std::string command;
        // Runs between the reply and the delivery. Breaking things earlier would let the server's
        // own checks refuse the file, and there would be no failed task to report.
        std::function<void()> breakIt;
        std::string reason;  // in the failure's text: the first error logged, else the file
    };
    const Case cases[] = {
        {"a scene that does not load", "{\"command\": \"openFile\", \"path\": \"" + scene + "\"}",
         [&] { machine.loadSucceeds = false; }, "the scene file " + scene + " was not loaded"},
        {"a scene-changes file gone before its task ran",
         "{\"command\": \"loadConfig\", \"path\": \"" + config + "\"}",
         [&] { std::filesystem::remove(config); }, "Failed to open file " + config + " for reading"},
    };
    int failed = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew in each round because the second case deletes the file. It has to exist and
        // parse when the request arrives, or the post would be refused with 400.
        testing::writeFile(config, "{\n    \"version\": 9\n}\n");
        const Http taken = post(c.command);
        ASSERT_EQ(taken.status, 200) << taken.body;
        const int id = idOf(taken);
        // failed holds the id from the round before, starting at -1, so this also checks that ids
        // grow between the cases.
        ASSERT_GT(id, failed) << taken.body;
        failed = id;
        c.breakIt();
        deliver();
        ticks(2);
        // Restored before the next round, so that each case fails for its own reason and the
        // successful task after the loop can load.
        machine.loadSucceeds = true;
        const Http status = post("{\"command\": \"getStatus\"}");
        EXPECT_NE(status.body.find("\"lastProcessedTaskID\": " + std::to_string(id) + ","), std::string::npos)
            << status.body;
        // Beside the keys hosts read, which keep their order, before the version.
        const std::string failure =
            "    \"offlineTaskState\": \"None\",\n"
            "    \"lastFailedTaskID\": " +
            std::to_string(id) + ",\n    \"lastFailedTaskError\": \"";
        // The searched text joins offlineTaskState to the failed id and the start of the error.
        // Finding it in one piece proves the order of the keys and that nothing stands between
        // them.
        const size_t at = status.body.find(failure);
        ASSERT_NE(at, std::string::npos) << status.body;
        // The closing quote is looked for together with the appVersion key behind it, which proves
        // that the version follows directly and marks where the error text ends even if that text
        // contains quotes.
        const size_t end = status.body.find("\",\n    \"appVersion\"", at);
        ASSERT_NE(end, std::string::npos) << status.body;
        // The error text runs from the end of the prefix to the closing quote: with at = 100, a
        // prefix of 80 characters and end = 210, it is the 30 characters from 180 on.
        const std::string text = status.body.substr(at + failure.size(), end - at - failure.size());
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    // A task done after the failure: processed moves on, the failure stays the last one's.
    const Http done = post("{\"command\": \"openFile\", \"path\": \"" + scene + "\"}");
    // This task succeeds, so the two ids part: lastProcessedTaskID moves on to next, while
    // lastFailedTaskID must keep the value of the last round.
    const int next = idOf(done);
    ASSERT_GT(next, failed) << done.body;
    deliver();
    ticks(2);
    const Http status = post("{\"command\": \"getStatus\"}");
    EXPECT_NE(status.body.find("\"lastProcessedTaskID\": " + std::to_string(next) + ","), std::string::npos)
        << status.body;
    EXPECT_NE(status.body.find("\"lastFailedTaskID\": " + std::to_string(failed) + ","), std::string::npos)
        << status.body;
}

// Whether each box was raised where nobody reads a report, by title.
std::vector<std::pair<std::string, bool>>& boxesAnswered() {
    // The handler below is a plain function without captures, so it needs storage it can reach by
    // itself. The list lives as long as the program and keeps entries from earlier boxes, so a
    // test clears it before counting.
    static std::vector<std::pair<std::string, bool>> seen;
    return seen;
}
int noteWhoAnswers(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    // The flag is read while the box is being raised, because it holds for the task that is
    // running at that moment and is false again afterwards. Returning a button at once keeps the
    // test from waiting on a box.
    boxesAnswered().emplace_back(title.toStdString(), nobodyReadsReports());
    return kButtonCancel;
}

// The host that sent a scene cannot close the box of its failed load, and waits for the task's
// end: that report is one nobody reads, while the same load started at the window keeps it.
TEST_F(CommandServer, AReportOfAHostsTaskIsOneNobodyReads) {
    startServer();
    const std::string scene = home.path("tmp") + "/broken.tsscene";
    testing::writeFile(scene, "");
    machine.loadSucceeds = false;
    setAppMessageBoxHandler(noteWhoAnswers);
    boxesAnswered().clear();
    ASSERT_EQ(post("{\"command\": \"openFile\", \"path\": \"" + scene + "\"}").status, 200);
    deliver();
    ticks(2);
    // The same scene goes in through the application's own queue, the way a load started at the
    // window does. The file and the failure are the same, so the different flag can come only from
    // who started the task.
    app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(scene)));
    ticks(2);
    // Checked between tasks: the flag set for the host's task must not remain, or later reports
    // meant for a person would be treated as unread.
    EXPECT_FALSE(nobodyReadsReports());
    EXPECT_EQ(boxesAnswered(), (std::vector<std::pair<std::string, bool>>{{"Error loading scene", true},
                                                                          {"Error loading scene", false}}));
}

// The body is compared as a whole, not key by key, so a moved, renamed or additional key fails the
// test. Without a job or a connected client, the frame keys and the change count are left out
// instead of being sent as 0.
TEST_F(CommandServer, StatusKeysKeepTheirOrderWithAndWithoutAJob) {
    startServer();
    const Http idle = post("{\"command\": \"getStatus\"}");
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.body,
              "{\n"
              "    \"state\": \"RenderingInteractive\",\n"
              "    \"liveLinkState\": \"Offline\",\n"
              "    \"lastProcessedTaskID\": -1,\n"
              "    \"offlineTaskState\": \"None\",\n"
              "    \"appVersion\": \"2.0.1\"\n"
              "}\n");

    // Set before connectHost(), whose tick lets the application take up the connection; the count
    // appears in the status once a client is connected.
    machine.live.changesReceived = 7;
    connectHost();
    // A reference to the application's own job, edited in place to produce the state of a running
    // sequence without rendering anything. No request is being handled while the fields change.
    OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
    job.state = kOfflineRendering;
    job.startFrame = 10, job.currentFrame = 12, job.endFrame = 20;
    app->setState(kStateRenderingOffline);
    const Http busy = post("{\"command\": \"getStatus\"}");
    EXPECT_EQ(busy.body,
              "{\n"
              "    \"state\": \"RenderingOffline\",\n"
              "    \"liveLinkState\": \"Connected\",\n"
              "    \"lastProcessedTaskID\": -1,\n"
              "    \"offlineTaskState\": \"Rendering\",\n"
              "    \"offlineStartFrame\": 10,\n"
              "    \"offlineCurrentFrame\": 12,\n"
              "    \"offlineEndFrame\": 20,\n"
              "    \"liveLinkChangesReceived\": 7,\n"
              "    \"appVersion\": \"2.0.1\"\n"
              "}\n");
    // Put back so that the application is not torn down with a job marked as rendering.
    job.state = kOfflineNone;
}

// A host's range given backwards is the same frames, as on the command line: taken as given it
// rendered one still and no sequence, with success.
TEST_F(CommandServer, ASequenceRangeGivenBackwardsIsTheSameFrames) {
    startServer();
    connectHost();
    const std::string dir = home.path("tmp");
    // frames is pasted into the object as it stands, so one helper covers a range with both ends
    // and one with a single key. Keep it to complete JSON members without a trailing comma.
    const auto sequence = [&](const char* frames) {
        return post("{\"command\": \"startLiveLinkSequence\", \"path\": \"" + dir + "/f.png\", " + frames +
                    "}");
    };
    EXPECT_EQ(sequence("\"startFrame\": 9, \"endFrame\": 3").status, 200);
    EXPECT_EQ(sequence("\"startFrame\": 2, \"endFrame\": 4").status, 200);
    EXPECT_EQ(sequence("\"startFrame\": 5").status, 200);
    deliver();
    ASSERT_EQ(app->tasks().records().size(), 3u);
    const auto frames = [&](size_t i) {
        const auto& job = static_cast<OfflineRenderTaskInfo&>(*app->tasks().records()[i]);
        return std::make_pair(job.startFrame, job.endFrame);
    };
    // The request for 9 to 3 arrives as 3 to 9, while 2 to 4 is unchanged, so the ends are swapped
    // only when they are in the wrong order.
    EXPECT_EQ(frames(0), std::make_pair(3, 9));
    EXPECT_EQ(frames(1), std::make_pair(2, 4));
    EXPECT_EQ(frames(2).first, 5);  // one end alone is kept as given
    // The jobs are taken out of the queued state before the application is destroyed, so it does
    // not shut down with work pending.
    for (const TaskPointer& t : app->tasks().records())
        static_cast<OfflineRenderTaskInfo&>(*t).state = kOfflineNone;
    app.reset();
}

// A render key that is out of range or of the wrong type is left out of the job, and the request
// is still accepted. A caller sees the 200 and the id, so the records have to be examined to learn
// which values were used.
TEST_F(CommandServer, JobsNeedAHostAndTakeOnlyBoundedRenderKeys) {
    startServer();
    const std::string dir = home.path("tmp");
    // One request mixes good and bad keys: width 99999 is too large, height 600 and samples 0 are
    // accepted, denoiser is a proper boolean and pngAlpha is a string where a boolean belongs. The
    // record must keep the good ones and leave the others unset.
    const std::string snapshot = "{\"command\": \"startSnapshot\", \"path\": \"" + dir +
                                 "/out.EXR\", \"width\": 99999, \"height\": 600, "
                                 "\"samples\": 0, \"denoiser\": true, \"pngAlpha\": \"yes\"}";
    // No host: refused without a task or an id.
    const Http refused = post(snapshot);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "");
    // This check uses up the id 0, so the snapshot accepted next is answered with the id 1.
    EXPECT_EQ(app->tasks().drawId(), 0);

    connectHost();
    const Http accepted = post(snapshot);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, "{\n    \"taskID\": 1\n}\n");
    // Without a path the request is acceptable only because useUiParams is true; with false it is
    // refused, as the error table shows.
    const Http sequence = post(
        "{\"command\": \"startLiveLinkSequence\", \"useUiParams\": true, \"width\": 800, \"startFrame\": 3, "
        "\"endFrame\": 9.5, \"fps\": 12.5, \"motionBlur\": true}");
    EXPECT_EQ(sequence.status, 200) << sequence.body;
    // Probes the limits from both sides: width 128 and 100000 samples are still taken, while
    // height 16385 is too large and is dropped. The width survives even though its partner does
    // not, so the two are judged separately.
    const Http bounded = post("{\"command\": \"startSnapshot\", \"path\": \"" + dir +
                              "/a.png\", \"width\": 128, \"height\": 16385, \"samples\": 100000}");
    EXPECT_EQ(bounded.status, 200);
    EXPECT_EQ(post("{\"command\": \"continueLiveLinkSequence\"}").status, 200);
    EXPECT_EQ(post("{\"command\": \"cancelLiveLinkSequence\"}").status, 200);

    deliver();
    ASSERT_EQ(app->tasks().records().size(), 5u);
    const auto& still = static_cast<const OfflineRenderTaskInfo&>(*app->tasks().records()[0]);
    EXPECT_EQ(still.taskId, 1);
    EXPECT_EQ(std::string(still.outputFile.c_str()), dir + "/out.EXR");
    EXPECT_EQ(still.elementMask, 0x3fffu);
    EXPECT_EQ(still.initiatedFrom, kInitiatedFromLiveLink);
    // An invalid QVariant means that the request set no value. That differs from a 0, as with
    // samples, which is a value the request did give.
    EXPECT_FALSE(still.width.isValid());
    EXPECT_EQ(still.height.toInt(), 600);
    EXPECT_EQ(still.samples, 0);
    EXPECT_TRUE(still.denoise.toBool());
    EXPECT_FALSE(still.pngAlpha.isValid());
    EXPECT_EQ(still.state, kOfflineQueued);

    const auto& live = static_cast<const OfflineRenderTaskInfo&>(*app->tasks().records()[1]);
    EXPECT_TRUE(live.useUiParams.toBool());
    EXPECT_FALSE(live.continuous);
    // The width of 800 is not carried over in this request, which asks for the window's settings,
    // although the frame rate and motion blur beside it are.
    EXPECT_FALSE(live.width.isValid());
    EXPECT_EQ(live.startFrame, 3);
    EXPECT_EQ(live.endFrame, 0);  // not integral
    EXPECT_FLOAT_EQ(live.fps, 12.5f);
    EXPECT_TRUE(live.motionBlur.toBool());
    EXPECT_EQ(live.elementMask, 0u);

    const auto& edges = static_cast<const OfflineRenderTaskInfo&>(*app->tasks().records()[2]);
    EXPECT_EQ(edges.width.toInt(), 128);
    EXPECT_FALSE(edges.height.isValid());
    EXPECT_EQ(edges.samples, 100000);
    EXPECT_EQ(app->tasks().records()[3]->type, kTaskOfflineContinue);
    EXPECT_EQ(app->tasks().records()[4]->type, kTaskOfflineCancel);
    // The list also holds the continue and cancel records, which are of other types. The type must
    // be checked before the unchecked cast to a render job.
    for (const TaskPointer& t : app->tasks().records())
        if (t->type == kTaskOfflineRender) static_cast<OfflineRenderTaskInfo&>(*t).state = kOfflineNone;
}

// A host's frame rate that the job's float cannot hold is refused like the other bad values:
// 1e300 became an infinite rate and was taken, and a tiny one became 0, the application's rate.
// A rate of 0 or less still keeps the application's rate.
TEST_F(CommandServer, AFrameRateAJobCannotHoldIsRefusedWithoutATask) {
    startServer();
    connectHost();
    const std::string dir = home.path("tmp");
    const auto sequence = [&](const char* fps) {
        return post("{\"command\": \"startLiveLinkSequence\", \"path\": \"" + dir +
                    "/f.png\", \"fps\": " + fps + "}");
    };
    // The largest float is about 3.4e38, so 3.5e38 lies just beyond it and 1e300 far beyond.
    // 1e-300 is positive but rounds to 0 as a float, which would silently change its meaning to
    // the application's own rate.
    for (const char* fps : {"1e300", "3.5e38", "1e-300"}) {
        const Http r = sequence(fps);
        EXPECT_EQ(r.status, 400) << fps;
        EXPECT_NE(r.body.find("\"errorText\": \"'fps' "), std::string::npos) << fps << ": " << r.body;
    }
    deliver();
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->tasks().drawId(), 0);

    // 3e38 still fits into a float and is kept, the counterpart to the refused 3.5e38. Zero and
    // the negative rates are stored as 0, even -1e300, whose size alone would not fit: the sign is
    // what decides there.
    const struct {
        const char* fps;
        float taken;
    } rows[] = {{"24", 24.0f}, {"3e38", 3e38f}, {"0", 0.0f}, {"-5", 0.0f}, {"-1e300", 0.0f}};
    for (const auto& row : rows) EXPECT_EQ(sequence(row.fps).status, 200) << row.fps;
    deliver();
    ASSERT_EQ(app->tasks().records().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& job = static_cast<OfflineRenderTaskInfo&>(*app->tasks().records()[i]);
        EXPECT_FLOAT_EQ(job.fps, rows[i].taken) << rows[i].fps;
    }
    for (const TaskPointer& t : app->tasks().records())
        static_cast<OfflineRenderTaskInfo&>(*t).state = kOfflineNone;
    app.reset();
    EXPECT_NE(testing::readFile(logPath()).find("[command server] error: [startLiveLinkSequence] 'fps' "),
              std::string::npos);
}

// An output the request already shows cannot be written (a name no format takes, a folder that
// is missing, no folder or not writable) is refused as a bad path is for "openFile": logged, no
// task and no id. Such a job was answered with an id and failed only in
// the log, while the host waited for its render. An empty path with the window's settings
// stays a job, and so does a name of odd characters in a folder that takes it.
TEST_F(CommandServer, OutputsThatCannotBeWrittenAreRefusedWithoutATask) {
    startServer();
    connectHost();
    const std::string dir = home.path("tmp");
    const std::string file = dir + "/scene.tsscene";
    testing::writeFile(file, "");
    const std::string locked = dir + "/locked";
    std::filesystem::create_directories(locked);
    // Replaces the folder's permissions with read and search for the owner, so it can be found and
    // listed but no file can be created in it. That separates "Permission denied" from a missing
    // folder.
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string noFormat = std::string("no image format has this file name's extension (supported: ") +
                                 nebx::supportedImageExtensions() + ")";
    // The path is pasted into the JSON without escaping, so callers write the escapes themselves.
    // That lets a row send a NUL character as the six characters of its JSON escape, which a raw
    // command-line argument could not contain.
    const auto job = [](const char* command, const std::string& path) {
        return std::string("{\"command\": \"") + command + "\", \"path\": \"" + path + "\"}";
    };
    struct Row {
        const char* command;
        std::string path;
        int status;
        std::string text;
    };
    // A missing folder is 404, like a missing file for openFile; a path that exists but cannot
    // take the output is 400. The two commands share the rules, so the sequence rows repeat the
    // main cases instead of the full list.
    std::vector<Row> rows = {
        {"startSnapshot", dir + "/none/out.png", 404, "folder not found '" + dir + "/none'"},
        {"startSnapshot", file + "/out.png", 400, "cannot write '" + file + "/out.png': Not a directory"},
        {"startSnapshot", dir, 400, "cannot write '" + dir + "': Is a directory"},
        {"startSnapshot", "/dev/null", 400, "cannot write '/dev/null': not a regular file"},
        {"startSnapshot", "/proc/out.png", 400,
         "cannot write '/proc/out.png': a folder of the kernel's virtual file system"},
        {"startSnapshot", dir + "/out.xyz", 400, "cannot write '" + dir + "/out.xyz': " + noFormat},
        {"startSnapshot", dir + "/out.png\\u0000.exr", 400,
         "cannot write '" + dir + "/out.png\\u0000.exr': a file name cannot hold a NUL character"},
        {"startLiveLinkSequence", dir + "/frames", 400, "cannot write '" + dir + "/frames': " + noFormat},
        {"startLiveLinkSequence", dir + "/none/f.png", 404, "folder not found '" + dir + "/none'"},
        {"startLiveLinkSequence", file + "/f.png", 400, "cannot write '" + file + "/f.png': Not a directory"},
    };
    // The superuser writes into any folder.
    if (::geteuid() != 0)
        rows.push_back({"startSnapshot", locked + "/out.png", 400,
                        "cannot write '" + locked + "/out.png': Permission denied"});
    for (const Row& row : rows) {
        const Http r = post(job(row.command, row.path));
        EXPECT_EQ(r.status, row.status) << row.command << " " << row.path;
        EXPECT_EQ(r.body, errorBody(row.text)) << row.command << " " << row.path;
    }
    deliver();
    EXPECT_TRUE(app->tasks().records().empty());
    // Checked after deliver(): the refused requests left no records and drew no id, since the
    // first number drawn is still 0.
    EXPECT_EQ(app->tasks().drawId(), 0);

    // After C++ unescaping, the text still has a backslash before each quote, as JSON needs; the
    // stored file name has the bare quotes. The %s%n shows that a name is kept literally and not
    // interpreted as a format string on its way to the job or the log.
    const std::string odd = dir + "/o d d \\\"q\\\" \u00e9 %s%n.png";
    const Http accepted[] = {
        post(job("startSnapshot", dir + "/new.png")),
        post(job("startSnapshot", odd)),
        post(job("startLiveLinkSequence", dir + "/f.png")),
        post("{\"command\": \"startLiveLinkSequence\", \"path\": \"\", \"useUiParams\": true}"),
        // On the window's own settings the render setup names the output, not this path.
        post("{\"command\": \"startLiveLinkSequence\", \"path\": \"" + dir +
             "/frames\", \"useUiParams\": true}"),
    };
    for (const Http& r : accepted) EXPECT_EQ(r.status, 200) << r.body;
    deliver();
    ASSERT_EQ(app->tasks().records().size(), 5u);
    EXPECT_EQ(
        std::string(static_cast<const OfflineRenderTaskInfo&>(*app->tasks().records()[1]).outputFile.c_str()),
        dir + "/o d d \"q\" \u00e9 %s%n.png");
    // The five accepted requests are snapshots and sequences, so the cast needs no look at the
    // type here.
    for (const TaskPointer& t : app->tasks().records())
        static_cast<OfflineRenderTaskInfo&>(*t).state = kOfflineNone;
    app.reset();
    const std::string log = testing::readFile(logPath());
    EXPECT_NE(log.find("[command server] error: [startSnapshot] folder not found '" + dir + "/none'"),
              std::string::npos);
    EXPECT_NE(log.find("[command server] error: [startLiveLinkSequence] cannot write '" + file + "/f.png'"),
              std::string::npos);
}

TEST_F(CommandServer, BrowserRequestsAndForeignHostsAreRefused) {
    startServer();
    const std::string status = "{\"command\": \"getStatus\"}";
    const QString p = QString::number(port);
    struct Row {
        QStringList headers;
        int status;
    };
    // A Host given with -H replaces the one curl would send. A bare "localhost" is refused because
    // the port is part of what must match, and so is the right address with the neighbouring port.
    // Upper and lower case make no difference.
    const Row rows[] = {
        {{"-H", "Origin: http://example.com"}, 403},
        {{"-H", "Origin: null"}, 403},
        {{"-H", "Origin;"}, 403},  // present, with an empty value
        {{"-H", "Host: example.com:" + p}, 403},
        {{"-H", "Host: localhost"}, 403},
        {{"-H", "Host: 127.0.0.1:" + QString::number(port + 1)}, 403},
        {{"-H", "Host: LocalHost:" + p}, 200},
        {{"-H", "Host: [::1]:" + p}, 200},
        {{}, 200},
    };
    for (const Row& row : rows) {
        const Http r = post(status, row.headers);
        EXPECT_EQ(r.status, row.status) << row.headers.join(' ').toStdString();
        // A refusal has no body, so a page that causes one learns nothing about the server's state
        // from it.
        if (row.status == 403) {
            EXPECT_EQ(r.body, "");
        }
        // The same headers are tried on /ping, because the check has to stand in front of each
        // route and not in the command handler alone.
        const Http pinged = request(row.headers + QStringList{url("/ping")});
        EXPECT_EQ(pinged.status, row.status == 403 ? 403 : 200);
    }
    // A browser's "simple" cross-origin post of a text body opens nothing.
    const std::string scene = home.path("tmp") + "/scene.tsscene";
    testing::writeFile(scene, "");
    const Http simple = post("{\"command\": \"openFile\", \"path\": \"" + scene + "\"}",
                             {"-H", "Content-Type: text/plain", "-H", "Origin: http://evil.example"});
    EXPECT_EQ(simple.status, 403);
    // Delivers whatever might be queued before the list is checked, so that an openFile emitted in
    // spite of the 403 would show.
    deliver();
    EXPECT_TRUE(app->tasks().records().empty());
}

// Several requests in one write, and headers the library's parser would drop: each is answered
// in turn, and an Origin header without a value still marks a browser.
TEST_F(CommandServer, RawRequestsAreAnsweredInTurnAndAnEmptyOriginIsRefused) {
    startServer();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Left without the blank line that ends a request, so a row can add headers first. ping +
    // "\r\n" is a finished request that keeps the connection, and ping + "Connection:
    // close\r\n\r\n" is a finished one that ends it.
    const std::string ping = "GET /ping HTTP/1.1\r\n" + host;
    const std::string status = "{\"command\": \"getStatus\"}";
    // Complete with its body. The exact Content-Length tells the server where the next request
    // begins when a ping is sent right behind it.
    const std::string post = "POST /command HTTP/1.1\r\n" + host +
                             "Content-Length: " + std::to_string(status.size()) + "\r\n\r\n" + status;
    struct Row {
        const char* what;
        std::string bytes;
        std::vector<int> statuses;
    };
    const Row rows[] = {
        {"one ping", ping + "Connection: close\r\n\r\n", {200}},
        {"two pings", ping + "\r\n" + ping + "Connection: close\r\n\r\n", {200, 200}},
        {"a post, then a ping", post + ping + "Connection: close\r\n\r\n", {200, 200}},
        {"empty origin", ping + "Origin:\r\nConnection: close\r\n\r\n", {403}},
        {"blank origin", ping + "origin:   \r\nConnection: close\r\n\r\n", {403}},
        {"empty origin on a post",
         "POST /command HTTP/1.1\r\n" + host + "ORIGIN:\r\nConnection: close\r\nContent-Length: " +
             std::to_string(status.size()) + "\r\n\r\n" + status,
         {403}},
        {"empty origin on the second request",
         ping + "\r\n" + ping + "Origin:\r\nConnection: close\r\n\r\n",
         {200, 403}},
        {"an origin-like header", ping + "X-Origin:\r\nOrigins: x\r\nConnection: close\r\n\r\n", {200}},
        {"endless headers",
         ping +
             [] {
                 // Builds 20 headers of about 4 KB, some 80 KB together, and no blank line after
                 // them. The 431 has to come while the headers are still unfinished, so the server
                 // cannot be collecting them without a limit.
                 std::string lines;
                 for (int i = 0; i < 20; ++i)
                     lines += "X-Pad-" + std::to_string(i) + ": " + std::string(4000, 'x') + "\r\n";
                 return lines;
             }(),
         {431}},
    };
    for (const Row& row : rows) {
        const int sock = connectTo(port);
        ASSERT_GE(sock, 0);
        // The whole row goes out in one write before anything is read, so the later requests are
        // already waiting while the first is being answered.
        ASSERT_TRUE(sendAll(sock, row.bytes)) << row.what;
        const std::string out = readToEnd(sock);
        ::close(sock);
        EXPECT_EQ(statuses(out), row.statuses) << row.what << "\n" << out;
    }
    // curl's second request on the connection it keeps.
    EXPECT_EQ(request({url("/ping"), url("/ping")}).body, "Hello\n200Hello");
}

// Clients that send their request a byte now and then, each byte within the read timeout, are
// disconnected at the request deadline; they never hold the server from answering others.
TEST_F(CommandServer, SlowClientsAreCutOffAtTheDeadlineWhileOthersAreAnswered) {
    using Clock = std::chrono::steady_clock;
    startServer();
    // With a deadline of 2 s and a byte each 1.5 s, the second byte arrives in time at 1.5 s and
    // the third would come at 3 s, too late. A client is never silent for longer than 1.5 s, so a
    // limit on the gaps alone would not end it.
    constexpr auto kDeadline = std::chrono::milliseconds(2000);
    constexpr auto kByteEvery = std::chrono::milliseconds(1500);
    // Set before the slow clients connect, because a changed deadline applies from the next
    // request on.
    app->commandServer()->setRequestDeadline(int(kDeadline.count()));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Row {
        const char* what;
        std::string atOnce, trickled;
        int clients;
        std::vector<int> statuses;  // of what they get before the server closes
    };
    // One row for each part of a request that can be drawn out. With 8 clients per row, 24 are
    // held open at once. The body row declares 24 bytes, exactly the length of its JSON text, so
    // the request is valid apart from its slowness.
    const Row rows[] = {
        {"request line", "", "GET /ping HTTP/1.1\r\n" + host + "\r\n", 8, {408}},
        {"headers", "GET /ping HTTP/1.1\r\n", host + "X-Note: slow\r\n\r\n", 8, {408}},
        {"body",
         "POST /command HTTP/1.1\r\n" + host + "Content-Length: 24\r\n\r\n",
         "{\"command\": \"getStatus\"}",
         8,
         {408}},
    };
    struct Client {
        const Row* row;
        int sock;
        // Taken after the first bytes were sent, whereas the server starts counting when they
        // arrive, so the measured time can come out a little shorter than the real deadline.
        Clock::time_point begun;  // the first bytes sent
        // The number of trickled characters already sent and also the index of the next one. It
        // starts at 1 because the first goes out together with atOnce.
        size_t sent = 1;
        bool ended = false;
        Clock::duration endedAfter{};
        std::string out;
    };
    ASSERT_EQ(ping().body, "Hello");  // the listen loop has begun
    std::vector<Client> clients;
    for (const Row& row : rows)
        for (int i = 0; i < row.clients; ++i) {
            const int sock = connectTo(port);
            ASSERT_GE(sock, 0);
            // At least one byte is sent right away, since the deadline runs from a request's first
            // byte; a connection that sends nothing would not test it.
            ASSERT_TRUE(sendAll(sock, row.atOnce + row.trickled.substr(0, 1)));
            clients.push_back({&row, sock, Clock::now(), 1, false, {}, {}});
        }
    const auto begun = Clock::now();

    // More slow clients than handlers, and another client is answered meanwhile.
    const Http pinged = request({"--max-time", "1", url("/ping")});
    EXPECT_EQ(pinged.status, 200);
    EXPECT_EQ(pinged.body, "Hello");
    // A poll without waiting: a reply and a close would both make the socket readable, so 0 means
    // that the client is still being waited for.
    for (const Client& c : clients) {
        pollfd p{c.sock, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << c.row->what << ": answered or closed before its deadline";
    }

    auto nextByte = begun + kByteEvery;
    // Ends when no client is left open, or 6 s after the start at the latest, so a server that
    // never closes fails the checks below instead of hanging the test.
    for (size_t open = clients.size(); open && Clock::now() < begun + kDeadline + std::chrono::seconds(4);) {
        // Built anew in each round from the clients still open. A closed connection stays
        // readable, so leaving one in would make poll return at once and turn the loop into a busy
        // one.
        std::vector<pollfd> polled;
        for (const Client& c : clients)
            if (!c.ended) polled.push_back({c.sock, POLLIN, 0});
        ::poll(polled.data(), polled.size(), 50);
        for (Client& c : clients) {
            if (c.ended) continue;
            char buffer[4096];
            // Each open client is read whether or not poll reported it, so the call must not
            // block. EAGAIN or EWOULDBLOCK means nothing has arrived yet, and any other error,
            // such as a reset, counts as the end.
            const ssize_t n = ::recv(c.sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                c.out.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                c.ended = true;
                c.endedAfter = Clock::now() - c.begun;
                --open;
            }
        }
        if (Clock::now() < nextByte) continue;
        // Advances from the planned time and not from now, so delays in one round do not add up
        // and stretch the gaps between bytes.
        nextByte += kByteEvery;
        for (Client& c : clients)
            if (!c.ended && c.sent < c.row->trickled.size())
                sendAll(c.sock, c.row->trickled.substr(c.sent++, 1));
    }
    for (const Client& c : clients) {
        ::close(c.sock);
        EXPECT_TRUE(c.ended) << c.row->what;
        // The lower limit is 1.5 s, the deadline less an allowance for the difference between the
        // two clocks. It catches a server that drops slow clients much too early.
        EXPECT_GE(c.endedAfter, kDeadline - std::chrono::milliseconds(500)) << c.row->what;
        EXPECT_EQ(statuses(c.out), c.row->statuses) << c.row->what << "\n" << c.out;
    }
    EXPECT_EQ(ping().body, "Hello");
}

TEST_F(CommandServer, LargeBodiesAreRefused) {
    startServer();
    const std::string file = home.path("tmp") + "/big.json";
    // 5u << 20 is 5242880 characters, 5 MiB. The body goes through a file because a single
    // command-line argument cannot hold that much.
    testing::writeFile(file, "{\"command\": \"getStatus\", \"pad\": \"" + std::string(5u << 20, 'x') + "\"}");
    const Http big = request({"--data-binary", QString::fromStdString("@" + file), url("/command")});
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(post("{\"command\": \"getStatus\", \"pad\": \"" + std::string(1000, 'x') + "\"}").status, 200);
    // A body within the limit is read whatever type it names: one posted as a form, curl's
    // default, was refused past 8 KiB.
    const std::string padded = "{\"command\": \"getStatus\", \"pad\": \"" + std::string(100000, 'x') + "\"}";
    // The empty list leaves curl's default type in place, so the form type is tested both as curl
    // sets it and when named explicitly.
    for (const QStringList& type :
         {QStringList{}, QStringList{"-H", "Content-Type: application/x-www-form-urlencoded"},
          QStringList{"-H", "Content-Type: application/json"}}) {
        const Http r = post(padded, type);
        EXPECT_EQ(r.status, 200) << type.join(' ').toStdString();
        EXPECT_NE(r.body.find("\"appVersion\""), std::string::npos) << type.join(' ').toStdString();
    }
    // The same body compressed to a few kilobytes is no way past the limit: compressed bodies
    // are refused before they are read.
    QProcess gzip;
    // -k keeps the original and -f overwrites an earlier result without asking, which would
    // otherwise leave gzip waiting for an answer.
    gzip.start("gzip", {"-k", "-f", QString::fromStdString(file)});
    ASSERT_TRUE(gzip.waitForFinished(30000));
    ASSERT_EQ(gzip.exitCode(), 0);
    // The bytes sent are gzip data in each case, even under "deflate", because the header alone
    // decides. The upper-case spelling shows that case is ignored.
    for (const char* encoding : {"gzip", "deflate", "GZIP"}) {
        const Http packed = request({"--data-binary", QString::fromStdString("@" + file + ".gz"), "-H",
                                     QString("Content-Encoding: ") + encoding, url("/command")});
        EXPECT_EQ(packed.status, 415) << encoding;
    }
    // "identity" means that the body is not compressed, so the header may be present without the
    // request being refused.
    EXPECT_EQ(request({"--data-binary", "{\"command\": \"getStatus\"}", "-H", "Content-Encoding: identity",
                       url("/command")})
                  .status,
              200);
}

// The clients are started before the first is waited for, so their requests overlap in the server.
// A counter that was read and raised in separate steps could give two of them the same id.
TEST_F(CommandServer, ManyClientsAtOnceGetDistinctIds) {
    startServer();
    const std::string scene = home.path("tmp") + "/scene.tsscene";
    testing::writeFile(scene, "");
    constexpr int kClients = 24;
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        // A QProcess can be neither copied nor moved, so the vector holds pointers to them.
        clients.push_back(std::make_unique<QProcess>());
        launch(*clients.back(),
               {"--data-binary",
                QString::fromStdString("{\"command\": \"openFile\", \"path\": \"" + scene + "\"}"),
                url("/command")});
    }
    std::set<std::string> bodies;
    for (auto& c : clients) {
        const Http r = finished(*c);
        EXPECT_EQ(r.status, 200);
        bodies.insert(r.body);
    }
    EXPECT_EQ(bodies.size(), static_cast<size_t>(kClients));
    deliver();
    ASSERT_EQ(app->tasks().records().size(), static_cast<size_t>(kClients));
    std::set<int> ids;
    for (const TaskPointer& t : app->tasks().records()) ids.insert(t->taskId);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
    EXPECT_EQ(*ids.begin(), 0);
    // 24 distinct ids with a smallest of 0 and a largest of 23 leave no gap, so no id was lost or
    // handed out twice. The order of arrival is not checked, as it depends on the scheduling.
    EXPECT_EQ(*ids.rbegin(), kClients - 1);
}

// Requests held inside their handlers (waiting for the application lock) when the shutdown
// begins all get a whole answer; the shutdown waits for them before the application goes.
TEST_F(CommandServer, ShutdownWithRequestsInFlightLosesNoReply) {
    startServer();
    constexpr int kClients = 6;
    std::vector<std::unique_ptr<QProcess>> clients;
    // Holding the lock keeps each handler waiting inside its route, which makes the moment of the
    // shutdown repeatable instead of a matter of timing.
    app->applicationLock().lock();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        launch(*clients.back(),
               i % 2 ? QStringList{url("/ping")}
                     : QStringList{"--data-binary", "{\"command\": \"getStatus\"}", url("/command")});
        clients.back()->waitForStarted(5000);
    }
    // Each request waits in its handler before the shutdown begins; a client that had not yet
    // connected would rightly find the port closed.
    const bool arrived =
        kxos::waitUntil([&] { return app->commandServer()->requestsInHandlers() == kClients; }, 60000);
    // Released before the ASSERT, which leaves the test when it fails: the teardown would
    // otherwise stop the server while this thread still holds the lock its handlers wait for.
    app->applicationLock().unlock();
    ASSERT_TRUE(arrived) << app->commandServer()->requestsInHandlers() << " of " << kClients;
    // Returns only after the handlers have answered and the server's threads have been joined. The
    // replies are read from curl's output afterwards, so they no longer depend on the application.
    app.reset();
    for (int i = 0; i < kClients; ++i) {
        const Http r = finished(*clients[i]);
        EXPECT_EQ(r.exitCode, 0) << i;
        // Either answer is correct, since a handler may get the lock before or after the
        // application has begun to go down. What counts is that the exit code is 0 and the reply
        // is whole, not cut off or missing.
        if (i % 2) {
            EXPECT_TRUE((r.status == 200 && r.body == "Hello") ||
                        (r.status == 503 && r.body == "Initializing"))
                << r.status << " " << r.body;
        } else {
            EXPECT_TRUE((r.status == 200 && r.body.find("\"appVersion\": \"2.0.1\"") != std::string::npos) ||
                        (r.status == 503 && r.body.empty()))
                << r.status << " " << r.body;
        }
    }
}

TEST_F(CommandServer, APortInUseLeavesTheApplicationRunningWithoutIt) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Binding to port 0 lets the system choose, and getsockname below tells which port it was. The
    // socket stays open and listening for as long as the application runs, so the conflict is
    // certain.
    sockaddr_in address = testing::loopbackAddress(0);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(sock, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    // The port in the address is in network byte order and must be converted before it is used as
    // a number.
    const int taken = ntohs(address.sin_port);

    // Set up by hand, because startServer() expects a port above 0, which a server that failed to
    // start does not have.
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    services.commandServerPort = taken;
    app = std::make_unique<TamiroApp>(services);
    EXPECT_TRUE(app->init());
    app->idleTimer()->stop();
    EXPECT_FALSE(app->commandServer()->running());
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    // The ticks give the application a chance to try the port again; the count of log lines below
    // shows that it does not repeat the attempt or the message.
    ticks(2);
    app.reset();
    ::close(sock);
    const std::string log = testing::readFile(logPath());
    const std::string line = "cannot listen on port " + std::to_string(taken) + " (in use)";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
    // A server that never started has nothing to stop, so the shutdown must not log a stop.
    EXPECT_EQ(log.find("Stopping the HTTP command server."), std::string::npos);
}

// A second program cannot take the running server's port, not even with SO_REUSEPORT (which
// would split the requests between the two); the first keeps answering.
TEST_F(CommandServer, ASecondServerCannotShareTheRunningServersPort) {
    startServer();
    TamiroCommandServer second(app.get(), nullptr);
    EXPECT_FALSE(second.start(port));
    EXPECT_FALSE(second.running());
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    int yes = 1;
    // Linux lets sockets share a port through this option only if each of them has set it. The
    // bind below therefore fails exactly as long as the server leaves the option off its own
    // socket.
    ASSERT_EQ(::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    const sockaddr_in address = testing::loopbackAddress(port);
    EXPECT_NE(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    // Several pings, because requests split between two sockets might reach the right one by
    // chance on a single try.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ping().status, 200);
}

// The running program (headless, offscreen) answers curl on the port its setting names, and
// shuts the server down with the rest.
TEST_F(CommandServer, TheRunningProgramAnswersOnItsSettingsPort) {
    // A port from below the ephemeral range is not handed out by the system on its own, so it is
    // unlikely to be taken between this choice and the moment the program binds it.
    port = testing::freeLoopbackPortBelowTheEphemeralRange();
    ASSERT_GT(port, 0);
    // Entries without a value remove the variable, so that settings from the developer's shell do
    // not reach the program under test.
    const kxos::ChildProcess::EnvChanges env = {
        {"QT_QPA_PLATFORM", "offscreen"},        {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", std::nullopt},
        {"KESTRIX_CONSOLE_CHILD", std::nullopt}, {"NEBX_SOFTGPU_CONFIG", std::nullopt},
        {"NEBX_SOFTGPU_DEVICES", std::nullopt},  {"KESTRIX_COMMAND_SERVER_PORT", std::to_string(port)}};
    kxos::ChildProcess program;
    ASSERT_TRUE(program.start(KESTRIX_APP_PROBE, {"kestrix_app_probe", "--adapters=nv", "--hold"}, env));
    // Reads past the start-up output until the program says that it is holding. If it ends
    // earlier, the check for the end of output stops the test instead of reading on for ever.
    for (std::string line; (line = program.readLine()) != "holding";) ASSERT_FALSE(program.outputEnded());
    const Http pinged = ping();
    EXPECT_EQ(pinged.status, 200);
    EXPECT_EQ(pinged.body, "Hello");
    const Http status = post("{\"command\": \"getStatus\"}");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find("\"state\": \"RenderingInteractive\""), std::string::npos) << status.body;
    EXPECT_EQ(post("{\"command\": 5}").status, 400);
    // Waits for the program to end, so the connection attempt and the log check that follow see
    // the state after a complete shutdown.
    const kxos::ChildResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // Nothing listens once it has gone.
    const Http after = ping();
    EXPECT_NE(after.exitCode, 0) << after.status << " " << after.body;
    const std::string log = testing::readFile(logPath());
    EXPECT_NE(log.find("Starting local HTTP command server on port " + std::to_string(port) + "."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Stopping the HTTP command server."), std::string::npos) << log;
    EXPECT_NE(log.find("[command server] error: no 'command' specified"), std::string::npos) << log;
}

// While the second live-link server holds the port, the routes answer through it as the server
// would, for loopback peers only; the port is listened on again when it is handed back.
TEST_F(CommandServer, AYieldedPortIsAnsweredThroughTheRoutesAndListenedOnAgain) {
    startServer();
    TamiroCommandServer& server = *app->commandServer();
    EXPECT_EQ(server.routesPort(), port);
    // Stops the server but remembers its number, so routesPort() goes on reporting it and Host
    // headers are still compared with the same port.
    server.yieldPort();
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.yieldedPort(), port);
    EXPECT_EQ(server.routesPort(), port);
    EXPECT_NE(ping().exitCode, 0);

    const std::string host = "127.0.0.1:" + std::to_string(port);
    // A reply of nullptr means that the body is not compared, used for the row whose error text is
    // covered elsewhere; an empty string demands an empty body.
    struct Row {
        const char* method;
        const char* path;
        std::string host;
        bool origin, loopback;
        const char* encoding;
        std::string body;
        int status;
        const char* reply;
    } rows[] = {
        {"GET", "/ping", host, false, true, "", "", 200, "Hello"},
        {"GET", "/ping", "localhost:" + std::to_string(port), false, true, "", "", 200, "Hello"},
        {"GET", "/ping", host, false, false, "", "", 403, ""},
        {"GET", "/ping", host, true, true, "", "", 403, ""},
        {"GET", "/ping", "example.com:" + std::to_string(port), false, true, "", "", 403, ""},
        {"POST", "/command", host, false, true, "gzip", "x", 415, ""},
        {"POST", "/command", host, false, true, "identity", "{\"command\": 5}", 400, nullptr},
        {"POST", "/command", host, false, true, "", std::string(5u << 20, ' '), 413, ""},
        // A remote peer is refused before anything else of its request is judged.
        {"POST", "/command", host, false, false, "", std::string(5u << 20, ' '), 403, ""},
        {"POST", "/command", host, false, false, "gzip", "x", 403, ""},
        {"GET", "/command", host, false, true, "", "", 404, ""},
        {"POST", "/ping", host, false, true, "", "", 404, ""},
    };
    // answerRoute() is called directly with requests filled in by hand. No live-link server is
    // needed, and a peer that is not loopback can be tested without a second machine.
    for (const Row& row : rows) {
        nebx::LiveLinkExtraRoutes::Request request;
        request.method = row.method;
        request.path = row.path;
        request.host = row.host;
        request.hasOrigin = row.origin;
        request.loopbackPeer = row.loopback;
        request.contentEncoding = row.encoding;
        request.body = row.body;
        const nebx::LiveLinkExtraRoutes::Reply reply = server.answerRoute(request);
        EXPECT_EQ(reply.status, row.status) << row.method << " " << row.path << " " << row.host;
        if (row.reply) {
            EXPECT_EQ(reply.body, row.reply) << row.path;
        }
    }
    nebx::LiveLinkExtraRoutes::Request status;
    status.method = "POST";
    status.path = "/command";
    status.host = host;
    // Set explicitly, since a request that does not come from a loopback peer is answered 403
    // whatever its other fields hold.
    status.loopbackPeer = true;
    status.body = "{\"command\": \"getStatus\"}";
    const nebx::LiveLinkExtraRoutes::Reply answered = server.answerRoute(status);
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(answered.json);
    EXPECT_NE(answered.body.find("\"state\": \"RenderingInteractive\""), std::string::npos) << answered.body;

    server.resumePort();
    // The server listens on the remembered port again and clears it, so port() takes over from
    // yieldedPort() as the source of routesPort().
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.yieldedPort(), 0);
    EXPECT_EQ(ping().body, "Hello");
    server.resumePort();  // nothing handed over: nothing happens
    EXPECT_EQ(server.port(), port);
}

TEST(CommandServerHeaders, OnlyLoopbackHostsWithThePortAndNoOrigin) {
    struct Row {
        bool origin;
        const char* host;
        bool accepted;
    };
    const Row rows[] = {
        {false, "localhost:20702", true},  {false, "LOCALHOST:20702", true},
        {false, "127.0.0.1:20702", true},  {false, "[::1]:20702", true},
        {true, "localhost:20702", false},  {false, "localhost", false},
        {false, "127.0.0.1:20703", false}, {false, "", false},
        {false, "evil.com:20702", false},  {false, "localhost.evil:20702", false},
        {false, "127.0.0.2:20702", false}, {false, ":20702", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TamiroCommandServer::acceptsHeaders(row.origin, row.host, 20702), row.accepted) << row.host;
}

TEST(CommandServerSignals, ARecordOutlivesTheSenderUntilItsQueuedReceiverHasRun) {
    using Signal = void (TamiroCommandServer::*)(std::shared_ptr<BaseTaskInfo>);
    const std::pair<Signal, const char*> rows[] = {
        {&TamiroCommandServer::commandOpenFile, "commandOpenFile"},
        {&TamiroCommandServer::commandLoadConfig, "commandLoadConfig"},
        {&TamiroCommandServer::commandStartSnapshot, "commandStartSnapshot"},
        {&TamiroCommandServer::commandStartLiveLinkSequence, "commandStartLiveLinkSequence"},
        {&TamiroCommandServer::commandContinueLiveLinkSequence, "commandContinueLiveLinkSequence"},
        {&TamiroCommandServer::commandCancelLiveLinkSequence, "commandCancelLiveLinkSequence"},
    };
    // The server has no application and is never started; it serves only as the sender of the
    // signals.
    TamiroCommandServer server(nullptr);
    // Registering again must return the same id. The name is looked up as the signals spell it,
    // without the namespace, because queued delivery finds the argument's type by that text.
    const int id = registerTaskPointerMetaType();
    EXPECT_EQ(QMetaType::type("std::shared_ptr<BaseTaskInfo>"), id);
    EXPECT_EQ(registerTaskPointerMetaType(), id);
    int taskId = 100;
    for (const auto& [signal, name] : rows) {
        SCOPED_TRACE(name);
        // A connection by meta-method finds the argument type through the signal's own record.
        const QMetaMethod method = QMetaMethod::fromSignal(signal);
        EXPECT_EQ(QByteArray(method.name()), QByteArray(name));
        EXPECT_EQ(method.parameterType(0), id);
        // A weak reference watches the record without keeping it alive, so expired() tells exactly
        // when the last owner has let go.
        std::weak_ptr<BaseTaskInfo> sent;
        std::vector<int32_t> received;
        long referencesWhileRunning = 0;
        QObject receiver;
        QObject::connect(
            &server, signal, &receiver,
            [&](std::shared_ptr<BaseTaskInfo> info) {
                received.push_back(info ? info->taskId : -1);
                referencesWhileRunning = sent.use_count();
            },
            Qt::QueuedConnection);
        // Raised on a thread of its own, as the listen loop does; the emitter drops its record.
        std::thread emitter([&] {
            auto record = std::make_shared<LoadSceneTaskInfo>(QString("scene.tsscene"));
            // Counts up from 100, so the six signals carry 101 to 106 and a record left over from
            // an earlier signal would be noticed. The write on the other thread is finished before
            // the test reads taskId, because of the join.
            record->taskId = ++taskId;
            sent = record;
            Q_EMIT(server.*signal)(record);
        });
        // After the join, the emitter's own pointer is gone. From here until processEvents() the
        // queued event is the one owner left.
        emitter.join();
        EXPECT_FALSE(sent.expired()) << "the queued event holds its own reference";
        EXPECT_TRUE(received.empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(received, std::vector<int32_t>{taskId});
        EXPECT_GE(referencesWhileRunning, 1);
        EXPECT_TRUE(sent.expired()) << "the delivery released the record once the receiver had run";
    }
}

TEST(CommandServerPort, TheSettingTakesPortsAndFallsBackToTheDefault) {
    // nullptr leaves the variable unset. "0" is a valid choice and must not be mistaken for a
    // failed conversion, 65536 is one above the largest port, and "12ab" shows that the whole text
    // has to be a number, not just its beginning.
    const std::pair<const char*, int> rows[] = {{nullptr, 20702}, {"", 20702},      {"0", 0},
                                                {"31000", 31000}, {"65536", 20702}, {"12ab", 20702},
                                                {"-1", 20702}};
    for (const auto& [text, port] : rows) {
        testing::ScopedEnv env("KESTRIX_COMMAND_SERVER_PORT", text);
        EXPECT_EQ(commandServerPortSetting(), port) << (text ? text : "unset");
    }
}

}  // namespace
}  // namespace kestrix
