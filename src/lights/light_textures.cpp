// The light-texture bake. Every pass first works out what the lights ask for: each enabled
// disc asks for the disc variant of its material (or of the shared untextured entry), each
// enabled textured rectangle or mesh light for the rectangle or mesh variant of its
// material, at the largest "tex_resolution" of the lights that share it. A variant whose
// request differs from what it holds is released and, unless nobody asks for it any more,
// baked again at the new size: ray-generation shader 5 fills the square texture on every
// device, whose channel means device 0's copy gives (the lights' power is normalised by
// them), then rectangles and discs get an importance map (which also gives the texture's
// average); meshes keep only the average.
#include "src/lights/light_textures.h"

#include <cmath>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/command_list.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/lights/light_property_reads.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"
#include "src/scene/scene_gpu_lights.h"
#include "src/scene/scoped_timer.h"
#include "src/textures/texture_manager.h"

namespace nebx {

// ---- Variants, sets and the map

void LightTextureVariant::release() {
    releaseTextureRef(texture);
    releaseTextureRef(importanceMap);
    average = 0;
    for (float& m : channelMean) m = 0;
    meanRead = false;
    bakedResolution = 0;
}

LightTextureSet::~LightTextureSet() {
    for (LightTextureVariant& v : variants) {
        releaseTextureRef(v.texture);
        releaseTextureRef(v.importanceMap);
    }
}

LightTextureSet::LightTextureSet(const LightTextureSet& other) {
    for (int32_t k = 0; k < kLightTextureKinds; ++k) {
        const LightTextureVariant& from = other.variants[k];
        LightTextureVariant& to = variants[k];
        to.texture = copyTextureRef(from.texture);
        to.importanceMap = copyTextureRef(from.importanceMap);
        to.average = from.average;
        for (int32_t c = 0; c < 3; ++c) to.channelMean[c] = from.channelMean[c];
        to.meanRead = from.meanRead;
        to.bakedResolution = from.bakedResolution;
        to.requestedResolution = from.requestedResolution;
    }
}

bool LightTextureMap::erase(int32_t key) {
    const uint32_t at = m_sets.find(uint32_t(key));
    if (at == m_sets.capacity()) return false;
    delete m_sets.valueAt(at);
    m_sets.eraseAt(at);
    return true;
}

LightTextureSet* LightTextureMap::find(int32_t key) const {
    const uint32_t at = m_sets.find(uint32_t(key));
    return at == m_sets.capacity() ? nullptr : m_sets.valueAt(at);
}

LightTextureSet& LightTextureMap::findOrInsert(int32_t key) {
    if (LightTextureSet* set = find(key)) return *set;
    auto* set = new LightTextureSet;
    m_sets.insert(uint32_t(key), set);
    return *set;
}

void LightTextureMap::clear() {
    for (auto e : m_sets) delete e.value;
    m_sets.clear();
}

LightTextureMap& lightTextureMapOf(Scene& scene) {
    SceneLights& lights = scene.lights();
    if (!lights.lightTextures()) lights.setLightTextures(std::make_unique<LightTextureMap>());
    return *static_cast<LightTextureMap*>(lights.lightTextures());
}

const LightTextureVariant* usableLightTexture(const Scene& scene, int32_t key, int32_t kind) {
    const auto* map = static_cast<const LightTextureMap*>(scene.lights().lightTextures());
    const LightTextureSet* set = map ? map->find(key) : nullptr;
    if (!set || kind < 0 || kind >= kLightTextureKinds) return nullptr;
    const LightTextureVariant& v = set->variants[kind];
    return v.usable(kind) ? &v : nullptr;
}

int32_t ImportanceMapTextureSlots::createMapTexture(uint32_t width, uint32_t height,
                                                    TsUtils::Table<ResourceRef>& out) {
    return m_manager.createTexture(int32_t(width), int32_t(height), 1, 32, true, &out, true, true).index;
}

void ImportanceMapTextureSlots::releaseMapTexture(int32_t index) { m_manager.releaseTexture(index, true); }

// ---- The bake

namespace {

constexpr const char* kBakeLabel = "Baking light textures and creating importance maps for them";
constexpr int32_t kBakeTargetSlot = 49;

// Steps 1 and 2: every variant's request from the lights that use it.
void gatherRequests(Scene& scene, LightTextureMap& map) {
    map.forEach([](int32_t, LightTextureSet& set) {
        for (LightTextureVariant& v : set.variants) v.requestedResolution = 0;
    });
    if (!scene.gpuLights().lightsOn) return;
    for (LightEx* l : scene.lightObjects()) {
        if (!l || l->removed || !boolAt(*l, kLightEnabled)) continue;
        const int32_t type = l->kind();
        const bool textured = boolAt(*l, kLightUseTexture) && l->lightTextureMaterial != INVALID_MATERIAL;
        int32_t key, kind;
        if (type == kLightRectangle && boolAt(*l, kLightIsDisc)) {
            kind = kLightTextureDisc;
            key = boolAt(*l, kLightUseTexture) ? l->lightTextureMaterial : INVALID_MATERIAL;
        } else if ((type == kLightRectangle || type == kLightMesh) && textured) {
            kind = type == kLightMesh ? kLightTextureMesh : kLightTextureRect;
            key = l->lightTextureMaterial;
        } else {
            continue;
        }
        LightTextureVariant& v = map.findOrInsert(key).variants[kind];
        const int32_t r = intAt(*l, kLightTexResolution);
        if (r > v.requestedResolution) v.requestedResolution = r;
    }
}

bool anyChange(LightTextureMap& map) {
    bool changed = false;
    map.forEach([&](int32_t, LightTextureSet& set) {
        for (const LightTextureVariant& v : set.variants)
            if (v.requestedResolution != v.bakedResolution) changed = true;
    });
    return changed;
}

void refreshHeap(Scene& scene) {
    if (scene.devices().count() == 0) return;
    scene.waitIdleAll();
    scene.updateDescriptorHeap();
}

// Each channel's mean over device 0's baked r x r float texture, in GenericRead; false (and
// means untouched) when it cannot be read back.
bool readChannelMeans(Device& device, const ResourceRef& target, int32_t r, float mean[3]) {
    const softgpu::Ref<softgpu::Resource> texture = target.getD3D12Resource();
    if (!texture || r <= 0) return false;
    const uint64_t texel = 16, pitch = (uint64_t(r) * texel + 255u) & ~uint64_t(255u);
    const uint64_t size = pitch * uint64_t(r);
    const softgpu::Ref<softgpu::Resource> readback =
        createBuffer(device, size, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                     heapOf(device, softgpu::HeapType::Readback));
    if (!readback) return false;
    const softgpu::TextureCopyLocation to = bufferRows(readback.get(), softgpu::Format::R32G32B32A32Float,
                                                       uint32_t(r), uint32_t(r), uint32_t(pitch));
    const softgpu::TextureCopyLocation from = softgpu::TextureCopyLocation::subresource(texture.get(), 0);
    CommandWrapper& w = *device.directWrapper;
    w.transition(texture, softgpu::ResourceStates::GenericRead, softgpu::ResourceStates::CopySource);
    w.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    w.transition(texture, softgpu::ResourceStates::CopySource, softgpu::ResourceStates::GenericRead);
    w.execute();
    w.waitIdle();
    std::vector<float> texels(size_t(size / 4));
    readBuffer(texels.data(), readback, size);
    double sum[3] = {0, 0, 0};
    for (int32_t y = 0; y < r; ++y) {
        const float* row = texels.data() + size_t(pitch / 4) * size_t(y);
        for (int32_t x = 0; x < r; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // A texel that is not a finite light (a broken map) lets nothing through.
                const float v = row[4 * x + c];
                if (std::isfinite(v) && v > 0) sum[c] += v;
            }
    }
    for (int32_t c = 0; c < 3; ++c) mean[c] = float(sum[c] / (double(r) * double(r)));
    return true;
}

// Step 6.2 to 6.4 for one variant whose texture exists on every device; its channel means
// from device 0.
void dispatchBake(Scene& scene, SceneControlBlock& block, const TsUtils::Table<ResourceRef>& targets,
                  int32_t r, LightTextureVariant& v) {
    const int32_t n = scene.devices().count();
    for (int32_t d = 0; d < n; ++d)
        scene.deviceData()[d].slots[kBakeTargetSlot] = targets[d].getD3D12Resource();
    scene.rayDispatch().uploadControlData(block, false);
    scene.refreshFrameDescriptors(scene.frameParity(), 0);
    RayDispatchRequest request;
    request.width = uint32_t(r);
    request.height = uint32_t(r);
    for (int32_t d = 0; d < n; ++d) request.devices.add(d);
    scene.dispatchRays(request, int32_t(kRayGenBakeLightTexture), false, nullptr);
    for (int32_t d = 0; d < n; ++d) {
        CommandWrapper& w = *scene.devices()[d]->directWrapper;
        w.transition(targets[d].getD3D12Resource(), softgpu::ResourceStates::UnorderedAccess,
                     softgpu::ResourceStates::GenericRead);
        w.execute();
    }
    for (int32_t d = 0; d < n; ++d) scene.devices()[d]->directWrapper->waitIdle();
    if (n == 0) return;
    v.meanRead = readChannelMeans(*scene.devices()[0], targets[0], r, v.channelMean);
    if (!v.meanRead)
        logWarning(
            "A light texture's mean could not be read back: its lights' power is normalised by "
            "the importance map's estimate");
}

}  // namespace

void bakeLightTextures(Scene& scene, TextureManager* textures) {
    LightTextureMap& map = lightTextureMapOf(scene);
    // The resolutions the lights ask for; without lights, none.
    if (scene.lightObjects().count() > 0)
        gatherRequests(scene, map);
    else
        map.forEach([](int32_t, LightTextureSet& set) {
            for (LightTextureVariant& v : set.variants) v.requestedResolution = 0;
        });
    // Nothing to bake when nothing changed.
    if (map.count() == 0 || !anyChange(map)) return;
    // Before the scene's pipelines exist nothing can be baked: the next update tries again.
    const int32_t deviceCount = scene.devices().count();
    if (deviceCount > 0 && !scene.shaderTable()) {
        scene.lights().markLightTexturesDirty();
        return;
    }
    // The bake's control block.
    ScopedTimer timer(kBakeLabel);
    SceneControlBlock block;
    scene.rayDispatch().initControlData(block);
    // Release variants whose resolution changed.
    map.forEach([](int32_t, LightTextureSet& set) {
        for (LightTextureVariant& v : set.variants)
            if (v.requestedResolution != v.bakedResolution) v.release();
    });
    refreshHeap(scene);
    // Bake each variant asked for at a new resolution.
    bool baked = false;
    if (textures) {
        map.forEach([&](int32_t key, LightTextureSet& set) {
            for (int32_t kind = 0; kind < kLightTextureKinds; ++kind) {
                LightTextureVariant& v = set.variants[kind];
                const int32_t r = v.requestedResolution;
                if (r == v.bakedResolution || r == 0) continue;
                // A material whose bitmaps all failed to load would bake a black face: its
                // lights keep their colour as if untextured (the load's error names the file).
                // Settled without a texture, and not baked again until asked anew.
                if (key != INVALID_MATERIAL && scene.materials() &&
                    scene.materials()->bitmapsAllFailed(key)) {
                    v.bakedResolution = r;
                    continue;
                }
                TsUtils::Table<ResourceRef> targets{-1};
                releaseTextureRef(v.texture);
                v.texture = textures->createTexture(r, r, 4, 32, true, &targets, false, false);
                // A texture missing on some device leaves the variant unbaked; the next
                // bake tries again.
                if (v.texture.index < 0 || targets.count() < deviceCount) {
                    releaseTextureRef(v.texture);
                    continue;
                }
                v.bakedResolution = r;
                HLSLBakeLightTextureControlData& c = block.fields.bakeLightTex;
                c.brdfID = key;
                c.isDisc = kind == kLightTextureDisc ? 1 : 0;
                c.isMesh = kind == kLightTextureMesh ? 1 : 0;
                c.outResX = c.outResY = r;
                if (deviceCount > 0) dispatchBake(scene, block, targets, r, v);
                baked = true;
            }
        });
    }
    // Unbind the bake target and put back the frame's descriptors and control data.
    for (int32_t d = 0; d < deviceCount; ++d) scene.deviceData()[d].slots[kBakeTargetSlot].reset();
    if (deviceCount > 0) {
        scene.refreshFrameDescriptors(scene.frameParity(), 0);
        scene.rayDispatch().restoreControlData(false);
    }
    // Importance maps for the new textures.
    if (baked) {
        textures->changeCounter.fetch_add(1);
        refreshHeap(scene);
        ImportanceMapTextureSlots slots(*textures);
        map.forEach([&](int32_t, LightTextureSet& set) {
            for (int32_t kind = 0; kind < kLightTextureKinds; ++kind) {
                LightTextureVariant& v = set.variants[kind];
                if (v.texture.index < 0 || v.importanceMap.index >= 0 || v.bakedResolution <= 0) continue;
                const uint32_t r = uint32_t(v.bakedResolution);
                float average = 0;
                const int32_t index = scene.createImportanceMap(slots, v.texture.index, r, r, 1, &average);
                if (index < 0) continue;
                v.importanceMap = TextureRef{textures, index, 1};
                v.average = average;
                // Mesh lights are sampled by their triangles: only the average stays.
                if (kind == kLightTextureMesh) releaseTextureRef(v.importanceMap);
            }
        });
        textures->changeCounter.fetch_add(1);
    }
    // The lights' records take up the new textures.
    scene.lights().markLightsDirty();
}

}  // namespace nebx
