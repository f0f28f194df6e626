// Scene loading: the load context, the dispatch on the file kind, the common post-load
// sequence (geometry upload, subdivision, bottom-level builds in batches, compaction,
// lights) and the final top-level build, material upload and memory report.
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/string_split.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/light_shapes.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/table_of_tmp_resources.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::ErrorCode;
using TsUtils::makeError;

namespace {

constexpr int32_t kBlasFlushCount = 100;
constexpr int64_t kBlasFlushBytes = 0x40000000;

bool sameText(const TsUtils::CharString& a, const char* b) {
    return a.toLower() == TsUtils::CharString(b).toLower();
}

void addBounds(float* into, const float* from) {
    for (int k = 0; k < 3; ++k) {
        into[k] = from[k] < into[k] ? from[k] : into[k];
        into[k + 3] = from[k + 3] > into[k + 3] ? from[k + 3] : into[k + 3];
    }
}

int32_t milliseconds(int64_t nanoseconds) { return int32_t(nanoseconds / 1000000); }

}  // namespace

void Scene::reportProgress(LoadTempData& ctx, const char* text) {
    if (ctx.progress) ctx.progress(ctx.progressUser, text, 0, 0);
}

BLASWrapper* Scene::createUnitLightRect(TsUtils::Table<BLASWrapper*>& blases) {
    if (unitLightRect) return unitLightRect;
    unitLightRect = tlas->addBLAS("UnitLightRect", nullptr);
    createRectangleLightShape(unitLightRect, 1.0f, 1.0f);
    blases.add(unitLightRect);
    return unitLightRect;
}

BLASWrapper* Scene::createUnitSphere(TsUtils::Table<BLASWrapper*>& blases, int32_t segments) {
    uint32_t slot = unitSpheres.find(uint32_t(segments));
    if (slot != unitSpheres.capacity()) return unitSpheres.valueAt(slot);
    BLASWrapper* sphere = tlas->addBLAS("UnitSphere", nullptr);
    createSphereLightShape(sphere, 1.0f, segments);
    unitSpheres.insert(uint32_t(segments), sphere);
    blases.add(sphere);
    return sphere;
}

LoadedAssetRef Scene::getOrCreateLoadedAsset(const char* path) {
    const char* key = path ? path : "";
    uint32_t slot = assetsByPath.find(key);
    if (slot != assetsByPath.capacity()) return assetsByPath.valueAt(slot);
    auto asset = std::make_shared<LoadedAsset>();
    asset->path = key;
    asset->assetId = nextAssetId++;
    asset->sceneId = sceneId;
    asset->notLiveLink = liveLinkActive ? 0 : 1;
    asset->resolverSceneFile = key;
    asset->paths = services.newPathResolver();
    asset->paths->setSceneFile(key);
    assetsByPath.insert(key, asset);
    assetsById.insert(uint32_t(asset->assetId), asset);
    return asset;
}

void Scene::forgetAsset(const LoadedAssetRef& asset, const char* path) {
    if (asset) assetsById.erase(uint32_t(asset->assetId));
    if (mainAsset == asset) mainAsset.reset();
    assetsByPath.erase(path ? path : "");
}

ErrorCode Scene::loadScene(ErrorCode& err, const char* path, int32_t loadFlags, bool compaction,
                           const SceneLoadOptions& options, SceneLoadResult& result) {
    // 1.
    LoadTempData ctx(loadFlags);
    ctx.loopAnimation = options.loopAnimation;
    result.objectIndex = -1;
    const bool newScene = loadFlags == kLoadNewScene;

    // 2. A new main scene starts from a clear scene with its structure and light shapes.
    int32_t builtInBlasCount = 0;
    if (newScene) {
        clear(0);
        ctx.createDefaultSun = options.createDefaultSun;
        if (!tlas) tlas = new TLASWrapper(devices, "Main TLAS", materials, movingInstances.get());
        gizmos->pickSet.clear();
        gizmos->pickIndices[0] = -1;
        gizmos->pickIndices[1] = int32_t(0xFFFFFFFF);
        gizmos->pickIndices[2] = -1;
        gizmos->changed = 0;
        createUnitLightRect(ctx.blases);
        createUnitSphere(ctx.blases, 20);
        builtInBlasCount = ctx.blases.count();
    } else if (!tlas) {
        tlas = new TLASWrapper(devices, "Main TLAS", materials, movingInstances.get());
    }

    // 3.
    TsUtils::CharString extension = path ? TsUtils::getFileExtension(path) : TsUtils::CharString();
    TsUtils::HighResTimer timer;

    if (options.liveLinkMode == 2 || options.liveLinkMode == 3) {
        // 4. The live-link scene.
        resolver->setSceneFile("");
        hierarchyMode = options.liveLinkMode == 3 ? 1 : 0;
        liveLinkActive = 1;
        auto asset = std::make_shared<LoadedAsset>();
        asset->paths = services.newPathResolver();
        asset->path = "<live link>";
        asset->assetId = nextAssetId++;
        asset->sceneId = sceneId;
        asset->notLiveLink = 0;
        liveLinkAsset = asset;
        assetsByPath.insert("<live link>", asset);
        assetsById.insert(uint32_t(asset->assetId), asset);
        ctx.setAsset(asset, options.name);
        err = services.loadTsscene(*this, ctx, nullptr, options.loopAnimation != 0);
        result.objectIndex = ctx.rootObject;
    } else if (loadFlags != kLoadCameras && path &&
               (sameText(extension, "tsmesh") || sameText(extension, "abc"))) {
        // 7. A proxy mesh opened directly.
        resolver->setSceneFile("");
        BLASWrapper* blas = services.loadTsmesh(*this, ctx, path, err);
        if (blas && err.isOk()) {
            TsUtils::CharString file = TsUtils::getFileName(path);
            std::string objectName(file.c_str());
            size_t dot = objectName.rfind('.');
            if (dot != std::string::npos) objectName.resize(dot);
            // Without a default material (no material manager) the mesh takes none, not slot 0.
            const int32_t material = materials ? materials->defaultMaterial() : INVALID_MATERIAL;
            const uint32_t word = material != INVALID_MATERIAL ? builtInMaterialWord(material) : kMaterialNone;
            Transform identity;
            int32_t instance = tlas->addInstance(blas, &identity, word, nullptr);
            result.objectIndex = objectTree.addObject(nullptr, objectName.c_str(), -1, instance, 1);
            BLASBounds b = tlas->getBLASBounds(blas);
            for (int k = 0; k < 3; ++k) {
                ctx.bounds[k] = b.min[k];
                ctx.bounds[k + 3] = b.max[k];
            }
            if (newScene) services.createDefaultSun(*this, false, true);
        }
    } else if (path) {
        // 6. A file: a tsscene or an interchange format.
        resolver->setSceneFile(path);
        LoadedAssetRef asset = getOrCreateLoadedAsset(path);
        if (!asset) {
            // The path failed before as a proxy; this load gets a record of its own.
            assetsByPath.erase(path);
            asset = getOrCreateLoadedAsset(path);
        }
        ctx.setAsset(asset, options.name);
        if (sameText(extension, "tsscene")) {
            err = services.loadTsscene(*this, ctx, path, options.loopAnimation != 0);
        } else {
            asset->interchangeImport = 1;
            err = services.loadInterchange(*this, ctx, path);
            if (err.isOk() && ctx.createDefaultSun) services.createDefaultSun(*this, ctx.upAxisY != 0, false);
        }
        result.objectIndex = ctx.rootObject;
        if (err.isError()) forgetAsset(asset, path);
    } else if (newScene && ctx.createDefaultSun) {
        services.createDefaultSun(*this, false, false);
    }

    // 8.
    if (path || options.liveLinkMode == 2 || options.liveLinkMode == 3)
        logInfo("Loading scene took %.2f seconds !", double(timer.elapsed(3)) * 1e-9);
    if (err.isError()) return err;
    // 9, 10.
    if (newScene) {
        upAxisFlags[0] = ctx.upAxisY;
        upAxisFlags[1] = ctx.upAxisSecond;
    }
    return loadSceneCommon(err, path, ctx, result, builtInBlasCount, compaction, options.deferFinalize != 0);
}

ErrorCode Scene::loadTsmatAsset(ErrorCode& err, const TsmatAssetDesc& desc, int32_t materialSlot,
                                const char* materialName, const char* extraFolders,
                                const TsmatImportOptions& options, SceneLoadResult& result) {
    if (liveLinkRendererActive) {
        err = makeError("nebx::Scene::loadTsmatAsset", 1, "Can't import tsmat asset while in Live Link");
        return err;
    }
    int32_t pushed = 0;
    if (extraFolders && *extraFolders) {
        TsUtils::Table<TsUtils::CharString> pieces;
        pushed = TsUtils::splitString(extraFolders, ';', pieces,
                                      TsUtils::kSplitKeepEmpty | TsUtils::kSplitRealEmpty);
        for (const TsUtils::CharString& p : pieces) resolver->pushSearchFolder(p.c_str());
    }
    const char* path = desc.filePath.c_str();
    LoadedAssetRef asset;
    uint32_t slot = assetsByPath.find(path);
    if (slot != assetsByPath.capacity()) asset = assetsByPath.valueAt(slot);
    if (!asset) {
        asset = std::make_shared<LoadedAsset>();
        asset->paths = resolver;
        asset->path = path;
        asset->assetId = nextAssetId++;
        asset->sceneId = sceneId;
        asset->notLiveLink = liveLinkActive ? 0 : 1;
    }
    TsUtils::HighResTimer timer;
    LoadTempData ctx(desc.materialOnly ? kLoadMaterials : 30);
    ctx.setAsset(asset, options.name);
    ctx.assetImport = 1;
    err = services.convertTsmatAsset(*this, ctx, materialSlot, materialName, desc);
    result.objectIndex = ctx.rootObject;
    if (desc.materialOnly && ctx.materials.count() > 0)
        result.lastMaterial =
            materials ? materials->materialRecord(ctx.materials[ctx.materials.count() - 1]) : nullptr;
    resolver->popSearchFolders(pushed);
    logInfo("Loading asset took %.3f seconds !", double(timer.elapsed(3)) * 1e-9);
    if (err.isError()) return err;
    if (assetsById.find(uint32_t(asset->assetId)) == assetsById.capacity())
        assetsById.insert(uint32_t(asset->assetId), asset);
    slot = assetsByPath.find(path);
    if (slot == assetsByPath.capacity())
        assetsByPath.insert(path, asset);
    else if (!assetsByPath.valueAt(slot))
        assetsByPath.valueAt(slot) = asset;
    if (desc.materialOnly) {
        result.assetId = asset->assetId;
        return err;
    }
    return loadSceneCommon(err, nullptr, ctx, result, 0, true, options.deferFinalize != 0);
}

ErrorCode Scene::loadSceneCommon(ErrorCode& err, const char* path, LoadTempData& ctx, SceneLoadResult& result,
                                 int32_t builtInBlasCount, bool compaction, bool deferFinalize) {
    if (ctx.asset) result.assetId = ctx.asset->assetId;
    if (ctx.loadFlags != kLoadCameras) {
        addBounds(bounds, ctx.bounds);
        std::memcpy(result.bounds, ctx.bounds, sizeof result.bounds);
        MemoryUsage peak;
        reportProgress(ctx, "Preparing geometry ...");
        if (!uploadGeometry(ctx.blases)) {
            // The structures would be built, and the shaders read, over geometry the devices
            // do not hold.
            brokenState = 1;
            submitAndWaitAll();
            err = makeError("nebx::Scene::loadSceneCommon", 2, "Failed to upload geometry data");
            return err;
        }
        subdivideGeometry(ctx.blases);
        if (!buildBLASes(ctx.blases, peak, compaction)) {
            brokenState = 1;
            submitAndWaitAll();
            err = makeError("nebx::Scene::loadSceneCommon", 2, "Failed to build geometry structures");
            return err;
        }
        if (compaction) {
            TsUtils::HighResTimer t;
            if (!services.compactBLASes(*this, ctx.blases)) {
                brokenState = 1;
                submitAndWaitAll();
                err = makeError("nebx::Scene::loadSceneCommon", 2,
                                "Failed to compact geometry structures (BLAS)");
                return err;
            }
            stats.stageSeconds[SceneLoadStats::BLASCompaction] = float(double(t.elapsed(3)) * 1e-9);
        }
        for (SceneDeviceData& dd : deviceData) dd.addedStructures += ctx.blases.count() - builtInBlasCount;
        stats.compacted = compaction ? 1 : 0;
        flushDeferredReleases();
        logMemoryUsage("BLAS tmp mem   | ", peak, 3);
        reportProgress(ctx, "Preparing lights ...");
        services.prepareLights(*this);
        if (!deferFinalize) {
            reportProgress(ctx, "Preparing top-level acceleration structure ...");
            if (ctx.loadFlags == kLoadNewScene) stats.scenePath = path ? path : "";
        }
    }
    navigationChanged = 1;
    pickBuffer->ids.clear();
    return err;
}

bool Scene::uploadGeometry(const TsUtils::Table<BLASWrapper*>& blases) {
    TsUtils::HighResTimer timer;
    std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(devices.count()));
    bool ok = true;
    for (int32_t i = 0; i < blases.count(); ++i)
        if (!blases[i]->uploadGeometry(barriers)) {
            logError("ERROR: Failed to upload the geometry of BLAS %d of %d", i, blases.count());
            ok = false;
        }
    for (int32_t d = 0; d < devices.count(); ++d)
        if (!barriers[size_t(d)].empty())
            devices[d]->directWrapper->list->resourceBarrier(uint32_t(barriers[size_t(d)].size()),
                                                             barriers[size_t(d)].data());
    int64_t scheduling = timer.elapsed(3);
    submitAndWaitAll();
    int64_t total = timer.elapsed(3);
    logInfo("Copying geometry data to GPU took %d ms, copy scheduling alone took %d ms!", milliseconds(total),
            milliseconds(scheduling));
    stats.stageSeconds[SceneLoadStats::GeometryUpload] = float(double(total) * 1e-9);
    return ok;
}

void Scene::subdivideGeometry(const TsUtils::Table<BLASWrapper*>& blases) {
    // The structures are built over the subdivided vertices, so the work must have run.
    bool recorded = false;
    for (int32_t i = 0; i < blases.count(); ++i)
        if (blases[i] && blases[i]->subdivide()) recorded = true;
    if (recorded) submitAndWaitAll();
}

bool Scene::buildBLASes(const TsUtils::Table<BLASWrapper*>& blases, MemoryUsage& peak, bool compaction) {
    TsUtils::HighResTimer total;
    TableOfTmpResources tmp;
    BLASWrapper::ScheduleTimes times;
    int64_t scheduling = 0, gpu = 0;
    int32_t accounted = 0;
    MemoryUsage pending, largest;
    const int32_t n = blases.count();
    for (int32_t i = 0; i < n; ++i) {
        TsUtils::HighResTimer t;
        if (!blases[i]->scheduleBuildBLAS(BLASWrapper::Triangles, threadManager, tmp, times, compaction)) {
            logError("ERROR: Failed to build BLAS %d of %d", i, n);
            // The builds recorded since the last flush read their scratch from tmp: they run
            // before it goes.
            submitAndWaitAll();
            return false;
        }
        scheduling += t.elapsed(3);
        for (; accounted < tmp.count(); ++accounted)
            addUsage(pending,
                     getResourceAllocationInfo(devices[0]->device, tmp[accounted].getD3D12Resource()));
        if ((i + 1) % kBlasFlushCount == 0 ||
            pending.dedicatedAlloced + pending.sharedAlloced >= kBlasFlushBytes || i + 1 == n) {
            TsUtils::HighResTimer g;
            submitAndWaitAll();
            gpu += g.elapsed(3);
            if (pending.dedicatedAlloced + pending.sharedAlloced >
                largest.dedicatedAlloced + largest.sharedAlloced) {
                largest = pending;
                peak = pending;
            }
            tmp.clear();
            accounted = 0;
            pending = MemoryUsage{};
        }
    }
    int64_t elapsed = total.elapsed(3);
    stats.stageSeconds[SceneLoadStats::BLASBuild] = float(double(elapsed) * 1e-9);
    logInfo(
        "%sbuild schedule create buffers : %d ms, build schedule command (CPU) : %d ms, build schedule total "
        ": %d ms",
        "", milliseconds(times.allocationTime), milliseconds(times.recordingTime), milliseconds(scheduling));
    logInfo("Build schedule : %d ms; Build command (GPU) : %d ms", milliseconds(scheduling),
            milliseconds(gpu));
    logInfo("BLAS schedule and build took %d ms !", milliseconds(elapsed));
    return true;
}

ErrorCode Scene::finalizeBatchLoading(ErrorCode& err, bool materialsOnly) {
    if (!materialsOnly) {
        TsUtils::HighResTimer t;
        if (!services.buildTLAS(*this)) brokenState = 1;
        submitAndWaitAll();
        if (brokenState != 0) {
            err = makeError("nebx::Scene::finalizeBatchLoading", 2,
                            "Failed to build geometry structures (TLAS)");
            return err;
        }
        int64_t ns = t.elapsed(3);
        stats.stageSeconds[SceneLoadStats::TLASBuild] = float(double(ns) * 1e-9);
        logInfo("TLAS build took %d ms !", milliseconds(ns));
    }
    if (!services.uploadMaterials(*this)) brokenState = 1;
    submitAndWaitAll();
    if (brokenState != 0) {
        err = makeError("nebx::Scene::finalizeBatchLoading", 2, "Failed to upload material structures");
        return err;
    }
    TsUtils::HighResTimer wait;
    if (hub->textures) hub->textures->waitForLoads();
    stats.stageSeconds[SceneLoadStats::TextureWait] = float(double(wait.elapsed(3)) * 1e-9);
    if (!materialsOnly && tlas) {
        static const struct {
            const char* label;
            uint32_t kinds;
        } kLines[] = {{"Geometry mem   | ", 1},
                      {"Instance mem   | ", 2},
                      {"BLAS mem       | ", 4},
                      {"TLAS mem       | ", 8},
                      {"Total geom mem | ", 15}};
        for (const auto& l : kLines) logMemoryUsage(l.label, tlas->getMemoryUsage(l.kinds), 3);
    }
    logMemoryUsage("Texture mem    | ", hub->textures ? hub->textures->getMemoryUsage() : MemoryUsage{}, 3);
    logProcessMemory();
    logInfo("%s", std::string(104, '-').c_str());
    if (!materialsOnly && devices.count() > 0) devices[0]->defaultMemory.logState();
    return err;
}

// ---- Background tasks ----------------------------------------------------------------------

AsyncTaskManager* Scene::backgroundTasks() {
    if (!tasks && threadManager)
        tasks = std::make_unique<AsyncTaskManager>(threadManager, TsUtils::getNumThreads() - 2);
    return tasks.get();
}

double Scene::waitForBackgroundTasks(void (*onWait)(void* user), void* user) {
    TsUtils::HighResTimer timer;
    while (tasks && tasks->isBusy()) {
        if (onWait) onWait(user);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return double(timer.elapsed(3)) * 1e-9;
}

}  // namespace nebx
