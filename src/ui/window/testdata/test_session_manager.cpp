/*
 * Runs an X session manager in a forked child so that a test can drive a client through saves,
 * logouts and cancellations. The parent sends one-byte commands through one pipe; the child's poll
 * loop turns them into libSM calls on the current client. The libSM callbacks run in that same
 * loop and write what the client did as lines to a second pipe, which the parent collects without
 * blocking. The child prints its address first, and start() must read it before any client can
 * connect.
 */
#include "src/ui/window/testdata/test_session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestrix::testing {
namespace {

// ---- The child: one client at a time, its words written to the report pipe.

int g_reportFd = -1;
// The most recently connected client, the one that commands go to. While it is null, serve() reads
// commands and drops them.
SmsConn g_client = nullptr;

// The newline ends the word; takeReports() splits on it, so a word must not contain one.
void report(const char* word) {
    const std::string line = std::string(word) + "\n";
    (void)!write(g_reportFd, line.data(), line.size());
}

// The callback owns previousId and frees it, whatever the client sent. A client that asks for its
// old id still gets a fresh one.
Status registerClient(SmsConn conn, SmPointer, char* previousId) {
    std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id ? id : const_cast<char*>("kestrix-test-client"));
    std::free(id);
    report("register");
    return 1;
}
// Permission follows at once, as no other client's dialog has to be waited for.
void interactRequest(SmsConn conn, SmPointer, int) {
    report("interact-request");
    SmsInteract(conn);
}
void interactDone(SmsConn, SmPointer, Bool cancelShutdown) {
    report(cancelShutdown ? "interact-done 1" : "interact-done 0");
}
// A save that the client itself asks for starts nothing; saves begin only with a command from the
// test.
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void phase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
void saveYourselfDone(SmsConn, SmPointer, Bool success) { report(success ? "save-done 1" : "save-done 0"); }
// Ends only the session management layer; the ICE connection under it is closed by serve(). An
// older client that closes must not clear g_client when a newer one has replaced it.
void closeConnection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    SmsCleanUp(conn);
    if (conn == g_client) g_client = nullptr;
}
// The properties are handed over to the callback, so each one and the array are freed here. None
// are kept, which is why getProperties() answers with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}
void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// The mask tells libSM which of the callback slots are filled, so a callback added here needs its
// bit there too. A nonzero return accepts the client.
Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    g_client = conn;
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}
// Any local client is let in: the test's program is the only one that knows the address.
Bool anyHost(char*) { return True; }
// A client that goes away is no reason for the manager to end.
void ignoreIoError(IceConn) {}

// Leaves only through _exit(), which skips the exit handlers and stdio buffers inherited from the
// test program.
[[noreturn]] void serve(int commands) {
    IceSetIOErrorHandler(ignoreIoError);
    char error[256] = {};
    int count = 0;
    IceListenObj* listens = nullptr;
    if (!SmsInitialize("kestrix-test", "1.0", newClient, nullptr, anyHost, sizeof error, error) ||
        !IceListenForConnections(&count, &listens, sizeof error, error) || count == 0) {
        const std::string line = std::string("error ") + error;
        report(line.c_str());
        _exit(1);
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listens[i], anyHost);
    char* address = IceComposeNetworkIdList(count, listens);
    report((std::string("address ") + address).c_str());
    std::free(address);

    std::vector<IceConn> connections;
    for (;;) {
        // Rebuilt each round because connections come and go. Slot 0 is the command pipe, then the
        // listeners, then the clients: with 2 listeners, the clients start at slot 3.
        std::vector<pollfd> fds;
        fds.push_back({commands, POLLIN, 0});
        for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listens[i]), POLLIN, 0});
        for (IceConn conn : connections) fds.push_back({IceConnectionNumber(conn), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        // One byte is taken per round; further commands stay in the pipe and make the next poll()
        // return at once.
        if (fds[0].revents) {
            char command = 0;
            if (read(commands, &command, 1) != 1) _exit(0);  // the test has ended
            // Upper case for a logout, lower case for a save of the session that goes on.
            if (g_client && (command == 'A' || command == 'N' || command == 'a' || command == 'n'))
                SmsSaveYourself(g_client, SmSaveBoth, command == 'A' || command == 'N',
                                command == 'A' || command == 'a' ? SmInteractStyleAny : SmInteractStyleNone,
                                False);
            if (g_client && command == 'C') SmsShutdownCancelled(g_client);
            if (g_client && command == 'K') SmsSaveComplete(g_client);
            if (g_client && command == 'D') SmsDie(g_client);
        }
        for (int i = 0; i < count; ++i)
            if (fds[size_t(1 + i)].revents) {
                IceAcceptStatus status;
                if (IceConn conn = IceAcceptConnection(listens[i], &status)) connections.push_back(conn);
            }
        for (size_t c = 0; c < connections.size();) {
            const pollfd& fd = fds[size_t(1 + count) + c];
            if (fd.revents &&
                IceProcessMessages(connections[c], nullptr, nullptr) != IceProcessMessagesSuccess) {
                // Without this, closing would first negotiate with a peer that may already be
                // gone.
                IceSetShutdownNegotiation(connections[c], False);
                IceCloseConnection(connections[c]);
                connections.erase(connections.begin() + long(c));
                fds.erase(fds.begin() + long(size_t(1 + count) + c));
                // The erase moved the next connection to index c, so c stays.
                continue;
            }
            ++c;
        }
    }
}

}  // namespace

// Blocks until the child's first line arrives or its pipe closes. Call it before the client opens
// its session connection, since SESSION_MANAGER is set only at the end.
bool TestSessionManager::start(std::string& error) {
    int commands[2], reports[2];
    if (pipe(commands) != 0) return error = "no pipe", false;
    if (pipe(reports) != 0) return error = "no pipe", false;
    m_child = fork();
    if (m_child < 0) return error = "no fork", false;
    if (m_child == 0) {
        // If the child kept this write end, its read() would never see the end of the pipe when
        // the test closes its own.
        close(commands[1]);
        close(reports[0]);
        g_reportFd = reports[1];
        serve(commands[0]);
    }
    close(commands[0]);
    close(reports[1]);
    // A manager that died fails the test's waits, not the test program through SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    m_commands = commands[1];
    m_reports = reports[0];
    // The first word is the address, or why there is none.
    std::string line;
    char c;
    while (read(m_reports, &c, 1) == 1 && c != '\n') line += c;
    // Only the first line is waited for; from here on an empty pipe makes takeReports() return
    // instead of hang.
    fcntl(m_reports, F_SETFL, fcntl(m_reports, F_GETFL) | O_NONBLOCK);
    if (line.rfind("address ", 0) != 0) return error = line.empty() ? "the manager ended" : line, false;
    // Skips the 8 characters of "address ", leaving the network id list.
    setenv("SESSION_MANAGER", line.c_str() + 8, 1);
    return true;
}

TestSessionManager::~TestSessionManager() {
    if (m_commands >= 0) close(m_commands);
    if (m_reports >= 0) close(m_reports);
    // The check matters: kill() with -1 would signal every process it may reach. waitpid() then
    // keeps the child from staying a zombie.
    if (m_child > 0) {
        kill(m_child, SIGTERM);
        waitpid(m_child, nullptr, 0);
    }
}

void TestSessionManager::requestLogout(bool interactionAllowed) {
    const char command = interactionAllowed ? 'A' : 'N';
    (void)!write(m_commands, &command, 1);
}

void TestSessionManager::requestSave(bool interactionAllowed) {
    const char command = interactionAllowed ? 'a' : 'n';
    (void)!write(m_commands, &command, 1);
}

void TestSessionManager::cancelShutdown() { (void)!write(m_commands, "C", 1); }

void TestSessionManager::saveComplete() { (void)!write(m_commands, "K", 1); }

void TestSessionManager::die() { (void)!write(m_commands, "D", 1); }

// Does not wait, so a test polls it until the expected word appears. An unfinished word stays in
// m_pending: "register\nsave-d" yields "register", and "one 1\n" read later completes "save-done
// 1".
std::vector<std::string> TestSessionManager::takeReports() {
    char buffer[256];
    ssize_t n;
    while ((n = read(m_reports, buffer, sizeof buffer)) > 0) m_pending.append(buffer, size_t(n));
    std::vector<std::string> words;
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1))
        words.push_back(m_pending.substr(0, end));
    return words;
}

}  // namespace kestrix::testing
