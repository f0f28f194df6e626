// Figures of the live link's receiving end: a generated host scene of 10,000 plugins applied
// to the mirror as change buffers (buffers and MB per second), and one catch-up of the
// renderer's scene after 1,000 node transforms changed, from collecting the changes to the
// applied scene; and one catch-up each after a second-protocol host deleted every node, or
// 1,000 instancers, at once: each node and each instance has an object in the object tree.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/value.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_live_sync.h"

namespace {

using TsUtils::ChangeBufferWriter;
using TsUtils::ZelkValue;

struct Options {
    int32_t plugins = 10000;
    int32_t nodes = 1000;
    int32_t recordsPerBuffer = 1000;
    int32_t repeats = 10;
    int32_t instancers = 1000;
};

// The sample scene as the host sends it, then `count` plugins more: nodes (every tenth a
// material of its own) that place the sample's cube, each with its transform and visibility.
std::vector<std::string> hostBuffers(TsUtils::ZelkScene& sample, TsUtils::PluginManager& types, int32_t count,
                                     int32_t recordsPerBuffer, int64_t& endIndex) {
    std::vector<std::string> buffers;
    ChangeBufferWriter w;
    w.writeScene(sample);
    buffers.push_back(w.take(++endIndex));
    const uint64_t nodeType = types.findPluginDesc("Node")->getTypeID();
    const uint64_t mtlType = types.findPluginDesc("MtlSingleBRDF")->getTypeID();
    ZelkValue mesh = ZelkValue::fromPlugin(sample.findPlugin("cube_mesh"));
    ZelkValue brdf = ZelkValue::fromPlugin(sample.findPlugin("red_brdf"));
    uint64_t id = 1000000;
    for (int32_t i = 0; i < count; ++i) {
        ++id;
        if (i % 10 == 9) {
            w.newPlugin(mtlType, id, ("mtl" + std::to_string(i)).c_str());
            w.setParameter(id, "brdf", brdf);
        } else {
            w.newPlugin(nodeType, id, ("node" + std::to_string(i)).c_str());
            const double offset[3] = {double(i % 100) * 0.05, double(i / 100) * 0.05, 1.0};
            w.setParameter(id, "transform", ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
            w.setParameter(id, "geometry", mesh);
            w.setParameter(id, "visible", ZelkValue::fromInt(1));
        }
        if (w.recordCount() >= recordsPerBuffer) buffers.push_back(w.take(++endIndex));
    }
    w.sceneSent();
    w.changeComplete();
    buffers.push_back(w.take(++endIndex));
    return buffers;
}

// Buffers and MB per second of the host scene into the mirror.
void applyFigure(nebx::TamiroZelkDistributedRenderer& receiver, const std::vector<std::string>& buffers,
                 const Options& o) {
    size_t bytes = 0;
    for (const std::string& b : buffers) bytes += b.size();
    std::vector<double> times;
    for (int32_t r = 0; r < o.repeats; ++r) {
        receiver.activate();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& b : buffers)
            receiver.applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
        times.push_back(kxbench::millisecondsSince(start));
    }
    const double ms = kxbench::median(times);
    std::printf("apply %d plugins in %zu buffers (%.2f MB): %.2f ms median, %.0f buffers/s, %.1f MB/s\n",
                o.plugins, buffers.size(), double(bytes) / 1e6, ms, double(buffers.size()) * 1000.0 / ms,
                double(bytes) / 1e6 * 1000.0 / ms);
}

// Sends the writer's changes as one batch and catches the scene up on them: the catch-up's
// milliseconds, or a negative figure when the batch was left unapplied.
double catchUp(kxbench::RendererSession& session, nebx::TamiroZelkDistributedRenderer& receiver,
               ChangeBufferWriter& w, int64_t& endIndex) {
    w.changeComplete();
    const std::string b = w.take(++endIndex);
    receiver.applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
    int32_t hostFrame = 0;
    bool cameraChanged = false;
    const auto start = std::chrono::steady_clock::now();
    session.core->scene()->liveSync().syncChanges(hostFrame, cameraChanged);
    const double ms = kxbench::millisecondsSince(start);
    return receiver.batchReady() ? -1.0 : ms;
}

// The live-link modes of a load from the mirror: the mirror's scene, and the scene as for a
// second-protocol host, whose nodes are objects of the object tree.
constexpr int32_t kMirrorLoad = 2, kSecondHostLoad = 3;

// The host scene sent again into the mirror and the renderer's scene loaded from it.
bool loadFromMirror(kxbench::RendererSession& session, nebx::LiveLinkServers& live,
                    const std::vector<std::string>& buffers, int32_t mode) {
    nebx::TamiroZelkDistributedRenderer& receiver = live.receiver();
    receiver.activate();
    for (const std::string& b : buffers) receiver.applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
    nebx::SceneLoadOptions options;
    options.liveLinkMode = mode;
    receiver.lock();
    const bool loaded = session.core->loadScene(nullptr, -1, options, nullptr);
    receiver.unlock();
    return loaded;
}

// One catch-up of `nodes` changed transforms after the scene was loaded from the mirror.
bool catchUpFigure(kxbench::RendererSession& session, nebx::LiveLinkServers& live,
                   const std::vector<std::string>& buffers, const Options& o, int64_t endIndex) {
    nebx::TamiroZelkDistributedRenderer& receiver = live.receiver();
    if (!loadFromMirror(session, live, buffers, kMirrorLoad)) return false;
    const int32_t records = receiver.liveRecordCount();
    std::vector<double> times;
    int32_t changed = 0;
    for (int32_t r = 0; r < o.repeats; ++r) {
        ChangeBufferWriter w;
        uint64_t id = 1000000;
        changed = 0;
        for (int32_t i = 0; i < o.plugins && changed < o.nodes; ++i) {
            ++id;
            if (i % 10 == 9) continue;
            const double offset[3] = {double(i % 100) * 0.05, double(i / 100) * 0.05, 1.0 + 0.01 * (r + 1)};
            w.setParameter(id, "transform", ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
            ++changed;
        }
        const double ms = catchUp(session, receiver, w, endIndex);
        if (ms < 0) return false;  // the batch must have been applied
        times.push_back(ms);
    }
    std::printf(
        "catch-up of %d changed node transforms: %.2f ms median (collect to applied scene; %d records)\n",
        changed, kxbench::median(times), records);
    return true;
}

// One catch-up of every generated node deleted at once.
bool deleteFigure(kxbench::RendererSession& session, nebx::LiveLinkServers& live,
                  const std::vector<std::string>& buffers, const Options& o, int64_t& endIndex) {
    nebx::TamiroZelkDistributedRenderer& receiver = live.receiver();
    std::vector<double> times;
    int32_t deleted = 0, objects = 0;
    for (int32_t r = 0; r < std::min<int32_t>(o.repeats, 3); ++r) {
        if (!loadFromMirror(session, live, buffers, kSecondHostLoad)) return false;
        objects = session.core->scene()->objectTree().count();
        ChangeBufferWriter w;
        uint64_t id = 1000000;
        deleted = 0;
        for (int32_t i = 0; i < o.plugins; ++i) {
            ++id;
            if (i % 10 == 9) continue;
            w.deletePlugin(id);
            ++deleted;
        }
        const double ms = catchUp(session, receiver, w, endIndex);
        if (ms < 0) return false;  // the batch must have been applied
        times.push_back(ms);
    }
    std::printf(
        "catch-up of %d deleted nodes: %.2f ms median (collect to applied scene; %d objects before)\n",
        deleted, kxbench::median(times), objects);
    return true;
}

// One catch-up of `instancers` instancers deleted at once, each of which placed the sample's
// cube once: the host made them after the scene was loaded as for a second-protocol host.
bool deleteInstancersFigure(kxbench::RendererSession& session, nebx::LiveLinkServers& live,
                            const std::vector<std::string>& buffers, const Options& o, int64_t& endIndex) {
    nebx::TamiroZelkDistributedRenderer& receiver = live.receiver();
    TsUtils::PluginDesc* instancer =
        live.mirror().getZelkScene()->pluginManager()->findPluginDesc("Instancer");
    if (!instancer) return false;
    const uint64_t instancerType = instancer->getTypeID();
    std::vector<double> times;
    int32_t objects = 0;
    for (int32_t r = 0; r < std::min<int32_t>(o.repeats, 3); ++r) {
        if (!loadFromMirror(session, live, buffers, kSecondHostLoad)) return false;
        ChangeBufferWriter w;
        const ZelkValue node = ZelkValue::fromPlugin(receiver.mirror().findPlugin("cube@node"));
        const double none[3] = {0, 0, 0};
        const ZelkValue still = ZelkValue::fromTransform(TsUtils::Matrix{}, none);
        uint64_t id = 5000000;
        for (int32_t i = 0; i < o.instancers; ++i) {
            w.newPlugin(instancerType, ++id, ("instancer" + std::to_string(i)).c_str());
            const double offset[3] = {double(i % 100) * 0.05, double(i / 100) * 0.05, 2.0};
            ZelkValue record = ZelkValue::list();
            record.append(ZelkValue::fromInt(0));
            record.append(ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
            record.append(still);
            record.append(node);
            ZelkValue instances = ZelkValue::list();
            instances.append(ZelkValue::fromDouble(0.0));
            instances.append(record);
            w.setParameter(id, "instances", instances);
        }
        catchUp(session, receiver, w, endIndex);  // the instancers made, untimed
        objects = session.core->scene()->objectTree().count();
        id = 5000000;
        for (int32_t i = 0; i < o.instancers; ++i) w.deletePlugin(++id);
        const double ms = catchUp(session, receiver, w, endIndex);
        if (ms < 0) return false;  // the batch must have been applied
        times.push_back(ms);
    }
    std::printf(
        "catch-up of %d deleted instancers: %.2f ms median (collect to applied scene; %d objects before)\n",
        o.instancers, kxbench::median(times), objects);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const char* usage =
        "usage: live_link_apply [--plugins N] [--nodes N] [--records-per-buffer N] [--repeats N] [--instancers N] "
        "[--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         o = Options{1000, 100, 200, 2, 100};
                                     },
                                     {{"--plugins", o.plugins},
                                      {"--nodes", o.nodes},
                                      {"--records-per-buffer", o.recordsPerBuffer},
                                      {"--repeats", o.repeats},
                                      {"--instancers", o.instancers}}))
        return 2;
    kxbench::quietLog();
    kxbench::RendererSession session;
    if (!session.open(64, 48, false)) {
        std::fprintf(stderr, "live_link_apply: %s\n", session.error().c_str());
        return 1;
    }
    nebx::LiveLinkServers& live = *session.core->liveLink();
    TsUtils::PluginManager& types = *live.mirror().getZelkScene()->pluginManager();
    TsUtils::LocalPluginManager* hostPlugins = TsUtils::newLocalPluginManager(&types);
    int result = 0;
    {
        TsUtils::ZelkScene sample(*hostPlugins);
        TsUtils::ErrorCode err;
        if (sample.parse(err, KESTRIX_SAMPLES_DIR "/render_sample.tsscene", nullptr)) {
            std::fprintf(stderr, "live_link_apply: %s\n", err.toString().c_str());
            return 1;
        }
        int64_t endIndex = 0;
        const std::vector<std::string> buffers =
            hostBuffers(sample, types, o.plugins, o.recordsPerBuffer, endIndex);
        applyFigure(live.receiver(), buffers, o);
        if (!catchUpFigure(session, live, buffers, o, endIndex)) {
            std::fprintf(stderr, "live_link_apply: the scene did not catch up\n");
            result = 1;
        } else if (!deleteFigure(session, live, buffers, o, endIndex) ||
                   !deleteInstancersFigure(session, live, buffers, o, endIndex)) {
            std::fprintf(stderr, "live_link_apply: the deletions did not catch up\n");
            result = 1;
        }
        live.receiver().deactivate();
    }
    hostPlugins->deleteAllPlugins();
    TsUtils::deletePluginManager(hostPlugins);
    session.release();
    return result;
}
