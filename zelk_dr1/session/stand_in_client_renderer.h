// Client-side renderers standing in for a real one: ClientRenderer answers data requests with a
// fixed status and keeps the results and host drops it is told of; SessionRenderer answers a
// whole session (a sequence of frames 1 to lastFrame, one change, then no more); SceneRenderer
// hands out the buckets of the stand-in scene and assembles the image from the servers' results.
// Used by the session tests and by bench/dr_session.
#pragma once

#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_client.h"
#include "zelk_dr1/session/stand_in_scene.h"

#include "platform/zelk/distributed_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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

// The client's renderer of the stand-in scene: the sequence changes and each frame's changes are
// lines applied over the scene; each frame's buckets go to whichever server asks, and those of a
// server that drops go out again.
class SceneRenderer : public SessionRenderer {
public:
    SceneRenderer() { lastFrame = 1; }
    void setScene(const StandInScene& scene) {
        std::lock_guard<std::mutex> hold(lock);
        scene_ = scene;
        total_ = imageBuckets(scene).size();
        image_.assign(size_t(scene.width) * size_t(scene.height) * 3, 0.0f);
        frame_ = 0;
        done_ = 0;
    }
    int32_t dataRequest(void* message, const void* block, void** data, uint32_t* length, int flags) override {
        const auto* bytes = static_cast<const uint8_t*>(block);
        int32_t frame = 0;
        if (readBucketRequest(bytes, 16, frame)) return handOut(message, frame, data, length);
        DataRequest request;
        if (DataRequest::read(bytes, 24, request) &&
            (request.kind == DataRequest::kSequenceChanges || request.kind == DataRequest::kFrameChanges)) {
            // One change buffer each: the sequence's reaches index 1, a frame's index 2. Once
            // there, an empty buffer at the index reached ends the changes ("no more" does not
            // cross the wire as a status of its own).
            const bool sequence = request.kind == DataRequest::kSequenceChanges;
            const uint64_t next = sequence ? 1 : 2;
            if (request.value >= next)
                return answer(buildChangesAnswer(request.value, nullptr, 0), data, length);
            const std::string& lines = sequence ? sequenceChanges : frameChanges;
            return answer(
                buildChangesAnswer(next, reinterpret_cast<const uint8_t*>(lines.data()), lines.size()), data,
                length);
        }
        return SessionRenderer::dataRequest(message, block, data, length, flags);
    }
    void serverNotification(void* message, int32_t kind, int32_t value, int32_t a, int32_t b,
                            const void* data, uint32_t length) override {
        if (kind != kBucketResultKind)
            return ClientRenderer::serverNotification(message, kind, value, a, b, data, length);
        Bucket bucket;
        std::vector<float> rgb;
        if (!readBucketResult(static_cast<const uint8_t*>(data), length, bucket, rgb)) return;
        std::lock_guard<std::mutex> hold(lock);
        auto out = outstanding_.find(connectionOf(message));
        if (value != frame_ || out == outstanding_.end()) return;
        auto at = std::find(out->second.begin(), out->second.end(), bucket);
        if (at == out->second.end()) return;
        out->second.erase(at);
        for (int32_t row = 0; row < bucket.height; ++row)
            std::memcpy(&image_[(size_t(bucket.y + row) * size_t(scene_.width) + size_t(bucket.x)) * 3],
                        &rgb[size_t(row) * size_t(bucket.width) * 3],
                        size_t(bucket.width) * 3 * sizeof(float));
        ++done_;
    }
    void hostDisconnected(const uint64_t* connection, void* entry, int32_t reason) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            auto out = outstanding_.find(*connection);
            if (out != outstanding_.end()) {
                pending_.insert(pending_.end(), out->second.begin(), out->second.end());
                outstanding_.erase(out);
            }
        }
        ClientRenderer::hostDisconnected(connection, entry, reason);
    }
    // Every bucket of the frame is in the image.
    bool complete() {
        std::lock_guard<std::mutex> hold(lock);
        return frame_ != 0 && done_ == total_;
    }
    // The buckets of the frame in the image.
    size_t finished() {
        std::lock_guard<std::mutex> hold(lock);
        return done_;
    }
    std::vector<float> image() {
        std::lock_guard<std::mutex> hold(lock);
        return image_;
    }

    // The lines of the sequence's change buffer and of each frame's.
    std::string sequenceChanges, frameChanges;
    // Once this many buckets of a frame are out, servers are asked to try again later.
    std::atomic<size_t> holdAfter{SIZE_MAX};

private:
    static uint64_t connectionOf(void* message) {
        return static_cast<ThreadMessage*>(message)->connectionId.value();
    }
    static int32_t answer(const std::vector<uint8_t>& bytes, void** data, uint32_t* length) {
        *data = std::malloc(bytes.size());
        std::memcpy(*data, bytes.data(), bytes.size());
        *length = uint32_t(bytes.size());
        return kDataDone;
    }
    int32_t handOut(void* message, int32_t frame, void** data, uint32_t* length) {
        *data = nullptr;
        *length = 0;
        std::lock_guard<std::mutex> hold(lock);
        // The first request of a new frame starts its image over.
        if (frame > frame_) {
            frame_ = frame;
            pending_ = imageBuckets(scene_);
            outstanding_.clear();
            done_ = handedOut_ = 0;
        }
        if (frame != frame_) return kDataStop;
        if (handedOut_ >= holdAfter.load()) return kDataRetry;
        if (pending_.empty()) {
            for (const auto& out : outstanding_)
                if (!out.second.empty()) return kDataRetry;
            return kDataStop;
        }
        const Bucket bucket = pending_.front();
        pending_.erase(pending_.begin());
        outstanding_[connectionOf(message)].push_back(bucket);
        ++handedOut_;
        return answer(buildBucketAnswer(bucket), data, length);
    }

    StandInScene scene_;
    std::vector<float> image_;
    std::vector<Bucket> pending_;
    std::map<uint64_t, std::vector<Bucket>> outstanding_;  // by the connection of the server
    size_t done_ = 0, total_ = 0, handedOut_ = 0;
    int32_t frame_ = 0;
};

}  // namespace zdr
