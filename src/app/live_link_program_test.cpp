// The live link in the running program: kestrix under the offscreen platform with its ports set
// by the environment, one program per suite, driven over loopback with curl and raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/wait_until_for_tests.h"
#include "src/app/testdata/file_text.h"
#include "src/app/testdata/loopback_ports.h"

namespace kestrix {
namespace {

std::string runCommand(const std::string& command) { return kxos::commandOutput(command); }

// The program's work outlasts the default wait.
template <class F>
bool waitFor(F condition, int ms = 20000) {
    return kxos::waitUntil(condition, ms);
}

// A TCP connection to address:port; -1 when it cannot connect.
int connectToAddress(const char* address, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// What arrives until the head of a reply is complete (within 10 s).
std::string readHead(int s) {
    std::string out;
    pollfd p{s, POLLIN, 0};
    char b[1024];
    while (out.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        out.append(b, size_t(n));
    }
    return out;
}

// An IPv4 address of this machine other than the loopback's; empty without one.
std::string outsideAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const in_addr at = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        if ((ntohl(at.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        found = ::inet_ntop(AF_INET, &at, text, sizeof text);
    }
    ::freeifaddrs(list);
    return found;
}

// Tells a live-link host to leave; it ends cleanly within the time.
void quitHost(kxos::ChildProcess& host) {
    host.writeInput("quit\n");
    EXPECT_EQ(host.finish(20000).exitCode, 0);
}

// kestrix, started once for the suite with the live-link port P and the command server's port
// from the environment, in a scratch home; it ends with the suite.
class RunningProgram {
public:
    RunningProgram(int liveLinkPort, int commandPort, const kxos::ChildProcess::EnvChanges& extra = {})
        : liveLinkPort(liveLinkPort), commandPort(commandPort) {
        std::filesystem::create_directories(home.path("config") + "/Kestrix");
        // A small window: the viewport renders and denoises every frame while the program runs,
        // and its image is not what these tests look at.
        testing::writeFile(home.path("config") + "/Kestrix/kestrix.ini",
                           "[WindowState]\nSize=@Size(400 300)\n");
        kxos::ChildProcess::EnvChanges env = {{"QT_QPA_PLATFORM", "offscreen"},
                                              {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", std::nullopt},
                                              {"KESTRIX_CONSOLE_CHILD", std::nullopt},
                                              {"NEBX_SOFTGPU_CONFIG", std::nullopt},
                                              {"NEBX_SOFTGPU_DEVICES", std::nullopt},
                                              {"KESTRIX_LIVE_LINK_ALL_INTERFACES", std::nullopt},
                                              {"KESTRIX_LIVE_LINK_PORT", std::to_string(liveLinkPort)},
                                              {"KESTRIX_COMMAND_SERVER_PORT", std::to_string(commandPort)}};
        env.insert(env.end(), extra.begin(), extra.end());
        // The command server answers from early in the start-up; the live-link servers start
        // after the window, with the line that says where they listen.
        started =
            program.start(KESTRIX_PATH, {"kestrix"}, env) &&
            waitFor(
                [&] {
                    const std::string text = log();
                    return portTaken(text) || (text.find("Live link servers listen") != std::string::npos &&
                                               ping(commandPort) == "Hello");
                },
                60000) &&
            !portTaken(log());
    }
    // Whether a server of the program could not listen: its port was free when it was chosen,
    // but another process may have bound it, or connected from it, before the program listened.
    static bool portTaken(const std::string& log) {
        for (const char* line : {"Error starting live link server", "Error starting live link 2 server",
                                 "The local HTTP command server cannot listen"})
            if (log.find(line) != std::string::npos) return true;
        return false;
    }
    // The program made, on fresh ports again while one of its ports was taken (a few times).
    static RunningProgram* onFreePorts(const std::function<RunningProgram*()>& make) {
        RunningProgram* running = make();
        for (int attempt = 1; attempt < 4 && running && !running->started && portTaken(running->log());
             ++attempt) {
            delete running;
            running = make();
        }
        return running;
    }
    // The live-link servers on a free pair, the command server on a free port of its own; null
    // when no ports were found.
    static RunningProgram* withPortsApart() {
        return onFreePorts([]() -> RunningProgram* {
            const int p = testing::freeLoopbackPair();
            int c = 0;
            for (int attempt = 0; attempt < 20 && (c == 0 || c == p || c == p + 1); ++attempt)
                c = testing::freeLoopbackPort();
            return p && c ? new RunningProgram(p, c) : nullptr;
        });
    }
    ~RunningProgram() {
        program.signal(SIGTERM);
        program.finish(20000);
    }
    static std::string ping(int port, const std::string& options = "") {
        return runCommand("curl -s -m 5 " + options + " http://127.0.0.1:" + std::to_string(port) + "/ping");
    }
    // The status code of a request to the command server's port.
    std::string status(const std::string& options, const char* path = "/ping") const {
        return runCommand("curl -s -m 5 -o /dev/null -w '%{http_code}' " + options +
                          " http://127.0.0.1:" + std::to_string(commandPort) + path);
    }
    std::string getStatus() const {
        return runCommand("curl -s -m 5 --data-binary '{\"command\": \"getStatus\"}' http://127.0.0.1:" +
                          std::to_string(commandPort) + "/command");
    }
    std::string log() const { return testing::readFile(home.path("data") + "/Kestrix/debug_log.txt"); }
    // A second-protocol session by its downstream request alone, held open on the socket.
    int openSession(int port, std::string& head) const {
        const int s = connectToAddress("127.0.0.1", port);
        if (s < 0) return s;
        const std::string request =
            "GET /dr2/livelink/downstream?service=livelink&proto=200 HTTP/1.1\r\nHost: "
            "127.0.0.1:" +
            std::to_string(port) + "\r\n\r\n";
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        head = readHead(s);
        return s;
    }

    // The test host on the second server, started as executable (argv[0] its file name); with
    // job, once its scene was accepted; with a folder, working there. The server takes the next
    // host once the last session's end has been handled, a moment after the host left (longer on
    // a loaded machine): a host refused as busy is started again.
    bool startHost(kxos::ChildProcess& host, const std::string& executable, bool job,
                   const char* scene = "render_sample.tsscene", const std::string& folder = {}) const {
        std::vector<std::string> args = {
            std::filesystem::path(executable).filename().string(), "--plugins",
            std::filesystem::path(KESTRIX_PATH).parent_path().string() + "/plugins/plugshells.so", "--port",
            std::to_string(liveLinkPort + 1)};
        if (!job) args.push_back("--no-job");
        args.push_back(std::string(KESTRIX_SAMPLES_PATH) + "/" + scene);
        // The shell goes into the folder and becomes the host.
        if (!folder.empty()) {
            args[0] = executable;
            args.insert(args.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
        }
        const std::string program = folder.empty() ? executable : std::string("/bin/sh");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            if (!host.start(program, args, {})) return false;
            const std::string first = host.readLine();
            if (first == "connected") return !job || host.readLine() == "job accepted";
            host.finish(20000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The first protocol's host on P, started as executable; once its session started.
    bool startDrHost(kxos::ChildProcess& host, const std::string& executable) const {
        const std::string bin = std::filesystem::path(KESTRIX_PATH).parent_path().string();
        return host.start(executable,
                          {std::filesystem::path(executable).filename().string(), "--tsscene",
                           std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene", "--types",
                           bin + "/plugins/plugshells.so", "--plugins", bin + "/plugins/zelk_dr1", "--port",
                           std::to_string(liveLinkPort)},
                          {{"ZELK_DR_SUBNET", "127.0.0.1"}}) &&
               host.readLine() == "started 1";
    }

    kxos::ScratchHome home;
    kxos::ChildProcess program;
    const int liveLinkPort, commandPort;
    bool started = false;
};

// The test host on a port where no server listens says it cannot connect and fails, with the
// job and without: it said "connected" and, without a job, ended with success.
TEST(LiveLinkHostWithoutServer, SaysItCannotConnectAndFails) {
    const int port = testing::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string expected =
        "error cannot connect: no live-link server answered on 127.0.0.1:" + std::to_string(port);
    for (const bool job : {true, false}) {
        SCOPED_TRACE(job ? "with a job" : "without a job");
        std::vector<std::string> args = {
            "livelink_host", "--plugins",
            std::filesystem::path(KESTRIX_PATH).parent_path().string() + "/plugins/plugshells.so", "--port",
            std::to_string(port)};
        if (!job) args.push_back("--no-job");
        args.push_back(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene");
        kxos::ChildProcess host;
        ASSERT_TRUE(host.start(KESTRIX_LIVELINK_HOST_PATH, args, {}));
        EXPECT_EQ(host.readLine(), expected);
        const kxos::ChildResult end = host.finish(20000);
        EXPECT_EQ(end.exitCode, 1) << end.out;
        EXPECT_EQ(end.out.find("connected\n"), std::string::npos) << end.out;
    }
}

// A port that is no whole number from 1 to 65535 gets the usage: "4x" was taken as port 4.
TEST(LiveLinkHostWithoutServer, APortThatIsNoPortGetsTheUsage) {
    for (const char* port : {"4x", "", "0", "-1", "65536", " 7"}) {
        SCOPED_TRACE(std::string("port '") + port + "'");
        kxos::ChildProcess host;
        ASSERT_TRUE(host.start(
            KESTRIX_LIVELINK_HOST_PATH,
            {"livelink_host", "--port", port, std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"},
            {}));
        const kxos::ChildResult end = host.finish(20000);
        EXPECT_EQ(end.exitCode, 2) << end.out;
        EXPECT_EQ(end.err.rfind("usage: livelink_host", 0), 0u) << end.err;
        EXPECT_EQ(end.out, "");
    }
}

// The live-link port + 1 is the command server's, as at the default ports (20701 and 20702),
// on a free pair so that runs never meet; the servers listen on every interface, so that a peer
// from outside the loopback can be refused.
class SharedPort : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        program = RunningProgram::onFreePorts([]() -> RunningProgram* {
            const int p = testing::freeLoopbackPair();
            return p ? new RunningProgram(p, p + 1, {{"KESTRIX_LIVE_LINK_ALL_INTERFACES", "1"}}) : nullptr;
        });
        ASSERT_NE(program, nullptr);
    }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(program && program->started) << (program ? program->log() : ""); }

    static RunningProgram* program;
};
RunningProgram* SharedPort::program = nullptr;

// One test, so that the program starts once: ctest runs each test in a process of its own.
TEST_F(SharedPort, PingAndALiveLinkSessionAnswerOnTheOnePortAtOnceWithTheCommandServersRefusals) {
    const int port = program->commandPort;
    std::string head;
    const int session = program->openSession(port, head);
    ASSERT_GE(session, 0);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_NE(head.find("chunked"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection"), std::string::npos) << head;
    // While the session is held: the command server's routes on the same port.
    EXPECT_EQ(RunningProgram::ping(port), "Hello");
    EXPECT_TRUE(waitFor([&] {
        return program->getStatus().find("\"liveLinkState\": \"Connected\"") != std::string::npos;
    })) << program->getStatus();
    ::close(session);
    EXPECT_TRUE(waitFor([&] {
        return program->getStatus().find("\"liveLinkState\": \"Online\"") != std::string::npos;
    })) << program->getStatus();

    const std::string log = program->log();
    EXPECT_EQ(log.find("Error starting live link 2 server"), std::string::npos) << log;
    EXPECT_NE(log.find("Started live link 2 server on port " + std::to_string(port)), std::string::npos)
        << log;
    EXPECT_NE(log.find("also answers the command server on port " + std::to_string(port)), std::string::npos)
        << log;

    // The command server's own refusals hold there.
    const std::string p = std::to_string(program->commandPort);
    struct Row {
        std::string options;
        const char* path;
        const char* status;
    } rows[] = {
        {"-H 'Origin: http://example.com'", "/ping", "403"},
        {"-H 'Origin;'", "/ping", "403"},
        {"-H 'Host: example.com:" + p + "'", "/ping", "403"},
        {"-H 'Host: LocalHost:" + p + "'", "/ping", "200"},
        {"-H 'Content-Encoding: gzip' --data-binary x", "/command", "415"},
        {"--data-binary '{\"command\": 5}'", "/command", "400"},
        {"", "/command", "404"},  // a GET
        {"", "/other", "404"},
    };
    for (const Row& row : rows) EXPECT_EQ(program->status(row.options, row.path), row.status) << row.options;
    // A peer from outside the loopback is refused although the port is open to it.
    const std::string outside = outsideAddress();
    if (outside.empty()) GTEST_SKIP() << "this machine has no address beside the loopback's";
    EXPECT_EQ(runCommand("curl -s -m 5 -o /dev/null -w '%{http_code}' -H 'Host: 127.0.0.1:" + p +
                         "' http://" + outside + ":" + p + "/ping"),
              "403");
    EXPECT_NE(program->log().find("Live link servers listen on all interfaces"), std::string::npos);
}

// The live-link servers on a free pair, the command server on a port of its own; the test host
// streams the render sample under a name of a content-creation host, so that the command server
// takes snapshot jobs.
class StreamedScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { program = RunningProgram::withPortsApart(); }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(program && program->started) << (program ? program->log() : "");
        // Links of host names, as the process list shows them; copies where links fail.
        hostPath = hostNamed(KESTRIX_LIVELINK_HOST_PATH, "maya.exe");
        drHostPath = hostNamed(KESTRIX_DR_HOST_PATH, "3dsmax.exe");
    }
    // A command posted to the program's command server as a host's plug-in posts it: the reply.
    static std::string postCommand(const std::string& body) {
        return runCommand("curl -s -m 10 --data-binary '" + body +
                          "' http://127.0.0.1:" + std::to_string(program->commandPort) + "/command");
    }
    static std::string hostNamed(const char* executable, const char* name) {
        const std::string path = program->home.path("tmp") + "/" + name;
        std::error_code error;
        if (std::filesystem::exists(path)) return path;
        std::filesystem::create_hard_link(executable, path, error);
        if (error) std::filesystem::copy_file(executable, path, error);
        EXPECT_FALSE(error) << error.message();
        return path;
    }
    bool startHost(kxos::ChildProcess& host, const char* scene = "render_sample.tsscene",
                   const std::string& folder = {}) {
        return program->startHost(host, hostPath, true, scene, folder);
    }
    // Whether the program's status shows the live-link state within the bound.
    static bool liveLinkIs(const char* state) {
        const std::string shown = std::string("\"liveLinkState\": \"") + state + "\"";
        return waitFor([&] { return program->getStatus().find(shown) != std::string::npos; });
    }
    static bool statusHas(const std::string& text) {
        return program->getStatus().find(text) != std::string::npos;
    }
    // Starts the connected host's sequence of frames 0 to endFrame into folder/f.png (160 x 128,
    // 4 samples) and waits until it awaits the host's next frame, with its first frame written
    // where firstWritten says.
    static void startSequence(const std::string& folder, int endFrame, bool firstWritten) {
        const std::string started =
            postCommand("{\"command\": \"startLiveLinkSequence\", \"path\": \"" + folder +
                        "/f.png\", \"width\": 160, \"height\": 128, \"samples\": 4, "
                        "\"startFrame\": 0, \"endFrame\": " +
                        std::to_string(endFrame) + "}");
        ASSERT_NE(started.find("taskID"), std::string::npos) << started;
        ASSERT_TRUE(waitFor([&] {
            return (!firstWritten || std::filesystem::exists(folder + "/f.00000.png")) &&
                   statusHas("\"offlineTaskState\": \"AwaitingUpdate\"");
        })) << program->getStatus();
    }
    // An edit, sent once the host has written its buffer.
    static bool edit(kxos::ChildProcess& host, const std::string& line) {
        return host.writeInput(line + "\n") && host.readLine().rfind("applied ", 0) == 0;
    }
    // Snapshots until one shows what shows() accepts (each change reaches the renderer within a
    // frame or two, and a job may start just before it); the last still in image.
    bool snapshotUntil(const char* name, const std::function<bool(const QImage&)>& shows) {
        const std::string path = program->home.path("tmp") + "/" + name + ".png";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            std::filesystem::remove(path);
            const std::string reply =
                runCommand("curl -s -m 10 --data-binary '{\"command\": \"startSnapshot\", \"path\": \"" +
                           path + "\", \"width\": 160, \"height\": 128, \"samples\": 4}' http://127.0.0.1:" +
                           std::to_string(program->commandPort) + "/command");
            if (reply.find("taskID") == std::string::npos) {
                ADD_FAILURE() << "no snapshot job: " << reply;
                return false;
            }
            // The job has ended once the status shows none and the file is there.
            waitFor([&] {
                return std::filesystem::exists(path) &&
                       program->getStatus().find("\"offlineTaskState\": \"None\"") != std::string::npos;
            });
            image = QImage(QString::fromStdString(path));
            if (!image.isNull() && shows(image)) {
                if (const char* dir = std::getenv("KESTRIX_TEST_FRAMES_DIR"))
                    image.save(QString("%1/after-%2.png").arg(dir, name));
                return true;
            }
        }
        return false;
    }

    // Snapshots until one looks as the file rendered directly does (within the tolerance the
    // program and the console keep); else the difference and the cube's colour in both.
    ::testing::AssertionResult snapshotLooksLike(const std::string& name, const QImage& file);

    static RunningProgram* program;
    std::string hostPath, drHostPath;
    QImage image;
};
RunningProgram* StreamedScene::program = nullptr;

// Where the cube stands in the sample's still (its front face half way up), and a point to
// its right on the ground; the light sample's camera stands farther back and higher, its
// cube's face higher in the still.
constexpr int kCubeX = 80, kCubeY = 80, kRightX = 140, kLightsCubeY = 70;

bool isRed(const QColor& c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }
bool isBlue(const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; }
// The grey ground: no channel far from the others.
bool isGround(const QColor& c) {
    return std::abs(c.red() - c.green()) < 30 && std::abs(c.green() - c.blue()) < 30 && c.value() < 230;
}

// The cube red where it stands, the ground to its right.
bool showsTheCube(const QImage& i) {
    return isRed(i.pixelColor(kCubeX, kCubeY)) && isGround(i.pixelColor(kRightX, kCubeY));
}

// One test, so that the program starts once: the second protocol's host and its edits, a second
// host, then the same sample over the first protocol.
TEST_F(StreamedScene, TheHostsSceneAndEditsShowInTheStillsAndASecondHostIsServed) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(snapshotUntil("streamed-red", showsTheCube))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();

    ASSERT_TRUE(edit(host, "color red_brdf color 0.1 0.1 0.8"));
    EXPECT_TRUE(
        snapshotUntil("edited-blue", [](const QImage& i) { return isBlue(i.pixelColor(kCubeX, kCubeY)); }))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();

    ASSERT_TRUE(edit(host, "move cube@node 1.8 0 1"));
    EXPECT_TRUE(snapshotUntil("moved-right",
                              [](const QImage& i) {
                                  return isGround(i.pixelColor(kCubeX, kCubeY)) &&
                                         isBlue(i.pixelColor(kRightX, kCubeY));
                              }))
        << "old place " << image.pixelColor(kCubeX, kCubeY).name().toStdString();

    ASSERT_TRUE(edit(host, "delete cube@node"));
    EXPECT_TRUE(
        snapshotUntil("deleted", [](const QImage& i) { return isGround(i.pixelColor(kRightX, kCubeY)); }))
        << "right " << image.pixelColor(kRightX, kCubeY).name().toStdString();

    // A second host meanwhile prints the server's reason for refusing it: the server is busy.
    {
        kxos::ChildProcess second;
        const std::string port = std::to_string(program->liveLinkPort + 1);
        ASSERT_TRUE(second.start(
            KESTRIX_LIVELINK_HOST_PATH,
            {"livelink_host", "--plugins",
             std::filesystem::path(KESTRIX_PATH).parent_path().string() + "/plugins/plugshells.so", "--port",
             port, std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"},
            {}));
        EXPECT_EQ(second.readLine(), "error cannot connect: the live-link server on 127.0.0.1:" + port +
                                         " is busy: another host is connected (MVR_REJECTED_BECAUSE_BUSY)");
        const kxos::ChildResult end = second.finish(20000);
        EXPECT_EQ(end.exitCode, 1) << end.out;
        EXPECT_TRUE(liveLinkIs("Connected"));
    }

    // A file the host cannot append is said and not sent: it printed "applied" for a change that
    // never showed, and the protocol has no answer that would tell it. The session goes on.
    const std::string missing = program->home.path("tmp") + "/missing.tsscene";
    const std::string broken = program->home.path("tmp") + "/broken_append.tsscene";
    testing::writeFile(broken, "Node half@node {\n");
    // A path with spaces is taken whole: it was cut at its first space.
    const std::string spaced = program->home.path("tmp") + "/no such folder/missing file.tsscene";
    // The file, and the reader's reason, which names it (and for a broken file its line).
    for (const auto& [file, why] :
         {std::pair{missing, "cannot open '" + missing + "': "}, std::pair{broken, broken + ":2: "},
          std::pair{spaced, "cannot open '" + spaced + "': "}}) {
        SCOPED_TRACE(file);
        host.writeInput("append " + file + "\n");
        const std::string line = host.readLine();
        const std::string said = "error cannot append " + file + ": " + why;
        EXPECT_EQ(line.rfind(said, 0), 0u) << line;
        EXPECT_GT(line.size(), said.size()) << line;
    }
    // A line that is no edit is said as what it lacks: an unknown verb once read as a plugin
    // without a name.
    for (const auto& [line, said] : {std::pair{"frobnicate cube@node", "error unknown edit frobnicate"},
                                     std::pair{"move", "error move NODE X Y Z"},
                                     std::pair{"color red_brdf color 1", "error color PLUGIN PARAM R G B"},
                                     std::pair{"delete nosuch@node", "error no plugin nosuch@node"},
                                     std::pair{"append", "error append FILE"}}) {
        host.writeInput(std::string(line) + "\n");
        EXPECT_EQ(host.readLine(), said) << line;
    }
    ASSERT_TRUE(edit(host, "color red_brdf color 0.1 0.1 0.8"));
    EXPECT_EQ(program->log().find("the host appended was not read"), std::string::npos) << program->log();

    // The host leaves: the live link is back online and the next host is served.
    quitHost(host);
    EXPECT_TRUE(liveLinkIs("Online"));
    kxos::ChildProcess next;
    EXPECT_TRUE(startHost(next));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(
        snapshotUntil("second-host", [](const QImage& i) { return isRed(i.pixelColor(kCubeX, kCubeY)); }));
    quitHost(next);
    ASSERT_TRUE(liveLinkIs("Online"));

    // The first protocol, through the transport plug-in on P: the cube shows, and after the
    // host deletes it its place shows the ground; the session ends at the host's stop.
    kxos::ChildProcess first;
    ASSERT_TRUE(program->startDrHost(first, drHostPath));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(snapshotUntil("first-protocol-red", showsTheCube))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    first.writeInput("delete cube@node\n");
    EXPECT_EQ(first.readLine(), "queued 2");
    EXPECT_TRUE(snapshotUntil("first-protocol-deleted",
                              [](const QImage& i) { return isGround(i.pixelColor(kCubeX, kCubeY)); }))
        << "old place " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    first.writeInput("stop\n");
    EXPECT_EQ(first.readLine(), "done");
    EXPECT_EQ(first.finish(20000).exitCode, 0);
    EXPECT_TRUE(liveLinkIs("Online"));
}

// A scene that names its textures relative to its own folder streams with them: the
// environment sample's sky image lights the still as it does when the file is opened.
TEST_F(StreamedScene, ASceneWithTexturesBesideItStreamsWithThem) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host, "env_sample.tsscene"));
    EXPECT_TRUE(liveLinkIs("Connected"));
    // The dim blue sky over the cube, not the black of a sky without its image.
    const auto showsTheSky = [](const QImage& i) {
        const QColor sky = i.pixelColor(kCubeX, 10);
        return sky.blue() > 30 && sky.blue() > sky.red();
    };
    EXPECT_TRUE(snapshotUntil("streamed-sky", showsTheSky))
        << "sky " << image.pixelColor(kCubeX, 10).name().toStdString();
    EXPECT_EQ(program->log().find("textures/spot_sky.hdr' failed"), std::string::npos) << program->log();
    quitHost(host);
}

// A file the host appends by a path relative to its own working folder reaches the program,
// which works in another, and the texture the file names beside itself shows: the program once
// looked for both from its own folder, and said the file was not read. The path has spaces and
// is quoted, as a user pastes one: it was once cut at its first space.
TEST_F(StreamedScene, AFileAppendedByARelativePathShowsWithTheTextureBesideIt) {
    const std::string folder = program->home.path("tmp") + "/host_work";
    std::filesystem::create_directories(folder + "/look here");
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(QColor(20, 200, 20));
    ASSERT_TRUE(green.save(QString::fromStdString(folder + "/look here/green.png")));
    testing::writeFile(
        folder + "/look here/green cube.tsscene",
        "UVWGenChannel green_uvw {\n  uvw_channel=1;\n}\n\n"
        "BitmapBuffer green_bitmap {\n  file=\"green.png\";\n}\n\n"
        "TexBitmap green_tex {\n  bitmap=green_bitmap;\n  uvwgen=green_uvw;\n}\n\n"
        "BRDFDiffuse green_brdf {\n  color=Color(0.5, 0.5, 0.5);\n  color_tex=green_tex;\n}\n\n"
        "MtlSingleBRDF green_mtl {\n  brdf=green_brdf;\n}\n\n"
        "Node green_cube@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(0, -2, 1));\n  geometry=cube_mesh;\n  material=green_mtl;\n}\n");
    // Started as every host is, again while the last test's session is still ending: it was
    // started once, and refused as busy when the program had not yet ended that session.
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host, "render_sample.tsscene", folder));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(snapshotUntil("before-append", showsTheCube));
    ASSERT_TRUE(edit(host, "append \"look here/green cube.tsscene\""));
    const auto isGreen = [](const QColor& c) {
        return c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    EXPECT_TRUE(snapshotUntil("appended-green",
                              [&](const QImage& i) { return isGreen(i.pixelColor(kCubeX, kCubeY)); }))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    EXPECT_EQ(program->log().find("the host appended was not read"), std::string::npos) << program->log();
    quitHost(host);
}

// A node the host deletes and makes again (its user's undo) shows again, with its mesh, and so
// does it after a second round.
TEST_F(StreamedScene, ANodeDeletedAndMadeAgainShowsAgain) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(snapshotUntil("before-delete", showsTheCube));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(edit(host, "delete cube@node"));
        EXPECT_TRUE(
            snapshotUntil("deleted", [](const QImage& i) { return isGround(i.pixelColor(kCubeX, kCubeY)); }))
            << "round " << round << ", cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
        ASSERT_TRUE(edit(host, "recreate cube@node"));
        EXPECT_TRUE(snapshotUntil("made-again", showsTheCube))
            << "round " << round << ", cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    }
    quitHost(host);
}

// A sequence the host starts renders its first frame, waits for the host's next frame and,
// told to go on once the program holds the host's edit, renders it with the edit: the
// connected host once read as gone there, and every sequence ended after its first frame with
// "sequence aborted".
TEST_F(StreamedScene, ASequenceTheHostStartsRendersEachFrameTheHostSends) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host));
    EXPECT_TRUE(liveLinkIs("Connected"));
    const std::string folder = program->home.path("tmp") + "/sequence";
    std::filesystem::create_directories(folder);
    const size_t logFrom = program->log().size();
    ASSERT_NO_FATAL_FAILURE(startSequence(folder, 1, true));
    ASSERT_TRUE(host.writeInput("color red_brdf color 0.1 0.1 0.8\n"));
    const std::string applied = host.readLine();
    ASSERT_EQ(applied.rfind("applied ", 0), 0u) << applied;
    // The edit and the continue come over two connections, in either order: the host goes on
    // once the program holds its edit, as the status shows.
    const long long sent = std::atoll(applied.c_str() + 8);
    ASSERT_TRUE(waitFor([&] {
        const std::string status = program->getStatus();
        const std::string key = "\"liveLinkChangesReceived\": ";
        const size_t at = status.find(key);
        return at != std::string::npos && std::atoll(status.c_str() + at + key.size()) >= sent;
    })) << program->getStatus();
    EXPECT_NE(postCommand("{\"command\": \"continueLiveLinkSequence\"}").find("taskID"), std::string::npos);
    EXPECT_TRUE(waitFor([&] {
        return std::filesystem::exists(folder + "/f.00001.png") &&
               statusHas("\"offlineTaskState\": \"None\"");
    })) << program->getStatus();
    EXPECT_EQ(program->log().find("sequence aborted", logFrom), std::string::npos)
        << program->log().substr(logFrom);
    const QImage first(QString::fromStdString(folder + "/f.00000.png"));
    const QImage second(QString::fromStdString(folder + "/f.00001.png"));
    EXPECT_EQ(first.size(), QSize(160, 128));
    EXPECT_EQ(second.size(), QSize(160, 128));
    EXPECT_TRUE(!first.isNull() && showsTheCube(first));
    EXPECT_TRUE(!second.isNull() && isBlue(second.pixelColor(kCubeX, kCubeY)));
    quitHost(host);
}

// A still asked for while the host's sequence waits for its next frame waits for the sequence,
// and the host's "continue" still reaches the sequence: the still's record held the continue
// behind it, each waited for the other, and the program took no further task.
TEST_F(StreamedScene, AStillAskedForDuringASequenceFollowsItWithoutHoldingItsContinue) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host));
    EXPECT_TRUE(liveLinkIs("Connected"));
    const std::string folder = program->home.path("tmp") + "/interleaved";
    std::filesystem::create_directories(folder);
    ASSERT_NO_FATAL_FAILURE(startSequence(folder, 1, true));
    const std::string size = "\"width\": 160, \"height\": 128, \"samples\": 4";
    EXPECT_NE(
        postCommand("{\"command\": \"startSnapshot\", \"path\": \"" + folder + "/still.png\", " + size + "}")
            .find("taskID"),
        std::string::npos);
    EXPECT_NE(postCommand("{\"command\": \"continueLiveLinkSequence\"}").find("taskID"), std::string::npos);
    EXPECT_TRUE(waitFor([&] {
        return std::filesystem::exists(folder + "/f.00001.png") &&
               std::filesystem::exists(folder + "/still.png") && statusHas("\"offlineTaskState\": \"None\"");
    })) << program->getStatus();
    EXPECT_EQ(QImage(QString::fromStdString(folder + "/still.png")).size(), QSize(160, 128));
    quitHost(host);
}

// A host that goes away while its sequence waits for the next frame ends the sequence as
// failed, logged, by itself or at a "continue" that comes all the same, and the program goes on
// to the next host's still. The sequence waited for good for the continue the host never sent;
// and one that came opened a modal box first on the offscreen platform, where nobody can close
// it, and the job and every task after it waited for the box for good.
TEST_F(StreamedScene, ASequenceWhoseHostGoesAwayEndsLoggedWithoutABoxThatHoldsTheProgram) {
    for (const bool continued : {false, true}) {
        SCOPED_TRACE(continued ? "continued after the host left" : "no continue");
        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host));
        EXPECT_TRUE(liveLinkIs("Connected"));
        const std::string folder = program->home.path("tmp") + "/abandoned" + (continued ? "-continued" : "");
        std::filesystem::create_directories(folder);
        const size_t logFrom = program->log().size();
        ASSERT_NO_FATAL_FAILURE(startSequence(folder, 2, false));
        host.signal(SIGKILL);
        host.finish(20000);
        ASSERT_TRUE(liveLinkIs("Online"));
        if (continued)
            EXPECT_NE(postCommand("{\"command\": \"continueLiveLinkSequence\"}").find("taskID"),
                      std::string::npos);
        EXPECT_TRUE(waitFor([&] {
            return statusHas("\"offlineTaskState\": \"None\"") &&
                   program->log().find("sequence aborted", logFrom) != std::string::npos;
        })) << program->getStatus()
            << program->log().substr(logFrom);
        // The first frame was handed to the background writer before the sequence awaited the
        // next: it lands in its own time, and the abort keeps it.
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(folder + "/f.00000.png"); }));
        EXPECT_FALSE(std::filesystem::exists(folder + "/f.00001.png"));
        // Every task the server took has run, and the next host's still renders.
        const std::string key = "\"taskID\": ";
        const std::string last = postCommand("{\"command\": \"cancelLiveLinkSequence\"}");
        ASSERT_NE(last.find(key), std::string::npos) << last;
        const std::string processed = "\"lastProcessedTaskID\": " +
                                      std::to_string(std::atoi(last.c_str() + last.find(key) + key.size())) +
                                      ",";
        EXPECT_TRUE(waitFor([&] { return program->getStatus().find(processed) != std::string::npos; }))
            << program->getStatus();
        kxos::ChildProcess next;
        ASSERT_TRUE(startHost(next));
        EXPECT_TRUE(liveLinkIs("Connected"));
        EXPECT_TRUE(snapshotUntil("after-abandoned-sequence", showsTheCube));
        quitHost(next);
        ASSERT_TRUE(liveLinkIs("Online"));
    }
}

// A host that clears its scene and sends it again whole (as after a reload of its own) is shown
// that scene alone: the scene shown before went on beside it, so an edit showed the two cubes
// at once, striped red and blue, and a deleted cube stayed as it was.
TEST_F(StreamedScene, ASceneSentAgainWholeReplacesTheOneShown) {
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host));
    EXPECT_TRUE(liveLinkIs("Connected"));
    EXPECT_TRUE(snapshotUntil("before-sent-again", showsTheCube));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The whole scene, cleared first, as a frame's changes.
        host.writeInput("raw 10002 job 2001 110=scene\n");
        ASSERT_EQ(host.readLine(), "sent");
        EXPECT_TRUE(snapshotUntil("sent-again", showsTheCube));
    }
    ASSERT_TRUE(edit(host, "color red_brdf color 0.1 0.1 0.8"));
    // The whole cube blue: no red of a second cube in it.
    const auto allBlue = [](const QImage& i) {
        for (int x = kCubeX - 20; x <= kCubeX + 20; x += 2)
            if (!isBlue(i.pixelColor(x, kCubeY))) return false;
        return true;
    };
    EXPECT_TRUE(snapshotUntil("sent-again-blue", allBlue))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    ASSERT_TRUE(edit(host, "delete cube@node"));
    EXPECT_TRUE(snapshotUntil("sent-again-deleted",
                              [](const QImage& i) { return isGround(i.pixelColor(kCubeX, kCubeY)); }))
        << "cube " << image.pixelColor(kCubeX, kCubeY).name().toStdString();
    quitHost(host);
}

// The file rendered by the console at the stills' size and samples, in a home of its own so
// that the running program's log and lock stay its own; a null image when it did not render.
QImage renderDirectly(const std::string& scene, const std::string& out) {
    const kxos::ScratchHome home;
    std::filesystem::create_directories(home.path("config") + "/Kestrix");
    const kxos::ChildResult r =
        kxos::runChild(KESTRIX_CONSOLE_PATH,
                       {"kestrix_console", "-sceneFile=" + scene, "-outputFile=" + out, "-ow=160", "-oh=128",
                        "-samples=4", "-headless", "-autoClose=1"},
                       {{"QT_QPA_PLATFORM", "offscreen"},
                        {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1"},  // the render job's options
                        {"KESTRIX_CONSOLE_CHILD", std::nullopt},
                        {"NEBX_SOFTGPU_CONFIG", std::nullopt},
                        {"NEBX_SOFTGPU_DEVICES", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return QImage(QString::fromStdString(out));
}

// The root mean square of the channel differences of two images of one size, in 0 to 1; 1
// for images of different sizes.
double rmse(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            for (const double d : {p.redF() - q.redF(), p.greenF() - q.greenF(), p.blueF() - q.blueF()})
                sum += d * d;
        }
    return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

// The program and the console render the same samples alike; the bound is well below the
// differences the tests look for.
constexpr double kTolerance = 0.01;

::testing::AssertionResult StreamedScene::snapshotLooksLike(const std::string& name, const QImage& file) {
    if (snapshotUntil(name.c_str(), [&](const QImage& i) { return rmse(i, file) < kTolerance; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "difference " << rmse(image, file) << ", cube "
           << image.pixelColor(kCubeX, kCubeY).name().toStdString() << " where the file shows "
           << file.pixelColor(kCubeX, kCubeY).name().toStdString();
}

// The suite's own program, started for it: a host's scene that is the first the program takes.
class StreamedSceneInAFreshProgram : public StreamedScene {};

// A scene's settings in metres reach the renderer of a program that has opened no file yet:
// each sample streamed into the freshly started program looks as the file rendered directly
// does. Taken as centimetres, the fog sample's fog lengths left the red cube plain under a
// blue sky (0.11 from the file), and the light sample's photometric spot flared on the cube
// (0.04).
TEST_F(StreamedSceneInAFreshProgram, EachSampleLooksAsTheFileRendered) {
    const struct Row {
        const char* scene;
        // What the file's own render must show for the row to tell anything.
        std::function<bool(const QImage&)> reference;
    } rows[] = {
        // The fog's blue in the cube's red.
        {"fog_sample",
         [](const QImage& i) {
             const QColor c = i.pixelColor(kCubeX, kCubeY);
             return !isRed(c) && c.blue() > c.green();
         }},
        {"lights_sample", [](const QImage& i) { return isRed(i.pixelColor(kCubeX, kLightsCubeY)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        const std::string scene = std::string(row.scene) + ".tsscene";
        const QImage direct = renderDirectly(std::string(KESTRIX_SAMPLES_PATH) + "/" + scene,
                                             program->home.path("tmp") + "/" + row.scene + "-direct.png");
        ASSERT_FALSE(direct.isNull());
        ASSERT_TRUE(row.reference(direct)) << direct.pixelColor(kCubeX, kCubeY).name().toStdString();

        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host, scene.c_str()));
        EXPECT_TRUE(liveLinkIs("Connected"));
        EXPECT_TRUE(snapshotLooksLike(std::string("streamed-") + row.scene, direct));
        quitHost(host);
        EXPECT_TRUE(liveLinkIs("Online"));
    }
}

// Units the host changes in the middle of its session are followed: the light sample streamed
// in metres, then changed to centimetres by its host, looks as the file in centimetres rendered
// directly does, and back in metres as the file does. Kept in metres, its photometric spot kept
// its strength. (The fog sample's fog is set in scene units and looks alike in both; its row
// told the units apart only while the camera of a scene in centimetres showed it upside down.)
TEST_F(StreamedScene, UnitsTheHostChangesMidSessionAreFollowed) {
    const char* const samples[] = {"lights_sample"};
    const std::string tmp = program->home.path("tmp");
    // The lights sample's profile beside the copies, as beside the sample.
    std::filesystem::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/lights_sample_spot.ies",
                               tmp + "/lights_sample_spot.ies",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        const std::string file = std::string(KESTRIX_SAMPLES_PATH) + "/" + sample + ".tsscene";
        const std::string text = testing::readFile(file);
        const std::string metres = "meters_scale=1.0;";
        ASSERT_NE(text.find(metres), std::string::npos);
        std::string centimetres = text;
        centimetres.replace(text.find(metres), metres.size(), "meters_scale=0.01;");
        const std::string copy = tmp + "/" + sample + "-cm.tsscene";
        testing::writeFile(copy, centimetres);
        const QImage inMetres = renderDirectly(file, tmp + "/" + sample + "-m-direct.png");
        const QImage inCentimetres = renderDirectly(copy, tmp + "/" + sample + "-cm-direct.png");
        ASSERT_FALSE(inMetres.isNull());
        ASSERT_FALSE(inCentimetres.isNull());
        // The units must show for the row to tell anything: the spot's strength in centimetres
        // lies about 0.04 from that in metres, four times the snapshots' tolerance.
        ASSERT_GT(rmse(inMetres, inCentimetres), 3 * kTolerance);

        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host, (std::string(sample) + ".tsscene").c_str()));
        EXPECT_TRUE(liveLinkIs("Connected"));
        const struct Step {
            const char* edit;
            const QImage& looks;
        } steps[] = {
            {nullptr, inMetres},
            {"float settingsUnitsInfo meters_scale 0.01", inCentimetres},
            // The same units again change nothing; the way back is followed too.
            {"float settingsUnitsInfo meters_scale 0.01", inCentimetres},
            {"float settingsUnitsInfo meters_scale 1", inMetres},
        };
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.edit ? step.edit : "streamed");
            if (step.edit) {
                ASSERT_TRUE(edit(host, step.edit));
            }
            EXPECT_TRUE(
                snapshotLooksLike(std::string("units-") + sample + "-" + std::to_string(n++), step.looks));
        }
        // Edits after the units' change are applied as before.
        ASSERT_TRUE(edit(host, "color red_brdf color 0.1 0.1 0.8"));
        EXPECT_TRUE(snapshotUntil("units-then-blue",
                                  [](const QImage& i) { return isBlue(i.pixelColor(kCubeX, kLightsCubeY)); }))
            << "cube " << image.pixelColor(kCubeX, kLightsCubeY).name().toStdString();
        quitHost(host);
        EXPECT_TRUE(liveLinkIs("Online"));
    }
}

// A host's edits, one after the other, each look as its scene file so edited rendered directly
// does: the camera moved (the test host once sent it turned to the identity, a view of the
// ground alone), the sun of the sky changed (the sky went black: the light was made again
// and the sky lost it), the sun deleted and made again (that crashed the program once the
// environment was converted again, the sky still naming the deleted light), another light, a
// mesh light deleted, made again and moved (it stood in both places), the cube's BRDF deleted,
// the bitmap of its texture deleted, the parts of a multi-material edited one by one, a file
// appended.
TEST_F(StreamedScene, EachEditLooksAsTheEditedFileRendered) {
    const std::string tmp = program->home.path("tmp");
    std::filesystem::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/lights_sample_spot.ies",
                               tmp + "/lights_sample_spot.ies",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(tmp + "/textures");
    std::filesystem::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/textures/quadrants.png",
                               tmp + "/textures/quadrants.png",
                               std::filesystem::copy_options::overwrite_existing);
    const char* const bitmap = "BitmapBuffer quadrants_bitmap {\n  file=\"textures/quadrants.png\";\n}\n\n";
    const char* const redBrdf = "BRDFDiffuse red_brdf {\n  color=Color(0.8, 0.1, 0.1);\n}\n\n";
    // A file the host appends: a green cube beside the red one, on the scene's cube mesh.
    const std::string appended =
        "BRDFDiffuse green_brdf {\n  color=Color(0.1, 0.8, 0.1);\n}\n\n"
        "MtlSingleBRDF green_mtl {\n  brdf=green_brdf;\n}\n\n"
        "Node second_cube@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
        "1)), Vector(2.6, 1, 1));\n  geometry=cube_mesh;\n  material=green_mtl;\n}\n";
    testing::writeFile(tmp + "/appended_cube.tsscene", appended);
    const std::string append = "append " + tmp + "/appended_cube.tsscene";
    const std::string groundThenAppended = appended + "\nNode ground@node {";
    struct Step {
        const char* edit;
        // The file's text edited alike; none: the file as it was.
        const char* from;
        const char* to;
    };
    const struct Row {
        const char* sample;
        std::vector<Step> steps;
    } rows[] = {
        {"render_sample",
         {{"move renderView 1 -9 2.5", "Vector(0, -7, 1));", "Vector(1, -9, 2.5));"},
          {"float renderView fov 0.6", "fov=0.785398;", "fov=0.6;"}}},
        // The sun four times as bright as the file's, then made again with the file's
        // parameters (the host keeps them).
        {"lights_sample",
         {{"float sun intensity_multiplier 0.02", "intensity_multiplier=0.005;",
           "intensity_multiplier=0.02;"},
          {"delete sun", nullptr, nullptr},
          {"recreate sun", "intensity_multiplier=0.02;", "intensity_multiplier=0.005;"},
          {"float rect_light intensity 90", "intensity=30;", "intensity=90;"},
          // A light made again takes the deleted one's slot: its move once made a second light.
          {"delete mesh_light", nullptr, nullptr},
          {"recreate mesh_light", nullptr, nullptr},
          {"move mesh_light 2 -1 2", "Vector(-2, 1, 1));", "Vector(2, -1, 2));"}}},
        // The cube's BRDF deleted: the cube grey (it stayed red, its material's freed slot
        // still named).
        {"render_sample", {{"delete red_brdf", redBrdf, ""}}},
        // The bitmap under the cube's texture deleted: the cube black, as the file without it
        // renders (it kept the image: the texture's edit reached no material).
        {"textured_sample", {{"delete quadrants_bitmap", bitmap, ""}}},
        // The BRDF of one part of a multi-material changed, then that of the other: each
        // shows on its own faces (the whole cube took the first edit's old colour, then the
        // second's).
        {"multi_material",
         {{"color blue_brdf color 0.1 0.8 0.1", "color=Color(0.1, 0.1, 0.8);", "color=Color(0.1, 0.8, 0.1);"},
          {"color red_brdf color 0.8 0.8 0.1", "color=Color(0.8, 0.1, 0.1);",
           "color=Color(0.8, 0.8, 0.1);"}}},
        // A file appended once the scene shows: its cube shows beside the scene's (nothing of it
        // showed), and the cube edited afterwards still follows.
        {"render_sample",
         {{"color red_brdf color 0.1 0.1 0.8", "color=Color(0.8, 0.1, 0.1);", "color=Color(0.1, 0.1, 0.8);"},
          {append.c_str(), "Node ground@node {", groundThenAppended.c_str()},
          {"color red_brdf color 0.8 0.8 0.1", "color=Color(0.1, 0.1, 0.8);",
           "color=Color(0.8, 0.8, 0.1);"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sample);
        std::string text =
            testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/" + row.sample + ".tsscene");
        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host, (std::string(row.sample) + ".tsscene").c_str()));
        EXPECT_TRUE(liveLinkIs("Connected"));
        int n = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.edit);
            ++n;
            ASSERT_TRUE(edit(host, step.edit));
            // A step without a file of its own only has to leave the program rendering.
            if (!step.from) {
                EXPECT_TRUE(snapshotUntil("edit-without-file", [](const QImage& i) { return !i.isNull(); }));
                continue;
            }
            const size_t at = text.find(step.from);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(text.find(step.from, at + 1), std::string::npos);
            text.replace(at, std::strlen(step.from), step.to);
            const std::string file = tmp + "/" + row.sample + "-edit" + std::to_string(n) + ".tsscene";
            testing::writeFile(file, text);
            const QImage direct =
                renderDirectly(file, tmp + "/" + row.sample + "-edit" + std::to_string(n) + ".png");
            ASSERT_FALSE(direct.isNull());
            EXPECT_TRUE(snapshotLooksLike(std::string("edit-") + row.sample + std::to_string(n), direct));
        }
        quitHost(host);
        EXPECT_TRUE(liveLinkIs("Online"));
    }
}

// What a host should never send, over the wire to the running program, one host each: every
// case is logged as it should be, the session is kept or closed as it should be, the next host
// is served, and afterwards the program's threads and descriptors are back at their count and
// it still renders the host's scene.
class BadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { program = RunningProgram::withPortsApart(); }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(program && program->started) << (program ? program->log() : ""); }
    // What the live link holds in the program: the networking library's threads (all named
    // "MN..."), its open connections on the second server's port, and the program's descriptors.
    // The program's other threads come and go on their own (pools named on first use, the
    // transport's connect thread), so they are not counted, nor are the wake-up descriptors
    // (eventfd) each of Qt's threads holds for its event dispatcher: Qt's thread pool starts
    // threads as work queues up and lets them go 30 s after, so their count follows the load.
    // A session's sockets, event loops (epoll and pipe) and files are counted.
    // The transport plug-in of the first protocol leaves its threads unnamed: they show under the
    // program's own name, with the program's other unnamed threads.
    struct Counts {
        size_t threads = 0, connections = 0, descriptors = 0, unnamedThreads = 0;
    };
    // The connections are those on the port, the second server's unless told.
    static Counts counts(int onPort = 0) {
        Counts n;
        const std::string proc = "/proc/" + std::to_string(program->program.pid());
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(proc + "/task", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::string name = testing::readFile(it->path().string() + "/comm");
            n.threads += name.rfind("MN", 0) == 0;
            n.unnamedThreads += name == "kestrix\n";
        }
        for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::error_code unread;
            n.descriptors += std::filesystem::read_symlink(it->path(), unread) != "anon_inode:[eventfd]";
        }
        // Sockets with a local port of the second server, in any state that holds a descriptor
        // (not listening, not TIME_WAIT).
        char port[8];
        std::snprintf(port, sizeof port, ":%04X", unsigned(onPort ? onPort : program->liveLinkPort + 1));
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::istringstream lines(testing::readFile(table));
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                fields >> slot >> local >> remote >> state;
                if (local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0 && state != "0A" &&
                    state != "06")
                    ++n.connections;
            }
        }
        return n;
    }
    static bool startHost(kxos::ChildProcess& host, bool job) {
        return program->startHost(host, KESTRIX_LIVELINK_HOST_PATH, job);
    }
    static bool startDrHost(kxos::ChildProcess& host) {
        return program->startDrHost(host, KESTRIX_DR_HOST_PATH);
    }
    static bool connected() {
        return waitFor([] {
            return program->getStatus().find("\"liveLinkState\": \"Connected\"") != std::string::npos;
        });
    }
    static bool online() {
        return waitFor(
            [] { return program->getStatus().find("\"liveLinkState\": \"Online\"") != std::string::npos; });
    }

    static RunningProgram* program;
};
RunningProgram* BadInput::program = nullptr;

TEST_F(BadInput, EachCaseIsLoggedAndEndsAsItShouldAndTheCountsComeBack) {
    // A first host that comes and goes: what the program starts for the first session is part
    // of the baseline.
    {
        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host, true));
        quitHost(host);
        ASSERT_TRUE(online());
    }
    const Counts baseline = counts();
    EXPECT_GT(baseline.threads, 0u);

    enum End { kKept, kClosed, kDropped };
    // A record head whose payload length is negative, and one whose payload runs past the end.
    const std::string negative =
        "hex:5a454c4b010000000100000000000000" + std::string("00000000ffffffff") + std::string(48, '0');
    const std::string pastEnd =
        "hex:5a454c4b010000000100000000000000" + std::string("00000000ff000000") + std::string(48, '0');
    struct Case {
        const char* what;
        bool job;
        std::vector<std::string> lines;
        End end;
        const char* logged;
    } cases[] = {
        {"an unknown code", true, {"raw 9999 free -"}, kKept, nullptr},
        {"the server's own codes",
         true,
         {"raw 10001 job -", "raw 10003 job -", "raw 10006 free -"},
         kKept,
         nullptr},
        {"a job outside a conversation",
         false,
         {"raw 10000 free - 102=scene"},
         kClosed,
         "LiveLink2 session error: Incorrect send type"},
        {"a job without its scene",
         false,
         {"raw 10000 new -"},
         kClosed,
         "LiveLink2 session error: No attachment with ID 102"},
        {"frame changes without their buffer",
         true,
         {"raw 10002 job 2001"},
         kClosed,
         "LiveLink2 session error: No attachment with ID 110"},
        {"an update without its buffer",
         true,
         {"raw 10005 job -"},
         kClosed,
         "LiveLink2 session error: No attachment with ID 100"},
        {"a frame payload that does not parse",
         true,
         {"raw 10002 job ff"},
         kClosed,
         "Connection to remote host: :0 failed. Reason: 5 - protobuf failed to deserialize"},
        {"a job payload that does not parse",
         false,
         {"raw 10000 new ff 102=scene"},
         kClosed,
         "Connection to remote host: :0 failed. Reason: 5 - protobuf failed to deserialize"},
        {"hostile change buffers",
         true,
         {"raw 10002 job 2001 110=hex:58454c4b010000000000000000000000",
          "raw 10002 job 2001 110=hex:5a454c4b010000000000000000000000", "raw 10002 job 2001 110=" + negative,
          "raw 10005 job - 100=" + pastEnd, "raw 10002 job 2001 110=zeros:100000"},
         kKept,
         nullptr},
        {"a host that drops the connection in the middle of its job",
         false,
         {"raw 10000 new - 102=scene", "drop"},
         kDropped,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logBefore = program->log().size();
        kxos::ChildProcess host;
        ASSERT_TRUE(startHost(host, c.job));
        for (const std::string& line : c.lines) {
            host.writeInput(line + "\n");
            if (line != "drop") {
                EXPECT_EQ(host.readLine(), "sent") << line;
            }
        }
        if (c.end == kClosed) {
            EXPECT_EQ(host.readLine(), "disconnected");
            EXPECT_EQ(host.finish(20000).exitCode, 1);
        } else if (c.end == kDropped) {
            EXPECT_EQ(host.readLine(), "dropped");
            EXPECT_EQ(host.finish(20000).exitCode, 0);
        } else {
            host.writeInput("quit\n");
            const kxos::ChildResult end = host.finish(20000);
            EXPECT_EQ(end.exitCode, 0) << end.out;
            EXPECT_EQ(end.out.find("disconnected"), std::string::npos) << end.out;
        }
        EXPECT_TRUE(online());
        // The status may still show the live link online from before the session (the idle
        // tick reads it between frames), and a payload that does not parse is reported on the
        // session's thread while the server's worker closes the connection: the line may come
        // after the host saw its session end.
        if (c.logged) {
            EXPECT_TRUE(waitFor([&] {
                return program->log().find(c.logged, logBefore) != std::string::npos;
            })) << program->log().substr(logBefore);
        } else {
            const std::string logged = program->log().substr(logBefore);
            EXPECT_EQ(logged.find("LiveLink2 session error"), std::string::npos) << logged;
        }
    }

    // Everything a session held is given back. The library runs its long-lived threads on
    // pooled system threads and keeps the idle ones, so two sessions that overlapped for a moment
    // (one ending as the next begins) may leave one more; a thread or a connection kept by any
    // case would show as one per case.
    EXPECT_TRUE(waitFor(
        [&] {
            const Counts now = counts();
            return now.threads <= baseline.threads + 1 && now.connections == 0 &&
                   now.descriptors <= baseline.descriptors;
        },
        10000))
        << "networking threads " << counts().threads << " (were " << baseline.threads << "), connections "
        << counts().connections << ", descriptors " << counts().descriptors << " (were "
        << baseline.descriptors << ")";
    // And the next host's scene is rendered.
    const size_t renderedFrom = program->log().size();
    kxos::ChildProcess host;
    ASSERT_TRUE(startHost(host, true));
    EXPECT_TRUE(waitFor([&] {
        return program->getStatus().find("\"state\": \"RenderingInteractive\"") != std::string::npos &&
               program->getStatus().find("\"liveLinkState\": \"Connected\"") != std::string::npos;
    })) << program->getStatus()
        << "\n"
        << program->log().substr(renderedFrom);
    quitHost(host);
    ASSERT_TRUE(online());

    // The first protocol, through the transport plug-in on P: bytes no host sends, and a host
    // killed in its session. The program stays online and serves the next host, and gives back
    // what each held.
    {
        kxos::ChildProcess first;
        ASSERT_TRUE(startDrHost(first));
        first.writeInput("stop\n");
        EXPECT_EQ(first.readLine(), "done");
        EXPECT_EQ(first.finish(20000).exitCode, 0);
        ASSERT_TRUE(online());
    }
    const int p = program->liveLinkPort;
    const Counts firstBaseline = counts(p);
    const auto frame = [](uint32_t version, uint32_t type, uint32_t length, const std::string& rest) {
        std::string b;
        for (const uint32_t w : {0x63270900u, 0u, version, 7000u, 0u, type, length, 0u})
            for (int i = 0; i < 4; ++i) b.push_back(char((w >> (8 * i)) & 0xff));
        return b + rest;
    };
    const std::string end = "\x01\x09\x27\x63";
    const struct Raw {
        const char* what;
        std::string bytes;
    } raws[] = {
        {"a request of another protocol", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"a frame of an unknown version", frame(0x999, 1008, 0, end)},
        {"a frame announcing the largest payload", frame(0x123, 1008, 2147483611u, "")},
        {"a frame of an unknown type", frame(0x123, 4242, 4, "abcd" + end)},
        {"a message without its end marker", frame(0x123, 1002, 8, std::string(8, '\xff') + "wxyz")},
        {"a cut header", std::string(3, '\0')},
    };
    for (const Raw& raw : raws) {
        SCOPED_TRACE(raw.what);
        const int s = connectToAddress("127.0.0.1", p);
        ASSERT_GE(s, 0);
        EXPECT_EQ(::send(s, raw.bytes.data(), raw.bytes.size(), MSG_NOSIGNAL), ssize_t(raw.bytes.size()));
        ::close(s);
    }
    {
        // The request names a file of the user's; a render server sends no stream, and the file
        // was emptied (and its folders made) for the stream the peer asked for.
        SCOPED_TRACE("a peer asking for an asset stream into a file of the user's");
        const std::string kept = program->home.path("data") + "/kept.txt";
        testing::writeFile(kept, "the user's own");
        const auto words = [](std::initializer_list<uint32_t> list) {
            std::string b;
            for (const uint32_t w : list)
                for (int i = 0; i < 4; ++i) b.push_back(char((w >> (8 * i)) & 0xff));
            return b;
        };
        const std::string source = "/scene/wood.png";
        const std::string request = words({1, uint32_t(source.size() + 1), uint32_t(kept.size() + 1)}) +
                                    source + std::string(1, '\0') + kept + std::string(1, '\0');
        // The stream's header (kind 8192, no source slot), the request's length, the request.
        const std::string payload =
            words({0, 8192, 0xFFFFFFFFu, 0, 0, 0, uint32_t(request.size())}) + request;
        const std::string open =
            words({0x63270900u, 0, 0x123, 7000, 1, 1004, uint32_t(payload.size()), 0}) + payload + end;
        const int s = connectToAddress("127.0.0.1", p);
        ASSERT_GE(s, 0);
        EXPECT_EQ(::send(s, open.data(), open.size(), MSG_NOSIGNAL), ssize_t(open.size()));
        std::string answer;
        pollfd ready{s, POLLIN, 0};
        char b[1024];
        while (answer.size() < 24 && ::poll(&ready, 1, 10000) > 0) {
            const ssize_t n = ::recv(s, b, sizeof b, 0);
            if (n <= 0) break;
            answer.append(b, size_t(n));
        }
        ::close(s);
        ASSERT_GE(answer.size(), 24u);
        EXPECT_EQ(answer.substr(20, 4), words({1010})) << "not answered with an abort";
        EXPECT_EQ(testing::readFile(kept), "the user's own");
    }
    {
        SCOPED_TRACE("a host killed in its session");
        kxos::ChildProcess killed;
        ASSERT_TRUE(startDrHost(killed));
        EXPECT_TRUE(connected());
        killed.signal(SIGKILL);
        killed.finish(20000);
        EXPECT_TRUE(online());
    }
    EXPECT_TRUE(waitFor(
        [&] {
            const Counts now = counts(p);
            return now.unnamedThreads <= firstBaseline.unnamedThreads && now.connections == 0 &&
                   now.descriptors <= firstBaseline.descriptors;
        },
        10000))
        << "unnamed threads " << counts(p).unnamedThreads << " (were " << firstBaseline.unnamedThreads
        << "), connections " << counts(p).connections << ", descriptors " << counts(p).descriptors
        << " (were " << firstBaseline.descriptors << ")";
    kxos::ChildProcess next;
    ASSERT_TRUE(startDrHost(next));
    EXPECT_TRUE(connected());
    next.writeInput("stop\n");
    EXPECT_EQ(next.readLine(), "done");
    EXPECT_EQ(next.finish(20000).exitCode, 0);
    EXPECT_TRUE(online());
}

// A scene the host has the program open that does not load: on the offscreen platform nobody
// can close the box that tells it, which held the program loading for good and every later
// command with it. The failure is told in the log and on standard error, and the next scene
// the host sends opens.
TEST(HostCommandsInTheProgram, ABrokenSceneLeavesTheProgramIdleForTheNextScene) {
    const std::unique_ptr<RunningProgram> program(RunningProgram::withPortsApart());
    ASSERT_TRUE(program && program->started) << (program ? program->log() : "");
    const std::string broken = program->home.path("tmp") + "/broken.tsscene";
    testing::writeFile(broken, "this is no scene\n");
    const auto post = [&](const std::string& body) {
        return runCommand("curl -s -m 5 --data-binary '" + body +
                          "' http://127.0.0.1:" + std::to_string(program->commandPort) + "/command");
    };
    const auto taskId = [](const std::string& reply) {
        const std::string key = "\"taskID\": ";
        const size_t at = reply.find(key);
        return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + key.size());
    };
    const auto processed = [&](int id) {
        const std::string shown = "\"lastProcessedTaskID\": " + std::to_string(id) + ",";
        return waitFor([&] { return program->getStatus().find(shown) != std::string::npos; }, 10000);
    };
    const int failed = taskId(post("{\"command\": \"openFile\", \"path\": \"" + broken + "\"}"));
    ASSERT_GE(failed, 0);
    ASSERT_TRUE(processed(failed)) << program->getStatus();
    // The host tells the failed task from a done one by its id, with the reason.
    const std::string failedKey = "\"lastFailedTaskID\": " + std::to_string(failed) + ",";
    const std::string afterFailure = program->getStatus();
    // The parser's reason, which names the file and its line.
    EXPECT_NE(
        afterFailure.find(failedKey + "\n    \"lastFailedTaskError\": \"Parser error at " + broken + ":1: "),
        std::string::npos)
        << afterFailure;
    EXPECT_TRUE(
        waitFor([&] { return program->getStatus().find("LoadingScene") == std::string::npos; }, 10000))
        << program->getStatus();
    const int good = taskId(post("{\"command\": \"openFile\", \"path\": \"" +
                                 std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene\"}"));
    ASSERT_GT(good, failed);
    EXPECT_TRUE(processed(good)) << program->getStatus();
    EXPECT_NE(program->getStatus().find(failedKey), std::string::npos) << program->getStatus();
    EXPECT_TRUE(waitFor(
        [&] { return program->getStatus().find("\"state\": \"RenderingInteractive\"") != std::string::npos; },
        10000))
        << program->getStatus();
    const std::string log = program->log();
    EXPECT_NE(log.find("Error loading scene: Press OK to return to an empty scene."), std::string::npos)
        << log;
    program->program.signal(SIGTERM);
    const kxos::ChildResult end = program->program.finish(20000);
    EXPECT_NE(end.err.find("Error loading scene\nPress OK to return to an empty scene."), std::string::npos)
        << end.err;
}

}  // namespace
}  // namespace kestrix
