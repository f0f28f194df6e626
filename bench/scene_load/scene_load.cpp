// Times a tsscene load from the start of the parse until every bottom-level structure is built,
// on generated scenes, and prints the seconds with the stages of the load:
//  - static meshes: one mesh per node, each a strip of triangles in hex lists, read by the
//    background mesh tasks;
//  - a proxy: the same kind of strips, --proxy-triangles of them in all, in one tsmesh file
//    (written by our writer, voxels of at most --voxel-triangles) that one node reads through
//    a GeomMeshFile.
// For the static meshes it also prints what each took of the adapter's card and system memory.
//   build/bin/scene_load [--nodes N] [--triangles T] [--proxy-triangles P] [--voxel-triangles V]
//                        [--subdiv-level L] [--only static|proxy] [--keep PATH] [--verbose]
// --subdiv-level asks every static mesh to be subdivided to that level (Catmull-Clark).
// --keep writes the scenes (and the proxy file beside them) to PATH and PATH's stem with
// _proxy; --verbose prints every log line with the seconds since the start.
#include <unistd.h>

#include <algorithm>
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
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/voxel_list_mesh.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/import/delete_scene_thread.h"
#include "src/import/geometry_plugins.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace {

using nebx::Scene;

// Each node gets a mesh of its own: a strip of `triangles` triangles at a random place.
// A subdivision level above 0 asks each mesh to be refined to it.
void generate(const std::string& path, int32_t nodes, int32_t triangles, int32_t subdivLevel) {
    std::ofstream out(path, std::ios::binary);
    const std::string subdivision =
        "osd_subdiv_enable=1; osd_subdiv_level=" + std::to_string(subdivLevel) + ";";
    kxbench::generateStrips(nodes, triangles, 500.0f, [&](const kxbench::StripNode& node) {
        kxbench::writeStripNode(out, size_t(node.index), node.vertices.data(), node.vertices.size() / 3,
                                node.faces.data(), node.faces.size() / 3, node.offset, nullptr,
                                subdivLevel > 0 ? subdivision.c_str() : nullptr);
    });
}

// The proxy: strips of 1000 triangles (fewer for the last) spread as the static scene's are,
// gathered into voxels of at most voxelTriangles triangles, written as one tsmesh file; and
// the scene of one node that reads it.
bool generateProxy(const std::string& scenePath, const std::string& meshPath, int32_t triangles,
                   int32_t voxelTriangles) {
    TsUtils::VoxelListMesh mesh;
    std::vector<float> positions;
    std::vector<int32_t> faces, faceInfo;
    auto flush = [&] {
        if (faces.empty()) return;
        const int32_t nv = int32_t(positions.size() / 3), nt = int32_t(faces.size() / 3);
        const TsUtils::ChannelSpec specs[] = {
            {TsUtils::kChanPositions, TsUtils::kChanTriangles, TsUtils::kChanFlagPerVertex, 12, nv,
             positions.data()},
            {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, nt, faces.data()},
            {TsUtils::kChanFaceInfo, 0, TsUtils::kChanFlagFaceInfo, 12, nt, faceInfo.data()},
        };
        mesh.addVoxel(TsUtils::newVoxelFromChannels(specs, 3), TsUtils::kVoxelFlagMesh);
        positions.clear();
        faces.clear();
        faceInfo.clear();
    };
    const int32_t perStrip = std::min(1000, triangles);
    const int32_t strips = (triangles + perStrip - 1) / perStrip;
    int32_t left = triangles;
    kxbench::generateStrips(strips, perStrip, 500.0f, [&](const kxbench::StripNode& node) {
        const int32_t count = std::min(left, int32_t(node.faces.size() / 3));
        left -= count;
        if (int32_t(faces.size() / 3) + count > voxelTriangles) flush();
        const int32_t base = int32_t(positions.size() / 3);
        for (size_t v = 0; v < node.vertices.size(); v += 3)
            for (int k = 0; k < 3; ++k) positions.push_back(node.vertices[v + k] + node.offset[k]);
        for (int32_t t = 0; t < count; ++t) {
            for (int k = 0; k < 3; ++k) faces.push_back(base + node.faces[size_t(t) * 3 + k]);
            faceInfo.insert(faceInfo.end(), {0, 7, 0});
        }
    });
    flush();
    TsUtils::ErrorCode error;
    if (!mesh.saveToFile(meshPath.c_str(), &error)) {
        std::fprintf(stderr, "scene_load: cannot write %s: %s\n", meshPath.c_str(), error.toString().c_str());
        return false;
    }
    std::ofstream out(scenePath, std::ios::binary);
    out << "GeomMeshFile proxy_mesh {\n  file=\"" << meshPath << "\";\n}\n"
        << "Node proxy@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
           "1)), "
           "Vector(0, 0, 0));\n  geometry=proxy_mesh;\n}\n";
    return bool(out);
}

struct LoadFigures {
    double seconds = 0;
    // The adapter's usage of the card and of system memory that the loaded scene added.
    int64_t localBytes = 0, nonLocalBytes = 0;
    nebx::SceneLoadStats stats;
    bool ok = false;
};

// Loads the scene file as a new scene and times it from the parse start until the structures
// are built.
LoadFigures timeLoad(nebx::SceneHub& hub, nebx::SceneImportServices& services, const std::string& path,
                     softgpu::Adapter& adapter) {
    LoadFigures f;
    const int64_t local = int64_t(adapter.usage(softgpu::MemorySegmentGroup::Local));
    const int64_t nonLocal = int64_t(adapter.usage(softgpu::MemorySegmentGroup::NonLocal));
    Scene scene(hub, services);
    nebx::SceneLoadOptions options;
    options.deferFinalize = 1;
    nebx::SceneLoadResult result;
    TsUtils::ErrorCode err;
    const auto t0 = std::chrono::steady_clock::now();
    scene.loadScene(err, path.c_str(), nebx::kLoadNewScene, false, options, result);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.stats = scene.stats();
    f.localBytes = int64_t(adapter.usage(softgpu::MemorySegmentGroup::Local)) - local;
    f.nonLocalBytes = int64_t(adapter.usage(softgpu::MemorySegmentGroup::NonLocal)) - nonLocal;
    if (err.isError())
        std::fprintf(stderr, "scene_load: %s: %s\n", path.c_str(), err.toString().c_str());
    else
        f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t nodes = 10000, totalTriangles = 1000000, proxyTriangles = 1000000, voxelTriangles = 262144,
            subdivLevel = 0;
    std::string keep, only;
    bool verbose = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--verbose", verbose},
                                 {"--nodes", nodes},
                                 {"--triangles", totalTriangles},
                                 {"--proxy-triangles", proxyTriangles},
                                 {"--voxel-triangles", voxelTriangles},
                                 {"--subdiv-level", subdivLevel},
                                 {"--only", only},
                                 {"--keep", keep}}) ||
        !(only.empty() || only == "static" || only == "proxy")) {
        std::fprintf(stderr,
                     "usage: %s [--nodes N] [--triangles T] [--proxy-triangles P] [--voxel-triangles V] "
                     "[--subdiv-level L] [--only static|proxy] [--keep PATH] [--verbose]\n",
                     argv[0]);
        return 2;
    }
    if (nodes < 1 || totalTriangles < nodes || proxyTriangles < 1 || voxelTriangles < 1) {
        std::fprintf(stderr, "scene_load: need at least one triangle per node and per voxel\n");
        return 2;
    }
    const bool runStatic = only != "proxy", runProxy = only != "static";
    const int32_t perNode = totalTriangles / nodes;
    const std::string path =
        keep.empty() ? kxbench::tempFolder() + "/scene_load_" + std::to_string(getpid()) + ".tsscene" : keep;
    const std::string stem = path.size() > 8 && path.compare(path.size() - 8, 8, ".tsscene") == 0
                                 ? path.substr(0, path.size() - 8)
                                 : path;
    const std::string proxyScene = stem + "_proxy.tsscene", proxyMesh = stem + "_proxy.tsmesh";
    if (runStatic) generate(path, nodes, perNode, subdivLevel);
    if (runProxy && !generateProxy(proxyScene, proxyMesh, proxyTriangles, voxelTriangles)) return 1;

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
    nebx::SceneImportServices services;

    int rc = 0;
    if (runStatic) {
        const LoadFigures f = timeLoad(hub, services, path, *gpu.adapter);
        const nebx::SceneLoadStats& s = f.stats;
        if (f.ok) {
            std::printf(
                "scene_load: %d nodes, %lld triangles (%lld loaded) from parse start to BLAS built in %.3f s "
                "(waiting for mesh tasks %.3f s, upload %.3f s, BLAS builds %.3f s) on %d threads\n",
                nodes, (long long)perNode * nodes, (long long)s.faces, f.seconds, s.backgroundWaitSeconds,
                s.stageSeconds[nebx::SceneLoadStats::GeometryUpload],
                s.stageSeconds[nebx::SceneLoadStats::BLASBuild], TsUtils::getNumThreads());
            // The memory manager takes heaps of 64 MiB: figures of few nodes round up to them.
            std::printf("scene_load: memory per mesh %.0f bytes on the card, %.0f bytes of system memory\n",
                        double(f.localBytes) / nodes, double(f.nonLocalBytes) / nodes);
        }
        // A strip's triangles are polygons of their own: Catmull-Clark makes 3 quads of each,
        // then 4 of each quad per further level, two triangles a quad.
        const int64_t refined = subdivLevel > 0 ? int64_t(6) << (2 * (subdivLevel - 1)) : 1;
        if (!f.ok || s.faces != int64_t(perNode) * nodes * refined) rc = 1;
    }
    if (runProxy) {
        const LoadFigures f = timeLoad(hub, services, proxyScene, *gpu.adapter);
        const nebx::SceneLoadStats& s = f.stats;
        if (f.ok)
            std::printf(
                "scene_load: proxy of %d triangles in %lld voxels (%lld loaded) from parse start to BLAS "
                "built "
                "in %.3f s (voxel reads %.3f s, geometry adds %.3f s, releases %.3f s on the loader threads; "
                "upload %.3f s, BLAS builds %.3f s) on %d threads\n",
                proxyTriangles, (long long)s.voxels, (long long)s.faces, f.seconds,
                double(s.getVoxelNanos) * 1e-9, double(s.addGeomDescNanos) * 1e-9,
                double(s.releaseVoxelNanos) * 1e-9, s.stageSeconds[nebx::SceneLoadStats::GeometryUpload],
                s.stageSeconds[nebx::SceneLoadStats::BLASBuild], TsUtils::getNumThreads());
        if (!f.ok || s.faces != proxyTriangles) rc = 1;
    }
    nebx::waitForSceneDeletions();
    gpu.release();
    threads->terminate(0);
    if (keep.empty()) {
        std::remove(path.c_str());
        std::remove(proxyScene.c_str());
        std::remove(proxyMesh.c_str());
    }
    return rc;
}
