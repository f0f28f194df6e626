/*
 * Runs the network side over a table of listeners and a table of connections. Outgoing calls look
 * up a connection record, build one frame and send it; incoming frames reach processMessage, which
 * hands messages to the callback or moves a stream one step on. Streams are pulled: the requester
 * registers a sink slot, the source answers with one piece, and each piece written triggers a
 * request for the next until a done or an abort. InitNM must come before listeners and
 * connections, and cleanupNM ends their threads. The stream tables are shared under streamLock_,
 * the frame buffer under sendLock_.
 */
#include "zelk_dr1/transport/net_manager.h"

#include "zelk_dr1/transport/console.h"
#include "zelk_dr1/transport/net_basics.h"
#include "zelk_dr1/transport/send_buffer.h"

#include "platform/os/sockets.h"
#include "platform/zelk/dr_listen.h"
#include "sdkutils/base/pstream.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/thread_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zdr {

namespace {

// The message data handed to the owner: only a length a sound sender uses is copied.
constexpr uint32_t kMaxMessageData = 1999999999u;

}  // namespace

// The network threads call into this object, so they have to be gone before its members are
// destroyed. After an explicit cleanupNM the flag is false and nothing happens here.
TsNetMan::~TsNetMan() {
    if (initialised_) cleanupNM();
}

// The manager is passed twice: as the queue that receives the parsed frames and as the owner whose
// connection table and host names the parser uses.
PParser* TsNetMan::createParser() { return new TsNetParser(this, this); }

void TsNetMan::onHostConnected(ConnectionId) {}
void TsNetMan::onHostDisconnected(ConnectionId) {}

// A second call before cleanupNM returns 0 and changes nothing, not even the callback. The flag is
// set before the sockets are started, so cleanupNM still releases the thread manager after a
// failed start.
int32_t TsNetMan::InitNM(NMCallback* callback, int32_t sendTimeoutMs, int32_t receiveTimeoutMs,
                         int32_t socketBufferSize, int32_t udpPort) {
    if (initialised_) return 0;
    initialised_ = true;
    callback_ = callback;
    closing_ = false;
    TsUtils::WinThreadManager* pool = TsUtils::newThreadManager();
    pool->setTerminateWindowMs(poolTerminateWaitMs_);
    // A thread per connection: those of closed connections end instead of waiting in the pool.
    pool->setSpareThreadLimit(kSpareThreads);
    threadManager_ = pool;
    ownsThreadManager_ = true;
    udpPort_ = udpPort != 0 ? udpPort : kDefaultUdpPort;
    sendTimeoutMs_ = sendTimeoutMs;
    receiveTimeoutMs_ = receiveTimeoutMs;
    socketBufferSize_ = socketBufferSize;
    TsUtils::debugPrintf("%s", listeningNote(TsUtils::drListenAllInterfaces()));
    debugConsole().setEnabled(false);
    {
        std::lock_guard<std::mutex> guard(wsaLock_);
        wsaResult_ = kxos::startSockets(0x0002);
    }
    if (wsaResult_ != 0) return wsaResult_;
    if (defaultParser_ == nullptr) defaultParser_ = createParser();
    return 0;
}

// The order matters: the flag drops first, so a repeated call returns at once; then listeners and
// connections are closed, their threads are waited for, and only then go the things those threads
// may use.
int32_t TsNetMan::cleanupNM() {
    if (!initialised_) return 0;
    initialised_ = false;
    closing_ = true;
    // Every listener, not only the last one started: a discovery listener may have been
    // followed by one that failed to bind.
    stopListeners();
    closeTable(listeners_);
    closeTable(connections_);
    // No thread may call into this manager once the clean-up returns.
    waitForThreads();
    {
        std::lock_guard<std::mutex> guard(wsaLock_);
        // Only a start-up that returned 0 is paired with a clean-up. The -1 stored afterwards
        // keeps an old success from being counted again.
        if (wsaResult_ == 0) kxos::cleanupSockets();
        wsaResult_ = -1;
    }
    // The parser and the thread manager may be in use until waitForThreads returns, so they are
    // released after it. The thread manager is deleted only when InitNM created it.
    releaseParser(defaultParser_);
    defaultParser_ = nullptr;
    if (ownsThreadManager_) delete threadManager_;
    threadManager_ = nullptr;
    ownsThreadManager_ = false;
    return 0;
}

int32_t TsNetMan::getControlPort() {
    const char* text = std::getenv("ZELK_DR_CONTROLPORT");
    if (text == nullptr) return kDefaultControlPort;
    // Read whole: "2o204" or 70000 would otherwise listen on, or reach, some other port.
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good port look bad.
    errno = 0;
    const long port = std::strtol(text, &end, 10);
    // The digit test refuses empty text and the leading blanks and signs that strtol accepts, so
    // the port cannot be negative. "20204" and "0" pass; "-1", " 80", "2o204" and "70000" fall
    // through to the default.
    if (std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' && errno == 0 && port <= 65535)
        return int32_t(port);
    static std::atomic<bool> warned{false};
    // The exchange lets one thread print, once for the whole process, however many threads read
    // the setting.
    if (!warned.exchange(true))
        std::fprintf(stderr, "WARNING: ZELK_DR_CONTROLPORT=\"%s\" is not a port from 0 to 65535: using %d\n",
                     text, int(kDefaultControlPort));
    return kDefaultControlPort;
}

// With udp the port argument is overwritten, so the caller's value does not matter. An id comes
// back only with error 0.
ConnectionId TsNetMan::AcceptHosts(int32_t port, bool udp, int32_t& error) {
    if (port == 0) port = getControlPort();
    if (udp) port = udpPort_;
    ConnectionId id;
    error = startListener(listenAddress(TsUtils::drListenAllInterfaces()), port,
                          udp ? kUdpSocket : kTcpSocket, nullptr, id);
    return error == 0 ? id : ConnectionId{};
}

ConnectionId TsNetMan::AcceptBCHosts(int32_t& error) { return AcceptHosts(udpPort_, true, error); }

ConnectionId TsNetMan::connectHost(const HostAddress& address, int32_t port, bool udp, int32_t& error) {
    if (port == 0) port = getControlPort();
    if (udp) port = udpPort_;
    ConnectionId id;
    error = openConnection(address, port, udp ? kUdpSocket : kTcpSocket, nullptr, id, 5000);
    if (error != 0) return ConnectionId{};
    // The peer answers the hello with its computer name, which processMessage stores under this
    // id. The greeting's result is not passed on; the caller gets the id either way.
    SendNetMessage(id, NT_HELLO, 0, nullptr, 0);
    return id;
}

// The id may name a connection or a listener. If neither table shuts a socket down but one of them
// still holds the id, the call counts as done, so only an id in neither table gives -1.
int32_t TsNetMan::shutdownConnection(ConnectionId id) {
    if (connections_.shutdownSocket(id) || listeners_.shutdownSocket(id)) return 0;
    const bool known = !connections_.find(id).id.isNull() || !listeners_.find(id).id.isNull();
    return known ? 0 : -1;
}

int32_t TsNetMan::closeConnection(ConnectionId id) {
    // The name goes first, so a later send to all hosts no longer picks this connection while it
    // shuts down.
    hostNames_.remove(id);
    return shutdownConnection(id);
}

HostAddress TsNetMan::broadcastAddress() {
    HostAddress address = HostAddress::fromPacked(0xFFFFFFFFu);
    if (const char* subnet = std::getenv("ZELK_DR_SUBNET")) parseHostAddress(subnet, address);
    return address;
}

// Finds the record for an id without a lock in the usual case. Only the UDP id is opened on
// demand; any other unknown id fails with kNetFailed.
int32_t TsNetMan::recordFor(ConnectionId id, ConnectionRecord& record) {
    record = connections_.find(id);
    if (!record.id.isNull()) return 0;
    if (id != kUdpConnectionId) return kNetFailed;
    {
        // One sender opens the pseudo-connection; a second would replace its table entry.
        std::lock_guard<std::mutex> guard(broadcastLock_);
        // Looked up again under the lock, because another sender may have opened the
        // pseudo-connection since the first look.
        record = connections_.find(id);
        if (record.id.isNull()) {
            ConnectionId opened;
            const int32_t result =
                openConnection(broadcastAddress(), udpPort_, kUdpSocket, nullptr, opened, 5000);
            if (result != 0) return result;
        }
    }
    // The opening above yields only an id, so the record is fetched afresh. If the entry has gone
    // again by now, the caller gets kNetFailed.
    record = connections_.find(id);
    return record.id.isNull() ? kNetFailed : 0;
}

// Builds the frame as one block: frame header, head, data, end mark. Head and data come separately
// so that callers can put a small header before a large body without joining them first.
int32_t TsNetMan::sendFrame(const ConnectionRecord& record, uint32_t type, uint32_t flag, const uint8_t* head,
                            uint32_t headLength, const uint8_t* data, uint64_t dataLength) {
    // Added in 64 bits, so two 32-bit lengths cannot wrap around and slip under the limit.
    const uint64_t payload = uint64_t(headLength) + dataLength;
    if (payload > kMaxFramePayload) return kNetFailed;
    const uint64_t total = frameSize(payload);
    FrameHeader header;
    header.counter = frameCounter_.take();
    header.time = frameTimeNow();
    header.flag = flag;
    header.type = type;
    header.length = uint32_t(payload);

    // Held through both building and sending: the send buffer is shared by all connections, and a
    // second frame written into it before the first has left would corrupt that one.
    std::lock_guard<std::mutex> guard(sendLock_);
    uint8_t stack[kStackFrameLimit];
    std::unique_ptr<uint8_t[]> own;
    uint8_t* frame = stack;
    // A total of 511 bytes is built on the stack, 512 goes to the shared buffer, and 10485760 or
    // more gets an allocation of its own that ends with the call.
    switch (frameBufferFor(total)) {
        case FrameBuffer::kStack:
            break;
        case FrameBuffer::kSendBuffer:
            // Allocated at the first frame that needs it and then kept, so a manager that sends
            // only small frames never pays for the 10 MB.
            if (!sendBuffer_) sendBuffer_.reset(new uint8_t[kSendBufferSize]);
            frame = sendBuffer_.get();
            break;
        case FrameBuffer::kOwn:
            own.reset(new uint8_t[total]);
            frame = own.get();
            break;
    }
    writeFrameHeader(frame, header);
    // The length tests matter because head or data may be null when empty, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (headLength > 0) std::memcpy(frame + kFrameHeaderSize, head, headLength);
    if (dataLength > 0) std::memcpy(frame + kFrameHeaderSize + headLength, data, dataLength);
    writeFrameEnd(frame + kFrameHeaderSize + payload);
    if (record.id == kUdpConnectionId) {
        // A broadcast is one datagram; nobody may answer it, so its fate is not reported.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(broadcastAddress().packed());
        to.sin_port = htons(uint16_t(udpPort_));
        connections_.withOpenSocket(record.id, [&](uint64_t socket) {
            ::sendto(int(socket), frame, total, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
        });
        return 0;
    }
    return tsendBuffer(connections_, record, frame, total);
}

// The payload travels as the head part, with an empty data part, so sendFrame needs no separate
// path for plain frames.
int32_t TsNetMan::SendNetMessage(ConnectionId id, uint32_t type, uint32_t flag, const void* payload,
                                 uint32_t length) {
    debugConsole().printLine("SendNetMessage - entering");
    ConnectionRecord record;
    const int32_t found = recordFor(id, record);
    if (found != 0) return found;
    return sendFrame(record, type, flag, static_cast<const uint8_t*>(payload), length, nullptr, 0);
}

// The message header is serialised on the stack and sent ahead of the data; the data itself is
// copied once, into the frame.
int32_t TsNetMan::SendNetMessage(ConnectionId id, const AppMessageHeader& header, const void* data,
                                 uint32_t length) {
    debugConsole().printLine("SendNetMessage(1) - entering");
    ConnectionRecord record;
    const int32_t found = recordFor(id, record);
    if (found != 0) return found;
    uint8_t head[AppMessageHeader::kSize];
    header.write(head);
    return sendFrame(record, NT_MESSAGE, 0, head, sizeof head, static_cast<const uint8_t*>(data), length);
}

// Sends to one listed host or to all of them. One failure does not stop the rest: if the second of
// three hosts fails, the third still gets the message and the result is -1, while the exact code
// goes only to the debug output. No hosts at all gives -2, an unlisted id -1.
int32_t TsNetMan::sendToHosts(ConnectionId id, const AppMessageHeader& header, const void* data,
                              uint32_t length, bool withData) {
    std::vector<ConnectionId> targets;
    if (id == kAllHostsId) {
        // The ids are copied out, so the loop does not depend on the list while hosts come and go
        // during the sends.
        targets = hostNames_.ids();
        if (targets.empty()) return -2;
    } else {
        if (hostNames_.findHost(id) < 0) return kNetFailed;
        targets.push_back(id);
    }
    uint8_t head[AppMessageHeader::kSize];
    header.write(head);
    int32_t result = 0;
    for (const ConnectionId target : targets) {
        // Both branches send an NT_MESSAGE frame: the first puts the data behind the header, the
        // second sends the header alone.
        const int32_t sent = withData ? SendNetMessage(target, header, data, length)
                                      : SendNetMessage(target, NT_MESSAGE, 0, head, sizeof head);
        if (sent != 0) {
            TsUtils::debugPrintf("[TsNetMan] SendMessage error: %i\n", sent);
            result = kNetFailed;
        }
    }
    return result;
}

int32_t TsNetMan::sendAppMessage(ConnectionId id, uint32_t session, uint32_t code, uint32_t param1,
                                 uint32_t param2) {
    AppMessageHeader header{session, code, param1, param2, 0, 0, AppMessageHeader::kDirectSend};
    return sendToHosts(id, header, nullptr, 0, false);
}

int32_t TsNetMan::broadcastAppMessage(uint32_t session, uint32_t code, uint32_t param1, uint32_t param2,
                                      uint32_t param3) {
    AppMessageHeader header{session, code, param1, param2, param3, 0, AppMessageHeader::kDirectBroadcast};
    uint8_t head[AppMessageHeader::kSize];
    header.write(head);
    // Goes straight to the UDP id instead of through sendToHosts, which would refuse it: the
    // pseudo-connection is never put in the host list. Since a datagram's fate is not reported, -1
    // here means that the pseudo-connection could not be opened or found.
    return SendNetMessage(kUdpConnectionId, NT_MESSAGE, 0, head, sizeof head) == 0 ? 0 : kNetFailed;
}

int32_t TsNetMan::sendAppMessageData(ConnectionId id, uint32_t session, uint32_t code, uint32_t param1,
                                     uint32_t param2, uint32_t param3, const void* data, uint32_t length) {
    AppMessageHeader header{session, code, param1, param2, param3, 0, AppMessageHeader::kQueued};
    return sendToHosts(id, header, data, length, true);
}

// Reuses the first free entry, else appends: with entries used, free, used the result is 1; with
// two used entries it is 2. The index is what the peer sends back as its slot, so entries in use
// must not move. An entry with a null stream still counts as free. The caller holds streamLock_.
int TsNetMan::takeSlot(std::vector<StreamSlot>& table, const StreamSlot& slot) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].stream == nullptr) {
            table[i] = slot;
            return int(i);
        }
    }
    table.push_back(slot);
    return int(table.size() - 1);
}

// The slot number comes from a frame, hence the range check. False covers an own stream but also
// an empty or out-of-range slot, so callers must still test for those.
bool TsNetMan::othersStream(const std::vector<StreamSlot>& table, int32_t slot, ConnectionId id) {
    if (slot < 0 || size_t(slot) >= table.size()) return false;
    const StreamSlot& entry = table[size_t(slot)];
    if (entry.stream == nullptr || entry.id == id) return false;
    // A stream is its connection's: another peer naming its slot would write into it, end it or
    // take its pieces.
    TsUtils::debugPrintf("[TsNetMan] Ignored a stream frame for slot %d, a stream of another connection\n",
                         int(slot));
    return true;
}

int TsNetMan::activeStreams() const {
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    int n = 0;
    for (const auto& slot : sources_) n += slot.stream != nullptr;
    for (const auto& slot : sinks_) n += slot.stream != nullptr;
    return n;
}

// Asks the peer for a stream. The caller's sink is preferred; without one the callback supplies
// it, and with neither the call fails before anything is sent.
int32_t TsNetMan::openStream(ConnectionId id, uint32_t session, uint32_t kind, const void* request,
                             uint32_t length, TsUtils::PStream* sink) {
    if (hostNames_.findHost(id) < 0) return kNetFailed;
    if (sink == nullptr && callback_ != nullptr)
        sink = callback_->getStream(int32_t(kind), static_cast<const uint8_t*>(request), length);
    if (sink == nullptr) return kNetFailed;
    StreamHeader header;
    header.sessionId = session;
    header.kind = kind;
    // The source slot is not known yet: the peer picks it and returns it in its first stream
    // frame.
    header.sourceSlot = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        // Registered before the request leaves, because the first piece can arrive on a network
        // thread before this call returns and needs the slot to find its sink.
        header.sinkSlot = takeSlot(sinks_, StreamSlot{sink, int32_t(kind), session, id});
        if (!sink->IsOpen() && sink->Open().isError()) return kNetFailed;
    }
    const bool withRequest = request != nullptr && length != 0;
    if (!withRequest) {
        uint8_t head[StreamHeader::kSize];
        header.write(head);
        return SendNetMessage(id, NT_OPEN_STREAM, 0, head, sizeof head);
    }
    ConnectionRecord record;
    const int32_t found = recordFor(id, record);
    if (found != 0) return found;
    // The request's length word follows the stream header, and the request bytes go out as the
    // data part. A 10-byte request makes a payload of StreamHeader::kSize + 14 bytes, which the
    // receiver checks against the word.
    uint8_t head[StreamHeader::kSize + 4];
    header.write(head);
    writeU32(head + StreamHeader::kSize, length);
    return sendFrame(record, NT_OPEN_STREAM, kOpenStreamWithRequest, head, sizeof head,
                     static_cast<const uint8_t*>(request), length);
}

// Closes the stream, tells the owner, then frees the entry. The callback runs while the caller
// holds streamLock_; the lock is recursive, so the callback may call stream methods of this
// manager on the same thread. The stream object is not deleted here. An empty entry is reset
// without a callback.
void TsNetMan::closeStreamEntry(StreamSlot& entry, int failed) {
    if (entry.stream != nullptr) {
        entry.stream->Close();
        if (callback_ != nullptr)
            callback_->onStreamEnd({entry.id, entry.session, uint32_t(entry.kind)}, entry.stream, failed);
    }
    entry = StreamSlot{};
}

void TsNetMan::closeAllStreams() {
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    for (auto& entry : sources_) closeStreamEntry(entry, 1);
    for (auto& entry : sinks_) closeStreamEntry(entry, 1);
    sources_.clear();
    sinks_.clear();
}

// Entries are emptied in place and not erased: other peers hold indexes into these tables, and
// shifting the entries would point them at the wrong streams.
void TsNetMan::closeStreamsOf(ConnectionId id) {
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    for (auto& entry : sinks_)
        if (entry.stream != nullptr && entry.id == id) closeStreamEntry(entry, 1);
    for (auto& entry : sources_)
        if (entry.stream != nullptr && entry.id == id) closeStreamEntry(entry, 1);
}

// For frames that are a header and nothing more: next, done and abort.
void TsNetMan::sendStreamFrame(ConnectionId id, uint32_t type, const StreamHeader& header) {
    uint8_t head[StreamHeader::kSize];
    header.write(head);
    SendNetMessage(id, type, 0, head, sizeof head);
}

// One step of the sending side, run for the opening request and again for each NT_STREAM_NEXT. A
// stream of 2500000 bytes goes out as pieces of 1000000, 1000000 and 500000; the fourth call finds
// nothing left, sends done and frees the slot.
void TsNetMan::handleStreamNext(ConnectionId id, StreamHeader header) {
    TsUtils::PStream* stream = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        if (othersStream(sources_, header.sourceSlot, id)) return;
        const bool inTable = header.sourceSlot >= 0 && size_t(header.sourceSlot) < sources_.size();
        stream = inTable ? sources_[size_t(header.sourceSlot)].stream : nullptr;
        const int64_t left = stream != nullptr ? stream->GetSize() - stream->Tell() : 0;
        if (left > 0) {
            const uint32_t piece = uint32_t(std::min<int64_t>(left, kStreamPieceSize));
            // One piece buffer for every stream: pieces are sent under the stream lock.
            piece_.resize(StreamHeader::kSize + size_t(kStreamPieceSize));
            int32_t read = 0;
            stream->Read(piece_.data() + StreamHeader::kSize, int32_t(piece), read);
            // Taken after the read, so it is the offset behind this piece: 1000000 for the first
            // full one.
            header.position = uint32_t(stream->Tell());
            // The header fills the room left in front of the data, so header and piece form one
            // payload without another copy.
            header.write(piece_.data());
            SendNetMessage(id, NT_STREAM_DATA, 0, piece_.data(), StreamHeader::kSize + piece);
            return;
        }
        // A source without the stream aborts, whatever its kind: a done would tell the requester
        // that an empty stream arrived whole. A slot outside the table names no stream at all.
        sendStreamFrame(id, stream == nullptr && inTable ? NT_STREAM_ABORT : NT_STREAM_DONE, header);
        if (stream != nullptr) stream->Close();
        // A null stream is what marks the entry as free for takeSlot.
        if (inTable) sources_[size_t(header.sourceSlot)].stream = nullptr;
    }
    // Reported after the lock is released, so the owner's handler does not hold up other streams.
    // A null stream is reported as failed.
    if (callback_ != nullptr)
        callback_->onStreamEnd({id, header.sessionId, header.kind}, stream, stream == nullptr ? 1 : 0);
}

// The end of the receiving side, for a done, an abort or a failed write. The slot is emptied
// before the callback, so a late piece finds no sink and is dropped. An unknown or already empty
// slot still reaches the callback, with a null sink.
void TsNetMan::handleStreamEnd(ConnectionId id, const StreamHeader& header, bool aborted) {
    TsUtils::PStream* sink = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        if (othersStream(sinks_, header.sinkSlot, id)) return;
        if (header.sinkSlot >= 0 && size_t(header.sinkSlot) < sinks_.size()) {
            sink = sinks_[size_t(header.sinkSlot)].stream;
            if (sink != nullptr) sink->Close();
            sinks_[size_t(header.sinkSlot)].stream = nullptr;
        }
    }
    if (callback_ != nullptr)
        callback_->onStreamEnd({id, header.sessionId, header.kind}, sink, aborted ? 1 : 0);
}

// Returns 1 only when the owner's onMessage returned 1; everything else, dropped frames included,
// gives 0. Without a callback no frame is handled, not even a hello.
int TsNetMan::processMessage(FrameRecord& frame) {
    if (callback_ == nullptr) return 0;
    const ConnectionId id = frame.connectionId;
    // A frame still queued when its connection left the table is ignored and not counted as
    // dropped. Datagrams are exempt from the lookup.
    if (id != kUdpConnectionId && connections_.find(id).id.isNull()) return 0;
    const uint8_t* payload = frame.payload;
    const uint32_t n = frame.payloadLength;
    const bool streamFrame = frame.type == NT_OPEN_STREAM || frame.type == NT_STREAM_DONE ||
                             frame.type == NT_STREAM_NEXT || frame.type == NT_STREAM_DATA ||
                             frame.type == NT_STREAM_ABORT;
    // Headers are never read past the payload: a short frame is dropped and counted.
    if ((frame.type == NT_MESSAGE && n < AppMessageHeader::kSize) ||
        (streamFrame && n < StreamHeader::kSize)) {
        dropFrame();
        return 0;
    }
    switch (frame.type) {
        case NT_MESSAGE: {
            const AppMessageHeader header = AppMessageHeader::read(payload);
            NMMessage message;
            message.connectionId = id;
            message.peerAddress = frame.peerAddress;
            message.sessionId = int32_t(header.sessionId);
            message.code = int32_t(header.code);
            message.direct = int32_t(header.direct);
            message.param1 = int32_t(header.param1);
            message.param2 = int32_t(header.param2);
            message.param3 = int32_t(header.param3);
            // Cannot wrap, as frames shorter than the header were dropped above.
            const uint32_t dataLength = n - AppMessageHeader::kSize;
            message.dataLength = int32_t(dataLength);
            // With no data, too much data or a failed allocation, data stays null while dataLength
            // still gives the length, so the handler has to test the pointer and not the length.
            if (dataLength >= 1 && dataLength <= kMaxMessageData) {
                message.data = std::malloc(dataLength);
                if (message.data != nullptr)
                    std::memcpy(message.data, payload + AppMessageHeader::kSize, dataLength);
            }
            const int handled = callback_->onMessage(message);
            // A handler that kept the buffer has set the field to null, and free does nothing with
            // null.
            std::free(message.data);
            return handled == 1 ? 1 : 0;
        }
        case NT_OPEN_STREAM: {
            StreamHeader header = StreamHeader::read(payload);
            const uint8_t* request = nullptr;
            uint32_t requestLength = 0;
            if (frame.flag == kOpenStreamWithRequest) {
                // The size test comes first so that the length word can be read and the
                // subtraction cannot wrap. With 10 bytes behind the word, an announced length of
                // 10 passes and 11 drops the frame.
                if (n < StreamHeader::kSize + 4 ||
                    readU32(payload + StreamHeader::kSize) > n - StreamHeader::kSize - 4) {
                    dropFrame();
                    return 0;
                }
                requestLength = readU32(payload + StreamHeader::kSize);
                request = payload + StreamHeader::kSize + 4;
            }
            TsUtils::PStream* stream =
                callback_->getPeerStream(id, int32_t(header.kind), request, requestLength);
            {
                std::lock_guard<std::recursive_mutex> guard(streamLock_);
                // A null stream is stored too: handleStreamNext then finds an empty entry inside
                // the table and answers with an abort instead of a done.
                header.sourceSlot =
                    takeSlot(sources_, StreamSlot{stream, int32_t(header.kind), header.sessionId, id});
                if (stream != nullptr) stream->Open();
            }
            // The first piece is the reply to the opening request; its header carries the source
            // slot, which the requester echoes in every NT_STREAM_NEXT.
            handleStreamNext(id, header);
            return 0;
        }
        case NT_STREAM_NEXT:
            handleStreamNext(id, StreamHeader::read(payload));
            return 0;
        case NT_STREAM_DATA: {
            const StreamHeader header = StreamHeader::read(payload);
            bool failed = false;
            {
                std::lock_guard<std::recursive_mutex> guard(streamLock_);
                if (othersStream(sinks_, header.sinkSlot, id)) return 0;
                const bool inTable = header.sinkSlot >= 0 && size_t(header.sinkSlot) < sinks_.size();
                TsUtils::PStream* sink = inTable ? sinks_[size_t(header.sinkSlot)].stream : nullptr;
                // A piece that arrives after its stream has ended is dropped without an answer.
                if (sink == nullptr) return 0;
                const int32_t count = int32_t(n - StreamHeader::kSize);
                int32_t written = 0;
                // A short write fails the stream just like an error, since asking for the next
                // piece would leave a gap in the sink.
                failed =
                    sink->Write(payload + StreamHeader::kSize, count, written).isError() || written != count;
                // The header goes back as it came, so its source slot leads the peer to the right
                // stream. This request is the flow control: no further piece comes before this one
                // is written.
                if (!failed) sendStreamFrame(id, NT_STREAM_NEXT, header);
            }
            // Called outside the block above, so that the owner's callback runs without the stream
            // lock.
            if (failed) handleStreamEnd(id, header, true);
            return 0;
        }
        case NT_STREAM_DONE:
        case NT_STREAM_ABORT:
            handleStreamEnd(id, StreamHeader::read(payload), frame.type == NT_STREAM_ABORT);
            return 0;
        case NT_HELLO: {
            char name[512 + 1] = {};
            uint32_t size = 512;
            if (TsUtils::getComputerName(name, &size) != 0) size = 0;
            // The name with its terminator and one more, or one NUL when there is none.
            const uint32_t length = size == 0 ? 1 : size + 1;
            SendNetMessage(id, NT_HELLO_REPLY, 0, name, length);
            return 0;
        }
        case NT_HELLO_REPLY: {
            // A peer that could not read its own name replies with a single NUL; the host's entry
            // then stays as it is.
            if (n == 0 || payload[0] == 0) return 0;
            char name[HostNameEntry::kNameSize] = {};
            // One byte is held back, so the zero-filled array always ends in a NUL. The loop also
            // stops at the payload's own NUL or at its end, whichever comes first.
            const uint32_t limit = std::min<uint32_t>(n, HostNameEntry::kNameSize - 1);
            for (uint32_t i = 0; i < limit && payload[i] != 0; ++i) name[i] = char(payload[i]);
            hostNames_.rename(id, name);
            return 0;
        }
        default:
            return 0;
    }
}

PChop* TsNetParser::createChop() {
    auto* chop = new PQueueChop(this);
    chop->setMaxPayload(owner()->maxFramePayload());
    return chop;
}

int TsNetParser::onConnect(ConnectionId id, int flag, PChop*) {
    if (flag != 0) return 0;
    TsNetMan* manager = owner();
    const ConnectionRecord record = manager->connectionTable().find(id);
    // The pseudo-connection is no host: leaving it out keeps sends to all hosts on real
    // connections. The entry is made before the hook runs, so a hook that sends to the new host
    // finds it listed.
    if (id != kUdpConnectionId) manager->hostNames().add(id, record.peerAddress);
    manager->onHostConnected(id);
    return 0;
}

// Works only while the id is in both the connection table and the host list; a repeated call, or
// one for the UDP id, returns -1. Streams are closed first, then the hook runs with the host's
// name still available, and the name goes last.
int TsNetParser::onDisconnect(ConnectionId id, int flag, PChop*) {
    if (flag != 0) return 0;
    TsNetMan* manager = owner();
    if (manager->connectionTable().find(id).id.isNull() || manager->hostNames().findHost(id) < 0) return -1;
    manager->closeStreamsOf(id);
    manager->onHostDisconnected(id);
    manager->hostNames().remove(id);
    return 0;
}

}  // namespace zdr
