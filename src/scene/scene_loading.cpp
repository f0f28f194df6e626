// Scene loading: the load context, the dispatch on the file kind, the common post-load
// sequence (geometry upload, subdivision, bottom-level builds in batches, compaction,
// lights) and the final top-level build, material upload and memory report.
#include <cstdio>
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
#include "src/gpu/wait_progress.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"
#include "src/scene/object_names.h"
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

// The first of blases[from, to) that a device ran out of memory for structures building, or -1.
int32_t firstUnbuiltBLAS(const TsUtils::Table<BLASWrapper*>& blases, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
        if (!blases[i]->builtOnEveryDevice()) return i;
    return -1;
}

constexpr const char* kStructureMemoryError =
    "Not enough memory to build the scene's acceleration structures";

// What a load tells of itself goes to the scene's services, with how far the whole load is:
// a bar that ran from 0 to 100 % again for each step's count told nothing of the whole. Their
// answer may ask the load to stop, which it does at its next safe point.
void tellServices(void* scene, const char* text, int current, int total) {
    auto* s = static_cast<Scene*>(scene);
    if (s->services().reportLoadProgress(*s, text, s->loadShares().tell(text, current, total),
                                         kLoadSharesWhole))
        s->loadShares().askStop();
}

// The error of a load that stopped on request, between two steps (after the devices finished
// what the last one recorded). The textures its materials asked for are read on the manager's
// threads meanwhile: those not begun are dropped, and those begun finish before the scene they
// were for is cleared.
ErrorCode& stoppedLoad(Scene& scene, ErrorCode& err, const char* where) {
    logInfo("The scene load stopped on request before \"%s\".", where);
    if (scene.hub() && scene.hub()->textures)
        scene.hub()->textures->waitForLoadsUnless(&SceneLoadShares::stopAskedOf, &scene.loadShares());
    err = makeError("nebx::Scene::loadScene", 3, "Scene load stopped");
    return err;
}

// The steps of a load's end, told as they begin and told again while the thread waits for the
// devices or the textures, so that the window painting the progress stays alive through the
// long builds. Over a load context, its reports pass through here while the steps run.
class LoadSteps {
public:
    LoadSteps(void (*progress)(void*, const char*, int, int), void* user)
        : m_progress(progress), m_user(user), m_outer(t_current) {
        t_current = this;
    }
    explicit LoadSteps(Scene::LoadTempData& ctx) : LoadSteps(ctx.progress, ctx.progressUser) {
        m_ctx = &ctx;
        if (ctx.progress) {
            ctx.progress = &LoadSteps::relay;
            ctx.progressUser = this;
        }
    }
    ~LoadSteps() {
        if (m_ctx && m_ctx->progressUser == this) {
            m_ctx->progress = m_progress;
            m_ctx->progressUser = m_user;
        }
        t_current = m_outer;
    }
    LoadSteps(const LoadSteps&) = delete;
    LoadSteps& operator=(const LoadSteps&) = delete;

    // The innermost load's steps on this thread, or null.
    static LoadSteps* current() { return t_current; }
    void tell(const char* text, int current = 0, int total = 0) {
        if (!m_progress) return;
        std::snprintf(m_text, sizeof m_text, "%s", text ? text : "");
        m_current = current;
        m_total = total;
        again(this);
    }

private:
    static void relay(void* self, const char* text, int current, int total) {
        static_cast<LoadSteps*>(self)->tell(text, current, total);
    }
    static void again(void* self) {
        auto* steps = static_cast<LoadSteps*>(self);
        steps->m_progress(steps->m_user, steps->m_text, steps->m_current, steps->m_total);
    }

    void (*m_progress)(void*, const char*, int, int);
    void* m_user;
    Scene::LoadTempData* m_ctx = nullptr;
    LoadSteps* m_outer;
    char m_text[256] = {};
    int m_current = 0, m_total = 0;
    WaitProgressScope m_waits{m_progress ? &LoadSteps::again : nullptr, this};
    static inline thread_local LoadSteps* t_current = nullptr;
};

}  // namespace

void Scene::reportProgress(LoadTempData& ctx, const char* text) {
    if (ctx.progress) ctx.progress(ctx.progressUser, text, 0, 0);
}

LoadedAssetRef Scene::getOrCreateLoadedAsset(const char* path) {
    return m_assets.getOrCreate(path, m_sceneId, m_liveLinkActive != 0);
}

void Scene::ensureMainTLAS() {
    if (!m_tlas) m_tlas = new TLASWrapper(m_devices, "Main TLAS", m_materials, m_movingInstances.get());
}

// The animation step of a load: once every plugin is converted, the parameters with keys
// that the converters registered are sampled frame by frame into their sequences.
void Scene::loadAnimation(LoadTempData& ctx) {
    // A load that registered nothing (a materials-only load, a file of one frame, a loader
    // without animation) has nothing to sample.
    if (!ctx.animatedParams || !ctx.frameSettings) return;
    m_stats.animationSeconds = float(
        m_services.sampleAnimation(*ctx.animatedParams, *ctx.frameSettings, ctx.progress, ctx.progressUser));
}

ErrorCode Scene::loadScene(ErrorCode& err, const char* path, int32_t loadFlags, bool compaction,
                           const SceneLoadOptions& options, SceneLoadResult& result) {
    // The load's context.
    LoadTempData ctx(loadFlags);
    m_loadShares.restart();
    ctx.progress = &tellServices;
    ctx.progressUser = this;
    ctx.loopAnimation = options.loopAnimation;
    ctx.fogOptions = options.fogOptions;
    ctx.toneMapOptions = options.toneMapOptions;
    result.objectIndex = -1;
    const bool newScene = loadFlags == kLoadNewScene;

    // A new main scene starts from a clear scene with its structure and light shapes.
    int32_t builtInBlasCount = 0;
    if (newScene) {
        clear(0);
        ctx.createDefaultSun = options.createDefaultSun;
        ensureMainTLAS();
        m_gizmos->pickSet.clear();
        m_gizmos->pickIndices[0] = -1;
        m_gizmos->pickIndices[1] = int32_t(0xFFFFFFFF);
        m_gizmos->pickIndices[2] = -1;
        m_gizmos->changed = 0;
        m_lights.createUnitLightRect(ctx.blases);
        m_lights.createUnitSphere(ctx.blases, 20);
        builtInBlasCount = ctx.blases.count();
    } else {
        ensureMainTLAS();
    }

    // What the path is.
    TsUtils::CharString extension = path ? TsUtils::getFileExtension(path) : TsUtils::CharString();
    TsUtils::HighResTimer timer;

    if (options.liveLinkMode == 2 || options.liveLinkMode == 3) {
        // The live-link scene.
        m_assets.setResolverSceneFile("");
        m_hierarchyMode = options.liveLinkMode == 3 ? 1 : 0;
        m_liveLinkActive = 1;
        LoadedAssetRef asset = m_assets.makeRecord("<live link>", m_sceneId, true);
        m_assets.setLiveLinkAsset(asset);
        m_assets.insert("<live link>", asset);
        ctx.setAsset(asset, options.name);
        err = m_services.loadTsscene(*this, ctx, nullptr, options.loopAnimation != 0);
        result.objectIndex = ctx.rootObject;
    } else if (loadFlags != kLoadCameras && path &&
               (sameText(extension, "tsmesh") || sameText(extension, "abc"))) {
        // A proxy mesh opened directly.
        m_assets.setResolverSceneFile("");
        GeomMeshFileParams params;
        ProxyLoadResult proxy(ctx.blases);
        proxy.error = &err;
        proxy.progress = ctx.progress;
        proxy.progressUser = ctx.progressUser;
        BLASWrapper* blas =
            m_services.loadTsmesh(*this, path, params, proxy, proxyDefaultMapChannel(m_stats.hostId));
        if (blas && err.isOk()) {
            // The file's name is the system's bytes: the object takes their UTF-8 reading, as
            // names from a file do; the path stays as it is for opening.
            const TsUtils::CharString file = utf8ObjectName(TsUtils::getFileName(path).c_str());
            std::string objectName(file.c_str());
            size_t dot = objectName.rfind('.');
            if (dot != std::string::npos) objectName.resize(dot);
            // A material of the scene's own that shades as the default material; without a
            // material manager the mesh takes none, not slot 0.
            const int32_t material =
                m_materials ? m_materials->sceneDefaultMaterial(m_sceneId) : INVALID_MATERIAL;
            const uint32_t word = material == INVALID_MATERIAL ? kMaterialNone
                                  : material >= 0              ? sceneMaterialWord(material)
                                                               : builtInMaterialWord(material);
            Transform identity;
            int32_t instance = m_tlas->addInstance(blas, &identity, word, nullptr);
            result.objectIndex = m_objectTree.addObject(nullptr, objectName.c_str(), -1, instance, 1);
            BLASBounds b = m_tlas->getBLASBounds(blas);
            for (int k = 0; k < 3; ++k) {
                ctx.bounds[k] = b.min[k];
                ctx.bounds[k + 3] = b.max[k];
            }
            if (newScene) {
                m_services.createDefaultSun(*this, false, true);
                // The file has no camera: the scene's looks at the mesh from outside it, as an
                // interchange file's default camera does, rather than from the origin, which
                // most meshes stand around.
                CameraState& camera = *m_cameras[0].get();
                camera.frameBounds(ctx.bounds, camera.fov);
            }
        }
    } else if (path) {
        // A file: a tsscene or an interchange format.
        m_assets.setResolverSceneFile(path);
        LoadedAssetRef asset = getOrCreateLoadedAsset(path);
        if (!asset) {
            // The path failed before as a proxy; this load gets a record of its own.
            m_assets.erasePath(path);
            asset = getOrCreateLoadedAsset(path);
        }
        ctx.setAsset(asset, options.name);
        if (sameText(extension, "tsscene")) {
            err = m_services.loadTsscene(*this, ctx, path, options.loopAnimation != 0);
        } else {
            asset->interchangeImport = 1;
            err = m_services.loadInterchange(*this, ctx, path);
            if (err.isOk() && ctx.createDefaultSun)
                m_services.createDefaultSun(*this, ctx.upAxisY != 0, false);
        }
        result.objectIndex = ctx.rootObject;
        if (err.isError()) m_assets.forget(asset, path);
    } else if (newScene && ctx.createDefaultSun) {
        m_services.createDefaultSun(*this, false, false);
    }

    // How long it took; a failed load ends here.
    if (path || options.liveLinkMode == 2 || options.liveLinkMode == 3)
        logInfo("Loading scene took %.2f seconds !", double(timer.elapsed(3)) * 1e-9);
    // Stopped while the file was read (the loader said where): the textures its materials asked
    // for meanwhile go as at the later steps.
    if (err.isError() && m_loadShares.stopAsked() && m_hub && m_hub->textures)
        m_hub->textures->waitForLoadsUnless(&SceneLoadShares::stopAskedOf, &m_loadShares);
    if (err.isError()) return err;
    // A new scene keeps the file's up axis; the rest is shared with the other loads.
    if (newScene) {
        m_upAxisFlags[0] = ctx.upAxisY;
        m_upAxisFlags[1] = ctx.upAxisSecond;
    }
    return loadSceneCommon(err, path, ctx, result, builtInBlasCount, compaction, options.deferFinalize != 0);
}

ErrorCode Scene::loadTsmatAsset(ErrorCode& err, const TsmatAssetDesc& desc, int32_t materialSlot,
                                const char* materialName, const char* extraFolders,
                                const TsmatImportOptions& options, SceneLoadResult& result) {
    if (m_liveLinkRendererActive) {
        err = makeError("nebx::Scene::loadTsmatAsset", 1, "Can't import tsmat asset while in Live Link");
        return err;
    }
    int32_t pushed = 0;
    if (extraFolders && *extraFolders) {
        TsUtils::Table<TsUtils::CharString> pieces;
        pushed = TsUtils::splitString(extraFolders, ';', pieces,
                                      TsUtils::kSplitKeepEmpty | TsUtils::kSplitRealEmpty);
        for (const TsUtils::CharString& p : pieces) m_assets.pushSearchFolder(p);
    }
    const char* path = desc.filePath.c_str();
    LoadedAssetRef asset = m_assets.find(path);
    if (!asset) {
        // A material-file asset resolves through the scene's resolver and its pushed folders.
        asset = m_assets.makeRecord(path, m_sceneId, m_liveLinkActive != 0);
        asset->paths = m_assets.resolver();
    }
    TsUtils::HighResTimer timer;
    LoadTempData ctx(desc.materialOnly ? kLoadMaterials : 30);
    m_loadShares.restart();
    ctx.progress = &tellServices;
    ctx.progressUser = this;
    ctx.setAsset(asset, options.name);
    ctx.assetImport = 1;
    err = m_services.convertTsmatAsset(*this, ctx, materialSlot, materialName, desc);
    result.objectIndex = ctx.rootObject;
    if (desc.materialOnly && ctx.materials.count() > 0)
        result.lastMaterial =
            m_materials ? m_materials->materialRecord(ctx.materials[ctx.materials.count() - 1]) : nullptr;
    m_assets.popSearchFolders(pushed);
    logInfo("Loading asset took %.3f seconds !", double(timer.elapsed(3)) * 1e-9);
    if (err.isError()) return err;
    m_assets.add(path, asset);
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
        addBounds(m_bounds, ctx.bounds);
        std::memcpy(result.bounds, ctx.bounds, sizeof result.bounds);
        MemoryUsage peak;
        LoadSteps steps(ctx);
        reportProgress(ctx, "Preparing geometry ...");
        if (m_loadShares.stopAsked()) return stoppedLoad(*this, err, "Preparing geometry");
        if (!uploadGeometry(ctx.blases)) {
            // The structures would be built, and the shaders read, over geometry the devices
            // do not hold.
            m_brokenState = 1;
            submitAndWaitAll();
            err = makeError("nebx::Scene::loadSceneCommon", 2, "Failed to upload geometry data");
            return err;
        }
        subdivideGeometry(ctx.blases);
        if (!buildBLASes(ctx.blases, peak, compaction)) {
            // Stopped between two batches: the built structures are the scene's, freed with it.
            if (m_loadShares.stopAsked()) return stoppedLoad(*this, err, "Building acceleration structures");
            m_brokenState = 1;
            submitAndWaitAll();
            const bool memory = firstUnbuiltBLAS(ctx.blases, 0, ctx.blases.count()) >= 0;
            err = makeError("nebx::Scene::loadSceneCommon", 2,
                            memory ? kStructureMemoryError : "Failed to build geometry structures");
            return err;
        }
        if (compaction) {
            TsUtils::HighResTimer t;
            reportProgress(ctx, "Compacting acceleration structures ...");
            if (m_loadShares.stopAsked())
                return stoppedLoad(*this, err, "Compacting acceleration structures");
            if (!m_services.compactBLASes(*this, ctx.blases)) {
                m_brokenState = 1;
                submitAndWaitAll();
                err = makeError("nebx::Scene::loadSceneCommon", 2,
                                "Failed to compact geometry structures (BLAS)");
                return err;
            }
            m_stats.stageSeconds[SceneLoadStats::BLASCompaction] = float(double(t.elapsed(3)) * 1e-9);
        }
        for (SceneDeviceData& dd : m_deviceData) dd.addedStructures += ctx.blases.count() - builtInBlasCount;
        m_stats.compacted = compaction ? 1 : 0;
        flushDeferredReleases();
        logMemoryUsage("BLAS tmp mem   | ", peak, 3);
        reportProgress(ctx, "Preparing lights ...");
        if (m_loadShares.stopAsked()) return stoppedLoad(*this, err, "Preparing lights");
        m_services.prepareLights(*this);
        if (!deferFinalize) {
            reportProgress(ctx, "Preparing top-level acceleration structure ...");
            if (ctx.loadFlags == kLoadNewScene) m_stats.scenePath = path ? path : "";
        }
    }
    m_navigationChanged = 1;
    m_pickBuffer->ids.clear();
    return err;
}

bool Scene::uploadGeometry(const TsUtils::Table<BLASWrapper*>& blases) {
    TsUtils::HighResTimer timer;
    std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(m_devices.count()));
    bool ok = true;
    for (int32_t i = 0; i < blases.count(); ++i)
        if (!blases[i]->uploadGeometry(barriers)) {
            logError("ERROR: Failed to upload the geometry of BLAS %d of %d", i, blases.count());
            ok = false;
        }
    for (int32_t d = 0; d < m_devices.count(); ++d)
        if (!barriers[size_t(d)].empty())
            m_devices[d]->directWrapper->list->resourceBarrier(uint32_t(barriers[size_t(d)].size()),
                                                               barriers[size_t(d)].data());
    int64_t scheduling = timer.elapsed(3);
    submitAndWaitAll();
    int64_t total = timer.elapsed(3);
    logInfo("Copying geometry data to GPU took %d ms, copy scheduling alone took %d ms!", milliseconds(total),
            milliseconds(scheduling));
    m_stats.stageSeconds[SceneLoadStats::GeometryUpload] = float(double(total) * 1e-9);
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
    int32_t accounted = 0, built = 0;
    MemoryUsage pending, largest;
    const int32_t n = blases.count();
    // A load tells each batch of builds as it is submitted: the structures built before it.
    LoadSteps* steps = LoadSteps::current();
    for (int32_t i = 0; i < n; ++i) {
        TsUtils::HighResTimer t;
        if (!blases[i]->scheduleBuildBLAS(BLASWrapper::Triangles, m_threadManager, tmp, times, compaction)) {
            logError("ERROR: Failed to build BLAS %d of %d", i, n);
            // The builds recorded since the last flush read their scratch from tmp: they run
            // before it goes.
            submitAndWaitAll();
            return false;
        }
        scheduling += t.elapsed(3);
        for (; accounted < tmp.count(); ++accounted)
            addUsage(pending,
                     getResourceAllocationInfo(m_devices[0]->device, tmp[accounted].getD3D12Resource()));
        if ((i + 1) % kBlasFlushCount == 0 ||
            pending.dedicatedAlloced + pending.sharedAlloced >= kBlasFlushBytes || i + 1 == n) {
            if (steps) {
                char text[96];
                std::snprintf(text, sizeof text, "Building acceleration structures %d/%d", built, n);
                steps->tell(text, built, n);
            }
            TsUtils::HighResTimer g;
            submitAndWaitAll();
            gpu += g.elapsed(3);
            if (int32_t failed = firstUnbuiltBLAS(blases, built, i + 1); failed >= 0) {
                logError("ERROR: Not enough memory to build the acceleration structure of BLAS %d of %d (%s)",
                         failed, n, blases[failed]->name.c_str());
                return false;
            }
            built = i + 1;
            // A stop asked while the batch ran: the devices are done with it and its scratch.
            if (steps && m_loadShares.stopAsked() && i + 1 < n) return false;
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
    if (steps && n > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Building acceleration structures %d/%d", n, n);
        steps->tell(text, n, n);
    }
    int64_t elapsed = total.elapsed(3);
    m_stats.stageSeconds[SceneLoadStats::BLASBuild] = float(double(elapsed) * 1e-9);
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
    LoadSteps steps(&tellServices, this);
    if (!materialsOnly) {
        TsUtils::HighResTimer t;
        steps.tell("Building top-level acceleration structure ...");
        if (m_loadShares.stopAsked())
            return stoppedLoad(*this, err, "Building top-level acceleration structure");
        if (!m_services.buildTLAS(*this)) m_brokenState = 1;
        submitAndWaitAll();
        const bool memory = m_brokenState == 0 && m_tlas && !m_tlas->builtOnEveryDevice();
        if (memory) {
            logError("ERROR: Not enough memory to build the acceleration structure of %s",
                     m_tlas->name.c_str());
            m_brokenState = 1;
        }
        if (m_brokenState != 0) {
            err = makeError("nebx::Scene::finalizeBatchLoading", 2,
                            memory ? kStructureMemoryError : "Failed to build geometry structures (TLAS)");
            return err;
        }
        int64_t ns = t.elapsed(3);
        m_stats.stageSeconds[SceneLoadStats::TLASBuild] = float(double(ns) * 1e-9);
        logInfo("TLAS build took %d ms !", milliseconds(ns));
    }
    steps.tell("Uploading materials ...");
    if (m_loadShares.stopAsked()) return stoppedLoad(*this, err, "Uploading materials");
    if (!m_services.uploadMaterials(*this)) m_brokenState = 1;
    submitAndWaitAll();
    if (m_brokenState != 0) {
        err = makeError("nebx::Scene::finalizeBatchLoading", 2, "Failed to upload material structures");
        return err;
    }
    TsUtils::HighResTimer wait;
    steps.tell("Loading textures ...");
    // Stopped between two textures: those loaded are the scene's, freed with it.
    if ((m_hub->textures &&
         !m_hub->textures->waitForLoadsUnless(&SceneLoadShares::stopAskedOf, &m_loadShares)) ||
        m_loadShares.stopAsked())
        return stoppedLoad(*this, err, "Loading textures");
    m_stats.stageSeconds[SceneLoadStats::TextureWait] = float(double(wait.elapsed(3)) * 1e-9);
    if (!materialsOnly && m_tlas) {
        static const struct {
            const char* label;
            uint32_t kinds;
        } kLines[] = {{"Geometry mem   | ", 1},
                      {"Instance mem   | ", 2},
                      {"BLAS mem       | ", 4},
                      {"TLAS mem       | ", 8},
                      {"Total geom mem | ", 15}};
        for (const auto& l : kLines) logMemoryUsage(l.label, m_tlas->getMemoryUsage(l.kinds), 3);
    }
    logMemoryUsage("Texture mem    | ", m_hub->textures ? m_hub->textures->getMemoryUsage() : MemoryUsage{},
                   3);
    logProcessMemory();
    logInfo("%s", std::string(104, '-').c_str());
    if (!materialsOnly && m_devices.count() > 0) m_devices[0]->defaultMemory.logState();
    return err;
}

// ---- Background tasks ----------------------------------------------------------------------

AsyncTaskManager* Scene::backgroundTasks() {
    if (!m_tasks && m_threadManager)
        m_tasks = std::make_unique<AsyncTaskManager>(m_threadManager, TsUtils::getNumThreads() - 2);
    return m_tasks.get();
}

double Scene::waitForBackgroundTasks(void (*onWait)(void* user), void* user) {
    TsUtils::HighResTimer timer;
    while (m_tasks && m_tasks->isBusy()) {
        if (onWait) onWait(user);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return double(timer.elapsed(3)) * 1e-9;
}

}  // namespace nebx
