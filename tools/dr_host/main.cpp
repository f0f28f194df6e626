// dr_host: a render server in its own process, with a stand-in renderer whose frames are simple
// texts ("pixels of <frame>"), so that a client in another process can check them byte for byte.
// It listens on ZELK_DR_CONTROLPORT (0: an ephemeral port), prints "port <n>" on its standard
// output once it accepts, and ends when its standard input closes, so it never outlives its parent.
// A line "resources" on its input is answered with what the process holds (threads, descriptors,
// shared-memory objects of its port, open connections), so that a test can see a session give
// everything back. A line "setenv NAME VALUE" sets a variable the server reads as it works
// (ZELK_ASSETS_VERIFICATION_METHOD) and is answered "set NAME".
//
//   --version V   the server speaks DR version V (hex) instead of its own
//   --asset PATH  each frame first receives the client's file PATH into the asset cache and posts
//                 "<result> <local path>" as a result of kind 8
//   --scene 1     renders the stand-in scene of the scene stream in the buckets the client hands
//                 out, its texture received as an asset, instead of posting texts
//   --help, -h    the usage and the options on standard output, and nothing started
//
// With --tsscene it is a content-creation host instead, a client of a server (content_host.h).
#include "tools/dr_host/content_host.h"
#include "zelk_dr1/session/asset_transfer.h"
#include "zelk_dr1/session/process_resources_for_tests.h"
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/stand_in_server_renderer.h"
#include "zelk_dr1/transport/net_basics.h"
#include "zelk_dr1/transport/net_manager.h"

#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/mem_streams.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The kind of the asset results posted with --asset.
constexpr int32_t kAssetResultKind = 8;

constexpr char kUsage[] =
    "usage: dr_host [--version HEX] [--asset PATH] [--scene 0|1]\n"
    "       dr_host --tsscene FILE --types LIBRARY --plugins FOLDER --port N\n";

// Asked for, the help is the program's answer: on standard output, with success.
int help() {
    std::printf(
        "%s\n"
        "A render server with a stand-in renderer: it listens on ZELK_DR_CONTROLPORT (0: an\n"
        "ephemeral port), prints \"port N\" once it accepts and ends when its input closes.\n"
        "  --version HEX   speak this DR version instead of its own\n"
        "  --asset PATH    receive the client's file PATH into the asset cache at each frame\n"
        "  --scene 1       render the stand-in scene of the scene stream in the client's buckets\n"
        "With --tsscene it is a content-creation host that sends FILE to the server on\n"
        "127.0.0.1:N through the transport plug-in in FOLDER.\n",
        kUsage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return help();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--tsscene") == 0) return drhost::runContentHost(argc, argv);
    uint32_t version = 0x050100;
    std::string asset;
    bool scene = false;
    // An option it does not know, one without its value or a version that is no hex number
    // would leave a server other than the one asked for: the argument is named, then the usage.
    const auto usage = [](const std::string& why) {
        std::fprintf(stderr, "dr_host: %s\n%s", why.c_str(), kUsage);
        return 2;
    };
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--version") {
            if (!value) return usage(option + " needs a value");
            char* end = nullptr;
            version = uint32_t(std::strtoul(value, &end, 16));
            if (!std::isxdigit(static_cast<unsigned char>(*value)) || *end)
                return usage(option + " " + value + " is no hex number");
            TsUtils::setDRVersionForTesting(version, -1);
        } else if (option == "--asset") {
            if (!value) return usage(option + " needs a value");
            asset = value;
        } else if (option == "--scene") {
            if (!value) return usage(option + " needs a value");
            scene = std::strcmp(value, "1") == 0;
            if (!scene && std::strcmp(value, "0") != 0)
                return usage(option + " " + value + " is neither 0 nor 1");
        } else {
            return usage("unknown option " + option);
        }
    }
    RenderServer server{version};
    HostDistributed distributed;
    StandInServerRenderer renderer{server};
    if (!asset.empty())
        renderer.onRender = [&] {
            std::string path = asset;
            const int result = receiveAsset(server, path, nullptr, 0, nullptr);
            const std::string text = std::to_string(result) + " " + path;
            ThreadMessage unused;
            TsUtils::ErrorCode error;
            server.sendMessageToClient(error, unused, TM_DATA_RESULT, kAssetResultKind << 24 | renderer.frame,
                                       0, 0, text.data(), uint32_t(text.size()), 0);
        };
    SceneServerDistributed sceneDistributed;
    SceneServerRenderer sceneRenderer{server, sceneDistributed};
    if (scene)
        server.setRenderers(&sceneRenderer, &sceneDistributed);
    else
        server.setRenderers(&renderer, &distributed);
    // A client's "not yet" is asked again soon: the tests hold sessions open that way.
    server.setDelays(5000, 10, 30);
    if (server.InitNM(&server, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "dr_host: the network layer did not start\n");
        return 1;
    }
    int32_t error = -1;
    const ConnectionId listener = server.AcceptHosts(0, false, error);
    if (error != 0) {
        char text[256];
        errorText(error, text, sizeof text);
        std::fprintf(stderr, "dr_host: cannot listen on port %d: %s (error %d)\n",
                     int(TsNetMan::getControlPort()), text, error);
        server.cleanupNM();
        return 1;
    }
    server.runThread();
    const int32_t port = server.listenerTable().find(listener).localPort;
    std::printf("port %d\n", int(port));
    std::fflush(stdout);
    // The cache names of received assets carry the port the server listens on.
    server.setControlPort(port);
    char line[512];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char name[128], value[256];
        if (std::sscanf(line, "setenv %127s %255s", name, value) == 2) {
            setenv(name, value, 1);
            std::printf("set %s\n", name);
            std::fflush(stdout);
            continue;
        }
        if (std::strncmp(line, "resources", 9) != 0) continue;
        ProcessResources now = processResources(port);
        server.connectionTable().forEach([&](const ConnectionRecord& record) {
            if (record.socketType == kTcpSocket) ++now.connections;
        });
        std::printf("%s\n", now.text().c_str());
        std::fflush(stdout);
    }
    server.stopThread();
    server.cleanupNM();
    server.setRenderers(nullptr, nullptr);
    return 0;
}
