// The content-creation host: dr_host --tsscene FILE --types LIBRARY --plugins FOLDER --port N.
// It reads the tsscene file with the plug-in library's types, loads the transport plug-in from
// the folder through the SDK's loader and, as a render client of the plug-in, starts a session
// with the server on 127.0.0.1:N. The scene stream carries the file's text; the sequence changes
// the whole scene as one change buffer (end index 1), so that a live-link receiver mirrors it;
// its files named relative to the scene's folder go joined to it, as a host sends them.
// The session then stays open: the server asks for a next frame and is told to try again until
// an edit is queued, which goes with the next frame's changes.
//
// Standard output answers the lines of standard input:
//   (at the start)   "started <result of the session start>" once the server is reached, or
//                    "error <text>" before ending with 1 (also when no server could be reached)
//   delete NAME      the plugin deleted in the next change buffer: "queued <end index>"
//   stop             the session ends at the server's next frame request: "done" once the
//                    client is gone (also when the input closes)
// A session the server did not end when told to (it closed it before, or never asked again) is
// answered "error <text>" instead of "done", and the host ends with 1: its edits may not have
// reached the server. Once the server has gone, the next line ends the host so.
#include "tools/dr_host/content_host.h"

#include "zelk_dr1/session/messages.h"

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/progress_callback.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drhost {
namespace {

using TsUtils::ZelkRenderer;
using zdr::DataRequest;

// The plug-in's texts go to standard error, which the parent drains. It also keeps why the
// session's start could not reach its server, and whether the server refused it as busy.
class ErrorLog : public TsUtils::MessageTextCallback {
public:
    std::string failure() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failure;
    }
    std::atomic<bool> busy{false};

protected:
    void onMessage(int, const char* text) override {
        std::fprintf(stderr, "dr_host: %s\n", text);
        if (std::strncmp(text, "Could not connect to host ", 26) == 0) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_failure = text;
        }
        if (std::strstr(text, zdr::kServerBusyWords) != nullptr) busy = true;
    }

private:
    std::mutex m_lock;
    std::string m_failure;
};

int32_t answer(const std::string& bytes, void** data, uint32_t* length) {
    *data = std::malloc(bytes.size());
    std::memcpy(*data, bytes.data(), bytes.size());
    *length = uint32_t(bytes.size());
    return ZelkRenderer::kDataDone;
}

std::string changesAt(uint64_t index) {
    const std::vector<uint8_t> bytes = zdr::buildChangesAnswer(index, nullptr, 0);
    return {bytes.begin(), bytes.end()};
}

// Answers the server's data requests on the client's network thread. The change buffers are
// numbered by their end index: the scene 1, the edits 2, 3 and on.
class HostRenderer : public ZelkRenderer {
public:
    int32_t dataRequest(void*, const void* block, void** data, uint32_t* length, int) override {
        *data = nullptr;
        *length = 0;
        uint32_t size = 0;
        std::memcpy(&size, block, sizeof size);
        DataRequest request;
        if (!DataRequest::read(static_cast<const uint8_t*>(block), size, request)) return kDataStop;
        std::lock_guard<std::mutex> hold(m_lock);
        switch (request.kind) {
            case DataRequest::kSequence: {
                std::string bytes(TsUtils::ZelkSequenceData::kBlockSize, '\0');
                TsUtils::ZelkSequenceData().writeBlock(reinterpret_cast<uint8_t*>(&bytes[0]));
                return answer(bytes, data, length);
            }
            case DataRequest::kSequenceChanges:
                return answer(request.value < 1 ? scene : changesAt(request.value), data, length);
            case DataRequest::kFrame: {
                if (stopping) {
                    stopSent = true;
                    return kDataStop;
                }
                // A frame of its own for each edit, so that the server fetches its changes.
                const int32_t frame = int32_t(m_edits.size());
                if (request.frame != DataRequest::kNoFrameYet && request.frame >= frame) return kDataRetry;
                TsUtils::ZelkFrameData next;
                next.frame = frame;
                std::string bytes(TsUtils::ZelkFrameData::kBlockSize, '\0');
                next.writeBlock(reinterpret_cast<uint8_t*>(&bytes[0]));
                return answer(bytes, data, length);
            }
            case DataRequest::kFrameChanges:
                // Once the server holds every buffer, one at the index it reached ends the changes:
                // "nothing more" would reach it as a refusal.
                if (request.value < 1) return answer(scene, data, length);
                if (request.value - 1 < m_edits.size())
                    return answer(m_edits[request.value - 1], data, length);
                return answer(changesAt(request.value), data, length);
        }
        return kDataStop;
    }
    void hostDisconnected(const uint64_t*, void*, int32_t) override { dropped = true; }

    // The edit's end index.
    int64_t queue(TsUtils::ChangeBufferWriter& writer) {
        std::lock_guard<std::mutex> hold(m_lock);
        const int64_t index = int64_t(m_edits.size()) + 2;
        m_edits.push_back(writer.take(index));
        return index;
    }

    std::string scene;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropped{false};
    // The server was told that the session ends: its close after that is the session's end.
    std::atomic<bool> stopSent{false};

private:
    std::mutex m_lock;
    std::vector<std::string> m_edits;
};

// The client's side of the scene stream: the file's text.
class HostDistributed : public TsUtils::ZelkDistributedRenderer {
public:
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 16); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int saveScene(TsUtils::PStream* stream) override {
        int32_t written = 0;
        const bool failed = stream->Write(text.data(), int32_t(text.size()), written).isError();
        return failed || written != int32_t(text.size()) ? -1 : 0;
    }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frame; }
    void* frameRegion() override { return &frame.region; }

    std::string text;
    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frame;
};

const char* argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

// How long the host waits for the server's next frame request once it is to stop.
constexpr int kStopWaitMs = 5000;

int fail(const std::string& text) {
    std::printf("error %s\n", text.c_str());
    std::fflush(stdout);
    return 1;
}

// The session with the server on the port, driven by the lines of standard input.
int hostSession(TsUtils::ZelkScene& scene, const std::string& text, const char* pluginFolder, int port) {
    HostRenderer renderer;
    TsUtils::ChangeBufferWriter writer;
    writer.writeScene(scene);
    renderer.scene = writer.take(1);
    HostDistributed distributed;
    distributed.text = text;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    ErrorLog log;
    TsUtils::ErrorCode error = TsUtils::loadDR1LibEx(pluginFolder);
    if (error.isError()) return fail(error.toString().c_str());
    error = TsUtils::initClient(&renderer, &distributed, port, &log, nullptr, 0, 0);
    if (error.isError()) return fail(error.toString().c_str());
    TsUtils::ZelkDR1API* api = TsUtils::dr1Api();
    TsUtils::Table<TsUtils::DRHostAddress> servers;
    servers.add(TsUtils::DRHostAddress{{127, 0, 0, 1}, "127.0.0.1"});
    const int32_t started = api->startDRWithAddresses(&renderer, servers, 1, &log);
    TsUtils::Table<TsUtils::DRHost> connected;
    api->getActiveHosts(&renderer, connected);
    if (connected.count() == 0) {
        // The host does not listen for servers' announcements, so no server can join later: a
        // session that reached none has not started and never will.
        api->stopDR(&renderer);
        TsUtils::doneClient(&renderer);
        const std::string why = log.failure();
        return fail("the session did not start: " +
                    (why.empty() ? "no render server was reached on " + address : why));
    }
    std::printf("started %d\n", int(started));
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char name[256];
        if (renderer.dropped || std::strncmp(line, "stop", 4) == 0) break;
        if (std::sscanf(line, "delete %255s", name) != 1) continue;
        const TsUtils::ZelkPlugin* plugin = scene.findPlugin(name);
        if (plugin == nullptr) {
            std::printf("unknown %s\n", name);
        } else {
            writer.deletePlugin(plugin->getPluginID());
            writer.changeComplete();
            std::printf("queued %lld\n", static_cast<long long>(renderer.queue(writer)));
        }
        std::fflush(stdout);
    }
    // The server asks for its next frame at least every 200 ms and is told to stop.
    renderer.stopping = true;
    for (int waited = 0; waited < kStopWaitMs && !renderer.dropped; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    api->stopDR(&renderer);
    error = TsUtils::doneClient(&renderer);
    if (error.isError()) return fail(error.toString().c_str());
    const std::string server = "the server on " + address;
    if (!renderer.stopSent)
        return fail(server + (log.busy ? " refused the session: it is busy with another client"
                              : renderer.dropped
                                  ? " closed the session before it was stopped"
                                  : " did not ask for its next frame within " +
                                        std::to_string(kStopWaitMs / 1000) + " s of the stop"));
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int runContentHost(int argc, char** argv) {
    const char* file = argument(argc, argv, "--tsscene");
    const char* types = argument(argc, argv, "--types");
    const char* plugins = argument(argc, argv, "--plugins");
    const char* port = argument(argc, argv, "--port");
    if (!file || !types || !plugins || !port)
        return fail("--tsscene, --types, --plugins and --port are needed");
    // Read as a number, "abc" was port 0 (the default control port) and 70000 another port:
    // the session went to some other server, or to none, and the host ended as if it had run.
    char* end = nullptr;
    const long number = std::strtol(port, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(*port)) || *end != 0 || number < 1 || number > 65535)
        return fail(std::string("--port ") + port + " is not a port from 1 to 65535");
    auto* manager = new TsUtils::DefaultPluginManager();
    TsUtils::PluginLibDesc* library = manager->loadLibrary(types, nullptr, nullptr);
    if (library == nullptr) {
        delete manager;
        return fail(std::string("cannot load the plugin types of ") + types);
    }
    TsUtils::LocalPluginManager* local = TsUtils::newLocalPluginManager(manager);
    int result = 0;
    {
        TsUtils::ZelkScene scene(*local);
        TsUtils::ErrorCode error;
        if (scene.parse(error, file, nullptr).isError())
            result = fail(error.toString().c_str());
        else {
            std::ifstream in(file, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            TsUtils::anchorRelativeFiles(scene, TsUtils::getFileDirectory(file).c_str());
            result = hostSession(scene, text, plugins, int(number));
        }
    }
    local->deleteAllPlugins();
    TsUtils::deletePluginManager(local);
    manager->unloadLibrary(library, nullptr);
    delete manager;
    return result;
}

}  // namespace drhost
