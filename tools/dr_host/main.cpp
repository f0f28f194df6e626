// dr_host: a render server in its own process, with a stand-in renderer whose frames are simple
// texts ("pixels of <frame>"), so that a client in another process can check them byte for byte.
// It listens on ZELK_DR_CONTROLPORT (0: an ephemeral port), prints "port <n>" on its standard
// output once it accepts, and ends when its standard input closes, so it never outlives its parent.
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_server.h"

#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/base/mem_streams.h"

#include <cstdio>
#include <unistd.h>

#include <string>

namespace {

using namespace zdr;

class HostDistributed : public TsUtils::ZelkDistributedRenderer {
public:
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 16); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int loadScene(TsUtils::PStream*) override { return 0; }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frame; }
    void* frameRegion() override { return &frame.region; }

    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frame;
};

class HostRenderer : public TsUtils::ZelkRenderer {
public:
    explicit HostRenderer(RenderServer& server) : server(server) {}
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
        ThreadMessage unused;
        TsUtils::ErrorCode error;
        const std::string pixels = "pixels of " + std::to_string(frame);
        server.sendMessageToClient(error, unused, TM_DATA_RESULT, 7 << 24 | frame, 0, 0, pixels.data(),
                                   uint32_t(pixels.size()), 0);
        return 0;
    }

private:
    RenderServer& server;
    int32_t frame = 0;
};

}  // namespace

int main() {
    RenderServer server{0x050100};
    HostDistributed distributed;
    HostRenderer renderer{server};
    server.setRenderers(&renderer, &distributed);
    if (server.InitNM(&server, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "dr_host: the network layer did not start\n");
        return 1;
    }
    int32_t error = -1;
    const ConnectionId listener = server.AcceptHosts(0, false, error);
    if (error != 0) {
        std::fprintf(stderr, "dr_host: cannot listen (error %d)\n", error);
        server.cleanupNM();
        return 1;
    }
    server.runThread();
    std::printf("port %d\n", int(server.listenerTable().find(listener).localPort));
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    server.stopThread();
    server.cleanupNM();
    server.setRenderers(nullptr, nullptr);
    return 0;
}
