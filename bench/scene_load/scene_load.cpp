// Times a tsscene load from the start of the parse until every bottom-level structure is built,
// on a generated scene: one mesh per node, each a strip of triangles in hex lists, read by the
// background mesh tasks. Prints the seconds with the stages of the load.
//   build/bin/scene_load [--nodes N] [--triangles T] [--keep PATH] [--verbose]
// --verbose prints every log line with the seconds since the start.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/software_device.h"
#include "bench/common/strip_scene.h"
#include "platform/softgpu/softgpu.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace {

using nebx::Scene;

// Each node gets a mesh of its own: a strip of `triangles` triangles at a random place.
void generate(const std::string& path, int32_t nodes, int32_t triangles) {
    std::ofstream out(path, std::ios::binary);
    kxbench::generateStrips(nodes, triangles, 500.0f, [&](const kxbench::StripNode& node) {
        kxbench::writeStripNode(out, size_t(node.index), node.vertices.data(), node.vertices.size() / 3,
                                node.faces.data(), node.faces.size() / 3, node.offset);
    });
}

}  // namespace

int main(int argc, char** argv) {
    int32_t nodes = 10000, totalTriangles = 1000000;
    std::string keep;
    bool verbose = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--verbose", verbose},
                                 {"--nodes", nodes},
                                 {"--triangles", totalTriangles},
                                 {"--keep", keep}})) {
        std::fprintf(stderr, "usage: %s [--nodes N] [--triangles T] [--keep PATH] [--verbose]\n", argv[0]);
        return 2;
    }
    if (nodes < 1 || totalTriangles < nodes) {
        std::fprintf(stderr, "scene_load: need at least one triangle per node\n");
        return 2;
    }
    const int32_t perNode = totalTriangles / nodes;
    const std::string path =
        keep.empty() ? kxbench::tempFolder() + "/scene_load_" + std::to_string(getpid()) + ".tsscene" : keep;
    generate(path, nodes, perNode);

    // Only errors reach the console, unless every line is asked for (with its time).
    kxbench::quietLog(verbose);

    auto* types = new TsUtils::DefaultPluginManager();
    types->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    kxbench::SoftwareDevice gpu;
    if (!gpu.create()) {
        std::fprintf(stderr, "scene_load: no software device\n");
        return 1;
    }
    // No material manager: the strips have no materials or named channels.
    nebx::SceneHub hub;
    hub.threadManager = threads.get();
    hub.pluginManager = types;
    hub.devices.add(gpu.device.get());
    nebx::setSceneDeletionThreads(threads.get());
    nebx::SceneImportServices services;

    int rc = 0;
    {
        Scene scene(hub, services);
        nebx::SceneLoadOptions options;
        options.deferFinalize = 1;
        nebx::SceneLoadResult result;
        TsUtils::ErrorCode err;
        const auto t0 = std::chrono::steady_clock::now();
        scene.loadScene(err, path.c_str(), nebx::kLoadNewScene, false, options, result);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (err.isError()) {
            std::fprintf(stderr, "scene_load: %s\n", err.toString().c_str());
            rc = 1;
        } else {
            const nebx::SceneLoadStats& s = scene.stats();
            std::printf(
                "scene_load: %d nodes, %lld triangles (%lld loaded) from parse start to BLAS built in %.3f s "
                "(waiting for mesh tasks %.3f s, upload %.3f s, BLAS builds %.3f s) on %d threads\n",
                nodes, (long long)perNode * nodes, (long long)s.faces, seconds, s.backgroundWaitSeconds,
                s.stageSeconds[nebx::SceneLoadStats::GeometryUpload],
                s.stageSeconds[nebx::SceneLoadStats::BLASBuild], TsUtils::getNumThreads());
            if (s.faces != int64_t(perNode) * nodes) rc = 1;
        }
    }
    nebx::waitForSceneDeletions();
    gpu.release();
    threads->terminate(0);
    if (keep.empty()) std::remove(path.c_str());
    return rc;
}
