// Client-side renderers standing in for a real one: ClientRenderer answers data requests with a
// fixed status and keeps the results and host drops it is told of; SessionRenderer answers a
// whole session (a sequence of frames 1 to lastFrame, one change, then no more). Used by the
// session tests and by bench/dr_session.
#pragma once

#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_client.h"

#include "platform/zelk/distributed_renderer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zdr {

// The client's renderer: answers data requests with a fixed status and keeps what it is told.
class ClientRenderer : public TsUtils::ZelkRenderer {
public:
    int32_t dataRequest(void*, const void*, void** data, uint32_t* length, int) override {
        *data = nullptr;
        *length = 0;
        if (status == kDataDone) {
            *data = std::malloc(4);
            std::memcpy(*data, "data", 4);
            *length = 4;
        }
        return status;
    }
    void serverNotification(void*, int32_t kind, int32_t value, int32_t, int32_t, const void* data,
                            uint32_t length) override {
        std::lock_guard<std::mutex> hold(lock);
        results.push_back(std::to_string(kind) + ":" + std::to_string(value) + ":" +
                          std::string(static_cast<const char*>(data), length));
    }
    void hostDisconnected(const uint64_t*, void* entry, int32_t reason) override {
        std::lock_guard<std::mutex> hold(lock);
        drops.push_back(std::to_string(static_cast<HostEntry*>(entry)->port) + ":" + std::to_string(reason));
    }
    std::vector<std::string> dropped() {
        std::lock_guard<std::mutex> hold(lock);
        return drops;
    }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> hold(lock);
        return results;
    }

    std::atomic<int32_t> status{kDataDone};
    std::mutex lock;
    std::vector<std::string> drops;
    std::vector<std::string> results;
};

// The client's renderer of a whole session: one sequence of frames 1 to lastFrame, then no more.
class SessionRenderer : public ClientRenderer {
public:
    int32_t dataRequest(void*, const void* block, void** data, uint32_t* length, int) override {
        *data = nullptr;
        *length = 0;
        DataRequest request;
        if (!DataRequest::read(static_cast<const uint8_t*>(block), 24, request) &&
            !DataRequest::read(static_cast<const uint8_t*>(block), 16, request))
            return kDataNoMore;
        std::vector<uint8_t> answer;
        if (request.kind == DataRequest::kSequence) {
            TsUtils::ZelkSequenceData sequence;
            sequence.frameStart = 1;
            sequence.frameEnd = lastFrame;
            answer.resize(TsUtils::ZelkSequenceData::kBlockSize);
            sequence.writeBlock(answer.data());
        } else if (request.kind == DataRequest::kSequenceChanges) {
            answer = buildChangesAnswer(1, reinterpret_cast<const uint8_t*>("chg"), 3);
        } else if (request.kind == DataRequest::kFrame && holdFrames) {
            return kDataRetry;
        } else if (request.kind == DataRequest::kFrame && request.frame < lastFrame) {
            TsUtils::ZelkFrameData frame;
            frame.frame = request.frame == DataRequest::kNoFrameYet ? 1 : request.frame + 1;
            answer.resize(TsUtils::ZelkFrameData::kBlockSize);
            frame.writeBlock(answer.data());
        } else {
            return request.kind == DataRequest::kFrame ? kDataStop : kDataRetry;
        }
        *data = std::malloc(answer.size());
        std::memcpy(*data, answer.data(), answer.size());
        *length = uint32_t(answer.size());
        return kDataDone;
    }
    // While set, the client has no frame for the server yet: the session stays open.
    std::atomic<bool> holdFrames{false};
    int32_t lastFrame = 2;
};

}  // namespace zdr
