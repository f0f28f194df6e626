// Server-side renderers standing in for a real one. StandInServerRenderer forwards data requests
// to the client and posts each frame's pixels as a short text ("pixels of <frame>"), checked byte
// for byte by the session tests in one process and across two (tools/dr_host). SceneServerRenderer
// renders the stand-in scene that SceneServerDistributed receives, bucket by bucket.
#pragma once

#include "zelk_dr1/session/asset_transfer.h"
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/stand_in_scene.h"

#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/base/mem_streams.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {

class StandInServerRenderer : public TsUtils::ZelkRenderer {
public:
    explicit StandInServerRenderer(RenderServer& server) : server(server) {}
    int32_t dataRequest(void*, const void* request, void** data, uint32_t* length, int) override {
        ThreadMessage reply;
        TsUtils::ErrorCode error;
        server.sendMessageToClient(error, reply, TM_DATA_REQUEST, 0, 0, 0, request,
                                   static_cast<const uint32_t*>(request)[0], 1);
        *data = reply.data;
        *length = reply.dataLength;
        return error.isError() ? -1 : statusForReplyCode(reply.code);
    }
    int beginFrame(TsUtils::ZelkFrameData* data) override {
        frame = data->frame;
        return 0;
    }
    int renderImage(void*) override {
        {
            std::lock_guard<std::mutex> hold(hookLock_);
            if (onRender) onRender();
        }
        ThreadMessage unused;
        TsUtils::ErrorCode error;
        const std::string pixels = "pixels of " + std::to_string(frame);
        server.sendMessageToClient(error, unused, TM_DATA_RESULT, 7 << 24 | frame, 0, 0, pixels.data(),
                                   uint32_t(pixels.size()), 0);
        return 0;
    }
    // Sets the hook while the server's thread runs. The hook runs under the same lock, so this
    // waits for a call under way: once cleared, no call uses what the hook captured, and what
    // the calls wrote is the caller's to read.
    void setOnRender(std::function<void()> hook) {
        std::lock_guard<std::mutex> hold(hookLock_);
        onRender = std::move(hook);
    }
    RenderServer& server;
    int32_t frame = 0;
    // Called first in each frame's render; assigned directly only before the server's thread runs.
    std::function<void()> onRender;

private:
    std::mutex hookLock_;
};

// The server's distributed renderer of the stand-in scene: the scene stream holds its text, and
// every change buffer (of the sequence and of a frame) more lines applied over it.
class SceneServerDistributed : public TsUtils::ZelkDistributedRenderer {
public:
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 16); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int loadScene(TsUtils::PStream* stream) override {
        stream->Seek(0);
        std::string text(size_t(stream->GetSize()), '\0');
        int32_t read = 0;
        stream->Read(&text[0], int32_t(text.size()), read);
        text.resize(size_t(read));
        StandInScene loaded;
        if (!loaded.apply(text)) return -1;
        std::lock_guard<std::mutex> hold(lock);
        scene = loaded;
        return 0;
    }
    // The block is a changes answer: 16 bytes of header, then the lines.
    void applyPreRenderSceneChanges(const void* data, int64_t size, int) override {
        if (size <= 16) return;
        std::lock_guard<std::mutex> hold(lock);
        scene.apply(std::string(static_cast<const char*>(data) + 16, size_t(size - 16)));
    }
    StandInScene current() {
        std::lock_guard<std::mutex> hold(lock);
        return scene;
    }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frameBlock; }
    void* frameRegion() override { return &frameBlock.region; }

    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frameBlock;
    std::mutex lock;
    StandInScene scene;
};

// Renders each frame of the received scene: first receives the client's texture as an asset
// (from the cache when it holds it) or reads it at the client's path when it is not transferred,
// then asks the client for buckets until it has none left and posts each rendered bucket back as
// a result of kBucketResultKind. A texture it cannot read is named to the client.
class SceneServerRenderer : public StandInServerRenderer {
public:
    SceneServerRenderer(RenderServer& server, SceneServerDistributed& distributed)
        : StandInServerRenderer(server), distributed(distributed) {}
    int renderImage(void*) override {
        const StandInScene scene = distributed.current();
        StandInTexture texture;
        std::string path = scene.texturePath;
        if (!path.empty()) {
            // Not received (a client that transfers no assets), the path stays the client's: a
            // server that shares the client's storage reads it there.
            receiveAsset(server, path, nullptr, 0, nullptr);
            if (!texture.load(path)) {
                const std::string text =
                    "Texture " + path + " could not be read: the plane is rendered without it";
                server.postMessage(server.session.client(), TM_STATUS_TEXT, 0, 0, 0, text.c_str(),
                                   uint32_t(text.size() + 1));
            }
        }
        const std::vector<uint8_t> request = buildBucketRequest(frame);
        std::vector<float> pixels;
        for (;;) {
            ThreadMessage reply;
            TsUtils::ErrorCode error;
            server.sendMessageToClient(error, reply, TM_DATA_REQUEST, 0, 0, 0, request.data(),
                                       uint32_t(request.size()), 1);
            const int32_t status = error.isError() ? -1 : statusForReplyCode(reply.code);
            Bucket bucket;
            const bool read =
                readBucketAnswer(static_cast<const uint8_t*>(reply.data), reply.dataLength, bucket);
            std::free(reply.data);
            // Buckets still out at other servers may come back to be rendered here.
            if (status == kDataRetry && !server.isAborted()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (status != kDataDone || !read) break;
            pixels.resize(size_t(bucket.width) * size_t(bucket.height) * 3);
            renderBucket(scene, texture, frame, bucket, pixels.data());
            const std::vector<uint8_t> result = buildBucketResult(bucket, pixels.data());
            ThreadMessage unused;
            server.sendMessageToClient(error, unused, TM_DATA_RESULT, kBucketResultKind << 24 | frame, 0, 0,
                                       result.data(), uint32_t(result.size()), 0);
            if (error.isError()) break;
        }
        return 0;
    }
    SceneServerDistributed& distributed;
};

}  // namespace zdr
