// Tests: a session manager of the test's own, in a child process, that speaks X's session
// management protocol (libSM over ICE) to the clients that connect to it, as a desktop's does
// at a logout. Started before the application object, it is the one SESSION_MANAGER names.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrix::testing {

class TestSessionManager {
public:
    TestSessionManager() = default;
    ~TestSessionManager();
    TestSessionManager(const TestSessionManager&) = delete;
    TestSessionManager& operator=(const TestSessionManager&) = delete;

    // Starts the manager and sets SESSION_MANAGER for this process; false with error set when
    // it cannot listen.
    bool start(std::string& error);
    // Asks the client to save itself for a shutdown (a logout), letting it ask the user or not.
    void requestLogout(bool interactionAllowed);
    // Asks the client to save itself while the session goes on (a desktop's "save session").
    void requestSave(bool interactionAllowed);
    // Tells the client the shutdown was cancelled, as the manager does after a client's cancel.
    void cancelShutdown();
    // Tells the client that a save without shutdown is complete.
    void saveComplete();
    // Tells the client to end: the logout goes on.
    void die();
    // What the manager saw since the last call, one word each: "register", "interact-request",
    // "interact-done 0" (1: the client cancels the shutdown), "save-done 1" (0: failed).
    std::vector<std::string> takeReports();

private:
    pid_t m_child = -1;
    int m_commands = -1;
    int m_reports = -1;
    std::string m_pending;
};

}  // namespace kestrix::testing
