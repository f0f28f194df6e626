#pragma once
// The network manager: starts and stops the network side, opens listeners and connections,
// builds, sends and receives frames, runs the stream protocol and keeps the names of the
// connected hosts. The message thread derives from it.
#include "zelk_dr1/transport/chop.h"
#include "zelk_dr1/transport/host_names.h"
#include "zelk_dr1/transport/tnet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace TsUtils {
class PStream;
}

namespace zdr {

// One application message as the owner gets it. data is a heap copy (malloc) of the message
// data or null; the owner may take it by setting the field to null.
struct NMMessage {
    ConnectionId connectionId;
    // All zero for TCP connections; the sender's address for datagrams.
    HostAddress peerAddress;
    int32_t sessionId = 0;
    int32_t code = 0;
    int32_t direct = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    int32_t param3 = 0;
    void* data = nullptr;
    int32_t dataLength = 0;
};

struct StreamInfo {
    ConnectionId connectionId;
    uint32_t sessionId = 0;
    uint32_t kind = 0;
};

// What the manager hands its owner; called on the network threads.
class NMCallback {
public:
    virtual ~NMCallback() = default;
    virtual int onMessage(NMMessage& message) = 0;
    // The stream of a kind, or null when there is none: the sink of one this side asks for
    // without a sink of its own, and by default the source of one a peer asks for.
    virtual TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) = 0;
    // The source of the stream the peer on the connection asks for, or null when there is none.
    virtual TsUtils::PStream* getPeerStream(ConnectionId, int32_t kind, const uint8_t* request,
                                            uint32_t length) {
        return getStream(kind, request, length);
    }
    virtual void onStreamEnd(const StreamInfo& info, TsUtils::PStream* stream, int failed) = 0;
};

class TsNetMan;

// The manager's parser: keeps the host-name list in step with the connections.
class TsNetParser : public PQueueParser {
public:
    TsNetParser(PMsgQueue* sink, TsNetMan* owner) : PQueueParser(sink, owner) {}
    int onConnect(ConnectionId id, int flag, PChop* chop) override;
    int onDisconnect(ConnectionId id, int flag, PChop* chop) override;
    // A chopper that refuses frames above the manager's ceiling.
    PChop* createChop() override;
};

// Where a frame of a given total size is built.
enum class FrameBuffer { kStack, kSendBuffer, kOwn };
constexpr uint32_t kStackFrameLimit = 512;
constexpr uint32_t kSendBufferSize = 10u * 1024 * 1024;
constexpr FrameBuffer frameBufferFor(uint64_t total) {
    return total < kStackFrameLimit  ? FrameBuffer::kStack
           : total < kSendBufferSize ? FrameBuffer::kSendBuffer
                                     : FrameBuffer::kOwn;
}

// The largest piece of a stream frame.
constexpr uint32_t kStreamPieceSize = 1000000;
// The default ports.
constexpr int32_t kDefaultControlPort = 20204;
constexpr int32_t kDefaultUdpPort = 20203;

class TsNetMan : public TNet, public PMsgQueue {
public:
    TsNetMan() = default;
    ~TsNetMan() override;

    PParser* createParser() override;
    virtual void onHostConnected(ConnectionId id);
    virtual void onHostDisconnected(ConnectionId id);

    // 0, or the socket start-up's error (the manager stays initialised then).
    int32_t InitNM(NMCallback* callback, int32_t sendTimeoutMs, int32_t receiveTimeoutMs,
                   int32_t socketBufferSize, int32_t udpPort);
    // Stops every listener and connection and waits until none of their threads runs.
    int32_t cleanupNM();
    bool initialised() const { return initialised_; }
    // The owner's callback without the network side: frames fed to the parser are handled, and
    // nothing can be sent (the fuzzing of the receive path).
    void attachCallback(NMCallback* callback) { callback_ = callback; }

    // Port 0 means the control port; with udp the manager's UDP port. The listener's id, or 0
    // with error set.
    ConnectionId AcceptHosts(int32_t port, bool udp, int32_t& error);
    ConnectionId AcceptBCHosts(int32_t& error);
    // ZELK_DR_CONTROLPORT when it is a port number from 0 to 65535, else 20204 (a value that is
    // not is named once on standard error).
    static int32_t getControlPort();
    // Connects and greets; the connection's id, or 0 with error set.
    ConnectionId connectHost(const HostAddress& address, int32_t port, bool udp, int32_t& error);
    int32_t shutdownConnection(ConnectionId id);
    int32_t closeConnection(ConnectionId id);

    int32_t SendNetMessage(ConnectionId id, uint32_t type, uint32_t flag, const void* payload,
                           uint32_t length);
    int32_t SendNetMessage(ConnectionId id, const AppMessageHeader& header, const void* data,
                           uint32_t length);
    int32_t sendAppMessage(ConnectionId id, uint32_t session, uint32_t code, uint32_t param1,
                           uint32_t param2);
    int32_t broadcastAppMessage(uint32_t session, uint32_t code, uint32_t param1, uint32_t param2,
                                uint32_t param3);
    int32_t sendAppMessageData(ConnectionId id, uint32_t session, uint32_t code, uint32_t param1,
                               uint32_t param2, uint32_t param3, const void* data, uint32_t length);
    int32_t openStream(ConnectionId id, uint32_t session, uint32_t kind, const void* request, uint32_t length,
                       TsUtils::PStream* sink);
    void closeAllStreams();

    int processMessage(FrameRecord& frame) override;

    HostNameList& hostNames() { return hostNames_; }
    const HostNameList& hostNames() const { return hostNames_; }
    NMCallback* callback() const { return callback_; }
    // The largest payload a peer may announce; a frame above it closes the connection, so that
    // no peer makes a connection buffer more. Connections made from now on take it.
    void setMaxFramePayload(uint32_t maxPayload) { maxFramePayload_ = maxPayload; }
    uint32_t maxFramePayload() const { return maxFramePayload_.load(); }
    // Frames dropped because they were shorter than their type needs.
    uint64_t droppedFrames() const { return droppedFrames_.load(); }
    // Entries in use in the source and sink stream tables.
    int activeStreams() const;
    // The broadcast address: ZELK_DR_SUBNET when it is an IPv4 address, else 255.255.255.255.
    static HostAddress broadcastAddress();

private:
    friend class TsNetParser;
    struct StreamSlot {
        TsUtils::PStream* stream = nullptr;
        int32_t kind = -1;
        uint32_t session = 0;
        ConnectionId id;
    };

    int32_t sendFrame(const ConnectionRecord& record, uint32_t type, uint32_t flag, const uint8_t* head,
                      uint32_t headLength, const uint8_t* data, uint64_t dataLength);
    int32_t sendToHosts(ConnectionId id, const AppMessageHeader& header, const void* data, uint32_t length,
                        bool withData);
    // Looks the id up, opening the broadcast pseudo-connection for (1, 1) when needed.
    int32_t recordFor(ConnectionId id, ConnectionRecord& record);
    static int takeSlot(std::vector<StreamSlot>& table, const StreamSlot& slot);
    // True when the slot holds a stream of a connection other than id: its frame is ignored.
    static bool othersStream(const std::vector<StreamSlot>& table, int32_t slot, ConnectionId id);
    void closeStreamEntry(StreamSlot& entry, int failed);
    void closeStreamsOf(ConnectionId id);
    void handleStreamNext(ConnectionId id, StreamHeader header);
    void handleStreamEnd(ConnectionId id, const StreamHeader& header, bool aborted);
    void sendStreamFrame(ConnectionId id, uint32_t type, const StreamHeader& header);
    void dropFrame() { ++droppedFrames_; }

    mutable std::recursive_mutex streamLock_;
    std::vector<StreamSlot> sources_;
    std::vector<StreamSlot> sinks_;
    std::vector<uint8_t> piece_;
    HostNameList hostNames_;
    NMCallback* callback_ = nullptr;
    bool initialised_ = false;
    std::mutex broadcastLock_;
    std::atomic<uint64_t> droppedFrames_{0};
    std::atomic<uint32_t> maxFramePayload_{kMaxFramePayload};
};

}  // namespace zdr
