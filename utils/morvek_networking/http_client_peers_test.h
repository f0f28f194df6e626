// Peers of the HTTP client's tests: free loopback ports and child processes that serve them.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking::http_client_tests {

// Gives tests a loopback port and a child process that serves on it. A test takes a port from
// probeFreePort, puts it into the server's arguments and calls Peer::start, which forks, executes
// and polls portAccepts until the server listens. The Peer owns the child and ends it in its
// destructor.
inline int probeFreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, which makes bind pick a free one; getsockname then reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool portAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A child process (a peer server), ended with the test.
class Peer {
public:
    Peer() = default;
    // A copy would signal and reap the same process a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { stop(); }
    // Runs argv; waits until port accepts connections.
    bool start(const std::vector<std::string>& argv, int port, const char* directory = nullptr) {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (directory && ::chdir(directory) != 0) ::_exit(126);
            // execv searches no PATH, so argv[0] must be a full path, and the pointer list must
            // end in null.
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        // A child that could not execute shows only by its port never accepting.
        return waitUntil([&] { return portAccepts(port); }, 15000);
    }
    void stop() {
        // The guard matters: kill with -1 would signal every process the user may reach. Waiting
        // after the signal leaves no zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

inline std::string run(const std::string& command) { return kxos::commandOutput(command); }

// The misbehaving server of tests/ on a free port.
inline bool startMisbehavingServer(Peer& peer, int& port) {
    port = probeFreePort();
    return peer.start({"/usr/bin/python3", KESTRIX_MISBEHAVING_SERVER, std::to_string(port)}, port);
}

}  // namespace Morvek::Networking::http_client_tests
