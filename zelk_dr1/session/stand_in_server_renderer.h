// A server-side renderer standing in for a real one: it forwards data requests to the client and
// posts each frame's pixels as a short text ("pixels of <frame>"), checked byte for byte by the
// session tests in one process and across two (tools/dr_host).
#pragma once

#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_server.h"

#include "platform/zelk/distributed_renderer.h"

#include <functional>
#include <string>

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
        if (onRender) onRender();
        ThreadMessage unused;
        TsUtils::ErrorCode error;
        const std::string pixels = "pixels of " + std::to_string(frame);
        server.sendMessageToClient(error, unused, TM_DATA_RESULT, 7 << 24 | frame, 0, 0, pixels.data(),
                                   uint32_t(pixels.size()), 0);
        return 0;
    }
    RenderServer& server;
    int32_t frame = 0;
    std::function<void()> onRender;
};

}  // namespace zdr
