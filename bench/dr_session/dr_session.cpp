// dr_session: one render session between two processes on this machine, as a content-creation
// host and a render server run it: the client's scene (a stream of --scene-mib MiB) travels to
// the server, which then receives --assets small files into its asset cache and renders one
// frame. The session runs twice: first with an empty cache (every asset is transferred), then
// again (every asset is verified by its modification time and taken from the cache). Printed:
// each session's wall time, and the peak memory of both ends. The server runs in a child process.
//   build/bin/dr_session [--scene-mib N] [--assets N] [--quick]
#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "sdkutils/base/mem_streams.h"
#include "zelk_dr1/session/asset_transfer.h"
#include "zelk_dr1/session/render_client.h"
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/stand_in_client_renderer.h"
#include "zelk_dr1/session/stand_in_server_renderer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zdr;

// The kind of the server's report of a frame: "<assets received> <scene bytes loaded>".
constexpr int32_t kReportKind = 8;

uint8_t byteAt(int64_t i) { return uint8_t(i * 13 + i / 509); }

// The client's scene: made bytes, written into the stream the server reads.
class ClientScene : public TsUtils::ZelkDistributedRenderer {
public:
    explicit ClientScene(int64_t bytes) : bytes_(bytes) {}
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 20); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int saveScene(TsUtils::PStream* stream) override {
        std::vector<uint8_t> chunk(1 << 20);
        for (int64_t at = 0; at < bytes_; at += int64_t(chunk.size())) {
            const auto n = int32_t(std::min<int64_t>(int64_t(chunk.size()), bytes_ - at));
            for (int32_t i = 0; i < n; ++i) chunk[size_t(i)] = byteAt(at + i);
            int32_t written = 0;
            stream->Write(chunk.data(), n, written);
        }
        stream->Seek(0);
        return 0;
    }

private:
    int64_t bytes_;
};

// The server's side of the scene: loaded from the received stream and checked.
class ServerScene : public TsUtils::ZelkDistributedRenderer {
public:
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 20); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int loadScene(TsUtils::PStream* stream) override {
        stream->Seek(0);
        std::vector<uint8_t> chunk(1 << 20);
        int64_t at = 0, wrong = 0;
        for (int32_t read = 0; stream->Read(chunk.data(), int32_t(chunk.size()), read), read > 0; at += read)
            for (int32_t i = 0; i < read; ++i) wrong += chunk[size_t(i)] != byteAt(at + i);
        loaded = wrong == 0 ? at : -1;
        return 0;
    }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frame; }
    void* frameRegion() override { return &frame.region; }

    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frame;
    int64_t loaded = 0;
};

// The child's life: serve sessions until the parent closes the pipe, then tell the peak.
[[noreturn]] void runServer(const std::vector<std::string>& assets, int toParent, int fromParent) {
    RenderServer server{0x050100};
    ServerScene scene;
    StandInServerRenderer renderer{server};
    renderer.onRender = [&] {
        int received = 0;
        for (const auto& asset : assets) {
            std::string path = asset;
            received += receiveAsset(server, path, nullptr, 0, nullptr) == 1 ? 1 : 0;
        }
        const std::string text = std::to_string(received) + " " + std::to_string(scene.loaded);
        ThreadMessage unused;
        TsUtils::ErrorCode error;
        server.sendMessageToClient(error, unused, TM_DATA_RESULT, kReportKind << 24 | renderer.frame, 0, 0,
                                   text.data(), uint32_t(text.size()), 0);
    };
    server.setRenderers(&renderer, &scene);
    server.setDelays(5000, 10, 30);
    // An ephemeral port, never the fixed control port that another run or test may hold.
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    int32_t error = server.InitNM(&server, 0, 0, 0, 0);
    ConnectionId listener;
    if (error == 0) listener = server.AcceptHosts(0, false, error);
    const int32_t port = error == 0 ? server.listenerTable().find(listener).localPort : -1;
    server.setControlPort(port);
    if (error == 0) server.runThread();
    (void)!write(toParent, &port, sizeof port);
    char c;
    while (read(fromParent, &c, 1) > 0) {
    }
    server.stopThread();
    server.cleanupNM();
    server.setRenderers(nullptr, nullptr);
    const long peak = kxbench::peakResidentKiB();
    (void)!write(toParent, &peak, sizeof peak);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t sceneMiB = 64, assetCount = 200;
    const char* usage = "usage: dr_session [--scene-mib N] [--assets N] [--quick]";
    bool quick = false;
    if (!kxbench::readQuickBenchArgs(
            argc, argv, usage,
            [&] {
                sceneMiB = 2;
                assetCount = 4;
            },
            {{"--scene-mib", sceneMiB}, {"--assets", assetCount}, {"--quick", quick}}))
        return 2;
    kxbench::quietLog();
    // The client's assets, and the server's cache, in a folder of this run.
    const std::string root = kxbench::tempFolder() + "/kx_dr_session_" + std::to_string(getpid());
    const std::string files = root + "/client";
    ::mkdir(root.c_str(), 0700);
    ::mkdir(files.c_str(), 0700);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    std::vector<std::string> assets;
    const std::vector<char> body(4096, 'a');
    for (int i = 0; i < assetCount; ++i) {
        assets.push_back(files + "/texture_" + std::to_string(i) + ".png");
        if (FILE* file = std::fopen(assets.back().c_str(), "wb")) {
            std::fwrite(body.data(), 1, body.size() - size_t(i % 512), file);
            std::fclose(file);
        }
    }

    int toParent[2], fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        close(fromParent[1]);
        runServer(assets, toParent[1], fromParent[0]);
    }
    close(toParent[1]);
    close(fromParent[0]);
    int32_t port = 0;
    if (read(toParent[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "dr_session: the server could not listen\n");
        return 1;
    }

    SessionRenderer renderer;
    renderer.lastFrame = 1;
    TsUtils::ZelkSequenceData sequence;
    sequence.hasAssets = true;
    sequence.assets = {1, 1};
    renderer.sequence = &sequence;
    ClientScene scene(int64_t(sceneMiB) << 20);
    RenderClient client{&renderer, &scene};
    bool intact = client.InitNM(&client, 0, 0, 0, 0) == 0;
    client.runThread();
    const std::string expected =
        "8:1:" + std::to_string(assetCount) + " " + std::to_string(int64_t(sceneMiB) << 20);
    double seconds[2] = {0, 0};
    for (int round = 0; round < 2 && intact; ++round) {
        const auto start = std::chrono::steady_clock::now();
        intact = client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, nullptr) == 1 &&
                 kxbench::waitUntil([&] { return renderer.dropped().size() == size_t(round + 1); }, 600);
        seconds[round] = kxbench::secondsSince(start);
        client.stopDR();
        const std::vector<std::string> results = renderer.received();
        intact =
            intact && results.size() == size_t(2 * (round + 1)) && results[size_t(2 * round)] == expected;
        if (!intact)
            std::fprintf(stderr, "dr_session: session %d ended with %s\n", round + 1,
                         results.empty() ? "no result" : results.back().c_str());
    }
    client.setDone();
    client.stopThread();
    client.cleanupNM();
    close(fromParent[1]);
    long serverPeak = 0;
    if (read(toParent[0], &serverPeak, sizeof serverPeak) != sizeof serverPeak) intact = false;
    close(toParent[0]);
    waitpid(child, nullptr, 0);
    std::printf(
        "dr_session scene %d MiB, %d assets: uncached %.3f s  cached %.3f s  peak MiB client %.1f server %.1f\n",
        int(sceneMiB), int(assetCount), seconds[0], seconds[1], kxbench::peakResidentKiB() / 1024.0,
        serverPeak / 1024.0);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!intact) {
        std::printf("dr_session: a session did not end with the whole scene and every asset\n");
        return 1;
    }
    std::printf("dr_session: the scene and every asset arrived in both sessions\n");
    return 0;
}
