#pragma once
// Cutting frames out of a connection's byte stream and handing them on.
#include "zelk_dr1/transport/frame.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zdr {

class PChop;

// One frame as the message sink sees it; valid only while processMessage runs, which may change
// it and its payload in place.
struct FrameRecord {
    uint32_t counter = 0;
    ConnectionId connectionId;
    HostAddress peerAddress;
    int64_t receiveTime = 0;
    uint32_t type = 0;
    uint32_t flag = 0;
    uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;
};

// Where parsed frames go (the network manager).
class PMsgQueue {
public:
    virtual ~PMsgQueue() = default;
    virtual int processMessage(FrameRecord& frame);
};

// Turns frames into records and hears of connections starting and ending. Shared by many
// connections, so it keeps no state besides its reference count.
class PParser {
public:
    PParser() = default;
    PParser(const PParser&) = delete;
    PParser& operator=(const PParser&) = delete;

    virtual int onConnect(ConnectionId id, int flag, PChop* chop);
    virtual int onDisconnect(ConnectionId id, int flag, PChop* chop);
    virtual int onFrame(uint8_t* frame, uint32_t frameLength, ConnectionId id, PChop* chop, HostAddress peer);
    virtual int onBadData(const uint8_t* data, uint32_t length, ConnectionId id, PChop* chop);
    virtual PChop* createChop() = 0;
    virtual void deleteChop(PChop* chop) = 0;

    void incRefCount();
    // The last reference deletes the parser, on whichever thread drops it.
    void decRefCount();
    int refCount() const { return refCount_.load(); }

protected:
    virtual ~PParser() = default;

private:
    std::atomic<int> refCount_{1};
};

// A connection's chopper: one growing buffer, used only by the connection's thread.
class PChop {
public:
    explicit PChop(PParser* parser, int32_t growth) : parser_(parser), growth_(growth) {}
    virtual ~PChop() = default;
    PChop(const PChop&) = delete;
    PChop& operator=(const PChop&) = delete;

    enum ChopResult { kNeedMore = 0, kFrame = 1, kBadData = -1, kCorrupt = -2 };
    // Looks at count buffered bytes: kFrame sets the frame's length without its end marker;
    // kFrame and kBadData set how many bytes to drop; kCorrupt means the stream cannot be
    // trusted any more.
    virtual int chop(const uint8_t* buffer, uint64_t count, uint32_t& frameLength, uint64_t& consume) = 0;

    // Appends n bytes and hands on every whole frame; n = 0 marks the end of the stream.
    // Returns 1 when a frame's onFrame returned 1, 0 otherwise, and kCloseConnection when the
    // peer sent what no sound peer sends (the buffer is dropped then, and the connection must
    // be closed: nothing after it can be framed).
    static constexpr int kCloseConnection = -1;
    int feed(const uint8_t* data, uint32_t n, ConnectionId id, HostAddress peer);

    // Bad data dropped on this connection, counted per drop.
    uint64_t badDataCount() const { return badData_; }
    // Whole frames cut out of this connection's bytes, whether or not the parser used them.
    uint64_t frameCount() const { return frames_.load(std::memory_order_relaxed); }
    uint64_t bufferCapacity() const { return capacity_; }
    uint64_t bufferedBytes() const { return used_; }
    PParser* parser() const { return parser_; }

private:
    void reserve(uint64_t needed);
    void dropFront(uint64_t count);

    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t capacity_ = 0;
    uint64_t used_ = 0;
    PParser* parser_;
    int32_t growth_;
    uint64_t badData_ = 0;
    // Read by the connection's reader between feeds.
    std::atomic<uint64_t> frames_{0};
};

// Frames bounded by the start and end markers.
class PQueueChop : public PChop {
public:
    static constexpr int32_t kGrowth = 2000000;
    explicit PQueueChop(PParser* parser) : PChop(parser, kGrowth) {}

    // A frame announcing a longer payload is corrupt. The default is the most a sound sender
    // sends; a lower ceiling stops one peer from making the connection buffer gigabytes.
    void setMaxPayload(uint32_t maxPayload) { maxPayload_ = maxPayload; }
    uint32_t maxPayload() const { return maxPayload_; }

    int chop(const uint8_t* buffer, uint64_t count, uint32_t& frameLength, uint64_t& consume) override;

private:
    uint32_t maxPayload_ = kMaxFramePayload;
};

class TsNetMan;

// Frames to records for the message sink.
class PQueueParser : public PParser {
public:
    PQueueParser(PMsgQueue* sink, TsNetMan* owner) : sink_(sink), owner_(owner) {}

    int onFrame(uint8_t* frame, uint32_t frameLength, ConnectionId id, PChop* chop,
                HostAddress peer) override;
    PChop* createChop() override;
    void deleteChop(PChop* chop) override;

protected:
    PMsgQueue* sink() const { return sink_; }
    TsNetMan* owner() const { return owner_; }

private:
    PMsgQueue* sink_;
    TsNetMan* owner_;
};

}  // namespace zdr
