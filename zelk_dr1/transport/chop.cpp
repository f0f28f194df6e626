#include "zelk_dr1/transport/chop.h"

#include "sdkutils/base/sysinfo.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace zdr {

int PMsgQueue::processMessage(FrameRecord&) { return -1; }

int PParser::onConnect(ConnectionId, int, PChop*) { return -1; }
int PParser::onDisconnect(ConnectionId, int, PChop*) { return -1; }
int PParser::onFrame(uint8_t*, uint32_t, ConnectionId, PChop*, HostAddress) { return -1; }
int PParser::onBadData(const uint8_t*, uint32_t, ConnectionId, PChop*) { return -1; }

void PParser::incRefCount() { refCount_.fetch_add(1); }

void PParser::decRefCount() {
    if (refCount_.fetch_sub(1) == 1) {
        TsUtils::debugPrintf("decRefCount - deleting parser: 0x%p\n", static_cast<void*>(this));
        delete this;
    }
}

void PChop::reserve(uint64_t needed) {
    if (needed < capacity_) return;
    // Grows by half of what it holds at least: fixed steps copied a large frame over and over.
    const uint64_t capacity = needed + std::max<uint64_t>(uint64_t(growth_), used_ / 2);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
}

void PChop::dropFront(uint64_t count) {
    if (count >= used_) {
        used_ = 0;
        return;
    }
    std::memmove(buffer_.get(), buffer_.get() + count, used_ - count);
    used_ -= count;
}

int PChop::feed(const uint8_t* data, uint32_t n, ConnectionId id, HostAddress peer) {
    if (n > 0) {
        reserve(used_ + n);
        std::memcpy(buffer_.get() + used_, data, n);
        used_ += n;
    }
    int result = 0;
    while (used_ > 0) {
        uint32_t frameLength = 0;
        uint64_t consume = 0;
        int found = chop(buffer_.get(), used_, frameLength, consume);
        if (found == kNeedMore && n == 0) {
            // The end of the stream: the remainder may be a frame lacking only its end marker.
            // Less than a header is nothing and is not read.
            if (used_ < kFrameHeaderSize) {
                used_ = 0;
                break;
            }
            frameLength = uint32_t(used_ < 0xFFFFFFFFu ? used_ : 0xFFFFFFFFu);
            consume = used_;
            found = kFrame;
        }
        if (found == kFrame) {
            frames_.fetch_add(1, std::memory_order_relaxed);
            if (parser_->onFrame(buffer_.get(), frameLength, id, this, peer) == 1) result = 1;
            dropFront(consume);
        } else if (found == kBadData) {
            ++badData_;
            parser_->onBadData(data, n, id, this);
            dropFront(consume);
        } else if (found == kCorrupt) {
            ++badData_;
            parser_->onBadData(data, n, id, this);
            used_ = 0;
            return kCloseConnection;
        } else {
            break;
        }
    }
    return result;
}

int PQueueChop::chop(const uint8_t* buffer, uint64_t count, uint32_t& frameLength, uint64_t& consume) {
    if (count < kFrameHeaderSize) return kNeedMore;
    if (readU32(buffer) != kFrameStartMarker) {
        // Skips to the next place a frame can start in one drop: a byte at a time, every byte of
        // a run of garbage moved the whole buffer again.
        uint64_t next = 1;
        while (next + 4 <= count && readU32(buffer + next) != kFrameStartMarker) ++next;
        consume = next;
        return kBadData;
    }
    const uint32_t n = readU32(buffer + 24);
    if (n > maxPayload_) return kCorrupt;
    if (count < frameSize(n)) return kNeedMore;
    if (readU32(buffer + kFrameHeaderSize + n) != kFrameEndMarker) {
        consume = count;
        return kBadData;
    }
    frameLength = n + kFrameHeaderSize;
    consume = frameSize(n);
    return kFrame;
}

int PQueueParser::onFrame(uint8_t* frame, uint32_t frameLength, ConnectionId id, PChop*, HostAddress peer) {
    if (readU32(frame + 8) != kFrameVersion) return 0;
    if (sink_ == nullptr || owner_ == nullptr) return -3;
    FrameRecord record;
    record.counter = readU32(frame + 12);
    record.connectionId = id;
    record.peerAddress = peer;
    record.receiveTime = int64_t(std::time(nullptr));
    record.flag = readU32(frame + 16);
    record.type = readU32(frame + 20);
    record.payload = frame + kFrameHeaderSize;
    record.payloadLength = readU32(frame + 24);
    // Only the end-of-stream remainder can differ: it counts when it is a whole frame lacking
    // nothing but its end marker.
    if (uint64_t(frameLength) != uint64_t(record.payloadLength) + kFrameHeaderSize) return 0;
    return sink_->processMessage(record) == 1 ? 1 : 0;
}

PChop* PQueueParser::createChop() { return new PQueueChop(this); }

void PQueueParser::deleteChop(PChop* chop) { delete chop; }

}  // namespace zdr
