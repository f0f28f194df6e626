#include "src/renderer/tamiro_hub.h"

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/nvidia/nvapi.h"
#include "platform/softgpu/adapter.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/render_output/tsimg_bitmap_kind.h"
#include "sources/ScatterCore/scatter_core.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/import/delete_scene_thread.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/photometric_file_manager.h"
#include "src/materials/graph_upload.h"
#include "src/materials/texture_input_fallback.h"
#include "src/passes/noise_tables.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/properties/string_table.h"
#include "src/renderer/hub_device_passes.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_scene_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scene.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

constexpr uint32_t kVendorNvidia = 0x10DE;
constexpr uint32_t kVendorAmd = 0x1002;
constexpr int32_t kDefaultShaderUnits = 128;

const char* g_pluginFolderForTesting = nullptr;

PropertyDescriptionsManager* processDescriptions() {
    static PropertyDescriptionsManager* manager = new PropertyDescriptionsManager;
    return manager;
}

const std::unordered_map<uint32_t, int32_t>& amdTable() {
    static const std::unordered_map<uint32_t, int32_t> table = {
        {0x744CC8, 96}, {0x744CCC, 84}, {0x73A5C0, 80}, {0x73AFC0, 80}, {0x73BFC0, 80}, {0x73BFC1, 72},
        {0x73BFC3, 60}, {0x73DFC0, 40}, {0x73DFC1, 40}, {0x73DFC5, 40}, {0x73DF, 40},   {0x73EFC1, 23},
        {0x73FFC1, 32}, {0x73FFC7, 28}, {0x743FC1, 16}, {0x743FC7, 12}, {0x743FD7, 12}, {0x73DFC2, 40},
        {0x73DFC3, 40}, {0x73EFC0, 32}, {0x73DFCF, 36}, {0x73EFC2, 28}, {0x73EFC3, 32}, {0x73FFC3, 28},
        {0x73FFCB, 28}, {0x743FC3, 16}, {0x743FC8, 16}, {0x743FD3, 16}, {0x743FCC, 16}, {0x743FCE, 12},
        {0x743FCF, 12}, {0x73A2, 80},   {0x73AB, 120},  {0x73A300, 60}, {0x73E300, 28}, {0x73E100, 28},
        {0x742100, 16}, {0x742200, 12}, {0x742301, 12}, {0x742300, 12},
    };
    return table;
}

// The adapter description as 8-bit text of at most 128 characters.
std::string narrowName(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (out.size() >= 128) break;
        softgpu::appendUtf8(static_cast<uint32_t>(c), out);
    }
    if (out.size() > 128) out.resize(128);
    return out;
}

void* luidAsPointer(softgpu::Luid luid) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(luid.highPart)) << 32) | luid.lowPart));
}

void nameWrapper(CommandWrapper& wrapper, const char* kind, int32_t d, uint32_t n, softgpu::Luid luid) {
    char text[256];
    TsUtils::formatString(text, sizeof text, "TamiroCore %sCommand Queue for device %d[%u] (%p)", kind, d, n,
                          luidAsPointer(luid));
    wrapper.queue->setName(text);
    TsUtils::formatString(text, sizeof text, "TamiroCore %sCommand List for device %d[%u] (%p)", kind, d, n,
                          luidAsPointer(luid));
    wrapper.list->setName(text);
}

// The wrapper's queue and list must exist: everything after uses them.
void requireWrapper(const CommandWrapper& wrapper) {
    if (!wrapper.queue || !wrapper.list) throw softgpu::ResultError(softgpu::kErrorPointer);
}

struct NvidiaGpu {
    kxnv::PhysicalGpuHandle handle;
    softgpu::Luid luid;
};

// The ray-tracing state object of every first node and every device's compute passes,
// one device per thread.
class CreatePipelineMT final : public TsUtils::MultiThreaded {
public:
    CreatePipelineMT(HubResources& hub) : m_hub(hub) {}
    int threadProc(int*, int*, int threadIndex, int) override {
        if (threadIndex < 0 || threadIndex >= m_hub.devices.count()) return 0;
        Device& device = *m_hub.devices[threadIndex];
        HubDevicePasses& passes = *m_hub.devicePasses[threadIndex];
        if (device.nodeMask <= 1)
            m_hub.pipelines->build(static_cast<uint32_t>(threadIndex), device.device, passes.sceneGlobal,
                                   passes.geometryLocal, *m_hub.shadingGraphManager);
        passes.createPasses(device);
        return 0;
    }
    const char* getThreadName() override { return "CreatePipelineMT"; }

private:
    HubResources& m_hub;
};

void buildPipelines(HubResources& hub) {
    const int32_t count = hub.devices.count();
    for (int32_t i = 0; i < count; ++i) {
        HubDevicePasses& passes = *hub.devicePasses[i];
        const Device& device = *hub.devices[i];
        if (i > 0) {
            const Device& previous = *hub.devices[i - 1];
            if (isSameComObject(previous.device.get(), device.device.get()) &&
                previous.nodeMask < device.nodeMask) {
                passes.shareSceneRootSignatures(*hub.devicePasses[i - 1]);
                continue;
            }
        }
        passes.createSceneRootSignatures(device.device);
    }
    CreatePipelineMT job(hub);
    if (count == 1) {
        int stop = 0, progress = 0;
        job.threadProc(&stop, &progress, 0, 1);
    } else {
        TsUtils::MultiThreaded::run(&job, hub.threadManager, count, nullptr, 0);
    }
    TsUtils::Table<RayTracingPipelineEntry>& entries = hub.pipelines->entries;
    for (int32_t i = 1; i < entries.count(); ++i) {
        if (entries[i].stateObject) continue;
        entries[i].stateObject = entries[i - 1].stateObject;
        entries[i].desc = entries[i - 1].desc;
        entries[i].shared = 1;
    }
}

void uploadLookupTables(HubResources& hub) {
    TsUtils::Table<uint32_t> perlin;
    buildPerlinNoiseData(perlin);
    TsUtils::Table<int32_t> primes;
    buildPrimeList(primes);
    TsUtils::Table<int32_t> permutations;
    if (!bundledPrimePermutations(primes, permutations)) {
        PrimePermutationTables tables(primes);
        tables.flatten(permutations);
    }
    for (Device* device : hub.devices) device->uploadConstantTables(perlin, primes, permutations);
}

}  // namespace

HubConstructionError::HubConstructionError(const char* message, int32_t result)
    : std::runtime_error(message), m_result(result) {}

void setHubPluginFolderForTesting(const char* folder) { g_pluginFolderForTesting = folder; }

TamiroHub::TamiroHub(PropertyDescriptionsManager* descriptions_,
                     const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
                     softgpu::Ref<softgpu::CommandQueue> queue)
    : descriptions(descriptions_) {
    nvStatus = kxnv::nvInitialize();
    // Every bitmap manager of the process (textures, asset paths) reads tsimg files from now
    // on, not only after the first tsimg texture happened to load.
    TsUtils::registerTsImgBitmaps();
    if (!descriptions) descriptions = processDescriptions();
    if (deviceList.count() == 0) {
        release();
        throw HubConstructionError("TamiroHub requires non-empty device list", 0);
    }
    try {
        build(deviceList, queue);
    } catch (const softgpu::ResultError& e) {
        char text[256];
        TsUtils::formatString(text, sizeof text, "TamiroHub could not be built: %s", e.what());
        release();
        throw HubConstructionError(text, e.result());
    } catch (const std::bad_alloc&) {
        release();
        throw HubConstructionError("TamiroHub could not be built: out of memory", softgpu::kErrorOutOfMemory);
    }
}

void TamiroHub::build(const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
                      softgpu::Ref<softgpu::CommandQueue>& queue) {
    registerRendererOptions(*descriptions);
    registerPostProcessOptions(*descriptions);
    createLightPropertyDescs(*descriptions);
    // The scatter objects' descriptions are made from the core's default configuration, once,
    // before any scene exists.
    Verrin::Scatter::startup();
    m_scatterStarted = true;
    Scene::createMorvekScatterPropertyDescs(*descriptions);
    initTextureInputFallbacks();

    resources = new HubResources;
    resources->descriptions = descriptions;
    resources->deleteSceneThread = new DeleteSceneThread(&resources->pendingSceneDeletions);

    resources->threadManager = TsUtils::newThreadManager();
    logInfo("Created ThreadManager for %d threads", TsUtils::getNumThreads());
    // The loaders hand their finished parsed scenes to this hub (the newest, as the program
    // has one) to delete on its threads.
    setSceneDeletionThreads(resources->threadManager, resources->deleteSceneThread);

    loadPlugins();

    // NVIDIA GPUs by adapter identity; only those whose identity is known take part.
    kxnv::PhysicalGpuHandle handles[kxnv::kNvMaxPhysicalGpus] = {};
    uint32_t handleCount = 0;
    TsUtils::Table<NvidiaGpu> nvidiaGpus{-1};
    if (kxnv::nvEnumPhysicalGpus(handles, &handleCount) == kxnv::kNvOk) {
        for (uint32_t i = 0; i < handleCount && i < kxnv::kNvMaxPhysicalGpus; ++i) {
            NvidiaGpu gpu{handles[i], {}};
            if (kxnv::nvGetAdapterIdFromPhysicalGpu(handles[i], &gpu.luid) == kxnv::kNvOk)
                nvidiaGpus.add(gpu);
        }
    }

    bool sawNvidia = false;
    for (int32_t d = 0; d < deviceList.count(); ++d) {
        const softgpu::Ref<softgpu::Device>& d3d = deviceList[d];
        if (!d3d) throw softgpu::ResultError(softgpu::kErrorPointer);
        const uint32_t nodeCount = d3d->getNodeCount();
        for (uint32_t n = 0; n < nodeCount; ++n) {
            const uint32_t mask = 1u << n;
            const softgpu::Luid luid = d3d->getAdapterLuid();
            softgpu::Ref<softgpu::CommandQueue> directQueue;
            if (d == 0 && n == 0) directQueue = queue;
            auto* direct = new CommandWrapper(d3d, mask, directQueue, 2, softgpu::CommandListType::Direct);
            m_pendingWrappers.add(direct);
            requireWrapper(*direct);
            nameWrapper(*direct, "", d, n, luid);
            softgpu::Ref<softgpu::CommandQueue> copyQueue;
            auto* copy = new CommandWrapper(d3d, mask, copyQueue, 2, softgpu::CommandListType::Copy);
            m_pendingWrappers.add(copy);
            requireWrapper(*copy);
            nameWrapper(*copy, "COPY ", d, n, luid);

            softgpu::Ref<softgpu::Factory> factory;
            softgpu::Result hr = softgpu::createFactory(factory);
            if (softgpu::failed(hr)) reportD3DError(hr, "nebx::TamiroHub::TamiroHub", __LINE__);
            if (!factory) throw softgpu::ResultError(softgpu::kErrorPointer);
            softgpu::Ref<softgpu::Adapter> adapter;
            factory->enumAdapterByLuid(luid, adapter);

            DeviceProfile profile;
            int32_t units = -1;
            uint32_t vendor = 0;
            if (adapter) {
                const softgpu::AdapterDesc desc = adapter->desc();
                vendor = desc.vendorId;
                profile.name = narrowName(desc.description).c_str();
                profile.dedicatedVideoMemory = desc.dedicatedVideoMemory;
                if (vendor == kVendorNvidia) {
                    sawNvidia = true;
                    for (const NvidiaGpu& gpu : nvidiaGpus) {
                        if (!(gpu.luid == desc.adapterLuid)) continue;
                        uint32_t subPipes = 0;
                        if (kxnv::nvGetShaderSubPipeCount(gpu.handle, &subPipes) == kxnv::kNvOk) {
                            const int64_t count = 2 * static_cast<int64_t>(static_cast<int32_t>(subPipes));
                            units = count < 0 || count > INT32_MAX ? -1 : static_cast<int32_t>(count);
                        }
                        break;
                    }
                } else if (vendor == kVendorAmd) {
                    units = amdComputeUnitCount(desc);
                }
            } else {
                profile.name = "Unknown device";
            }
            const char* unit = vendor == kVendorAmd ? "CU" : "SM";
            if (units < 0) {
                units = kDefaultShaderUnits;
                logInfo("Defaulting to %d %ss for device '%s'.", units, unit, profile.name.c_str());
            } else {
                logInfo("Detected %d %ss for device '%s'.", units, unit, profile.name.c_str());
            }
            profile.shaderUnitCount = static_cast<uint32_t>(units);

            auto* device = new Device(d3d, mask, adapter, direct, copy, profile);
            m_pendingWrappers.clear();
            resources->devices.add(device);
            resources->devicePasses.add(new HubDevicePasses);
            if (resources->devices.count() == 2) break;
        }
    }
    if (sawNvidia && nvStatus != kxnv::kNvOk) logWarning("Could not initialize NV API : %d !", nvStatus);

    resources->shadingGraphManager = new ShadingGraphManager(resources->pluginManager, resources->devices);

    TsUtils::HighResTimer timer;
    resources->pipelines = new RayTracingPipelineTable(static_cast<uint32_t>(resources->devices.count()));
    buildPipelines(*resources);
    logInfo("Creating raytracing pipeline state(s) took %d ms.", static_cast<int>(timer.lap(1)));

    resources->stringTable = new StringTable;

    timer.lap(1);
    resources->textureManager = new TextureManager(resources->devices, resources->threadManager);
    logInfo("new TextureManager time : %.2f seconds", static_cast<double>(timer.lap(1)) * 0.001);
    resources->photometricFileManager =
        new PhotometricFileManager(resources->threadManager, resources->textureManager);

    resources->materials = newHubMaterials(resources->devices, resources->stringTable,
                                           resources->textureManager, resources->shadingGraphManager);
    // The materials of files loaded into the hub's scenes go to its material manager.
    resources->sceneHub = newHubSceneHub(*resources);

    uploadLookupTables(*resources);
    benchmarkNodeLinks();
    queue.reset();
}

void TamiroHub::loadPlugins() {
    TsUtils::HighResTimer timer;
    TsUtils::DefaultPluginManager* plugins = TsUtils::newDefaultPluginManager();
    resources->pluginManager = plugins;
    char folder[8192] = {};
    if (g_pluginFolderForTesting)
        TsUtils::formatString(folder, sizeof folder, "%s", g_pluginFolderForTesting);
    else
        TsUtils::getExecutableFolder(folder, sizeof folder);
    char pattern[8192];
    TsUtils::formatString(pattern, sizeof pattern, "%s/plugins/*.*", folder);
    if (plugins) plugins->loadLibrary(pattern, nullptr, nullptr);
    const int count = plugins ? plugins->enumPluginDescs(nullptr) : 0;
    if (count == 0)
        logError("Error: Failed to load Zelk plugins from %s!", pattern);
    else
        logInfo("Loading %d Zelk plugins took %d ms.", count, static_cast<int>(timer.elapsed(1)));
}

TamiroHub::~TamiroHub() { release(); }

void TamiroHub::release() {
    if (resources) {
        HubResources& r = *resources;
        // Lights made later must not reach a registry of the caller's that may go away.
        if (descriptions != processDescriptions()) {
            forgetLightPropertyGroup(descriptions);
            forgetScatterPropertyGroup(descriptions);
        }
        deleteHubSceneHub(r.sceneHub);
        r.sceneHub = nullptr;
        deleteHubMaterials(r.materials);
        r.materials = nullptr;
        delete r.shadingGraphManager;
        r.shadingGraphManager = nullptr;
        delete r.photometricFileManager;
        r.photometricFileManager = nullptr;
        delete r.textureManager;
        r.textureManager = nullptr;
        delete r.stringTable;
        r.stringTable = nullptr;
        if (r.pipelines) {
            // A shared entry holds the description of the entry before it.
            for (RayTracingPipelineEntry& e : r.pipelines->entries)
                if (e.shared) e.desc = nullptr;
            delete r.pipelines;
            r.pipelines = nullptr;
        }
        for (int32_t i = 0; i < r.devices.count(); ++i) {
            Device* device = r.devices[i];
            device->directWrapper->release();
            device->copyWrapper->release();
            delete r.devicePasses[i];
            delete device;
        }
        r.devices.clear();
        r.devicePasses.clear();
        for (CommandWrapper* w : m_pendingWrappers) w->release();
        m_pendingWrappers.clear();
        // Scenes handed over from now on are deleted without this hub's threads. Those in
        // flight delete plugins whose types the manager's libraries hold, on the threads
        // below: the libraries and threads go only after them.
        forgetSceneDeletionThreads(r.threadManager);
        while (r.pendingSceneDeletions.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waitForSceneDeletions();
        if (r.pluginManager) TsUtils::deletePluginManager(r.pluginManager);
        r.pluginManager = nullptr;
        if (r.threadManager) {
            r.threadManager->terminate(1);
            delete r.threadManager;
            r.threadManager = nullptr;
        }
        delete r.deleteSceneThread;
        delete resources;
        resources = nullptr;
    }
    if (nvStatus == kxnv::kNvOk) kxnv::nvUnload();
    nvStatus = kxnv::kNvError;
    // Last: the scenes' scatter objects and the threads above may still have used it.
    if (m_scatterStarted) Verrin::Scatter::shutdown();
    m_scatterStarted = false;
}

TamiroCore* TamiroHub::createCore(int32_t width, int32_t height, bool postProcessing) {
    return new TamiroCore(width, height, resources, postProcessing);
}

int32_t amdComputeUnitCount(const softgpu::AdapterDesc& desc) {
    const auto& table = amdTable();
    auto hit = table.find((desc.deviceId << 8) | (desc.revision & 0xFF));
    if (hit != table.end()) return hit->second;
    hit = table.find(desc.deviceId);
    if (hit != table.end()) return hit->second;
    if (desc.deviceId < 0x3000) return 16;
    if (desc.description.find(L" RX 7") != std::wstring::npos) return 96;
    if (desc.description.find(L" RX 6") != std::wstring::npos ||
        desc.description.find(L" W6") != std::wstring::npos)
        return 80;
    return -1;
}

bool isSameComObject(const softgpu::Object* a, const softgpu::Object* b) {
    if (a == b) return true;
    return false;
}

}  // namespace nebx
