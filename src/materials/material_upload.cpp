// The material records, BRDF records and materials_extra_data of every device, rebuilt
// whole at each upload, with the clay-mode override applied to a copy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/materials/material_manager.h"
#include "src/materials/uvw_graph_cache.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"

namespace nebx {

namespace {

bool optionOn(const Property* p) { return p && p->getBool(); }

void setSlotConstant(MaterialTextureSlot& slot, float r, float g, float b) {
    slot.value[0] = r;
    slot.value[1] = g;
    slot.value[2] = b;
    slot.textureMultiplier = 0.0f;
    slot.textureIndex = -1;
    slot.resultMultiplier = 1.0f;
}

// An input held at zero: its value, its own texture slot and what an input graph writes to it.
void clearInput(BRDFInputValue& input, MaterialTextureSlot& slot) {
    input.value[0] = input.value[1] = input.value[2] = 0.0f;
    input.resultSlot = -1;
    setSlotConstant(slot, 0, 0, 0);
}

// A new CPU and GPU buffer pair holding the bytes, the copy recorded on the copy wrapper.
// False, with the previous pair kept, when a buffer cannot be had.
//
// A copy queue takes no barriers to or from the read states, so the GPU buffer is made in
// the common state: a buffer is promoted to the copy destination by the copy and decays
// back when the copy ends, and shaders read it from there.
bool uploadPair(Device& device, ResourceRef& cpu, ResourceRef& gpu, const void* data, uint64_t bytes,
                const char* name) {
    ResourceRef newCpu, newGpu;
    device.uploadMemory.newBufferResource(newCpu, Forever, bytes, nullptr, softgpu::ResourceFlags::None,
                                          softgpu::ResourceStates::GenericRead);
    device.defaultMemory.newBufferResource(newGpu, Forever, bytes, nullptr, softgpu::ResourceFlags::None,
                                           softgpu::ResourceStates::Common);
    if (!newGpu || !newGpu.resource() || !newCpu || !newCpu.resource()) return false;
    setResourceName(asD3D12Object(newCpu), name, "::CPU");
    setResourceName(asD3D12Object(newGpu), name, "::GPU");
    fillBuffer(newCpu.getD3D12Resource(), data, bytes);
    cpu = std::move(newCpu);
    gpu = std::move(newGpu);
    CommandWrapper& copy = *device.copyWrapper;
    if (copy.list) {
        copy.list->copyResource(gpu.resource(), cpu.resource());
        // Both live until the copy is done, even when the next upload replaces them.
        copy.keepAlive(gpu, 0);
        copy.keepAlive(cpu, 0);
    }
    return true;
}

// A UVW-select record's words 5 to 14: the count, the named-channel bits and the values of
// the channels its generators' graphs read (entry i of the set at word 7 + i), so that the
// kernels can give those graphs the mesh's UV sets.
void writeUVWChannelWords(HLSLMaterialData& record, const ChannelSet& channels) {
    const int32_t n = std::min(channels.count, 8);
    for (int32_t& w : record.words) w = 0;
    record.words[0] = n;
    for (int32_t i = 0; i < n; ++i) {
        if (channels.entries[i].kind == 1) record.words[1] |= 1 << i;
        record.words[2 + i] = channels.entries[i].value;
    }
}

// Hands a material's matte slot to the BRDF records below it that have none of their own:
// the kernels see the BRDF a hit resolves to, and every hit under the material is one of
// them. A material below with a slot of its own keeps it for its part. (A BRDF that other
// materials share takes the slot for their hits too.)
void passMatteDown(const MaterialManager& manager, HLSLBRDFData* brdfs, int32_t index, int32_t slot,
                   std::vector<uint8_t>& visited) {
    if (index == kNoMaterial) return;
    if (index < 0) {
        const int32_t brdf = ~index;
        if (brdf < manager.brdfRecords.count() && brdfs[brdf].matteSlot == -1) brdfs[brdf].matteSlot = slot;
        return;
    }
    if (index >= manager.materialRecords.count() || visited[size_t(index)]) return;
    visited[size_t(index)] = 1;
    passMatteDown(manager, brdfs, brdfSlotToIndex(manager.materials[index]->translucencyBRDF), slot, visited);
    TsUtils::Table<int32_t> children;
    manager.childrenOf(index, children);
    for (int32_t child : children)
        if (child < 0 || child >= manager.materialRecords.count() ||
            manager.materials[child]->matteSlot == -1)
            passMatteDown(manager, brdfs, child, slot, visited);
}

}  // namespace

void MaterialManager::applyClayOverride(HLSLBRDFData* records, int32_t count) {
    RendererOptions* first = nullptr;
    for (auto entry : sceneOptions) {
        first = entry.value;
        break;
    }
    for (int32_t k = 0; k < count && k < brdfMaterials.count(); ++k) {
        const MaterialEx* material = brdfMaterials[k];
        if (material->index == kNoMaterial) continue;
        RendererOptions* options = first;
        if (material->sceneId != -1) {
            const uint32_t at = sceneOptions.find(static_cast<uint32_t>(material->sceneId));
            options = at != sceneOptions.capacity() ? sceneOptions.valueAt(at) : nullptr;
        }
        if (!options || !optionOn(options->enable_material_override)) continue;
        HLSLBRDFData& r = records[k];
        const float* clay = options->mtl_override_color ? options->mtl_override_color->getFloats() : nullptr;
        const float colour[3] = {clay ? clay[0] : 0.5f, clay ? clay[1] : 0.5f, clay ? clay[2] : 0.5f};
        std::memcpy(r.diffuse.value, colour, sizeof colour);
        r.diffuse.resultSlot = -1;
        setSlotConstant(r.slots[0], colour[0], colour[1], colour[2]);
        setSlotConstant(r.slots[1], 1, 1, 1);
        if (!optionOn(options->mtl_override_use_refl)) {
            // The flag only lets the global reflection switch act on the material: the
            // reflection and a metal's tinted mirror go with their values.
            r.flags &= ~(kBRDFReflection | kBRDFCoat);
            clearInput(r.reflection, r.slots[4]);
            clearInput(r.metalness, r.slots[8]);
        }
        if (!optionOn(options->mtl_override_use_refr)) r.flags &= ~kBRDFRefraction;
        if (!optionOn(options->mtl_override_use_bump)) {
            r.slots[kBumpSlot].textureIndex = -1;
            r.slots[kNormalMapSlot].textureIndex = -1;
            r.bumpGraphOffset = -1;
            r.normalGraphOffset = -1;
        }
        if (!optionOn(options->mtl_override_use_opacity)) setSlotConstant(r.slots[kOpacitySlot], 1, 1, 1);
        if (!optionOn(options->mtl_override_use_self_illum)) {
            r.emission.value[0] = r.emission.value[1] = r.emission.value[2] = 0.0f;
            r.emission.resultSlot = -1;
            setSlotConstant(r.slots[2], 0, 0, 0);
            setSlotConstant(r.slots[3], 0, 0, 0);
        }
    }
}

bool MaterialManager::uploadDevice(MaterialDeviceBuffers& buffers, const HLSLBRDFData* brdfSource) {
    Device& device = *buffers.device;
    if (uploadedMaterialCount < 1) {
        buffers.materialsCPU.reset();
        buffers.materialsGPU.reset();
        buffers.extraCPU.reset();
        buffers.extraGPU.reset();
    } else {
        if (uploadedExtraWords < 1) {
            buffers.extraCPU.reset();
            buffers.extraGPU.reset();
        } else if (!uploadPair(device, buffers.extraCPU, buffers.extraGPU, extraWords.items(),
                               uint64_t(uploadedExtraWords) * sizeof(MaterialsExtraDataWord),
                               "MaterialManager::materials_extra_data")) {
            return false;
        }
        if (!uploadPair(device, buffers.materialsCPU, buffers.materialsGPU, materialRecords.items(),
                        uint64_t(uploadedMaterialCount) * sizeof(HLSLMaterialData),
                        "MaterialManager::HLSLMaterialData"))
            return false;
    }
    if (uploadedBRDFCount < 1) {
        buffers.brdfCPU.reset();
        buffers.brdfGPU.reset();
    } else if (!uploadPair(device, buffers.brdfCPU, buffers.brdfGPU, brdfSource,
                           uint64_t(uploadedBRDFCount) * sizeof(HLSLBRDFData),
                           "MaterialManager::HLSLBRDFData")) {
        return false;
    }
    device.copyWrapper->execute();
    return true;
}

bool MaterialManager::uploadMaterials(TsUtils::IntHashSet* changed) {
    // Instances took or dropped materials since: pin the textures of the used ones first.
    updateUsage();
    ++uploadCount;
    recordsDirty = false;
    const int32_t materialCount = materialMax() + 1;
    const int32_t brdfCount = brdfMax() + 1;
    uploadedMaterialCount = materialCount;
    uploadedBRDFCount = brdfCount;
    uploadedExtraWords = 0;
    if (changed) changed->clear();

    PropagationSets sets(materialCount);
    for (int32_t i = 0; i < materialCount; ++i) {
        propagateChannels(i, &sets);
        MaterialEx* material = materials[i];
        if (changed && (PropagationSets::test(sets.changed, i) || material->geometryChanged)) {
            changed->insert(static_cast<uint32_t>(i));
            material->geometryChanged = false;
        }
    }
    if (changed) {
        for (int32_t j = 0; j < brdfCount; ++j) {
            MaterialEx* material = brdfMaterials[j];
            if (!material->geometryChanged) continue;
            changed->insert(static_cast<uint32_t>(brdfSlotToIndex(j)));
            material->geometryChanged = false;
        }
    }
    bool overrideActive = false;
    for (auto entry : sceneOptions)
        overrideActive = overrideActive || optionOn(entry.value->enable_material_override);

    // materials_extra_data, built from scratch; every record's table offsets with it.
    extraWords.clear();
    for (int32_t k = 0; k < materialCount; ++k) {
        HLSLMaterialData& record = materialRecords[k];
        record.tableOffset = -1;
        record.secondTableOffset = -1;
        const MaterialEx* material = materials[k];
        switch (record.flags & kMaterialKindMask) {
            case kMaterialMulti:
                record.tableOffset = extraWords.count();
                encodeIdTable(extraWords, material->multiEntries, record.baseMaterial);
                if (record.flags & 0x20) {
                    record.secondTableOffset = extraWords.count();
                    extraWords.add(material->extIdCount);
                    for (uint32_t w : material->extIdWords) extraWords.add(static_cast<int32_t>(w));
                }
                break;
            case kMaterialUVWSelect:
                record.tableOffset = extraWords.count();
                encodeUVWSelectTable(extraWords, material->uvwSelectEntries, 0);
                record.secondTableOffset = extraWords.count();
                encodeUVWSelectTable(extraWords, material->uvwSelectEntries, 1);
                writeUVWChannelWords(record, uvwGraphs->channels());
                break;
            default:
                break;
        }
    }
    uploadedExtraWords = extraWords.count();

    for (int32_t j = 0; j < brdfCount; ++j) {
        const MaterialEx* material = brdfMaterials[j];
        HLSLBRDFData& record = brdfRecords[j];
        record.inputGraphOffset = shadingGraphOffset(material->inputGraph);
        record.bumpGraphOffset = shadingGraphOffset(material->bumpGraph);
        record.normalGraphOffset = shadingGraphOffset(material->normalGraph);
        record.matteSlot = material->matteSlot;
        markShadedInputs(record);
    }
    for (int32_t k = 0; k < materialCount; ++k) {
        if (materials[k]->matteSlot == -1) continue;
        std::vector<uint8_t> visited(size_t(materialCount), 0);
        passMatteDown(*this, brdfRecords.items(), k, materials[k]->matteSlot, visited);
    }
    // Clay mode works on a copy, so turning it off needs only another upload.
    TsUtils::Table<HLSLBRDFData> clay;
    const HLSLBRDFData* brdfSource = brdfRecords.items();
    if (overrideActive && brdfCount > 0) {
        clay.setCount(brdfCount);
        std::memcpy(clay.items(), brdfRecords.items(), sizeof(HLSLBRDFData) * size_t(brdfCount));
        applyClayOverride(clay.items(), brdfCount);
        for (HLSLBRDFData& record : clay) markShadedInputs(record);
        brdfSource = clay.items();
    }
    refractiveBRDFs = false;
    for (int32_t j = 0; j < brdfCount && !refractiveBRDFs; ++j)
        refractiveBRDFs = (brdfSource[j].flags & kBRDFRefraction) != 0;

    for (MaterialDeviceBuffers& buffers : devices) {
        if (!uploadDevice(buffers, brdfSource)) {
            // Retried on the next frame rather than taken for uploaded.
            recordsDirty = true;
            return false;
        }
    }
    return true;
}

}  // namespace nebx
