#pragma once
// The socket layer under the network manager: listeners, accepted and opened connections, each
// on its own thread, the tables they are registered in and the socket settings they use.
#include "zelk_dr1/transport/frame.h"
#include "zelk_dr1/transport/host_table.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace TsUtils {
class ThreadManager;
}

namespace zdr {

class PChop;
class PParser;
struct ListenRequest;

class TNet {
public:
    TNet() = default;
    virtual ~TNet();
    TNet(const TNet&) = delete;
    TNet& operator=(const TNet&) = delete;

    virtual PParser* createParser() = 0;
    virtual void releaseParser(PParser* parser);

    // Opens a listener on its own thread. 0 when listening (id set), the socket error, -1
    // without a thread manager, -65536 when its thread cannot start, -3 when the thread did not
    // report within kListenStartWaitMs. A null parser means the default parser.
    int32_t startListener(const HostAddress& address, int32_t port, SocketType type, PParser* parser,
                          ConnectionId& id);
    // Connects on its own thread, which then reads the connection. 0 when connected (id set),
    // the socket error, -1 without a thread manager, -65535 without a parser or socket, -65536
    // when its thread cannot start, -65533 when it did not report within timeoutMs (0: no limit).
    int32_t openConnection(const HostAddress& address, int32_t port, SocketType type, PParser* parser,
                           ConnectionId& id, uint32_t timeoutMs);

    HostTable& connectionTable() { return connections_; }
    HostTable& listenerTable() { return listeners_; }
    const HostTable& connectionTable() const { return connections_; }
    const HostTable& listenerTable() const { return listeners_; }
    PParser* defaultParser() const { return defaultParser_; }
    int32_t udpPort() const { return udpPort_; }

    // Listener and connection threads that still hold this layer.
    int liveThreads() const;

    static constexpr uint32_t kListenStartWaitMs = 20000;

    // Accepted connections open at once: one more is closed at once and logged. Far above what
    // a render client with its servers, or the live-link hosts of one machine, ever open; it
    // bounds the threads one flood of connections can make.
    static constexpr int kMaxAcceptedConnections = 512;
    // How long an accepted peer may take to send its first whole frame, and a TCP peer
    // connected to its answer to the hello. Every peer of this transport greets as soon as it
    // has connected; one that sent no frame at all in this time is not one (or hangs), and its
    // connection is closed. Nothing is timed after the first frame: an established peer may
    // stay silent as long as it likes.
    static constexpr uint32_t kFirstFrameWaitMs = 120000;
    // Idle threads the layer keeps for the next connections; the thread of a closed connection
    // beyond them ends.
    static constexpr int kSpareThreads = 4;
    void setMaxAcceptedConnections(int count) { maxAccepted_ = count; }
    void setFirstFrameWaitMs(uint32_t ms) { firstFrameWaitMs_ = ms; }
    // Accepted connections whose threads run, and connections refused or dropped so far.
    int acceptedConnections() const { return accepted_.load(); }
    uint64_t refusedConnections() const { return refused_.load(); }
    uint64_t unframedConnectionsClosed() const { return unframedClosed_.load(); }
    // While the disconnect of an opened connection is handled: true when this layer closed it
    // because its peer sent no frame within the first-frame wait.
    bool closedForSilence(ConnectionId id) const;

    // Tests only: how long the clean-up lets a table's threads empty it (5000 ms), and how long
    // the thread pool made by the next InitNM waits for its threads when deleted (2000 ms).
    void setCleanupWaitsForTesting(uint32_t tableMs, int poolMs) {
        tableCloseWaitMs_ = tableMs;
        poolTerminateWaitMs_ = poolMs;
    }

    // ZELK_RT_USE_IPC, read once per process ("%d"; unset is 0).
    static int useIpcSetting();
    // Tests only: the value in place of the environment's (-1 reads the environment again).
    static void setUseIpcForTesting(int value);

    // The bodies of the three thread procedures.
    void runListener(const std::shared_ptr<ListenRequest>& request);
    void runAcceptedConnection(int socket, uint32_t peerPacked, int32_t peerPort, PParser* parser);
    struct ConnectRequest;
    void runConnection(const std::shared_ptr<ConnectRequest>& request);

protected:
    // Sets the stop and closing flags of every running listener, so that none starts anything
    // more.
    void stopListeners();
    // Shuts every socket of the table down, waits for its threads to empty it (up to the table
    // wait), then closes what is left (each socket once): the socket of a connection whose
    // thread still reads is only marked closed, and that thread's lease closes it as it ends.
    void closeTable(HostTable& table) const;
    // Waits until no thread of this layer runs: nothing may call into the owner after it.
    void waitForThreads();
    void applySocketOptions(int socket) const;

    std::unique_ptr<uint8_t[]> sendBuffer_;
    HostTable connections_;
    HostTable listeners_;
    std::mutex wsaLock_;
    int32_t wsaResult_ = -1;
    PParser* defaultParser_ = nullptr;
    TsUtils::ThreadManager* threadManager_ = nullptr;
    bool ownsThreadManager_ = false;
    std::mutex sendLock_;
    std::mutex listenLock_;
    std::shared_ptr<ListenRequest> currentListen_;
    std::vector<std::weak_ptr<ListenRequest>> listenRequests_;
    FrameCounter frameCounter_;
    int32_t sendTimeoutMs_ = 0;
    int32_t receiveTimeoutMs_ = 0;
    int32_t socketBufferSize_ = 0;
    int32_t udpPort_ = 20203;
    // Set by the clean-up: a connection registered after its walk shuts itself down.
    std::atomic<bool> closing_{false};
    uint32_t tableCloseWaitMs_ = 5000;
    int poolTerminateWaitMs_ = 2000;
    std::atomic<int> maxAccepted_{kMaxAcceptedConnections};
    std::atomic<uint32_t> firstFrameWaitMs_{kFirstFrameWaitMs};
    std::atomic<int> accepted_{0};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> unframedClosed_{0};
    mutable std::mutex silentLock_;
    std::vector<uint64_t> silentClosing_;  // under silentLock_

private:
    bool threadStarting();
    void threadEnded();
    int createSocket(int type);
    // Feeds the connection's bytes (its receive channel's, or its socket's) to its chopper
    // until the link ends. The caller's thread holds a SocketLease on the connection from its
    // registration until its reading has ended, so that the number it reads stays its own.
    // With waitForFrame, a peer that sends no whole frame within the first-frame wait is
    // given up on: true then.
    bool receiveUntilClosed(ConnectionId id, int socket, PChop* chop, bool feedEnd, bool waitForFrame);
    // Closes the connection's socket once and removes it from the table.
    void unregister(ConnectionId id);

    mutable std::mutex threadsLock_;
    std::condition_variable threadsDone_;
    int liveThreads_ = 0;
};

}  // namespace zdr
