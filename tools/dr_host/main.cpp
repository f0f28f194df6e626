// dr_host: a render server in its own process, with a stand-in renderer whose frames are simple
// texts ("pixels of <frame>"), so that a client in another process can check them byte for byte.
// It listens on ZELK_DR_CONTROLPORT (0: an ephemeral port), prints "port <n>" on its standard
// output once it accepts, and ends when its standard input closes, so it never outlives its parent.
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/stand_in_server_renderer.h"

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

}  // namespace

int main() {
    RenderServer server{0x050100};
    HostDistributed distributed;
    StandInServerRenderer renderer{server};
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
